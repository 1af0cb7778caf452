#include "statistics/HaplotypeFrequencies.h"

#include <cmath>

namespace quiva {

void estimateHaplotypeFreqsEM(const JointGenotypeCounts* counts, double& freqAB, double& freqAb,
                              double& freqaB, double& freqab) {
  const auto& n = counts->counts;
  const double kAB = 2.0 * n[0][0] + n[0][1] + n[1][0];
  const double kAb = 2.0 * n[0][2] + n[0][1] + n[1][2];
  const double kaB = 2.0 * n[2][0] + n[1][0] + n[2][1];
  const double kab = 2.0 * n[2][2] + n[1][2] + n[2][1];
  const double d = n[1][1];
  const double total = 2.0 * counts->total;

  freqAB = (kAB + 0.5 * d) / total;
  freqAb = (kAb + 0.5 * d) / total;
  freqaB = (kaB + 0.5 * d) / total;
  freqab = (kab + 0.5 * d) / total;

  for (int update = 0; update < 1000; ++update) {
    // Without double heterozygotes there is no phase to share, even where the
    // share itself is 0/0 (a SNP monomorphic in this group).
    double phaseShare = 0.0;
    if (d != 0) phaseShare = freqAB * freqab / (freqAb * freqaB + freqAB * freqab);
    const double newAB = (kAB + d * phaseShare) / total;
    const double newab = (kab + d * phaseShare) / total;
    const double newAb = (kAb + d * (1 - phaseShare)) / total;
    const double newaB = (kaB + d * (1 - phaseShare)) / total;
    const double change = std::fabs(newAB - freqAB) + std::fabs(newAb - freqAb) +
                          std::fabs(newaB - freqaB) + std::fabs(newab - freqab);
    freqAB = newAB;
    freqAb = newAb;
    freqaB = newaB;
    freqab = newab;
    if (!(change > 1e-8)) break;
  }
}

}  // namespace quiva
