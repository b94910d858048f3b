// Environment variables changed for one scope and put back as they were.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil::testing {

// Remembers the named variables and restores them (set or unset) on
// destruction; nested scopes over the same variable unwind in order.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::vector<std::string> names);
  // Remembers `name`, then sets it to `value`, or unsets it when `value` is
  // null.
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void Set(const std::string& name, const std::string& value);
  void Unset(const std::string& name);

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace lumenveil::testing
