/*
 * Pins the edit distance between two option names and the hint text an unknown option gets. The
 * distance cases show what a single edit is; the hint cases then turn on a limit of two edits and
 * on having one nearest name, with an empty string where no hint is given. Some double-dash
 * options get fixed answers instead.
 */
#include "main/OptionHints.h"

#include <gtest/gtest.h>

namespace quiva {
namespace {

TEST(OptionHintsTest, EditDistanceCountsInsertionsDeletionsAndSubstitutions) {
  struct Case {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  // Swapping two neighbouring letters is no single edit: -thraeds is 2 from -threads. flaw becomes
  // lawn by dropping f and appending n, also 2.
  const Case cases[] = {
      {"", "", 0},
      {"", "-so", 3},
      {"-so", "", 3},
      {"-so", "-so", 0},
      {"kitten", "sitting", 3},
      {"-threds", "-threads", 1},
      {"-thraeds", "-threads", 2},
      {"-mem3", "-mem1", 1},
      {"flaw", "lawn", 2},
      {"-lr-covarname", "-lr-covar-name", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getEditDistance(c.a, c.b), c.distance) << c.a << " " << c.b;
    EXPECT_EQ(getEditDistance(c.b, c.a), c.distance) << c.b << " " << c.a;
  }
}

TEST(OptionHintsTest, NamesTheOneNearestOptionWithinTwoEdits) {
  const std::vector<std::string> names = {"-i", "-o", "-threads", "-max", "-mem0", "-mem1", "-je-th", "-je-thcc"};
  EXPECT_EQ(getOptionHint("-threds", names), " (did you mean -threads?)");
  EXPECT_EQ(getOptionHint("-thread", names), " (did you mean -threads?)");
  // Nearest wins over a second one further off: -mem0 is 1 away, -mem1 2.
  EXPECT_EQ(getOptionHint("-mex0", names), " (did you mean -mem0?)");
  EXPECT_EQ(getOptionHint("-mem2", names), "");    // -mem0 and -mem1 tie
  EXPECT_EQ(getOptionHint("-x", names), "");       // -i and -o tie
  EXPECT_EQ(getOptionHint("-je-thc", names), "");  // -je-th and -je-thcc tie
  // Three surplus t's make the distance 3, one past the limit; the empty name below is also 3 from
  // -so.
  EXPECT_EQ(getOptionHint("-tttthreads", names), "");
  EXPECT_EQ(getOptionHint("", {"-so"}), "");
  EXPECT_EQ(getOptionHint("-s", {"-so"}), " (did you mean -so?)");
}

TEST(OptionHintsTest, AnswersPlinkOptionsWhateverTheNames) {
  // The list holds --out itself at distance 0, yet the fixed answer is expected.
  EXPECT_EQ(getOptionHint("--out", {"-o", "--out"}), " (quiva options start with one dash; for --out use -o)");
  EXPECT_EQ(getOptionHint("--bfile", {}),
            " (quiva options start with one dash; give PREFIX.bed, or PREFIX, as the file name)");
  EXPECT_EQ(getOptionHint("--pheno", {}),
            " (quiva options start with one dash; the status or trait is the .fam's sixth column:"
            " plink --bfile PREFIX --pheno FILE --make-bed --out NEW)");
  EXPECT_EQ(getOptionHint("--make-bed", {}), "");
}

}  // namespace
}  // namespace quiva
