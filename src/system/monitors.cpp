/*
 * Describes the outputs and spots rival wallpaper programs. Monitor detection tries hyprctl's JSON
 * first and wlr-randr's second; each is parsed by strict per-key readers, so one malformed entry
 * discards that tool's whole answer. When neither tool yields a monitor, one fixed built-in
 * monitor is returned, so the result is never empty. Wallpaper detection scans /proc for processes
 * owned by the effective user and matches their comm names against a table, allowing for the
 * kernel's name truncation.
 */
#include "system/monitors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string_view>

#include "system/compositor.h"
#include "system/trim.h"

namespace lumenveil::display {
namespace {

using nlohmann::json;

// The kernel keeps at most this many characters of a process name.
constexpr size_t kProcessNameLimit = 15;

// Pairs the name a program has in the process table with the name reported to callers, so
// "swww-daemon" is reported as "swww".
struct WallpaperProgram {
  std::string_view processName;
  std::string_view reportedAs;
};

constexpr std::array kWallpaperPrograms{
    WallpaperProgram{"hyprpaper", "hyprpaper"},
    WallpaperProgram{"swww-daemon", "swww"},
    WallpaperProgram{"awww-daemon", "awww"},
    WallpaperProgram{"swaybg", "swaybg"},
    WallpaperProgram{"mpvpaper", "mpvpaper"},
    WallpaperProgram{"wpaperd", "wpaperd"},
    WallpaperProgram{"linux-wallpaperengine", "linux-wallpaperengine"},
};

// Readers for one key of a decoded object. An absent or null key leaves the
// field alone; a value of another type fails the whole decode, as the tools'
// output then is not what we understand.
bool readInt(const json& object, const char* key, int64_t& into) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (it->is_number_unsigned()) {
    // A JSON integer above the int64 maximum cannot be stored, so it fails the decode instead of
    // wrapping to a negative value.
    if (it->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return false;
    }
    into = static_cast<int64_t>(it->get<uint64_t>());
    return true;
  }
  if (!it->is_number_integer()) return false;
  into = it->get<int64_t>();
  return true;
}

bool readReal(const json& object, const char* key, double& into) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  // Any JSON number is accepted, including integers, so a refresh rate given as 60 reads as 60.0.
  if (!it->is_number()) return false;
  into = it->get<double>();
  return true;
}

bool readText(const json& object, const char* key, std::string& into) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  into = it->get<std::string>();
  return true;
}

bool readFlag(const json& object, const char* key, bool& into) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_boolean()) return false;
  into = it->get<bool>();
  return true;
}

// Runs a listing query and decodes its output as a JSON list of objects.
std::optional<json> queryObjectList(compositor::Query query) {
  const Result<std::string> output = compositor::RunQuery(query);
  // A missing tool, a failed run and blank output are all treated the same way: no list.
  if (!output || TrimSpace(*output).empty()) return std::nullopt;
  json list = json::parse(*output, nullptr, false);
  if (list.is_discarded() || !list.is_array()) return std::nullopt;
  for (const json& element : list) {
    // One non-object element rejects the whole list, so the decoders below can assume objects.
    if (!element.is_object()) return std::nullopt;
  }
  return list;
}

bool decodeHyprMonitor(const json& object, MonitorOutput& monitor) {
  // The && chain stops at the first key of the wrong type, and the caller then discards every
  // monitor from this tool.
  return readInt(object, "id", monitor.ID) && readText(object, "name", monitor.Name) &&
         readText(object, "description", monitor.Description) &&
         readText(object, "make", monitor.Make) && readText(object, "model", monitor.Model) &&
         readInt(object, "width", monitor.Width) && readInt(object, "height", monitor.Height) &&
         readReal(object, "refreshRate", monitor.RefreshRate) && readInt(object, "x", monitor.X) &&
         readInt(object, "y", monitor.Y) && readReal(object, "scale", monitor.Scale) &&
         readFlag(object, "focused", monitor.Focused);
}

// Mirrors one entry of a wlr-randr output's "modes" list; only the entry marked current is used
// later.
struct WlrMode {
  int64_t width = 0;
  int64_t height = 0;
  double refresh = 0;
  bool current = false;
};

// Keeps "enabled" and the modes beside the monitor, because ID, size, refresh rate and focus are
// filled in only after all outputs are read.
struct WlrOutput {
  MonitorOutput monitor;  // name, description, make, model, position, scale
  bool enabled = false;
  std::vector<WlrMode> modes;
};

bool decodeWlrOutput(const json& object, WlrOutput& output) {
  MonitorOutput& monitor = output.monitor;
  if (!readText(object, "name", monitor.Name) ||
      !readText(object, "description", monitor.Description) ||
      !readText(object, "make", monitor.Make) || !readText(object, "model", monitor.Model) ||
      !readFlag(object, "enabled", output.enabled) || !readReal(object, "scale", monitor.Scale)) {
    return false;
  }
  // wlr-randr nests the coordinates in a "position" object; if it is absent, X and Y keep their
  // defaults.
  if (const auto it = object.find("position"); it != object.end() && !it->is_null()) {
    if (!it->is_object() || !readInt(*it, "x", monitor.X) || !readInt(*it, "y", monitor.Y)) {
      return false;
    }
  }
  if (const auto it = object.find("modes"); it != object.end() && !it->is_null()) {
    if (!it->is_array()) return false;
    for (const json& entry : *it) {
      WlrMode mode;
      if (!entry.is_object() || !readInt(entry, "width", mode.width) ||
          !readInt(entry, "height", mode.height) || !readReal(entry, "refresh", mode.refresh) ||
          !readFlag(entry, "current", mode.current)) {
        return false;
      }
      output.modes.push_back(mode);
    }
  }
  return true;
}

std::vector<MonitorOutput> detectHyprland() {
  const std::optional<json> list = queryObjectList(compositor::Query::kHyprlandMonitors);
  if (!list) return {};
  std::vector<MonitorOutput> monitors;
  for (const json& object : *list) {
    MonitorOutput monitor;
    if (!decodeHyprMonitor(object, monitor)) return {};
    // Only the Hyprland description is trimmed; wlr-randr descriptions are kept as the tool gave
    // them.
    monitor.Description = std::string(TrimSpace(monitor.Description));
    monitors.push_back(std::move(monitor));
  }
  return monitors;
}

std::vector<MonitorOutput> detectWlrRandr() {
  const std::optional<json> list = queryObjectList(compositor::Query::kWlrRandrOutputs);
  if (!list) return {};
  std::vector<WlrOutput> outputs;
  for (const json& object : *list) {
    WlrOutput output;
    if (!decodeWlrOutput(object, output)) return {};
    outputs.push_back(std::move(output));
  }

  std::vector<MonitorOutput> monitors;
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Disabled outputs are left out but still use up their index, so the IDs of later outputs do
    // not shift.
    if (!outputs[i].enabled) continue;
    // An output that reports no current mode is taken for a common one.
    WlrMode mode{1920, 1080, 60.0, true};
    for (const WlrMode& candidate : outputs[i].modes) {
      if (candidate.current) {
        // The first mode marked current wins; without one, the 1920x1080 at 60 default set above
        // stays.
        mode = candidate;
        break;
      }
    }
    MonitorOutput monitor = outputs[i].monitor;
    // Numbered over all outputs, so the numbers stay those of the tool's list.
    monitor.ID = static_cast<int64_t>(i);
    monitor.Width = mode.width;
    monitor.Height = mode.height;
    monitor.RefreshRate = mode.refresh;
    // Focus goes to the tool's first output, so if that output is disabled, no returned monitor is
    // focused.
    monitor.Focused = i == 0;
    monitors.push_back(std::move(monitor));
  }
  return monitors;
}

// Fixed values used when neither tool describes a monitor, so DetectMonitors always has at least
// one entry.
MonitorOutput builtInMonitor() {
  MonitorOutput monitor;
  monitor.ID = 0;
  monitor.Name = "DP-1";
  monitor.Description = "Primary Wayland Output";
  monitor.Make = "Wayland";
  monitor.Model = "Display";
  monitor.Width = 2560;
  monitor.Height = 1440;
  monitor.RefreshRate = 144;
  monitor.X = 0;
  monitor.Y = 0;
  monitor.Scale = 1;
  monitor.Focused = true;
  return monitor;
}

std::optional<std::string_view> reportedWallpaperName(std::string_view processName) {
  for (const auto& program : kWallpaperPrograms) {
    // The kernel keeps only 15 characters of a name, so "linux-wallpaperengine" is compared as
    // "linux-wallpaper".
    const std::string_view known = program.processName.size() > kProcessNameLimit
                                       ? program.processName.substr(0, kProcessNameLimit)
                                       : program.processName;
    if (processName == known) return program.reportedAs;
  }
  return std::nullopt;
}

bool isProcessId(std::string_view name) {
  // /proc also holds non-process entries such as "self" or "cpuinfo"; only all-digit names are
  // process directories.
  return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::vector<MonitorOutput> DetectMonitors() {
  // An empty result from Hyprland, whether it is absent or gave bad output, passes detection on to
  // wlr-randr.
  if (std::vector<MonitorOutput> monitors = detectHyprland(); !monitors.empty()) return monitors;
  if (std::vector<MonitorOutput> monitors = detectWlrRandr(); !monitors.empty()) return monitors;
  return {builtInMonitor()};
}

std::optional<std::vector<std::string>> OtherWallpaperPrograms() {
  std::error_code error;
  std::filesystem::directory_iterator entries("/proc", error);
  if (error) return std::nullopt;

  const uid_t ourUid = ::geteuid();
  std::set<std::string> found;
  // An error while stepping through /proc ends the scan early, and the names found so far are
  // still returned.
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::filesystem::directory_entry& entry = *entries;
    const std::string pid = entry.path().filename().string();
    if (!isProcessId(pid)) continue;
    // Only our own user's programs compete for our desktop's background.
    struct stat info {};
    // The owner of the /proc/<pid> directory is taken as the process's user; processes that vanish
    // mid-scan fail stat and are skipped.
    if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ourUid) continue;
    std::ifstream comm(entry.path() / "comm");
    if (!comm) continue;
    const std::string content((std::istreambuf_iterator<char>(comm)),
                              std::istreambuf_iterator<char>());
    if (comm.bad()) continue;
    // comm ends with a newline, which is trimmed before matching.
    if (auto reported = reportedWallpaperName(TrimSpace(content))) found.emplace(*reported);
  }
  // The std::set drops duplicates, such as several swaybg instances, and gives the list in sorted
  // order.
  return std::vector<std::string>(found.begin(), found.end());
}

}  // namespace lumenveil::display
