/*
 * Serves files from a compiled-in FileTree. ServeStaticFile first normalises the request path with
 * cleanPath, so the result can never climb above the tree root. It then looks that name up by
 * binary search in the path-sorted tree and falls back to the directory's index.html.
 * ContentTypeFor picks the header value from a fixed extension table, and a file that is still not
 * found gets a plain-text 404.
 */
#include "api/static_files.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace lumenveil::api {

namespace {

// One row of the extension table. Extensions keep their leading dot and are lower case, because
// lookups compare them against a lower-cased suffix.
struct ContentType {
  std::string_view extension;
  std::string_view type;
};

constexpr ContentType kContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".ico", "image/vnd.microsoft.icon"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".wav", "audio/wav"},
    {".mp4", "video/mp4"},
    {".webm", "video/webm"},
    {".glb", "model/gltf-binary"},
    {".gltf", "model/gltf+json"},
};

constexpr std::string_view kFallbackType = "application/octet-stream";
constexpr std::string_view kNotFound = "404 page not found\n";

// "/a/./b/../c/" -> "a/c": the path relative to the tree root, with no way
// out of it. The trailing-slash form is reported through `isDirectory`.
std::string cleanPath(std::string_view path, bool& isDirectory) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The <= test also visits the empty piece after a trailing slash, and the single empty piece of
  // an empty path; empty pieces and "." are dropped.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    // A ".." pops the last kept piece and is ignored at the root, so "/../x" gives "x" instead of
    // leaving the tree.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // This is judged on the raw path, so "/a/.." gives an empty name with isDirectory false, which
  // still ends at index.html.
  isDirectory = path.empty() || path.back() == '/';
  std::string clean;
  for (auto part : parts) {
    if (!clean.empty()) clean += '/';
    clean += part;
  }
  return clean;
}

std::optional<std::string_view> findFile(FileTree tree, std::string_view path) {
  // Binary search, so the tree must be sorted ascending by path under this same comparison, or
  // files are missed.
  auto it = std::lower_bound(tree.begin(), tree.end(), path,
                             [](const EmbeddedFile& file, std::string_view wanted) {
                               return file.path < wanted;
                             });
  if (it == tree.end() || it->path != path) return std::nullopt;
  return it->data;
}

}  // namespace

std::string_view ContentTypeFor(std::string_view name) {
  auto dot = name.rfind('.');
  // A dot before the last slash belongs to a directory, so "v1.2/readme" has no extension.
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) {
    return kFallbackType;
  }
  // Only the part from the last dot counts, in lower case: "LOGO.PNG" looks up ".png", and
  // "a.tar.gz" looks up ".gz".
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& entry : kContentTypes) {
    if (entry.extension == extension) return entry.type;
  }
  return kFallbackType;
}

void ServeStaticFile(FileTree tree, std::string_view path, httplib::Response& res) {
  bool isDirectory = false;
  std::string name = cleanPath(path, isDirectory);
  std::optional<std::string_view> data;
  // Root and trailing-slash requests skip the direct lookup and go straight to the index page.
  if (!isDirectory && !name.empty()) data = findFile(tree, name);
  if (!data) {
    // A directory (named with or without its slash) serves its index page.
    name = name.empty() ? "index.html" : name + "/index.html";
    data = findFile(tree, name);
  }
  if (!data) {
    res.status = 404;
    res.set_content(std::string(kNotFound), "text/plain; charset=utf-8");
    return;
  }
  res.status = 200;
  // The type comes from the name actually found, so a directory answer is served as text/html.
  res.set_content(data->data(), data->size(), std::string(ContentTypeFor(name)));
}

}  // namespace lumenveil::api
