// Error values shared by every module: operations return std::expected and
// never throw across a module boundary.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace lumenveil {

// Distinguishes the few errors that callers test by identity.
enum class ErrorKind {
  kGeneric,
  kAnotherInstance,  // an instance lock is held by another process
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::kGeneric;

  // "context: cause", keeping the cause's kind so identity tests still work.
  static Error Wrap(std::string_view context, const Error& cause) {
    return Error{std::string(context) + ": " + cause.message, cause.kind};
  }
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace lumenveil
