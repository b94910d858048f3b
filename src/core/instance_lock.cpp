/*
 * Each lock kind maps to one file in the runtime folder. Acquire and AcquireOrReplace open that
 * file and retry a non-blocking exclusive flock until it succeeds or time runs out. The winning
 * descriptor moves into a process-wide table keyed by token, and the lock stays held until the
 * returned release function removes and closes it. After locking, the holder writes its pid into
 * the file. AcquireOrReplace reads that pid to signal the holder, but only when it names another
 * process of the same real user.
 */
#include "core/instance_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "system/unique_fd.h"

namespace lumenveil::singleton {

namespace {

using Clock = std::chrono::steady_clock;

// With a 1000 ms timeout this allows about 20 retries after the first try.
constexpr std::chrono::milliseconds kPollInterval(50);

// The open lock files of this process: each stays open, and its lock held,
// until the process ends or its release function runs.
struct HeldLocks {
  std::mutex mutex;  // guards files and nextToken
  // Keyed by token, so each release function closes only its own descriptor, and a second call
  // finds nothing and returns.
  std::map<uint64_t, UniqueFd> files;
  uint64_t nextToken = 1;
};

HeldLocks& heldLocks() {
  static HeldLocks table;
  return table;
}

std::string errnoText(int error) { return std::strerror(error); }

Result<UniqueFd> openLockFile(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of programs this process executes; an inherited copy would
  // keep the flock held after this process ends.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return Fail(fmt::format("open {}: {}", path, errnoText(errno)));
  return fd;
}

enum class TryResult { kLocked, kHeldElsewhere, kFailed };

// flock locks belong to the open file, so a second open of the same path within this process also
// reports the lock as held elsewhere.
TryResult tryLock(int fd, int& error) {
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return TryResult::kLocked;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return TryResult::kHeldElsewhere;
    error = errno;
    return TryResult::kFailed;
  }
}

Error lockError(const std::string& path, int error) {
  return Error{fmt::format("lock {}: {}", path, errnoText(error))};
}

// The id is only a hint for replacement, so a failed write is not an error.
void writePid(int fd) {
  std::string text = fmt::format("{}\n", ::getpid());
  // Truncating first matters when the new id is shorter: 987 written over 12345 alone would leave
  // 987, a newline and 5, which ReadPid rejects.
  if (::ftruncate(fd, 0) != 0) return;
  if (::lseek(fd, 0, SEEK_SET) < 0) return;
  (void)!::write(fd, text.data(), text.size());
}

ReleaseFunction holdLock(UniqueFd fd) {
  writePid(fd.Get());
  HeldLocks& table = heldLocks();
  uint64_t token;
  {
    std::lock_guard lock(table.mutex);
    token = table.nextToken++;
    table.files.emplace(token, std::move(fd));
  }
  return [token] {
    // Declared before the guard so it is destroyed after it: the descriptor, and with it the
    // flock, is closed once the table mutex is free.
    UniqueFd released;
    HeldLocks& held = heldLocks();
    std::lock_guard lock(held.mutex);
    auto entry = held.files.find(token);
    if (entry == held.files.end()) return;
    released = std::move(entry->second);
    held.files.erase(entry);
  };
}

// The real user id that owns a process, from its status file (the owner of
// /proc/<pid> itself reads as root for processes that changed credentials).
std::optional<uid_t> processOwner(int pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    long long realUid = -1;
    if (fields >> realUid && realUid >= 0) return static_cast<uid_t>(realUid);
    return std::nullopt;
  }
  return std::nullopt;
}

// The pid stored in the lock file is only a hint: it may be stale and name
// an unrelated process by now. Only processes of our own user are signalled.
bool maySignal(int pid) {
  // Zero, negative ids and this process's own id are refused before the status file is read.
  if (pid <= 0 || pid == ::getpid()) return false;
  auto owner = processOwner(pid);
  return owner && *owner == ::getuid();
}

void signalHolder(int pid, int signal) {
  if (maySignal(pid)) ::kill(pid, signal);
}

std::string absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return "";
  return value;
}

}  // namespace

Error AnotherInstanceError() {
  return Error{"another instance is already running", ErrorKind::kAnotherInstance};
}

bool IsAnotherInstance(const Error& error) { return error.kind == ErrorKind::kAnotherInstance; }

std::string RuntimeDir() {
  if (auto dir = absoluteEnv("XDG_RUNTIME_DIR"); !dir.empty()) return dir;
  if (auto dir = absoluteEnv("TMPDIR"); !dir.empty()) return dir;
  return "/tmp";
}

std::string LockPath(std::string_view kind) {
  std::filesystem::path path =
      std::filesystem::path(RuntimeDir()) / fmt::format("lumenveil-{}.lock", kind);
  return path.lexically_normal().string();
}

int ReadPid(const std::string& path) {
  std::ifstream file(path);
  if (!file) return 0;
  std::stringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  const char* whitespace = " \t\n\r\v\f";
  size_t first = text.find_first_not_of(whitespace);
  if (first == std::string::npos) return 0;
  size_t last = text.find_last_not_of(whitespace);
  std::string_view digits(text.data() + first, last - first + 1);
  // std::from_chars rejects a leading plus sign, so it is stripped here; the whole trimmed text
  // must then be digits, so 12 34 gives 0.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  int pid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return pid;
}

Result<ReleaseFunction> Acquire(std::string_view kind, std::chrono::milliseconds timeout) {
  const std::string path = LockPath(kind);
  auto fd = openLockFile(path);
  if (!fd) return std::unexpected(fd.error());
  const auto deadline = Clock::now() + timeout;
  while (true) {
    int error = 0;
    switch (tryLock(fd->Get(), error)) {
      case TryResult::kLocked:
        return holdLock(std::move(*fd));
      case TryResult::kFailed:
        return std::unexpected(lockError(path, error));
      case TryResult::kHeldElsewhere:
        break;
    }
    // The deadline is checked only after a try, so even a zero timeout makes one attempt.
    if (Clock::now() > deadline) return std::unexpected(AnotherInstanceError());
    std::this_thread::sleep_for(kPollInterval);
  }
}

Result<ReleaseFunction> AcquireOrReplace(std::string_view kind, std::chrono::milliseconds timeout) {
  const std::string path = LockPath(kind);
  auto fd = openLockFile(path);
  if (!fd) return std::unexpected(fd.error());

  int error = 0;
  switch (tryLock(fd->Get(), error)) {
    case TryResult::kLocked:
      return holdLock(std::move(*fd));
    case TryResult::kFailed:
      return std::unexpected(lockError(path, error));
    case TryResult::kHeldElsewhere:
      break;
  }

  // Read once, at the first failed try; an unreadable file gives 0, which maySignal refuses, so
  // the loop then only waits.
  const int holder = ReadPid(path);
  signalHolder(holder, SIGTERM);
  const auto deadline = Clock::now() + timeout;
  bool forced = false;
  while (true) {
    switch (tryLock(fd->Get(), error)) {
      case TryResult::kLocked:
        return holdLock(std::move(*fd));
      case TryResult::kFailed:
        return std::unexpected(lockError(path, error));
      case TryResult::kHeldElsewhere:
        break;
    }
    const auto now = Clock::now();
    if (now > deadline) return std::unexpected(AnotherInstanceError());
    // With a 2000 ms timeout, SIGKILL goes out once, on the first failed try after about 1000 ms;
    // the remaining half leaves time for the lock to come free when the process dies.
    if (!forced && deadline - now < timeout / 2) {
      signalHolder(holder, SIGKILL);
      forced = true;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace lumenveil::singleton
