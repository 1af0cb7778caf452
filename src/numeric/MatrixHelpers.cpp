#include "numeric/MatrixHelpers.h"

namespace quiva {

void gaussJordanInPlace(double* a, std::size_t n, double* companion, std::size_t companionWidth) {
  gaussJordanRows(RowMajorRows{a, n}, RowMajorRows{companion, companionWidth}, n, companionWidth);
}

KeyedVector getSolnMatrixEqun(KeyedMatrix& matrix, const KeyedVector& rightHandSide) {
  KeyedVector solution = rightHandSide;
  const std::size_t n = matrix.size();
  if (n == 0) return solution;

  // Work by position on a dense copy; entries past position n (a malformed
  // system) are ignored rather than read out of bounds.
  std::vector<double> a(n * n, 0.0);
  std::vector<double> b(n, 0.0);
  std::size_t i = 0;
  for (const auto& row : matrix) {
    std::size_t j = 0;
    for (auto entry = row.second.begin(); entry != row.second.end() && j < n; ++entry, ++j) {
      a[i * n + j] = entry->second;
    }
    ++i;
  }
  i = 0;
  for (auto entry = solution.begin(); entry != solution.end() && i < n; ++entry, ++i) b[i] = entry->second;

  gaussJordanInPlace(a.data(), n, b.data(), 1);

  i = 0;
  for (auto& row : matrix) {
    std::size_t j = 0;
    for (auto entry = row.second.begin(); entry != row.second.end() && j < n; ++entry, ++j) {
      entry->second = a[i * n + j];
    }
    ++i;
  }
  i = 0;
  for (auto entry = solution.begin(); entry != solution.end() && i < n; ++entry, ++i) entry->second = b[i];
  return solution;
}

void getInverseMatrix(ListMatrix& matrix, ListMatrix& inverse) {
  gaussJordanRows(matrix, inverse, matrix.size(), matrix.size());
}

}  // namespace quiva
