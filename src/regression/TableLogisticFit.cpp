#include "regression/TableLogisticFit.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numeric/ExpLogKernels.h"
#include "numeric/ExpLogLanes.h"
#include "numeric/MatrixHelpers.h"

// The helpers pass vectors by value; all are inlined.
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__clang__)
#pragma clang fp contract(off)
#else
// Cells and groups past the count are neither written nor read; the
// compiler cannot tell through the count.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace quiva {

void OccupiedCells::setTables(const JointGenotypeCounts* caseTable, const JointGenotypeCounts* controlTable) {
  count = 0;
  occupied = withCases = withControls = 0;
  if (caseTable != nullptr && controlTable != nullptr) {
    // Every cell is written at `count`, which moves on past the occupied
    // ones only: no branch per cell.
    for (unsigned p = 0; p < 9; ++p) {
      const std::uint32_t caseCount = caseTable->counts[p / 3][p % 3],
                          controlCount = controlTable->counts[p / 3][p % 3];
      const double a = p / 3, b = p % 3;
      withCases |= static_cast<unsigned>(caseCount != 0) << p;
      withControls |= static_cast<unsigned>(controlCount != 0) << p;
      index[count] = p;
      position[count] = p;
      i[count] = a;
      j[count] = b;
      ij[count] = a * b;
      cases[count] = caseCount;
      subjects[count] = static_cast<double>(caseCount) + controlCount;
      count += (caseCount | controlCount) != 0;
    }
  }
  occupied = withCases | withControls;
  // The rest of the last group of four (count <= 9).
  for (unsigned c = count; c < count + 3; ++c) {
    index[c] = 0;
    position[c] = -1;
    i[c] = j[c] = ij[c] = cases[c] = subjects[c] = 0;
  }
}

namespace {

using KnownTerms = TableLogisticFit::KnownTerms;

/// The fit cell by cell with the library's exp and ln, one loop per library
/// call.
struct PlainFit {
  double eta[OccupiedCells::capacity], exps[OccupiedCells::capacity];

  double likelihood(KnownTerms& known, const OccupiedCells& cells, const double* beta, bool remember) {
    const unsigned n = cells.count;
    for (unsigned c = 0; c < n; ++c) {
      eta[c] = beta[0] + cells.i[c] * beta[1] + cells.j[c] * beta[2] + cells.ij[c] * beta[3];
    }
    double logs[OccupiedCells::capacity], newEta[OccupiedCells::capacity], newExp[OccupiedCells::capacity],
        newLog[OccupiedCells::capacity], arguments[OccupiedCells::capacity];
    unsigned newCell[OccupiedCells::capacity];
    unsigned m = 0;
    for (unsigned c = 0; c < n; ++c) {
      // Equal etas have equal exps, -0 and +0 included (both give 1).
      if (eta[c] == known.eta[c] && cells.position[c] == known.position[c]) {
        exps[c] = known.exps[c];
        logs[c] = known.logs[c];
      } else {
        newCell[m] = c;
        newEta[m++] = eta[c];
      }
    }
    for (unsigned t = 0; t < m; ++t) newExp[t] = std::exp(newEta[t]);
    for (unsigned t = 0; t < m; ++t) arguments[t] = newExp[t] + 1;
    for (unsigned t = 0; t < m; ++t) newLog[t] = std::log(arguments[t]);
    for (unsigned t = 0; t < m; ++t) {
      const unsigned c = newCell[t];
      exps[c] = newExp[t];
      logs[c] = newLog[t];
      if (remember) {
        known.position[c] = cells.position[c];
        known.eta[c] = newEta[t];
        known.exps[c] = newExp[t];
        known.logs[c] = newLog[t];
      }
    }
    double sum = 0;
    for (unsigned c = 0; c < n; ++c) sum += cells.subjects[c] * logs[c] - eta[c] * cells.cases[c];
    return sum;
  }

  template <std::size_t N>
  void step(const OccupiedCells& cells, double* beta) {
    double expNegEta[OccupiedCells::capacity];
    for (unsigned c = 0; c < cells.count; ++c) expNegEta[c] = std::exp(-eta[c]);
    double change[N], hessian[N * N];
    getCellGradient<N>(cells, expNegEta, change);
    getCellHessian<N>(cells, exps, hessian);
    gaussJordanSolve<N>(hessian, change);
    for (std::size_t k = 0; k < N; ++k) beta[k] = beta[k] - change[k];
  }
};

#if defined(__x86_64__)

using Vec = double __attribute__((vector_size(32)));
using VecMask = std::int64_t __attribute__((vector_size(32)));

[[gnu::always_inline]] QUIVA_AVX2_FMA inline Vec load(const double* p) {
  Vec v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] QUIVA_AVX2_FMA inline void store(double* p, Vec v) { std::memcpy(p, &v, sizeof v); }

[[gnu::always_inline]] QUIVA_AVX2_FMA inline Vec splat(double x) { return Vec{x, x, x, x}; }

/// The factors of a cell's gradient and Hessian entries by position 3 i + j:
/// the design row x = (1, i, j, i j), and the pairs (y, z) with entries (w
/// y) z of the Hessian's rows 1 and 2 (M3: h11 h12 h22; M4: h11 h12 h13 h22)
/// and (u, v) of its last entries (M4: h23 h33).
struct CellRows {
  Vec x, y3, z3, y4, z4, u4, v4;
  Vec unused;  ///< rows of a power of two bytes
};

constexpr CellRows rowsAt(unsigned position) {
  const double i = position / 3, j = position % 3, ij = i * j;
  return {Vec{1, i, j, ij}, Vec{i, i, j, 0},  Vec{i, j, j, 0},   Vec{i, i, i, j},
          Vec{i, j, ij, j}, Vec{j, ij, 0, 0}, Vec{ij, ij, 0, 0}, Vec{}};
}

constexpr CellRows cellRows[9] = {rowsAt(0), rowsAt(1), rowsAt(2), rowsAt(3), rowsAt(4),
                                  rowsAt(5), rowsAt(6), rowsAt(7), rowsAt(8)};

/// The fit four cells at a time, each lane doing its cell's operations of
/// PlainFit, with ExpLogLanes' exp and ln (the library's for the lanes
/// outside their main paths); the sums run cell by cell. Everything here is
/// inlined into fitAvx2.
struct LaneFit {
  static constexpr unsigned groups = OccupiedCells::capacity / 4;
  Vec eta[groups], exps[groups];

  /// The groups that hold the first n cells, as bits.
  static unsigned groupsOf(unsigned n) { return (1u << (n + 3) / 4) - 1; }

  /// exp and ln of group g of the first n cells.
  QUIVA_AVX2_FMA static Vec exp(Vec x, unsigned g, unsigned n) {
    return (Vec)explog::expOrLog4<true>((__m256d)x, n - 4 * g);
  }
  QUIVA_AVX2_FMA static Vec log(Vec x, unsigned g, unsigned n) {
    return (Vec)explog::expOrLog4<false>((__m256d)x, n - 4 * g);
  }

  /// Whether the cells of group g (up to the n-th) have the known eta.
  QUIVA_AVX2_FMA static bool isKnown(const KnownTerms& known, const OccupiedCells& cells, Vec eta, unsigned g,
                                     unsigned n) {
    const Vec laneNumbers = {0, 1, 2, 3};
    // Equal etas have equal exps, -0 and +0 included (both give 1).
    const VecMask same =
        (eta == load(known.eta + 4 * g) && load(cells.position + 4 * g) == load(known.position + 4 * g)) ||
        laneNumbers >= splat(n - 4 * g);
    return _mm256_movemask_pd((__m256d)same) == 15;
  }

  /// The likelihood at `beta` and, into `next`, the point one Newton step
  /// on: the step is taken before the likelihood's logarithms, so that the
  /// processor overlaps them with the next point's work; the caller drops
  /// it when the fit ends here.
  template <std::size_t N>
  QUIVA_AVX2_FMA double likelihoodAndStep(KnownTerms& known, const OccupiedCells& cells, const double* beta,
                                          bool remember, double* next) {
    const unsigned n = cells.count;
    const unsigned used = groupsOf(n);
    const Vec b0 = splat(beta[0]), b1 = splat(beta[1]), b2 = splat(beta[2]), b3 = splat(beta[3]);
    Vec logs[groups];
    unsigned unknown = 0;
#pragma GCC unroll 3
    for (unsigned g = 0; g < groups; ++g) {
      if ((used >> g & 1) == 0) break;
      const Vec e = b0 + load(cells.i + 4 * g) * b1 + load(cells.j + 4 * g) * b2 + load(cells.ij + 4 * g) * b3;
      eta[g] = e;
      if (isKnown(known, cells, e, g, n)) {
        exps[g] = load(known.exps + 4 * g);
        logs[g] = load(known.logs + 4 * g);
      } else {
        exps[g] = exp(e, g, n);
        unknown |= 1u << g;
      }
    }
    for (unsigned k = 0; k < 4; ++k) next[k] = beta[k];
    step<N>(cells, next);
#pragma GCC unroll 3
    for (unsigned g = 0; g < groups; ++g) {
      if ((unknown >> g & 1) == 0) continue;
      logs[g] = log(exps[g] + 1.0, g, n);
      if (remember) {
        store(known.position + 4 * g, load(cells.position + 4 * g));
        store(known.eta + 4 * g, eta[g]);
        store(known.exps + 4 * g, exps[g]);
        store(known.logs + 4 * g, logs[g]);
      }
    }
    Vec terms[groups];
#pragma GCC unroll 3
    for (unsigned g = 0; g < groups; ++g) {
      if ((used >> g & 1) == 0) break;
      terms[g] = load(cells.subjects + 4 * g) * logs[g] - eta[g] * load(cells.cases + 4 * g);
    }
    double sum = 0;
#pragma GCC unroll 12
    for (unsigned c = 0; c < OccupiedCells::capacity; ++c) {
      if (c == n) break;
      sum += terms[c / 4][c % 4];
    }
    return sum;
  }

  template <std::size_t N>
  QUIVA_AVX2_FMA void step(const OccupiedCells& cells, double* beta) {
    const unsigned n = cells.count;
    const unsigned used = groupsOf(n);
    Vec t[groups], w[groups];
#pragma GCC unroll 3
    for (unsigned g = 0; g < groups; ++g) {
      if ((used >> g & 1) == 0) break;
      const Vec subjects = load(cells.subjects + 4 * g);
      t[g] = subjects / (exp(-eta[g], g, n) + 1.0) - load(cells.cases + 4 * g);
      const Vec e = exps[g];
      w[g] = subjects * e / ((1.0 + e) * (1.0 + e));
    }
    // Lanes (g0, g1, g2, g3); (h00, h01, h02, h03); M3 (h11, h12, h22, -),
    // M4 (h11, h12, h13, h22) and (h23, h33, -, -).
    Vec gradient = {}, h1 = {}, h2 = {}, h3 = {};
#pragma GCC unroll 12
    for (unsigned c = 0; c < OccupiedCells::capacity; ++c) {
      if (c == n) break;
      const Vec tc = splat(t[c / 4][c % 4]), wc = splat(w[c / 4][c % 4]);
      const CellRows& rows = cellRows[cells.index[c]];
      gradient = gradient + tc * rows.x;
      h1 = h1 + wc * rows.x;
      if constexpr (N == 4) {
        h2 = h2 + wc * rows.y4 * rows.z4;
        h3 = h3 + wc * rows.u4 * rows.v4;
      } else {
        h2 = h2 + wc * rows.y3 * rows.z3;
      }
    }
    if constexpr (N == 4) {
      const double hessian[16] = {h1[0], h1[1], h1[2], h1[3], h1[1], h2[0], h2[1], h2[2],
                                  h1[2], h2[1], h2[3], h3[0], h1[3], h2[2], h3[0], h3[1]};
      double change[4] = {gradient[0], gradient[1], gradient[2], gradient[3]};
      gaussJordanSolve<4>(hessian, change);
      for (std::size_t k = 0; k < 4; ++k) beta[k] = beta[k] - change[k];
    } else {
      const double hessian[9] = {h1[0], h1[1], h1[2], h1[1], h2[0], h2[1], h1[2], h2[1], h2[2]};
      double change[3] = {gradient[0], gradient[1], gradient[2]};
      gaussJordanSolve<3>(hessian, change);
      for (std::size_t k = 0; k < 3; ++k) beta[k] = beta[k] - change[k];
    }
  }
};

#endif

/// How Newton's method goes on after the likelihood of an iteration.
enum class NewtonEnd { none, failed, converged };

/// FindFit's tests on the likelihood `current` of iteration `iteration`
/// (0: at the start; `previous` is the one before), which also becomes the
/// result after a step.
[[gnu::always_inline]] inline NewtonEnd endAfter(unsigned iteration, double current, double previous, double& result,
                                                 double tolerance, unsigned maxIterations) {
  if (iteration == 0) return current == 0 ? NewtonEnd::failed : NewtonEnd::none;
  result = current;
  const double difference = std::fabs(previous - current);
  if (difference * 0 != 0) return NewtonEnd::failed;
  // Reaching the iteration limit is a normal end as well.
  if (difference < tolerance || iteration + 1 > maxIterations) return NewtonEnd::converged;
  return NewtonEnd::none;
}

/// FindFit's loop of Newton's method on Fit's likelihood and steps.
template <class Fit, std::size_t N>
[[gnu::always_inline]] inline bool fitCells(KnownTerms& known, double& result, double* beta, const OccupiedCells& cells,
                                            double tolerance, unsigned maxIterations) {
  const bool remember = N == 3;
  Fit fit;
  double previous = 0;
  // The likelihood at the start, then after each step (one copy of its code).
  for (unsigned iteration = 0;; ++iteration) {
    const double current = fit.likelihood(known, cells, beta, remember);
    const NewtonEnd end = endAfter(iteration, current, previous, result, tolerance, maxIterations);
    if (end != NewtonEnd::none) return end == NewtonEnd::converged;
    previous = current;
    fit.template step<N>(cells, beta);
  }
}

bool fitPortable(KnownTerms& known, double& result, double* beta, bool interaction, const OccupiedCells& cells,
                 double tolerance, unsigned maxIterations) {
  return interaction ? fitCells<PlainFit, 4>(known, result, beta, cells, tolerance, maxIterations)
                     : fitCells<PlainFit, 3>(known, result, beta, cells, tolerance, maxIterations);
}

#if defined(__x86_64__)
/// fitCells with each step taken together with the likelihood before it.
template <std::size_t N>
[[gnu::always_inline]] QUIVA_AVX2_FMA inline bool fitLanes(KnownTerms& known, double& result, double* beta,
                                                           const OccupiedCells& cells, double tolerance,
                                                           unsigned maxIterations) {
  const bool remember = N == 3;
  LaneFit fit;
  double previous = 0, next[4];
  for (unsigned iteration = 0;; ++iteration) {
    const double current = fit.likelihoodAndStep<N>(known, cells, beta, remember, next);
    const NewtonEnd end = endAfter(iteration, current, previous, result, tolerance, maxIterations);
    if (end != NewtonEnd::none) return end == NewtonEnd::converged;
    previous = current;
    for (std::size_t k = 0; k < N; ++k) beta[k] = next[k];
  }
}

[[gnu::flatten]] QUIVA_AVX2_FMA bool fitAvx2(KnownTerms& known, double& result, double* beta, bool interaction,
                                             const OccupiedCells& cells, double tolerance, unsigned maxIterations) {
  return interaction ? fitLanes<4>(known, result, beta, cells, tolerance, maxIterations)
                     : fitLanes<3>(known, result, beta, cells, tolerance, maxIterations);
}
#else
constexpr TableLogisticFit::Kernel fitAvx2 = fitPortable;
#endif

/// The lanes where the C library gives the bits of their exp and ln (they
/// serve the AVX-512 level as well).
TableLogisticFit::Kernel kernelFor(ProcessorLevel level) {
  if (level == ProcessorLevel::portable || !expLogKernelsAvx2MatchLibrary()) return fitPortable;
  return fitAvx2;
}

}  // namespace

bool TableLogisticFit::newtonsMethod(double& result, double* beta, bool interaction, const OccupiedCells& cells,
                                     double tolerance, unsigned maxIterations) {
  static const Kernel kernel = kernelFor(getProcessorLevel());
  return kernel(known, result, beta, interaction, cells, tolerance, maxIterations);
}

bool TableLogisticFit::newtonsMethodAt(ProcessorLevel level, double& result, double* beta, bool interaction,
                                       const OccupiedCells& cells, double tolerance, unsigned maxIterations) {
  return kernelFor(level)(known, result, beta, interaction, cells, tolerance, maxIterations);
}

}  // namespace quiva
