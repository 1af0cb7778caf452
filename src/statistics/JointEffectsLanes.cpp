#include "statistics/JointEffectsLanes.h"

#include <limits>

namespace quiva {
namespace {

using lanes::absolute;
using lanes::anyLane;
using lanes::load;
using lanes::MaskOf;
using lanes::select;
using lanes::splat;
using lanes::squareRoot;
using lanes::store;

struct AdjustTables {
  JointEffectsLanes& l;

  template <typename L>
  [[gnu::always_inline]] void chunk(std::size_t t) const {
    L c[9], total;
    l.tables.load(t, c, total);
    lanes::adjustCounts<L, true>(c, total, load<L>(&l.alwaysCorrect[t]) != 0.0);
    for (std::size_t k = 0; k < 9; ++k) store(&l.cells[k][t], c[k]);
    // calculateInteractionOddsRatios: cells c(i,j) at 3i + j.
    store(&l.psi[0][t], c[8] * c[0] / (c[6] * c[2]));
    store(&l.psi[1][t], c[7] * c[0] / (c[6] * c[1]));
    store(&l.psi[2][t], c[5] * c[0] / (c[2] * c[3]));
    store(&l.psi[3][t], c[4] * c[0] / (c[3] * c[1]));
  }
};

/// ln x of the four arguments approximately, with `errorBound` >= |result -
/// ln x| (infinite where none is found). ln x = 2 atanh(u), u = (x - 1) /
/// (x + 1), summed to u^3 (the screen needs no more); where |u| > 1/2, x is
/// first replaced by its root (ln x = 2 ln sqrt x), at most twice. The bound
/// adds, for |u| <= 1/2: the series' remainder 2 |u|^5 / (5 (1 - u^2)) <=
/// (8/15) |u|^5; rounding in u and the series, under 20 units in the last
/// place, as 1e-14 |result|; and each root's rounding, ln(1 + 2^-53) doubled
/// once per root taken, as 2.5e-16 scale.
template <typename L>
[[gnu::always_inline]] inline void approximateLogs(const L (&argument)[4], L (&logarithm)[4], L (&errorBound)[4]) {
  L x[4], u[4], scale[4];
#pragma GCC unroll 4
  for (std::size_t k = 0; k < 4; ++k) {
    x[k] = argument[k];
    u[k] = (x[k] - 1.0) / (x[k] + 1.0);
    scale[k] = splat<L>(1.0);
  }
  for (int root = 0; root < 2; ++root) {
    MaskOf<L> far[4];
    MaskOf<L> anyFar = absolute(u[0]) > 0.5;
#pragma GCC unroll 4
    for (std::size_t k = 0; k < 4; ++k) {
      far[k] = absolute(u[k]) > 0.5;
      anyFar = anyFar | far[k];
    }
    if (!anyLane(anyFar)) break;
#pragma GCC unroll 4
    for (std::size_t k = 0; k < 4; ++k) {
      x[k] = select(far[k], squareRoot(x[k]), x[k]);
      scale[k] = select(far[k], scale[k] * 2.0, scale[k]);
      u[k] = (x[k] - 1.0) / (x[k] + 1.0);
    }
  }
#pragma GCC unroll 4
  for (std::size_t k = 0; k < 4; ++k) {
    const L z = u[k] * u[k];
    const L series = 1.0 + z * (1.0 / 3);
    const L approximation = 2.0 * u[k] * series;
    const L remainder = (8.0 / 15) * absolute(u[k]) * (z * z);
    const L bound = scale[k] * (remainder + 1e-14 * absolute(approximation) + 2.5e-16);
    errorBound[k] = select(absolute(u[k]) <= 0.5, bound, splat<L>(std::numeric_limits<double>::infinity()));
    logarithm[k] = scale[k] * approximation;
  }
}

struct CalculateVariables {
  JointEffectsLanes& l;

  template <typename L>
  [[gnu::always_inline]] void chunk(std::size_t t) const {
    L c[9];
    for (std::size_t k = 0; k < 9; ++k) c[k] = load<L>(&l.cells[k][t]);
    const L psi22 = load<L>(&l.psi[0][t]);
    const L psi21 = load<L>(&l.psi[1][t]);
    const L psi12 = load<L>(&l.psi[2][t]);
    const L psi11 = load<L>(&l.psi[3][t]);
    const MaskOf<L> alternative = load<L>(&l.alternative[t]) != 0.0;

    // JointEffects::calculateVariables, operation by operation.
    const L r00 = 1.0 / c[0], r01 = 1.0 / c[1], r02 = 1.0 / c[2];
    const L r10 = 1.0 / c[3], r11 = 1.0 / c[4], r12 = 1.0 / c[5];
    const L r20 = 1.0 / c[6], r21 = 1.0 / c[7], r22 = 1.0 / c[8];
    const L sigma[4][4] = {
        {r00 + r02 + r20 + r22, r00 + r20, r00 + r02, r00},
        {r00 + r20, r00 + r01 + r20 + r21, r00, r00 + r01},
        {r00 + r02, r00, r00 + r02 + r10 + r12, r00 + r10},
        {r00, r00 + r01, r00 + r10, r00 + r01 + r10 + r11},
    };
    // The alternative form's parts only where a lane takes it.
    const bool anyAlternative = anyLane(alternative);
    const L root22 = anyAlternative ? squareRoot(psi22) : psi22;
    const L one = splat<L>(1.0);
    L delta0 = splat<L>(0.5), delta1 = one, delta2 = one, delta3 = 2.0 * psi11 / (2.0 * psi11 - 1.0);
    if (anyAlternative) {
      delta0 = select(alternative, root22 / (2.0 * root22 + 2.0), delta0);
      delta1 = select(alternative, psi21 / (1.0 + psi21), delta1);
      delta2 = select(alternative, psi12 / (1.0 + psi12), delta2);
      delta3 = select(alternative, one, delta3);
    }
    const L delta[4] = {delta0, delta1, delta2, delta3};
    L a[4][4];
    L inverse[4][4];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < 4; ++k) {
#pragma GCC unroll 4
      for (std::size_t j = 0; j < 4; ++j) {
        a[k][j] = delta[k] * delta[j] * sigma[k][j];
        inverse[k][j] = splat<L>(k == j ? 1.0 : 0.0);
      }
    }
    // gaussJordanRows with n = 4 and the identity as companion.
#pragma GCC unroll 4
    for (std::size_t k = 0; k < 4; ++k) {
      const L p = 1.0 / a[k][k];
      a[k][k] = splat<L>(1.0);
#pragma GCC unroll 4
      for (std::size_t j = k + 1; j < 4; ++j) a[k][j] = a[k][j] * p;
#pragma GCC unroll 4
      for (std::size_t j = 0; j < 4; ++j) inverse[k][j] = inverse[k][j] * p;
#pragma GCC unroll 4
      for (std::size_t i = k + 1; i < 4; ++i) {
        const L f = a[i][k];
        a[i][k] = f - f * a[k][k];
#pragma GCC unroll 4
        for (std::size_t j = k + 1; j < 4; ++j) a[i][j] = a[i][j] - f * a[k][j];
#pragma GCC unroll 4
        for (std::size_t j = 0; j < 4; ++j) inverse[i][j] = inverse[i][j] - f * inverse[k][j];
      }
    }
    // k = 3 .. 1; rows i = k-1 .. 0; columns j = k .. 0.
#pragma GCC unroll 4
    for (std::size_t k = 3; k >= 1; --k) {
#pragma GCC unroll 4
      for (std::size_t i = k; i >= 1; --i) {
        const L f = a[i - 1][k];
#pragma GCC unroll 4
        for (std::size_t j = k + 1; j >= 1; --j) a[i - 1][j - 1] = a[i - 1][j - 1] - f * a[k][j - 1];
#pragma GCC unroll 4
        for (std::size_t j = 0; j < 4; ++j) inverse[i - 1][j] = inverse[i - 1][j] - f * inverse[k][j];
      }
    }
    L w[4];
#pragma GCC unroll 4
    for (std::size_t k = 0; k < 4; ++k) {
      w[k] = 0.0 + (inverse[k][0] + inverse[k][1] + inverse[k][2] + inverse[k][3]);
      store(&l.weights[k][t], w[k]);
    }
    store(&l.variance[t], 1.0 / (w[0] + w[1] + w[2] + w[3]));

    // weightedSum is t_1 ln a_1 + ... + t_4 ln a_4 left to right, t the
    // weights (the first halved, exactly, in the standard form). With its
    // logarithms within 2 units in the last place (glibc's are within one)
    // and its 7 roundings it lies within 1e-15 sum |t_k ln a_k| of the exact
    // sum; the bound below adds that (as 2e-15 |t_k| |ln~ a_k|, ln a_k being
    // at most |ln~ a_k| plus its bound), the approximate logarithms' bounds
    // and, with the factors 1 + 1e-12, every rounding of this sum and bound.
    const L argument[4] = {
        select(alternative, (root22 + 1.0) * 0.5, psi22),
        select(alternative, (psi21 + 1.0) * 0.5, psi21),
        select(alternative, (psi12 + 1.0) * 0.5, psi12),
        select(alternative, psi11, 2.0 * psi11 - 1.0),
    };
    const L factor[4] = {select(alternative, w[0], w[0] * 0.5), w[1], w[2], w[3]};
    L logarithm[4], logBound[4];
    approximateLogs(argument, logarithm, logBound);
    L sum = factor[0] * logarithm[0];
    L error = absolute(factor[0]) * (logBound[0] * (1 + 1e-12) + 2e-15 * absolute(logarithm[0]));
#pragma GCC unroll 4
    for (std::size_t k = 1; k < 4; ++k) {
      sum = sum + factor[k] * logarithm[k];
      error = error + absolute(factor[k]) * (logBound[k] * (1 + 1e-12) + 2e-15 * absolute(logarithm[k]));
    }
    store(&l.approximateSum[t], sum);
    store(&l.sumErrorBound[t], error * (1 + 1e-12));
  }
};

// Two chains of vectors side by side where the lanes fill them, one for the
// rest: SSE2 pairs (portable), four (AVX2) or eight (AVX-512).
template <typename Kernel, std::size_t width>
[[gnu::always_inline]] inline void runKernel(JointEffectsLanes& l, std::size_t n) {
  lanes::forChunks<lanes::Lanes<width, 2>, lanes::Lanes<width, 1>>(n, Kernel{l});
}

void adjustPortable(JointEffectsLanes& l, std::size_t n) { runKernel<AdjustTables, 2>(l, n); }
__attribute__((target("avx2"))) void adjustAvx2(JointEffectsLanes& l, std::size_t n) {
  runKernel<AdjustTables, 4>(l, n);
}
__attribute__((target("avx512f,avx512dq,avx512vl"))) void adjustAvx512(JointEffectsLanes& l, std::size_t n) {
  runKernel<AdjustTables, 8>(l, n);
}

void variablesPortable(JointEffectsLanes& l, std::size_t n) { runKernel<CalculateVariables, 2>(l, n); }
__attribute__((target("avx2"))) void variablesAvx2(JointEffectsLanes& l, std::size_t n) {
  runKernel<CalculateVariables, 4>(l, n);
}
__attribute__((target("avx512f,avx512dq,avx512vl"))) void variablesAvx512(JointEffectsLanes& l, std::size_t n) {
  runKernel<CalculateVariables, 8>(l, n);
}

}  // namespace

JointEffectsKernel getJointEffectsAdjustingKernel(ProcessorLevel level) {
  return selectForLevel<JointEffectsKernel>(level, adjustPortable, adjustAvx2, adjustAvx512);
}

JointEffectsKernel getJointEffectsVariablesKernel(ProcessorLevel level) {
  return selectForLevel<JointEffectsKernel>(level, variablesPortable, variablesAvx2, variablesAvx512);
}

}  // namespace quiva
