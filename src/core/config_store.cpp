// The configuration store. The file is always replaced whole through a
// temporary file and a rename, so a reader in another process (or a crash
// half-way) never sees a half-written file.
#include "core/config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "core/catalog.h"
#include "system/unique_fd.h"

namespace lumenveil::config {
namespace fs = std::filesystem;

namespace {

std::string errnoText(int error) { return std::strerror(error); }

// mkdir -p with 0755 for every folder it creates.
Status makeFolders(const fs::path& folder) {
  if (folder.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    if (auto status = makeFolders(folder.parent_path()); !status) return status;
  }
  if (::mkdir(folder.c_str(), 0755) != 0) {
    const int error = errno;
    if (error != EEXIST || !fs::is_directory(folder, ec)) {
      return Fail(fmt::format("failed to create config folder {}: {}", folder.string(), errnoText(error)));
    }
  }
  return {};
}

// The file a write must replace: a symlinked configuration (kept in a dotfiles
// folder, say) is updated where it lives instead of being replaced by a file.
fs::path writeTarget(const fs::path& path) {
  fs::path target = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(target, ec)) break;
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return target;
}

Result<std::string> readFile(const std::string& path, bool& missing) {
  missing = false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    missing = error == ENOENT;
    return Fail(fmt::format("failed to read config file {}: {}", path, errnoText(error)));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(fmt::format("failed to read config file {}: {}", path, errnoText(errno)));
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errnoText(errno));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Writes `content` to a new file beside `target`, flushes it to disk and
// renames it over `target`; on any failure the temporary file is removed and
// `target` is left as it was.
Status replaceFile(const fs::path& target, std::string_view content) {
  auto failure = [&](const std::string& cause) {
    return Fail(fmt::format("failed to write config file {}: {}", target.string(), cause));
  };
  const fs::path folder = target.parent_path();
  std::random_device entropy;
  fs::path temporary;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temporary = folder / fmt::format(".{}.tmp-{}-{:08x}", target.filename().string(), ::getpid(), entropy());
    fd = UniqueFd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd && errno != EEXIST) return failure(errnoText(errno));
  }
  if (!fd) return failure("no free temporary file name");

  auto discard = [&](const std::string& cause) {
    fd.Reset();
    ::unlink(temporary.c_str());
    return failure(cause);
  };
  // A file the user made private stays private.
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    ::fchmod(fd.Get(), existing.st_mode & 07777);
  }
  if (auto status = writeAll(fd.Get(), content); !status) return discard(status.error().message);
  if (::fsync(fd.Get()) != 0) return discard(errnoText(errno));
  if (::close(fd.Release()) != 0) return discard(errnoText(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(errnoText(errno));

  // Make the rename itself durable; a failure here loses nothing.
  UniqueFd folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd) ::fsync(folderFd.Get());
  return {};
}

std::optional<fs::file_time_type> modificationTime(const std::string& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

// Adds every built-in saver's missing entry and missing parameter ids with
// their defaults; present values and unknown ids stay as they are.
void mergeDefaultParams(SaverParamsMap& params, const SaverParamsMap& defaults) {
  for (const auto& [saverId, defaultValues] : defaults) {
    auto [entry, inserted] = params.try_emplace(saverId, defaultValues);
    if (inserted) continue;
    for (const auto& [paramId, value] : defaultValues) entry->second.try_emplace(paramId, value);
  }
}

}  // namespace

AppConfig DefaultConfig() {
  AppConfig config;
  config.Mode = "random";
  config.SelectedSaver = "glmatrix";
  config.IdleTimeoutMinutes = 10;
  config.CycleTimeoutMinutes = 5;
  config.LockEnabled = true;
  config.LockGraceSeconds = 5;
  config.LockProvider = "native";
  config.ShowClockOnSaver = true;
  config.InhibitOnAudio = true;
  config.InhibitOnFullscreen = true;
  config.MultiMonitorMode = "independent";
  config.PerMonitorSaver = StringMap{};
  config.WallpaperEnabled = false;
  config.WallpaperSaver = "flurry";
  config.WallpaperPerMonitor = StringMap{};
  config.WallpaperFPSCap = 30;
  config.DPMSOffMinutes = 30;
  config.PreferNativeOverX11 = true;
  config.XSSMaxStreamDim = 1920;

  std::vector<std::string> pool;
  SaverParamsMap params;
  for (const auto& saver : catalog::BuiltinScreensavers()) {
    pool.push_back(saver.ID);
    ParamValues& values = params[saver.ID];
    for (const auto& param : saver.Params) values[param.ID] = param.Default;
  }
  config.EnabledSavers = std::move(pool);
  config.SaverParams = std::move(params);
  return config;
}

std::string DefaultConfigPath() {
  constexpr std::string_view kRelative = "lumenveil/config.json";
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return (fs::path(xdg) / kRelative).string();
  }
  const char* home = std::getenv("HOME");
  return (fs::path(home != nullptr ? home : "") / ".config" / kRelative).string();
}

Manager::Manager(std::string path) : configPath_(std::move(path)), cfg_(DefaultConfig()) {}

Result<std::unique_ptr<Manager>> Manager::NewManager(std::string path) {
  if (path.empty()) path = DefaultConfigPath();
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<Manager> manager(new Manager(std::move(path)));
  // A file that cannot be read or parsed leaves the defaults in place.
  (void)manager->Load();
  return manager;
}

Status Manager::Load() {
  std::unique_lock lock(mu_);
  return loadLocked();
}

Status Manager::loadLocked() {
  // Recorded before reading, so a file that fails to parse is not read again
  // until it changes.
  if (auto time = modificationTime(configPath_)) lastMod_ = *time;

  bool missing = false;
  auto content = readFile(configPath_, missing);
  if (!content) {
    if (missing) return saveLocked();
    return std::unexpected(content.error());
  }
  const std::string parseContext = fmt::format("failed to parse config file {}", configPath_);
  auto json = ParseJson(*content);
  if (!json) return std::unexpected(Error::Wrap(parseContext, json.error()));

  AppConfig loaded = DefaultConfig();
  const SaverParamsMap defaultParams = *loaded.SaverParams;
  if (auto status = FromJson(*json, loaded); !status) return std::unexpected(Error::Wrap(parseContext, status.error()));
  if (!loaded.PerMonitorSaver) loaded.PerMonitorSaver.emplace();
  if (!loaded.WallpaperPerMonitor) loaded.WallpaperPerMonitor.emplace();
  if (!loaded.SaverParams) loaded.SaverParams.emplace();
  mergeDefaultParams(*loaded.SaverParams, defaultParams);
  cfg_ = std::move(loaded);
  return {};
}

Status Manager::saveLocked() {
  const fs::path target = writeTarget(configPath_);
  if (auto status = makeFolders(target.parent_path()); !status) return status;
  if (auto status = replaceFile(target, EncodeIndented(ToJson(cfg_))); !status) return status;
  // Our own write must not look like another process's change.
  if (auto time = modificationTime(configPath_)) lastMod_ = *time;
  return {};
}

AppConfig Manager::Get() {
  if (const auto time = modificationTime(configPath_)) {
    bool changed = false;
    {
      std::shared_lock lock(mu_);
      changed = *time > lastMod_;
    }
    if (changed) {
      std::unique_lock lock(mu_);
      // Another caller may have reloaded while we waited for the lock.
      if (const auto again = modificationTime(configPath_); again && *again > lastMod_) (void)loadLocked();
    }
  }
  std::shared_lock lock(mu_);
  return cfg_;
}

Status Manager::Update(AppConfig config) {
  std::unique_lock lock(mu_);
  if (!config.PerMonitorSaver) config.PerMonitorSaver.emplace();
  if (!config.WallpaperPerMonitor) config.WallpaperPerMonitor.emplace();
  if (!config.SaverParams) config.SaverParams = cfg_.SaverParams;
  cfg_ = std::move(config);
  return saveLocked();
}

Status Manager::SetSaverParams(const std::string& saverId, ParamValues values) {
  std::unique_lock lock(mu_);
  if (!cfg_.SaverParams) cfg_.SaverParams.emplace();
  (*cfg_.SaverParams)[saverId] = std::move(values);
  return saveLocked();
}

ParamValues Manager::ResetSaverParams(const std::string& saverId, const std::vector<SaverParam>& params) {
  ParamValues values;
  for (const auto& param : params) values[param.ID] = param.Default;
  std::unique_lock lock(mu_);
  if (!cfg_.SaverParams) cfg_.SaverParams.emplace();
  (*cfg_.SaverParams)[saverId] = values;
  (void)saveLocked();  // the entry is in effect either way
  return values;
}

std::string Manager::ShufflePath() const {
  return (fs::path(configPath_).parent_path() / "shuffle.json").string();
}

}  // namespace lumenveil::config
