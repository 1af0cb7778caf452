// The BOOST test's likelihood ratios for one pair's 3 x 3 x 2 table (first
// SNP's genotype, second SNP's genotype, status): the saturated log-linear
// model against the homogeneous-association one (every two-way interaction,
// no three-way term).
//
// The exact ratio needs the homogeneous model's fitted counts, which have no
// closed form and come from iterative proportional fitting. The screen is
// the Kirkwood superposition approximation p_ij p_ik p_jk / (p_i p_j p_k),
// normalised to sum 1: its logarithm is a sum of two-way and one-way terms,
// so it lies in the homogeneous family, whose maximum likelihood it cannot
// beat; its likelihood ratio therefore bounds the exact one from above, and
// it costs no fit.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "data/JointGenotypeCounts.h"

namespace quiva {

/// n ln n for every count up to a limit, so the screen takes no logarithm of
/// a count; 0 ln 0 is 0.
class CountEntropyTable {
 public:
  explicit CountEntropyTable(std::uint32_t largestCount);

  double operator()(std::uint32_t count) const { return values[count]; }

 private:
  std::vector<double> values;
};

/// (r - 1)(c - 1) for the r genotypes of the first SNP and the c of the
/// second that occur among the subjects of either table.
unsigned boostDegreesOfFreedom(const JointGenotypeCounts& cases, const JointGenotypeCounts& controls);

/// The likelihood ratio statistic of the normalised Kirkwood approximation
/// against the saturated model, 2 (entropyTerms + subjects ln normaliser):
/// an upper bound of homogeneousLikelihoodRatio, up to rounding.
struct KirkwoodBound {
  double entropyTerms = 0;
  double subjects = 0;
  double normaliser = 1;

  double value() const { return 2.0 * (entropyTerms + subjects * std::log(normaliser)); }
  /// At least value(), without its logarithm: ln Z <= Z - 1, and nearly
  /// equal for Z near 1, where most pairs' Z lies.
  double valueWithoutLogarithm() const { return 2.0 * (entropyTerms + subjects * (normaliser - 1.0)); }
};

/// Every count of the two tables together must be within the table's limit.
KirkwoodBound kirkwoodBound(const JointGenotypeCounts& cases, const JointGenotypeCounts& controls,
                            const CountEntropyTable& entropies);
inline double kirkwoodLikelihoodRatio(const JointGenotypeCounts& cases, const JointGenotypeCounts& controls,
                                      const CountEntropyTable& entropies) {
  return kirkwoodBound(cases, controls, entropies).value();
}

/// 2 sum n ln(n / m), m the homogeneous model's fitted counts, by iterative
/// proportional fitting of the three two-way margins (first SNP by second,
/// first by status, second by status) from a table of ones, until a cycle
/// changes the fitted counts by less than 0.001 in all; 0 where rounding
/// would make it negative. Where sampling zeros put the homogeneous fit on
/// the boundary, the fit converges slowly from above and the statistic is
/// that of the cycle the rule stops at, as PLINK 1.9's.
double homogeneousLikelihoodRatio(const JointGenotypeCounts& cases, const JointGenotypeCounts& controls);

}  // namespace quiva
