// Helpers for the observation tests: a fake monotonic clock, stand-in
// compositor tools on PATH, and waiting for a condition another thread makes
// true. The private folder and the restored environment come from support/.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace lumenveil::testing {

// Monotonic time that moves only when a test advances it; safe to read from
// the listener's thread.
class FakeClock {
 public:
  std::function<std::chrono::steady_clock::time_point()> Clock() const;
  void Advance(std::chrono::seconds seconds) { *offsetMs_ += seconds.count() * 1000; }

 private:
  std::shared_ptr<std::atomic<int64_t>> offsetMs_ = std::make_shared<std::atomic<int64_t>>(0);
};

// A folder of stand-in tools that becomes the whole PATH. Each tool logs its
// command line to calls.log, then prints the answer given for that exact
// command line and exits with its status; a command line without an answer
// fails, and one marked as hanging sleeps a minute after writing its pid.
class StandInTools {
 public:
  explicit StandInTools(std::vector<std::string> tools);
  ~StandInTools();

  // `commandLine` is the tool and its arguments separated by single spaces.
  void Answer(const std::string& commandLine, const std::string& output, int exitStatus = 0);
  void Forget(const std::string& commandLine);
  void Hang(const std::string& commandLine);
  // Pid of the hanging stand-in for `commandLine`, once it has started.
  std::optional<pid_t> HangingPid(const std::string& commandLine) const;
  // The command lines run so far, in order.
  std::vector<std::string> Calls() const;
  const std::filesystem::path& Dir() const { return dir_.Path(); }

 private:
  std::filesystem::path answerPath(const std::string& commandLine) const;
  TempDir dir_;
  ScopedEnv env_{{"PATH"}};
};

// Polls `condition` until it holds or `limit` passes; whether it held.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

void WriteFile(const std::filesystem::path& path, const std::string& content);

}  // namespace lumenveil::testing
