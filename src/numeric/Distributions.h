// Conversions between test statistics and p-values.
//
// Upper-tail probabilities are always taken from complementary functions
// (erfc, the incomplete beta complement), never as 1 minus a lower tail, so
// p-values far below 1e-16 keep their digits. The special functions come from
// Boost.Math under a policy that never throws; none of these functions
// reports an error.
#pragma once

namespace quiva {

/// Upper-tail probability of the chi-square distribution with 1 degree of
/// freedom: erfc(sqrt(x / 2)). NaN and -inf give 1; +inf gives 0 (an infinite
/// statistic passes every threshold); a finite negative x gives NaN.
double getPvalueChiSq1DF(double x);

/// The chi-square value (1 df) whose upper-tail probability is p: the square
/// of the normal deviate t with Phi(t) = p / 2, to double precision even for
/// p near the smallest doubles. p >= 1 gives 0; p <= 0 gives +inf; NaN gives NaN.
double calculateChiSqFromPvalue(double p);

/// The chi-square threshold of a p-value threshold: 0 when p >= 1 (every
/// finite statistic passes), otherwise calculateChiSqFromPvalue(p).
double getChiSqThreshold(double p);

/// Upper-tail probability of the F distribution with (d1, d2) degrees of
/// freedom, from the complement of the regularised incomplete beta function.
/// F <= 0 and NaN (two perfect fits) give 1, whatever d1 and d2; otherwise a
/// zero d1 or d2 gives 0, and +inf gives 0.
double getPvalueFStat(double F, unsigned int d1, unsigned int d2);

/// Two-sided p-value of the normal deviate sqrt(zSqd): erfc(sqrt(zSqd / 2)).
/// +inf gives 0; NaN and negative values give NaN.
double getPvalueZSqd(double zSqd);

/// The squared normal deviate whose two-sided p-value is p; the same function
/// as calculateChiSqFromPvalue.
double calculateZSqdFromPvalue(double p);

/// Upper-tail probability of the chi-square distribution with df degrees of
/// freedom (df >= 1), from the complemented incomplete gamma function; as
/// getPvalueChiSq1DF for NaN and infinities.
double getPvalueChiSq(double x, unsigned df);

/// The chi-square value with df degrees of freedom whose upper-tail
/// probability is p: 0 when p >= 1, +inf when p <= 0.
double getChiSqThreshold(double p, unsigned df);

}  // namespace quiva
