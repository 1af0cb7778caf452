// Pearson's correlation of the two SNPs' genotype codes over a group's
// adjusted table, shared by the Wellek-Ziegler test and r squared.
#pragma once

#include <cmath>

#include "statistics/AdjustedJointGenotypeCounts.h"

namespace quiva {

/// The moments of the first SNP's code X (rows) and the second SNP's code Y
/// (columns) over the cell proportions p(i,j) = c(i,j) / total, and their
/// correlation.
struct GenotypeCodeMoments {
  /// The sum of the nine cells.
  double total;
  double meanX, varianceX;
  double meanY, varianceY;
  double correlation;
};

/// The moments of an adjusted table. A table without zero cells has positive
/// variances, so the correlation is finite.
inline GenotypeCodeMoments getGenotypeCodeMoments(const AdjustedJointGenotypeCounts& table) {
  const auto& c = table.c;
  GenotypeCodeMoments m{};
  for (const auto& row : c) m.total += row[0] + row[1] + row[2];
  const double x1 = (c[1][0] + c[1][1] + c[1][2]) / m.total;
  const double x2 = (c[2][0] + c[2][1] + c[2][2]) / m.total;
  const double y1 = (c[0][1] + c[1][1] + c[2][1]) / m.total;
  const double y2 = (c[0][2] + c[1][2] + c[2][2]) / m.total;
  m.meanX = 2 * x2 + x1;
  m.varianceX = 4 * x2 + x1 - m.meanX * m.meanX;
  m.meanY = 2 * y2 + y1;
  m.varianceY = 4 * y2 + y1 - m.meanY * m.meanY;
  const double meanXY = (2 * (c[2][1] + c[1][2]) + c[1][1] + 4 * c[2][2]) / m.total;
  m.correlation = (meanXY - m.meanX * m.meanY) / std::sqrt(m.varianceX * m.varianceY);
  return m;
}

}  // namespace quiva
