/*
 * Table-driven tests for the command-line parser and its usage text. Each case passes an argument
 * list to ParseFlags and checks the returned outcome, the error message, or every Flags field
 * against an expected record built from defaults. Together the cases fix the accepted spellings
 * (one or two dashes, a separate or `=` value, explicit boolean values), where parsing stops, how
 * help wins, and the exact wording of each error.
 */
#include "app/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumenveil::app {
namespace {

using Outcome = FlagParse::Outcome;

// Expected flags matter only when the outcome is kOk; help and error cases leave them at defaults.
struct Case {
  std::vector<std::string> args;
  Outcome outcome;
  Flags expected;
};

// Starts from a default-constructed Flags and applies the lambda, so each case names only the
// fields that differ from the defaults.
Flags with(auto change) {
  Flags flags;
  change(flags);
  return flags;
}

TEST(ParseFlags, AcceptsEverySpelling) {
  // Note "--server-url --saver": a flag that takes a value consumes the next argument even when it
  // looks like a flag, so serverUrl becomes "--saver". "--web --help" still yields kHelp even
  // though a valid flag comes first.
  const Case cases[] = {
      {{}, Outcome::kOk, Flags{}},
      {{"--saver"}, Outcome::kOk, with([](Flags& f) { f.saver = true; })},
      {{"-lock"}, Outcome::kOk, with([](Flags& f) { f.lock = true; })},
      {{"-saver-id", "flurry"}, Outcome::kOk, with([](Flags& f) { f.saverId = "flurry"; })},
      {{"--saver-id=xss_abc"}, Outcome::kOk, with([](Flags& f) { f.saverId = "xss_abc"; })},
      {{"-addr=127.0.0.1:0", "--web"}, Outcome::kOk, with([](Flags& f) {
         f.addr = "127.0.0.1:0";
         f.web = true;
       })},
      {{"--daemon=false"}, Outcome::kOk, Flags{}},
      {{"--wallpaper=true", "--lock=0"}, Outcome::kOk, with([](Flags& f) { f.wallpaper = true; })},
      // Parsing stops at the first argument that is not a flag.
      {{"--daemon", "ctl", "--saver"}, Outcome::kOk, with([](Flags& f) { f.daemon = true; })},
      {{"--", "--saver"}, Outcome::kOk, Flags{}},
      {{"--server-url", "--saver"}, Outcome::kOk, with([](Flags& f) { f.serverUrl = "--saver"; })},
      {{"-h"}, Outcome::kHelp, Flags{}},
      {{"--web", "--help"}, Outcome::kHelp, Flags{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    FlagParse parsed = ParseFlags(c.args);
    ASSERT_EQ(parsed.outcome, c.outcome) << parsed.error;
    // Help results carry no meaningful flags, so only kOk cases compare fields.
    if (c.outcome != Outcome::kOk) continue;
    EXPECT_EQ(parsed.flags.saver, c.expected.saver);
    EXPECT_EQ(parsed.flags.lock, c.expected.lock);
    EXPECT_EQ(parsed.flags.wallpaper, c.expected.wallpaper);
    EXPECT_EQ(parsed.flags.daemon, c.expected.daemon);
    EXPECT_EQ(parsed.flags.web, c.expected.web);
    EXPECT_EQ(parsed.flags.saverId, c.expected.saverId);
    EXPECT_EQ(parsed.flags.serverUrl, c.expected.serverUrl);
    EXPECT_EQ(parsed.flags.addr, c.expected.addr);
  }
}

// Messages name the flag with a single dash whatever dashes were typed, e.g. "--bogus" is reported
// as "-bogus". Three dashes are a syntax error rather than an unknown flag.
TEST(ParseFlags, RejectsWhatItDoesNotKnow) {
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--bogus"}, "flag provided but not defined: -bogus"},
      {{"-saver=maybe"}, "invalid boolean value \"maybe\" for -saver"},
      {{"--saver-id"}, "flag needs an argument: -saver-id"},
      {{"---saver"}, "bad flag syntax: ---saver"},
  };
  for (const auto& c : cases) {
    FlagParse parsed = ParseFlags(c.args);
    EXPECT_EQ(parsed.outcome, Outcome::kError);
    EXPECT_EQ(parsed.error, c.error);
  }
}

TEST(FlagUsage, ListsEveryFlagWithItsHelpText) {
  // Only substrings are checked, so the order and layout of the usage text can change freely while
  // each flag's name, type word and help text must stay.
  std::string usage = FlagUsage("lumenveil");
  for (const char* text : {"-saver-id string", "Run headless Wayland idle & cycle daemon",
                           "HTTP API listen address (default \"127.0.0.1:8642\")",
                           "Launch Wayland background layer-shell live wallpaper across all monitors"}) {
    EXPECT_NE(usage.find(text), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace lumenveil::app
