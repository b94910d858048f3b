// A private temporary folder for one test, removed with all its content when
// the test ends.
#pragma once

#include <filesystem>
#include <string_view>

namespace lumenveil::testing {

// A fresh folder "<prefix>-XXXXXX" under the system's temporary folder; the
// prefix tells which test left a folder behind if a run is killed.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "lv-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace lumenveil::testing
