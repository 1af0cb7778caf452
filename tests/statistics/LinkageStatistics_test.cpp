// D' and r squared: their values, columns, summaries and the pass flag that
// they never change themselves.
#include <gtest/gtest.h>

#include "support/GenotypeTables.h"

#include <array>
#include <cmath>
#include <sstream>
#include <string>

#include "support/LogCapture.h"
#include "statistics/DPrime.h"
#include "statistics/HaplotypeFrequencies.h"
#include "statistics/RSquared.h"
#include "statistics/WellekZiegler.h"

namespace quiva {
namespace {

using test::makeTable;
using Cells = std::array<std::uint32_t, 9>;

const Cells example{10, 20, 5, 15, 30, 10, 5, 10, 8};
const Cells product{20, 20, 10, 20, 20, 10, 10, 10, 5};  // products of the margins (50, 50, 25) / 125
const Cells diagonal{30, 0, 0, 0, 20, 0, 0, 0, 10};
const Cells monomorphic{10, 20, 5, 0, 0, 0, 0, 0, 0};  // every subject has code 0 at the first SNP

/// The table with the second SNP's alleles exchanged (code j becomes 2 - j).
Cells swapSecondSnp(const Cells& cells) {
  Cells swapped{};
  for (int k = 0; k < 9; ++k) swapped[k] = cells[(k / 3) * 3 + 2 - k % 3];
  return swapped;
}

double dPrimeOf(const Cells& cells) {
  const JointGenotypeCounts table = makeTable(cells);
  return DPrime::getGroupDPrime(&table);
}

double rSquaredOf(const Cells& cells) {
  const JointGenotypeCounts table = makeTable(cells);
  AdjustedJointGenotypeCounts adjusted;
  adjusted.setAdjustedCounts(false, &table, false);
  return RSquared::calculateRSquared(adjusted);
}

TEST(DPrimeTest, ReproducesTheWorkedExamples) {
  EXPECT_NEAR(dPrimeOf(example), 0.14340, 5e-6);
  EXPECT_NEAR(dPrimeOf(product), 0.0, 1e-12);
  EXPECT_NEAR(dPrimeOf(diagonal), 1.0, 1e-12);
}

TEST(DPrimeTest, TheDiagonalTableHasCompleteLinkage) {
  // The EM updates written out: K_AB = 60, K_ab = 20, K_Ab = K_aB = 0, d = 20,
  // 2N = 120, starting from the even split. The fourth update is the first
  // whose change is at most 1e-8; its frequencies are 2/3, 0, 0, 1/3 to
  // within 1e-12, the maximum of the likelihood, so D' = 1.
  double AB = 70.0 / 120, Ab = 10.0 / 120, aB = 10.0 / 120, ab = 30.0 / 120;
  double change[4];
  for (double& c : change) {
    const double t = AB * ab / (Ab * aB + AB * ab);
    const double nAB = (60 + 20 * t) / 120, nab = (20 + 20 * t) / 120;
    const double nAb = 20 * (1 - t) / 120, naB = 20 * (1 - t) / 120;
    c = std::fabs(nAB - AB) + std::fabs(nAb - Ab) + std::fabs(naB - aB) + std::fabs(nab - ab);
    AB = nAB, Ab = nAb, aB = naB, ab = nab;
  }
  EXPECT_GT(change[2], 1e-8);
  EXPECT_LE(change[3], 1e-8);
  EXPECT_NEAR(AB, 2.0 / 3, 1e-12);
  EXPECT_NEAR(Ab, 0.0, 1e-12);

  const JointGenotypeCounts table = makeTable(diagonal);
  double fAB, fAb, faB, fab;
  estimateHaplotypeFrequencies(&table, fAB, fAb, faB, fab);
  EXPECT_DOUBLE_EQ(fAB, 2.0 / 3);
  EXPECT_EQ(fAb, 0);
  EXPECT_EQ(faB, 0);
  EXPECT_DOUBLE_EQ(fab, 1.0 / 3);
  const double dPrime = DPrime::calculateDPrime(fAB, fAb, faB, fab);
  EXPECT_NEAR(dPrime, 1.0, 1e-12);
}

TEST(DPrimeTest, NegativeLinkageUsesItsOwnBounds) {
  // Exchanging the alleles of one SNP turns D negative and leaves D' as it is.
  EXPECT_NEAR(dPrimeOf(swapSecondSnp(example)), dPrimeOf(example), 1e-9);
  EXPECT_NEAR(dPrimeOf(swapSecondSnp(diagonal)), 1.0, 1e-12);
  // By hand, from f = (f_AB, f_Ab, f_aB, f_ab): D = f_AB f_ab - f_Ab f_aB and
  // the bounds of D's sign; the rows where the two signs' bounds differ
  // catch a swapped pair of bounds.
  struct Case {
    double AB, Ab, aB, ab, dPrime;
  };
  const Case table[] = {
      {0.1, 0.4, 0.3, 0.2, 0.5},      // D = -0.1, bounds 0.5 * 0.4 and 0.5 * 0.6
      {0.1, 0.5, 0.1, 0.3, 1.0 / 6},  // D = -0.02, bounds 0.6 * 0.2 and 0.4 * 0.8 (D > 0 would give 1/4)
      {0.3, 0.1, 0.5, 0.1, 1.0 / 6},  // D = -0.02, bounds 0.4 * 0.8 and 0.6 * 0.2, the second smaller
      {0.5, 0.1, 0.3, 0.1, 1.0 / 6},  // D = 0.02, bounds 0.6 * 0.2 and 0.8 * 0.4 (D < 0 would give 1/4)
      {0.5, 0.3, 0.1, 0.1, 1.0 / 6},  // D = 0.02, bounds 0.8 * 0.4 and 0.6 * 0.2, the second smaller
      {0.4, 0.1, 0.1, 0.4, 0.6},      // D = 0.15, both bounds 0.25
  };
  for (const Case& c : table) {
    const double dPrime = DPrime::calculateDPrime(c.AB, c.Ab, c.aB, c.ab);
    EXPECT_NEAR(dPrime, c.dPrime, 1e-12) << c.AB << ' ' << c.Ab << ' ' << c.aB << ' ' << c.ab;
  }
}

TEST(DPrimeTest, AMonomorphicSnpOrAnEmptyGroupGivesNaN) {
  // Dmax = 0 and D = 0. With no double heterozygotes the EM frequencies are
  // finite (f_AB = 40/70, f_Ab = 30/70), yet D' stays undefined.
  const JointGenotypeCounts table = makeTable(monomorphic);
  double AB, Ab, aB, ab;
  estimateHaplotypeFrequencies(&table, AB, Ab, aB, ab);
  EXPECT_DOUBLE_EQ(AB, 40.0 / 70);
  EXPECT_TRUE(std::isnan(dPrimeOf(monomorphic)));
  EXPECT_TRUE(std::isnan(dPrimeOf(Cells{})));
  // The corrected table has no zero cell, so r squared is still a number.
  EXPECT_TRUE(std::isfinite(rSquaredOf(monomorphic)));
}

TEST(RSquaredTest, ReproducesTheWorkedExamples) {
  EXPECT_NEAR(rSquaredOf(example), 0.017660, 5e-7);
  EXPECT_NEAR(rSquaredOf(product), 0.0, 1e-20);
  // Nine cells of 0.5 after correcting an empty group: no correlation.
  EXPECT_NEAR(rSquaredOf(Cells{}), 0.0, 1e-20);
  // The same r as the Wellek-Ziegler test, on a table that needs the correction.
  const JointGenotypeCounts table = makeTable(monomorphic);
  AdjustedJointGenotypeCounts adjusted;
  adjusted.setAdjustedCounts(false, &table, false);
  const auto [r, variance] = WellekZieglerEstimator::estimateFromTable(adjusted);
  EXPECT_DOUBLE_EQ(rSquaredOf(monomorphic), r * r);
  EXPECT_GT(r * r, 0.0);
}

/// Both linkage statistics on one pair of tables.
class LinkageStatisticTest : public testing::Test {
 protected:
  template <typename Linkage>
  std::string evaluateAndWrite(Linkage& statistic, const Cells& caseCells, const Cells& controlCells,
                               bool tooClose = false) {
    cases = makeTable(caseCells);
    controls = makeTable(controlCells);
    PairView pair;
    pair.cases = &cases;
    pair.controls = &controls;
    pair.tooClose = tooClose;
    statistic.evaluateStatistic(pair);
    RowText text;
    statistic.outputResults(text, pair);
    return std::string(text.view());
  }
  static std::string header(Statistic& statistic) {
    std::ostringstream text;
    statistic.outputHeader(text);
    return text.str();
  }
  static std::string summary(Statistic& statistic) {
    const test::LogCapture log;
    statistic.outputSummaryResults();
    return log.text();
  }

  JointGenotypeCounts cases;
  JointGenotypeCounts controls;
};

TEST_F(LinkageStatisticTest, DPrimeColumns) {
  DPrime dPrime;
  EXPECT_EQ(header(dPrime), "CASE_DPRIME CTRL_DPRIME");
  // 0.143402 and 1 as checked above; the undefined value is written NA.
  EXPECT_EQ(evaluateAndWrite(dPrime, example, diagonal), "0.143402 1");
  EXPECT_EQ(evaluateAndWrite(dPrime, monomorphic, example), "NA 0.143402");
  EXPECT_EQ(evaluateAndWrite(dPrime, example, Cells{}), "0.143402 NA");
  EXPECT_EQ(evaluateAndWrite(dPrime, Cells{}, monomorphic, true), "NA NA");
  EXPECT_EQ(dPrime.getTotalCalculated(), 4u);
  dPrime.setSuppressResults(true);
  EXPECT_EQ(header(dPrime), "");
  EXPECT_EQ(evaluateAndWrite(dPrime, example, example), "");
}

TEST_F(LinkageStatisticTest, RSquaredColumns) {
  RSquared rSquared;
  EXPECT_EQ(header(rSquared), "CASE_RSQ CTRL_RSQ");
  // r of the example is 0.13289 (Wellek-Ziegler), r^2 = 0.0176597.
  const std::string text = evaluateAndWrite(rSquared, example, example);
  EXPECT_EQ(text, "0.0176597 0.0176597");
  // The monomorphic table has no NA form.
  EXPECT_EQ(evaluateAndWrite(rSquared, monomorphic, monomorphic).find("NA"), std::string::npos);
  EXPECT_EQ(rSquared.getTotalCalculated(), 2u);
  rSquared.setSuppressResults(true);
  EXPECT_EQ(header(rSquared), "");
}

TEST_F(LinkageStatisticTest, ThePassFlagKeepsTheValueItWasGiven) {
  for (const bool fixed : {true, false}) {
    DPrime dPrime;
    RSquared rSquared;
    dPrime.setThresholdPassed(fixed);
    rSquared.setThresholdPassed(fixed);
    dPrime.setThresholdPassedFalse();
    rSquared.setThresholdPassedFalse();
    evaluateAndWrite(dPrime, example, product);
    evaluateAndWrite(rSquared, example, product);
    EXPECT_EQ(dPrime.getThresholdPassed(), fixed);
    EXPECT_EQ(rSquared.getThresholdPassed(), fixed);
    EXPECT_EQ(dPrime.getTotalPassed(), 0u);
    EXPECT_EQ(rSquared.getTotalPassed(), 0u);
  }
}

TEST_F(LinkageStatisticTest, ClonesKeepThePassFlagWithZeroTotals) {
  for (const bool fixed : {true, false}) {
    DPrime dPrime;
    RSquared rSquared;
    for (Statistic* statistic : {static_cast<Statistic*>(&dPrime), static_cast<Statistic*>(&rSquared)}) {
      statistic->setThresholdPassed(fixed);
    }
    const std::string dPrimeRow = evaluateAndWrite(dPrime, example, diagonal);
    const std::string rSquaredRow = evaluateAndWrite(rSquared, example, diagonal);
    const std::unique_ptr<Statistic> dPrimeCopy = dPrime.clone();
    const std::unique_ptr<Statistic> rSquaredCopy = rSquared.clone();
    ASSERT_NE(dPrimeCopy, nullptr);
    ASSERT_NE(rSquaredCopy, nullptr);
    EXPECT_EQ(dPrimeCopy->getThresholdPassed(), fixed);
    EXPECT_EQ(rSquaredCopy->getThresholdPassed(), fixed);
    EXPECT_EQ(dPrimeCopy->getTotalCalculated(), 0u);
    EXPECT_EQ(rSquaredCopy->getTotalCalculated(), 0u);
    EXPECT_EQ(evaluateAndWrite(dynamic_cast<DPrime&>(*dPrimeCopy), example, diagonal), dPrimeRow);
    EXPECT_EQ(evaluateAndWrite(dynamic_cast<RSquared&>(*rSquaredCopy), example, diagonal), rSquaredRow);
  }
}

TEST_F(LinkageStatisticTest, SummariesCountCalculatedPairsOnly) {
  DPrime dPrime;
  RSquared rSquared;
  evaluateAndWrite(dPrime, example, product);
  evaluateAndWrite(dPrime, example, product);
  evaluateAndWrite(rSquared, example, product);
  EXPECT_EQ(summary(dPrime), "Statistic: D'\nTotal SNP pairs calculated: 2\n\n");
  EXPECT_EQ(summary(rSquared), "Statistic: R^2\nTotal SNP pairs calculated: 1\n\n");
  const test::LogCapture log;
  dPrime.outputTotalCounts();
  EXPECT_EQ(log.text(), "Total SNP pairs calculated: 2\n");
}

}  // namespace
}  // namespace quiva
