// Proof, without a logarithm, that a test on log odds ratios fails its
// threshold: the screen of the adjusted fast epistasis and adjusted Wu tests.
//
// Each group's log odds ratio is L = ln x, computed by std::log within 2
// units in the last place (glibc's is within one). For every x > 0,
// ln(x)^2 <= q(x) = (x - 1)^2 / x (with x = e^t: t^2 <= 4 sinh^2(t/2)), which
// is tight near x = 1, where almost every pair lies. So:
// - the case-only chi-square L^2 / v is at most q(x) (1 + 2e-15) / v;
// - the case/control chi-square (L_case - L_ctrl)^2 / (v_case + v_ctrl) has
//   |L_case - L_ctrl| <= |ln r| + 2 ulps of |ln x_case| + |ln x_ctrl|, r the
//   ratio of the two x; squared, at most q(r) (1 + 2e-6) + 2e-24 (1 + q(x_case)
//   + q(x_ctrl)), the second term taking up the logarithms' and the ratio's
//   roundings.
// Each comparison keeps a factor 1 + 1e-12 for the roundings of the chi-square
// formula and of this bound, so a pair that fails here fails exactly. A NaN
// anywhere, a variance that is not positive or a threshold of 0 fails every
// comparison and leaves the pair to the exact evaluation.
#pragma once

#include <cstddef>

#include "analysis/PairBatch.h"
#include "numeric/Lanes.h"

namespace quiva {

/// A batch's odds ratios in lanes: the cases' of pair k at k, the controls'
/// at controls + k, with the variances of their logarithms; q(oddsRatio); and
/// for pair k at k, q(case odds ratio / control odds ratio).
struct LogOddsLanes {
  static constexpr std::size_t controls = PairBatch::capacity;
  static constexpr std::size_t capacity = 2 * controls;
  alignas(64) double oddsRatio[capacity];
  alignas(64) double variance[capacity];
  alignas(64) double squaredLogBound[capacity];
  alignas(64) double squaredLogRatioBound[controls];
};

/// q(x) = (x - 1)^2 / x >= ln(x)^2, lane by lane.
template <typename L>
[[gnu::always_inline]] inline L squaredLogBound(const L& x) {
  const L offset = x - 1.0;
  return offset * offset / x;
}

/// The lane kernel of squaredLogRatioBound, pairs from t on.
struct BoundLogRatios {
  LogOddsLanes& l;

  template <typename L>
  [[gnu::always_inline]] void chunk(std::size_t t) const {
    const L ratio = lanes::load<L>(&l.oddsRatio[t]) / lanes::load<L>(&l.oddsRatio[LogOddsLanes::controls + t]);
    lanes::store(&l.squaredLogRatioBound[t], squaredLogBound(ratio));
  }
};

/// The case-only chi-square ln(x)^2 / variance, q = q(x), is below `threshold`.
inline bool logOddsCaseOnlyFails(double q, double variance, double threshold) {
  return threshold > 0 && q * (1 + 1e-12) * (1 + 2e-15) < threshold * variance;
}

/// The case/control chi-square is below `threshold`: qRatio = q(x_case /
/// x_ctrl), qCase and qControl the groups' q, varianceSum v_case + v_ctrl as
/// the exact formula adds them.
inline bool logOddsCaseControlFails(double qRatio, double qCase, double qControl, double varianceSum,
                                    double threshold) {
  const double squaredDifference = qRatio * (1 + 2e-6) + 2e-24 * (1 + qCase + qControl);
  return threshold > 0 && squaredDifference * (1 + 1e-12) < threshold * varianceSum;
}

}  // namespace quiva
