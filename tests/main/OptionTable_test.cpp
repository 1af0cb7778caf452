/*
 * Checks how option rows become the usage text in the log, and how default values are written as
 * numbers. The first test feeds rows in mixed order and compares the whole captured text, so
 * order, padding and blank lines all count. The second runs one comparison per value in its table.
 */
#include "main/OptionTable.h"

#include <gtest/gtest.h>

#include "support/LogCapture.h"

namespace quiva {
namespace {

TEST(UsageSectionsTest, ListRowsUnderTheirHeadingsAndSharedSubOptionsOnce) {
  // The -max and -so rows stand apart but must come out together, in row order. Both -xy-th and
  // -zw-th shorten to -**-th, which is printed once with the first row's description. The -h row,
  // in section none, must not appear.
  const std::vector<OptionRow> rows = {
      {"-max", ValueKind::count, "m", "maximum", UsageSection::general, {}},
      {"-xy", ValueKind::none, "", "do xy test", UsageSection::test, {}},
      {"-xy-th", ValueKind::number, "t", "threshold", UsageSection::sharedSubOption, {}},
      {"-xy-covar-file", ValueKind::inputFile, "covars.dat", "set covariates", UsageSection::subOption, {}},
      {"-zw-th", ValueKind::number, "t", "another threshold", UsageSection::sharedSubOption, {}},
      {"-h", ValueKind::none, "", "", UsageSection::none, {}},
      {"-so", ValueKind::none, "", "silence", UsageSection::general, {}},
  };
  const test::LogCapture log;
  outputUsageSections(rows);
  // Names and values are padded to 14 or 21 characters; a longer left part meets "--".
  EXPECT_EQ(log.text(),
            "Options:\n"
            "  -max m        -- maximum\n"
            "  -so           -- silence\n"
            "\n"
            "Test Statistic Options:\n"
            "  -xy           -- do xy test\n"
            "\n"
            "Individual Test Statistic Options:\n"
            "  -**-th t             -- threshold\n"
            "  -xy-covar-file covars.dat-- set covariates\n"
            "\n");
}

struct TypedNumberCase {
  double value;
  const char* text;
};

void PrintTo(const TypedNumberCase& c, std::ostream* os) { *os << c.text; }

class TypedNumberTest : public testing::TestWithParam<TypedNumberCase> {};

TEST_P(TypedNumberTest, WritesADefaultAsOneWouldTypeIt) { EXPECT_EQ(getTypedNumber(GetParam().value), GetParam().text); }

// The short form starts at 1e4 and 1e-4, while 1000 and 0.001 stay plain. 2000000 is no power of
// ten and keeps the padded exponent, 2e+06.
INSTANTIATE_TEST_SUITE_P(
    Values, TypedNumberTest,
    testing::Values(TypedNumberCase{1000000, "1e6"}, TypedNumberCase{0.0001, "1e-4"}, TypedNumberCase{10000, "1e4"},
                    TypedNumberCase{1e-12, "1e-12"}, TypedNumberCase{1000, "1000"}, TypedNumberCase{0.001, "0.001"},
                    TypedNumberCase{5, "5"}, TypedNumberCase{0, "0"}, TypedNumberCase{0.05, "0.05"},
                    TypedNumberCase{2000000, "2e+06"}, TypedNumberCase{1, "1"}));

}  // namespace
}  // namespace quiva
