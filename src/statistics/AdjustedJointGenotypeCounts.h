// A genotype table as real numbers with the continuity correction, and the
// other helpers shared by the genotype-table tests.
#pragma once

#include <array>

#include "data/JointGenotypeCounts.h"

namespace quiva {

struct AdjustedJointGenotypeCounts {
  /// c[i][j]: the adjusted count of first-SNP code i and second-SNP code j.
  std::array<std::array<double, 3>, 3> c{};
  /// True when 0.5 was added to every cell.
  bool corrected = false;

  /// Copies `counts`, adding 0.5 to every cell when `alwaysCorrect` is set or
  /// any cell is 0. With `rescale`, a reference cell c[0][0] below 1% of the
  /// total is raised to just under 1%, the table still summing to the total.
  /// Afterwards no cell is 0.
  void setAdjustedCounts(bool alwaysCorrect, const JointGenotypeCounts* counts, bool rescale);

  /// The nine cells row by row, as the formulas shared with the lane kernels take them.
  void getCells(double (&cells)[9]) const {
    for (int k = 0; k < 9; ++k) cells[k] = c[k / 3][k % 3];
  }
};

/// `counts` corrected only where a cell is 0, without rescaling:
/// setAdjustedCounts(false, &counts, false).
AdjustedJointGenotypeCounts getCorrectedCounts(const JointGenotypeCounts& counts);

/// True when any of the nine cells is below `minimum`.
bool checkMinimumCellCounts(unsigned int minimum, const JointGenotypeCounts* counts);

}  // namespace quiva
