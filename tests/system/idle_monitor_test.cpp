// The idle monitor in cursor-polling mode, with stand-in hyprctl and pactl.
#include "system/idle_monitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>

#include "observation_fixtures.h"

namespace lumenveil::testing {
namespace {

using idle::Monitor;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Command lines as the tool scripts log them and as their answer files are named.
constexpr char kCursor[] = "hyprctl cursorpos";
constexpr char kActiveWindow[] = "hyprctl activewindow -j";
constexpr char kAudio[] = "pactl list sink-inputs";
constexpr char kPlaying[] = "Sink Input #41\n\tCorked: no\n\tMute: no\n";
constexpr char kPaused[] = "Sink Input #41\n\tCorked: yes\n";
// Active-window JSON of a full-screen window; the cases below vary one field of it at a time.
constexpr char kFullscreenVideo[] = R"({"class":"mpv","fullscreen":1,"title":"film"})";

class IdleMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // No compositor to be found: the monitor polls the cursor.
    env_.Set("XDG_RUNTIME_DIR", runtimeDir_.Path().string());
    env_.Set("WAYLAND_DISPLAY", "no-compositor-here");
    // Unset so that no inherited socket leads the monitor to a compositor.
    env_.Unset("WAYLAND_SOCKET");
    // Created after the environment changes, with clock_ as its only time source.
    monitor_ = Monitor::NewMonitor(clock_.Clock());
  }

  // Both inhibit checks are off, so only the cursor query runs.
  int64_t idleSeconds() { return monitor_->Status(false, false).IdleSeconds; }

  TempDir runtimeDir_;
  // Destroyed before runtimeDir_ (members go in reverse order), so the variables are restored
  // before the folder is removed.
  ScopedEnv env_{{"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}};
  StandInTools tools_{{"hyprctl", "pactl"}};
  FakeClock clock_;
  std::unique_ptr<Monitor> monitor_;
};

TEST_F(IdleMonitorTest, CursorMovementCountsButTheFirstPollOnlyRecords) {
  tools_.Answer(kCursor, "100, 200\n");
  clock_.Advance(5s);
  EXPECT_EQ(idleSeconds(), 5);  // first position learned, no reset
  clock_.Advance(2s);
  EXPECT_EQ(idleSeconds(), 7);  // same position

  tools_.Answer(kCursor, "  101, 200  \n");
  // Any change in the trimmed text counts as movement and resets the idle time.
  EXPECT_EQ(idleSeconds(), 0);
  tools_.Answer(kCursor, "101, 200");  // same text once trimmed
  clock_.Advance(3s);
  EXPECT_EQ(idleSeconds(), 3);

  // Failing, silent or missing queries see no movement and forget nothing.
  tools_.Answer(kCursor, "5, 5\n", 1);
  clock_.Advance(1s);
  EXPECT_EQ(idleSeconds(), 4);
  tools_.Answer(kCursor, " \n");
  clock_.Advance(1s);
  EXPECT_EQ(idleSeconds(), 5);
  tools_.Forget(kCursor);
  clock_.Advance(1s);
  EXPECT_EQ(idleSeconds(), 6);
  tools_.Answer(kCursor, "101, 200\n");
  // Back at the last good position, so no movement is seen.
  EXPECT_EQ(idleSeconds(), 6);
}

TEST_F(IdleMonitorTest, SaverFlagsAndActivityResets) {
  clock_.Advance(40s);
  // The second argument is reported as Locked.
  monitor_->SetScreensaverActive(true, true);
  monitor_->SetWallpaperActive(true);
  DaemonStatus status = monitor_->Status(false, false);
  EXPECT_TRUE(status.Running);
  EXPECT_TRUE(status.ScreensaverActive);
  EXPECT_TRUE(status.Locked);
  EXPECT_TRUE(status.WallpaperActive);
  EXPECT_EQ(status.IdleSeconds, 40);  // starting a saver is no activity

  monitor_->SetScreensaverActive(false, false);
  status = monitor_->Status(false, false);
  EXPECT_FALSE(status.ScreensaverActive);
  EXPECT_FALSE(status.Locked);
  // Stopping the saver counts as activity and resets the idle time.
  EXPECT_EQ(status.IdleSeconds, 0);

  clock_.Advance(9s);
  EXPECT_EQ(idleSeconds(), 9);
  monitor_->RecordActivity();
  EXPECT_EQ(idleSeconds(), 0);
}

TEST_F(IdleMonitorTest, FullscreenCheckDecodesTheActiveWindow) {
  struct Case {
    const char* output;
    int exitStatus;
    bool fullscreen;
  };
  // Only an integer fullscreen of 1 or 2 with a string class counts, and the two overlay class
  // names never do; booleans, strings, fractions, missing fields and invalid or empty output all
  // give false.
  const Case cases[] = {
      {kFullscreenVideo, 0, true},
      {R"({"fullscreen":2,"class":"firefox","pid":7})", 0, true},
      {R"({"fullscreen":0,"class":"mpv"})", 0, false},
      {R"({"fullscreen":1,"class":"lumenveil"})", 0, false},
      {R"({"fullscreen":1,"class":"org.LumenVeil.Overlay"})", 0, false},
      {R"({"fullscreen":true,"class":"mpv"})", 0, false},
      {R"({"fullscreen":"1","class":"mpv"})", 0, false},
      {R"({"fullscreen":1.5,"class":"mpv"})", 0, false},
      {R"({"fullscreen":1,"class":7})", 0, false},
      {"{}", 0, false},
      {"Invalid", 0, false},
      {"", 0, false},
      {kFullscreenVideo, 1, false},  // a failing query is never full-screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    tools_.Answer(kActiveWindow, c.output, c.exitStatus);
    EXPECT_EQ(monitor_->IsFullscreenAppActive(), c.fullscreen);
  }
  // Without an answer file the script exits 1, which also reads as not full-screen.
  tools_.Forget(kActiveWindow);
  EXPECT_FALSE(monitor_->IsFullscreenAppActive());
}

TEST_F(IdleMonitorTest, AudioCheckLooksForAnUncorkedStream) {
  tools_.Answer(kAudio, kPlaying);
  EXPECT_TRUE(monitor_->IsAudioPlaying());
  tools_.Answer(kAudio, kPaused);
  EXPECT_FALSE(monitor_->IsAudioPlaying());
  tools_.Answer(kAudio, "");
  EXPECT_FALSE(monitor_->IsAudioPlaying());
}

TEST_F(IdleMonitorTest, InhibitReasonsInOrderAndOnlyWhenAsked) {
  tools_.Answer(kCursor, "1, 1\n");
  tools_.Answer(kAudio, kPlaying);
  tools_.Answer(kActiveWindow, kFullscreenVideo);

  // Queries run cursor first, then audio, then active window; the reasons follow that order,
  // joined by a comma and a space.
  DaemonStatus status = monitor_->Status(true, true);
  EXPECT_TRUE(status.Inhibited);
  EXPECT_EQ(status.InhibitReason, "Media Audio Active (PipeWire/ALSA), Fullscreen Window Active");
  EXPECT_THAT(tools_.Calls(), ElementsAre(kCursor, kAudio, kActiveWindow));

  // The first argument controls the audio check and the second the full-screen check.
  status = monitor_->Status(false, true);
  EXPECT_EQ(status.InhibitReason, "Fullscreen Window Active");
  tools_.Answer(kActiveWindow, R"({"fullscreen":0,"class":"mpv"})");
  status = monitor_->Status(true, true);
  EXPECT_EQ(status.InhibitReason, "Media Audio Active (PipeWire/ALSA)");

  // With both checks off neither query runs.
  const size_t callsBefore = tools_.Calls().size();
  status = monitor_->Status(false, false);
  EXPECT_FALSE(status.Inhibited);
  EXPECT_EQ(status.InhibitReason, "");
  const std::vector<std::string> calls = tools_.Calls();
  EXPECT_THAT(std::vector(calls.begin() + static_cast<std::ptrdiff_t>(callsBefore), calls.end()),
              ElementsAre(kCursor));
  EXPECT_TRUE(status.ActiveSaverID.empty());
  EXPECT_FALSE(status.LastStateChange.has_value());
}

TEST_F(IdleMonitorTest, HangingToolIsCutOffAndLeavesNoProcess) {
  // The script records its pid and then sleeps for 60 seconds in place of the tool.
  tools_.Hang(kActiveWindow);
  EXPECT_FALSE(monitor_->IsFullscreenAppActive());
  const std::optional<pid_t> pid = tools_.HangingPid(kActiveWindow);
  ASSERT_TRUE(pid.has_value());
  // Signal 0 only probes; ESRCH means the process was killed and reaped, not left as a zombie.
  EXPECT_EQ(::kill(*pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace lumenveil::testing
