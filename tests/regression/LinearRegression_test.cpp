#include "regression/LinearRegression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "numeric/Distributions.h"
#include "reference/FixedSNPWindow.h"
#include "reference/RegressionFiles.h"
#include "reference/RegressionRows.h"

namespace quiva {
namespace {

std::string exactText(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

/// A linear test over subjects whose traits are written into the `.fam`
/// file (missing traits as -9 or, every third one, as "NA").
class LinearRegressionTest : public ::testing::Test {
 protected:
  std::unique_ptr<LinearRegression> make(const std::vector<double>& traits, double p = 1.0,
                                         const std::vector<std::optional<std::vector<double>>>& covariates = {},
                                         std::size_t noOfCovariates = 0) {
    auto statistic = std::make_unique<LinearRegression>(p);
    test::Fileset fam{dir, "data"};
    int missing = 0;
    for (double y : traits) fam.phenotypes.push_back(y == -9 && ++missing % 3 == 0 ? "NA" : exactText(y));
    fam.writeFam();
    if (!covariates.empty()) {
      test::writeFile(dir.file("covariates.txt"), test::covariateFileText(covariates, noOfCovariates));
      statistic->setCovariateFile(dir.file("covariates.txt"));
    }
    statistic->setSubjects(Subjects::read(fam.famFileName()));
    return statistic;
  }
  /// The pair of the two windows.
  PairView pair() const {
    return PairView{window1.getSNPNumber(), window2.getSNPNumber(), nullptr, nullptr, &window1, &window2};
  }
  void evaluate(LinearRegression& statistic, const std::vector<GenotypeCode>& anchor,
                const std::vector<GenotypeCode>& partner) {
    window1.setCodes(anchor);
    window2.setCodes(partner);
    statistic.setThresholdPassedFalse();
    statistic.evaluateStatistic(pair());
  }
  std::string row(LinearRegression& statistic) const {
    RowText text;
    statistic.outputResults(text, pair());
    return std::string(text.view());
  }

  /// For every ordered pair of the data's SNPs, at thresholds around the
  /// pair's p-value: the statistic decides and writes as the exact fits do
  /// (threshold 1 always fits exactly).
  void expectScreenDecidesAsTheExactFits(const test::Dataset& data, std::size_t noOfCovariates) {
    auto makeAt = [&](double threshold) {
      return noOfCovariates == 0 ? make(data.traits, threshold)
                                 : make(data.traits, threshold, data.covariates, noOfCovariates);
    };
    auto exact = makeAt(1.0);
    for (std::size_t i = 0; i < data.snps.size(); ++i) {
      for (std::size_t j = 0; j < data.snps.size(); ++j) {
        if (i == j) continue;
        evaluate(*exact, data.snps[i], data.snps[j]);
        const double p = exact->getPvalue();
        const std::string exactRow = row(*exact);
        for (double threshold : {1e-4, 0.05, 0.5, 0.99, p, std::nextafter(p, 0.0)}) {
          auto screened = makeAt(threshold);
          evaluate(*screened, data.snps[i], data.snps[j]);
          EXPECT_EQ(screened->getThresholdPassed(), p <= threshold) << i << ' ' << j << ' ' << threshold;
          EXPECT_EQ(screened->getTotalPassed(), p <= threshold ? 1u : 0u);
          EXPECT_EQ(row(*screened), exactRow);
          EXPECT_EQ(screened->getPvalue(), p);
        }
      }
    }
  }

  test::TempDir dir;
  test::FixedSNPWindow window1{{}}, window2{{}};
};

test::Dataset simulated(std::uint64_t seed, std::size_t noOfCovariates, std::size_t subjects = 400) {
  test::Rng rng(seed);
  test::Simulation sim;
  sim.subjects = subjects;
  sim.noOfCovariates = noOfCovariates;
  sim.effects = {1.0, 0.3, -0.2, 0.25};
  sim.covariateEffects = {0.8, -0.5, 0.2};
  sim.noise = 1.5;
  return test::simulateDataset(rng, sim, {0.3, 0.35, 0.2, 0.08});
}

TEST_F(LinearRegressionTest, AgreesWithAnIndependentLeastSquaresFit) {
  for (std::size_t noOfCovariates : {0u, 2u}) {
    SCOPED_TRACE(noOfCovariates);
    const test::Dataset data = simulated(51 + noOfCovariates, noOfCovariates);
    auto statistic = noOfCovariates == 0 ? make(data.traits) : make(data.traits, 1.0, data.covariates, noOfCovariates);
    for (std::size_t i = 1; i <= 4; ++i) {
      for (std::size_t j = i + 1; j <= 4; ++j) {
        SCOPED_TRACE(std::to_string(i) + "," + std::to_string(j));
        const test::PairSubjects d = data.pair(i, j);
        evaluate(*statistic, d.anchor, d.partner);
        const test::ReferenceColumns expected = test::referenceLinear(d, noOfCovariates != 0);
        ASSERT_TRUE(expected.fitted);
        ASSERT_EQ(statistic->getM3FitStatus(), FitStatus::fitted);
        ASSERT_EQ(statistic->getM4FitStatus(), FitStatus::fitted);
        const double beta = statistic->getModel().getParameter(4);
        const double se = statistic->calculateSE();
        const double f = statistic->getFStatistic();
        EXPECT_NEAR(beta, expected.beta, 1e-9 * std::fabs(expected.beta));
        EXPECT_NEAR(se, expected.se, 1e-9 * expected.se);
        EXPECT_NEAR(f, expected.statistic, 1e-8 * expected.statistic + 1e-12);
        // The partial F test of one coefficient is the square of its t statistic.
        EXPECT_NEAR((beta / se) * (beta / se), f, 1e-8 * f + 1e-12);
        EXPECT_NEAR(statistic->getPvalue(), expected.p, 1e-8 * expected.p);
      }
    }
  }
}

TEST_F(LinearRegressionTest, TheResultsRowShowsTheEstimateItsStandardErrorAndTheFTest) {
  const test::Dataset data = simulated(55, 0);
  auto statistic = make(data.traits);
  const test::PairSubjects d = data.pair(1, 2);
  evaluate(*statistic, d.anchor, d.partner);
  const test::ReferenceColumns expected = test::referenceLinear(d, false);
  EXPECT_EQ(test::compareResults(row(*statistic), test::formatColumns(expected)), "");
  std::ostringstream header;
  statistic->outputHeader(header);
  EXPECT_EQ(header.str(), "LIN_BETA LIN_BETA_SE LIN_FSTAT LIN_P");
  statistic->setSuppressResults(true);
  EXPECT_EQ(row(*statistic), "");
  header.str("");
  statistic->outputHeader(header);
  EXPECT_EQ(header.str(), "");
}

TEST_F(LinearRegressionTest, TooFewUsableSubjectsLeaveNoFit) {
  struct Case {
    std::size_t noOfCovariates;
    std::size_t usable;
    bool fitted;
  };
  const Case cases[] = {{0, 4, false}, {0, 5, true}, {3, 7, false}, {3, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.noOfCovariates) + " covariates, " + std::to_string(c.usable) + " subjects");
    test::Rng rng(56);
    // Two more subjects than usable: one with a missing trait, one with a missing code.
    std::vector<GenotypeCode> anchor, partner;
    std::vector<double> traits;
    std::vector<std::optional<std::vector<double>>> covariates;
    const GenotypeCode codes[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {2, 2}, {0, 2}};
    for (std::size_t s = 0; s < c.usable + 2; ++s) {
      anchor.push_back(s == c.usable + 1 ? 3 : codes[s % 8][0]);
      partner.push_back(codes[s % 8][1]);
      traits.push_back(s == c.usable ? -9 : rng.normal());
      covariates.emplace_back(std::vector<double>{rng.normal(), rng.normal(), rng.normal()});
    }
    auto statistic = c.noOfCovariates == 0 ? make(traits) : make(traits, 1.0, covariates, 3);
    evaluate(*statistic, anchor, partner);
    EXPECT_EQ(statistic->getModel().getNoNonMissingSubjects(), c.usable);
    EXPECT_EQ(statistic->getM4FitStatus(), c.fitted ? FitStatus::fitted : FitStatus::notFound);
    if (c.fitted) {
      EXPECT_EQ(statistic->getDegreesOfFreedom(), 1u);
    } else {
      EXPECT_EQ(row(*statistic), "NA NA NA NA");
      EXPECT_EQ(statistic->getPvalue(), 1);
    }
  }
}

TEST_F(LinearRegressionTest, PerfectFitsPrintTheirPValueWithoutEstimates) {
  struct Case {
    const char* name;
    std::vector<double> traits;
    double threshold;
    std::string row;
    bool passed;
  };
  // Codes (0,0) (1,0) (0,1) (1,1) twice over; y = 1 + 2a + 3b + 4ab fits M4
  // exactly, y = 1 + 2a + 3b fits M3 as well. Every pivot of the elimination
  // is a power of 2 here, so the fits are exact in floating point too.
  const std::vector<GenotypeCode> anchor = {0, 1, 0, 1, 0, 1, 0, 1};
  const std::vector<GenotypeCode> partner = {0, 0, 1, 1, 0, 0, 1, 1};
  std::vector<double> interaction, additive;
  for (std::size_t s = 0; s < anchor.size(); ++s) {
    interaction.push_back(1 + 2 * anchor[s] + 3 * partner[s] + 4 * anchor[s] * partner[s]);
    additive.push_back(1 + 2 * anchor[s] + 3 * partner[s]);
  }
  const Case cases[] = {
      // An exact M4 fit with an M3 residual: F is infinite and p 0, below every threshold.
      {"M4 exact", interaction, 1e-300, "NA NA NA 0", true},
      // Both exact: F is 0/0, its p-value 1, which passes only the threshold 1.
      {"both exact", additive, 0.5, "NA NA NA 1", false},
      {"both exact, threshold 1", additive, 1, "NA NA NA 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto statistic = make(c.traits, c.threshold);
    evaluate(*statistic, anchor, partner);
    EXPECT_EQ(row(*statistic), c.row);
    EXPECT_EQ(statistic->getPvalue(), c.row == "NA NA NA 0" ? 0.0 : 1.0);
    EXPECT_EQ(statistic->getThresholdPassed(), c.passed);
  }
}

TEST_F(LinearRegressionTest, AFailedFitPrintsNAAndPassesOnlyUnderTheThresholdOne) {
  const test::Dataset data = simulated(57, 0);
  for (double threshold : {0.5, 1.0}) {
    auto statistic = make(data.traits, threshold);
    // An anchor SNP with code 0 for everyone: X'X is singular.
    const std::vector<GenotypeCode> monomorphic(data.traits.size(), 0);
    evaluate(*statistic, monomorphic, data.snps[1]);
    EXPECT_EQ(statistic->getM3FitStatus(), FitStatus::unsupportedByData);
    EXPECT_EQ(statistic->getM4FitStatus(), FitStatus::unsupportedByData);
    EXPECT_EQ(row(*statistic), "NA NA NA NA");
    EXPECT_EQ(statistic->getThresholdPassed(), threshold == 1.0);
    EXPECT_EQ(statistic->getTotalCalculated(), 1u);
  }
}

TEST_F(LinearRegressionTest, SingularDesignsPrintNA) {
  using Codes = std::vector<GenotypeCode>;
  struct Case {
    const char* name;
    std::function<void(Codes&, Codes&, test::Dataset&)> change;
    std::size_t noOfCovariates;
    FitStatus m3, m4;
  };
  const Case cases[] = {
      {"a constant anchor code", [](Codes& a, Codes&, test::Dataset&) { std::fill(a.begin(), a.end(), 1); }, 0,
       FitStatus::unsupportedByData, FitStatus::unsupportedByData},
      {"a SNP paired with itself", [](Codes& a, Codes& b, test::Dataset&) { b = a; }, 0,
       FitStatus::unsupportedByData, FitStatus::unsupportedByData},
      {"a recoded copy",
       [](Codes& a, Codes& b, test::Dataset&) {
         for (std::size_t s = 0; s < a.size(); ++s) b[s] = a[s] == 3 ? 3 : static_cast<GenotypeCode>(2 - a[s]);
       },
       0, FitStatus::unsupportedByData, FitStatus::unsupportedByData},
      // One carrier, with partner code 1: the product equals the anchor's code.
      {"one carrier",
       [](Codes& a, Codes& b, test::Dataset&) {
         std::fill(a.begin(), a.end(), 0);
         a[7] = 1;
         b[7] = 1;
       },
       0, FitStatus::fitted, FitStatus::unsupportedByData},
      {"a covariate equal to the partner code",
       [](Codes&, Codes& b, test::Dataset& d) {
         for (std::size_t s = 0; s < b.size(); ++s) {
           if (b[s] == 3) b[s] = 0;
           if (d.covariates[s]) (*d.covariates[s])[1] = b[s];
         }
       },
       2, FitStatus::unsupportedByData, FitStatus::unsupportedByData},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Dataset data = simulated(59, c.noOfCovariates);
    test::PairSubjects d = data.pair(1, 2);
    c.change(d.anchor, d.partner, data);
    d.covariates = data.covariates;
    auto statistic = c.noOfCovariates == 0 ? make(data.traits, 0.5)
                                           : make(data.traits, 0.5, data.covariates, c.noOfCovariates);
    evaluate(*statistic, d.anchor, d.partner);
    // The row makes the exact fits of a pair that the screen settled.
    EXPECT_EQ(row(*statistic), "NA NA NA NA");
    EXPECT_EQ(statistic->getM3FitStatus(), c.m3);
    EXPECT_EQ(statistic->getM4FitStatus(), c.m4);
    EXPECT_FALSE(statistic->getThresholdPassed());
    EXPECT_FALSE(test::referenceLinear(d, c.noOfCovariates != 0).fitted);
  }
  // A copy that differs in one subject is no longer singular.
  const test::Dataset data = simulated(59, 0);
  test::PairSubjects d = data.pair(1, 1);
  d.partner[3] = d.anchor[3] == 2 ? 0 : 2;
  auto statistic = make(data.traits);
  evaluate(*statistic, d.anchor, d.partner);
  const test::ReferenceColumns expected = test::referenceLinear(d, false);
  ASSERT_TRUE(expected.fitted);
  ASSERT_EQ(statistic->getM4FitStatus(), FitStatus::fitted);
  EXPECT_NEAR(statistic->getModel().getParameter(4), expected.beta, 1e-6 * std::fabs(expected.beta));
}

TEST_F(LinearRegressionTest, ThresholdsAreClampedToTheUnitInterval) {
  struct Case {
    double given, stored;
  };
  const Case cases[] = {{5, 1}, {1, 1}, {0.01, 0.01}, {0, 0}, {-1, 0}};
  for (const Case& c : cases) {
    LinearRegression statistic(c.given);
    EXPECT_EQ(statistic.getPvalueThreshold(), c.stored);
    LinearRegression other(0.5);
    other.setThreshold(c.given);
    EXPECT_EQ(other.getPvalueThreshold(), c.stored);
    EXPECT_EQ(statistic.getThresholdCC(), 0);
  }
  // A p-value at the threshold passes.
  const test::Dataset data = simulated(58, 0);
  auto probe = make(data.traits, 1.0);
  evaluate(*probe, data.snps[0], data.snps[1]);
  const double p = probe->getPvalue();
  for (double threshold : {p, std::nextafter(p, 0.0)}) {
    auto statistic = make(data.traits, threshold);
    evaluate(*statistic, data.snps[0], data.snps[1]);
    EXPECT_EQ(statistic->getThresholdPassed(), threshold == p);
  }
}

// Without covariates a pair far from the threshold is settled by a screen on
// per-cell sums, and its exact fits are made only when its row is written:
// the pass decisions, totals and rows must be those of the exact fits alone
// (threshold 1 always fits exactly). Thresholds at a pair's own p-value and
// just below it probe the margin of the screen.
TEST_F(LinearRegressionTest, TheScreenDecidesAsTheExactFits) {
  for (std::uint64_t seed : {71u, 72u, 73u}) {
    SCOPED_TRACE(seed);
    expectScreenDecidesAsTheExactFits(simulated(seed, 0, 700), 0);
  }
}

// With covariates the screen works from precomputed parts of the normal
// equations and a bound on its error: again only the exact fits decide.
// Covariates and traits far from 0 relative to their spread (a birth year, a
// trait in other units) make the exact fits themselves lose digits, which
// the bound must cover.
TEST_F(LinearRegressionTest, WithCovariatesTheScreenDecidesAsTheExactFits) {
  struct Shift {
    double covariate, trait;
  };
  for (const Shift shift : {Shift{0, 0}, Shift{1950, 0}, Shift{1e4, 1e3}}) {
    test::Dataset data = simulated(81, 2, 600);
    for (auto& row : data.covariates) {
      if (row) (*row)[0] = shift.covariate + (*row)[0] / 10;
    }
    for (double& y : data.traits) {
      if (y != -9) y += shift.trait;
    }
    SCOPED_TRACE(shift.covariate);
    expectScreenDecidesAsTheExactFits(data, 2);
  }
}

TEST_F(LinearRegressionTest, TheTestReadsNoJointGenotypeTables) {
  const test::Dataset data = simulated(59, 2, 60);
  EXPECT_FALSE(make(data.traits)->getCalcJointGenotypes());
  EXPECT_FALSE(make(data.traits, 1.0, data.covariates, 2)->getCalcJointGenotypes());
  EXPECT_EQ(make(data.traits)->getTablesRead(), GenotypeTables::none);
}

TEST_F(LinearRegressionTest, TheSummaryNamesTheCovariatesAndTheThreshold) {
  struct Case {
    const char* file;
    const char* selection;
    double threshold;
    std::string text;
  };
  const Case cases[] = {
      {"", "", 0.0001, "P-value threshold for results: 0.0001\n"},
      {"c.txt", "age,bmi", 0.05,
       "Covariate file: c.txt (using covariate(s) \"age,bmi\" with missing value -9)\n"
       "P-value threshold for results: 0.05\n"},
      {"c.txt", "", 7, "Covariate file: c.txt (using all covariates, with missing value -9)\n"
                       "P-value threshold for results: 1\n"},
  };
  for (const Case& c : cases) {
    LinearRegression statistic(c.threshold);
    if (*c.file) statistic.setCovariateFile(c.file);
    statistic.setCovariateNames(c.selection);
    const test::LogCapture log;
    statistic.outputSummaryResults();
    EXPECT_EQ(log.text(), "Test Statistic: Linear Regression\n" + c.text +
                                                     "Total SNP pairs calculated: 0\n"
                                                     "Total SNP pair statistics passing threshold: 0\n\n");
  }
}

}  // namespace
}  // namespace quiva
