// The Wayland idle listener and the idle monitor's Wayland mode, against a
// fake compositor on a private socket.
#include "system/wayland_idle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "fake_compositor.h"
#include "observation_fixtures.h"
#include "system/idle_monitor.h"

namespace lumenveil::testing {
namespace {

using idle::Monitor;
using idle::WaylandIdleListener;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// The fake compositor's socket name; it is created under the private XDG_RUNTIME_DIR that SetUp
// sets.
constexpr char kSocket[] = "lv-idle-test";

// The directory iterator holds a descriptor of its own while counting, but every count is taken
// the same way, so comparing two counts is still fair.
size_t openFdCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// What the listener reported, in order, from its own thread.
class Reports {
 public:
  // The handlers run on the listener's thread, so each report is stored under the mutex.
  WaylandIdleListener::Handler Idle() {
    return [this] { add("idled"); };
  }
  WaylandIdleListener::Handler Resumed() {
    return [this] { add("resumed"); };
  }
  // Returns a copy taken under the lock, so a caller never reads the vector while the listener
  // appends to it.
  std::vector<std::string> Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  void add(const char* report) {
    std::lock_guard lock(mu_);
    seen_.push_back(report);
  }
  std::mutex mu_;  // guards seen_
  std::vector<std::string> seen_;
};

class WaylandIdleTest : public ::testing::Test {
 protected:
  // Clients find the fake compositor by display name under the runtime folder; WAYLAND_SOCKET is
  // removed so a descriptor inherited from the environment cannot take its place.
  void SetUp() override {
    env_.Set("XDG_RUNTIME_DIR", runtimeDir_.Path().string());
    env_.Set("WAYLAND_DISPLAY", kSocket);
    env_.Unset("WAYLAND_SOCKET");
  }

  // Uses EXPECT rather than ASSERT because the helper returns a value.
  std::unique_ptr<FakeCompositor> startCompositor(FakeCompositor::Options options = {}) {
    auto compositor = std::make_unique<FakeCompositor>(kSocket, options);
    EXPECT_TRUE(compositor->Listening());
    return compositor;
  }

  TempDir runtimeDir_;
  // Puts these three variables back as they were once the test ends.
  ScopedEnv env_{{"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}};
};

TEST_F(WaylandIdleTest, ReportsIdledAndResumedWithTheRequestedThreshold) {
  auto compositor = startCompositor();
  Reports reports;
  auto listener = WaylandIdleListener::Start(1000, reports.Idle(), reports.Resumed());
  ASSERT_NE(listener, nullptr);
  // The listener registers on its own thread, so the test waits for the compositor to see the
  // notification request before checking its 1000 ms timeout.
  ASSERT_TRUE(WaitUntil([&] { return compositor->NotificationCount() == 1; }));
  EXPECT_EQ(compositor->LastTimeoutMs(), 1000u);

  compositor->SendIdled();
  ASSERT_TRUE(WaitUntil([&] { return reports.Seen().size() == 1; }));
  compositor->SendResumed();
  ASSERT_TRUE(WaitUntil([&] { return reports.Seen().size() == 2; }));
  EXPECT_THAT(reports.Seen(), ElementsAre("idled", "resumed"));
  EXPECT_FALSE(listener->Ended());
}

TEST_F(WaylandIdleTest, StopWhileWaitingReleasesTheConnection) {
  auto compositor = startCompositor();
  Reports reports;
  auto listener = WaylandIdleListener::Start(1000, reports.Idle(), reports.Resumed());
  ASSERT_NE(listener, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return compositor->NotificationCount() == 1; }));

  listener->Stop();
  EXPECT_TRUE(WaitUntil([&] { return listener->Ended(); }));
  // The released record disconnected, taking its notification along.
  EXPECT_TRUE(WaitUntil([&] { return compositor->ClientCount() == 0; }));
  EXPECT_EQ(compositor->NotificationCount(), 0);
  // A second Stop on a listener that has already ended must not block, fail or crash.
  listener->Stop();  // a second Stop is harmless
  EXPECT_TRUE(reports.Seen().empty());
}

TEST_F(WaylandIdleTest, LostConnectionEndsTheLoop) {
  auto compositor = startCompositor();
  Reports reports;
  auto listener = WaylandIdleListener::Start(1000, reports.Idle(), reports.Resumed());
  ASSERT_NE(listener, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return compositor->NotificationCount() == 1; }));

  // When the compositor drops the connection, the loop ends without reporting idle or resume.
  compositor->DisconnectClients();
  EXPECT_TRUE(WaitUntil([&] { return listener->Ended(); }));
  EXPECT_TRUE(reports.Seen().empty());
  listener->Stop();
}

TEST_F(WaylandIdleTest, StartFailsWithoutNotifierSeatOrCompositorAndLeavesNothingOpen) {
  struct Case {
    const char* name;
    bool runCompositor;
    FakeCompositor::Options options;
  };
  const Case cases[] = {
      {"no idle notifier", true, {.offerIdleNotifier = false, .offerSeat = true}},
      {"no seat", true, {.offerIdleNotifier = true, .offerSeat = false}},
      {"no compositor", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<FakeCompositor> compositor;
    if (c.runCompositor) compositor = startCompositor(c.options);
    // The count is taken after the compositor has started, so only descriptors opened by Start are
    // compared.
    const size_t fdsBefore = openFdCount();
    Reports reports;
    EXPECT_EQ(WaylandIdleListener::Start(1000, reports.Idle(), reports.Resumed()), nullptr);
    if (compositor) {
      // The compositor saw the connection come and go.
      EXPECT_TRUE(WaitUntil([&] { return compositor->ClientCount() == 0; }));
    }
    // A failed Start must close every descriptor it opened.
    EXPECT_TRUE(WaitUntil([&] { return openFdCount() == fdsBefore; }));
  }
}

TEST_F(WaylandIdleTest, MonitorCountsIdleTimeFromTheCompositorsReports) {
  auto compositor = startCompositor();
  StandInTools tools({"hyprctl"});
  tools.Answer("hyprctl cursorpos", "10, 10\n");
  FakeClock clock;
  auto monitor = Monitor::NewMonitor(clock.Clock());
  ASSERT_TRUE(WaitUntil([&] { return compositor->NotificationCount() == 1; }));
  EXPECT_EQ(compositor->LastTimeoutMs(), 1000u);
  // Status(false, false) is read only for its idle seconds, measured on the fake clock.
  auto idleSeconds = [&] { return monitor->Status(false, false).IdleSeconds; };

  clock.Advance(10s);
  // Before any report, idle time counts from when the monitor was created.
  EXPECT_EQ(idleSeconds(), 10);
  // The pause began one threshold before the report.
  compositor->SendIdled();
  ASSERT_TRUE(WaitUntil([&] { return idleSeconds() == 1; }));
  clock.Advance(30s);
  // The 1 s from the report plus 30 s on the fake clock give 31.
  EXPECT_EQ(idleSeconds(), 31);

  compositor->SendResumed();
  ASSERT_TRUE(WaitUntil([&] { return idleSeconds() == 0; }));

  // The server's reset wins although the compositor still reports idle.
  clock.Advance(5s);
  compositor->SendIdled();
  ASSERT_TRUE(WaitUntil([&] { return idleSeconds() == 1; }));
  // RecordActivity resets idle time to zero even while the compositor still reports idle, so 3 s
  // later it reads 3.
  monitor->RecordActivity();
  clock.Advance(3s);
  EXPECT_EQ(idleSeconds(), 3);

  // No cursor polling while the listener runs; after Close the monitor polls.
  EXPECT_TRUE(tools.Calls().empty());
  monitor->Close();
  EXPECT_TRUE(WaitUntil([&] { return compositor->ClientCount() == 0; }));
  // Once the listener is closed, Status falls back to asking for the cursor position.
  monitor->Status(false, false);
  EXPECT_THAT(tools.Calls(), ElementsAre("hyprctl cursorpos"));
}

TEST_F(WaylandIdleTest, MonitorPollsTheCursorWhenTheCompositorHasNoNotifier) {
  // With no idle notifier offered, the monitor polls the cursor from the first Status call.
  auto compositor = startCompositor({.offerIdleNotifier = false, .offerSeat = true});
  StandInTools tools({"hyprctl"});
  tools.Answer("hyprctl cursorpos", "10, 10\n");
  auto monitor = Monitor::NewMonitor();
  monitor->Status(false, false);
  EXPECT_THAT(tools.Calls(), ElementsAre("hyprctl cursorpos"));
}

}  // namespace
}  // namespace lumenveil::testing
