// Checks shared by the lane kernels' tests: a lane's value against the
// scalar code's bit for bit, and the screen of LogOddsScreen.h against exact
// chi-squares at thresholds from just below them up.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

#include "statistics/LogOddsScreen.h"

namespace quiva::test {

/// The same bits, or both NaN: no output tells NaNs apart.
inline void expectSameBits(double lane, double scalar, const char* what, std::size_t table) {
  if (std::isnan(scalar)) {
    EXPECT_TRUE(std::isnan(lane)) << what << " of table " << table;
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(lane), std::bit_cast<std::uint64_t>(scalar))
        << what << " of table " << table << ": " << lane << " against " << scalar;
  }
}

/// One pair's logarithms and variances, as the statistic computes them, and
/// the lanes' bounds q(x_case), q(x_ctrl) and q(x_case / x_ctrl). Returns how
/// many of its comparisons the screen decided.
inline std::size_t checkLogOddsScreen(double caseLog, double caseVariance, double controlLog, double controlVariance,
                                      double qCase, double qControl, double qRatio, std::mt19937_64& random) {
  std::uniform_real_distribution<double> factor(0.999, 1.5);
  const double caseOnly = caseLog * caseLog / caseVariance;
  const double difference = caseLog - controlLog;
  const double caseControl = difference * difference / (caseVariance + controlVariance);
  std::size_t decided = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const double threshold = caseOnly * factor(random);
    if (logOddsCaseOnlyFails(qCase, caseVariance, threshold)) {
      EXPECT_LT(caseOnly, threshold);
      ++decided;
    }
    const double ccThreshold = caseControl * factor(random);
    if (logOddsCaseControlFails(qRatio, qCase, qControl, caseVariance + controlVariance, ccThreshold)) {
      EXPECT_LT(caseControl, ccThreshold);
      ++decided;
    }
  }
  return decided;
}

}  // namespace quiva::test
