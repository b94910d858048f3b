// The shuffle order: draws saver ids from a pool without repetition within a
// pass, shared by every process of the user through a state file guarded by
// an exclusive lock file.
#pragma once

#include <string>
#include <vector>

namespace lumenveil::shuffle {

// The next id of the pool (which may hold duplicates), or "" for an empty
// pool. Never fails: file and lock problems only weaken the guarantees.
std::string Next(const std::string& statePath, const std::vector<std::string>& pool);

}  // namespace lumenveil::shuffle
