/*
 * Tests the child-process layer by running real programs: the one-shot CaptureOutput and Run,
 * LookPath, and Spawn with the ChildProcess object it returns. The helpers at the top read
 * /proc/<pid>/stat and call waitpid to check from outside that a process is gone or already
 * reaped, polling because signals take a moment to act. The tests cover output capture, error
 * message wording, killing the whole process group at a time limit, environment edits, descriptor
 * inheritance, the parent-death signal, escalation from SIGTERM to SIGKILL in Stop, and when
 * OnExit callbacks run.
 */
#include "system/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace lumenveil::process {
namespace {

using namespace std::chrono_literals;

// A process is gone once /proc no longer lists it or it is a zombie waiting
// for init (killed grandchildren are reparented, not ours to reap).
bool processGone(pid_t pid) {
  // A missing stat file means the pid is no longer listed, so it counts as gone.
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the last ')' and one space; searching from the end copes with a comm
  // that itself holds ')' or spaces. For "123 (sh) Z 1", close is 7 and text[9] is 'Z'.
  size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Polls for the process to vanish; signals take a moment to be delivered.
bool becomesGone(pid_t pid) {
  // 500 tries of 10 ms give the process about five seconds to vanish.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (processGone(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool reapedByUs(pid_t pid) {
  // ECHILD from a non-blocking waitpid means the pid is no longer a child waiting to be reaped by
  // this process. processGone comes last so its file reads cannot change errno before errno is
  // checked.
  return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD && processGone(pid);
}

// Only argv is set; every other SpawnOptions field keeps its default.
SpawnOptions command(std::vector<std::string> argv) {
  SpawnOptions options;
  options.argv = std::move(argv);
  return options;
}

// Returns at end of file, which comes only after every writer has closed the pipe, or on a read
// error.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  return text;
}

// Reads one byte at a time so nothing past the newline is taken from the pipe; at end of file it
// returns whatever it has gathered, possibly an empty string.
std::string readLine(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

TEST(CaptureOutput, ReturnsStandardOutput) {
  // Only standard output is captured; the line written to stderr must not appear in the result.
  auto output = CaptureOutput({"sh", "-c", "echo hello; echo ignored >&2"}, 5000ms);
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(*output, "hello\n");
}

TEST(CaptureOutput, FailuresCarryClearMessages) {
  struct Case {
    std::vector<std::string> argv;
    std::string message;
  };
  // The cases are a non-zero exit (its partial output does not make it succeed), death by signal,
  // a bare name not found on PATH, a path that does not exist, and an empty argv.
  const Case cases[] = {
      {{"sh", "-c", "echo partial; exit 1"}, "sh exited with status 1"},
      {{"sh", "-c", "kill -9 $$"}, "sh was killed by signal 9"},
      {{"lumenveil-no-such-program"},
       "exec: \"lumenveil-no-such-program\": executable file not found in $PATH"},
      {{"/nonexistent/tool"}, "fork/exec /nonexistent/tool: No such file or directory"},
      {{}, "no program given"},
  };
  for (const auto& c : cases) {
    auto output = CaptureOutput(c.argv, 5000ms);
    ASSERT_FALSE(output) << c.message;
    EXPECT_EQ(output.error().message, c.message);
  }
}

TEST(CaptureOutput, TimeLimitKillsTheWholeGroup) {
  // The shell starts a grandchild that keeps the output pipe open; both must go.
  const testing::TempDir dir("lv-process");
  auto pidFile = dir.Path() / "grandchild.pid";
  // The background sleep's pid goes to a file, and `wait` keeps the shell alive, so the 300 ms
  // limit is reached while both processes are still running.
  auto output = CaptureOutput(
      {"sh", "-c", fmt::format("sleep 30 & echo $! > {}; echo started; wait", pidFile.string())},
      300ms);
  ASSERT_FALSE(output);
  EXPECT_EQ(output.error().message, "sh timed out after 300 ms");

  // The shell writes the pid file before it echoes "started", so the file is in place by the time
  // the limit kills it.
  std::ifstream file(pidFile);
  pid_t grandchild = 0;
  ASSERT_TRUE(file >> grandchild);
  EXPECT_TRUE(becomesGone(grandchild));
}

TEST(CaptureOutput, LargeOutputDoesNotDeadlock) {
  // Three million bytes is far more than a pipe holds, so this only finishes if the pipe is
  // drained while the child is still writing.
  auto output = CaptureOutput({"head", "-c", "3000000", "/dev/zero"}, 20000ms);
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(output->size(), 3000000u);
}

TEST(CaptureOutput, EnvironmentOverridesAndRemovals) {
  ::setenv("LV_TEST_INHERITED", "kept", 1);
  ::setenv("LV_TEST_REMOVED", "present", 1);
  // The third argument maps names to values; std::nullopt removes a name.
  // `${LV_TEST_REMOVED-unset}` prints "unset" only when the variable is absent, so the expected
  // "kept-set-unset" shows all three rules at once.
  auto output = CaptureOutput(
      {"sh", "-c", "echo $LV_TEST_INHERITED-$LV_TEST_SET-${LV_TEST_REMOVED-unset}"}, 5000ms,
      {{"LV_TEST_SET", "set"}, {"LV_TEST_REMOVED", std::nullopt}});
  ::unsetenv("LV_TEST_INHERITED");
  ::unsetenv("LV_TEST_REMOVED");
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(*output, "kept-set-unset\n");
}

TEST(Run, ReturnsExitCodeAndFailsPastTheLimit) {
  // Run hands back a non-zero exit code as a value, whereas CaptureOutput treats status 1 as an
  // error.
  auto code = process::Run({"sh", "-c", "exit 4"}, 5000ms);
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 4);

  auto late = process::Run({"sleep", "30"}, 100ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, "sleep timed out after 100 ms");
}

TEST(LookPath, FindsProgramsOnPath) {
  auto sh = LookPath("sh");
  ASSERT_TRUE(sh);
  // LookPath returns an absolute path, so it starts with '/'.
  EXPECT_EQ(sh->front(), '/');
  EXPECT_FALSE(LookPath("lumenveil-no-such-program"));
  EXPECT_FALSE(LookPath(""));
}

TEST(Spawn, ChildLeadsNewGroupOrSession) {
  for (bool newSession : {false, true}) {
    SpawnOptions options;
    options.argv = {"sleep", "30"};
    options.newSession = newSession;
    auto child = Spawn(options);
    ASSERT_TRUE(child) << child.error().message;
    pid_t pid = (*child)->Pid();
    // In both modes the child leads its own process group.
    EXPECT_EQ(::getpgid(pid), pid);
    if (newSession) {
      EXPECT_EQ(::getsid(pid), pid);
    } else {
      // Without a new session the child stays in the test runner's session.
      EXPECT_EQ(::getsid(pid), ::getsid(0));
    }
  }
}

TEST(Spawn, PipesStandardStreams) {
  SpawnOptions options;
  options.argv = {"sh", "-c", "read line; echo out-$line; echo err-$line >&2"};
  options.stdinMode = Stdio::kPipe;
  options.stdoutMode = Stdio::kPipe;
  options.stderrMode = Stdio::kPipe;
  auto child = Spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  // Each Take moves the parent's end of that pipe into the test, which then owns and closes it.
  UniqueFd input = (*child)->TakeStdin();
  UniqueFd output = (*child)->TakeStdout();
  UniqueFd errors = (*child)->TakeStderr();
  ASSERT_EQ(::write(input.Get(), "x\n", 2), 2);
  // Closing our end of stdin means the child sees end of file if it reads again.
  input.Reset();
  // Both reads end only when the shell exits and closes its ends of the pipes.
  EXPECT_EQ(readAll(output.Get()), "out-x\n");
  EXPECT_EQ(readAll(errors.Get()), "err-x\n");
  // Wait returns the raw wait status, and 0 means a normal exit with code 0.
  EXPECT_EQ((*child)->Wait(), 0);
}

TEST(Spawn, ChildDoesNotInheritOtherDescriptors) {
  // Opened without O_CLOEXEC, as a careless library might.
  UniqueFd leaky(::open("/dev/null", O_RDONLY));
  ASSERT_TRUE(leaky);
  auto output = CaptureOutput(
      {"sh", "-c", fmt::format("test -e /proc/$$/fd/{} && echo open || echo closed", leaky.Get())},
      5000ms);
  ASSERT_TRUE(output) << output.error().message;
  EXPECT_EQ(*output, "closed\n");
}

TEST(Spawn, ParentDeathSignalEndsChildWhenParentDies) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The middle process spawns sleep with a parent-death signal and then exits at once, so the test
  // can see whether the signal alone ends the sleep.
  pid_t middle = ::fork();
  ASSERT_GE(middle, 0);
  if (middle == 0) {
    ::close(pipeFds[0]);
    SpawnOptions options;
    options.argv = {"sleep", "30"};
    options.parentDeathSignal = SIGKILL;
    auto child = Spawn(options);
    // Pid 0 is sent when Spawn fails, which makes the ASSERT_GT below fail.
    pid_t pid = child ? (*child)->Pid() : 0;
    std::string line = fmt::format("{}\n", pid);
    (void)!::write(pipeFds[1], line.data(), line.size());
    ::_exit(0);  // no destructors: the child must die by the signal alone
  }
  ::close(pipeFds[1]);
  // Blocks until the middle process writes; if it exits without writing, readLine returns empty
  // and atoi gives 0.
  pid_t grandchild = std::atoi(readLine(pipeFds[0]).c_str());
  ::close(pipeFds[0]);
  ::waitpid(middle, nullptr, 0);
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(becomesGone(grandchild));
  ::kill(grandchild, SIGKILL);  // in case the check failed
}

TEST(ChildProcess, StopEscalatesToSigkillForChildIgnoringSigterm) {
  SpawnOptions options;
  // An ignored signal stays ignored across exec, so `sleep` ignores SIGTERM too.
  options.argv = {"sh", "-c", "trap '' TERM; echo ready; exec sleep 30"};
  options.stdoutMode = Stdio::kPipe;
  auto child = Spawn(options);
  ASSERT_TRUE(child) << child.error().message;
  UniqueFd output = (*child)->TakeStdout();
  // Waiting for "ready" guarantees the trap is set before Stop sends SIGTERM.
  ASSERT_EQ(readLine(output.Get()), "ready");

  // WaitFor returns false because the child is still running after 50 ms.
  EXPECT_FALSE((*child)->WaitFor(50ms));
  (*child)->Stop(200ms);
  // Stop leaves an exit status behind, so it has reaped the child; SIGKILL shows that the
  // escalation happened after the 200 ms grace period.
  auto status = (*child)->ExitStatus();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGKILL);
  EXPECT_TRUE(reapedByUs((*child)->Pid()));
}

TEST(ChildProcess, StopEndsPoliteChildWithSigterm) {
  // sleep does not trap SIGTERM, so it dies from SIGTERM well inside the 5 s grace period and no
  // SIGKILL is needed.
  auto child = Spawn(command({"sleep", "30"}));
  ASSERT_TRUE(child) << child.error().message;
  (*child)->Stop(5000ms);
  auto status = (*child)->ExitStatus();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
}

TEST(ChildProcess, SignalReachesChildUntilItIsReaped) {
  auto child = Spawn(command({"sleep", "30"}));
  ASSERT_TRUE(child) << child.error().message;
  // Signal returns true while the child can still be reached and false once Wait has reaped it.
  ASSERT_TRUE((*child)->Signal(SIGUSR1));
  int status = (*child)->Wait();
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);
  EXPECT_FALSE((*child)->Signal(SIGTERM));
}

TEST(ChildProcess, DestructorLeavesNoZombie) {
  // The scripts give a child that is still running, one that has already exited, and one that
  // ignores SIGTERM; the destructor must reap each of them.
  for (const char* script : {"sleep 30", "true", "trap '' TERM; exec sleep 30"}) {
    pid_t pid = 0;
    {
      auto child = Spawn(command({"sh", "-c", script}));
      ASSERT_TRUE(child) << child.error().message;
      pid = (*child)->Pid();
      std::this_thread::sleep_for(20ms);  // let "true" finish on its own
    }
    EXPECT_TRUE(reapedByUs(pid)) << script;
  }
}

// The callback runs only after the child has been reaped: calling waitpid from inside the callback
// already fails with ECHILD.
TEST(ChildProcess, OnExitRunsAfterReapAndAtOnceWhenAlreadyExited) {
  auto child = Spawn(command({"sh", "-c", "exit 7"}));
  ASSERT_TRUE(child) << child.error().message;
  std::promise<int> early;
  pid_t pid = (*child)->Pid();
  bool reapedInCallback = false;
  (*child)->OnExit([&](int status) {
    reapedInCallback = ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
    early.set_value(status);
  });
  auto future = early.get_future();
  // The callback may run on another thread, so the test waits up to 10 s for the promise.
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  int status = future.get();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_TRUE(reapedInCallback);

  std::optional<int> late;
  (*child)->OnExit([&](int status) { late = status; });
  EXPECT_EQ(late, status);
}

TEST(ChildProcess, MayBeDestroyedFromItsOwnOnExit) {
  std::promise<void> destroyed;
  auto spawned = Spawn(command({"true"}));
  ASSERT_TRUE(spawned) << spawned.error().message;
  std::shared_ptr<ChildProcess> child = std::move(*spawned);
  ChildProcess* raw = child.get();
  // The callback drops the last owner, destroying the ChildProcess while its own callback is still
  // running; finishing without a crash or a hang is the whole check.
  raw->OnExit([&child, &destroyed](int) {
    child.reset();
    destroyed.set_value();
  });
  EXPECT_EQ(destroyed.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace lumenveil::process
