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

/// exp(x) = 2^k N / D, in two steps: fdlibm's reduction x = k ln2 + r
/// (|r| <= ln2 / 2; returns k, out of all range where x is not a number),
/// then its exp(r) = 1 + 2 r / (2 - c) as one quotient, (2 - c + 2 r) / (2
/// - c), so that 1 / (1 + exp(x)) and exp(x) / (1 + exp(x)) take a single
/// division. c's polynomial in r^2 is evaluated in Estrin's scheme (its
/// chain of dependent operations is shorter than Horner's). Sets N 2^k (by
/// adding k to the exponent of N: for |k| < 1000) and D.
[[gnu::always_inline]] inline LaneInts reduceForQuotient(Lanes x, Lanes& r) {
  constexpr double invLn2 = 1.44269504088896338700e+00;
  constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
  const Lanes shifted = x * broadcast(invLn2) + broadcast(0x1.8p52);
  const Lanes kf = shifted - broadcast(0x1.8p52);
  r = (x - kf * broadcast(ln2Hi)) - kf * broadcast(ln2Lo);
  // In unsigned lanes: where x is far out of range this wraps.
  return (LaneInts)((LaneBits)shifted - 0x4338000000000000ULL);
}

[[gnu::always_inline]] inline void expQuotient(Lanes r, LaneInts k, Lanes& scaledNumerator, Lanes& denominator) {
  constexpr double p1 = 1.66666666666666019037e-01, p2 = -2.77777777770155933842e-03;
  constexpr double p3 = 6.61375632143793436117e-05, p4 = -1.65339022054652515390e-06;
  constexpr double p5 = 4.13813679705723846039e-08;
  const Lanes t = r * r;
  const Lanes t2 = t * t;
  const Lanes high = (broadcast(p3) + t * broadcast(p4)) + t2 * broadcast(p5);
  const Lanes c = r - t * ((broadcast(p1) + t * broadcast(p2)) + t2 * high);
  denominator = broadcast(2.0) - c;
  const Lanes numerator = denominator + r * broadcast(2.0);
  // In unsigned lanes: out of range, k wraps rather than overflows.
  scaledNumerator = (Lanes)((LaneBits)numerator + ((LaneBits)k << 52));
}

/// The covariate columns: K fixed at compile time, or (K < 0) `noOfCovariates`.
template <int K>
struct Columns {
  static constexpr std::size_t fixed = K > 0 ? K : 1;
  const double* values[fixed];
  const double* const* runtime;
  std::size_t count;
  explicit Columns(const LogisticCellData& d)
      : values{}, runtime(d.covariates), count(K >= 0 ? static_cast<std::size_t>(K) : d.noOfCovariates) {
    if constexpr (K > 0) {
      for (int k = 0; k < K; ++k) values[k] = d.covariates[k];
    }
  }
  [[gnu::always_inline]] const double* operator[](std::size_t k) const { return K >= 0 ? values[k] : runtime[k]; }
};

constexpr std::size_t maxCovariates = LogisticCovariateKernels::maxCovariates;

/// How a pass takes its subjects' terms: `product` where every k of the
/// reduction of eta lies in [-64, 64) (|eta| below about 44; the likelihood
/// from the product of the q), `likelihood` the same without the sums of
/// the derivatives, `general` for any eta (exp and ln per subject, infinite
/// and NaN values passed on), `unit` with p = y and w = 1.
enum class PassKind { product, likelihood, general, unit };

constexpr bool takesProduct(PassKind kind) { return kind == PassKind::product || kind == PassKind::likelihood; }

/// One cell's sums in lanes.
template <int K>
struct CellLanes {
  static constexpr std::size_t width = K >= 0 ? (K > 0 ? K : 1) : maxCovariates;
  Lanes r, w, rz[width], wz[width], wzz[width * (width + 1) / 2];
};

/// The likelihood's running state across the cells: the product of the q
/// per lane, a factor from [1, 2) times the q of at most one block, and the
/// sum of the exponents taken out after each block (biased, `steps` times);
/// the general pass's sum of ln terms.
struct LikelihoodLanes {
  Lanes product = broadcast(1.0);
  LaneInts exponents = {};
  std::size_t steps = 0;
  Lanes logSum = {};
  LaneBits outside = {};
  [[gnu::always_inline]] void takeOutExponent() {
    const LaneBits bits = (LaneBits)product;
    exponents += (LaneInts)(bits >> 52);
    product = (Lanes)((bits & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL);
    ++steps;
  }
};

/// The first half of four subjects' terms from `v`: eta from the genotype
/// part `cellEta`, and, for the product kind, its reduction (`first` r,
/// `second` k, as bits), or, for the general kind, exp(eta) (`first`).
template <int K, PassKind kind>
[[gnu::always_inline]] inline void exponentials(const Columns<K>& z, std::size_t v, Lanes cellEta, const Lanes* theta,
                                                Lanes& first, Lanes& second, LaneBits& outside) {
  // The subject-by-subject evaluation's order of operations.
  Lanes eta = cellEta;
  for (std::size_t k = 0; k < z.count; ++k) eta = eta + load(z[k] + v) * theta[k];
  if constexpr (takesProduct(kind)) {
    const LaneInts k = reduceForQuotient(eta, first);
    // Bits above the seventh where k is not in [-64, 64).
    outside |= (LaneBits)k + 64;
    second = (Lanes)k;
  } else {
    first = expLanes(eta);
  }
}

/// The second half: four subjects' terms, the weight w and the residual r
/// for outcome y, with the likelihood's; `tail`: only the lanes of `lanes`
/// are subjects.
template <PassKind kind, bool tail>
[[gnu::always_inline]] inline void subjectTerms(Lanes y, Lanes first, Lanes second, LaneBits lanes,
                                                LikelihoodLanes& likelihood, Lanes& w, Lanes& r) {
  if constexpr (kind == PassKind::likelihood) {
    // As the product kind computes q.
    const Lanes reciprocal = broadcast(1.0) / (second + first);
    Lanes q = second * reciprocal;
    if constexpr (tail) q = (Lanes)(((LaneBits)q & lanes) | ((LaneBits)broadcast(1.0) & ~lanes));
    likelihood.product *= q;
    return;
  }
  if constexpr (kind == PassKind::unit) {
    w = tail ? masked(broadcast(1.0), lanes) : broadcast(1.0);
    r = y;
    return;
  }
  if constexpr (kind == PassKind::product) {
    const Lanes reciprocal = broadcast(1.0) / (second + first);
    Lanes q = second * reciprocal;
    const Lanes p = first * reciprocal;
    w = p * q;
    r = p - y;
    if constexpr (tail) q = (Lanes)(((LaneBits)q & lanes) | ((LaneBits)broadcast(1.0) & ~lanes));
    likelihood.product *= q;
  } else {
    const Lanes onePlus = first + broadcast(1.0);
    const Lanes reciprocal = broadcast(1.0) / onePlus;
    const Lanes p = first * reciprocal;
    w = p * reciprocal;
    r = p - y;
    const Lanes logTerm = logLanes(onePlus);
    likelihood.logSum += tail ? masked(logTerm, lanes) : logTerm;
  }
  if constexpr (tail) {
    w = masked(w, lanes);
    r = masked(r, lanes);
  }
}

/// Adds four subjects' terms from `v` to the cell's sums.
template <int K>
[[gnu::always_inline]] inline void addTerms(const Columns<K>& z, std::size_t v, Lanes w, Lanes r, CellLanes<K>& sums) {
  sums.r += r;
  sums.w += w;
  std::size_t at = 0;
  for (std::size_t k = 0; k < z.count; ++k) {
    const Lanes zk = load(z[k] + v);
    sums.rz[k] += r * zk;
    const Lanes wz = w * zk;
    sums.wz[k] += wz;
    for (std::size_t l = k; l < z.count; ++l) sums.wzz[at++] += wz * load(z[l] + v);
  }
}

/// Vectors per block of a pass: the exps of a block are made in loops of
/// their own, whose long chains of dependent operations overlap, before
/// the block's sums. With k < 64 a q is above 2^-63.6: the product of a
/// block's 16 stays a normal number.
constexpr std::size_t passBlock = 16;

/// The genotype part of a cell's eta, as the subject-by-subject evaluation
/// computes it.
[[gnu::always_inline]] inline double cellLinearPredictor(const double* parameters, std::size_t cell) {
  const double i = static_cast<double>(cell / 3), j = static_cast<double>(cell % 3);
  return parameters[0] + i * parameters[1] + j * parameters[2] + i * j * parameters[3];
}

/// Sum y eta over the cases: the cells' cases times their genotype parts,
/// then the covariates' case sums times their coefficients.
double caseLinearPredictorSum(const LogisticCellData& d, const double* parameters) {
  double sum = 0;
  for (std::size_t c = 0; c < 9; ++c) {
    sum += static_cast<double>(d.count[c][1]) * cellLinearPredictor(parameters, c);
  }
  for (std::size_t k = 0; k < d.noOfCovariates; ++k) sum += d.caseCovariateSums[k] * parameters[4 + k];
  return sum;
}

/// Cell c's sums into `out` (but for the likelihood kind); returns the sum
/// of ln(1 + exp(eta)) over its subjects (but for the unit kind), with
/// `inRange` false when a product kind met a k out of its range.
template <int K, PassKind kind>
[[gnu::always_inline]] inline double cellBody(const LogisticCellData& d, const Columns<K>& z, const Lanes* theta,
                                              std::size_t c, double genotypePart, double* out, bool& inRange) {
  const std::size_t noOfCovariates = z.count;
  static constexpr std::uint64_t tailLanes[4][4] = {
      {0, 0, 0, 0}, {~0ULL, 0, 0, 0}, {~0ULL, ~0ULL, 0, 0}, {~0ULL, ~0ULL, ~0ULL, 0}};
  LikelihoodLanes likelihood;
  CellLanes<K> sums;
  sums.r = sums.w = Lanes{};
  const std::size_t products = noOfCovariates * (noOfCovariates + 1) / 2;
  for (std::size_t k = 0; k < noOfCovariates; ++k) sums.rz[k] = sums.wz[k] = Lanes{};
  for (std::size_t k = 0; k < products; ++k) sums.wzz[k] = Lanes{};
  const Lanes cellEta = broadcast(genotypePart);
  // The cell's controls, then its cases.
  for (std::size_t outcome = 0; outcome < 2; ++outcome) {
    const Lanes y = broadcast(static_cast<double>(outcome));
    const std::size_t start = d.start[c][outcome], count = d.count[c][outcome];
    const std::size_t end = start + count / 4 * 4, paddedEnd = start + (count + 3) / 4 * 4;
    Lanes first[passBlock], second[passBlock];
    for (std::size_t block = start; block < paddedEnd; block += 4 * passBlock) {
      const std::size_t blockEnd = std::min(paddedEnd, block + 4 * passBlock);
      if constexpr (kind != PassKind::unit) {
        for (std::size_t v = block; v < blockEnd; v += 4) {
          exponentials<K, kind>(z, v, cellEta, theta, first[(v - block) / 4], second[(v - block) / 4],
                                likelihood.outside);
        }
      }
      // N 2^k and D in a loop of their own: each loop's operations wait
      // less for their inputs.
      if constexpr (takesProduct(kind)) {
        for (std::size_t b = 0; b < (blockEnd - block) / 4; ++b) {
          expQuotient(first[b], (LaneInts)second[b], first[b], second[b]);
        }
      }
      const std::size_t wholeEnd = std::min(end, blockEnd);
      Lanes w, r;
      for (std::size_t v = block; v < wholeEnd; v += 4) {
        const std::size_t b = (v - block) / 4;
        subjectTerms<kind, false>(y, first[b], second[b], LaneBits{}, likelihood, w, r);
        if constexpr (kind != PassKind::likelihood) addTerms<K>(z, v, w, r, sums);
      }
      if (wholeEnd < blockEnd) {
        const std::size_t b = (wholeEnd - block) / 4;
        subjectTerms<kind, true>(y, first[b], second[b], loadBits(tailLanes[count % 4]), likelihood, w, r);
        if constexpr (kind != PassKind::likelihood) addTerms<K>(z, wholeEnd, w, r, sums);
      }
      if constexpr (takesProduct(kind)) likelihood.takeOutExponent();
    }
  }
  if constexpr (kind != PassKind::likelihood) {
    out[0] = addLanes(sums.r);
    out[1 + noOfCovariates] = addLanes(sums.w);
    for (std::size_t k = 0; k < noOfCovariates; ++k) {
      out[1 + k] = addLanes(sums.rz[k]);
      out[2 + noOfCovariates + k] = addLanes(sums.wz[k]);
    }
    for (std::size_t k = 0; k < products; ++k) out[2 + 2 * noOfCovariates + k] = addLanes(sums.wzz[k]);
  }
  inRange = true;
  if constexpr (takesProduct(kind)) {
    const LaneBits outside = likelihood.outside;
    inRange = ((outside[0] | outside[1] | outside[2] | outside[3]) & ~std::uint64_t{127}) == 0;
    // ln of the product: the lanes' factors' logs plus the exponents (exact
    // as integers) times ln 2 in two parts.
    constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    const LaneInts exponents = likelihood.exponents;
    const std::int64_t bias = 1023 * static_cast<std::int64_t>(likelihood.steps);
    const double exponent =
        static_cast<double>((exponents[0] - bias) + (exponents[1] - bias) + (exponents[2] - bias) + (exponents[3] - bias));
    const double factors = addLanes(logFinite(likelihood.product));
    // sum ln(1 + e) = -ln(product of q).
    return -(exponent * ln2Hi + (factors + exponent * ln2Lo));
  } else if constexpr (kind == PassKind::general) {
    return addLanes(likelihood.logSum);
  } else {
    return 0;
  }
}

/// The covariates' coefficients in lanes.
template <int K>
struct Coefficients {
  Lanes theta[CellLanes<K>::width] = {};
  Coefficients(const Columns<K>& z, const double* parameters) {
    for (std::size_t k = 0; k < z.count; ++k) theta[k] = broadcast(parameters[4 + k]);
  }
};

template <int K>
[[gnu::always_inline]] inline double passOf(const LogisticCellData& d, const double* parameters, double* cellSums,
                                            double* cellLogs, unsigned cells) {
  const Columns<K> z(d);
  const Coefficients<K> coefficients(z, parameters);
  const std::size_t stride = getCellSumsStride(z.count);
  for (std::size_t c = 0; c < 9; ++c) {
    if ((cells >> c & 1) == 0) continue;
    const double genotypePart = cellLinearPredictor(parameters, c);
    double* out = cellSums != nullptr ? cellSums + c * stride : nullptr;
    bool inRange = true;
    double logs = out != nullptr
                      ? cellBody<K, PassKind::product>(d, z, coefficients.theta, c, genotypePart, out, inRange)
                      : cellBody<K, PassKind::likelihood>(d, z, coefficients.theta, c, genotypePart, out, inRange);
    if (!inRange) {
      // The general pass's sums go to space of their own when none were
      // asked for.
      double unused[getCellSumsStride(K >= 0 ? K : maxCovariates)];
      logs = cellBody<K, PassKind::general>(d, z, coefficients.theta, c, genotypePart, out != nullptr ? out : unused,
                                            inRange);
    }
    cellLogs[c] = logs;
  }
  double sum = 0;
  for (std::size_t c = 0; c < 9; ++c) sum += cellLogs[c];
  return sum - caseLinearPredictorSum(d, parameters);
}

template <int K>
[[gnu::always_inline]] inline void pairSumsOf(const LogisticCellData& d, double* cellSums) {
  const Columns<K> z(d);
  const std::size_t stride = getCellSumsStride(z.count);
  for (std::size_t c = 0; c < 9; ++c) {
    bool inRange = true;
    cellBody<K, PassKind::unit>(d, z, nullptr, c, 0, cellSums + c * stride, inRange);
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

#define QUIVA_PASS(K) result = passOf<K>(d, parameters, cellSums, cellLogs, cells)
#define QUIVA_PAIR_SUMS(K) pairSumsOf<K>(d, cellSums)

#define QUIVA_LOGISTIC_KERNELS(suffix, attributes)                                                             \
  attributes double pass##suffix(const LogisticCellData& d, const double* parameters, double* cellSums,        \
                               double* cellLogs, unsigned cells) {                                             \
    double result = 0;                                                                                         \
    QUIVA_BY_COVARIATES(QUIVA_PASS)                                                                            \
    return result;                                                                                             \
  }                                                                                                            \
  attributes void pairSums##suffix(const LogisticCellData& d, double* cellSums) {                              \
    QUIVA_BY_COVARIATES(QUIVA_PAIR_SUMS)                                                                       \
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
  static const LogisticCovariateKernels portable{passPortable, pairSumsPortable};
#if defined(__x86_64__)
  static const LogisticCovariateKernels avx2{passAvx2, pairSumsAvx2};
  static const LogisticCovariateKernels avx512{passAvx512, pairSumsAvx512};
  return *selectForLevel<const LogisticCovariateKernels*>(level, &portable, &avx2, &avx512);
#else
  (void)level;
  return portable;
#endif
}

void combineCellSums(const double* cellSums, std::size_t noOfCovariates, bool interaction, double* gradient,
                     double* hessian) {
  const std::size_t K = noOfCovariates, stride = getCellSumsStride(K);
  const std::size_t first = interaction ? 4 : 3, m = first + K;
  // The cells' design rows; their products are small integers, exact.
  auto x = [](std::size_t cell, std::size_t term) {
    const double i = static_cast<double>(cell / 3), j = static_cast<double>(cell % 3);
    return term == 0 ? 1.0 : term == 1 ? i : term == 2 ? j : i * j;
  };
  auto cellSum = [&](std::size_t offset, std::size_t termA, std::size_t termB) {
    double sum = 0;
    for (std::size_t c = 0; c < 9; ++c) sum += x(c, termA) * x(c, termB) * cellSums[c * stride + offset];
    return sum;
  };
  const std::size_t w = 1 + K, wz = 2 + K, wzz = 2 + 2 * K;
  if (gradient != nullptr) {
    for (std::size_t t = 0; t < first; ++t) gradient[t] = cellSum(0, t, 0);
    for (std::size_t k = 0; k < K; ++k) gradient[first + k] = cellSum(1 + k, 0, 0);
  }
  auto at = [&](std::size_t r, std::size_t c) -> double& { return hessian[r * m + c]; };
  for (std::size_t t = 0; t < first; ++t) {
    for (std::size_t u = t; u < first; ++u) at(t, u) = cellSum(w, t, u);
    for (std::size_t k = 0; k < K; ++k) at(t, first + k) = cellSum(wz + k, t, 0);
  }
  std::size_t product = wzz;
  for (std::size_t k = 0; k < K; ++k) {
    for (std::size_t l = k; l < K; ++l) at(first + k, first + l) = cellSum(product++, 0, 0);
  }
  for (std::size_t r = 1; r < m; ++r) {
    for (std::size_t c = 0; c < r; ++c) at(r, c) = at(c, r);
  }
}

void getCellLinearPredictors(const double* parameters, double* genotypeParts) {
  for (std::size_t c = 0; c < 9; ++c) genotypeParts[c] = cellLinearPredictor(parameters, c);
}

double getClosestFitDistance(const LogisticCellData& d, const double* parameters) {
  double closest = __builtin_inf();
  for (std::size_t c = 0; c < 9; ++c) {
    const double cellEta = cellLinearPredictor(parameters, c);
    for (std::size_t outcome = 0; outcome < 2; ++outcome) {
      for (std::size_t s = d.start[c][outcome]; s < d.start[c][outcome] + d.count[c][outcome]; ++s) {
        double eta = cellEta;
        for (std::size_t k = 0; k < d.noOfCovariates; ++k) eta = eta + d.covariates[k][s] * parameters[4 + k];
        const double e = logisticExp(eta);
        const double distance = outcome != 0 ? 1 / (1 + e) : e / (1 + e);
        closest = distance < closest ? distance : closest;
      }
    }
  }
  return closest;
}

double logisticExp(double x) { return expLanes(broadcast(x))[0]; }

double logisticLog(double x) { return logLanes(broadcast(x))[0]; }

}  // namespace quiva
