// Log lines on standard error, each prefixed with the local date and time
// ("2026/12/15 06:20:00 "). Only the program entry logs.
#pragma once

#include <string_view>

namespace lumenveil::app {

void LogLine(std::string_view message);
// Logs the message and ends the process with status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace lumenveil::app
