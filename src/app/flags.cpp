/*
 * Parses command-line arguments against kFlagTable, a fixed list of specs whose member pointers
 * say which Flags field each name writes. FlagUsage builds the usage text from the same table, in
 * table order. ParseFlags walks the arguments left to right and stops at the first non-flag. It
 * returns at once on help or on the first error, and an error result carries no parsed flags.
 */
#include "app/flags.h"

#include <array>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace lumenveil::app {
namespace {

enum class Kind { kBool, kText };

// Exactly one of the two member pointers is set, matching kind: boolField for kBool, textField for
// kText.
struct FlagSpec {
  std::string_view name;
  Kind kind;
  // Only printed in the usage text; the real default is the Flags member initializer, so the two
  // must be changed together.
  std::string_view defaultText;
  std::string_view help;
  bool Flags::*boolField;
  std::string Flags::*textField;
};

constexpr std::array kFlagTable = {
    FlagSpec{"saver", Kind::kBool, "", "Launch fullscreen Wayland screensaver overlay across all monitors",
             &Flags::saver, nullptr},
    FlagSpec{"lock", Kind::kBool, "",
             "Launch fullscreen locked Wayland screensaver overlay across all monitors", &Flags::lock, nullptr},
    FlagSpec{"wallpaper", Kind::kBool, "", "Launch Wayland background layer-shell live wallpaper across all monitors",
             &Flags::wallpaper, nullptr},
    FlagSpec{"daemon", Kind::kBool, "", "Run headless Wayland idle & cycle daemon", &Flags::daemon, nullptr},
    FlagSpec{"web", Kind::kBool, "", "Run Control Center as local web server on 127.0.0.1:8642", &Flags::web,
             nullptr},
    FlagSpec{"saver-id", Kind::kText, "", "Specific screensaver ID to run", nullptr, &Flags::saverId},
    FlagSpec{"server-url", Kind::kText, "", "Existing local lumenveil API server URL", nullptr, &Flags::serverUrl},
    FlagSpec{"addr", Kind::kText, "127.0.0.1:8642", "HTTP API listen address", nullptr, &Flags::addr},
};

const FlagSpec* findFlag(std::string_view name) {
  for (const auto& spec : kFlagTable) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// The boolean spellings a flag value may take.
std::optional<bool> parseBool(std::string_view text) {
  // Any other spelling, such as "yes" or "on", gives nullopt and makes ParseFlags fail.
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (text == yes) return true;
  }
  for (std::string_view no : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

FlagParse fail(std::string message) {
  FlagParse result;
  result.outcome = FlagParse::Outcome::kError;
  result.error = std::move(message);
  return result;
}

}  // namespace

FlagParse ParseFlags(const std::vector<std::string>& args) {
  FlagParse result;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // The first argument that is not a flag ends parsing, and so does "--".
    if (arg.size() < 2 || arg[0] != '-' || arg == "--") break;
    // One or two leading dashes mark the same flag; "---x" leaves "-x" as the body and is rejected
    // below.
    size_t dashes = arg[1] == '-' ? 2 : 1;
    std::string_view body = arg.substr(dashes);
    if (body.empty() || body[0] == '-' || body[0] == '=') return fail(fmt::format("bad flag syntax: {}", arg));

    std::string_view name = body;
    std::optional<std::string_view> value;
    if (size_t eq = body.find('='); eq != std::string_view::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
    }
    // Help wins even with a value ("-h=x") and returns at once, before any later argument is
    // checked.
    if (name == "h" || name == "help") {
      result.outcome = FlagParse::Outcome::kHelp;
      return result;
    }
    const FlagSpec* spec = findFlag(name);
    if (spec == nullptr) return fail(fmt::format("flag provided but not defined: -{}", name));

    // Boolean flags take a value only after "=", so in "-saver false" the word "false" is a
    // non-flag and ends parsing.
    if (spec->kind == Kind::kBool) {
      bool on = true;
      if (value) {
        auto parsed = parseBool(*value);
        if (!parsed) return fail(fmt::format("invalid boolean value \"{}\" for -{}", *value, name));
        on = *parsed;
      }
      result.flags.*(spec->boolField) = on;
      continue;
    }
    // The next argument is taken even if it starts with a dash, so "-addr -web" sets addr to
    // "-web"; "-addr=" sets an empty string.
    if (!value) {
      if (i + 1 >= args.size()) return fail(fmt::format("flag needs an argument: -{}", name));
      value = args[++i];
    }
    // A repeated flag overwrites the earlier value.
    result.flags.*(spec->textField) = std::string(*value);
  }
  return result;
}

std::string FlagUsage(const std::string& programName) {
  std::string usage = fmt::format("Usage of {}:\n", programName);
  for (const auto& spec : kFlagTable) {
    usage += fmt::format("  -{}{}\n    \t{}", spec.name, spec.kind == Kind::kText ? " string" : "", spec.help);
    if (!spec.defaultText.empty()) usage += fmt::format(" (default \"{}\")", spec.defaultText);
    usage += "\n";
  }
  usage += fmt::format("  {} ctl <command> [arguments]\n    \tcontrol a running lumenveil\n", programName);
  return usage;
}

}  // namespace lumenveil::app
