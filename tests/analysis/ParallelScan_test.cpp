// The parallel scan with a fake statistic: on any number of threads, pair by
// pair or tile by tile, its rows, totals and stopping points are those of one
// thread; it stops at the same pair at the results maximum, keeps whole rows
// when interrupted, and joins its workers before a failed write ends the run.
#include "analysis/ParallelScan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/Interruption.h"
#include "support/ScanFixture.h"

namespace quiva {
namespace {

using test::ScanFixture;
using test::ScanSetup;

struct ParallelCase {
  const char* name;
  MemoryMode memoryMode;
  /// Whether the statistic takes the pairs in any order: tiles with stored planes.
  bool orderIndependent;
  bool batches;
  bool twoFileSets;
};
void PrintTo(const ParallelCase& c, std::ostream* os) { *os << c.name; }

// Each row sets memory mode, order independence, batches and two filesets in turn. Only
// packedInOrder needs the pairs in order, so it covers the scan that may not hand out tiles
// freely.
const ParallelCase parallelCases[] = {
    {"fromFile", MemoryMode::readFromFile, true, false, false},
    {"packedTiles", MemoryMode::storedPacked, true, false, false},
    {"packedTilesInBatches", MemoryMode::storedPacked, true, true, false},
    {"packedInOrder", MemoryMode::storedPacked, false, false, false},
    {"decodedTilesInBatches", MemoryMode::storedDecoded, true, true, false},
    {"twoFilesetsTiles", MemoryMode::storedPacked, true, false, true},
};

class ParallelScanTest : public ::testing::TestWithParam<ParallelCase> {
 protected:
  static ScanSetup setupOf(const ParallelCase& c) {
    ScanSetup setup;
    setup.memoryMode = c.memoryMode;
    setup.twoFileSets = c.twoFileSets;
    setup.statistic.orderIndependent = c.orderIndependent;
    setup.statistic.usesBatches = c.batches;
    // Moves the first window's start, so that with two filesets a SNP's number and its place in
    // the window differ.
    if (c.twoFileSets) setup.startSNP1 = 5;
    return setup;
  }
};

TEST_P(ParallelScanTest, GivesTheRowsAndTotalsOfOneThread) {
  for (std::uint32_t threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    // A new fixture for each thread count, since the rows, log and totals compared below belong to
    // one scan.
    ScanFixture fixture(setupOf(GetParam()));
    bool finished = false;
    EXPECT_EQ(fixture.scanInParallel(threads, &finished), fixture.expectedRows());
    EXPECT_TRUE(finished);
    EXPECT_EQ(fixture.computed, fixture.computedPairs().size());
    EXPECT_EQ(fixture.statistic().getTotalCalculated(), fixture.computedPairs().size());
    EXPECT_EQ(fixture.statistic().getWrongTables(), 0);
    EXPECT_EQ(fixture.log, "");
  }
}

TEST_P(ParallelScanTest, StopsAtThePairWhereOneThreadStops) {
  for (std::uint32_t maxResults : {1u, 7u, 40u, 100u}) {
    for (std::uint32_t threads : {2u, 5u}) {
      SCOPED_TRACE(testing::Message() << maxResults << " rows, " << threads << " threads");
      ScanSetup setup = setupOf(GetParam());
      setup.maxResults = maxResults;
      ScanFixture one(setup);
      // The reference is a scan by one thread under the same maximum, because expectedRows lists
      // the rows without that limit.
      const std::vector<std::string> oneThread = one.scanOnOneThread();
      ScanFixture several(setup);
      EXPECT_EQ(several.scanInParallel(threads), oneThread);
      EXPECT_EQ(several.log, one.log);
      // Workers may run ahead of the pair that exceeds the maximum; what they evaluate beyond it
      // must not reach the totals.
      EXPECT_EQ(several.statistic().getTotalCalculated(), one.statistic().getTotalCalculated());
      EXPECT_EQ(several.statistic().getTotalPassed(), one.statistic().getTotalPassed());
      EXPECT_EQ(several.computed, one.computed);
    }
  }
}

TEST_P(ParallelScanTest, AnInterruptedScanKeepsAPrefixOfTheRows) {
  catchInterruptions();
  ScanSetup setup = setupOf(GetParam());
  // The signal comes at pair (12, 20). In one fileset of 30 SNPs, 264 pairs start with SNPs 1 to
  // 11 and 8 more lead up to it: the 272nd of 435, which leaves work to cut off.
  setup.statistic.interruptSNP1 = 12;
  setup.statistic.interruptSNP2 = 20;
  ScanFixture fixture(setup);
  // Starts as the opposite of the expected value, so the check fails if the scan leaves it unset.
  bool finished = true;
  const std::vector<std::string> rows = fixture.scanInParallel(4, &finished);
  // The interruption is process-wide state; left set, it would also end the scans of later tests.
  clearInterruption();
  EXPECT_FALSE(finished);
  const std::vector<std::string> all = fixture.expectedRows();
  // An assertion that ends the test, because the iterator arithmetic below would run past the end
  // of `all` with more rows.
  ASSERT_LE(rows.size(), all.size());
  // How far four threads get depends on timing, so the number of rows is open; what is fixed is
  // that they are the first ones, without gaps.
  EXPECT_EQ(rows, std::vector<std::string>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(rows.size())));
  EXPECT_LT(fixture.computed, fixture.computedPairs().size());
}

INSTANTIATE_TEST_SUITE_P(Scans, ParallelScanTest, ::testing::ValuesIn(parallelCases),
                         [](const auto& info) { return std::string(info.param.name); });

/// Prints the process's threads when it ends.
void printThreadsAtExit() {
  // On Linux this file has a "Threads:" line with the number of threads in the process, so 1 means
  // that only the exiting thread is left.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) std::cerr << "at exit " << line << '\n';
  }
}

TEST(ParallelScanWriteTest, AFailedWriteEndsTheRunOnceTheWorkersAreJoined) {
  if (!std::filesystem::exists("/dev/full") || !std::filesystem::exists("/proc/self/status")) {
    GTEST_SKIP() << "no /dev/full or /proc";
  }
  // Enough rows to fill the results file's buffer many times over.
  ScanSetup setup;
  // 200 SNPs give 200 * 199 / 2 = 19900 pairs.
  setup.noOfSNPs = setup.endSNP1 = setup.endSNP2 = 200;
  setup.statistic.passPeriod = 1;
  ScanFixture fixture(setup);
  fixture.resultsName = "/dev/full";
  // The statement runs in a child process, whose exit code and stderr are matched. The exit
  // handler is registered there only, and its count shows whether workers were still running when
  // exit was called.
  EXPECT_EXIT(
      {
        std::atexit(printThreadsAtExit);
        fixture.scanInParallel(4);
      },
      ::testing::ExitedWithCode(1),
      ::testing::AllOf(::testing::HasSubstr("Cannot write results file: /dev/full!\n"),
                       ::testing::ContainsRegex("at exit Threads:[ \t]*1\n")));
}

}  // namespace
}  // namespace quiva
