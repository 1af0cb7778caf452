// The logistic kernels with covariates: their exp and ln against the C
// library's, every level against the portable one bit for bit, and the
// kernels against the model's subject-by-subject sums.
#include "regression/LogisticCovariateKernel.h"

#include <gtest/gtest.h>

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

/// A pair's subjects as the kernels take them.
struct KernelInputs {
  KernelInputs(std::size_t subjects, std::size_t noOfCovariates, std::uint64_t seed) : rng(seed) {
    const std::size_t padded = (subjects + 3) / 4 * 4;
    std::uniform_real_distribution<double> unit(0, 1);
    anchor.assign(padded, 0);
    partner.assign(padded, 0);
    outcome.assign(padded, 0);
    exps.assign(padded, 0);
    mask.assign(padded, 0);
    columns.assign(noOfCovariates, std::vector<double>(padded, 0.0));
    for (std::size_t s = 0; s < subjects; ++s) {
      if (unit(rng) < 0.05) continue;
      mask[s] = ~std::uint64_t{0};
      anchor[s] = static_cast<double>(rng() % 3);
      partner[s] = static_cast<double>(rng() % 3);
      outcome[s] = unit(rng) < 0.4 ? 1 : 0;
      for (auto& column : columns) column[s] = 4 * unit(rng) - 1;
    }
    for (const auto& column : columns) starts.push_back(column.data());
    data.noOfSubjects = padded;
    data.anchor = anchor.data();
    data.partner = partner.data();
    data.covariates = starts.data();
    data.noOfCovariates = noOfCovariates;
    data.outcome = outcome.data();
    data.mask = mask.data();
  }
  std::mt19937_64 rng;
  std::vector<double> anchor, partner, outcome, exps;
  std::vector<std::uint64_t> mask;
  std::vector<std::vector<double>> columns;
  std::vector<const double*> starts;
  LogisticCovariateData data;
};

// Covariate counts fixed at compile time and one taken at run time, subject
// counts on both sides of the blocks, linear predictors in and out of the
// range that takes the short way.
TEST(LogisticCovariateKernelTest, EveryLevelGivesThePortableResultsBitForBit) {
  for (std::size_t noOfCovariates : {0u, 1u, 2u, 4u, 6u}) {
    for (std::size_t subjects : {5u, 64u, 301u, 1000u}) {
      for (double scale : {0.3, 900.0}) {
        SCOPED_TRACE(std::to_string(noOfCovariates) + " covariates, " + std::to_string(subjects) + " subjects");
        KernelInputs in(subjects, noOfCovariates, subjects + 17 * noOfCovariates);
        std::vector<double> parameters = {-0.4 * scale, 0.3 * scale, -0.2, 0.1};
        for (std::size_t k = 0; k < noOfCovariates; ++k) parameters.push_back(0.05 * static_cast<double>(k + 1));
        const std::size_t m = 4 + noOfCovariates;
        const LogisticCovariateKernels& portable = getLogisticCovariateKernels(ProcessorLevel::portable);
        std::vector<double> exps(in.exps.size()), gradient(m), hessian(m * m), products(m * m);
        const double likelihood = portable.likelihood(in.data, parameters.data(), exps.data());
        for (ProcessorLevel level : getRunnableProcessorLevels()) {
          SCOPED_TRACE(getProcessorLevelName(level));
          const LogisticCovariateKernels& kernels = getLogisticCovariateKernels(level);
          std::vector<double> levelExps(exps.size());
          const double levelLikelihood = kernels.likelihood(in.data, parameters.data(), levelExps.data());
          EXPECT_EQ(std::memcmp(&levelLikelihood, &likelihood, sizeof likelihood), 0);
          EXPECT_EQ(levelExps, exps);
          for (bool interaction : {false, true}) {
            const std::size_t size = interaction ? m : m - 1;
            portable.derivatives(in.data, exps.data(), interaction, gradient.data(), hessian.data());
            std::vector<double> levelGradient(m), levelHessian(m * m);
            kernels.derivatives(in.data, exps.data(), interaction, levelGradient.data(), levelHessian.data());
            EXPECT_EQ(std::vector<double>(levelGradient.begin(), levelGradient.begin() + size),
                      std::vector<double>(gradient.begin(), gradient.begin() + size));
            EXPECT_EQ(std::vector<double>(levelHessian.begin(), levelHessian.begin() + size * size),
                      std::vector<double>(hessian.begin(), hessian.begin() + size * size));
          }
          portable.crossProducts(in.data, products.data());
          std::vector<double> levelProducts(m * m);
          kernels.crossProducts(in.data, levelProducts.data());
          EXPECT_EQ(levelProducts, products);
        }
      }
    }
  }
}

// The model's kernels against its own subject-by-subject sums, with missing
// codes, unknown statuses and missing covariates, at parameters away from 0.
TEST(LogisticCovariateKernelTest, KernelsAgreeWithTheSubjectBySubjectSums) {
  test::TempDir dir;
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  const std::size_t subjects = 403, K = 2;
  std::vector<std::optional<std::vector<double>>> rows(subjects);
  std::vector<GenotypeCode> anchor(subjects), partner(subjects);
  std::vector<std::uint8_t> statuses(subjects);
  for (std::size_t s = 0; s < subjects; ++s) {
    if (unit(rng) > 0.05) rows[s] = std::vector<double>{20 + 50 * unit(rng), unit(rng) - 0.5};
    anchor[s] = unit(rng) < 0.03 ? missingGenotype : static_cast<GenotypeCode>(rng() % 3);
    partner[s] = unit(rng) < 0.03 ? missingGenotype : static_cast<GenotypeCode>(rng() % 3);
    statuses[s] = static_cast<std::uint8_t>(unit(rng) < 0.05 ? 0 : 1 + rng() % 2);
  }
  const auto covariates = test::makeCovariateData(dir, rows, K);
  auto makeModel = [&](bool bySubject) {
    TwoSNPLogRegModel model;
    model.setCaseControls(statuses);
    model.setCovariateData(covariates.get());
    model.updateCaseControlCovarWithMissing(covariates->getCovariateNotMissing());
    model.setSubjectBySubject(bySubject);
    model.setSNPs(anchor.data(), partner.data());
    const double values[] = {-1.5, 0.4, -0.3, 0.25, 0.03, 0.8};
    const unsigned int numbers[] = {1, 2, 3, 4, 5, 6};
    model.setNewParameters(numbers, values, 6);
    return model;
  };
  TwoSNPLogRegModel fast = makeModel(false), plain = makeModel(true);
  const double l = fast.negLogLikelihood(), expected = plain.negLogLikelihood();
  EXPECT_NEAR(l, expected, 1e-13 * expected);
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
  EXPECT_EQ(fast.isDesignSingular(true), plain.isDesignSingular(true));
}

}  // namespace
}  // namespace quiva
