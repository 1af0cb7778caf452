#pragma once

#include <string>
#include <vector>

namespace quiva {

/// True when the two names denote one file: the same text, the same device
/// and inode, or the same normalised path (normalisePath), so that a name of
/// a file that does not exist yet still meets its aliases ("./r.txt",
/// "dir/../r.txt", a name through a symbolic link to a directory).
bool isSameFile(const std::string& a, const std::string& b);

/// `name` as an absolute path with "." and ".." resolved and the symbolic
/// links of its existing part followed, a final link that points nowhere
/// included (writing to it creates its target). Empty for an empty name.
std::string normalisePath(const std::string& name);

/// The `.bed`, `.bim` and `.fam` names of a fileset (none for an empty name).
std::vector<std::string> getFilesetFileNames(const std::string& bedFileName);

/// The files a word may name as an input when it is read as a fileset:
/// itself, the `.bim` and `.fam` of it as a `.bed` name, and the three
/// files of it as a prefix.
std::vector<std::string> getPossibleFilesetFileNames(const std::string& word);

}  // namespace quiva
