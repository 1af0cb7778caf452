/*
 * Turns integer genotype tables into real-valued cells without zeros, and checks tables for sparse
 * cells.
 */
#include "statistics/AdjustedJointGenotypeCounts.h"

namespace quiva {

void AdjustedJointGenotypeCounts::setAdjustedCounts(bool alwaysCorrect, const JointGenotypeCounts* counts,
                                                    bool rescale) {
  bool anyZero = false;
  for (const auto& row : counts->counts) {
    for (std::uint32_t n : row) anyZero = anyZero || n == 0;
  }
  // A single zero cell shifts all nine, so the cells then sum to 4.5 more than the raw counts.
  const double addend = (alwaysCorrect || anyZero) ? 0.5 : 0.0;
  corrected = addend == 0.5;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) c[i][j] = static_cast<double>(counts->counts[i][j]) + addend;
  }

  const auto total = static_cast<double>(counts->total);
  // An empty table gives 0.5 / 0, which is infinity, and skips the rescaling.
  if (rescale && c[0][0] / total < 0.01) {
    double others = 0;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (i != 0 || j != 0) others += c[i][j];
      }
    }
    // Shrinks all cells alike so that they sum to the total: with 5 in c[0][0] and 995 elsewhere,
    // the factor is 1000 / 1005, giving 9.95 and 990.05.
    const double factor = total / (0.01 * total + others);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (i != 0 || j != 0) c[i][j] *= factor;
      }
    }
    c[0][0] = 0.01 * total * factor;
  }
}

AdjustedJointGenotypeCounts getCorrectedCounts(const JointGenotypeCounts& counts) {
  AdjustedJointGenotypeCounts corrected;
  corrected.setAdjustedCounts(false, &counts, false);
  return corrected;
}

bool checkMinimumCellCounts(unsigned int minimum, const JointGenotypeCounts* counts) {
  for (const auto& row : counts->counts) {
    for (std::uint32_t n : row) {
      // Counts are unsigned, so a minimum of 0 never returns true.
      if (n < minimum) return true;
    }
  }
  return false;
}

}  // namespace quiva
