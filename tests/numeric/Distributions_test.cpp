/*
 * Compares chi-square and F tail probabilities, and the inverse from p-value to statistic, with
 * high-precision references, closed forms and each other. Nearly every comparison goes through
 * expectClose, which handles NaN, infinity and relative tolerance, so one table can mix ordinary
 * and special inputs. The special inputs fix a convention callers can see: a NaN statistic gives p
 * = 1, plus infinity gives 0 and a finite negative chi-square gives NaN.
 */
#include "numeric/Distributions.h"

#include <gtest/gtest.h>

#include <boost/math/distributions/students_t.hpp>

#include <cmath>
#include <limits>
#include <ostream>

namespace quiva {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Expected value exactly, or within a relative tolerance.
void expectClose(double actual, double expected, double relativeTolerance) {
  // NaN compares unequal even to itself, so it needs a test of its own before any equality check.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << actual;
  } else if (relativeTolerance == 0.0 || std::isinf(expected)) {
    // An infinite expected value would make the tolerance below infinite too, and that would let
    // any finite result pass.
    EXPECT_EQ(actual, expected);
  } else {
    // Scaling by the expected value keeps the check meaningful in far tails: 1.5e-23 with
    // tolerance 1e-13 allows an error of only about 1.5e-36.
    EXPECT_NEAR(actual, expected, relativeTolerance * std::fabs(expected));
  }
}

struct Case {
  double in;
  double expected;
  double relativeTolerance;  // 0: exact
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.in; }

// Reference values computed with mpmath at 50 digits: erfc(sqrt(x/2)) for the
// chi-square tail, 2 s^2 with erfc(s) = p for its inverse.

// ---- getPvalueChiSq1DF

class ChiSq1DFPvalue : public ::testing::TestWithParam<Case> {};

TEST_P(ChiSq1DFPvalue, MatchesReference) {
  expectClose(getPvalueChiSq1DF(GetParam().in), GetParam().expected, GetParam().relativeTolerance);
}

// Minus infinity and -1 differ on purpose in this table: the first gives 1, the second NaN.
INSTANTIATE_TEST_SUITE_P(Distributions, ChiSq1DFPvalue,
                         ::testing::Values(
                             // Finite statistics
                             Case{0.0, 1.0, 0.0}, Case{3.8414588206941245, 0.05, 1e-14},
                             Case{1.0, 0.3173105078629141, 1e-14}, Case{10.0, 0.0015654022580025497, 1e-14},
                             Case{100.0, 1.5239706048321052e-23, 1e-13},
                             Case{1000.0, 1.7958327848007262e-219, 1e-12},
                             // Non-finite statistics: only +inf reads as significant
                             Case{inf, 0.0, 0.0}, Case{-inf, 1.0, 0.0}, Case{nan, 1.0, 0.0},
                             // Negative statistics
                             Case{-1.0, nan, 0.0}));

// The two functions need only agree within 1e-13, not bit for bit. NaN and negative arguments are
// not compared here.
TEST(GetPvalueZSqd, EqualsChiSquareTailForFiniteArguments) {
  for (double z2 : {0.0, 1e-10, 0.5, 1.0, 3.8414588206941245, 10.0, 42.0, 100.0}) {
    expectClose(getPvalueZSqd(z2), getPvalueChiSq1DF(z2), 1e-13);
  }
  EXPECT_EQ(getPvalueZSqd(inf), 0.0);
}

// ---- calculateChiSqFromPvalue

class ChiSqFromPvalue : public ::testing::TestWithParam<Case> {};

TEST_P(ChiSqFromPvalue, MatchesReference) {
  expectClose(calculateChiSqFromPvalue(GetParam().in), GetParam().expected, GetParam().relativeTolerance);
  // The same function under its normal-deviate name.
  expectClose(calculateZSqdFromPvalue(GetParam().in), calculateChiSqFromPvalue(GetParam().in), 0.0);
}

// 0.05 appears twice: 1e-14 accepts the square of the rounded deviate, while 4e-16 allows about
// 1.5e-15, some three steps between doubles at this size. From p = 1 up the result is 0, and from
// p = 0 down it is infinity.
INSTANTIATE_TEST_SUITE_P(Distributions, ChiSqFromPvalue,
                         ::testing::Values(
                             // 1.9599639845400538^2; the exact quantile is 3.84145882069412596
                             Case{0.05, 3.8414588206941245, 1e-14}, Case{0.05, 3.841458820694126, 4e-16},
                             Case{0.01, 6.634896601021215, 4e-16}, Case{1e-8, 32.841253361236785, 1e-15},
                             Case{0.5, 0.45493642311957275, 1e-15}, Case{0.999, 1.5707971492624899e-6, 1e-12},
                             Case{1e-20, 87.16173342690982, 1e-15}, Case{1e-100, 453.943082238799, 1e-15},
                             Case{1e-300, 1373.8726312223941, 1e-15},
                             // Outside (0, 1)
                             Case{1.0, 0.0, 0.0}, Case{1.5, 0.0, 0.0}, Case{0.0, inf, 0.0}, Case{-0.1, inf, 0.0},
                             Case{nan, nan, 0.0}));

TEST(GetChiSqThreshold, IsZeroFromOneOnAndTheQuantileBelow) {
  EXPECT_EQ(getChiSqThreshold(1.0), 0.0);
  EXPECT_EQ(getChiSqThreshold(2.0), 0.0);
  // Exact equality, so the threshold must be the very value the inverse function returns.
  EXPECT_EQ(getChiSqThreshold(0.05), calculateChiSqFromPvalue(0.05));
  EXPECT_EQ(getChiSqThreshold(1e-8), calculateChiSqFromPvalue(1e-8));
}

class ChiSqRoundTrip : public ::testing::TestWithParam<double> {};

TEST_P(ChiSqRoundTrip, PvalueOfQuantileIsP) {
  const double p = GetParam();
  // A relative error in the statistic x grows about x/2-fold in a far tail. At p = 1e-100, x is
  // near 454 and the factor near 227, hence a wider tolerance than for the inverse alone.
  expectClose(getPvalueChiSq1DF(calculateChiSqFromPvalue(p)), p, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Distributions, ChiSqRoundTrip,
                         ::testing::Values(0.999, 0.9, 0.5, 0.1, 0.05, 0.01, 1e-4, 1e-8, 1e-12, 1e-20, 1e-50,
                                           1e-100));

// ---- getPvalueFStat

struct FCase {
  // The statistic comes first, then numerator (d1) and denominator (d2) degrees of freedom, in the
  // order getPvalueFStat takes them.
  double F;
  unsigned int d1, d2;
  double expected;
  double relativeTolerance;  // 0: exact
};
void PrintTo(const FCase& c, std::ostream* os) { *os << "F " << c.F << ", d1 " << c.d1 << ", d2 " << c.d2; }

class FStatPvalue : public ::testing::TestWithParam<FCase> {};

// The order of the special rules shows in the table: F = 0 with both degrees of freedom 0 gives 1,
// so the check on F comes first, while F = 2 with the same degrees gives 0. For F = 1e308 and d1 =
// 10 the product F * d1 overflows to infinity, and the expected p is 0.
TEST_P(FStatPvalue, MatchesReference) {
  const FCase& c = GetParam();
  expectClose(getPvalueFStat(c.F, c.d1, c.d2), c.expected, c.relativeTolerance);
}

// Reference values: mpmath betainc(d2/2, d1/2, 0, d2/(F d1 + d2), regularized).
INSTANTIATE_TEST_SUITE_P(
    Distributions, FStatPvalue,
    ::testing::Values(
        // Ordinary statistics, including far tails and a huge denominator
        FCase{1.0, 1, 10, 0.34089313230205987, 1e-13}, FCase{4.0, 2, 30, 0.028844623295696826, 1e-13},
        FCase{10.0, 3, 100, 8.001257542330591e-6, 1e-13}, FCase{200.0, 1, 5, 3.182292826705154e-5, 1e-13},
        FCase{0.01, 5, 5, 0.9999475708664215, 1e-13}, FCase{2.5, 4, 1000000, 0.04042835579005494, 1e-12},
        FCase{100.0, 1, 1000000, 1.527861076817825e-23, 1e-12}, FCase{50.0, 10, 20, 6.150372137407167e-12, 1e-12},
        // F <= 0 or NaN (two perfect fits): 1 whatever the degrees of freedom
        FCase{0.0, 1, 10, 1.0, 0.0}, FCase{-3.0, 2, 7, 1.0, 0.0}, FCase{-inf, 1, 1, 1.0, 0.0},
        FCase{nan, 1, 10, 1.0, 0.0}, FCase{0.0, 0, 0, 1.0, 0.0}, FCase{nan, 0, 0, 1.0, 0.0},
        // Infinite or overflowing statistics
        FCase{inf, 1, 10, 0.0, 0.0}, FCase{1e308, 10, 5, 0.0, 0.0},
        // Degrees of freedom the beta function rejects
        FCase{2.0, 0, 0, 0.0, 0.0}, FCase{2.0, 0, 10, 0.0, 0.0}, FCase{2.0, 3, 0, 0.0, 0.0}));

// The square of a Student t with d2 degrees of freedom follows F(1, d2). Squaring drops the sign,
// so the F tail covers both t tails and the reference doubles one.
TEST(GetPvalueFStat, OneNumeratorDegreeIsTwoSidedStudentT) {
  for (unsigned int d2 : {1u, 2u, 5u, 30u, 1000u}) {
    const boost::math::students_t tDistribution(d2);
    for (double t : {0.1, 1.0, 2.0, 4.0, 12.0}) {
      // The complement yields the upper tail directly; 1 - cdf would lose its digits when t is
      // large.
      const double reference = 2.0 * boost::math::cdf(boost::math::complement(tDistribution, t));
      expectClose(getPvalueFStat(t * t, 1, d2), reference, 1e-12);
    }
  }
}

}  // namespace
}  // namespace quiva

// ---- getPvalueChiSq and getChiSqThreshold with df degrees of freedom:
// closed forms for 2 and 4 (exp(-x/2) and exp(-x/2)(1 + x/2)), the 1-df
// functions for 1, and round trips.
namespace quiva {
namespace {

TEST(ChiSqDegreesOfFreedom, ClosedFormsAndRoundTrips) {
  for (double x : {1e-6, 0.3, 4.35155, 15.016, 80.0, 700.0}) {
    expectClose(getPvalueChiSq(x, 2), std::exp(-x / 2), 1e-14);
    expectClose(getPvalueChiSq(x, 4), std::exp(-x / 2) * (1 + x / 2), 1e-13);
    // With df = 1 the general function must return exactly the value of the 1-df one.
    expectClose(getPvalueChiSq(x, 1), getPvalueChiSq1DF(x), 0);
    // Near p = 1 the inverse cannot recover x.
    if (x < 0.1) continue;
    // For the skipped x = 1e-6 and df = 2, 1 - p is about 5e-7, and rounding p near 1 alone shifts
    // x by up to about 1e-10 of its size. At the other end, x = 700 gives p near 1e-152, still
    // well within the range of a double.
    for (unsigned df : {1u, 2u, 3u, 4u}) expectClose(getChiSqThreshold(getPvalueChiSq(x, df), df), x, 1e-10);
  }
  // Both df = 1 and a higher df must keep the conventions for special inputs: NaN gives 1 but -1
  // gives NaN, and thresholds for p = 1 and p = 0 are 0 and infinity.
  for (unsigned df : {1u, 3u}) {
    expectClose(getPvalueChiSq(0.0, df), 1.0, 0);
    expectClose(getPvalueChiSq(inf, df), 0.0, 0);
    expectClose(getPvalueChiSq(nan, df), 1.0, 0);
    expectClose(getPvalueChiSq(-1.0, df), nan, 0);
    expectClose(getChiSqThreshold(1.0, df), 0.0, 0);
    expectClose(getChiSqThreshold(0.0, df), inf, 0);
  }
}

}  // namespace
}  // namespace quiva
