// The pair scan on one thread, with a fake statistic: which pairs it
// computes and in which order, the tables it gives each, where it stops at
// the results maximum and when interrupted.
#include "analysis/PairScan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Interruption.h"
#include "support/ScanFixture.h"

namespace quiva {
namespace {

using test::ScanFixture;
using test::ScanSetup;

struct WindowCase {
  const char* name;
  std::uint32_t startSNP1, endSNP1, startSNP2, endSNP2;
  bool twoFileSets;
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

// One fileset: the windows alike, apart, overlapping either way, and one SNP
// with itself only; two filesets: every SNP with every SNP.
const WindowCase windowCases[] = {
    {"same", 1, 30, 1, 30, false},        {"apart", 21, 30, 1, 10, false},
    {"overlapping", 1, 20, 11, 30, false}, {"firstInsideSecond", 5, 12, 1, 30, false},
    {"secondInsideFirst", 1, 30, 10, 15, false}, {"oneSNPWithItself", 5, 5, 5, 5, false},
    {"twoFilesets", 3, 12, 1, 30, true},
};

class PairScanWindowsTest : public ::testing::TestWithParam<WindowCase> {
 protected:
  static ScanSetup setupOf(const WindowCase& c, MemoryMode memoryMode, bool batches) {
    ScanSetup setup;
    setup.startSNP1 = c.startSNP1;
    setup.endSNP1 = c.endSNP1;
    setup.startSNP2 = c.startSNP2;
    setup.endSNP2 = c.endSNP2;
    setup.twoFileSets = c.twoFileSets;
    setup.memoryMode = memoryMode;
    setup.statistic.usesBatches = batches;
    return setup;
  }
};

TEST_P(PairScanWindowsTest, ComputesEachPairOnceInOrderWithItsOwnTables) {
  for (MemoryMode memoryMode : {MemoryMode::readFromFile, MemoryMode::storedPacked, MemoryMode::storedDecoded}) {
    for (bool batches : {false, true}) {
      SCOPED_TRACE(testing::Message() << "memory mode " << static_cast<int>(memoryMode) << ", batches " << batches);
      ScanFixture fixture(setupOf(GetParam(), memoryMode, batches));
      ScanEnd end = ScanEnd::interrupted;
      EXPECT_EQ(fixture.scanOnOneThread(&end), fixture.expectedRows());
      EXPECT_EQ(end, ScanEnd::finished);
      EXPECT_EQ(fixture.computed, fixture.computedPairs().size());
      EXPECT_EQ(fixture.statistic().getTotalCalculated(), fixture.computedPairs().size());
      EXPECT_EQ(fixture.statistic().getWrongTables(), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, PairScanWindowsTest, ::testing::ValuesIn(windowCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PairScanTest, OneFilesetOfNSNPsComputesNTimesNMinusOneHalvesPairs) {
  ScanFixture fixture(ScanSetup{});
  fixture.scanOnOneThread();
  EXPECT_EQ(fixture.computed, 30u * 29u / 2u);
}

TEST(PairScanTest, TooCloseMeansOneChromosomeWithinTheGapInOneFilesetOnly) {
  ScanFixture one(ScanSetup{});
  // The fixture's SNPs lie 1000 bp apart; the gap is 1000.
  EXPECT_TRUE(one.scan->getTooCloseForCaseOnly(3, 4));
  EXPECT_TRUE(one.scan->getTooCloseForCaseOnly(4, 3));
  EXPECT_FALSE(one.scan->getTooCloseForCaseOnly(3, 5));
  ScanSetup two;
  two.twoFileSets = true;
  ScanFixture second(two);
  EXPECT_FALSE(second.scan->getTooCloseForCaseOnly(3, 3));
}

TEST(PairScanTest, StopsAtThePairThatExceedsTheResultsMaximum) {
  ScanSetup setup;
  setup.maxResults = 20;
  ScanFixture fixture(setup);
  ScanEnd end = ScanEnd::finished;
  const std::vector<std::string> rows = fixture.scanOnOneThread(&end);
  const std::vector<std::string> expected = fixture.expectedRows();
  EXPECT_EQ(end, ScanEnd::maximumReached);
  EXPECT_EQ(rows, std::vector<std::string>(expected.begin(), expected.begin() + 20));
  EXPECT_EQ(fixture.log, "Total number of results have exceeded the maximum allowed(20)!\n\n");
  // The refused pair is the 21st that passes: it is evaluated, nothing after it.
  std::uint64_t upToRefused = 0;
  std::uint32_t passing = 0;
  for (const auto& [snp1, snp2] : fixture.computedPairs()) {
    ++upToRefused;
    if (test::FakeStatistic::passes(setup.statistic.passPeriod, snp1, snp2) && ++passing == 21) break;
  }
  EXPECT_EQ(fixture.statistic().getTotalCalculated(), upToRefused);
  EXPECT_EQ(fixture.computed, upToRefused);
}

TEST(PairScanTest, AnInterruptedScanEndsBeforeThePairAfterTheSignal) {
  catchInterruptions();
  ScanSetup setup;
  setup.statistic.interruptSNP1 = 4;
  setup.statistic.interruptSNP2 = 9;
  ScanFixture fixture(setup);
  ScanEnd end = ScanEnd::finished;
  const std::vector<std::string> rows = fixture.scanOnOneThread(&end);
  clearInterruption();
  EXPECT_EQ(end, ScanEnd::interrupted);
  // Every pair up to the signalled one is computed and written.
  std::uint64_t upToSignal = 0;
  std::vector<std::string> expected;
  const std::vector<std::string> allRows = fixture.expectedRows();
  for (const auto& [snp1, snp2] : fixture.computedPairs()) {
    ++upToSignal;
    if (test::FakeStatistic::passes(setup.statistic.passPeriod, snp1, snp2)) expected.push_back(allRows[expected.size()]);
    if (snp1 == 4 && snp2 == 9) break;
  }
  EXPECT_EQ(fixture.computed, upToSignal);
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace quiva
