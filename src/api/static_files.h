// The embedded page served as static files: a directory serves its
// index.html, the content type follows the extension, anything else is 404.
#pragma once

#include <string_view>

#include "core/file_tree.h"

namespace httplib {
struct Response;
}

namespace lumenveil::api {

// Answers `path` (the decoded URL path) from `tree`.
void ServeStaticFile(FileTree tree, std::string_view path, httplib::Response& res);

// The content type for a file name, by its extension.
std::string_view ContentTypeFor(std::string_view name);

}  // namespace lumenveil::api
