#include "core/shuffle.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "core/random.h"
#include "core/records.h"
#include "system/unique_fd.h"

namespace lumenveil::shuffle {

namespace {

// mkdir -p with 0755 for every folder it creates.
bool createFolders(const std::filesystem::path& folder) {
  if (folder.empty()) return true;
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  if (!createFolders(folder.parent_path())) return false;
  return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

bool createParentFolder(const std::string& path) {
  return createFolders(std::filesystem::path(path).parent_path());
}

// The exclusive lock on <state>.lock, held while the state is read, drawn
// from and written; closing the file drops it. Invalid when it could not be
// taken, in which case the draw goes ahead unguarded.
UniqueFd lockState(const std::string& statePath) {
  if (!createParentFolder(statePath)) return {};
  const std::string lockPath = statePath + ".lock";
  UniqueFd fd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
  if (!fd) return {};
  while (::flock(fd.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) return {};
  }
  return fd;
}

// The played list of the state file; empty when it is missing or invalid.
std::vector<std::string> readPlayed(const std::string& statePath) {
  std::ifstream file(statePath, std::ios::binary);
  if (!file) return {};
  std::stringstream content;
  content << file.rdbuf();
  auto json = ParseJson(content.str());
  if (!json || !json->is_object()) return {};
  auto played = json->find("played");
  if (played == json->end() || played->is_null()) return {};
  if (!played->is_array()) return {};
  std::vector<std::string> ids;
  for (const auto& id : *played) {
    if (!id.is_string()) return {};
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

// Replaces the state file through a temporary file, so a crash leaves the
// old state or the new one, never a torn one. Errors are ignored: the drawn
// id is returned anyway.
void writePlayed(const std::string& statePath, const std::vector<std::string>& played) {
  if (!createParentFolder(statePath)) return;
  Json state = Json::object();
  state["played"] = played;
  std::string text = EncodeCompact(state);
  if (!text.empty() && text.back() == '\n') text.pop_back();

  std::string temporary = statePath + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return;
  bool written = ::fchmod(fd.Get(), 0644) == 0;
  for (size_t offset = 0; written && offset < text.size();) {
    ssize_t count = ::write(fd.Get(), text.data() + offset, text.size() - offset);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) written = false;
    else offset += static_cast<size_t>(count);
  }
  written = written && ::fsync(fd.Get()) == 0;
  fd.Reset();
  if (!written || ::rename(temporary.c_str(), statePath.c_str()) != 0) {
    ::unlink(temporary.c_str());
  }
}

// Keeps, in order, each played id that is still in the pool, once.
std::vector<std::string> cleanPlayed(const std::vector<std::string>& played,
                                     const std::vector<std::string>& pool) {
  const std::set<std::string> inPool(pool.begin(), pool.end());
  std::set<std::string> kept;
  std::vector<std::string> cleaned;
  for (const auto& id : played) {
    if (inPool.contains(id) && kept.insert(id).second) cleaned.push_back(id);
  }
  return cleaned;
}

// A uniform pick among the pool entries (duplicates count separately) that
// are not excluded; none when nothing is left.
std::optional<std::string> draw(const std::vector<std::string>& pool, const std::set<std::string>& excluded) {
  std::vector<const std::string*> candidates;
  for (const auto& id : pool) {
    if (!excluded.contains(id)) candidates.push_back(&id);
  }
  if (candidates.empty()) return std::nullopt;
  return *candidates[random::UniformIndex(candidates.size())];
}

}  // namespace

std::string Next(const std::string& statePath, const std::vector<std::string>& pool) {
  if (pool.empty()) return "";
  UniqueFd lock = lockState(statePath);

  std::vector<std::string> played = cleanPlayed(readPlayed(statePath), pool);
  auto chosen = draw(pool, std::set<std::string>(played.begin(), played.end()));
  if (!chosen) {
    // Every id has been shown: a new pass, which must not open with the id
    // that closed the previous one.
    std::optional<std::string> last;
    if (!played.empty()) last = played.back();
    played.clear();
    std::set<std::string> excluded;
    if (pool.size() > 1 && last) excluded.insert(*last);
    chosen = draw(pool, excluded);
    if (!chosen) chosen = pool[random::UniformIndex(pool.size())];
  }
  played.push_back(*chosen);
  writePlayed(statePath, played);
  return *chosen;
}

}  // namespace lumenveil::shuffle
