// The compositor's and the audio server's command-line tools, as the one
// table of exact argument lists the program starts them with. No shell is
// involved, and every command runs with a time limit so that a hung tool
// never freezes the daemon loop or a status request.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/error.h"

namespace lumenveil::compositor {

// Longest wait for a query's answer.
inline constexpr std::chrono::milliseconds kQueryTimeLimit{2000};
// Longest wait for one display power command; switching outputs can take a
// moment longer than answering a query.
inline constexpr std::chrono::milliseconds kPowerTimeLimit{5000};

enum class Query {
  kCursorPosition,    // hyprctl cursorpos: opaque text, compared after trimming
  kActiveWindow,      // hyprctl activewindow -j: one JSON object
  kAudioStreams,      // pactl list sink-inputs: "Corked: no" means a stream plays
  kHyprlandMonitors,  // hyprctl monitors -j: a JSON list of monitors
  kWlrRandrOutputs,   // wlr-randr --json: a JSON list of outputs
};

// The exact argument list of a query.
std::vector<std::string> QueryCommandLine(Query query);

// Runs a query and returns its whole standard output. Fails when the tool is
// missing, cannot start, exits non-zero or outlives kQueryTimeLimit (then its
// process group is killed).
Result<std::string> RunQuery(Query query);

// The display power commands for `on`, in the order they are run.
std::vector<std::vector<std::string>> DisplayPowerCommandLines(bool on);

// Switches the displays on or off: every display power tool found on PATH is
// run to completion in table order; absent tools are skipped and failures
// ignored, since the caller has nothing to fall back on.
void SetDisplayPower(bool on);

}  // namespace lumenveil::compositor
