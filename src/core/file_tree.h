// A read-only tree of files held in memory (the embedded web page), looked up
// by slash-separated path relative to its root.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace lumenveil {

struct EmbeddedFile {
  std::string_view path;  // relative, for example "assets/index-3f2a.js"
  std::string_view data;
};

// Files sorted by path; an empty span is a tree that holds nothing.
using FileTree = std::span<const EmbeddedFile>;

}  // namespace lumenveil
