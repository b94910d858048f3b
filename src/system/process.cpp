#include "system/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace lumenveil::process {

namespace {

using Clock = std::chrono::steady_clock;

// Used when PATH is unset, as the C library's exec functions do.
constexpr const char* kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

std::string errnoText(int error) { return std::strerror(error); }

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The child's environment: ours, with the overrides applied.
std::vector<std::string> buildEnvironment(
    const std::map<std::string, std::optional<std::string>>& overrides) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    if (!overrides.contains(name)) entries.emplace_back(text);
  }
  for (const auto& [name, value] : overrides) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

std::vector<char*> pointerArray(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Keeps a descriptor clear of 0-2 so that the child's dup2 onto its standard
// streams never overwrites a source it still needs.
Result<UniqueFd> aboveStdio(UniqueFd fd) {
  if (fd.Get() > STDERR_FILENO) return fd;
  int moved = ::fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved < 0) return Fail(fmt::format("dup: {}", errnoText(errno)));
  return UniqueFd(moved);
}

Result<UniqueFd> openNullDevice() {
  UniqueFd fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!fd) return Fail(fmt::format("open /dev/null: {}", errnoText(errno)));
  return aboveStdio(std::move(fd));
}

struct PipeEnds {
  UniqueFd read;
  UniqueFd write;
};

Result<PipeEnds> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(fmt::format("pipe: {}", errnoText(errno)));
  PipeEnds ends{UniqueFd(fds[0]), UniqueFd(fds[1])};
  auto read = aboveStdio(std::move(ends.read));
  if (!read) return std::unexpected(read.error());
  auto write = aboveStdio(std::move(ends.write));
  if (!write) return std::unexpected(write.error());
  return PipeEnds{std::move(*read), std::move(*write)};
}

// Everything the forked child needs, prepared before the fork: between fork
// and exec only async-signal-safe calls are allowed.
struct ExecPlan {
  std::string path;
  std::vector<std::string> argvTexts;
  std::vector<std::string> envTexts;
  std::vector<char*> argv;
  std::vector<char*> envp;
  int stdioSources[3] = {-1, -1, -1};  // -1: inherit
  bool newSession = false;
  int parentDeathSignal = 0;
  pid_t parentPid = 0;
  int maxFd = 1024;
};

[[noreturn]] void reportExecFailure(int errorPipe, int error) {
  while (::write(errorPipe, &error, sizeof error) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Runs in the forked child.
[[noreturn]] void execChild(const ExecPlan& plan, int errorPipe) {
  if (plan.newSession ? ::setsid() < 0 : ::setpgid(0, 0) != 0) reportExecFailure(errorPipe, errno);

  // The parent may block or ignore signals for its own reasons; the child
  // must start with defaults or SIGTERM might never reach it.
  sigset_t all;
  ::sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &defaults, nullptr);

  if (plan.parentDeathSignal != 0) {
    if (::prctl(PR_SET_PDEATHSIG, plan.parentDeathSignal) != 0) reportExecFailure(errorPipe, errno);
    // The parent may have died before the signal was armed.
    if (::getppid() != plan.parentPid) ::_exit(127);
  }

  for (int target = 0; target < 3; ++target) {
    int source = plan.stdioSources[target];
    if (source < 0) {
      ::fcntl(target, F_SETFD, 0);  // inherited streams must survive exec
      continue;
    }
    if (::dup2(source, target) < 0) reportExecFailure(errorPipe, errno);
  }

  // Every other descriptor closes on exec, including any a library opened
  // without O_CLOEXEC; the error pipe is already close-on-exec.
  if (::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */) != 0) {
    for (int fd = 3; fd < plan.maxFd; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }

  ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
  reportExecFailure(errorPipe, errno);
}

int highestFdBound() {
  long limit = ::sysconf(_SC_OPEN_MAX);
  if (limit <= 0 || limit > 65536) limit = 65536;
  return static_cast<int>(limit);
}

// Reads the child's exec result: EOF means exec succeeded, else an errno.
std::optional<int> readExecError(int errorPipe) {
  int error = 0;
  ssize_t got;
  do {
    got = ::read(errorPipe, &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof error)) return error;
  return std::nullopt;
}

std::string describeStatus(const std::string& name, int status) {
  if (WIFSIGNALED(status)) return fmt::format("{} was killed by signal {}", name, WTERMSIG(status));
  return fmt::format("{} exited with status {}", name, WEXITSTATUS(status));
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = 0;

  std::mutex mutex;  // guards status, onExit and the three pipe ends
  std::condition_variable exited;
  std::optional<int> status;
  std::vector<std::function<void(int)>> onExit;
  UniqueFd stdinFd;
  UniqueFd stdoutFd;
  UniqueFd stderrFd;

  // Forks the child and reaps it. The parent-death signal fires when the
  // thread that forked ends, so forking here (a thread that lives exactly as
  // long as the child) keeps it from firing while this process runs.
  std::thread watcher;

  // Reaps under `mutex`, so a signal sent under `mutex` never reaches a
  // recycled process id.
  void watch() {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::vector<std::function<void(int)>> callbacks;
    int raw = 0;
    {
      std::lock_guard lock(mutex);
      pid_t reaped;
      do {
        reaped = ::waitpid(pid, &raw, 0);
      } while (reaped < 0 && errno == EINTR);
      // Someone else reaped it (a stray waitpid(-1)); report a failure.
      if (reaped != pid) raw = 255 << 8;
      status = raw;
      callbacks.swap(onExit);
    }
    exited.notify_all();
    for (auto& callback : callbacks) callback(raw);
  }

  Status signalGroupLocked(int signal) {
    if (::kill(-pid, signal) != 0) {
      return Fail(fmt::format("signal process group {}: {}", pid, errnoText(errno)));
    }
    return {};
  }
};

ChildProcess::ChildProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

ChildProcess::~ChildProcess() {
  Stop(std::chrono::milliseconds(0));
  if (!state_->watcher.joinable()) return;
  // Destroyed from an OnExit callback: the watcher is this very thread.
  if (state_->watcher.get_id() == std::this_thread::get_id()) {
    state_->watcher.detach();
  } else {
    state_->watcher.join();
  }
}

pid_t ChildProcess::Pid() const { return state_->pid; }

UniqueFd ChildProcess::TakeStdout() {
  std::lock_guard lock(state_->mutex);
  return std::move(state_->stdoutFd);
}

UniqueFd ChildProcess::TakeStderr() {
  std::lock_guard lock(state_->mutex);
  return std::move(state_->stderrFd);
}

UniqueFd ChildProcess::TakeStdin() {
  std::lock_guard lock(state_->mutex);
  return std::move(state_->stdinFd);
}

Status ChildProcess::Signal(int signal) {
  std::lock_guard lock(state_->mutex);
  if (state_->status) return Fail(fmt::format("process {} has already exited", state_->pid));
  if (::kill(state_->pid, signal) != 0) {
    return Fail(fmt::format("signal process {}: {}", state_->pid, errnoText(errno)));
  }
  return {};
}

Status ChildProcess::SignalGroup(int signal) {
  // Also allowed after the leader was reaped: what it started may live on in
  // its group, which keeps the group id from being reused.
  std::lock_guard lock(state_->mutex);
  return state_->signalGroupLocked(signal);
}

std::optional<int> ChildProcess::WaitFor(std::chrono::milliseconds limit) {
  std::unique_lock lock(state_->mutex);
  state_->exited.wait_for(lock, limit, [&] { return state_->status.has_value(); });
  return state_->status;
}

int ChildProcess::Wait() {
  std::unique_lock lock(state_->mutex);
  state_->exited.wait(lock, [&] { return state_->status.has_value(); });
  return *state_->status;
}

bool ChildProcess::Exited() const {
  std::lock_guard lock(state_->mutex);
  return state_->status.has_value();
}

std::optional<int> ChildProcess::ExitStatus() const {
  std::lock_guard lock(state_->mutex);
  return state_->status;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (!Exited()) {
    (void)SignalGroup(SIGTERM);
    if (grace.count() > 0) WaitFor(grace);
  }
  // Even when the leader has ended, anything it left in its group goes too.
  (void)SignalGroup(SIGKILL);
  Wait();
}

void ChildProcess::OnExit(std::function<void(int status)> onExit) {
  std::optional<int> status;
  {
    std::lock_guard lock(state_->mutex);
    status = state_->status;
    if (!status) {
      state_->onExit.push_back(std::move(onExit));
      return;
    }
  }
  onExit(*status);
}

std::optional<std::string> LookPath(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    return std::nullopt;
  }
  const char* pathVariable = std::getenv("PATH");
  std::string_view searchPath = pathVariable != nullptr ? pathVariable : kDefaultSearchPath;
  while (true) {
    size_t colon = searchPath.find(':');
    std::string_view folder = searchPath.substr(0, colon);
    // Relative entries (including the empty one, meaning ".") are skipped:
    // a program is never picked up from wherever we happen to run.
    if (!folder.empty() && folder.front() == '/') {
      std::string candidate = fmt::format("{}/{}", folder, name);
      if (isExecutableFile(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    searchPath.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

Result<std::unique_ptr<ChildProcess>> Spawn(SpawnOptions options) {
  if (options.argv.empty() || options.argv.front().empty()) return Fail("no program given");
  const std::string& name = options.argv.front();
  auto path = LookPath(name);
  if (!path) {
    if (name.find('/') != std::string::npos) {
      struct stat info {};
      int error = ::stat(name.c_str(), &info) != 0 ? errno : EACCES;
      return Fail(fmt::format("fork/exec {}: {}", name, errnoText(error)));
    }
    return Fail(fmt::format("exec: \"{}\": executable file not found in $PATH", name));
  }

  auto plan = std::make_shared<ExecPlan>();
  plan->path = *path;
  plan->argvTexts = std::move(options.argv);
  plan->envTexts = buildEnvironment(options.env);
  plan->argv = pointerArray(plan->argvTexts);
  plan->envp = pointerArray(plan->envTexts);
  plan->newSession = options.newSession;
  plan->parentDeathSignal = options.parentDeathSignal;
  plan->parentPid = ::getpid();
  plan->maxFd = highestFdBound();

  // The child's ends of its standard streams; ours go into the state.
  auto state = std::make_shared<ChildProcess::State>();
  UniqueFd childEnds[3];
  Stdio modes[3] = {options.stdinMode, options.stdoutMode, options.stderrMode};
  UniqueFd* parentEnds[3] = {&state->stdinFd, &state->stdoutFd, &state->stderrFd};
  for (int stream = 0; stream < 3; ++stream) {
    if (modes[stream] == Stdio::kNull) {
      auto null = openNullDevice();
      if (!null) return std::unexpected(null.error());
      childEnds[stream] = std::move(*null);
    } else if (modes[stream] == Stdio::kPipe) {
      auto pipe = makePipe();
      if (!pipe) return std::unexpected(pipe.error());
      bool childReads = stream == 0;
      childEnds[stream] = std::move(childReads ? pipe->read : pipe->write);
      *parentEnds[stream] = std::move(childReads ? pipe->write : pipe->read);
    }
    plan->stdioSources[stream] = childEnds[stream].Get();
  }

  auto errorPipe = makePipe();
  if (!errorPipe) return std::unexpected(errorPipe.error());

  std::promise<Status> started;
  auto startedResult = started.get_future();
  auto errorWrite = std::make_shared<UniqueFd>(std::move(errorPipe->write));
  auto errorRead = std::make_shared<UniqueFd>(std::move(errorPipe->read));
  try {
    state->watcher = std::thread([state, plan, errorWrite, errorRead,
                                  started = std::move(started)]() mutable {
      pid_t pid = ::fork();
      if (pid < 0) {
        started.set_value(Fail(fmt::format("fork/exec {}: {}", plan->path, errnoText(errno))));
        return;
      }
      if (pid == 0) execChild(*plan, errorWrite->Get());
      errorWrite->Reset();
      if (auto error = readExecError(errorRead->Get())) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        started.set_value(Fail(fmt::format("fork/exec {}: {}", plan->path, errnoText(*error))));
        return;
      }
      state->pid = pid;
      started.set_value(Status{});
      state->watch();
    });
  } catch (const std::system_error& error) {
    return Fail(fmt::format("start watcher thread: {}", error.what()));
  }

  Status result = startedResult.get();
  if (!result) {
    state->watcher.join();
    return std::unexpected(result.error());
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(state)));
}

namespace {

std::string millisText(std::chrono::milliseconds limit) {
  return fmt::format("{} ms", limit.count());
}

}  // namespace

Result<std::string> CaptureOutput(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit,
                                  const std::map<std::string, std::optional<std::string>>& env) {
  SpawnOptions options;
  options.argv = argv;
  options.env = env;
  options.stdoutMode = Stdio::kPipe;
  auto child = Spawn(std::move(options));
  if (!child) return std::unexpected(child.error());
  const std::string& name = argv.front();
  const auto deadline = Clock::now() + limit;

  // Read while the child runs, so a chatty child never blocks on a full pipe.
  UniqueFd output = (*child)->TakeStdout();
  std::string text;
  char buffer[65536];
  bool timedOut = false;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() < 0) {
      timedOut = true;
      break;
    }
    pollfd ready{output.Get(), POLLIN, 0};
    int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count() + 1, INT_MAX)));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) return Fail(fmt::format("{}: poll: {}", name, errnoText(errno)));
    if (polled == 0) continue;  // the deadline check above ends the loop
    ssize_t got = ::read(output.Get(), buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return Fail(fmt::format("{}: read output: {}", name, errnoText(errno)));
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }

  std::optional<int> status;
  if (!timedOut) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    status = (*child)->WaitFor(std::max(left, std::chrono::milliseconds(0)));
  }
  if (!status) {
    (*child)->Stop(std::chrono::milliseconds(0));
    return Fail(fmt::format("{} timed out after {}", name, millisText(limit)));
  }
  if (*status != 0) return Fail(describeStatus(name, *status));
  return text;
}

Result<int> Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
  SpawnOptions options;
  options.argv = argv;
  auto child = Spawn(std::move(options));
  if (!child) return std::unexpected(child.error());
  const std::string& name = argv.front();
  auto status = (*child)->WaitFor(limit);
  if (!status) {
    (*child)->Stop(std::chrono::milliseconds(0));
    return Fail(fmt::format("{} timed out after {}", name, millisText(limit)));
  }
  if (WIFSIGNALED(*status)) return Fail(describeStatus(name, *status));
  return WEXITSTATUS(*status);
}

}  // namespace lumenveil::process
