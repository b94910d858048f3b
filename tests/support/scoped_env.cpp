/*
 * Saves named environment variables, lets a test change them, and restores each one on
 * destruction: it is set again if it had a value, or unset if it was absent.
 */
#include "support/scoped_env.h"

#include <stdlib.h>

namespace lumenveil::testing {

ScopedEnv::ScopedEnv(std::vector<std::string> names) {
  for (const std::string& name : names) {
    const char* value = ::getenv(name.c_str());
    // nullopt marks a variable that was absent, so the destructor unsets it instead of setting it
    // to an empty value.
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : ScopedEnv(std::vector{name}) {
  if (value) {
    Set(name, value);
  } else {
    Unset(name);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
}

void ScopedEnv::Set(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnv::Unset(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace lumenveil::testing
