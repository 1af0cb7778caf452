// The logistic kernels with covariates: their exp and ln against the C
// library's, every level against the portable one bit for bit, and the
// kernels against the model's subject-by-subject sums.
#include "regression/LogisticCovariateKernel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "reference/RegressionFiles.h"
#include "regression/TwoSNPLogRegModel.h"

namespace quiva {
namespace {

std::int64_t ulpsApart(double a, double b) {
  std::int64_t x = 0, y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x > y ? x - y : y - x;
}

// Over the linear predictors a fit meets, and around the ends of the range:
// within one ulp of the C library, and its results at the edges.
TEST(LogisticCovariateKernelTest, ExpAndLnAreWithinAnUlp) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> wide(-745, 709.7), narrow(-40, 40);
  std::int64_t worstExp = 0, worstLog = 0;
  for (int k = 0; k < 200000; ++k) {
    const double x = k % 4 == 0 ? wide(rng) : narrow(rng);
    const double e = std::exp(x);
    worstExp = std::max(worstExp, ulpsApart(logisticExp(x), e));
    worstLog = std::max(worstLog, ulpsApart(logisticLog(e + 1), std::log(e + 1)));
    const double big = std::ldexp(1 + std::fabs(narrow(rng)) / 40, k % 2000 - 10);
    if (big >= 1) worstLog = std::max(worstLog, ulpsApart(logisticLog(big), std::log(big)));
  }
  EXPECT_LE(worstExp, 1);
  EXPECT_LE(worstLog, 1);
  const double infinity = std::numeric_limits<double>::infinity();
  EXPECT_EQ(logisticExp(0), 1.0);
  EXPECT_EQ(logisticExp(710), infinity);
  EXPECT_EQ(logisticExp(1e300), infinity);
  EXPECT_EQ(logisticExp(infinity), infinity);
  EXPECT_EQ(logisticExp(-746), 0.0);
  EXPECT_EQ(logisticExp(-infinity), 0.0);
  EXPECT_EQ(logisticExp(-740), std::exp(-740.0));  // subnormal
  EXPECT_TRUE(std::isnan(logisticExp(std::nan(""))));
  EXPECT_EQ(logisticLog(1), 0.0);
  EXPECT_FALSE(std::signbit(logisticLog(1)));
  EXPECT_EQ(logisticLog(infinity), infinity);
  EXPECT_TRUE(std::isnan(logisticLog(std::nan(""))));
}

/// A pair's subjects by cell and outcome as the kernels take them, `counts`
/// per cell, about 40% of them cases.
struct KernelInputs {
  KernelInputs(const std::array<std::size_t, 9>& counts, std::size_t noOfCovariates, std::uint64_t seed)
      : rng(seed), columns(noOfCovariates), caseSums(noOfCovariates, 0.0) {
    std::uniform_real_distribution<double> unit(0, 1);
    for (std::size_t c = 0; c < 9; ++c) {
      const std::size_t cases = static_cast<std::size_t>(0.4 * static_cast<double>(counts[c]) + unit(rng));
      for (std::size_t outcome = 0; outcome < 2; ++outcome) {
        data.start[c][outcome] = columns.empty() ? 0 : columns[0].size();
        data.count[c][outcome] = outcome == 1 ? cases : counts[c] - cases;
        for (std::size_t s = 0; s < data.count[c][outcome]; ++s) {
          for (std::size_t k = 0; k < noOfCovariates; ++k) {
            columns[k].push_back(4 * unit(rng) - 1);
            if (outcome == 1) caseSums[k] += columns[k].back();
          }
        }
        for (auto& column : columns) {
          while (column.size() % 4 != 0) column.push_back(0);
        }
      }
    }
    for (const auto& column : columns) starts.push_back(column.data());
    data.covariates = starts.data();
    data.noOfCovariates = noOfCovariates;
    data.caseCovariateSums = caseSums.data();
  }
  std::mt19937_64 rng;
  std::vector<std::vector<double>> columns;
  std::vector<double> caseSums;
  std::vector<const double*> starts;
  LogisticCellData data;
};

// Covariate counts fixed at compile time and ones taken at run time, cells
// empty, shorter than a vector and longer than a block, linear predictors
// within the range of the product of the q and beyond it in some cells or
// all: every level gives the same values, and a cell's values are the same
// whether it is computed alone or with the others.
TEST(LogisticCovariateKernelTest, EveryLevelGivesThePortableResultsBitForBit) {
  const std::array<std::size_t, 9> layouts[] = {
      {5, 0, 1, 64, 2, 3, 301, 0, 7}, {1000, 37, 0, 0, 129, 4, 0, 65, 1}, {0, 0, 0, 0, 3, 0, 0, 0, 0}};
  for (std::size_t noOfCovariates : {0u, 1u, 2u, 4u, 6u}) {
    for (const auto& counts : layouts) {
      for (double scale : {0.3, 30.0, 300.0}) {
        SCOPED_TRACE(std::to_string(noOfCovariates) + " covariates, " + std::to_string(counts[0]) + " in cell 0, " +
                     std::to_string(scale));
        KernelInputs in(counts, noOfCovariates, counts[0] + 17 * noOfCovariates);
        std::vector<double> parameters = {-0.4 * scale, 0.3 * scale, -0.2, 0.1};
        for (std::size_t k = 0; k < noOfCovariates; ++k) parameters.push_back(0.05 * static_cast<double>(k + 1));
        const std::size_t size = 9 * getCellSumsStride(noOfCovariates);
        const LogisticCovariateKernels& portable = getLogisticCovariateKernels(ProcessorLevel::portable);
        std::vector<double> sums(size), pairSums(size), logs(9);
        const double likelihood = portable.pass(in.data, parameters.data(), sums.data(), logs.data(), 0x1ff);
        portable.pairSums(in.data, pairSums.data());
        for (ProcessorLevel level : getRunnableProcessorLevels()) {
          SCOPED_TRACE(getProcessorLevelName(level));
          const LogisticCovariateKernels& kernels = getLogisticCovariateKernels(level);
          std::vector<double> levelSums(size), levelPairSums(size), levelLogs(9);
          const double levelLikelihood =
              kernels.pass(in.data, parameters.data(), levelSums.data(), levelLogs.data(), 0x1ff);
          kernels.pairSums(in.data, levelPairSums.data());
          EXPECT_EQ(std::memcmp(&levelLikelihood, &likelihood, sizeof likelihood), 0);
          EXPECT_EQ(levelSums, sums);
          EXPECT_EQ(levelLogs, logs);
          EXPECT_EQ(levelPairSums, pairSums);
          // Without the sums, the same likelihood.
          const double alone = kernels.pass(in.data, parameters.data(), nullptr, levelLogs.data(), 0x1ff);
          EXPECT_EQ(std::memcmp(&alone, &likelihood, sizeof likelihood), 0);
          // Cell by cell, the same values.
          std::vector<double> cellSums(size), cellLogs(9);
          for (unsigned c = 0; c < 9; ++c) kernels.pass(in.data, parameters.data(), cellSums.data(), cellLogs.data(), 1u << c);
          EXPECT_EQ(cellSums, sums);
          EXPECT_EQ(cellLogs, logs);
        }
      }
    }
  }
}

// The model's kernels against its own subject-by-subject sums and an
// extended-precision likelihood, with missing codes, unknown statuses and
// missing covariates: at parameters away from 0, and at ones whose linear
// predictors go beyond the product of the q (the general pass); for two
// partners of one anchor and then a new anchor.
TEST(LogisticCovariateKernelTest, KernelsAgreeWithTheSubjectBySubjectSums) {
  test::TempDir dir;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  const std::size_t subjects = 403, K = 2;
  std::vector<std::optional<std::vector<double>>> rows(subjects);
  std::vector<std::vector<GenotypeCode>> snps(3, std::vector<GenotypeCode>(subjects));
  std::vector<std::uint8_t> statuses(subjects);
  for (std::size_t s = 0; s < subjects; ++s) {
    if (unit(rng) > 0.05) rows[s] = std::vector<double>{20 + 50 * unit(rng), unit(rng) - 0.5};
    for (auto& snp : snps) snp[s] = unit(rng) < 0.03 ? missingGenotype : static_cast<GenotypeCode>(rng() % 3);
    statuses[s] = static_cast<std::uint8_t>(unit(rng) < 0.05 ? 0 : 1 + rng() % 2);
  }
  const auto covariates = test::makeCovariateData(dir, rows, K);
  auto makeModel = [&](bool bySubject) {
    TwoSNPLogRegModel model;
    model.setCaseControls(statuses);
    model.setCovariateData(covariates.get());
    model.updateCaseControlCovarWithMissing(covariates->getCovariateNotMissing());
    model.setSubjectBySubject(bySubject);
    return model;
  };
  TwoSNPLogRegModel fast = makeModel(false), plain = makeModel(true);
  const std::vector<double> parameterSets[] = {{-1.5, 0.4, -0.3, 0.25, 0.03, 0.8}, {-100, 2, -1, 0.5, 2.2, 3}};
  const unsigned int numbers[] = {1, 2, 3, 4, 5, 6};
  const std::pair<std::size_t, std::size_t> pairs[] = {{0, 1}, {0, 2}, {2, 1}};
  for (const auto& [anchor, partner] : pairs) {
    for (TwoSNPLogRegModel* model : {&fast, &plain}) {
      if (anchor == 0 && partner == 2) {
        model->setPartnerSNP(snps[anchor].data(), snps[partner].data());
      } else {
        model->setSNPs(snps[anchor].data(), snps[partner].data());
      }
    }
    for (const auto& values : parameterSets) {
      SCOPED_TRACE(std::to_string(anchor) + "," + std::to_string(partner) + " at " + std::to_string(values[0]));
      fast.setNewParameters(numbers, values.data(), 6);
      plain.setNewParameters(numbers, values.data(), 6);
      long double exact = 0;
      const auto& z = covariates->getCovariateValues();
      for (std::size_t s = 0; s < subjects; ++s) {
        const GenotypeCode i = snps[anchor][s], j = snps[partner][s];
        if (i == missingGenotype || j == missingGenotype || statuses[s] == 0 || !rows[s]) continue;
        const long double eta = values[0] + i * values[1] + j * values[2] + i * j * values[3] +
                                z[s * K] * static_cast<long double>(values[4]) + z[s * K + 1] * values[5];
        exact += std::log1p(std::exp(eta)) - (statuses[s] == 2 ? eta : 0);
      }
      const double l = fast.negLogLikelihood(), expected = plain.negLogLikelihood();
      EXPECT_NEAR(l, expected, 1e-13 * expected);
      EXPECT_NEAR(l, static_cast<double>(exact), 2e-15 * static_cast<double>(exact));
      for (double tolerance : {1e-12, 1e-6, 1e-2}) {
        EXPECT_EQ(fast.fitsAnOutcomeWithin(tolerance), plain.fitsAnOutcomeWithin(tolerance)) << tolerance;
      }
      for (bool interaction : {false, true}) {
        const std::size_t m = fast.getGradientSize(interaction);
        std::vector<double> g(m), h(m * m), eg(m), eh(m * m);
        fast.getGradientVector(g.data(), interaction);
        fast.getHessianMatrix(h.data(), interaction);
        plain.getGradientVector(eg.data(), interaction);
        plain.getHessianMatrix(eh.data(), interaction);
        for (std::size_t k = 0; k < m; ++k) EXPECT_NEAR(g[k], eg[k], 1e-12 * (1 + std::fabs(eh[k * m + k]))) << k;
        for (std::size_t k = 0; k < m * m; ++k) EXPECT_NEAR(h[k], eh[k], 1e-12 * (1 + std::fabs(eh[k]))) << k;
      }
    }
    EXPECT_EQ(fast.isDesignSingular(true), plain.isDesignSingular(true));
  }
}

// An anchor group of more places than 16-bit fields hold is laid out as a
// small one is: the fits' sums agree with the subject-by-subject ones.
TEST(LogisticCovariateKernelTest, AnAnchorGroupOfMoreThan65536SubjectsIsLaidOutToo) {
  test::TempDir dir;
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> unit(0, 1);
  const std::size_t subjects = 80000, K = 1;
  std::vector<std::optional<std::vector<double>>> rows(subjects);
  std::vector<GenotypeCode> anchor(subjects), partner(subjects);
  std::vector<std::uint8_t> statuses(subjects);
  for (std::size_t s = 0; s < subjects; ++s) {
    rows[s] = std::vector<double>{unit(rng) - 0.5};
    // Most subjects are controls with anchor code 0.
    anchor[s] = static_cast<GenotypeCode>(unit(rng) < 0.95 ? 0 : 1 + rng() % 2);
    partner[s] = unit(rng) < 0.01 ? missingGenotype : static_cast<GenotypeCode>(rng() % 3);
    statuses[s] = static_cast<std::uint8_t>(unit(rng) < 0.95 ? 1 : 2);
  }
  const auto covariates = test::makeCovariateData(dir, rows, K);
  TwoSNPLogRegModel models[2];
  for (std::size_t k = 0; k < 2; ++k) {
    models[k].setCaseControls(statuses);
    models[k].setCovariateData(covariates.get());
    models[k].setSubjectBySubject(k == 1);
    models[k].setSNPs(anchor.data(), partner.data());
    const double values[] = {-2.5, 0.3, -0.2, 0.1, 0.4};
    const unsigned int numbers[] = {1, 2, 3, 4, 5};
    models[k].setNewParameters(numbers, values, 5);
  }
  const double expected = models[1].negLogLikelihood();
  EXPECT_NEAR(models[0].negLogLikelihood(), expected, 1e-13 * expected);
  std::vector<double> g(5), eg(5), h(25), eh(25);
  for (std::size_t k = 0; k < 2; ++k) {
    models[k].getGradientVector(k == 0 ? g.data() : eg.data(), true);
    models[k].getHessianMatrix(k == 0 ? h.data() : eh.data(), true);
  }
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(g[k], eg[k], 1e-11 * (1 + std::fabs(eh[k * 5 + k]))) << k;
  for (std::size_t k = 0; k < 25; ++k) EXPECT_NEAR(h[k], eh[k], 1e-11 * (1 + std::fabs(eh[k]))) << k;
}

// A likelihood at the end of a short step, which the model takes without
// the derivatives' sums, is the one with them, and so are the gradient and
// Hessian asked for there afterwards, bit for bit; and so are those at a
// point that changes only the interaction, for which the model takes the
// cells without carriers of both SNPs from its last pass.
TEST(LogisticCovariateKernelTest, ALikelihoodWithoutTheDerivativesChangesNothing) {
  test::TempDir dir;
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> unit(0, 1);
  const std::size_t subjects = 257, K = 2;
  std::vector<std::optional<std::vector<double>>> rows(subjects);
  std::vector<GenotypeCode> anchor(subjects), partner(subjects);
  std::vector<std::uint8_t> statuses(subjects);
  for (std::size_t s = 0; s < subjects; ++s) {
    rows[s] = std::vector<double>{20 + 50 * unit(rng), unit(rng) - 0.5};
    anchor[s] = static_cast<GenotypeCode>(rng() % 3);
    partner[s] = static_cast<GenotypeCode>(rng() % 4);
    statuses[s] = static_cast<std::uint8_t>(1 + rng() % 2);
  }
  const auto covariates = test::makeCovariateData(dir, rows, K);
  TwoSNPLogRegModel models[2];
  for (TwoSNPLogRegModel& model : models) {
    model.setCaseControls(statuses);
    model.setCovariateData(covariates.get());
    model.setSNPs(anchor.data(), partner.data());
  }
  models[1].setLikelihoodOnlyBelow(1e300);
  // The likelihood, gradient and Hessian at the model's point.
  auto evaluate = [](TwoSNPLogRegModel& model, bool interaction) {
    const std::size_t m = model.getGradientSize(interaction);
    std::vector<double> values{model.negLogLikelihood()}, g(m), h(m * m);
    model.getGradientVector(g.data(), interaction);
    model.getHessianMatrix(h.data(), interaction);
    values.insert(values.end(), g.begin(), g.end());
    values.insert(values.end(), h.begin(), h.end());
    return values;
  };
  for (bool interaction : {false, true}) {
    const unsigned int numbers[] = {1, 2, 3, 4, 5, 6};
    const double start[] = {-1.5, 0.4, -0.3, interaction ? 0.25 : 0.0, 0.03, 0.8};
    std::vector<double> results[2];
    for (std::size_t k = 0; k < 2; ++k) {
      TwoSNPLogRegModel& model = models[k];
      model.setNewParameters(numbers, start, 6);
      model.negLogLikelihood();
      const std::size_t m = model.getGradientSize(interaction);
      std::vector<double> g(m);
      model.getGradientVector(g.data(), interaction);
      // A short step down the gradient.
      for (std::size_t t = 0; t < m; ++t) {
        const unsigned int number = static_cast<unsigned int>(t < m - K ? t + 1 : 5 + (t - (m - K)));
        model.setParameter(number, model.getParameter(number) - 1e-9 * g[t]);
      }
      results[k] = evaluate(model, interaction);
    }
    EXPECT_EQ(results[0], results[1]) << interaction;
    // The interaction alone changes, in the first model; a new one computes
    // every cell.
    TwoSNPLogRegModel fresh;
    fresh.setCaseControls(statuses);
    fresh.setCovariateData(covariates.get());
    fresh.setSNPs(anchor.data(), partner.data());
    models[0].setParameter(4, models[0].getParameter(4) + 0.125);
    for (unsigned int number = 1; number <= 6; ++number) fresh.setParameter(number, models[0].getParameter(number));
    EXPECT_EQ(evaluate(models[0], true), evaluate(fresh, true)) << interaction;
  }
}

}  // namespace
}  // namespace quiva
