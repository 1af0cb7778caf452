#include "statistics/HaplotypeFrequencies.h"

namespace quiva {

void estimateHaplotypeFreqsEM(const JointGenotypeCounts* counts, double& freqAB, double& freqAb,
                              double& freqaB, double& freqab) {
  const auto& n = counts->counts;
  const double cells[9] = {static_cast<double>(n[0][0]), static_cast<double>(n[0][1]), static_cast<double>(n[0][2]),
                           static_cast<double>(n[1][0]), static_cast<double>(n[1][1]), static_cast<double>(n[1][2]),
                           static_cast<double>(n[2][0]), static_cast<double>(n[2][1]), static_cast<double>(n[2][2])};
  double frequencies[4];
  estimateHaplotypeFrequencies(cells, static_cast<double>(counts->total), frequencies);
  freqAB = frequencies[0];
  freqAb = frequencies[1];
  freqaB = frequencies[2];
  freqab = frequencies[3];
}

}  // namespace quiva
