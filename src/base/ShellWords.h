// Arguments written as a POSIX shell would read them back, for the lines of
// the log and the messages that show a command to run.
#pragma once

#include <string>
#include <vector>

namespace quiva {

/// `word` as it is when it holds only characters the shell takes literally
/// (letters, digits and @ % + = : , . / - _); otherwise in single quotes, a
/// single quote inside written '\''. An empty word is ''.
std::string quoteShellWord(const std::string& word);

/// The words quoted by quoteShellWord and separated by blanks.
std::string joinShellWords(const std::vector<std::string>& words);

}  // namespace quiva
