/*
 * Each query and each display power state maps to a fixed command line from one of two constant
 * tables. The line is split into an argument list and passed to the process helpers with its time
 * limit. Queries return captured output, while power commands run every tool found on PATH in
 * table order. Since no shell is involved, the "*" in the swaymsg lines reaches the tool as a
 * literal argument.
 */
#include "system/compositor.h"

#include <array>
#include <optional>
#include <string_view>

#include "system/process.h"

namespace lumenveil::compositor {
namespace {

// Command lines are written as words separated by single spaces; no
// argument contains a space.
struct QueryRow {
  Query query;
  std::string_view commandLine;
};

constexpr std::array kQueries{
    QueryRow{Query::kCursorPosition, "hyprctl cursorpos"},
    QueryRow{Query::kActiveWindow, "hyprctl activewindow -j"},
    QueryRow{Query::kAudioStreams, "pactl list sink-inputs"},
    QueryRow{Query::kHyprlandMonitors, "hyprctl monitors -j"},
    QueryRow{Query::kWlrRandrOutputs, "wlr-randr --json"},
};

struct PowerRow {
  std::string_view on;
  std::string_view off;
};

constexpr std::array kDisplayPower{
    PowerRow{"hyprctl dispatch dpms on", "hyprctl dispatch dpms off"},
    PowerRow{"swaymsg output * dpms on", "swaymsg output * dpms off"},
    PowerRow{"wlr-randr --on", "wlr-randr --off"},
};

// Cuts at each single space, so "hyprctl cursorpos" gives {"hyprctl", "cursorpos"} and an empty
// line gives no words.
std::vector<std::string> splitWords(std::string_view line) {
  std::vector<std::string> words;
  while (!line.empty()) {
    const size_t space = line.find(' ');
    words.emplace_back(line.substr(0, space));
    if (space == std::string_view::npos) break;
    line.remove_prefix(space + 1);
  }
  return words;
}

}  // namespace

std::vector<std::string> QueryCommandLine(Query query) {
  for (const auto& row : kQueries) {
    if (row.query == query) return splitWords(row.commandLine);
  }
  // A query with no row in kQueries yields an empty list, which RunQuery turns into a failure
  // without starting anything.
  return {};
}

Result<std::string> RunQuery(Query query) {
  const std::vector<std::string> argv = QueryCommandLine(query);
  if (argv.empty()) return Fail("unknown compositor query");
  return process::CaptureOutput(argv, kQueryTimeLimit);
}

std::vector<std::vector<std::string>> DisplayPowerCommandLines(bool on) {
  std::vector<std::vector<std::string>> lines;
  // Every row is returned whether or not its tool is installed; SetDisplayPower drops the absent
  // ones.
  for (const auto& row : kDisplayPower) lines.push_back(splitWords(on ? row.on : row.off));
  return lines;
}

void SetDisplayPower(bool on) {
  for (std::vector<std::string> argv : DisplayPowerCommandLines(on)) {
    const std::optional<std::string> path = process::LookPath(argv.front());
    if (!path) continue;
    // Run the program that was found, not whatever PATH names a moment later.
    argv.front() = *path;
    (void)process::Run(argv, kPowerTimeLimit);
  }
}

}  // namespace lumenveil::compositor
