/*
 * Tests the JSON config store Manager against real files in a temporary folder. NewManager opens
 * the file, or creates it and writes defaults. Get returns the current record and reloads when the
 * file's modification time is later than the store's own write. Update, SetSaverParams and
 * ResetSaverParams write the file, and on failure they return an error yet keep the new values in
 * memory. Other cases cover defaults merged into partial files, invalid files, failed writes under
 * a file-size limit, symlinked files and file mode, and how DefaultConfigPath chooses its folder
 * from XDG_CONFIG_HOME and HOME.
 */
#include "core/config_store.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/catalog.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace lumenveil::config {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Reads in binary mode, so comparisons see the exact bytes, including a missing trailing newline.
// A missing file gives an empty string.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Rewrites the file the way another process would and moves its modification
// time forward by less than a second.
void RewriteAsAnotherProcess(const fs::path& path, const std::string& text) {
  const auto before = fs::last_write_time(path);
  WriteText(path, text);
  fs::last_write_time(path, before + std::chrono::milliseconds(1));
}

// Sorted so the result does not depend on directory order. Used to prove that no temporary file is
// left next to the config.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ConfigStoreTest : public ::testing::Test {
 protected:
  // temp_ is constructed before SetUp runs, so every test gets its own empty root.
  void SetUp() override {
    root_ = temp_.Path();
    // Not created yet: the store makes its own folder.
    folder_ = root_ / "lumenveil";
    path_ = folder_ / "config.json";
  }

  // Opening must succeed even when the first write fails, as the uncreatable-folder test relies
  // on.
  std::unique_ptr<Manager> Open() {
    auto manager = Manager::NewManager(path_.string());
    EXPECT_TRUE(manager.has_value());
    return std::move(*manager);
  }

  // A store opened on a file that holds `text`.
  std::unique_ptr<Manager> OpenWith(const std::string& text) {
    // The folder is created first because WriteText does not create parent folders.
    fs::create_directories(folder_);
    WriteText(path_, text);
    return Open();
  }

  testing::TempDir temp_{"lumenveil-config"};
  fs::path root_, folder_, path_;
};

// The default file is the indented encoding with no trailing newline. It has one enabled entry and
// one parameter map per built-in saver, in catalog order, and each map holds every parameter's
// default.
TEST_F(ConfigStoreTest, FirstStartWritesEveryDefault) {
  auto store = Open();
  ASSERT_TRUE(fs::exists(path_));
  const std::string text = ReadText(path_);
  EXPECT_EQ(text, EncodeIndented(ToJson(DefaultConfig())));
  EXPECT_NE(text.back(), '\n');

  const AppConfig config = store->Get();
  const auto savers = catalog::BuiltinScreensavers();
  ASSERT_TRUE(config.SaverParams.has_value());
  ASSERT_EQ(config.SaverParams->size(), savers.size());
  ASSERT_TRUE(config.EnabledSavers.has_value());
  ASSERT_EQ(config.EnabledSavers->size(), savers.size());
  for (size_t i = 0; i < savers.size(); ++i) {
    EXPECT_EQ((*config.EnabledSavers)[i], savers[i].ID);
    const ParamValues& values = config.SaverParams->at(savers[i].ID);
    ASSERT_EQ(values.size(), savers[i].Params.size()) << savers[i].ID;
    for (const auto& param : savers[i].Params) EXPECT_EQ(values.at(param.ID), param.Default);
  }
  const Json json = *ParseJson(text);
  EXPECT_EQ(json["mode"], "random");
  EXPECT_EQ(json["selectedSaver"], "glmatrix");
  EXPECT_EQ(json["idleTimeoutMinutes"], 10);
  EXPECT_EQ(json["perMonitorSaver"], Json::object());
  EXPECT_EQ(json["xssMaxStreamDim"], 1920);
}

// The unknown key is dropped from the record, so the next write loses it.
TEST_F(ConfigStoreTest, PartialFileKeepsDefaultsForAbsentKeys) {
  auto store = OpenWith(R"({"mode": "cycle", "unknownKey": {"x": 1}})");
  AppConfig expected = DefaultConfig();
  expected.Mode = "cycle";
  AppConfig config = store->Get();
  EXPECT_EQ(ToJson(config), ToJson(expected));
  // The file is left alone until the next write, which writes the full record.
  EXPECT_EQ(ReadText(path_), R"({"mode": "cycle", "unknownKey": {"x": 1}})");
  ASSERT_TRUE(store->Update(config));
  EXPECT_EQ(ReadText(path_), EncodeIndented(ToJson(expected)));
}

// Stored values win over defaults, and missing parameters are filled from the catalog. Unknown
// keys such as "extra" survive. An id not in the catalog ("xss_attraction") is kept exactly as
// stored, and savers absent from the file get full defaults.
TEST_F(ConfigStoreTest, MergesDefaultParametersIntoStoredEntries) {
  auto store = OpenWith(R"({"saverParams": {"flurry": {"streams": 9, "extra": "kept"},
                                            "xss_attraction": {"points": 4}}})");
  const AppConfig config = store->Get();
  const ParamValues& flurry = config.SaverParams->at("flurry");
  EXPECT_EQ(flurry.at("streams"), 9);
  EXPECT_EQ(flurry.at("speed"), 1);
  EXPECT_EQ(flurry.at("preset"), "rainbow");
  EXPECT_EQ(flurry.at("trailLength"), 0.92);
  EXPECT_EQ(flurry.at("extra"), "kept");
  EXPECT_EQ(config.SaverParams->at("xss_attraction"), (ParamValues{{"points", 4}}));
  EXPECT_EQ(config.SaverParams->at("glmatrix"), DefaultConfig().SaverParams->at("glmatrix"));
}

// An empty enabled list stays empty rather than being refilled. Null monitor maps become empty
// maps, and null saverParams becomes the full defaults.
TEST_F(ConfigStoreTest, KeepsAnEmptyPoolAndFillsNullMaps) {
  auto store = OpenWith(R"({"enabledSavers": [], "perMonitorSaver": null, "wallpaperPerMonitor": null,
                            "saverParams": null})");
  const AppConfig config = store->Get();
  ASSERT_TRUE(config.EnabledSavers.has_value());
  EXPECT_TRUE(config.EnabledSavers->empty());
  EXPECT_EQ(config.PerMonitorSaver, StringMap{});
  EXPECT_EQ(config.WallpaperPerMonitor, StringMap{});
  EXPECT_EQ(config.SaverParams, DefaultConfig().SaverParams);
}

// SetSaverParams replaces the whole entry, so flurry holds only streams. Update then stores fields
// as given, even an empty Mode and an unknown saver id, and keeps EnabledSavers null. Null monitor
// maps are stored as empty maps.
TEST_F(ConfigStoreTest, UpdateStoresTheRecordAsGiven) {
  auto store = Open();
  ASSERT_TRUE(store->SetSaverParams("flurry", {{"streams", 3}}));

  AppConfig update;  // every field zero, maps and lists null
  update.SelectedSaver = "xss_unknown";
  ASSERT_TRUE(store->Update(update));
  const AppConfig config = store->Get();
  EXPECT_EQ(config.Mode, "");
  EXPECT_EQ(config.SelectedSaver, "xss_unknown");
  EXPECT_EQ(config.PerMonitorSaver, StringMap{});
  EXPECT_EQ(config.WallpaperPerMonitor, StringMap{});
  EXPECT_FALSE(config.EnabledSavers.has_value());
  // A null parameter map keeps the stored values.
  EXPECT_EQ(config.SaverParams->at("flurry"), (ParamValues{{"streams", 3}}));
  EXPECT_EQ(ReadText(path_), EncodeIndented(ToJson(config)));
}

// ParamValues compare regardless of insertion order. ResetSaverParams writes the defaults of the
// given parameter list and returns them. Reopening proves that both changes reached the file.
TEST_F(ConfigStoreTest, SetsAndResetsOneSaversParameters) {
  auto store = Open();
  ASSERT_TRUE(store->SetSaverParams("xss_maze", {{"speed", 2}, {"solve", true}}));
  EXPECT_EQ(store->Get().SaverParams->at("xss_maze"), (ParamValues{{"solve", true}, {"speed", 2}}));

  const auto savers = catalog::BuiltinScreensavers();
  const ParamValues reset = store->ResetSaverParams("flurry", savers[1].Params);
  EXPECT_EQ(reset, DefaultConfig().SaverParams->at("flurry"));

  auto reopened = Open();
  const AppConfig config = reopened->Get();
  EXPECT_EQ(config.SaverParams->at("xss_maze"), (ParamValues{{"solve", true}, {"speed", 2}}));
  EXPECT_EQ(config.SaverParams->at("flurry"), reset);
}

// LockGraceSeconds is absent from the rewritten file, so it falls back to its default of 5.
TEST_F(ConfigStoreTest, ReloadsAfterAnotherProcessRewritesTheFile) {
  auto store = Open();
  EXPECT_EQ(store->Get().Mode, "random");
  RewriteAsAnotherProcess(path_, R"({"mode": "single", "idleTimeoutMinutes": 3})");
  const AppConfig config = store->Get();
  EXPECT_EQ(config.Mode, "single");
  EXPECT_EQ(config.IdleTimeoutMinutes, 3);
  EXPECT_EQ(config.LockGraceSeconds, 5);
}

// Get therefore keeps returning the in-memory value written by Update.
TEST_F(ConfigStoreTest, OwnWriteDoesNotTriggerAReload) {
  auto store = Open();
  AppConfig config = store->Get();
  config.Mode = "single";
  ASSERT_TRUE(store->Update(config));
  // Content changed behind the store's back with the time of its own write:
  // only a later time means someone else wrote.
  const auto ownWrite = fs::last_write_time(path_);
  WriteText(path_, R"({"mode": "cycle"})");
  fs::last_write_time(path_, ownWrite);
  EXPECT_EQ(store->Get().Mode, "single");
}

// For each invalid file, memory holds the defaults, opening does not overwrite the file, and an
// explicit Load returns an error while still leaving the file untouched.
TEST_F(ConfigStoreTest, InvalidFileIsLeftUntouchedAndChangesNothing) {
  const std::string cases[] = {
      "{\"mode\": \"cycle\",",                    // cut short
      R"({"idleTimeoutMinutes": "ten"})",          // wrong type
      R"({"saverParams": {"flurry": [1, 2]}})",    // wrong type, nested
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto store = OpenWith(text);
    EXPECT_EQ(ToJson(store->Get()), ToJson(DefaultConfig()));
    EXPECT_EQ(ReadText(path_), text);
    EXPECT_FALSE(store->Load().has_value());
    EXPECT_EQ(ReadText(path_), text);
  }
}

// A broken rewrite is ignored and the last good values stay. A later valid rewrite with a newer
// time is picked up again.
TEST_F(ConfigStoreTest, FileBrokenWhileRunningKeepsSettingsUntilItChangesAgain) {
  auto store = OpenWith(R"({"mode": "single"})");
  RewriteAsAnotherProcess(path_, "[1,");
  EXPECT_EQ(store->Get().Mode, "single");
  EXPECT_EQ(ReadText(path_), "[1,");
  RewriteAsAnotherProcess(path_, R"({"mode": "cycle"})");
  EXPECT_EQ(store->Get().Mode, "cycle");
}

// The parent path is a regular file, so the folder can never be created and every write fails.
// Values still change in memory. With an empty parameter list, the reset yields an empty map.
TEST_F(ConfigStoreTest, UncreatableFolderReturnsTheErrorAndKeepsValuesInMemory) {
  WriteText(root_ / "not-a-folder", "x");
  path_ = root_ / "not-a-folder" / "lumenveil" / "config.json";
  auto store = Open();  // the failed first write is not fatal
  EXPECT_EQ(store->Get().Mode, "random");

  AppConfig config = store->Get();
  config.Mode = "cycle";
  EXPECT_FALSE(store->Update(config).has_value());
  EXPECT_FALSE(store->SetSaverParams("flurry", {{"streams", 2}}).has_value());
  EXPECT_EQ(store->ResetSaverParams("boing", {}), ParamValues{});
  const AppConfig kept = store->Get();
  EXPECT_EQ(kept.Mode, "cycle");
  EXPECT_EQ(kept.SaverParams->at("flurry"), (ParamValues{{"streams", 2}}));
}

// Holds the process's file-size limit low so that every write past `bytes`
// fails, the way a full disk would.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
  // test process. Only the soft limit is lowered. The destructor restores both the limit and the
  // previous handler.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

TEST_F(ConfigStoreTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  auto store = Open();
  const std::string before = ReadText(path_);
  AppConfig config = store->Get();
  config.Mode = "cycle";
  {
    // The limit must stay below the size of the full record so that this write fails.
    FileSizeLimit limit(256);
    auto status = store->Update(config);
    ASSERT_FALSE(status.has_value());
    EXPECT_NE(status.error().message.find("failed to write config file"), std::string::npos)
        << status.error().message;
  }
  // A failed write leaves the old file whole and no temporary file behind, while memory already
  // holds "cycle".
  EXPECT_EQ(ReadText(path_), before);
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"config.json"});
  EXPECT_EQ(store->Get().Mode, "cycle");

  // Once the limit is lifted, the same update succeeds, and a fresh store reads "cycle" from disk.
  ASSERT_TRUE(store->Update(config));
  EXPECT_EQ(FolderEntries(folder_), std::vector<std::string>{"config.json"});
  EXPECT_EQ(Open()->Get().Mode, "cycle");
}

// The write must replace the symlink's target rather than the link itself, keep the target's 0600
// mode, and leave no extra file beside the target.
TEST_F(ConfigStoreTest, WriteKeepsTheFilesModeAndFollowsASymlink) {
  const fs::path dotfiles = root_ / "dotfiles";
  fs::create_directories(dotfiles);
  fs::create_directories(folder_);
  WriteText(dotfiles / "config.json", R"({"mode": "single"})");
  ::chmod((dotfiles / "config.json").c_str(), 0600);
  fs::create_symlink(dotfiles / "config.json", path_);

  auto store = Open();
  AppConfig config = store->Get();
  EXPECT_EQ(config.Mode, "single");
  config.Mode = "cycle";
  ASSERT_TRUE(store->Update(config));

  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(*ParseJson(ReadText(dotfiles / "config.json")).value().find("mode"), "cycle");
  EXPECT_EQ(fs::status(dotfiles / "config.json").permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FolderEntries(dotfiles), std::vector<std::string>{"config.json"});
}

// A relative XDG_CONFIG_HOME is ignored, as is an empty or unset one, and the path falls back to
// HOME/.config. An empty HOME gives a relative path. A nullptr value unsets the variable for that
// case.
TEST(ConfigPathTest, ChoosesTheConfigurationFolder) {
  struct Case {
    const char* xdg;
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/xdg", "/home/u", "/xdg/lumenveil/config.json"},
      {"relative/xdg", "/home/u", "/home/u/.config/lumenveil/config.json"},
      {"", "/home/u", "/home/u/.config/lumenveil/config.json"},
      {nullptr, "/home/u", "/home/u/.config/lumenveil/config.json"},
      {nullptr, "", ".config/lumenveil/config.json"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(DefaultConfigPath(), c.expected) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
  }
}

// An empty path selects the default location. shuffle.json sits beside config.json. NewManager
// creates the whole folder chain and writes the file.
TEST_F(ConfigStoreTest, DefaultPathAndShufflePathUnderHome) {
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv home("HOME", root_.c_str());
  auto manager = Manager::NewManager("");
  ASSERT_TRUE(manager.has_value());
  EXPECT_EQ((*manager)->Path(), (root_ / ".config/lumenveil/config.json").string());
  EXPECT_EQ((*manager)->ShufflePath(), (root_ / ".config/lumenveil/shuffle.json").string());
  EXPECT_TRUE(fs::exists(root_ / ".config/lumenveil/config.json"));
}

}  // namespace
}  // namespace lumenveil::config
