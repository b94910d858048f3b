// Monitor detection with stand-in compositor tools, and the scan for other
// wallpaper programs against real processes.
#include "system/monitors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "observation_fixtures.h"
#include "system/compositor.h"
#include "system/process.h"

namespace lumenveil::testing {
namespace {


// Command lines of the two monitor queries, as logged and as answer files are named.
constexpr char kHyprMonitors[] = "hyprctl monitors -j";
constexpr char kWlrOutputs[] = "wlr-randr --json";

// Two monitors in the compositor's order, with id 1 listed first; the padded description should
// come back trimmed, and the second entry lacks dpmsStatus.
constexpr char kTwoHyprMonitors[] = R"([
  {"id": 1, "name": "DP-2", "description": "  Dell U2720Q  ", "make": "Dell", "model": "U2720Q",
   "width": 3840, "height": 2160, "refreshRate": 59.997, "x": 0, "y": 0, "scale": 1.5,
   "focused": false, "dpmsStatus": true},
  {"id": 0, "name": "eDP-1", "description": "Panel", "make": "BOE", "model": "0x095F",
   "width": 2256, "height": 1504, "refreshRate": 60, "x": 2560, "y": 0, "scale": 1.25,
   "focused": true}
])";

// Three outputs: the second is disabled with no modes, and the third has no current mode.
constexpr char kThreeWlrOutputs[] = R"([
  {"name": "HDMI-A-1", "description": "Left ", "make": "LG", "model": "27GL850",
   "enabled": true, "position": {"x": 0, "y": 0}, "scale": 1.0,
   "modes": [{"width": 1920, "height": 1080, "refresh": 60.0, "current": false},
             {"width": 2560, "height": 1440, "refresh": 143.9, "current": true}]},
  {"name": "DP-3", "description": "Off", "make": "LG", "model": "27GL850",
   "enabled": false, "position": {"x": 2560, "y": 0}, "scale": 1.0, "modes": []},
  {"name": "DP-4", "description": "Right", "make": "AOC", "model": "Q27",
   "enabled": true, "position": {"x": 2560, "y": 0}, "scale": 2.0,
   "modes": [{"width": 2560, "height": 1440, "refresh": 75.0, "current": false}]}
])";

// Builds an expected monitor with Active false, which every case here expects.
MonitorOutput monitor(int64_t id, std::string name, std::string description, std::string make,
                      std::string model, int64_t width, int64_t height, double refresh, int64_t x,
                      int64_t y, double scale, bool focused) {
  return MonitorOutput{id,     std::move(name), std::move(description), std::move(make),
                       std::move(model), width, height, refresh, x, y, scale, focused, false};
}

// Puts every field on one line so a mismatch shows in the failure message; doubles print in fmt's
// shortest round-trip form.
std::string describe(const MonitorOutput& m) {
  return fmt::format("#{} {} '{}' {} {} {}x{}@{} at {},{} scale {} focused {} active {}", m.ID,
                     m.Name, m.Description, m.Make, m.Model, m.Width, m.Height, m.RefreshRate, m.X,
                     m.Y, m.Scale, m.Focused, m.Active);
}

// Order matters: the lists must match entry by entry.
void expectMonitors(const std::vector<MonitorOutput>& actual,
                    const std::vector<MonitorOutput>& expected) {
  std::vector<std::string> actualText, expectedText;
  for (const auto& m : actual) actualText.push_back(describe(m));
  for (const auto& m : expected) expectedText.push_back(describe(m));
  EXPECT_EQ(actualText, expectedText);
}

class DetectMonitorsTest : public ::testing::Test {
 protected:
  StandInTools tools_{{"hyprctl", "wlr-randr"}};
};

TEST_F(DetectMonitorsTest, CompositorListWinsOverTheOutputTool) {
  tools_.Answer(kHyprMonitors, kTwoHyprMonitors);
  tools_.Answer(kWlrOutputs, kThreeWlrOutputs);
  // The compositor's ids and order are kept (1 before 0), and only its description is trimmed.
  expectMonitors(display::DetectMonitors(),
                 {monitor(1, "DP-2", "Dell U2720Q", "Dell", "U2720Q", 3840, 2160, 59.997, 0, 0, 1.5,
                          false),
                  monitor(0, "eDP-1", "Panel", "BOE", "0x095F", 2256, 1504, 60, 2560, 0, 1.25,
                          true)});
}

TEST_F(DetectMonitorsTest, OutputToolNumbersOverAllOutputsAndSkipsDisabledOnes) {
  // Each of these compositor answers is unusable and leads to the output tool.
  struct Case {
    const char* output;
    int exitStatus;
  };
  const Case unusable[] = {
      {"[]", 0},
      {"", 0},
      {"not json", 0},
      {R"([{"id": "one", "name": "DP-1"}])", 0},
      {kTwoHyprMonitors, 1},
  };
  tools_.Answer(kWlrOutputs, kThreeWlrOutputs);
  for (const Case& c : unusable) {
    SCOPED_TRACE(c.output);
    tools_.Answer(kHyprMonitors, c.output, c.exitStatus);
    // Ids are indexes among all outputs, so DP-4 is 2 though DP-3 is skipped. HDMI-A-1 takes its
    // current mode, while DP-4 has none and gets 1920x1080 at 60, not its listed mode. Only output
    // 0 is focused, and the trailing space of "Left " is kept.
    expectMonitors(display::DetectMonitors(),
                   {monitor(0, "HDMI-A-1", "Left ", "LG", "27GL850", 2560, 1440, 143.9, 0, 0, 1.0,
                            true),
                    monitor(2, "DP-4", "Right", "AOC", "Q27", 1920, 1080, 60.0, 2560, 0, 2.0,
                            false)});
  }
}

TEST_F(DetectMonitorsTest, DisabledFirstOutputLeavesNoMonitorFocused) {
  tools_.Answer(kWlrOutputs, R"([
    {"name": "DP-1", "enabled": false, "modes": []},
    {"name": "DP-2", "enabled": true, "scale": 1,
     "modes": [{"width": 1280, "height": 1024, "refresh": 60.02, "current": true}]}])");
  // DP-2 keeps index 1 and is unfocused because focus goes only to output 0; the missing
  // description, make, model and position give empty strings and 0.
  expectMonitors(display::DetectMonitors(),
                 {monitor(1, "DP-2", "", "", "", 1280, 1024, 60.02, 0, 0, 1, false)});
}

TEST_F(DetectMonitorsTest, BuiltInMonitorWhenNoToolAnswers) {
  // The fallback monitor reported when detection finds nothing.
  const MonitorOutput builtIn = monitor(0, "DP-1", "Primary Wayland Output", "Wayland", "Display",
                                        2560, 1440, 144, 0, 0, 1, true);
  // Neither tool has an answer: both fail.
  expectMonitors(display::DetectMonitors(), {builtIn});
  // The output tool's list with only disabled outputs counts as empty.
  tools_.Answer(kWlrOutputs, R"([{"name": "DP-9", "enabled": false}])");
  expectMonitors(display::DetectMonitors(), {builtIn});
}

TEST(DisplayPowerTest, RunsEveryPresentToolInOrderAndSkipsAbsentOnes) {
  struct Case {
    std::vector<std::string> present;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {{"hyprctl", "swaymsg", "wlr-randr"},
       {"hyprctl dispatch dpms off", "swaymsg output * dpms off", "wlr-randr --off",
        "hyprctl dispatch dpms on", "swaymsg output * dpms on", "wlr-randr --on"}},
      {{"wlr-randr", "hyprctl"},
       {"hyprctl dispatch dpms off", "wlr-randr --off", "hyprctl dispatch dpms on",
        "wlr-randr --on"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.present.size());
    // Only the listed tools get scripts, and PATH holds only their folder, so absent tools cannot
    // run.
    StandInTools tools(c.present);
    // Each call runs the present tools in the fixed order hyprctl, swaymsg, wlr-randr, whatever
    // order the case lists them in.
    compositor::SetDisplayPower(false);
    compositor::SetDisplayPower(true);
    EXPECT_EQ(tools.Calls(), c.calls);
  }
}

// Real processes under the names of other wallpaper programs: copies of
// sleep, whose process name is the name of the file they run from.
class OtherWallpaperProgramsTest : public ::testing::Test {
 protected:
  void startAs(const std::string& name) {
    const std::filesystem::path program = programs_.Path() / name;
    // One copy per name; starting the same name twice reuses it.
    if (!std::filesystem::exists(program)) std::filesystem::copy_file("/bin/sleep", program);
    process::SpawnOptions options;
    // The sleep outlasts the scan below.
    options.argv = {program.string(), "60"};
    auto child = process::Spawn(std::move(options));
    ASSERT_TRUE(child.has_value()) << child.error().message;
    children_.push_back(std::move(*child));
  }

  TempDir programs_;
  // Destroyed before programs_, so the children are handled before their program folder is
  // removed.
  std::vector<std::unique_ptr<process::ChildProcess>> children_;
};

TEST_F(OtherWallpaperProgramsTest, ReportsEachRunningProgramOnceSorted) {
  // Programs already running on the machine form a baseline, so the result does not depend on the
  // host.
  const std::optional<std::vector<std::string>> before = display::OtherWallpaperPrograms();
  ASSERT_TRUE(before.has_value());

  startAs("swww-daemon");
  // Two processes of one program should be reported once.
  startAs("swww-daemon");
  startAs("swaybg");
  startAs("hyprpaper");
  startAs("linux-wallpaperengine");
  startAs("swaybgx");  // not a wallpaper program
  std::set<std::string> expected(before->begin(), before->end());
  // swww-daemon is reported as swww, and swaybgx, which only begins with a known name, is not
  // reported.
  expected.insert({"swww", "swaybg", "hyprpaper", "linux-wallpaperengine"});

  const std::optional<std::vector<std::string>> found = display::OtherWallpaperPrograms();
  ASSERT_TRUE(found.has_value());
  // The result must be sorted and free of duplicates, matching the set's order.
  EXPECT_EQ(*found, std::vector<std::string>(expected.begin(), expected.end()));
}

}  // namespace
}  // namespace lumenveil::testing
