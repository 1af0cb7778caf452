#include "regression/LogisticCovariateKernel.h"

#include <algorithm>
#include <cstring>

// The helpers pass vectors by value; all are inlined, so no calling
// convention between levels is involved.
#pragma GCC diagnostic ignored "-Wpsabi"
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace quiva {

namespace {

using Lanes = double __attribute__((vector_size(32)));
using LaneBits = std::uint64_t __attribute__((vector_size(32)));
using LaneInts = std::int64_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Lanes broadcast(double x) { return Lanes{x, x, x, x}; }

[[gnu::always_inline]] inline Lanes load(const double* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline LaneBits loadBits(const std::uint64_t* p) {
  LaneBits v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store(double* p, Lanes v) { std::memcpy(p, &v, sizeof v); }

// Casts between vectors of one size keep the bits.
[[gnu::always_inline]] inline Lanes masked(Lanes v, LaneBits mask) { return (Lanes)((LaneBits)v & mask); }

[[gnu::always_inline]] inline double addLanes(Lanes v) { return (v[0] + v[1]) + (v[2] + v[3]); }

/// k as a double, exactly for |k| < 2^51: k added to the bits of 1.5 2^52.
[[gnu::always_inline]] inline Lanes toDouble(LaneInts k) {
  const LaneInts bits = k + 0x4338000000000000LL;
  return (Lanes)bits - broadcast(0x1.8p52);
}

/// exp(x) = 2^k y as fdlibm's e_exp.c computes it: x = k ln2 + r with |r| <=
/// ln2 / 2 and a rational approximation y of exp(r). Sets y, returns k.
[[gnu::always_inline]] inline LaneInts reduceExp(Lanes x, Lanes& y) {
  constexpr double invLn2 = 1.44269504088896338700e+00;
  constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
  constexpr double p1 = 1.66666666666666019037e-01, p2 = -2.77777777770155933842e-03;
  constexpr double p3 = 6.61375632143793436117e-05, p4 = -1.65339022054652515390e-06;
  constexpr double p5 = 4.13813679705723846039e-08;
  // The nearest integer k, in the low bits of a number near 1.5 2^52.
  const Lanes shifted = x * broadcast(invLn2) + broadcast(0x1.8p52);
  const Lanes kf = shifted - broadcast(0x1.8p52);
  const Lanes hi = x - kf * broadcast(ln2Hi);
  const Lanes lo = kf * broadcast(ln2Lo);
  const Lanes r = hi - lo;
  const Lanes t = r * r;
  const Lanes c =
      r - t * (broadcast(p1) + t * (broadcast(p2) + t * (broadcast(p3) + t * (broadcast(p4) + t * broadcast(p5)))));
  y = broadcast(1.0) - ((lo - (r * c) / (broadcast(2.0) - c)) - hi);
  return (LaneInts)shifted - 0x4338000000000000LL;
}

/// exp(x) for |x| <= 700, where 2^k is a normal number: y 2^k by adding k to
/// the exponent. The same results as expLanes.
[[gnu::always_inline]] inline Lanes expInRange(Lanes x) {
  Lanes y;
  const LaneInts k = reduceExp(x, y);
  return (Lanes)((LaneInts)y + (k << 52));
}

/// exp(x) for every x: 2^k in two factors, so that results near overflow and
/// in the subnormal range round once; beyond -746 and 710 the result is 0
/// or infinite whatever the remainder.
[[gnu::always_inline]] inline Lanes expLanes(Lanes x) {
  Lanes clamped = x < broadcast(-746.0) ? broadcast(-746.0) : x;
  clamped = clamped > broadcast(710.0) ? broadcast(710.0) : clamped;
  Lanes y;
  const LaneInts k = reduceExp(clamped, y);
  const LaneInts k1 = k >> 1, k2 = k - k1;
  const Lanes result = (y * (Lanes)((k1 + 1023) << 52)) * (Lanes)((k2 + 1023) << 52);
  return x == x ? result : x;
}

/// ln(x) for finite x >= 1 as fdlibm's e_log.c computes it: x = 2^k m with m
/// in [sqrt(2)/2, sqrt(2)), ln(m) = 2 atanh(s) with s = (m - 1) / (m + 1)
/// from a polynomial in s^2, and k ln2 in two parts.
[[gnu::always_inline]] inline Lanes logFinite(Lanes x) {
  constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
  constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01;
  constexpr double lg3 = 2.857142874366239149e-01, lg4 = 2.222219843214978396e-01;
  constexpr double lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01;
  constexpr double lg7 = 1.479819860511658591e-01;
  const LaneBits bits = (LaneBits)x;
  // A mantissa of sqrt(2) or more is halved.
  const LaneBits half = ((bits >> 32 & 0xfffff) + 0x95f64) & 0x100000;
  const Lanes m = (Lanes)((bits & 0x000fffffffffffffULL) | (half ^ 0x3ff00000) << 32);
  const LaneInts k = (LaneInts)(bits >> 52) - 1023 + (LaneInts)(half >> 20);
  const Lanes f = m - broadcast(1.0);
  const Lanes s = f / (broadcast(2.0) + f);
  const Lanes z = s * s, w = z * z;
  const Lanes t1 = w * (broadcast(lg2) + w * (broadcast(lg4) + w * broadcast(lg6)));
  const Lanes t2 = z * (broadcast(lg1) + w * (broadcast(lg3) + w * (broadcast(lg5) + w * broadcast(lg7))));
  const Lanes r = t2 + t1;
  const Lanes hfsq = broadcast(0.5) * f * f;
  const Lanes dk = toDouble(k);
  return dk * broadcast(ln2Hi) - ((hfsq - (s * (hfsq + r) + dk * broadcast(ln2Lo))) - f);
}

/// ln(x) for x >= 1, infinite or NaN.
[[gnu::always_inline]] inline Lanes logLanes(Lanes x) {
  const Lanes infinity = broadcast(__builtin_inf());
  return x == x && x != infinity ? logFinite(x) : x;
}

/// The covariate columns: K fixed at compile time, or (K < 0) `noOfCovariates`.
template <int K>
struct Columns {
  static constexpr std::size_t fixed = K > 0 ? K : 1;
  const double* values[fixed];
  const double* const* runtime;
  std::size_t count;
  explicit Columns(const LogisticCovariateData& d)
      : values{}, runtime(d.covariates), count(K >= 0 ? static_cast<std::size_t>(K) : d.noOfCovariates) {
    if constexpr (K > 0) {
      for (int k = 0; k < K; ++k) values[k] = d.covariates[k];
    }
  }
  [[gnu::always_inline]] const double* operator[](std::size_t k) const { return K >= 0 ? values[k] : runtime[k]; }
};

/// Adds the four terms at `terms` to `sum`, one after the other.
[[gnu::always_inline]] inline void addInOrder(double& sum, const double* terms) {
  sum += terms[0];
  sum += terms[1];
  sum += terms[2];
  sum += terms[3];
}

/// Subjects per block of the likelihood: its linear predictors, exps and
/// terms are each made in a loop of their own over the block, short loops of
/// independent work that keep the processor's queues full.
constexpr std::size_t likelihoodBlock = 64;

template <int K>
[[gnu::always_inline]] inline double likelihoodBody(const LogisticCovariateData& d, const double* parameters,
                                                    double* exps) {
  const Columns<K> z(d);
  const double* anchor = d.anchor;
  const double* partner = d.partner;
  const double* outcome = d.outcome;
  const std::uint64_t* mask = d.mask;
  const std::size_t n = d.noOfSubjects;
  // The terms are summed in order, one add after the other: a block's terms
  // are added while the next block's exps are made, beside that work rather
  // than after it.
  double eta[likelihoodBlock], terms[2][likelihoodBlock];
  std::size_t pending = 0;
  double sum = 0;
  for (std::size_t start = 0; start < n; start += likelihoodBlock) {
    const std::size_t count = std::min(likelihoodBlock, n - start);
    // The subject-by-subject evaluation's order of operations.
    const Lanes b0 = broadcast(parameters[0]), b1 = broadcast(parameters[1]);
    const Lanes b2 = broadcast(parameters[2]), b3 = broadcast(parameters[3]);
    LaneInts outside = {};
    for (std::size_t v = 0; v < count; v += 4) {
      const Lanes i = load(anchor + start + v), j = load(partner + start + v);
      Lanes e = b0 + i * b1 + j * b2 + i * j * b3;
      for (std::size_t k = 0; k < z.count; ++k) e = e + load(z[k] + start + v) * broadcast(parameters[4 + k]);
      store(eta + v, e);
      // Also true where eta is not a number.
      outside |= !(e <= broadcast(700.0) && e >= broadcast(-700.0));
    }
    const bool inRange = (outside[0] | outside[1] | outside[2] | outside[3]) == 0;
    const double* previous = terms[(start / likelihoodBlock + 1) % 2];
    double* current = terms[start / likelihoodBlock % 2];
    if (inRange) {
      for (std::size_t v = 0; v < count; v += 4) {
        store(exps + start + v, expInRange(load(eta + v)));
        if (v < pending) addInOrder(sum, previous + v);
      }
    } else {
      for (std::size_t v = 0; v < count; v += 4) {
        store(exps + start + v, expLanes(load(eta + v)));
        if (v < pending) addInOrder(sum, previous + v);
      }
    }
    for (std::size_t v = count; v < pending; v += 4) addInOrder(sum, previous + v);
    for (std::size_t v = 0; v < count; v += 4) {
      const Lanes e = load(exps + start + v);
      const Lanes logTerm = inRange ? logFinite(e + broadcast(1.0)) : logLanes(e + broadcast(1.0));
      const LaneBits isCase = (LaneBits)(load(outcome + start + v) != broadcast(0.0));
      store(current + v, masked(logTerm - masked(load(eta + v), isCase), loadBits(mask + start + v)));
    }
    pending = count;
  }
  const double* last = terms[(n / likelihoodBlock + (n % likelihoodBlock != 0) + 1) % 2];
  for (std::size_t v = 0; v < pending; v += 4) addInOrder(sum, last + v);
  return sum;
}

constexpr std::size_t maxCovariates = LogisticCovariateKernels::maxCovariates;

/// Subjects per chunk: the gradient, the genotype block, the covariate
/// block and the covariate squares are summed in separate sweeps over a
/// chunk (in the first-level cache), each with fewer sums at a time.
constexpr std::size_t chunk = 256;

/// The derivatives (`unitWeights` false) or the cross products (true: w = 1,
/// no gradient, the full design).
template <int K, bool interaction, bool unitWeights>
[[gnu::always_inline]] inline void derivativesBody(const LogisticCovariateData& d, const double* exps,
                                                   double* gradient, double* hessian) {
  const Columns<K> z(d);
  const std::size_t noOfCovariates = z.count;
  // The sums in lanes: of the gradient, of the genotype block, of the
  // covariates against the genotype columns and against each other (upper
  // triangle, `side` wide).
  constexpr std::size_t width = K >= 0 ? (K > 0 ? K : 1) : maxCovariates;
  Lanes g[4] = {}, gz[width] = {}, h[9] = {}, hz[4][width] = {}, squares[width * width];
  const std::size_t side = width;
  for (std::size_t k = 0; k < noOfCovariates * side; ++k) squares[k] = Lanes{};

  Lanes weights[chunk / 4];
  for (std::size_t start = 0; start < d.noOfSubjects; start += chunk) {
    const std::size_t end = std::min(d.noOfSubjects, start + chunk);
    // The weights and, from the residuals, the gradient.
    for (std::size_t s = start; s < end; s += 4) {
      const LaneBits mask = loadBits(d.mask + s);
      if constexpr (unitWeights) {
        weights[(s - start) / 4] = masked(broadcast(1.0), mask);
      } else {
        // One division: p = e / (1 + e) and w = p / (1 + e) by its reciprocal.
        const Lanes e = load(exps + s);
        const Lanes reciprocal = broadcast(1.0) / (e + broadcast(1.0));
        const Lanes p = e * reciprocal;
        const Lanes r = masked(p - load(d.outcome + s), mask);
        weights[(s - start) / 4] = masked(p * reciprocal, mask);
        const Lanes i = load(d.anchor + s), j = load(d.partner + s);
        g[0] += r;
        g[1] += i * r;
        g[2] += j * r;
        if constexpr (interaction) g[3] += i * j * r;
        for (std::size_t k = 0; k < noOfCovariates; ++k) gz[k] += load(z[k] + s) * r;
      }
    }
    // The genotype block: every product of w and codes is exact.
    for (std::size_t s = start; s < end; s += 4) {
      const Lanes w = weights[(s - start) / 4];
      const Lanes i = load(d.anchor + s), j = load(d.partner + s);
      const Lanes wi = w * i, wj = w * j, wij = wi * j;
      h[0] += w;
      h[1] += wi;
      h[2] += wj;
      h[3] += wij;
      h[4] += wi * i;
      h[5] += wj * j;
      if constexpr (interaction) {
        h[6] += wij * i;
        h[7] += wij * j;
        h[8] += wij * i * j;
      }
    }
    // The covariates against the genotype columns.
    for (std::size_t s = start; s < end; s += 4) {
      const Lanes w = weights[(s - start) / 4];
      const Lanes i = load(d.anchor + s), j = load(d.partner + s);
      const Lanes wi = w * i, wj = w * j, wij = wi * j;
      for (std::size_t k = 0; k < noOfCovariates; ++k) {
        const Lanes zk = load(z[k] + s);
        hz[0][k] += w * zk;
        hz[1][k] += wi * zk;
        hz[2][k] += wj * zk;
        if constexpr (interaction) hz[3][k] += wij * zk;
      }
    }
    // The covariates against each other.
    for (std::size_t s = start; s < end; s += 4) {
      const Lanes w = weights[(s - start) / 4];
      for (std::size_t k = 0; k < noOfCovariates; ++k) {
        const Lanes wz = w * load(z[k] + s);
        for (std::size_t l = k; l < noOfCovariates; ++l) squares[k * side + l] += wz * load(z[l] + s);
      }
    }
  }

  // Design order: 1, a, b, [a b], z1..zK.
  const std::size_t first = interaction ? 4 : 3, m = first + noOfCovariates;
  auto at = [&](std::size_t r, std::size_t c) -> double& { return hessian[r * m + c]; };
  if constexpr (!unitWeights) {
    gradient[0] = addLanes(g[0]);
    gradient[1] = addLanes(g[1]);
    gradient[2] = addLanes(g[2]);
    if constexpr (interaction) gradient[3] = addLanes(g[3]);
    for (std::size_t k = 0; k < noOfCovariates; ++k) gradient[first + k] = addLanes(gz[k]);
  }
  at(0, 0) = addLanes(h[0]);
  at(0, 1) = addLanes(h[1]);
  at(0, 2) = addLanes(h[2]);
  at(1, 1) = addLanes(h[4]);
  // (w a) b: the same products, summed in the same order, as w (a b).
  at(1, 2) = addLanes(h[3]);
  at(2, 2) = addLanes(h[5]);
  if constexpr (interaction) {
    at(0, 3) = addLanes(h[3]);
    at(1, 3) = addLanes(h[6]);
    at(2, 3) = addLanes(h[7]);
    at(3, 3) = addLanes(h[8]);
  }
  for (std::size_t k = 0; k < noOfCovariates; ++k) {
    for (std::size_t r = 0; r < first; ++r) at(r, first + k) = addLanes(hz[r][k]);
    for (std::size_t l = k; l < noOfCovariates; ++l) at(first + k, first + l) = addLanes(squares[k * side + l]);
  }
  for (std::size_t r = 1; r < m; ++r) {
    for (std::size_t c = 0; c < r; ++c) at(r, c) = at(c, r);
  }
}

// Each level's kernels: the bodies for 0 to 4 covariates fixed at compile
// time, others at run time. Written out per level (a lambda would not take
// the level's target).
#define QUIVA_BY_COVARIATES(call)                   \
  switch (d.noOfCovariates) {                       \
    case 0: call(0); break;                         \
    case 1: call(1); break;                         \
    case 2: call(2); break;                         \
    case 3: call(3); break;                         \
    case 4: call(4); break;                         \
    default: call(-1); break;                       \
  }

#define QUIVA_LIKELIHOOD(K) sum = likelihoodBody<K>(d, parameters, exps)
#define QUIVA_DERIVATIVES(K)                                           \
  if (interaction) {                                                   \
    derivativesBody<K, true, false>(d, exps, gradient, hessian);       \
  } else {                                                             \
    derivativesBody<K, false, false>(d, exps, gradient, hessian);      \
  }
#define QUIVA_CROSS_PRODUCTS(K) derivativesBody<K, true, true>(d, nullptr, nullptr, products)

#define QUIVA_LOGISTIC_KERNELS(suffix, attributes)                                                               \
  attributes double likelihood##suffix(const LogisticCovariateData& d, const double* parameters, double* exps) { \
    double sum = 0;                                                                                              \
    QUIVA_BY_COVARIATES(QUIVA_LIKELIHOOD)                                                                        \
    return sum;                                                                                                  \
  }                                                                                                              \
  attributes void derivatives##suffix(const LogisticCovariateData& d, const double* exps, bool interaction,      \
                                      double* gradient, double* hessian) {                                       \
    QUIVA_BY_COVARIATES(QUIVA_DERIVATIVES)                                                                       \
  }                                                                                                              \
  attributes void crossProducts##suffix(const LogisticCovariateData& d, double* products) {                      \
    QUIVA_BY_COVARIATES(QUIVA_CROSS_PRODUCTS)                                                                    \
  }

QUIVA_LOGISTIC_KERNELS(Portable, )
#if defined(__x86_64__)
QUIVA_LOGISTIC_KERNELS(Avx2, __attribute__((target("avx2,popcnt"))))
QUIVA_LOGISTIC_KERNELS(Avx512, __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vpopcntdq,bmi2,popcnt"))))
#endif

}  // namespace

}  // namespace quiva

namespace quiva {

const LogisticCovariateKernels& getLogisticCovariateKernels(ProcessorLevel level) {
  static const LogisticCovariateKernels portable{likelihoodPortable, derivativesPortable, crossProductsPortable};
#if defined(__x86_64__)
  static const LogisticCovariateKernels avx2{likelihoodAvx2, derivativesAvx2, crossProductsAvx2};
  static const LogisticCovariateKernels avx512{likelihoodAvx512, derivativesAvx512, crossProductsAvx512};
  return *selectForLevel<const LogisticCovariateKernels*>(level, &portable, &avx2, &avx512);
#else
  (void)level;
  return portable;
#endif
}

double logisticExp(double x) { return expLanes(broadcast(x))[0]; }

double logisticLog(double x) { return logLanes(broadcast(x))[0]; }

}  // namespace quiva
