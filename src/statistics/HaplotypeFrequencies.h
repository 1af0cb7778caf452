#pragma once

#include "data/JointGenotypeCounts.h"
#include "numeric/Lanes.h"

namespace quiva {

/// Expectation-maximisation estimate of the four two-SNP haplotype frequencies
/// of one group (AB, Ab, aB, ab; a and b the minor alleles) from its raw joint
/// genotype counts. Only the double heterozygotes have an unknown phase; they
/// start split evenly between AB/ab and Ab/aB. Stops when the summed absolute
/// change is at most 1e-8 (or NaN), or after 1000 updates. An empty group
/// gives NaN frequencies.
void estimateHaplotypeFreqsEM(const JointGenotypeCounts* counts, double& freqAB, double& freqAb,
                              double& freqaB, double& freqab);

/// The same on counts n (row by row) and their total, for a double and for a
/// vector of lanes alike: each lane stops updating where it would have
/// stopped on its own, so that every lane rounds as the scalar code.
template <typename T>
[[gnu::always_inline]] inline void estimateHaplotypeFrequencies(const T (&n)[9], const T& tableTotal, T (&f)[4]) {
  const T kAB = 2.0 * n[0] + n[1] + n[3];
  const T kAb = 2.0 * n[2] + n[1] + n[5];
  const T kaB = 2.0 * n[6] + n[3] + n[7];
  const T kab = 2.0 * n[8] + n[5] + n[7];
  const T d = n[4];
  const T total = 2.0 * tableTotal;

  T freqAB = (kAB + 0.5 * d) / total;
  T freqAb = (kAb + 0.5 * d) / total;
  T freqaB = (kaB + 0.5 * d) / total;
  T freqab = (kab + 0.5 * d) / total;

  // Without double heterozygotes there is no phase to share, even where the
  // share itself is 0/0 (a SNP monomorphic in this group).
  const auto sharesPhase = d != 0.0;
  auto updating = lanes::allLanes<T>();
  for (int update = 0; update < 1000; ++update) {
    const T phaseShare = lanes::select(sharesPhase, freqAB * freqab / (freqAb * freqaB + freqAB * freqab), T{});
    const T newAB = (kAB + d * phaseShare) / total;
    const T newab = (kab + d * phaseShare) / total;
    const T newAb = (kAb + d * (1 - phaseShare)) / total;
    const T newaB = (kaB + d * (1 - phaseShare)) / total;
    const T change = lanes::absolute(newAB - freqAB) + lanes::absolute(newAb - freqAb) +
                     lanes::absolute(newaB - freqaB) + lanes::absolute(newab - freqab);
    freqAB = lanes::select(updating, newAB, freqAB);
    freqAb = lanes::select(updating, newAb, freqAb);
    freqaB = lanes::select(updating, newaB, freqaB);
    freqab = lanes::select(updating, newab, freqab);
    updating = updating & (change > 1e-8);
    if (!lanes::anyLane(updating)) break;
  }
  f[0] = freqAB;
  f[1] = freqAb;
  f[2] = freqaB;
  f[3] = freqab;
}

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
