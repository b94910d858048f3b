/*
 * Provides a clock that moves only when the test advances it, a file writer, scripted command-line
 * tools and a polling wait. StandInTools writes one shell script per tool into a temporary folder
 * and makes that folder the whole PATH. Each run logs its command line to calls.log and replies
 * from answers/<tool>_<args>, which Answer, Forget and Hang manage.
 */
#include "observation_fixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace lumenveil::testing {

std::function<std::chrono::steady_clock::time_point()> FakeClock::Clock() const {
  // A fixed base far from zero, so "now minus a second" never underflows.
  const auto base = std::chrono::steady_clock::now();
  // The offset is reached through a pointer, so the returned function sees later advances.
  return [base, offset = offsetMs_] { return base + std::chrono::milliseconds(offset->load()); };
}

void WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
  // Checked after writing, so a failed open and a failed write both throw.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

StandInTools::StandInTools(std::vector<std::string> tools) {
  const std::string dir = dir_.Path().string();
  // In the script, a .hang file makes it record its pid and become sleep; a missing answer exits
  // 1; a .status file sets the exit code after the output is printed.
  for (const std::string& tool : tools) {
    // "$*" joins the arguments with the first character of IFS, which turns
    // the command line into the answer's file name.
    const std::string script = "#!/bin/sh\n"
                               "echo \"" + tool + " $*\" >> '" + dir + "/calls.log'\n"
                               "IFS=_\n"
                               "answer='" + dir + "/answers/" + tool + "'_\"$*\"\n"
                               "IFS=' '\n"
                               "if [ -e \"$answer.hang\" ]; then\n"
                               "  echo $$ > \"$answer.pid\"\n"
                               "  exec /bin/sleep 60\n"
                               "fi\n"
                               "[ -e \"$answer\" ] || exit 1\n"
                               "/bin/cat \"$answer\"\n"
                               "status=0\n"
                               "[ -e \"$answer.status\" ] && read status < \"$answer.status\"\n"
                               "exit $status\n";
    const std::filesystem::path path = dir_.Path() / tool;
    WriteFile(path, script);
    ::chmod(path.c_str(), 0755);
  }
  std::filesystem::create_directories(dir_.Path() / "answers");
  // PATH holds only this folder, so no other program is found by name.
  env_.Set("PATH", dir);
}

StandInTools::~StandInTools() = default;

std::filesystem::path StandInTools::answerPath(const std::string& commandLine) const {
  std::string name = commandLine;
  // Matches the script's naming: "hyprctl cursorpos" becomes hyprctl_cursorpos.
  std::replace(name.begin(), name.end(), ' ', '_');
  return dir_.Path() / "answers" / name;
}

void StandInTools::Answer(const std::string& commandLine, const std::string& output,
                          int exitStatus) {
  const std::filesystem::path path = answerPath(commandLine);
  WriteFile(path, output);
  if (exitStatus != 0) {
    WriteFile(path.string() + ".status", std::to_string(exitStatus) + "\n");
  } else {
    // Removing the status file makes a reused answer exit 0 again; removing a missing file is not
    // an error.
    std::filesystem::remove(path.string() + ".status");
  }
}

void StandInTools::Forget(const std::string& commandLine) {
  // Without the answer file the script exits 1 with no output.
  std::filesystem::remove(answerPath(commandLine));
}

void StandInTools::Hang(const std::string& commandLine) {
  WriteFile(answerPath(commandLine).string() + ".hang", "");
}

std::optional<pid_t> StandInTools::HangingPid(const std::string& commandLine) const {
  std::ifstream file(answerPath(commandLine).string() + ".pid");
  pid_t pid = 0;
  // If no pid has been written yet, or the file cannot be read, the result is nullopt.
  if (!(file >> pid)) return std::nullopt;
  return pid;
}

std::vector<std::string> StandInTools::Calls() const {
  std::ifstream file(dir_.Path() / "calls.log");
  std::vector<std::string> calls;
  for (std::string line; std::getline(file, line);) calls.push_back(line);
  return calls;
}

// Returns true as soon as the condition holds, checking every 10 ms, and false once the limit
// passes without it holding.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace lumenveil::testing
