#include "core/shuffle.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace lumenveil::shuffle {
namespace {

class ShuffleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A folder that does not exist yet: the draw creates it.
    state_ = (dir_.Path() / "lumenveil" / "shuffle.json").string();
  }

  std::string readState() const {
    std::ifstream file(state_);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
  }
  void writeState(const std::string& text) const {
    std::filesystem::create_directories(std::filesystem::path(state_).parent_path());
    std::ofstream(state_) << text;
  }

  testing::TempDir dir_{"lv-shuffle"};
  std::string state_;
};

TEST_F(ShuffleTest, PassIsAPermutationAndNextPassNeverRepeatsTheLastId) {
  const std::vector<std::string> pool = {"a", "b", "c"};
  // Repeated so that a new pass opening with the last id would show up.
  for (int round = 0; round < 30; ++round) {
    std::filesystem::remove(state_);
    std::vector<std::string> drawn;
    for (int i = 0; i < 3; ++i) drawn.push_back(Next(state_, pool));
    std::vector<std::string> sorted = drawn;
    std::ranges::sort(sorted);
    ASSERT_EQ(sorted, pool);

    std::string fourth = Next(state_, pool);
    EXPECT_NE(fourth, drawn.back());
    EXPECT_EQ(readState(), "{\"played\":[\"" + fourth + "\"]}");
  }
}

TEST_F(ShuffleTest, PoolOfOneAlwaysGivesThatId) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Next(state_, {"only"}), "only");
    EXPECT_EQ(readState(), R"({"played":["only"]})");
  }
}

TEST_F(ShuffleTest, EmptyPoolGivesEmptyIdAndTouchesNoFile) {
  EXPECT_EQ(Next(state_, {}), "");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(state_).parent_path()));
}

TEST_F(ShuffleTest, PlayedListIsCleanedAgainstThePool) {
  struct Case {
    std::string state;
    std::vector<std::string> pool;
    std::string expectedId;
    std::string expectedState;
  };
  const Case cases[] = {
      // "gone" left the pool, "a" was recorded twice.
      {R"({"played":["gone","a","a"]})", {"a", "b"}, "b", R"({"played":["a","b"]})"},
      // Duplicates in the pool: "a" is played, so only "b" is left.
      {R"({"played":["a"]})", {"a", "a", "b"}, "b", R"({"played":["a","b"]})"},
      // Pass over with a pool of copies of the last id: that id anyway.
      {R"({"played":["a"]})", {"a", "a"}, "a", R"({"played":["a"]})"},
      // Pass over: the new pass excludes the last id "b".
      {R"({"played":["a","b"]})", {"a", "b"}, "a", R"({"played":["a"]})"},
  };
  for (const auto& c : cases) {
    writeState(c.state);
    EXPECT_EQ(Next(state_, c.pool), c.expectedId) << c.state;
    EXPECT_EQ(readState(), c.expectedState) << c.state;
  }
}

TEST_F(ShuffleTest, InvalidStateStartsANewPassAndIsReplaced) {
  const std::vector<std::string> pool = {"a", "b"};
  for (const char* invalid : {"{not json", R"({"played":"a"})", R"({"played":[1]})", "[]"}) {
    writeState(invalid);
    std::string id = Next(state_, pool);
    EXPECT_TRUE(id == "a" || id == "b") << id;
    EXPECT_EQ(readState(), "{\"played\":[\"" + id + "\"]}") << invalid;
  }
}

TEST_F(ShuffleTest, FilesAreCreatedWithTheirPermissions) {
  ::mode_t oldMask = ::umask(0);
  Next(state_, {"a"});
  ::umask(oldMask);
  auto mode = [](const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
  };
  EXPECT_EQ(mode(std::filesystem::path(state_).parent_path()), 0755u);
  EXPECT_EQ(mode(state_), 0644u);
  EXPECT_EQ(mode(state_ + ".lock"), 0644u);
  // Only the state and its lock: no temporary file is left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::path(state_).parent_path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u);
}

TEST_F(ShuffleTest, ConcurrentProcessesDrawDifferentIds) {
  const std::vector<std::string> pool = {"a", "b", "c", "d", "e"};
  // The children inherit one generator state, so without the lock they would
  // read the same state and pick the same id.
  int start[2];
  int results[2];
  ASSERT_EQ(::pipe(start), 0);
  ASSERT_EQ(::pipe(results), 0);
  std::vector<pid_t> children;
  for (size_t i = 0; i < pool.size(); ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      char go;
      (void)!::read(start[0], &go, 1);  // returns at EOF: all start together
      std::string line = Next(state_, pool) + "\n";
      (void)!::write(results[1], line.data(), line.size());
      ::_exit(0);
    }
    children.push_back(pid);
  }
  ::close(start[0]);
  ::close(results[1]);
  ::close(start[1]);

  std::string text;
  char buffer[256];
  ssize_t got;
  while ((got = ::read(results[0], buffer, sizeof buffer)) > 0) text.append(buffer, got);
  ::close(results[0]);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::multiset<std::string> ids;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) ids.insert(line);
  EXPECT_EQ(ids, std::multiset<std::string>(pool.begin(), pool.end()));
}

}  // namespace
}  // namespace lumenveil::shuffle
