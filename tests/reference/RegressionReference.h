// Independent reference fits for the regression tests, and simulated data.
//
// The fits share nothing with the program's code: the logistic fit is Newton's
// method (iteratively reweighted least squares) in long double with step
// halving and partially pivoted elimination, iterated to the limits of long
// double; the least-squares fit is a Householder QR decomposition of the
// design itself in long double (never the normal equations). Both work on an
// explicit design matrix, one row per used subject.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quiva::test {

/// One row per subject: the design values, in the program's parameter order
/// (1, a, b, [a b], z1 .. zK).
using Design = std::vector<std::vector<long double>>;

/// Solves a x = b by Gaussian elimination with partial pivoting; false when a
/// pivot vanishes. `a` and `b` are destroyed.
inline bool solvePivoted(std::vector<std::vector<long double>>& a, std::vector<long double>& b,
                         std::vector<long double>& x) {
  const std::size_t n = b.size();
  long double scale = 0;
  for (const auto& row : a) {
    for (long double v : row) scale = std::max(scale, std::fabs(v));
  }
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < n; ++i) {
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    }
    if (!(std::fabs(a[pivot][k]) > 1e-14L * scale)) return false;
    std::swap(a[k], a[pivot]);
    std::swap(b[k], b[pivot]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const long double f = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  x.assign(n, 0);
  for (std::size_t k = n; k-- > 0;) {
    long double s = b[k];
    for (std::size_t j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
    x[k] = s / a[k][k];
  }
  return true;
}

struct LogisticFit {
  bool converged = false;
  std::vector<long double> beta;
  /// The minimised negative log-likelihood.
  long double negLogLikelihood = 0;
};

/// The negative log-likelihood sum ln(1 + e^eta) - y eta, in a form that
/// neither overflows nor loses the small terms.
inline long double logisticNegLogLikelihood(const Design& x, const std::vector<int>& y,
                                            const std::vector<long double>& beta) {
  long double sum = 0;
  for (std::size_t s = 0; s < x.size(); ++s) {
    long double eta = 0;
    for (std::size_t k = 0; k < beta.size(); ++k) eta += x[s][k] * beta[k];
    const long double softplus = eta > 0 ? eta + std::log1p(std::exp(-eta)) : std::log1p(std::exp(eta));
    sum += softplus - (y[s] ? eta : 0);
  }
  return sum;
}

/// Maximum-likelihood logistic fit of y (0/1) on the design `x`, from zero.
inline LogisticFit fitLogistic(const Design& x, const std::vector<int>& y) {
  LogisticFit fit;
  const std::size_t p = x.empty() ? 0 : x[0].size();
  fit.beta.assign(p, 0);
  long double current = logisticNegLogLikelihood(x, y, fit.beta);
  for (int iteration = 0; iteration < 500; ++iteration) {
    std::vector<std::vector<long double>> information(p, std::vector<long double>(p, 0));
    std::vector<long double> score(p, 0);
    for (std::size_t s = 0; s < x.size(); ++s) {
      long double eta = 0;
      for (std::size_t k = 0; k < p; ++k) eta += x[s][k] * fit.beta[k];
      const long double mu = 1 / (1 + std::exp(-eta));
      const long double w = mu * (1 - mu);
      for (std::size_t k = 0; k < p; ++k) {
        score[k] += x[s][k] * (y[s] - mu);
        for (std::size_t l = 0; l < p; ++l) information[k][l] += w * x[s][k] * x[s][l];
      }
    }
    std::vector<long double> step;
    if (!solvePivoted(information, score, step)) return fit;
    long double t = 1;
    std::vector<long double> next(p);
    long double nextValue = 0;
    while (true) {
      for (std::size_t k = 0; k < p; ++k) next[k] = fit.beta[k] + t * step[k];
      nextValue = logisticNegLogLikelihood(x, y, next);
      if (nextValue <= current || t < 1e-12L) break;
      t /= 2;
    }
    long double largest = 0, size = 1;
    for (std::size_t k = 0; k < p; ++k) {
      largest = std::max(largest, std::fabs(t * step[k]));
      size = std::max(size, std::fabs(next[k]));
    }
    fit.beta = next;
    current = nextValue;
    if (largest < 1e-16L * size) {
      fit.converged = true;
      break;
    }
  }
  fit.negLogLikelihood = current;
  return fit;
}

struct LeastSquaresFit {
  /// False when the design does not have full column rank.
  bool fullRank = false;
  std::vector<long double> beta;
  long double rss = 0;
  /// The diagonal of (X'X)^-1.
  std::vector<long double> inverseDiagonal;
};

/// Least-squares fit of y on the design `x` by Householder QR.
inline LeastSquaresFit fitLeastSquares(Design x, std::vector<long double> y) {
  LeastSquaresFit fit;
  const std::size_t n = x.size();
  const std::size_t p = n == 0 ? 0 : x[0].size();
  if (n < p) return fit;
  const Design original = x;
  const std::vector<long double> originalY = y;
  long double scale = 0;
  for (const auto& row : x) {
    for (long double v : row) scale = std::max(scale, std::fabs(v));
  }
  for (std::size_t k = 0; k < p; ++k) {
    long double norm = 0;
    for (std::size_t i = k; i < n; ++i) norm += x[i][k] * x[i][k];
    norm = std::sqrt(norm);
    if (!(norm > 1e-12L * scale * std::sqrt(static_cast<long double>(n)))) return fit;
    const long double alpha = x[k][k] > 0 ? -norm : norm;
    std::vector<long double> v(n, 0);
    for (std::size_t i = k; i < n; ++i) v[i] = x[i][k];
    v[k] -= alpha;
    long double vv = 0;
    for (std::size_t i = k; i < n; ++i) vv += v[i] * v[i];
    for (std::size_t j = k; j < p; ++j) {
      long double d = 0;
      for (std::size_t i = k; i < n; ++i) d += v[i] * x[i][j];
      for (std::size_t i = k; i < n; ++i) x[i][j] -= 2 * d / vv * v[i];
    }
    long double d = 0;
    for (std::size_t i = k; i < n; ++i) d += v[i] * y[i];
    for (std::size_t i = k; i < n; ++i) y[i] -= 2 * d / vv * v[i];
  }
  // Rank decided relative to the largest diagonal element of R as well.
  long double largestDiagonal = 0;
  for (std::size_t k = 0; k < p; ++k) largestDiagonal = std::max(largestDiagonal, std::fabs(x[k][k]));
  for (std::size_t k = 0; k < p; ++k) {
    if (!(std::fabs(x[k][k]) > 1e-10L * largestDiagonal)) return fit;
  }
  fit.beta.assign(p, 0);
  for (std::size_t k = p; k-- > 0;) {
    long double s = y[k];
    for (std::size_t j = k + 1; j < p; ++j) s -= x[k][j] * fit.beta[j];
    fit.beta[k] = s / x[k][k];
  }
  // R^-1 column by column; (X'X)^-1 = R^-1 R^-T.
  std::vector<std::vector<long double>> rInverse(p, std::vector<long double>(p, 0));
  for (std::size_t c = 0; c < p; ++c) {
    for (std::size_t k = c + 1; k-- > 0;) {
      long double s = k == c ? 1 : 0;
      for (std::size_t j = k + 1; j <= c; ++j) s -= x[k][j] * rInverse[j][c];
      rInverse[k][c] = s / x[k][k];
    }
  }
  fit.inverseDiagonal.assign(p, 0);
  for (std::size_t k = 0; k < p; ++k) {
    for (std::size_t c = 0; c < p; ++c) fit.inverseDiagonal[k] += rInverse[k][c] * rInverse[k][c];
  }
  for (std::size_t i = 0; i < n; ++i) {
    long double fitted = 0;
    for (std::size_t k = 0; k < p; ++k) fitted += original[i][k] * fit.beta[k];
    fit.rss += (originalY[i] - fitted) * (originalY[i] - fitted);
  }
  fit.fullRank = true;
  return fit;
}

/// Deterministic random numbers (SplitMix64), the same on every platform up
/// to the libm functions of normal().
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  /// Uniform in (0, 1).
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) * 0x1.0p-53; }
  double normal() { return std::sqrt(-2 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }
  /// A genotype code under Hardy-Weinberg proportions with minor allele
  /// frequency `maf`, or 3 with probability `missing`.
  std::uint8_t genotype(double maf, double missing = 0) {
    if (uniform() < missing) return 3;
    return static_cast<std::uint8_t>((uniform() < maf ? 1 : 0) + (uniform() < maf ? 1 : 0));
  }

 private:
  std::uint64_t state;
};

/// The design row of a subject with codes a and b and covariates z.
inline std::vector<long double> designRow(int a, int b, bool interaction, const std::vector<double>& z) {
  std::vector<long double> row = {1, static_cast<long double>(a), static_cast<long double>(b)};
  if (interaction) row.push_back(static_cast<long double>(a * b));
  for (double v : z) row.push_back(v);
  return row;
}

/// The upper-tail probability of the chi-square distribution with 1 degree
/// of freedom.
inline double chiSquarePvalue(double x) { return std::erfc(std::sqrt(x / 2)); }

}  // namespace quiva::test
