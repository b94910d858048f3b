/*
 * Checks the JSON form of the daemon's records: ToJson plus EncodeCompact must give one exact text
 * for each record, ParseJson and FromJson must read that text back, and the escaping, number,
 * indentation and RFC 3339 time helpers are tested directly. Parameterised write cases pair a
 * builder lambda with the expected compact line, and Compact strips the newline that EncodeCompact
 * appends. RoundTrip encodes, parses and decodes onto a default record, then encodes again, so any
 * field lost along the way changes the text. The FromJson tests cover merging onto an existing
 * record, error messages that name the failing key path, and leaving the record unchanged when
 * decoding fails.
 */
#include "core/records.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

// Cases name only the fields they care about; the rest stay at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace lumenveil {
namespace {

using namespace std::chrono;

// Builds a UTC time point from a civil date, hour, minute and second plus an optional sub-second
// part; with 120 ms extra the encoded time ends in ".12Z".
system_clock::time_point At(int y, unsigned m, unsigned d, int hh, int mm, int ss, nanoseconds extra = {}) {
  const sys_days date{year{y} / month{m} / day{d}};
  return system_clock::time_point{duration_cast<system_clock::duration>(date.time_since_epoch() + hours{hh} +
                                                                         minutes{mm} + seconds{ss} + extra)};
}

std::string Compact(const Json& value) {
  // The expectation records a failure if the trailing newline is missing; stripping it lets the
  // cases compare a single line.
  std::string text = EncodeCompact(value);
  EXPECT_EQ(text.back(), '\n');
  text.pop_back();
  return text;
}

struct WriteCase {
  std::string name;
  // Deferred so each record is built only when its own test runs.
  std::function<Json()> build;
  std::string expected;
};

class RecordJsonTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RecordJsonTest, WritesTheOneForm) {
  EXPECT_EQ(Compact(GetParam().build()), GetParam().expected);
}

// The default AppConfig: keys in this fixed, unsorted order, numbers 0, booleans false, strings
// empty, and the optional lists and maps null because they were never set. Other cases derive from
// this text with ReplaceOnce.
const std::string kZeroConfig =
    R"({"mode":"","selectedSaver":"","idleTimeoutMinutes":0,"cycleTimeoutMinutes":0,"lockEnabled":false,)"
    R"("lockGraceSeconds":0,"lockProvider":"","showClockOnSaver":false,"inhibitOnAudio":false,)"
    R"("inhibitOnFullscreen":false,"multiMonitorMode":"","perMonitorSaver":null,"wallpaperEnabled":false,)"
    R"("wallpaperSaver":"","wallpaperPerMonitor":null,"wallpaperFpsCap":0,"enabledSavers":null,)"
    R"("saverParams":null,"dpmsOffMinutes":0,"preferNativeOverX11":false,"xssMaxStreamDim":0})";

std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
  // from must occur in text; otherwise find gives npos and replace throws std::out_of_range.
  text.replace(text.find(from), from.size(), to);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Records, RecordJsonTest,
    ::testing::Values(
        WriteCase{"ConfigNeverSetListsAndMapsAreNull", [] { return ToJson(AppConfig{}); }, kZeroConfig},
        WriteCase{"ConfigEmptyPoolIsEmptyList",
                  [] {
                    AppConfig config;
                    // emplace() makes the optionals engaged but empty, which writes [] and {}
                    // instead of null.
                    config.EnabledSavers.emplace();
                    config.PerMonitorSaver.emplace();
                    return ToJson(config);
                  },
                  ReplaceOnce(ReplaceOnce(kZeroConfig, R"("enabledSavers":null)", R"("enabledSavers":[])"),
                              R"("perMonitorSaver":null)", R"("perMonitorSaver":{})")},
        WriteCase{"ConfigMapsSortedAtEveryDepth",
                  [] {
                    AppConfig config;
                    // Inserted out of order: the output lists "DP-1" before "HDMI-A-1" and sorts
                    // the nested objects as well ("a" before "z", "b" before "y"), with 2.0 and
                    // 3.0 written as 2 and 3.
                    config.WallpaperPerMonitor = StringMap{{"HDMI-A-1", "flurry"}, {"DP-1", "boing"}};
                    Json nested = Json::object();
                    nested["z"] = 1;
                    nested["a"] = Json::array({Json::object({{"y", 2.0}, {"b", true}})});
                    config.SaverParams = SaverParamsMap{{"zeta", {{"b", 3.0}, {"a", nested}}}, {"alpha", {}}};
                    return ToJson(config);
                  },
                  ReplaceOnce(ReplaceOnce(kZeroConfig, R"("wallpaperPerMonitor":null)",
                                          R"("wallpaperPerMonitor":{"DP-1":"boing","HDMI-A-1":"flurry"})"),
                              R"("saverParams":null)",
                              R"("saverParams":{"alpha":{},"zeta":{"a":{"a":[{"b":true,"y":2}],"z":1},"b":3}})")},
        WriteCase{"BooleanParamWritesOnlyItsFourKeys",
                  [] {
                    // Fields left at their defaults are omitted, so only id, label, type and
                    // default appear.
                    SaverParam param{.ID = "joints", .Label = "Ball Joints", .Type = "boolean", .Default = false};
                    return ToJson(param);
                  },
                  R"({"id":"joints","label":"Ball Joints","type":"boolean","default":false})"},
        WriteCase{"RangeParamOmitsZeroMinimumAndWritesIntegralNumbersBare",
                  [] {
                    // Min stays 0 and is omitted; Default 1.0 and Max 3.0 come out as 1 and 3,
                    // while Step keeps 0.1.
                    SaverParam param{.ID = "glow", .Label = "Glow", .Type = "range", .Default = 1.0};
                    param.Max = 3.0;
                    param.Step = 0.1;
                    param.HighLabel = "Warp";
                    return ToJson(param);
                  },
                  R"({"id":"glow","label":"Glow","type":"range","default":1,"max":3,"step":0.1,"highLabel":"Warp"})"},
        WriteCase{"HackParamWritesEveryField",
                  [] {
                    SaverParam param{.ID = "mode", .Label = "Mode", .Type = "select", .Default = "a"};
                    param.Min = -1;
                    param.LowLabel = "Low";
                    // The second option's empty argSet is left out of its object, while the first
                    // keeps "-a".
                    param.Options = {SelectOption{"a", "A", "a", "-a"}, SelectOption{"b", "B", "b", ""}};
                    param.ArgSet = "-mode %";
                    param.ArgFlag = "-on";
                    param.ArgUnset = "-off";
                    param.Convert = "invert";
                    param.Invert = true;
                    param.Description = "Help";
                    return ToJson(param);
                  },
                  R"({"id":"mode","label":"Mode","type":"select","default":"a","min":-1,"lowLabel":"Low",)"
                  R"("options":[{"id":"a","label":"A","value":"a","argSet":"-a"},{"id":"b","label":"B","value":"b"}],)"
                  R"("argSet":"-mode %","argFlag":"-on","argUnset":"-off","convert":"invert","invert":true,)"
                  R"("description":"Help"})"},
        WriteCase{"SaverWithoutParamsWritesNullParamsAndInstalled",
                  [] { return ToJson(Screensaver{.ID = "xss_x", .Name = "X"}); },
                  R"({"id":"xss_x","name":"X","category":"","source":"","engine":"","description":"",)"
                  R"("params":null,"installed":false})"},
        WriteCase{"SaverWithEveryOptionalField",
                  [] {
                    // Each optional text field and list is absent when empty and, once set, is
                    // written between description and params.
                    Screensaver saver{.ID = "xss_y", .Name = "Y", .Category = "C", .Engine = "xscreensaver"};
                    saver.Author = "A";
                    saver.Year = "1999";
                    saver.BinaryPath = "/bin/y";
                    saver.BaseArgs = {"-root"};
                    saver.Tags = {"t"};
                    saver.AccentColor = "#000000";
                    saver.PreviewGrad = "g";
                    saver.Params = {SaverParam{.ID = "p", .Label = "P", .Type = "string", .Default = ""}};
                    return ToJson(saver);
                  },
                  R"({"id":"xss_y","name":"Y","category":"C","source":"","engine":"xscreensaver","description":"",)"
                  R"("author":"A","year":"1999","binaryPath":"/bin/y","baseArgs":["-root"],"tags":["t"],)"
                  R"("accentColor":"#000000","previewGrad":"g",)"
                  R"("params":[{"id":"p","label":"P","type":"string","default":""}],"installed":false})"},
        WriteCase{"StatusWithoutInhibitionStillWritesZeroTime",
                  [] { return ToJson(DaemonStatus{.Running = true, .IdleSeconds = 12}); },
                  R"({"running":true,"screensaverActive":false,"wallpaperActive":false,"locked":false,)"
                  R"("idleSeconds":12,"inhibited":false,"lastStateChange":"0001-01-01T00:00:00Z"})"},
        WriteCase{"StatusWithInhibitionAndTime",
                  [] {
                    // inhibitReason and activeSaverId are written only when non-empty, and the 120
                    // ms fraction is written as ".12" with the trailing zero dropped.
                    DaemonStatus status{.Running = true, .ScreensaverActive = true, .Inhibited = true};
                    status.InhibitReason = "audio playing, fullscreen app";
                    status.ActiveSaverID = "flurry";
                    status.LastStateChange = At(2024, 3, 5, 6, 7, 8, milliseconds{120});
                    return ToJson(status);
                  },
                  R"({"running":true,"screensaverActive":true,"wallpaperActive":false,"locked":false,)"
                  R"("idleSeconds":0,"inhibited":true,"inhibitReason":"audio playing, fullscreen app",)"
                  R"("activeSaverId":"flurry","lastStateChange":"2024-03-05T06:07:08.12Z"})"},
        WriteCase{"Monitor",
                  [] {
                    // Unlike a saver's optional fields, description, make and model are written
                    // even when empty; the unset Y and a Scale of 1.0 appear as 0 and 1.
                    return ToJson(MonitorOutput{.ID = 1, .Name = "DP-1", .Width = 2560, .Height = 1440,
                                                .RefreshRate = 143.912, .X = -2560, .Scale = 1.0,
                                                .Focused = true, .Active = true});
                  },
                  R"({"id":1,"name":"DP-1","description":"","make":"","model":"","width":2560,"height":1440,)"
                  R"("refreshRate":143.912,"x":-2560,"y":0,"scale":1,"focused":true,"active":true})"},
        WriteCase{"BlipEscapesMarkupCharacters",
                  [] {
                    return ToJson(SystemBlip{.Label = "<b>a & b</b>", .SubLabel = "12 MB", .Distance = 0.5,
                                             .Angle = 0, .Load = 1, .Category = "proc"});
                  },
                  R"({"label":"\u003cb\u003ea \u0026 b\u003c/b\u003e","subLabel":"12 MB","distance":0.5,)"
                  R"("angle":0,"load":1,"category":"proc"})"}),
    [](const auto& info) { return info.param.name; });

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(JsonTextTest, EscapesAndRepairsTexts) {
  const TextCase cases[] = {
      {"plain", R"("plain")"},
      {"quote\" back\\slash", R"("quote\" back\\slash")"},
      {"line\nfeed\ttab\x01", R"("line\nfeed\ttab\u0001")"},
      {"R\xC3\xB6ssler \xE2\x80\x93 \xF0\x9F\x98\x80", "\"R\xC3\xB6ssler \xE2\x80\x93 \xF0\x9F\x98\x80\""},
      // One U+FFFD per byte that is not part of well-formed UTF-8.
      {"Latin-1 \xE9t\xE9", "\"Latin-1 \xEF\xBF\xBDt\xEF\xBF\xBD\""},
      {"cut \xE2\x82" "A", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD" "A\""},
      {"overlong \xC0\xAF", "\"overlong \xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Compact(Json(c.input)), c.expected) << c.input;
  // Object keys are repaired the same way.
  Json object = Json::object();
  // The byte \xFF never occurs in well-formed UTF-8, so the key comes out with a replacement
  // character.
  object["k\xFF"] = 1;
  EXPECT_EQ(Compact(object), "{\"k\xEF\xBF\xBD\":1}");
}

TEST(JsonTextTest, WritesNumbersInShortestForm) {
  // Each double is written as the shortest text that reads back to the same value: 1e20 is still
  // spelled out while 1e21 takes exponent form, 0.000001 stays plain while 1e-7 does not, and NaN,
  // which JSON cannot hold, becomes null.
  const std::pair<double, std::string> cases[] = {
      {3.0, "3"},
      {-0.5, "-0.5"},
      {0.1, "0.1"},
      {0.92, "0.92"},
      {1.0 / 3, "0.3333333333333333"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-300, "1.5e-300"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(Compact(Json(value)), expected) << value;
  // This value lies beyond 2^53, where doubles cannot hold odd integers, so it must be written
  // from the int64 to keep its last digit.
  EXPECT_EQ(Compact(Json(int64_t{-9007199254740993})), "-9007199254740993");
}

TEST(JsonTextTest, IndentedFormHasTwoSpacesAndNoTrailingNewline) {
  const Json value = Json::object({{"a", Json::array({1, "x"})}, {"b", Json::object()}, {"c", Json::array()}});
  // The indented form nests by two spaces, keeps empty containers as {} and [] and ends without a
  // newline; the compact form has no spaces and ends with one.
  EXPECT_EQ(EncodeIndented(value), "{\n  \"a\": [\n    1,\n    \"x\"\n  ],\n  \"b\": {},\n  \"c\": []\n}");
  EXPECT_EQ(EncodeCompact(value), "{\"a\":[1,\"x\"],\"b\":{},\"c\":[]}\n");
}

TEST(JsonTextTest, FormatsTimes) {
  // An empty optional stands for the zero time. Fractions carry up to nine digits with trailing
  // zeros removed, and one nanosecond before the epoch falls in the previous second rather than
  // rounding toward zero.
  const std::pair<std::optional<system_clock::time_point>, std::string> cases[] = {
      {std::nullopt, "0001-01-01T00:00:00Z"},
      {system_clock::time_point{}, "1970-01-01T00:00:00Z"},
      {At(2024, 2, 29, 23, 59, 59, nanoseconds{123456789}), "2024-02-29T23:59:59.123456789Z"},
      {At(2024, 2, 29, 0, 0, 1, milliseconds{500}), "2024-02-29T00:00:01.5Z"},
      {system_clock::time_point{} - nanoseconds{1}, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const auto& [time, expected] : cases) EXPECT_EQ(FormatRfc3339(time), expected);
}

TEST(ParseJsonTest, ReportsParserErrorsAndRefusesDeepNesting) {
  // Truncated input and empty input both fail.
  EXPECT_FALSE(ParseJson("{\"mode\":").has_value());
  EXPECT_FALSE(ParseJson("").has_value());
  auto parsed = ParseJson("[1, 2");
  ASSERT_FALSE(parsed.has_value());
  EXPECT_NE(parsed.error().message.find("invalid JSON"), std::string::npos) << parsed.error().message;

  // 200000 nested arrays must be refused rather than parsed, while the same brackets inside a
  // string are plain text and parse, so the limit counts only structural nesting.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(ParseJson(deep).has_value());
  const std::string deepInText = "\"" + std::string(200000, '[') + "\"";
  EXPECT_TRUE(ParseJson(deepInText).has_value());
}

TEST(ParseJsonTest, ReadsInvalidUtf8AsReplacementCharacters) {
  // The lone \xE9 byte is not well-formed UTF-8; parsing still succeeds and turns it into one
  // replacement character.
  auto parsed = ParseJson("{\"label\":\"caf\xE9\"}");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ((*parsed)["label"], "caf\xEF\xBF\xBD");
}

template <typename Record>
Json RoundTrip(const Record& record) {
  // Passes through text rather than the Json value, so both encoding and parsing take part.
  auto parsed = ParseJson(EncodeCompact(ToJson(record)));
  EXPECT_TRUE(parsed.has_value());
  // Decoding onto a default record means every field of the result comes from the text.
  Record decoded{};
  auto status = FromJson(*parsed, decoded);
  EXPECT_TRUE(status.has_value()) << status.error().message;
  // Comparing this with ToJson(record) catches any field that FromJson drops or alters.
  return ToJson(decoded);
}

TEST(FromJsonTest, RoundTripsEveryRecord) {
  AppConfig config;
  config.Mode = "cycle";
  config.IdleTimeoutMinutes = 7;
  config.LockEnabled = true;
  config.PerMonitorSaver = StringMap{{"DP-1", "boing"}};
  // Engaged but empty containers must come back as {} and [], not as null.
  config.WallpaperPerMonitor = StringMap{};
  config.EnabledSavers = std::vector<std::string>{};
  config.SaverParams = SaverParamsMap{{"flurry", {{"speed", 0.5}, {"preset", "fire"}, {"on", true}}}};
  config.XSSMaxStreamDim = 2560;
  EXPECT_EQ(RoundTrip(config), ToJson(config));

  Screensaver saver{.ID = "xss_a", .Name = "A & B", .Engine = "xscreensaver", .BaseArgs = {"-root"}};
  SaverParam param{.ID = "p", .Label = "P", .Type = "select", .Default = "x", .Min = 0.5, .Max = 2};
  param.Options = {SelectOption{"x", "X", "x", "-x"}};
  saver.Params = {param};
  saver.Installed = true;
  EXPECT_EQ(RoundTrip(saver), ToJson(saver));

  DaemonStatus status{.Running = true, .IdleSeconds = 99, .InhibitReason = "audio"};
  // The one extra nanosecond checks that decoding keeps full nanosecond precision.
  status.LastStateChange = At(2025, 12, 31, 23, 0, 0, nanoseconds{1});
  EXPECT_EQ(RoundTrip(status), ToJson(status));
  // The default status holds the zero time, which must decode back to an empty value.
  EXPECT_EQ(RoundTrip(DaemonStatus{}), ToJson(DaemonStatus{}));

  // A negative Y and a fractional refresh rate and scale must come through unchanged.
  const MonitorOutput monitor{.ID = 3, .Name = "eDP-1", .RefreshRate = 60.001, .Y = -20, .Scale = 1.25};
  EXPECT_EQ(RoundTrip(monitor), ToJson(monitor));
  const SystemBlip blip{.Label = "sshd (42)", .Distance = 0.25, .Angle = 6.1, .Load = 0.75, .Category = "proc"};
  EXPECT_EQ(RoundTrip(blip), ToJson(blip));
}

TEST(FromJsonTest, DecodesOntoTheExistingRecord) {
  AppConfig config;
  config.Mode = "random";
  config.IdleTimeoutMinutes = 10;
  config.PerMonitorSaver = StringMap{{"DP-1", "boing"}, {"DP-2", "pyro"}};
  config.EnabledSavers = std::vector<std::string>{"a", "b"};
  config.SaverParams = SaverParamsMap{{"flurry", {{"speed", 1}, {"streams", 5}}}, {"boing", {{"speed", 1}}}};

  // Keys absent from the text, such as idleTimeoutMinutes, keep their values, and the unknown key
  // is skipped. perMonitorSaver is merged key by key, while enabledSavers set to null clears the
  // list.
  auto json = ParseJson(R"({"mode":"cycle","unknown":[1,2],"selectedSaver":null,
      "perMonitorSaver":{"DP-2":"flurry","HDMI-A-1":"sonar"},
      "enabledSavers":null,"saverParams":{"flurry":{"streams":9}}})");
  ASSERT_TRUE(json.has_value());
  ASSERT_TRUE(FromJson(*json, config).has_value());

  EXPECT_EQ(config.Mode, "cycle");
  EXPECT_EQ(config.IdleTimeoutMinutes, 10);
  // DP-1 stays, DP-2 is overwritten and HDMI-A-1 is added.
  EXPECT_EQ(config.PerMonitorSaver, (StringMap{{"DP-1", "boing"}, {"DP-2", "flurry"}, {"HDMI-A-1", "sonar"}}));
  EXPECT_FALSE(config.EnabledSavers.has_value());
  // A saver's entry is replaced whole; other savers' entries stay.
  EXPECT_EQ(ToJson(config)["saverParams"], Json::parse(R"({"boing":{"speed":1},"flurry":{"streams":9}})"));
}

TEST(FromJsonTest, WrongTypesAreErrorsNamingTheKeyAndChangeNothing) {
  struct Case {
    std::string json;
    std::string key;
  };
  // Each case holds one bad value: a string, a fraction or 2^63 (one past the int64 maximum) for
  // an integer, 1 for a boolean, and an object or a non-string element for a list. The reported
  // key is a path using dots for map entries and [i] for list items; a top level that is not an
  // object is reported by the type name.
  const Case configCases[] = {
      {R"({"mode":"cycle","idleTimeoutMinutes":"10"})", "idleTimeoutMinutes"},
      {R"({"idleTimeoutMinutes":1.5})", "idleTimeoutMinutes"},
      {R"({"idleTimeoutMinutes":9223372036854775808})", "idleTimeoutMinutes"},
      {R"({"lockEnabled":1})", "lockEnabled"},
      {R"({"mode":7})", "mode"},
      {R"({"enabledSavers":{"a":1}})", "enabledSavers"},
      {R"({"enabledSavers":["a",2]})", "enabledSavers[1]"},
      {R"({"perMonitorSaver":["DP-1"]})", "perMonitorSaver"},
      {R"({"perMonitorSaver":{"DP-1":3}})", "perMonitorSaver.DP-1"},
      {R"({"saverParams":{"flurry":[1]}})", "saverParams.flurry"},
      {R"([1,2])", "AppConfig"},
  };
  for (const auto& c : configCases) {
    AppConfig config;
    config.Mode = "random";
    auto json = ParseJson(c.json);
    ASSERT_TRUE(json.has_value()) << c.json;
    auto status = FromJson(*json, config);
    ASSERT_FALSE(status.has_value()) << c.json;
    EXPECT_NE(status.error().message.find(c.key), std::string::npos) << status.error().message;
    // The first case sets "mode" before the bad key, so this shows that decoding fails as a whole
    // instead of applying the keys before the error.
    EXPECT_EQ(config.Mode, "random") << c.json;
  }

  Screensaver saver{.ID = "keep"};
  // The error path reaches into the nested parameter list, and the saver keeps its ID even though
  // the text set a new one.
  auto status = FromJson(*ParseJson(R"({"id":"x","params":[{"id":"p","min":"0"}]})"), saver);
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(status.error().message.find("params[0].min"), std::string::npos) << status.error().message;
  EXPECT_EQ(saver.ID, "keep");

  DaemonStatus daemon;
  // Text that is not an RFC 3339 time is an error that names the key.
  status = FromJson(*ParseJson(R"({"lastStateChange":"yesterday"})"), daemon);
  ASSERT_FALSE(status.has_value());
  EXPECT_NE(status.error().message.find("lastStateChange"), std::string::npos) << status.error().message;

  MonitorOutput monitor;
  EXPECT_FALSE(FromJson(*ParseJson(R"({"width":"1920"})"), monitor).has_value());
  SystemBlip blip;
  EXPECT_FALSE(FromJson(*ParseJson(R"({"load":"high"})"), blip).has_value());
}

TEST(FromJsonTest, ReadsTimesWithOffsetsAndTheZeroTime) {
  DaemonStatus status;
  // The +02:00 offset is subtracted to get UTC, so 08:07 in the text reads as 06:07.
  ASSERT_TRUE(FromJson(*ParseJson(R"({"lastStateChange":"2024-03-05T08:07:08.5+02:00"})"), status));
  EXPECT_EQ(FormatRfc3339(status.LastStateChange), "2024-03-05T06:07:08.5Z");
  // The same status is reused: decoding the zero time clears the earlier value back to empty.
  ASSERT_TRUE(FromJson(*ParseJson(R"({"lastStateChange":"0001-01-01T00:00:00Z"})"), status));
  EXPECT_FALSE(status.LastStateChange.has_value());
}

}  // namespace
}  // namespace lumenveil
