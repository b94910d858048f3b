// Per-kind instance locks for overlay processes ("saver", "lock",
// "wallpaper"): an exclusive advisory lock on a file in the runtime folder,
// held until the process ends or the release function runs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace lumenveil::singleton {

// Drops the lock; call at most once.
using ReleaseFunction = std::function<void()>;

// "another instance is already running", with ErrorKind::kAnotherInstance.
Error AnotherInstanceError();
bool IsAnotherInstance(const Error& error);

// $XDG_RUNTIME_DIR, else $TMPDIR, else /tmp (relative values are ignored).
std::string RuntimeDir();
// <RuntimeDir>/lumenveil-<kind>.lock
std::string LockPath(std::string_view kind);

// Waits up to `timeout` for the lock and gives way (AnotherInstanceError)
// when it stays held. The lock is always tried at least once.
Result<ReleaseFunction> Acquire(std::string_view kind, std::chrono::milliseconds timeout);

// Asks the holder to end (SIGTERM at once, SIGKILL when less than half of
// `timeout` remains) and takes over; AnotherInstanceError when it never lets go.
Result<ReleaseFunction> AcquireOrReplace(std::string_view kind, std::chrono::milliseconds timeout);

// The process id stored in a lock file; 0 when unreadable or not a number.
int ReadPid(const std::string& path);

}  // namespace lumenveil::singleton
