/*
 * Checks three text helpers: the spelled-out run time, the log file name derived from the results
 * file name, and the decimal form of an integer. The first two are table-driven, with a PrintTo
 * overload so that a failing case shows its input.
 */
#include "main/RunTexts.h"

#include <gtest/gtest.h>

namespace quiva {
namespace {

struct TimeCase {
  double seconds;
  const char* text;
};

void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class GetTimeTest : public testing::TestWithParam<TimeCase> {};

TEST_P(GetTimeTest, SpellsTheRunTime) { EXPECT_EQ(getTime(GetParam().seconds), GetParam().text); }

// Units that are zero are left out, and "and" stands before the last one. 183845 is 2 * 86400 + 3
// * 3600 + 4 * 60 + 5, so all four appear; 86523 is 86400 + 123, which has no hours. Fractions are
// cut, not rounded: 59.9 gives 59 seconds, not 1 minute.
INSTANTIATE_TEST_SUITE_P(RunTimes, GetTimeTest,
                         testing::Values(TimeCase{0, "less than one second"}, TimeCase{1, "1 second"},
                                         TimeCase{61, "1 minute and 1 second"}, TimeCase{3600, "1 hour"},
                                         TimeCase{3660, "1 hour and 1 minute"},
                                         TimeCase{3661, "1 hour, 1 minute and 1 second"},
                                         TimeCase{7205, "2 hours and 5 seconds"}, TimeCase{86400, "1 day"},
                                         TimeCase{90000, "1 day and 1 hour"},
                                         TimeCase{86523, "1 day, 2 minutes and 3 seconds"},
                                         TimeCase{97205, "1 day, 3 hours and 5 seconds"},
                                         TimeCase{183845, "2 days, 3 hours, 4 minutes and 5 seconds"},
                                         TimeCase{60, "1 minute"}, TimeCase{59.9, "59 seconds"}));

struct LogNameCase {
  const char* results;
  const char* log;
};

void PrintTo(const LogNameCase& c, std::ostream* os) { *os << c.results; }

class DefaultLogNameTest : public testing::TestWithParam<LogNameCase> {};

TEST_P(DefaultLogNameTest, ReplacesTheExtensionOfTheLastComponent) {
  EXPECT_EQ(getDefaultLogFileName(GetParam().results), GetParam().log);
}

// Only a dot inside the last path component starts an extension, so dir.a/results gains .log and
// keeps its directory. A leading dot belongs to the name: .out becomes .out.log.
INSTANTIATE_TEST_SUITE_P(
    Names, DefaultLogNameTest,
    testing::Values(LogNameCase{"quiva.out", "quiva.log"}, LogNameCase{"run.2.txt", "run.2.log"},
                    LogNameCase{"results", "results.log"}, LogNameCase{".out", ".out.log"},
                    LogNameCase{"", ".log"}, LogNameCase{"dir.a/results", "dir.a/results.log"},
                    LogNameCase{"dir/.out", "dir/.out.log"}, LogNameCase{"dir.a/r.out", "dir.a/r.log"},
                    LogNameCase{"/tmp/x.y/z.out", "/tmp/x.y/z.log"}));

TEST(ToStringTest, PlainDecimal) {
  EXPECT_EQ(toString(0), "0");
  EXPECT_EQ(toString(-42), "-42");
  // The largest 32-bit signed value, written without digit grouping.
  EXPECT_EQ(toString(2147483647), "2147483647");
}

}  // namespace
}  // namespace quiva
