#include "numeric/Distributions.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/erf.hpp>
#include <boost/math/special_functions/gamma.hpp>

namespace quiva {

namespace {

namespace bmp = boost::math::policies;

// Special functions never throw or set errno: out-of-domain arguments give
// NaN, overflow gives inf, and the callers below turn those into p-values.
using NoErrors = bmp::policy<bmp::domain_error<bmp::ignore_error>, bmp::pole_error<bmp::ignore_error>,
                             bmp::overflow_error<bmp::ignore_error>, bmp::underflow_error<bmp::ignore_error>,
                             bmp::denorm_error<bmp::ignore_error>, bmp::evaluation_error<bmp::ignore_error>,
                             bmp::rounding_error<bmp::ignore_error>,
                             bmp::indeterminate_result_error<bmp::ignore_error>>;

constexpr double infinity = std::numeric_limits<double>::infinity();

}  // namespace

double getPvalueChiSq1DF(double x) {
  if (std::isnan(x)) return 1.0;
  if (x == -infinity) return 1.0;
  // An infinite statistic passes every threshold, so its p-value must not read 1.
  if (x == infinity) return 0.0;
  return std::erfc(std::sqrt(x) * 0.7071067811865476);
}

double calculateChiSqFromPvalue(double p) {
  if (std::isnan(p)) return p;
  if (p >= 1.0) return 0.0;
  if (p <= 0.0) return infinity;
  // Phi(t) = p / 2 means erfc(-t / sqrt(2)) = p, so t^2 = 2 erfc_inv(p)^2;
  // erfc_inv keeps full relative precision down to the smallest doubles.
  const double z = boost::math::erfc_inv(p, NoErrors());
  return 2.0 * z * z;
}

double getChiSqThreshold(double p) {
  if (p >= 1.0) return 0.0;
  return calculateChiSqFromPvalue(p);
}

double getPvalueFStat(double F, unsigned int d1, unsigned int d2) {
  // NaN comes from two perfect fits (0 / 0): no evidence at all.
  if (std::isnan(F)) return 1.0;
  if (F <= 0.0) return 1.0;
  // The incomplete beta function rejects a zero shape parameter at the end
  // point the F statistic then maps to.
  if (d1 == 0 || d2 == 0) return 0.0;
  const double fd1 = F * static_cast<double>(d1);
  if (fd1 == infinity) return 0.0;
  const double denominator = fd1 + static_cast<double>(d2);
  const double x = fd1 / denominator;
  const double y = static_cast<double>(d2) / denominator;
  const double a = 0.5 * static_cast<double>(d1);
  const double b = 0.5 * static_cast<double>(d2);
  // The upper tail is 1 - I_x(a, b) = I_y(b, a). The beta function forms the
  // complement of its point internally, so hand it the smaller of x and y,
  // whose complement loses nothing.
  const double p = y <= x ? boost::math::ibeta(b, a, y, NoErrors()) : boost::math::ibetac(a, b, x, NoErrors());
  if (std::isnan(p)) return 0.0;
  return p;
}

double getPvalueZSqd(double zSqd) { return std::erfc(std::sqrt(zSqd) / std::numbers::sqrt2); }

double calculateZSqdFromPvalue(double p) { return calculateChiSqFromPvalue(p); }

double getPvalueChiSq(double x, unsigned df) {
  if (df == 1) return getPvalueChiSq1DF(x);
  if (std::isnan(x) || x == -infinity) return 1.0;
  if (x == infinity) return 0.0;
  if (x <= 0.0) return x < 0.0 ? std::numeric_limits<double>::quiet_NaN() : 1.0;
  return boost::math::gamma_q(0.5 * df, 0.5 * x, NoErrors());
}

double getChiSqThreshold(double p, unsigned df) {
  if (df == 1) return getChiSqThreshold(p);
  if (std::isnan(p)) return p;
  if (p >= 1.0) return 0.0;
  if (p <= 0.0) return infinity;
  return 2.0 * boost::math::gamma_q_inv(0.5 * df, p, NoErrors());
}

}  // namespace quiva
