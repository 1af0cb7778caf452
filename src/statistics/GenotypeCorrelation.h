// Pearson's correlation of the two SNPs' genotype codes over a group's
// adjusted table, shared by the Wellek-Ziegler test and r squared; one
// formula for a double and for a vector of lanes, so that every lane rounds
// as the scalar code.
#pragma once

#include <cmath>

#include "numeric/Lanes.h"
#include "statistics/AdjustedJointGenotypeCounts.h"

namespace quiva {

/// The moments of the first SNP's code X (rows) and the second SNP's code Y
/// (columns) over the cell proportions p(i,j) = c(i,j) / total, and their
/// correlation.
template <typename T>
struct GenotypeCodeMomentsOf {
  /// The sum of the nine cells.
  T total;
  T meanX, varianceX;
  T meanY, varianceY;
  T correlation;
};
using GenotypeCodeMoments = GenotypeCodeMomentsOf<double>;

[[gnu::always_inline]] inline double squareRootOf(double x) { return std::sqrt(x); }
template <typename L>
[[gnu::always_inline]] inline L squareRootOf(const L& x) {
  return lanes::squareRoot(x);
}

/// The moments of cells c(i,j) at 3i + j. A table without zero cells has
/// positive variances, so the correlation is finite.
template <typename T>
[[gnu::always_inline]] inline GenotypeCodeMomentsOf<T> calculateGenotypeCodeMoments(const T (&c)[9]) {
  GenotypeCodeMomentsOf<T> m;
  m.total = 0.0 + (c[0] + c[1] + c[2]);
  m.total = m.total + (c[3] + c[4] + c[5]);
  m.total = m.total + (c[6] + c[7] + c[8]);
  const T x1 = (c[3] + c[4] + c[5]) / m.total;
  const T x2 = (c[6] + c[7] + c[8]) / m.total;
  const T y1 = (c[1] + c[4] + c[7]) / m.total;
  const T y2 = (c[2] + c[5] + c[8]) / m.total;
  m.meanX = 2.0 * x2 + x1;
  m.varianceX = 4.0 * x2 + x1 - m.meanX * m.meanX;
  m.meanY = 2.0 * y2 + y1;
  m.varianceY = 4.0 * y2 + y1 - m.meanY * m.meanY;
  const T meanXY = (2.0 * (c[7] + c[5]) + c[4] + 4.0 * c[8]) / m.total;
  m.correlation = (meanXY - m.meanX * m.meanY) / squareRootOf(m.varianceX * m.varianceY);
  return m;
}

/// The Wellek-Ziegler variance of the correlation m.correlation:
/// [sum g^2 p - (sum g p)^2] / H over the nine cells, g the derivative of r in
/// the cell's proportion p.
template <typename T>
[[gnu::always_inline]] inline T calculateCorrelationVariance(const T (&c)[9], const GenotypeCodeMomentsOf<T>& m) {
  const T r = m.correlation;
  const T scale = squareRootOf(m.varianceX * m.varianceY);
  T sumSquares{};
  T sum{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const double di = i, dj = j;
      const T g = (static_cast<double>(i * j) - m.meanY * di - m.meanX * dj) / scale -
                  (r / 2.0) * ((static_cast<double>(i * i) - 2.0 * m.meanX * di) / m.varianceX +
                               (static_cast<double>(j * j) - 2.0 * m.meanY * dj) / m.varianceY);
      const T p = c[3 * i + j] / m.total;
      sumSquares = sumSquares + g * g * p;
      sum = sum + g * p;
    }
  }
  return (sumSquares - sum * sum) / m.total;
}

/// The moments of an adjusted table.
inline GenotypeCodeMoments getGenotypeCodeMoments(const AdjustedJointGenotypeCounts& table) {
  double cells[9];
  table.getCells(cells);
  return calculateGenotypeCodeMoments(cells);
}

}  // namespace quiva
