#pragma once

#include "data/JointGenotypeCounts.h"
#include "numeric/Lanes.h"

namespace quiva {

/// The maximum-likelihood estimate of the four two-SNP haplotype frequencies
/// of one group (AB, Ab, aB, ab; a and b the minor alleles) from its raw joint
/// genotype counts. Only the double heterozygotes have an unknown phase; the
/// share t of them that carries AB/ab is solved for exactly, as the best root
/// in [0, 1] of the cubic whose roots are the fixed points of the EM update,
/// rather than iterated from the even split (a fixed point, often a minimum,
/// whenever the table is symmetric between the phases). Of equal maxima the
/// one with the larger t. An empty group gives NaN frequencies.
void estimateHaplotypeFrequencies(const JointGenotypeCounts* counts, double& freqAB, double& freqAb, double& freqaB,
                                  double& freqab);

/// The adjusted Wu test's odds ratio h1 h4 / (h3 h2) of four frequencies f
/// (each below 1e-8 raised to it, then the four renormalised) and the
/// variance of its logarithm over a group of `total` subjects, for a double
/// and for a vector of lanes alike.
template <typename T>
[[gnu::always_inline]] inline void calculateHaplotypeOddsRatio(const T (&f)[4], const T& total, T& oddsRatio,
                                                               T& variance) {
  T h[4];
  for (int k = 0; k < 4; ++k) h[k] = lanes::select(f[k] < 1e-8, T{} + 1e-8, f[k]);
  const T sum = h[0] + h[1] + h[2] + h[3];
  for (T& x : h) x = x / sum;
  const T h1 = h[0], h2 = h[1], h3 = h[2], h4 = h[3];

  oddsRatio = h1 * h4 / (h3 * h2);

  const T pA = h1 + h2, qA = 1 - pA;
  const T pB = h1 + h3, qB = 1 - pB;
  const T D = h1 - pA * pB;
  const T dA = qA - pA, dB = qB - pB;

  // Gradient of the log odds ratio in (pA, pB, D).
  const T u = pB / h1 - qB / h2 + pB / h3 - qB / h4;
  const T w = pA / h1 + pA / h2 - qA / h3 - qA / h4;
  const T P = 1 / h1 + 1 / h2 + 1 / h3 + 1 / h4;

  // Scaled variance of D, including the phase uncertainty of the double heterozygotes.
  const T K = ((h1 * h4 + h2 * h3) * h1 * h2 * h3 * h4 / ((h1 + h4) * h1 * h4 + (h2 + h3) * h2 * h3) +
               (pA * qA * dB * dB + pB * qB * dA * dA) * D * D - 2 * D * D * D * dA * dB) /
              (pA * qA * pB * qB - D * D);

  variance = (u * (pA * qA * u + D * w + D * dA * P) + w * (D * u + pB * qB * w + D * dB * P) +
              P * (D * dA * u + D * dB * w + K * P)) /
             (2 * total);
}

}  // namespace quiva
