/*
 * Builds a line that a POSIX shell splits back into the same words: each word is tested character
 * by character, quoted as a whole if one character falls outside the literal set, and appended
 * after a blank.
 */
#include "base/ShellWords.h"

namespace quiva {

namespace {

bool isLiteralInShell(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '@':
    case '%':
    case '+':
    case '=':
    case ':':
    case ',':
    case '.':
    case '/':
    case '-':
    case '_':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string quoteShellWord(const std::string& word) {
  bool literal = !word.empty();
  for (char c : word) literal = literal && isLiteralInShell(c);
  if (literal) return word;
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again, so it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string joinShellWords(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += quoteShellWord(word);
  }
  return line;
}

}  // namespace quiva
