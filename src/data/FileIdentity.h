#pragma once

#include <string>
#include <vector>

namespace quiva {

/// True when the two names denote one file: the same text, or the same
/// device and inode.
bool isSameFile(const std::string& a, const std::string& b);

/// The `.bed`, `.bim` and `.fam` names of a fileset (none for an empty name).
std::vector<std::string> getFilesetFileNames(const std::string& bedFileName);

}  // namespace quiva
