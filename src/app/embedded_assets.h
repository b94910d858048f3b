// The built web page, compiled into the program: the files of the page root
// (the folder that holds index.html), sorted by path.
#pragma once

#include "core/file_tree.h"

namespace lumenveil::assets {

FileTree EmbeddedFiles();

}  // namespace lumenveil::assets
