// The program's command-line flags: single- or double-dash names, values
// after "=" or as the next argument, boolean flags bare or "=true"/"=false",
// parsing stops at the first argument that is not a flag.
#pragma once

#include <string>
#include <vector>

namespace lumenveil::app {

struct Flags {
  bool saver = false;
  bool lock = false;
  bool wallpaper = false;
  bool daemon = false;
  bool web = false;
  std::string saverId;
  std::string serverUrl;
  std::string addr = "127.0.0.1:8642";
};

struct FlagParse {
  enum class Outcome { kOk, kHelp, kError };
  Outcome outcome = Outcome::kOk;
  Flags flags;
  std::string error;  // what was wrong, for kError
};

// Parses the arguments after the program name.
FlagParse ParseFlags(const std::vector<std::string>& args);

// The flag list printed for -h and after a flag error.
std::string FlagUsage(const std::string& programName);

}  // namespace lumenveil::app
