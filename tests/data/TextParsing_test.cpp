/*
 * Pins down the parsing rules with tables of inputs and expected results for parseUnsigned32,
 * parseFiniteDecimal and splitFields, and with short streams for RecordLineReader. The number
 * tests start from a sentinel, so they also show that a refused text leaves the output untouched.
 * RecordLineReader is driven by a loop over readRecord, with fields and line number taken after
 * each successful call.
 */
#include "data/TextParsing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <sstream>
#include <string>
#include <vector>

#include "support/Fileset.h"

namespace quiva {
namespace {

using ::testing::ElementsAreArray;
using ::testing::ExitedWithCode;

// ---------------------------------------------------------------- parseUnsigned32

struct Unsigned32Case {
  const char* text;
  bool accepted;
  // Compared only when accepted is true.
  std::uint32_t value;
};

// gtest finds this overload by argument-dependent lookup and uses it to show a failing case;
// without it the struct would be printed as raw bytes. The quotes make empty texts and outer
// spaces visible.
void PrintTo(const Unsigned32Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// The exponent is applied before the text is judged: 42949672950e-1 becomes the 32-bit maximum and
// passes, while 1e-1 is not whole. Zero stays zero under a huge exponent. 1e-400 is refused,
// although as a double it would underflow to 0. A plus sign is allowed, a minus sign is not, even
// for -0.
constexpr Unsigned32Case unsigned32Cases[] = {
    // Plain digits
    {"0", true, 0},
    {"42", true, 42},
    {"+42", true, 42},
    {"0007", true, 7},
    {"0000000000000000000000000000004294967295", true, 4294967295u},
    {"4294967295", true, 4294967295u},
    {"4294967296", false, 0},
    {"18446744073709551616", false, 0},  // 2^64: must not wrap
    // Whole numbers with a fraction or an exponent
    {"1e6", true, 1000000},
    {"1E6", true, 1000000},
    {"1e+3", true, 1000},
    {"1e9", true, 1000000000},
    {"1.5e1", true, 15},
    {".5e1", true, 5},
    {"2.0", true, 2},
    {"5.", true, 5},
    {"2.50e1", true, 25},
    {"100e-2", true, 1},
    {"4.294967295e9", true, 4294967295u},
    {"42949672950e-1", true, 4294967295u},
    {"0.000", true, 0},
    {"0e999999999999999999999", true, 0},
    // Not whole, or beyond 32 bits. 4294967295.0000000001 is the double
    // 4294967295 exactly, so only the digits show that it is not whole.
    {"2.5", false, 0},
    {"4294967295.0000000001", false, 0},
    {"4294967295.5", false, 0},
    {"4.294967296e9", false, 0},
    {"1e10", false, 0},
    {"1e-1", false, 0},
    {"1e-400", false, 0},
    {"1e999999999999999999999", false, 0},
    // Not numbers, or signed
    {"", false, 0},
    {"+", false, 0},
    {".", false, 0},
    {"-5", false, 0},
    {"-0", false, 0},
    {"++1", false, 0},
    {"abc", false, 0},
    {"0x10", false, 0},
    {"nan", false, 0},
    {"inf", false, 0},
    {"1e", false, 0},
    {"1e+", false, 0},
    {"e5", false, 0},
    {" 5", false, 0},
    {"5 ", false, 0},
    {"5\r", false, 0},
    {"1,5", false, 0},
};

class ParseUnsigned32Test : public ::testing::TestWithParam<Unsigned32Case> {};

TEST_P(ParseUnsigned32Test, AcceptsExactlyWholeNumbersInRange) {
  const Unsigned32Case& c = GetParam();
  // Differs from each value in the table, so an accepted text that leaves the output unset fails
  // as well.
  constexpr std::uint32_t untouched = 12345;
  std::uint32_t value = untouched;
  EXPECT_EQ(parseUnsigned32(c.text, value), c.accepted);
  EXPECT_EQ(value, c.accepted ? c.value : untouched);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseUnsigned32Test, ::testing::ValuesIn(unsigned32Cases));

// ------------------------------------------------------------- parseFiniteDecimal

struct DecimalCase {
  const char* text;
  bool accepted;
  double value;
};

void PrintTo(const DecimalCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// The whole text must be a decimal numeral with a finite result. 1e309 overflows a double and is
// refused; 1e-400 gives 0 and is accepted, unlike in parseUnsigned32. Minus signs are allowed
// here.
constexpr DecimalCase decimalCases[] = {
    // Accepted forms
    {"2", true, 2.0},
    {"2.0", true, 2.0},
    {"2e0", true, 2.0},
    {"-9", true, -9.0},
    {"+1.5", true, 1.5},
    {".5", true, 0.5},
    {"5.", true, 5.0},
    {"-.5e-1", true, -0.05},
    {"1E3", true, 1000.0},
    {"007", true, 7.0},
    {"1.7976931348623157e308", true, DBL_MAX},
    {"1e-400", true, 0.0},  // underflow is still a finite number
    // Overflow to infinity
    {"1e309", false, 0},
    {"-1e309", false, 0},
    // Other numerals strtod would take
    {"0x10", false, 0},
    {"0x1p3", false, 0},
    {"nan", false, 0},
    {"NaN", false, 0},
    {"inf", false, 0},
    {"-infinity", false, 0},
    // Not numbers
    {"NA", false, 0},
    {"", false, 0},
    {"-", false, 0},
    {".", false, 0},
    {"e1", false, 0},
    {"1e", false, 0},
    {"1..2", false, 0},
    {"1.5x", false, 0},
    {"1 ", false, 0},
    {" 1", false, 0},
};

class ParseFiniteDecimalTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(ParseFiniteDecimalTest, AcceptsExactlyFiniteDecimals) {
  const DecimalCase& c = GetParam();
  constexpr double untouched = 12345.0;
  double value = untouched;
  EXPECT_EQ(parseFiniteDecimal(c.text, value), c.accepted);
  // The comparison is exact, so the 17 digits of DBL_MAX must give that very double.
  EXPECT_EQ(value, c.accepted ? c.value : untouched);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseFiniteDecimalTest, ::testing::ValuesIn(decimalCases));

// -------------------------------------------------------------------- splitFields

struct SplitCase {
  const char* line;
  std::vector<std::string> fields;
};

// PrintToString shows tabs, carriage returns and other control characters as escapes, so they do
// not disturb the output.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << testing::PrintToString(std::string(c.line)); }

class SplitFieldsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldsTest, SplitsAtEverySeparatorRun) {
  // The old entry makes the test fail if splitFields appends instead of replacing the contents.
  std::vector<std::string_view> fields = {"stale"};
  splitFields(GetParam().line, fields);
  EXPECT_THAT(std::vector<std::string>(fields.begin(), fields.end()), ElementsAreArray(GetParam().fields));
}

// Separators at either end add no empty fields, so the carriage return of a Windows line ending
// disappears, and a line of separators alone gives no fields.
INSTANTIATE_TEST_SUITE_P(Table, SplitFieldsTest,
                         ::testing::Values(SplitCase{"a b", {"a", "b"}},
                                           SplitCase{"  a\t\tb  ", {"a", "b"}},
                                           SplitCase{"a b\r", {"a", "b"}},
                                           SplitCase{"a\vb\fc\nd", {"a", "b", "c", "d"}},
                                           SplitCase{"", {}},
                                           SplitCase{" \t\r", {}}));

// --------------------------------------------------------------- RecordLineReader

TEST(RecordLineReaderTest, SkipsBlankLinesAndCountsPhysicalLines) {
  std::istringstream text("a b\r\n\n   \r\nc d\n\t\ne f");
  RecordLineReader reader(text, "pairs.txt", 2);
  std::vector<std::pair<std::uint64_t, std::string>> seen;
  while (reader.readRecord()) {
    // Both indexes exist because the reader was told to expect 2 fields and ends the run on any
    // other count.
    seen.emplace_back(reader.getLineNumber(),
                      std::string(reader.getFields()[0]) + std::string(reader.getFields()[1]));
  }
  const std::vector<std::pair<std::uint64_t, std::string>> expected = {{1, "ab"}, {4, "cd"}, {6, "ef"}};
  EXPECT_EQ(seen, expected);
  // A further call after the end must give false again.
  EXPECT_FALSE(reader.readRecord());
}

TEST(RecordLineReaderDeathTest, ReportsTheFirstLineWithAnotherFieldCount) {
  std::istringstream text("a b c\n\nd e\n");
  RecordLineReader reader(text, "triples.txt", 3);
  EXPECT_EXIT(
      {
        while (reader.readRecord()) {
        }
      },
      ExitedWithCode(1), test::regexLiteral("Line 3 of triples.txt has 2 fields, expected 3!\n"));
}

}  // namespace
}  // namespace quiva
