/*
 * Tests the per-kind instance lock: Acquire gives way to a live holder, AcquireOrReplace ends a
 * holder run by the same user, stale pid files do not block, and RuntimeDir, LockPath and ReadPid
 * find and read lock files. Holder forks a child that takes the lock itself, so each conflict
 * comes from a separate process, and a pipe byte tells the parent the lock is held before the test
 * goes on. Each fixture test points XDG_RUNTIME_DIR at a fresh temporary folder, so one test's
 * lock files do not reach another. A successful acquire yields a callable that the tests call to
 * release the lock.
 */
#include "core/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace lumenveil::singleton {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;

// kDie leaves SIGTERM at its default, so the holder dies from it; kIgnore makes the holder survive
// SIGTERM, so only SIGKILL ends it.
enum class OnSigterm { kDie, kIgnore };

// Another process holding a lock file, as a running overlay would: it takes
// the lock, writes its pid and waits to be signalled. Killed and reaped on
// destruction.
class Holder {
 public:
  // runAs 0 keeps the test's own user; any other value makes the child switch to that uid after it
  // holds the lock. The constructor returns only after the child has sent its ready byte or has
  // ended.
  Holder(const std::string& path, OnSigterm onSigterm, uid_t runAs = 0) {
    int ready[2];
    // On pipe failure pid_ stays -1 and started_ stays false, so Started() reports the failure.
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) runChild(path, onSigterm, runAs, ready[1]);
    ::close(ready[1]);
    char byte = 0;
    // True only when fork succeeded and one byte arrived, which the child sends after locking,
    // writing its pid and changing user.
    started_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~Holder() {
    // A holder that has already been reaped is skipped, since its pid may by now belong to another
    // process.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      Reap();
    }
  }

  bool Started() const { return started_; }
  pid_t Pid() const { return pid_; }
  // WNOHANG returns 0 while the child lives; once it has ended, its status is cached so it is
  // never waited for twice.
  bool Running() {
    if (status_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return !status_;
  }
  // Waits for the holder to end and gives its raw wait status.
  int Reap() {
    if (!status_) {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = status;
    }
    return *status_;
  }

 private:
  [[noreturn]] static void runChild(const std::string& path, OnSigterm onSigterm, uid_t runAs,
                                    int ready) {
    // Drop every inherited descriptor: one that shares the parent's open
    // lock file would keep the parent's lock alive in this process.
    if (ready > 3) ::syscall(SYS_close_range, 3U, static_cast<unsigned>(ready - 1), 0U);
    ::syscall(SYS_close_range, static_cast<unsigned>(ready + 1), ~0U, 0U);
    // Set before signalling ready, so a replace that sends SIGTERM at once already finds it
    // ignored.
    if (onSigterm == OnSigterm::kIgnore) ::signal(SIGTERM, SIG_IGN);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    // LOCK_EX without LOCK_NB waits for any other holder; exit status 1 ends the child before the
    // ready byte, so the parent sees Started() false.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    char digits[16];
    int length = 0;
    // Builds the decimal pid backwards without library calls; for pid 4242 the digits come out
    // "2424".
    for (pid_t pid = ::getpid(); pid > 0; pid /= 10) digits[length++] = char('0' + pid % 10);
    char text[17];
    // Reversing gives "4242", and the newline makes "4242\n".
    for (int i = 0; i < length; ++i) text[i] = digits[length - 1 - i];
    text[length] = '\n';
    // Truncating first clears any longer pid left by an earlier holder.
    if (::ftruncate(fd, 0) != 0 || ::write(fd, text, length + 1) != length + 1) ::_exit(1);
    // The uid changes only after the file is opened, locked and written under the test's own
    // identity; changing to another user needs root, which the test that uses it checks.
    if (runAs != 0 && ::setresuid(runAs, runAs, runAs) != 0) ::_exit(1);
    if (::write(ready, "r", 1) != 1) ::_exit(1);
    ::close(ready);
    while (true) ::pause();
  }

  pid_t pid_ = -1;
  bool started_ = false;
  std::optional<int> status_;
};

// A pid that belonged to a process that has already ended.
pid_t deadPid() {
  // The child is reaped before its pid is returned, so no process runs under that number unless it
  // gets reused.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Each test's locks live in a private runtime folder.
class InstanceLockTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order: the folder, then dir_ from it, then XDG_RUNTIME_DIR
  // set to dir_ and restored when the test ends.
  testing::TempDir temp_{"lv-lock"};
  const std::filesystem::path dir_ = temp_.Path();
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.c_str()};
};

TEST_F(InstanceLockTest, GivesWayToAnotherProcessAndKindsAreIndependent) {
  std::optional<Holder> saver;
  // Held in an optional so reset() can end the holder partway through the test.
  saver.emplace(LockPath("saver"), OnSigterm::kDie);
  ASSERT_TRUE(saver->Started());

  // Even with a 200 ms wait, Acquire fails while the holder lives; it neither ends the holder nor
  // rewrites its pid.
  auto second = Acquire("saver", 200ms);
  ASSERT_FALSE(second);
  EXPECT_TRUE(IsAnotherInstance(second.error()));
  EXPECT_EQ(second.error().message, "another instance is already running");
  EXPECT_TRUE(saver->Running());
  EXPECT_EQ(ReadPid(LockPath("saver")), saver->Pid());

  // Another kind uses another file, so "lock" is free while "saver" is held.
  auto lock = Acquire("lock", 0ms);
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_EQ(ReadPid(LockPath("lock")), ::getpid());
  (*lock)();

  // A holder that dies takes its lock with it.
  saver.reset();
  auto after = Acquire("saver", 0ms);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(ReadPid(LockPath("saver")), ::getpid());
  (*after)();
}

TEST_F(InstanceLockTest, ReleaseDropsTheLock) {
  auto first = Acquire("saver", 0ms);
  ASSERT_TRUE(first) << first.error().message;
  // A second open of the same file conflicts even within this process.
  auto again = Acquire("saver", 0ms);
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsAnotherInstance(again.error()));

  (*first)();
  (*first)();  // a second call changes nothing
  auto afterRelease = Acquire("saver", 0ms);
  ASSERT_TRUE(afterRelease) << afterRelease.error().message;
  (*afterRelease)();
}

TEST_F(InstanceLockTest, StaleFileFromDeadProcessDoesNotBlock) {
  for (const char* kind : {"saver", "wallpaper"}) {
    // A file naming a dead pid, with no lock held on it.
    std::ofstream(LockPath(kind)) << deadPid() << "\n";
  }
  auto saver = Acquire("saver", 0ms);
  ASSERT_TRUE(saver) << saver.error().message;
  auto wallpaper = AcquireOrReplace("wallpaper", 0ms);
  ASSERT_TRUE(wallpaper) << wallpaper.error().message;
  EXPECT_EQ(ReadPid(LockPath("saver")), ::getpid());
  EXPECT_EQ(ReadPid(LockPath("wallpaper")), ::getpid());
  (*saver)();
  (*wallpaper)();
}

TEST_F(InstanceLockTest, ReplaceEndsTheHolder) {
  struct Case {
    OnSigterm onSigterm;
    int endedBy;
  };
  // With kDie, SIGTERM alone ends the holder; with kIgnore it survives SIGTERM, so
  // AcquireOrReplace must end it with SIGKILL within the 2000 ms limit.
  for (const Case& c : {Case{OnSigterm::kDie, SIGTERM}, Case{OnSigterm::kIgnore, SIGKILL}}) {
    Holder wallpaper(LockPath("wallpaper"), c.onSigterm);
    ASSERT_TRUE(wallpaper.Started());
    auto replaced = AcquireOrReplace("wallpaper", 2000ms);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(ReadPid(LockPath("wallpaper")), ::getpid());
    int status = wallpaper.Reap();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), c.endedBy);
    (*replaced)();
  }
}

TEST_F(InstanceLockTest, ReplaceNeverSignalsAnotherUsersProcess) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a holder as another user";
  // uid 65534 puts the holder under a different user than the test.
  Holder foreign(LockPath("wallpaper"), OnSigterm::kDie, 65534);
  ASSERT_TRUE(foreign.Started());
  auto replaced = AcquireOrReplace("wallpaper", 300ms);
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(IsAnotherInstance(replaced.error()));
  EXPECT_TRUE(foreign.Running());
}

TEST_F(InstanceLockTest, UnopenableFolderIsAnOpenError) {
  ScopedEnv missing("XDG_RUNTIME_DIR", "/nonexistent-lumenveil");
  auto lock = Acquire("saver", 0ms);
  ASSERT_FALSE(lock);
  EXPECT_FALSE(IsAnotherInstance(lock.error()));
  // The message is "open <path>: <system error text>", with the path built as
  // <dir>/lumenveil-<kind>.lock.
  EXPECT_EQ(lock.error().message,
            "open /nonexistent-lumenveil/lumenveil-saver.lock: No such file or directory");
}

TEST(RuntimeDir, FallsBackFromXdgToTmpdirToTmp) {
  struct Case {
    const char* xdg;
    const char* tmpdir;
    std::string expected;
  };
  // A value counts only if it is non-empty and absolute: {"relative/run", "/var/tmp"} skips the
  // relative XDG value and gives "/var/tmp". nullptr unsets the variable.
  const Case cases[] = {
      {"/run/user/1000", "/var/tmp", "/run/user/1000"},
      {"", "/var/tmp", "/var/tmp"},
      {nullptr, "/var/tmp", "/var/tmp"},
      {"relative/run", "/var/tmp", "/var/tmp"},
      {nullptr, "", "/tmp"},
      {nullptr, "relative", "/tmp"},
      {nullptr, nullptr, "/tmp"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg);
    ScopedEnv tmpdir("TMPDIR", c.tmpdir);
    EXPECT_EQ(RuntimeDir(), c.expected) << (c.xdg ? c.xdg : "unset") << " / "
                                        << (c.tmpdir ? c.tmpdir : "unset");
  }
  ScopedEnv xdg("XDG_RUNTIME_DIR", nullptr);
  ScopedEnv tmpdir("TMPDIR", nullptr);
  EXPECT_EQ(LockPath("saver"), "/tmp/lumenveil-saver.lock");
  EXPECT_EQ(LockPath("lock"), "/tmp/lumenveil-lock.lock");
  EXPECT_EQ(LockPath("wallpaper"), "/tmp/lumenveil-wallpaper.lock");
}

TEST_F(InstanceLockTest, ReadPidTrimsAndRejectsGarbage) {
  struct Case {
    std::optional<std::string> content;
    int expected;
  };
  // Whitespace around the digits is trimmed; empty text, trailing junk such as "12abc", or a
  // missing file (nullopt) all read as 0.
  const Case cases[] = {
      {"4242\n", 4242}, {"  17 \t\n", 17}, {"", 0}, {"12abc", 0}, {"not a pid", 0}, {std::nullopt, 0},
  };
  auto path = (dir_ / "pid").string();
  for (const auto& c : cases) {
    // Removed first so the nullopt case really finds no file.
    std::filesystem::remove(path);
    if (c.content) std::ofstream(path) << *c.content;
    EXPECT_EQ(ReadPid(path), c.expected) << c.content.value_or("<missing>");
  }
}

}  // namespace
}  // namespace lumenveil::singleton
