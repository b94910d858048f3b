// Drives the built program through its command line: run-mode choice, flag
// errors, exit statuses, the start-up log line and the instance lock give-way.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/instance_lock.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "system/process.h"
#include "system/unique_fd.h"

namespace lumenveil {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A private home, configuration and runtime folder for one test, so the
// program never touches the real user's files.
class ProgramTest : public ::testing::Test {
 protected:
  // owner_all leaves the runtime folder at 0700, usable only by its owner.
  void SetUp() override {
    root_ = temp_.Path();
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all);
  }

  // The program gets only these variables; WAYLAND_DISPLAY names a display with no compositor
  // behind it, so the modes that need one fail, as the no-argument case expects.
  std::map<std::string, std::optional<std::string>> environment() const {
    return {{"HOME", root_.string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_RUNTIME_DIR", (root_ / "runtime").string()},
            {"WAYLAND_DISPLAY", "lumenveil-test-no-compositor"},
            {"PATH", "/usr/bin:/bin"}};
  }

  std::unique_ptr<process::ChildProcess> start(std::vector<std::string> args) {
    process::SpawnOptions options;
    // LUMENVEIL_BINARY is a macro naming the program under test, used as argv[0].
    options.argv = {LUMENVEIL_BINARY};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = environment();
    options.stderrMode = process::Stdio::kPipe;
    auto child = process::Spawn(options);
    EXPECT_TRUE(child.has_value()) << child.error().message;
    // On spawn failure the expectation has already failed, and callers get nullptr.
    if (!child) return nullptr;
    // stderr_ is replaced on each start, but output_ keeps what earlier reads gathered until a
    // test clears it.
    stderr_ = (*child)->TakeStderr();
    return std::move(*child);
  }

  // Reads standard error until `pattern` matches (never, without one), the
  // output ends or the time limit passes.
  std::string readStderrUntil(const std::optional<std::regex>& pattern, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The pattern is checked against everything read so far, so text split across reads still
    // matches.
    while (!pattern || !std::regex_search(output_, *pattern)) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) break;
      pollfd ready{stderr_.Get(), POLLIN, 0};
      // Each poll waits at most the time left; a timeout or a poll error ends the reading.
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = read(stderr_.Get(), buffer, sizeof buffer);
      // A result of 0 means the child closed standard error, normally because it exited.
      if (n <= 0) break;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return output_;
  }

  struct Finished {
    // Stays -1 when the program could not start, did not end within the limit, or ended by a
    // signal.
    int exitCode = -1;
    std::string stderrText;
  };
  Finished run(std::vector<std::string> args, std::chrono::milliseconds limit = 10s) {
    auto child = start(std::move(args));
    if (!child) return {};
    // Standard error is drained to its end before the wait, so a child writing a lot cannot block
    // on a full pipe while the test waits for it.
    std::string text = readStderrUntil(std::nullopt, limit);
    auto status = child->WaitFor(limit);
    if (!status) return {-1, text};
    return {WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, text};
  }

  testing::TempDir temp_{"lumenveil-entry"};
  fs::path root_;
  UniqueFd stderr_;
  std::string output_;
};

// Matches a "YYYY/MM/DD hh:mm:ss " prefix; ^ anchors it to the start of the whole captured text.
const std::regex kLogPrefix(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");

TEST_F(ProgramTest, ExitStatusAndMessageFollowTheCommandLine) {
  // Unknown flags give status 2 with both the error and the usage text; -h prints the help text
  // with status 0.
  const struct {
    std::vector<std::string> args;
    int exitCode;
    std::string stderrHas;
  } cases[] = {
      {{"--bogus"}, 2, "flag provided but not defined: -bogus"},
      {{"--bogus"}, 2, "Specific screensaver ID to run"},
      {{"-h"}, 0, "HTTP API listen address"},
      {{"--saver-id"}, 2, "flag needs an argument: -saver-id"},
      {{"ctl"}, 1, "error: "},
      // Overlay flags win over daemon flags.
      {{"--saver", "--daemon"}, 1, "overlay windows"},
      {{}, 1, "desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // readStderrUntil appends to output_, so it is cleared to keep an earlier run's text out of
    // this case.
    output_.clear();
    Finished finished = run(c.args);
    EXPECT_EQ(finished.exitCode, c.exitCode);
    EXPECT_NE(finished.stderrText.find(c.stderrHas), std::string::npos) << finished.stderrText;
  }
}

TEST_F(ProgramTest, FatalLinesCarryTheLogPrefix) {
  Finished finished = run({});
  EXPECT_TRUE(std::regex_search(finished.stderrText, kLogPrefix)) << finished.stderrText;
}

// Occupies a loopback port for the lifetime of the object.
struct PortHolder {
  // SOCK_CLOEXEC keeps the socket out of the spawned program, which must find the port already
  // taken rather than inherit it.
  UniqueFd socket{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  int port = 0;
  PortHolder() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the address lets the kernel choose a free port, and getsockname then reads which
    // one it chose.
    bind(socket.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    // listen puts the port in use, so a later bind to it by the daemon fails.
    listen(socket.Get(), 1);
    socklen_t length = sizeof address;
    getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
};

TEST_F(ProgramTest, DaemonMovesToAFreePortNamesItAndEndsOnSigterm) {
  PortHolder taken;
  // Words after the flags are ignored: this is daemon mode, not control mode.
  auto daemon = start({"--daemon", "--addr", "127.0.0.1:" + std::to_string(taken.port), "ctl", "status"});
  ASSERT_NE(daemon, nullptr);
  // Captures the port the daemon reports, which must differ from the taken one.
  const std::regex active(R"(lumenveil daemon/server active at http://127\.0\.0\.1:(\d+))");
  std::string text = readStderrUntil(active, 10s);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(text, match, active)) << text;
  EXPECT_NE(std::stoi(match[1].str()), taken.port);
  EXPECT_TRUE(std::regex_search(text, kLogPrefix)) << text;

  // SIGTERM must lead to a normal exit with status 0, not death by the signal.
  ASSERT_TRUE(daemon->Signal(SIGTERM).has_value());
  auto status = daemon->WaitFor(10s);
  ASSERT_TRUE(status.has_value()) << "daemon did not end on SIGTERM";
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST_F(ProgramTest, SecondLockOverlayGivesWayAndExitsZero) {
  // Hold the lock overlay's instance lock in this process, in the same
  // runtime folder the child uses.
  auto release = [&] {
    // ScopedEnv restores XDG_RUNTIME_DIR when the lambda returns, after Acquire has built the lock
    // path from it.
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", (root_ / "runtime").c_str());
    return singleton::Acquire("lock", 0ms);
  }();
  ASSERT_TRUE(release.has_value()) << release.error().message;

  // The lock stays held for the whole run and is released only after the child has ended.
  Finished finished = run({"--lock"});
  (*release)();
  // Giving way is not an error: the program exits with status 0 and prints the message on standard
  // error.
  EXPECT_EQ(finished.exitCode, 0);
  EXPECT_NE(finished.stderrText.find("lumenveil --lock is already running; exiting"), std::string::npos)
      << finished.stderrText;
}

}  // namespace
}  // namespace lumenveil
