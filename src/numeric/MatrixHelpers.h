// Small dense linear algebra: Gauss-Jordan elimination without pivoting.
//
// Every routine here performs exactly the same arithmetic, in the same order
// (positions 1..n; the companion is the right-hand side or the inverse, and an
// operation on a companion row applies to each of its entries):
// forward pass k = 1..n: p = 1 / A[k][k]; A[k][k] = 1; A[k][j] *= p (j > k);
// companion row k *= p; for rows i > k: f = A[i][k]; A[i][k] = f - f * A[k][k];
// A[i][j] -= f * A[k][j] (j > k); companion row i -= f * companion row k.
// Backward pass k = n..2: for rows i = k-1..1: f = A[i][k]; A[i][j] -= f * A[k][j]
// for j = k..1; companion row i -= f * companion row k.
// No row exchanges and no pivot tolerance: a zero pivot gives inf or NaN
// results, which callers detect. The entries left of the diagonal are assumed
// zero in the backward pass but are still updated, so NaN and inf spread the
// same way in every wrapper.
//
// Vocabulary: "rows" is anything with rows[i][j] reaching row i, column j
// (0-based) of a square matrix; the "companion" is rows of companionWidth
// entries that receive the solution.
#pragma once

#include <array>
#include <cstddef>

namespace quiva {

/// Rows of a row-major flat buffer: rows[i] points at the first entry of row i.
struct RowMajorRows {
  double* data;       ///< first entry of row 0; not owned
  std::size_t width;  ///< entries per row
  double* operator[](std::size_t i) const { return data + i * width; }
};

/// The elimination core shared by every wrapper. `a` (n x n) is reduced in
/// place (to the identity, up to rounding) and `companion` (n x companionWidth)
/// receives A^-1 times its initial value. n = 0 does nothing. Allocates nothing.
template <typename Rows, typename CompanionRows>
void gaussJordanRows(Rows&& a, CompanionRows&& companion, std::size_t n, std::size_t companionWidth) {
  for (std::size_t k = 0; k < n; ++k) {
    const double p = 1.0 / a[k][k];
    a[k][k] = 1.0;
    for (std::size_t j = k + 1; j < n; ++j) a[k][j] = a[k][j] * p;
    for (std::size_t c = 0; c < companionWidth; ++c) companion[k][c] = companion[k][c] * p;
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k];
      a[i][k] = f - f * a[k][k];
      for (std::size_t j = k + 1; j < n; ++j) a[i][j] = a[i][j] - f * a[k][j];
      for (std::size_t c = 0; c < companionWidth; ++c) {
        companion[i][c] = companion[i][c] - f * companion[k][c];
      }
    }
  }
  // k = n-1 .. 1 (0-based); rows i = k-1 .. 0; columns j = k .. 0.
  for (std::size_t k = n; k-- > 1;) {
    for (std::size_t i = k; i-- > 0;) {
      const double f = a[i][k];
      for (std::size_t j = k + 1; j-- > 0;) a[i][j] = a[i][j] - f * a[k][j];
      for (std::size_t c = 0; c < companionWidth; ++c) {
        companion[i][c] = companion[i][c] - f * companion[k][c];
      }
    }
  }
}

/// gaussJordanRows for a size known at compile time and one right-hand side,
/// unrolled so that the matrix stays in registers: the same operations in
/// the same order, so the same bits. `a` (row-major N x N) is left as it
/// was; `b` receives the solution.
template <std::size_t N>
[[gnu::always_inline]] inline void gaussJordanSolve(const double* a, double* b) {
  double m[N][N];
  double x[N];
#pragma GCC unroll 16
  for (std::size_t i = 0; i < N; ++i) {
    x[i] = b[i];
#pragma GCC unroll 16
    for (std::size_t j = 0; j < N; ++j) m[i][j] = a[i * N + j];
  }
#pragma GCC unroll 16
  for (std::size_t k = 0; k < N; ++k) {
    const double p = 1.0 / m[k][k];
    m[k][k] = 1.0;
#pragma GCC unroll 16
    for (std::size_t j = k + 1; j < N; ++j) m[k][j] = m[k][j] * p;
    x[k] = x[k] * p;
#pragma GCC unroll 16
    for (std::size_t i = k + 1; i < N; ++i) {
      const double f = m[i][k];
      m[i][k] = f - f * m[k][k];
#pragma GCC unroll 16
      for (std::size_t j = k + 1; j < N; ++j) m[i][j] = m[i][j] - f * m[k][j];
      x[i] = x[i] - f * x[k];
    }
  }
  // k = N-1 .. 1; rows i = k-1 .. 0; columns j = k .. 0.
#pragma GCC unroll 16
  for (std::size_t k = N - 1; k > 0; --k) {
#pragma GCC unroll 16
    for (std::size_t row = 0; row < k; ++row) {
      const std::size_t i = k - 1 - row;
      const double f = m[i][k];
#pragma GCC unroll 16
      for (std::size_t column = 0; column <= k; ++column) {
        const std::size_t j = k - column;
        m[i][j] = m[i][j] - f * m[k][j];
      }
      x[i] = x[i] - f * x[k];
    }
  }
#pragma GCC unroll 16
  for (std::size_t i = 0; i < N; ++i) b[i] = x[i];
}

/// The elimination on a row-major n x n matrix `a` (reduced in place) and a
/// row-major n x companionWidth companion, which receives the solution.
void gaussJordanInPlace(double* a, std::size_t n, double* companion, std::size_t companionWidth);

/// Inverts the N x N `matrix` (reduced in place) into `inverse`, which the
/// caller fills with the identity first; allocates nothing.
template <std::size_t N>
void getInverseMatrix(std::array<std::array<double, N>, N>& matrix,
                      std::array<std::array<double, N>, N>& inverse) {
  gaussJordanRows(matrix, inverse, N, N);
}

}  // namespace quiva
