#include "numeric/MatrixHelpers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace quiva {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

using ListMatrix = std::vector<std::vector<double>>;

ListMatrix identity(std::size_t n) {
  ListMatrix m(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) m[i][i] = 1.0;
  return m;
}

// Diagonally dominant, so elimination without pivoting is stable.
ListMatrix wellConditioned(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  ListMatrix m(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      m[i][j] = static_cast<double>(generator()) / 4294967296.0 * 2.0 - 1.0;
    }
    m[i][i] += static_cast<double>(n);
  }
  return m;
}

// Identical bits, except that any NaN matches any NaN (its payload and sign
// depend on operand order the compiler may choose).
bool sameResult(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

void expectSameMatrix(const ListMatrix& actual, const ListMatrix& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i].size(), expected[i].size()) << what;
    for (std::size_t j = 0; j < expected[i].size(); ++j) {
      EXPECT_TRUE(sameResult(actual[i][j], expected[i][j]))
          << what << " [" << i << "][" << j << "]: " << actual[i][j] << " vs " << expected[i][j];
    }
  }
}

template <std::size_t N>
void invertFixed(ListMatrix& matrix, ListMatrix& inverse) {
  std::array<std::array<double, N>, N> a{};
  std::array<std::array<double, N>, N> b{};
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) {
      a[i][j] = matrix[i][j];
      b[i][j] = inverse[i][j];
    }
  }
  getInverseMatrix(a, b);
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) {
      matrix[i][j] = a[i][j];
      inverse[i][j] = b[i][j];
    }
  }
}

// The two inversion wrappers (fixed-size, flat buffer) on one input.
struct Inversions {
  ListMatrix flatReduced, flatInverse, fixedReduced, fixedInverse;
};

/// gaussJordanInPlace on row-major copies of `m` and of `companion`; `m`
/// and `companion` receive the reduced matrix and the solution.
void solveFlat(ListMatrix& m, ListMatrix& companion) {
  const std::size_t n = m.size();
  const std::size_t width = companion.empty() ? 0 : companion[0].size();
  std::vector<double> a, b;
  for (const auto& row : m) a.insert(a.end(), row.begin(), row.end());
  for (const auto& row : companion) b.insert(b.end(), row.begin(), row.end());
  gaussJordanInPlace(a.data(), n, b.data(), width);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) m[i][j] = a[i * n + j];
    for (std::size_t c = 0; c < width; ++c) companion[i][c] = b[i * width + c];
  }
}

Inversions invertAllWays(const ListMatrix& m) {
  const std::size_t n = m.size();
  Inversions r{m, identity(n), m, identity(n)};
  solveFlat(r.flatReduced, r.flatInverse);
  switch (n) {
    case 2: invertFixed<2>(r.fixedReduced, r.fixedInverse); break;
    case 3: invertFixed<3>(r.fixedReduced, r.fixedInverse); break;
    case 4: invertFixed<4>(r.fixedReduced, r.fixedInverse); break;
    case 6: invertFixed<6>(r.fixedReduced, r.fixedInverse); break;
    default: ADD_FAILURE() << "no fixed-size instance for n = " << n;
  }
  return r;
}

void expectWrappersAgree(const Inversions& r) {
  expectSameMatrix(r.fixedReduced, r.flatReduced, "fixed reduced");
  expectSameMatrix(r.fixedInverse, r.flatInverse, "fixed inverse");
}

// ---- Inversion of well-conditioned matrices

struct WellConditionedCase {
  const char* name;
  ListMatrix matrix;
};
void PrintTo(const WellConditionedCase& c, std::ostream* os) { *os << c.name; }

class InverseOfWellConditioned : public ::testing::TestWithParam<WellConditionedCase> {};

TEST_P(InverseOfWellConditioned, WrappersAgreeAndProductIsIdentity) {
  const ListMatrix& m = GetParam().matrix;
  const std::size_t n = m.size();
  const Inversions r = invertAllWays(m);
  expectWrappersAgree(r);
  // Without row exchanges every eliminated entry is f - f * 1.0, exactly 0.
  expectSameMatrix(r.flatReduced, identity(n), "reduced");
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) {
      double product = 0.0;
      for (std::size_t k = 0; k < n; ++k) product += m[i][k] * r.flatInverse[k][j];
      EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-14) << i << ", " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MatrixHelpers, InverseOfWellConditioned,
                         ::testing::Values(WellConditionedCase{"identity4", identity(4)},
                                           WellConditionedCase{"random4", wellConditioned(4, 11)},
                                           WellConditionedCase{"random6", wellConditioned(6, 29)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GetInverseMatrix, IdentityIsItsOwnInverse) {
  const Inversions r = invertAllWays(identity(4));
  expectSameMatrix(r.flatInverse, identity(4), "inverse");
}

TEST(GaussJordanInPlace, AnEmptySystemIsLeftAsItWas) {
  double companion = 2.5;
  gaussJordanInPlace(nullptr, 0, &companion, 1);
  EXPECT_EQ(companion, 2.5);
}

// ---- Matrices the elimination cannot reduce

struct NonFiniteCase {
  const char* name;
  ListMatrix matrix;
  ListMatrix expectedReduced;
  ListMatrix expectedInverse;
};
void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.name; }

class InverseOfUnreducible : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(InverseOfUnreducible, GivesTheNonFiniteValuesOfTheFixedOrder) {
  const Inversions r = invertAllWays(GetParam().matrix);
  expectWrappersAgree(r);
  expectSameMatrix(r.flatReduced, GetParam().expectedReduced, "reduced");
  expectSameMatrix(r.flatInverse, GetParam().expectedInverse, "inverse");
}

// Expected values traced by hand through the elimination with IEEE rules
// (1/0 = inf, inf * 0 = NaN, inf - inf = NaN) and cross-checked with a short
// Python transcription. The NaN in reduced[0][0] of the exchange matrix comes
// from the backward pass updating columns left of the pivot; the NaN in
// reduced[2][1] of the zero matrix from A[i][k] = f - f * A[k][k] with f = NaN.
INSTANTIATE_TEST_SUITE_P(
    MatrixHelpers, InverseOfUnreducible,
    ::testing::Values(
        NonFiniteCase{"exchange", {{0, 1}, {1, 0}}, {{nan, nan}, {0, 1}}, {{nan, nan}, {nan, nan}}},
        NonFiniteCase{"equalRows", {{1, 2}, {1, 2}}, {{1, 0}, {0, 1}}, {{inf, -inf}, {-inf, inf}}},
        NonFiniteCase{"zero",
                      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
                      {{nan, nan, nan}, {nan, nan, nan}, {0, nan, 1}},
                      {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}},
        NonFiniteCase{"rankTwo",
                      {{1, 2, 3}, {2, 4, 6}, {1, 0, 1}},
                      {{nan, nan, 0}, {nan, nan, nan}, {0, 0, 1}},
                      {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Solving systems

TEST(GaussJordanInPlace, OneByOneMultipliesByTheReciprocal) {
  double a = 3.0;
  double b = 5.0;
  gaussJordanInPlace(&a, 1, &b, 1);
  // 5 * (1/3) is 1.6666666666666665, one ulp below 5/3.
  EXPECT_EQ(b, 5.0 * (1.0 / 3.0));
  EXPECT_NE(b, 5.0 / 3.0);
  EXPECT_EQ(a, 1.0);
}

TEST(GaussJordanInPlace, IdentityGivesTheRightHandSide) {
  ListMatrix m = identity(4);
  ListMatrix b{{0.5}, {-2.0}, {1e-300}, {7.0}};
  const ListMatrix rhs = b;
  solveFlat(m, b);
  expectSameMatrix(b, rhs, "solution");
}

TEST(GaussJordanInPlace, UnreducibleSystemsGiveNonFiniteSolutions) {
  for (ListMatrix m : {ListMatrix{{0, 1}, {1, 0}}, ListMatrix{{1, 2}, {1, 2}}}) {
    ListMatrix b{{1.0}, {2.0}};
    solveFlat(m, b);
    for (const auto& row : b) EXPECT_FALSE(std::isfinite(row[0]));
  }
}

// ---- The unrolled solve of fixed size

template <std::size_t N>
void expectUnrolledSolveAgrees(const std::vector<double>& a, const std::vector<double>& b, const std::string& what) {
  std::vector<double> reduced = a, expected = b;
  gaussJordanInPlace(reduced.data(), N, expected.data(), 1);
  std::vector<double> solution = b;
  gaussJordanSolve<N>(a.data(), solution.data());
  for (std::size_t k = 0; k < N; ++k) {
    EXPECT_TRUE(sameResult(solution[k], expected[k])) << what << " [" << k << "]: " << solution[k] << " vs "
                                                      << expected[k];
  }
}

/// Random systems of 3 and 4 unknowns, well and badly conditioned, and ones
/// with zero, huge, infinite and NaN entries, whose solutions spread inf and
/// NaN in the order of the elimination.
TEST(GaussJordanSolve, GivesTheBitsOfTheGeneralElimination) {
  std::mt19937_64 random(17);
  std::uniform_real_distribution<double> unit(-1, 1);
  const double specials[] = {0.0, -0.0, 1e300, -1e-300, inf, -inf, nan, 1.0};
  for (int trial = 0; trial < 4000; ++trial) {
    for (std::size_t n : {3u, 4u}) {
      std::vector<double> a(n * n), b(n);
      for (double& x : a) x = unit(random) * std::pow(10.0, 6 * unit(random));
      for (double& x : b) x = unit(random);
      // Symmetric as a Hessian is, in half the trials.
      if (trial % 2 == 0) {
        for (std::size_t i = 0; i < n; ++i) {
          for (std::size_t j = 0; j < i; ++j) a[i * n + j] = a[j * n + i];
        }
      }
      if (trial % 5 == 0) a[random() % (n * n)] = specials[random() % 8];
      if (trial % 7 == 0) b[random() % n] = specials[random() % 8];
      if (trial % 11 == 0) {
        // A row equal to another: singular.
        const std::size_t r = random() % n, s = (r + 1) % n;
        for (std::size_t j = 0; j < n; ++j) a[s * n + j] = a[r * n + j];
      }
      const std::string what = "trial " + std::to_string(trial);
      if (n == 3) {
        expectUnrolledSolveAgrees<3>(a, b, what);
      } else {
        expectUnrolledSolveAgrees<4>(a, b, what);
      }
    }
  }
}

}  // namespace
}  // namespace quiva
