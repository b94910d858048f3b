// Monitor detection through the compositor's tools, and recognition of other
// live-wallpaper programs that compete for the background layer.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/records.h"

namespace lumenveil::display {

// hyprctl, then wlr-randr, then one built-in monitor: never empty.
std::vector<MonitorOutput> DetectMonitors();

// Sorted names of other wallpaper programs running as our user; std::nullopt
// when the process table cannot be read.
std::optional<std::vector<std::string>> OtherWallpaperPrograms();

}  // namespace lumenveil::display
