/*
 * Checks shell quoting in two ways: against a table of expected spellings, and by having a real
 * shell split the joined words and print them back.
 */
#include "base/ShellWords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quiva {
namespace {

TEST(ShellWordsTest, QuotesOnlyWhatTheShellWouldNotTakeLiterally) {
  struct Case {
    const char* word;
    const char* written;
  };
  // A single quote cannot stand inside single quotes, so the quoted part is closed, an escaped
  // quote is added and a new part is opened. The empty word needs a pair of quotes or it would
  // vanish from the command.
  const Case cases[] = {
      {"data.bed", "data.bed"},
      {"/work/run-1/a_b@c%d+e=f:g,h", "/work/run-1/a_b@c%d+e=f:g,h"},
      {"my results.out", "'my results.out'"},
      {"it's", "'it'\\''s'"},
      {"''", "''\\'''\\'''"},
      {"", "''"},
      {"$HOME", "'$HOME'"},
      {"a*b?[c]", "'a*b?[c]'"},
      {"~/x", "'~/x'"},
      {"a\"b", "'a\"b'"},
      {"tab\there", "'tab\there'"},
      {"line\nend", "'line\nend'"},
      {"x;y|z&", "'x;y|z&'"},
      {"(a)<b>`c`\\d!e#f{g}", "'(a)<b>`c`\\d!e#f{g}'"},
      {"caf\xc3\xa9", "'caf\xc3\xa9'"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteShellWord(c.word), c.written) << c.word;
  EXPECT_EQ(joinShellWords({"quiva", "-o", "a b", ""}), "quiva -o 'a b' ''");
  EXPECT_EQ(joinShellWords({}), "");
}

TEST(ShellWordsTest, TheShellReadsTheWordsBackAsTheyWere) {
  const std::vector<std::string> words = {"plain", "two words", "it's", "", "$HOME", "*", "a\\b", "\"q\"", "l\nf",
                                          "'", "!x", "~", "a=b", "#c"};
  // The shell's printf repeats its format for each argument. The zero byte after each word keeps
  // the empty word and the one with a line feed distinguishable.
  std::FILE* shell = ::popen(("printf '%s\\0' " + joinShellWords(words)).c_str(), "r");
  ASSERT_NE(shell, nullptr);
  std::string output;
  for (int c; (c = std::fgetc(shell)) != EOF;) output += static_cast<char>(c);
  EXPECT_EQ(::pclose(shell), 0);
  std::string expected;
  // Added as a character, since the literal "\0" would append nothing.
  for (const std::string& word : words) expected += word + '\0';
  EXPECT_EQ(output, expected);
}

}  // namespace
}  // namespace quiva
