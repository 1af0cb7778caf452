/*
 * Provides exp and ln over arrays in two variants, one calling the C library for each element and
 * one working on four lanes at a time, and chooses between them. getExpLogKernels hands out the
 * lanes only if the level is not portable and expLogKernelsAvx2MatchLibrary has found them equal
 * to the library bit for bit. That check asks the processor first, then compares the library with
 * stored probe results, then the lanes with the library. Outside x86-64 the portable pair is the
 * only one.
 */
#include "numeric/ExpLogKernels.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "numeric/ExpLogLanes.h"

namespace quiva {

namespace {

void expsPortable(const double* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[k] = std::exp(x[k]);
}

void logsPortable(const double* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) out[k] = std::log(x[k]);
}

constexpr ExpLogKernels portableKernels{expsPortable, logsPortable};

#if defined(__x86_64__)

/// exp (`isExp`) or ln of x four at a time; a last incomplete four is
/// padded.
template <bool isExp>
QUIVA_AVX2_FMA inline void applyAvx2(const double* x, double* out, std::size_t n) {
  for (std::size_t k = 0; k < n; k += 4) {
    // The padding value 2 lies on the main path of both functions, so unused lanes do not cause
    // the slow fallback. With n = 6 the second round has m = 2. Going through in and y keeps reads
    // and writes within the n elements.
    double in[4] = {2, 2, 2, 2}, y[4];
    const std::size_t m = n - k < 4 ? n - k : 4;
    for (std::size_t t = 0; t < m; ++t) in[t] = x[k + t];
    _mm256_storeu_pd(y, explog::expOrLog4<isExp>(_mm256_loadu_pd(in), static_cast<unsigned>(m)));
    for (std::size_t t = 0; t < m; ++t) out[k + t] = y[t];
  }
}

QUIVA_AVX2_FMA void expsAvx2(const double* x, double* out, std::size_t n) { applyAvx2<true>(x, out, n); }

QUIVA_AVX2_FMA void logsAvx2(const double* x, double* out, std::size_t n) { applyAvx2<false>(x, out, n); }

constexpr ExpLogKernels avx2Kernels{expsAvx2, logsAvx2};

/// Values on which glibc's exp and log with and without FMA differ, with
/// the bits of the FMA build.
constexpr std::uint64_t expProbes[][2] = {
    {0x401bdf73183c133a, 0x40909949defa03ad}, {0x40107f95acde2248, 0x404eebde47cae365},
    {0xc01ad8d6340da18a, 0x3f53ee7cad8cd93f}, {0xc010bb0df6a56656, 0x3f8f3f6eeab569f1},
    {0xc0093fcb8b7173a8, 0x3fa5ce4707fc6f53}, {0xc01e4a7c79909f74, 0x3f40da1a5bd10c3b},
    {0x3fe5cc4a090ce970, 0x3fff9e9c6bea273f}, {0x401040e561e27c2a, 0x404d15cc992956fb},
    {0xc004e4d1b5bf0a70, 0x3fb2cad6c803fa49}, {0xc019ca67710153b6, 0x3f59f4b82d7624b9},
    {0xbfd0cfed7cc0df00, 0x3fe89b7b020014f1}, {0xc011fd6adf0357fa, 0x3f86cf0564f5aeb9}};
// Each pair holds the bits of an argument and the bits expected for its logarithm, as in
// expProbes.
constexpr std::uint64_t logProbes[][2] = {
    {0x400a8cdb53f82a43, 0x3ff3318c2863d7a4}, {0x4000e212447a5238, 0x3fe7e65e23b01176},
    {0x3ff972a0909b69ad, 0x3fddb2d10e148637}, {0x40046f49c7fa431b, 0x3fee0268407a18ce},
    {0x401a9857722cb705, 0x3ffe4f97f7df147e}, {0x402286c98e8bbac1, 0x4001cef6454667eb},
    {0x401bf53074f4ad02, 0x3fff1c4408912363}, {0x3ff766302b3fa6cb, 0x3fd853c103bd713f},
    {0x400034c7a5caaaaa, 0x3fe69725aa58e0bd}, {0x3ff1ca8c3329ac24, 0x3fbb2a5fd38e5cea},
    {0x3ff14b498a2ba62c, 0x3fb3e92352146506}, {0x3ffad7c43215fd98, 0x3fe08ea00c994e0e}};

/// The library's value; the volatile keeps the compiler from computing it
/// itself (correctly rounded) for a constant.
std::uint64_t libraryBits(std::uint64_t x, bool isExp) {
  const volatile double argument = std::bit_cast<double>(x);
  return std::bit_cast<std::uint64_t>(isExp ? std::exp(argument) : std::log(argument));
}

// A single differing bit in one probe is enough to reject the library.
bool givesFmaBuildBits() {
  for (const auto& probe : expProbes) {
    if (libraryBits(probe[0], true) != probe[1]) return false;
  }
  for (const auto& probe : logProbes) {
    if (libraryBits(probe[0], false) != probe[1]) return false;
  }
  return true;
}

/// Whether the lanes give the library's bits on every table entry of both
/// functions, from both ends of its interval and at several scales.
bool lanesMatchLibrary() {
  constexpr std::size_t noOfValues = 1024;
  double exps[noOfValues], logs[noOfValues], out[noOfValues];
  for (std::size_t k = 0; k < noOfValues; ++k) {
    // k = 0 and k = 128 give -511.51 and -384.49 steps of ln2/128. They round to -512 and -384,
    // which share table entry 0, and so test it 0.49 steps above and 0.49 below its centre.
    const double side = k / 128 % 2 == 0 ? 0.49 : -0.49;
    exps[k] = (static_cast<double>(k) - 512 + side) * (0x1.62e42fefa39efp-1 / 128) * static_cast<double>(1 + k / 256);
    // The smallest value is about 1.386, above the 1.0647 where log4's main path begins. A value
    // below that would be taken from the library and so compared with itself.
    logs[k] =
        std::ldexp(1.375 * (1 + (static_cast<double>(k % 128) + 0.5 + side) / 128) / 2, static_cast<int>(k / 128) + 1);
  }
  expsAvx2(exps, out, noOfValues);
  for (std::size_t k = 0; k < noOfValues; ++k) {
    // Comparing bits rather than values also tells 0 from -0 and lets equal NaNs match.
    if (std::bit_cast<std::uint64_t>(out[k]) != libraryBits(std::bit_cast<std::uint64_t>(exps[k]), true)) return false;
  }
  logsAvx2(logs, out, noOfValues);
  for (std::size_t k = 0; k < noOfValues; ++k) {
    if (std::bit_cast<std::uint64_t>(out[k]) != libraryBits(std::bit_cast<std::uint64_t>(logs[k]), false)) return false;
  }
  return true;
}

bool hasAvx2AndFma() { return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"); }

#endif

}  // namespace

#if defined(__x86_64__)

const ExpLogKernels& getExpLogKernelsAvx2() { return avx2Kernels; }

bool cLibraryGivesFmaBuildBits() { return givesFmaBuildBits(); }

bool expLogKernelsAvx2MatchLibrary() {
  // The processor test must come first, since lanesMatchLibrary executes AVX2 and FMA
  // instructions. The static keeps the answer, so the comparison runs once per process.
  static const bool match = hasAvx2AndFma() && givesFmaBuildBits() && lanesMatchLibrary();
  return match;
}

#else

// Without the lanes this returns the portable pair, so callers build on every platform.
const ExpLogKernels& getExpLogKernelsAvx2() { return portableKernels; }

bool cLibraryGivesFmaBuildBits() { return false; }

bool expLogKernelsAvx2MatchLibrary() { return false; }

#endif

const ExpLogKernels& getExpLogKernels(ProcessorLevel level) {
  // The portable level skips the check; every other level shares the four-lane variant.
  if (level != ProcessorLevel::portable && expLogKernelsAvx2MatchLibrary()) return getExpLogKernelsAvx2();
  return portableKernels;
}

}  // namespace quiva
