// The one way the program starts outside programs: each child leads its own
// process group (or session), is reaped by a watcher so no zombie remains,
// and is stopped with SIGTERM to its group, a bounded wait, then SIGKILL.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "system/unique_fd.h"

namespace lumenveil::process {

enum class Stdio { kNull, kPipe, kInherit };

struct SpawnOptions {
  // argv[0] is looked up on PATH unless it contains a slash.
  std::vector<std::string> argv;
  // false: new process group; true: new session (setsid), which also leads a group.
  bool newSession = false;
  // Signal the child gets when this process dies (0: none).
  int parentDeathSignal = 0;
  // Environment changes over the inherited one; std::nullopt removes a variable.
  std::map<std::string, std::optional<std::string>> env;
  Stdio stdinMode = Stdio::kNull;
  Stdio stdoutMode = Stdio::kNull;
  Stdio stderrMode = Stdio::kNull;
};

// A running (or finished) child. Destroying it stops the group (SIGTERM,
// no wait, SIGKILL) and reaps it, so a forgotten child never outlives its owner.
// The destructor also waits for running OnExit callbacks, so never destroy a
// child while holding a lock that its callback takes (destroying it from its
// own callback is fine).
class ChildProcess {
 public:
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const;
  // The read end of the child's standard output or error (kPipe only); the
  // caller takes ownership.
  UniqueFd TakeStdout();
  UniqueFd TakeStderr();
  // The write end of the child's standard input (kPipe only).
  UniqueFd TakeStdin();

  // Signals the child alone, or its whole process group.
  Status Signal(int signal);
  Status SignalGroup(int signal);

  // Waits for the child to end; the raw wait status, or std::nullopt when
  // the time limit passes first.
  std::optional<int> WaitFor(std::chrono::milliseconds limit);
  // Waits without limit; the raw wait status.
  int Wait();
  bool Exited() const;
  // Raw wait status once exited.
  std::optional<int> ExitStatus() const;

  // SIGTERM to the group, wait up to `grace`, SIGKILL to the group, reap.
  void Stop(std::chrono::milliseconds grace);

  // Runs `onExit` with the raw wait status on the watcher thread once the
  // child has been reaped (at once when it already has).
  void OnExit(std::function<void(int status)> onExit);

 private:
  struct State;
  explicit ChildProcess(std::shared_ptr<State> state);
  friend Result<std::unique_ptr<ChildProcess>> Spawn(SpawnOptions options);
  std::shared_ptr<State> state_;
};

// Starts a child. Fails when the program cannot be found or started.
Result<std::unique_ptr<ChildProcess>> Spawn(SpawnOptions options);

// Runs a program with stdin on the null device and captures its standard
// output. Fails (with a clear message) when it cannot start, exits non-zero,
// is killed, or runs past `limit`, in which case its group is killed.
Result<std::string> CaptureOutput(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit,
                                  const std::map<std::string, std::optional<std::string>>& env = {});

// Runs a program to completion (output to the null device); its exit code.
// A program past `limit` has its group killed and counts as failed.
Result<int> Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

// The absolute path of `name` on PATH, if an executable file is there.
std::optional<std::string> LookPath(const std::string& name);

}  // namespace lumenveil::process
