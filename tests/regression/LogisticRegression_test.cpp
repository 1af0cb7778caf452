#include "regression/LogisticRegression.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "numeric/Distributions.h"
#include "reference/FixedSNPWindow.h"
#include "reference/RegressionFiles.h"
#include "reference/RegressionRows.h"
#include "support/GenotypeTables.h"
#include "support/LaneChecks.h"

namespace quiva {
namespace {

using test::makeTable;

/// A logistic test over the subjects of one dataset: the pair's codes are
/// put in two fixed windows and counted into the two tables, as the driver
/// does.
class LogisticRegressionTest : public ::testing::Test {
 protected:
  std::unique_ptr<LogisticRegression> make(const test::Dataset& data, double p = 1.0, bool covariates = false,
                                           const std::string& selection = "") {
    auto statistic = std::make_unique<LogisticRegression>(p);
    test::Fileset fam{dir, "data"};
    for (std::uint8_t status : data.statuses) fam.phenotypes.push_back(std::to_string(status));
    fam.writeFam();
    if (covariates) {
      const std::size_t k = data.covariates.front() ? data.covariates.front()->size() : 2;
      test::writeFile(dir.file("covariates.txt"), test::covariateFileText(data.covariates, k));
      statistic->setCovariateFile(dir.file("covariates.txt"));
      statistic->setCovariateNames(selection);
    }
    statistic->setSubjects(Subjects::read(fam.famFileName()));
    return statistic;
  }
  /// The pair of the two windows and the two tables.
  PairView pair() const {
    return PairView{window1.getSNPNumber(), window2.getSNPNumber(), &cases, &controls, &window1, &window2};
  }
  void evaluate(LogisticRegression& statistic, const test::PairSubjects& d) {
    window1.setCodes(d.anchor);
    window2.setCodes(d.partner);
    cases.resetCounts();
    controls.resetCounts();
    for (std::size_t s = 0; s < d.anchor.size(); ++s) {
      if (d.statuses[s] == 2) cases.addCount(d.anchor[s], d.partner[s]);
      if (d.statuses[s] == 1) controls.addCount(d.anchor[s], d.partner[s]);
    }
    statistic.setThresholdPassedFalse();
    statistic.evaluateStatistic(pair());
  }
  std::string row(LogisticRegression& statistic) const {
    RowText text;
    statistic.outputResults(text, pair());
    return std::string(text.view());
  }

  test::TempDir dir;
  JointGenotypeCounts cases, controls;
  test::FixedSNPWindow window1{{}}, window2{{}};
};

/// Simulated subjects: SNPs 1 and 2 interact, SNP 3 is independent, SNP 4 is
/// rare; missing codes, unknown statuses and, with covariates, subjects
/// with missing covariates.
test::Dataset simulated(std::uint64_t seed, std::size_t noOfCovariates) {
  test::Rng rng(seed);
  test::Simulation sim;
  sim.subjects = 700;
  sim.noOfCovariates = noOfCovariates;
  sim.effects = {-0.6, 0.25, 0.15, 0.45};
  sim.covariateEffects = {0.6, -0.4};
  sim.missingCovariates = 0.04;
  return test::simulateDataset(rng, sim, {0.3, 0.35, 0.2, 0.06});
}

TEST_F(LogisticRegressionTest, AgreesWithAnIndependentMaximumLikelihoodFit) {
  for (std::size_t noOfCovariates : {0u, 2u}) {
    SCOPED_TRACE(noOfCovariates);
    const test::Dataset data = simulated(31 + noOfCovariates, noOfCovariates);
    auto statistic = make(data, 1.0, noOfCovariates != 0);
    // Every pair, in scan order, so that remembered estimates are reused.
    for (std::size_t i = 1; i <= 4; ++i) {
      for (std::size_t j = i + 1; j <= 4; ++j) {
        SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
        const test::PairSubjects d = data.pair(i, j);
        evaluate(*statistic, d);
        const test::ReferenceColumns expected = test::referenceLogistic(d, noOfCovariates != 0);
        ASSERT_TRUE(expected.fitted);
        ASSERT_EQ(statistic->getM3FitStatus(), FitStatus::fitted);
        ASSERT_EQ(statistic->getM4FitStatus(), FitStatus::fitted);
        EXPECT_NEAR(statistic->getModel().getParameter(4), expected.beta, 1e-6 * std::fabs(expected.beta));
        EXPECT_NEAR(statistic->getTestStatistic(), expected.statistic, 1e-6 * expected.statistic + 1e-9);
        EXPECT_TRUE(statistic->getThresholdPassed());
      }
    }
    EXPECT_EQ(statistic->getTotalCalculated(), 6u);
    EXPECT_EQ(statistic->getTotalPassed(), 6u);
  }
}

// With covariates the fits run on vector kernels, with exp and ln of their
// own and the subjects' sums in another order: they may move a result only
// as far as evaluating the same formula in another order can. The
// chi-square is twice the difference of two likelihoods of hundreds or
// thousands of subjects, whose last bits any order of summation moves (on
// the benchmark scans the subject-by-subject fits summed in reverse order
// move chi-squares by up to 7e-11): it agrees to 1e-9 max(1, chi^2), and the
// printed standard error |b| / chi and the p-value follow from it. The
// coefficients agree to 1e-9 relative, above 1e-12. Statuses agree, and
// pass decisions for every pair not within that distance of the threshold.
// A scan of all pairs in order, so that remembered estimates carry over as
// in a run; strong and weak interactions, small and large chi-squares.
TEST_F(LogisticRegressionTest, WithCovariatesTheKernelsAgreeWithTheSubjectBySubjectFits) {
  int compared = 0;
  for (double interaction : {0.45, 0.05}) {
    test::Rng rng(91);
    test::Simulation sim;
    sim.subjects = 700;
    sim.noOfCovariates = 2;
    sim.effects = {-0.6, 0.25, 0.15, interaction};
    sim.covariateEffects = {0.6, -0.4};
    sim.missingCovariates = 0.04;
    const test::Dataset data = test::simulateDataset(rng, sim, {0.3, 0.35, 0.2, 0.06, 0.45, 0.1, 0.25, 0.4, 0.15});
    const double p = 0.05;
    auto fast = make(data, p, true);
    auto plain = make(data, p, true);
    plain->setSubjectBySubject(true);
    for (std::size_t i = 1; i <= data.snps.size(); ++i) {
      for (std::size_t j = i + 1; j <= data.snps.size(); ++j) {
        SCOPED_TRACE(std::to_string(interaction) + ": " + std::to_string(i) + "," + std::to_string(j));
        const test::PairSubjects d = data.pair(i, j);
        evaluate(*fast, d);
        evaluate(*plain, d);
        ASSERT_EQ(fast->getM3FitStatus(), plain->getM3FitStatus());
        ASSERT_EQ(fast->getM4FitStatus(), plain->getM4FitStatus());
        const double chiSq = fast->getTestStatistic(), expected = plain->getTestStatistic();
        const double distance = 1e-9 * std::max(1.0, expected);
        if (std::fabs(expected - getChiSqThreshold(p)) > distance) {
          EXPECT_EQ(fast->getThresholdPassed(), plain->getThresholdPassed());
        }
        if (plain->getM4FitStatus() != FitStatus::fitted) continue;
        ++compared;
        const double b = fast->getModel().getParameter(4), expectedB = plain->getModel().getParameter(4);
        EXPECT_NEAR(b, expectedB, 1e-9 * std::fabs(expectedB) + 1e-12);
        EXPECT_NEAR(chiSq, expected, distance);
        if (expected > 0 && chiSq > 0) {
          const double se = std::fabs(b) / std::sqrt(chiSq), expectedSE = std::fabs(expectedB) / std::sqrt(expected);
          EXPECT_NEAR(se, expectedSE, expectedSE * (1e-9 + 0.5 * distance / expected));
        }
        // Within 1e-9 max(1, chi^2) in ln p, or between the p-values of the
        // chi-squares that distance away.
        const double lnP = std::log(getPvalueChiSq1DF(chiSq));
        if (std::fabs(lnP - std::log(getPvalueChiSq1DF(expected))) > 1e-9 * std::max(1.0, expected)) {
          EXPECT_GE(lnP, std::log(getPvalueChiSq1DF(expected + distance)) - 1e-12);
          EXPECT_LE(lnP, std::log(getPvalueChiSq1DF(std::max(0.0, expected - distance))) + 1e-12);
        }
      }
    }
  }
  EXPECT_GT(compared, 60);
}

/// Two fits of one pair ended on the same bits: statuses, chi-square,
/// parameters, decision and row.
void expectSameFits(LogisticRegression& fast, LogisticRegression& general, const std::string& row,
                    const std::string& generalRow) {
  ASSERT_EQ(fast.getM3FitStatus(), general.getM3FitStatus());
  ASSERT_EQ(fast.getM4FitStatus(), general.getM4FitStatus());
  test::expectSameBits(fast.getTestStatistic(), general.getTestStatistic(), "chi-square", 0);
  for (unsigned k = 1; k <= 4; ++k) {
    test::expectSameBits(fast.getModel().getParameter(k), general.getModel().getParameter(k), "parameter", k);
  }
  EXPECT_EQ(fast.getThresholdPassed(), general.getThresholdPassed());
  EXPECT_EQ(row, generalRow);
}

// Without covariates the fits run on the occupied cells through
// TableLogisticFit, which must take FindFit's steps on the model exactly.
// Pairs of simulated SNPs, common and rare, with missing codes, anchor by
// anchor as a scan takes them; then random and edge tables one after the
// other under one anchor, so that every starting point carries over,
// including fits that fail or stop at the iteration limit.
TEST_F(LogisticRegressionTest, WithoutCovariatesTheTableFitsAreTheGeneralFitsBitForBit) {
  test::Rng rng(97);
  test::Simulation sim;
  sim.subjects = 400;
  sim.missingCodes = 0.05;
  sim.effects = {-0.4, 0.3, -0.2, 0.5};
  const test::Dataset data =
      test::simulateDataset(rng, sim, {0.3, 0.45, 0.02, 0.2, 0.005, 0.1, 0.4, 0.01, 0.25, 0.35, 0.05, 0.15});
  auto fast = make(data, 0.05);
  auto general = make(data, 0.05);
  general->setGeneralFit(true);
  for (std::size_t i = 1; i <= data.snps.size(); ++i) {
    for (std::size_t j = i + 1; j <= data.snps.size(); ++j) {
      SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
      const test::PairSubjects d = data.pair(i, j);
      evaluate(*fast, d);
      const std::string fastRow = row(*fast);
      evaluate(*general, d);
      expectSameFits(*fast, *general, fastRow, row(*general));
    }
  }

  const std::vector<JointGenotypeCounts> tables = test::laneTestTables(400, 5);
  std::mt19937_64 random(8);
  std::size_t fitted = 0;
  for (std::size_t t = 0; t + 1 < tables.size(); ++t) {
    SCOPED_TRACE(t);
    // Now and then controls like the cases, a single cell, or a zero row.
    const JointGenotypeCounts caseTable = tables[t];
    JointGenotypeCounts controlTable = random() % 8 == 0 ? caseTable : tables[t + 1];
    if (random() % 16 == 0) controlTable = test::makeTable({0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::string rows[2];
    LogisticRegression* statistics[2] = {fast.get(), general.get()};
    for (int k = 0; k < 2; ++k) {
      cases = caseTable;
      controls = controlTable;
      statistics[k]->setThresholdPassedFalse();
      statistics[k]->evaluateStatistic(pair());
      rows[k] = row(*statistics[k]);
    }
    expectSameFits(*fast, *general, rows[0], rows[1]);
    fitted += fast->getM4FitStatus() == FitStatus::fitted;
  }
  EXPECT_GT(fitted, 100u);
}

TEST_F(LogisticRegressionTest, TheResultsRowShowsTheEstimateItsStandardErrorAndTheChiSquare) {
  const test::Dataset data = simulated(35, 0);
  auto statistic = make(data);
  evaluate(*statistic, data.pair(1, 2));
  const std::vector<std::string> fields = test::tokens(row(*statistic));
  ASSERT_EQ(fields.size(), 4u);
  const double b = std::stod(fields[0]), se = std::stod(fields[1]), chiSq = std::stod(fields[2]);
  // The planted interaction is found.
  EXPECT_GT(chiSq, 5);
  EXPECT_NEAR(std::fabs(b) / se, std::sqrt(chiSq), 1e-5 * std::sqrt(chiSq));
  EXPECT_NEAR(std::stod(fields[3]), test::chiSquarePvalue(chiSq), 1e-5 * test::chiSquarePvalue(chiSq));

  std::ostringstream header;
  statistic->outputHeader(header);
  EXPECT_EQ(header.str(), "LR_LOG_OR LR_SE LR_CHISQ LR_P");
  statistic->setSuppressResults(true);
  EXPECT_EQ(row(*statistic), "");
}

TEST_F(LogisticRegressionTest, DataWithoutAnEstimateAreUnsupportedOrFindNoFit) {
  // Cells n(0,0), n(0,1), .., n(2,2).
  struct Case {
    const char* name;
    std::array<std::uint32_t, 9> cases, controls;
    FitStatus m3, m4;
  };
  const Case cases_[] = {
      // The data checks fail: unsupportedByData.
      {"anchor monomorphic", {20, 15, 5, 0, 0, 0, 0, 0, 0}, {25, 10, 5, 0, 0, 0, 0, 0, 0},
       FitStatus::unsupportedByData, FitStatus::unsupportedByData},
      {"partner monomorphic", {20, 0, 0, 15, 0, 0, 5, 0, 0}, {25, 0, 0, 10, 0, 0, 5, 0, 0},
       FitStatus::unsupportedByData, FitStatus::unsupportedByData},
      {"equal codes", {20, 0, 0, 0, 15, 0, 0, 0, 5}, {25, 0, 0, 0, 10, 0, 0, 0, 5},
       FitStatus::unsupportedByData, FitStatus::unsupportedByData},
      {"no double carriers", {20, 15, 5, 12, 0, 0, 4, 0, 0}, {25, 10, 5, 14, 0, 0, 6, 0, 0},
       FitStatus::fitted, FitStatus::unsupportedByData},
      // The likelihood has no finite maximum: notFound.
      {"complete separation", {0, 0, 5, 0, 6, 4, 3, 2, 7}, {9, 6, 0, 5, 0, 0, 0, 0, 0},
       FitStatus::notFound, FitStatus::notFound},
      {"quasi-complete separation of the interaction", {9, 6, 0, 5, 4, 0, 0, 0, 0}, {8, 7, 0, 6, 0, 0, 0, 0, 0},
       FitStatus::fitted, FitStatus::notFound},
      {"a rare SNP whose carriers are cases", {30, 20, 5, 1, 1, 0, 0, 0, 0}, {40, 25, 6, 0, 0, 0, 0, 0, 0},
       FitStatus::notFound, FitStatus::notFound},
      // Singular designs that pass the data checks, notFound as for an exactly
      // zero pivot: the anchor's code is 1 for everyone (the intercept's
      // column), the partner's is 2 minus the anchor's, and the only carrier
      // cell has partner code 1 (the product equals the anchor's code).
      {"a constant anchor code", {0, 0, 0, 10, 12, 3, 0, 0, 0}, {0, 0, 0, 11, 9, 4, 0, 0, 0},
       FitStatus::notFound, FitStatus::notFound},
      {"a recoded copy", {0, 0, 8, 0, 12, 0, 5, 0, 0}, {0, 0, 9, 0, 10, 0, 4, 0, 0},
       FitStatus::notFound, FitStatus::notFound},
      {"one carrier cell", {30, 20, 5, 0, 2, 0, 0, 0, 0}, {40, 25, 6, 0, 1, 0, 0, 0, 0},
       FitStatus::fitted, FitStatus::notFound},
  };
  const test::Dataset data = simulated(36, 0);
  auto statistic = make(data, 0.5);
  for (const Case& c : cases_) {
    SCOPED_TRACE(c.name);
    cases = makeTable(c.cases);
    controls = makeTable(c.controls);
    statistic->setThresholdPassedFalse();
    statistic->evaluateStatistic(pair());
    EXPECT_EQ(statistic->getM3FitStatus(), c.m3);
    EXPECT_EQ(statistic->getM4FitStatus(), c.m4);
    EXPECT_EQ(statistic->getTestStatistic(), 0);
    EXPECT_EQ(row(*statistic), "NA NA NA NA");
    EXPECT_FALSE(statistic->getThresholdPassed());
  }
  EXPECT_EQ(statistic->getTotalCalculated(), std::size(cases_));
  EXPECT_EQ(statistic->getTotalPassed(), 0u);
}

TEST_F(LogisticRegressionTest, WithCovariatesFitsWithoutAFiniteEstimateFindNoFit) {
  struct Case {
    const char* name;
    std::function<void(test::Dataset&)> change;
    FitStatus m3, m4;
  };
  const Case cases_[] = {
      {"a covariate that separates completely",
       [](test::Dataset& d) {
         for (std::size_t s = 0; s < d.statuses.size(); ++s) {
           if (d.covariates[s]) (*d.covariates[s])[0] = (d.statuses[s] == 2 ? 1 : -1) * (1 + 0.01 * (s % 7));
         }
       },
       FitStatus::notFound, FitStatus::notFound},
      {"a covariate that is nonzero for some cases only",
       [](test::Dataset& d) {
         for (std::size_t s = 0; s < d.statuses.size(); ++s) {
           if (d.covariates[s]) (*d.covariates[s])[0] = d.statuses[s] == 2 && s % 5 == 0 ? 1 : 0;
         }
       },
       FitStatus::notFound, FitStatus::notFound},
      {"a rare SNP whose carriers are cases",
       [](test::Dataset& d) {
         for (std::size_t s = 0; s < d.statuses.size(); ++s) d.snps[0][s] = s < 40 && d.statuses[s] == 2 && s % 4 == 0;
       },
       FitStatus::notFound, FitStatus::notFound},
      {"double carriers all cases",
       [](test::Dataset& d) {
         for (std::size_t s = 0; s < d.statuses.size(); ++s) {
           const int a = d.snps[0][s], b = d.snps[1][s];
           if (a != 3 && b != 3 && a * b > 0 && d.statuses[s] != 0) d.statuses[s] = 2;
         }
       },
       FitStatus::fitted, FitStatus::notFound},
      // Singular designs.
      {"a SNP paired with itself", [](test::Dataset& d) { d.snps[1] = d.snps[0]; },
       FitStatus::notFound, FitStatus::notFound},
      {"a covariate equal to the anchor code",
       [](test::Dataset& d) {
         for (std::size_t s = 0; s < d.statuses.size(); ++s) {
           if (d.snps[0][s] == 3) d.snps[0][s] = 0;
           if (d.covariates[s]) (*d.covariates[s])[1] = d.snps[0][s];
         }
       },
       FitStatus::notFound, FitStatus::notFound},
  };
  for (const Case& c : cases_) {
    SCOPED_TRACE(c.name);
    test::Dataset data = simulated(44, 2);
    c.change(data);
    auto statistic = make(data, 0.5, true);
    const test::PairSubjects d = data.pair(1, 2);
    evaluate(*statistic, d);
    EXPECT_EQ(statistic->getM3FitStatus(), c.m3);
    EXPECT_EQ(statistic->getM4FitStatus(), c.m4);
    EXPECT_EQ(row(*statistic), "NA NA NA NA");
    // The independent fit finds no finite maximum either.
    EXPECT_FALSE(test::referenceLogistic(d, true).fitted);
  }
}

/// The fit of a pair starts from the estimates of the earlier pairs of its
/// anchor only: it comes out the same whichever anchor came before.
TEST_F(LogisticRegressionTest, APairsResultDependsOnlyOnItsAnchorAndThePartnersBeforeIt) {
  for (std::size_t noOfCovariates : {0u, 2u}) {
    SCOPED_TRACE(noOfCovariates);
    test::Rng rng(45);
    test::Simulation sim;
    sim.subjects = 120;
    sim.noOfCovariates = noOfCovariates;
    sim.covariateEffects = {0.6, -0.4};
    const std::vector<double> mafs = {0.3, 0.35, 0.2, 0.45, 0.1, 0.4, 0.25, 0.15, 0.5, 0.3, 0.2, 0.35};
    const test::Dataset data = test::simulateDataset(rng, sim, mafs);
    // Each SNP as the anchor of all later ones, alone or after every anchor before it.
    for (std::size_t i = 2; i < mafs.size(); ++i) {
      std::vector<std::string> alone, afterOthers;
      for (std::vector<std::string>* rows : {&alone, &afterOthers}) {
        auto statistic = make(data, 1.0, noOfCovariates != 0);
        for (std::size_t earlier = 1; earlier < i && rows == &afterOthers; ++earlier) {
          for (std::size_t j = earlier + 1; j <= mafs.size(); ++j) evaluate(*statistic, data.pair(earlier, j));
        }
        for (std::size_t j = i + 1; j <= mafs.size(); ++j) {
          evaluate(*statistic, data.pair(i, j));
          rows->push_back(row(*statistic));
        }
      }
      EXPECT_EQ(afterOthers, alone) << i;
    }
  }
}

TEST_F(LogisticRegressionTest, NoInteractionGivesChiSquareZeroAndNoStandardError) {
  // Cases and controls alike in every cell: every estimate is 0 and M4 adds nothing.
  const test::Dataset data = simulated(37, 0);
  auto statistic = make(data, 1.0);
  cases = makeTable({10, 8, 3, 9, 6, 2, 3, 2, 1});
  controls = cases;
  statistic->evaluateStatistic(pair());
  EXPECT_EQ(statistic->getTestStatistic(), 0);
  EXPECT_EQ(row(*statistic), "0 NA 0 1");
  // Threshold 1: a chi-square of 0 passes.
  EXPECT_TRUE(statistic->getThresholdPassed());
}

TEST_F(LogisticRegressionTest, WithoutCovariatesOnlyTheTablesAreRead) {
  // No windows and a billion subjects in the tables: the fit visits no
  // subject, so its cost does not grow with their number.
  const test::Dataset data = simulated(42, 0);
  auto statistic = make(data);
  PairView tablesOnly = pair();
  tablesOnly.window1 = nullptr;
  tablesOnly.window2 = nullptr;
  cases = makeTable({200000000, 100000000, 20000000, 90000000, 60000000, 10000000, 10000000, 9000000, 5000000});
  controls = makeTable({210000000, 90000000, 20000000, 95000000, 40000000, 10000000, 10000000, 5000000, 2000000});
  statistic->evaluateStatistic(tablesOnly);
  ASSERT_EQ(statistic->getM4FitStatus(), FitStatus::fitted);
  // The same tables scaled down by 10^6 give the same estimate (the
  // estimates depend on the cell proportions only).
  const double billion = statistic->getModel().getParameter(4);
  cases = makeTable({200, 100, 20, 90, 60, 10, 10, 9, 5});
  controls = makeTable({210, 90, 20, 95, 40, 10, 10, 5, 2});
  statistic->evaluateStatistic(tablesOnly);
  EXPECT_NEAR(statistic->getModel().getParameter(4), billion, 1e-6 * std::fabs(billion));
}

TEST_F(LogisticRegressionTest, ThresholdsOfOneOrMorePassEveryPair) {
  const test::Dataset data = simulated(38, 0);
  for (double p : {1.0, 5.0}) {
    auto statistic = make(data, p);
    EXPECT_EQ(statistic->getThresholdCC(), 0);
    cases = makeTable({20, 15, 5, 0, 0, 0, 0, 0, 0});
    controls = cases;
    statistic->evaluateStatistic(pair());
    EXPECT_TRUE(statistic->getThresholdPassed()) << "a pair the data cannot support passes too";
  }
  // The default threshold 1e-4 is the chi-square value 15.1367.
  auto statistic = make(data, 0.0001);
  EXPECT_NEAR(statistic->getThresholdCC(), 15.136705, 1e-5);
  statistic->setThresholdCC(1.5);
  EXPECT_EQ(statistic->getThresholdCC(), 0);
}

TEST_F(LogisticRegressionTest, WithCovariatesTheDataChecksAreNotRunAndTheTablesAreNotNeeded) {
  const test::Dataset data = simulated(39, 2);
  auto without = make(data);
  EXPECT_TRUE(without->getCalcJointGenotypes());
  EXPECT_EQ(without->getTablesRead(), GenotypeTables::both);
  auto statistic = make(data, 1.0, true);
  EXPECT_FALSE(statistic->getCalcJointGenotypes());
  EXPECT_EQ(statistic->getTablesRead(), GenotypeTables::none);
  // A monomorphic anchor makes the Hessian singular: no fit is found (notFound), never unsupportedByData.
  test::PairSubjects d = data.pair(1, 2);
  d.anchor.assign(d.anchor.size(), 0);
  evaluate(*statistic, d);
  EXPECT_EQ(statistic->getM3FitStatus(), FitStatus::notFound);
  EXPECT_EQ(statistic->getM4FitStatus(), FitStatus::notFound);
  EXPECT_EQ(row(*statistic), "NA NA NA NA");
  // The next pair is fitted as if the failure had not happened.
  const test::PairSubjects next = data.pair(1, 3);
  evaluate(*statistic, next);
  const test::ReferenceColumns expected = test::referenceLogistic(next, true);
  EXPECT_NEAR(statistic->getTestStatistic(), expected.statistic, 1e-6 * expected.statistic);

  std::ostringstream header;
  statistic->outputHeader(header);
  EXPECT_EQ(header.str(), "LR_COVAR_LOG_OR LR_COVAR_SE LR_COVAR_CHISQ LR_COVAR_P");
}

TEST_F(LogisticRegressionTest, ASelectedCovariateSubsetIsUsed) {
  const test::Dataset data = simulated(40, 2);
  auto statistic = make(data, 1.0, true, "c2");
  ASSERT_EQ(statistic->getCovariateData()->getNoOfCovariates(), 1u);
  test::PairSubjects d = data.pair(1, 2);
  // The reference sees only the second covariate.
  for (auto& z : d.covariates) {
    if (z) z = std::vector<double>{(*z)[1]};
  }
  evaluate(*statistic, d);
  const test::ReferenceColumns expected = test::referenceLogistic(d, true);
  EXPECT_NEAR(statistic->getModel().getParameter(4), expected.beta, 1e-6 * std::fabs(expected.beta));
  EXPECT_NEAR(statistic->getTestStatistic(), expected.statistic, 1e-6 * expected.statistic);
}

TEST_F(LogisticRegressionTest, TheSummaryNamesTheCovariatesAndTheThreshold) {
  const test::Dataset data = simulated(41, 2);
  struct Case {
    bool covariates;
    const char* selection;
    double missing;
    std::string line;
  };
  const Case cases_[] = {
      {false, "", -9, ""},
      {true, "", -9, "Covariate file: %s (using all covariates, with missing value -9)\n"},
      {true, "1-2", -1.5, "Covariate file: %s (using covariate(s) \"1-2\" with missing value -1.5)\n"},
  };
  for (const Case& c : cases_) {
    auto statistic = std::make_unique<LogisticRegression>(0.0001);
    if (c.covariates) {
      statistic->setCovariateFile("cov.txt");
      statistic->setCovariateNames(c.selection);
      statistic->setCovariateMissingValue(c.missing);
    }
    std::string line = c.line;
    if (!line.empty()) line.replace(line.find("%s"), 2, "cov.txt");
    const test::LogCapture log;
    statistic->outputSummaryResults();
    EXPECT_EQ(log.text(), "Test Statistic: Logistic Regression\n" + line +
                                                     "P-value threshold for case/control results: 0.0001\n"
                                                     "Total SNP pairs calculated: 0\n"
                                                     "Total SNP pair statistics passing threshold: 0\n\n");
  }
}

}  // namespace
}  // namespace quiva
