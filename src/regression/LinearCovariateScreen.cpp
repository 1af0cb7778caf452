#include "regression/LinearCovariateScreen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The elimination's loops are unrolled where their size is fixed; Clang
// reports the sizes it is not.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpass-failed"
#endif

namespace quiva {

namespace {

// A `.bed` field holds 0b00 for code 2, 0b01 missing, 0b10 code 1, 0b11 code 0.
constexpr std::uint64_t lowBits = 0x5555555555555555ULL;

/// Per packed byte (four subjects): the codes as numbers, 0 where missing.
struct alignas(64) ByteFactors {
  double code[256][4];
};

constexpr ByteFactors makeByteFactors() {
  ByteFactors factors{};
  constexpr double codeOfField[4] = {2, 0, 1, 0};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned k = 0; k < 4; ++k) factors.code[byte][k] = codeOfField[byte >> (2 * k) & 3];
  }
  return factors;
}

constexpr ByteFactors byteFactors = makeByteFactors();

static_assert(std::endian::native == std::endian::little, "packed blocks are read as little-endian words");

inline std::uint64_t countBitsPortable(std::uint64_t x) {
  x = x - (x >> 1 & lowBits);
  x = (x & 0x3333333333333333ULL) + (x >> 2 & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return x * 0x0101010101010101ULL >> 56;
}

template <bool hardwarePopcount>
[[gnu::always_inline]] inline std::uint64_t countBits(std::uint64_t x) {
  if constexpr (hardwarePopcount) {
    return static_cast<std::uint64_t>(__builtin_popcountll(x));
  } else {
    return countBitsPortable(x);
  }
}

/// One word's masks: partner codes 1, 2 and missing, and the anchor's.
struct WordMasks {
  std::uint64_t one, two, missing, anchorOne, anchorTwo, anchorKnown, usable;
};

[[gnu::always_inline]] inline WordMasks wordMasks(const CovariatePassData& d, std::size_t w) {
  const std::uint64_t word = d.partnerWords[w];
  const std::uint64_t low = word & lowBits, high = word >> 1 & lowBits;
  return {high & ~low,       ~(high | low) & lowBits, low & ~high, d.anchorOne[w], d.anchorTwo[w],
          d.anchorKnown[w], d.usable[w]};
}

/// Appends the subjects of `mask` (a word's, word `w`) to `missing`. Few
/// words hold such a subject, fewer more than one: the first entry is
/// written whether there or not, without a branch, so `missing` has room for
/// one more.
[[gnu::always_inline]] inline void appendMissingOfWord(std::uint64_t mask, std::size_t w, std::uint32_t* missing,
                                                       std::uint32_t& noOfMissing) {
  auto subject = [w](std::uint64_t bits) {
    return static_cast<std::uint32_t>(w * 32 + static_cast<unsigned>(std::countr_zero(bits)) / 2);
  };
  missing[noOfMissing] = subject(mask);
  noOfMissing += mask != 0;
  for (std::uint64_t m = mask & (mask - 1); m != 0; m &= m - 1) missing[noOfMissing++] = subject(m);
}

/// The counts and the missing partner codes, two words (64 subjects) at a
/// time: the fields use the even bits, so a second word shifted onto the odd
/// bits shares the first one's bit counts. Three counts share a register, 21
/// bits each, emptied into the totals before they could fill up.
template <bool hardwarePopcount>
class CodeCounter {
 public:
  /// Word pairs after which the shared registers are emptied.
  static constexpr std::size_t wordsPerBatch = 2 * 16384;

  /// Appends to `missing` from entry `noOfMissing`.
  CodeCounter(std::uint32_t* missing, std::uint32_t noOfMissing) : missing(missing), noOfMissing(noOfMissing) {}

  /// Counts the words from `first` (even) to the end.
  [[gnu::always_inline]] void countFrom(const CovariatePassData& d, std::size_t first) {
    for (std::size_t batch = first; batch < d.noOfWords; batch += wordsPerBatch) {
      const std::size_t end = std::min(d.noOfWords, batch + wordsPerBatch);
      for (std::size_t w = batch; w < end; w += 2) countTwoWords(d, w);
      emptyRegisters();
    }
  }

  [[gnu::always_inline]] void countTwoWords(const CovariatePassData& d, std::size_t w) {
    const WordMasks x = wordMasks(d, w), y = wordMasks(d, w + 1);
    joint += countBits<hardwarePopcount>((x.anchorOne & x.one) | (y.anchorOne & y.one) << 1) |
             countBits<hardwarePopcount>((x.anchorOne & x.two) | (y.anchorOne & y.two) << 1) << 21 |
             countBits<hardwarePopcount>((x.anchorTwo & x.one) | (y.anchorTwo & y.one) << 1) << 42;
    marginal += countBits<hardwarePopcount>((x.anchorTwo & x.two) | (y.anchorTwo & y.two) << 1) |
                countBits<hardwarePopcount>((x.usable & x.one) | (y.usable & y.one) << 1) << 21 |
                countBits<hardwarePopcount>((x.usable & x.two) | (y.usable & y.two) << 1) << 42;
    if (d.sumPartner) {
      appendMissingOfWord(x.usable & x.missing, w, missing, noOfMissing);
      appendMissingOfWord(y.usable & y.missing, w + 1, missing, noOfMissing);
    }
  }

  void emptyRegisters() {
    constexpr std::uint64_t field = (std::uint64_t{1} << 21) - 1;
    for (int k = 0; k < 3; ++k) {
      totals[k] += joint >> (21 * k) & field;
      totals[3 + k] += marginal >> (21 * k) & field;
    }
    joint = marginal = 0;
  }

  /// Adds the counts to those of `pass`.
  void finish(const CovariatePassData& d, CovariatePairPass& pass) {
    emptyRegisters();
    pass.joint[0][0] += static_cast<std::uint32_t>(totals[0]);
    pass.joint[0][1] += static_cast<std::uint32_t>(totals[1]);
    pass.joint[1][0] += static_cast<std::uint32_t>(totals[2]);
    pass.joint[1][1] += static_cast<std::uint32_t>(totals[3]);
    if (d.sumPartner) {
      pass.partner[0] += static_cast<std::uint32_t>(totals[4]);
      pass.partner[1] += static_cast<std::uint32_t>(totals[5]);
    }
    pass.noOfMissing = noOfMissing;
  }

 private:
  std::uint64_t joint = 0, marginal = 0;
  std::uint64_t totals[6] = {};
  std::uint32_t* missing;
  std::uint32_t noOfMissing = 0;
};

using Lanes = double __attribute__((vector_size(32)));
using LaneBits = std::uint64_t __attribute__((vector_size(32)));

// By reference: vector values would change the calling convention between levels.
[[gnu::always_inline]] inline void loadLanes(Lanes& v, const double* p) { std::memcpy(&v, p, sizeof v); }

/// The sum of eight lanes, subjects 8i..8i+3 in `low` and 8i+4..8i+7 in `high`.
[[gnu::always_inline]] inline double addLanes(const Lanes& low, const Lanes& high) {
  const Lanes v = low + high;
  return (v[0] + v[1]) + (v[2] + v[3]);
}

/// Adds b a g and (withPartner) b g of four subjects (packed byte
/// `partnerByte`; values at `products[c] + at` and `values[c] + at`) to the
/// lanes of C columns.
template <int C, bool withPartner>
[[gnu::always_inline]] inline void addFourSubjects(unsigned partnerByte, const double* const* values,
                                                   const double* const* products, std::size_t at, Lanes* partnerLanes,
                                                   Lanes* productLanes) {
  Lanes b, g;
  loadLanes(b, byteFactors.code[partnerByte]);
  for (int c = 0; c < C; ++c) {
    if constexpr (withPartner) {
      loadLanes(g, values[c] + at);
      partnerLanes[c] += b * g;
    }
    loadLanes(g, products[c] + at);
    productLanes[c] += b * g;
  }
}

/// The sums of a b g and (withPartner) b g of C columns from `first`, eight
/// subjects (two packed bytes) at a time in eight lanes. Every product is
/// exact (codes 0..2 times a column value, twice), so only the lane sums
/// round.
template <int C, bool withPartner>
[[gnu::always_inline]] inline void sumColumns(const CovariatePassData& d, std::size_t first, double* partnerSums,
                                              double* productSums) {
  Lanes partnerLow[C], partnerHigh[C], productLow[C], productHigh[C];
  for (int c = 0; c < C; ++c) partnerLow[c] = partnerHigh[c] = productLow[c] = productHigh[c] = Lanes{0, 0, 0, 0};
  const double* values[C];
  const double* products[C];
  for (int c = 0; c < C; ++c) {
    values[c] = d.columns[first + static_cast<std::size_t>(c)];
    products[c] = d.productColumns[first + static_cast<std::size_t>(c)];
  }
  const auto* partner = reinterpret_cast<const std::uint8_t*>(d.partnerWords);
  for (std::size_t i = 0; i < 4 * d.noOfWords; ++i) {
    addFourSubjects<C, withPartner>(partner[2 * i], values, products, 8 * i, partnerLow, productLow);
    addFourSubjects<C, withPartner>(partner[2 * i + 1], values, products, 8 * i + 4, partnerHigh, productHigh);
  }
  for (int c = 0; c < C; ++c) {
    if constexpr (withPartner) partnerSums[first + static_cast<std::size_t>(c)] = addLanes(partnerLow[c], partnerHigh[c]);
    productSums[first + static_cast<std::size_t>(c)] = addLanes(productLow[c], productHigh[c]);
  }
}

template <bool withPartner>
[[gnu::always_inline]] inline void sumColumnsInSweeps(const CovariatePassData& d, double* partnerSums,
                                                      double* productSums) {
  // Three columns at most per sweep keep the lane sums in registers.
  std::size_t first = 0;
  for (; first + 3 <= d.noOfColumns; first += 3) sumColumns<3, withPartner>(d, first, partnerSums, productSums);
  switch (d.noOfColumns - first) {
    case 2: sumColumns<2, withPartner>(d, first, partnerSums, productSums); break;
    case 1: sumColumns<1, withPartner>(d, first, partnerSums, productSums); break;
    default: break;
  }
}

/// The sums of the columns, after `pass` and `missing` are filled.
[[gnu::always_inline]] inline void sumAllColumns(const CovariatePassData& d, const CovariatePairPass& pass,
                                                 const std::uint32_t* missing, double* partnerSums,
                                                 double* productSums) {
  if (d.rows != nullptr) {
    for (std::uint32_t k = 0; k < pass.noOfMissing; ++k) __builtin_prefetch(d.rows + missing[k] * d.noOfColumns);
  }
  if (d.sumPartner) {
    sumColumnsInSweeps<true>(d, partnerSums, productSums);
  } else {
    sumColumnsInSweeps<false>(d, partnerSums, productSums);
  }
}

void passPortable(const CovariatePassData& d, CovariatePairPass& pass, std::uint32_t* missing, double* partnerSums,
                  double* productSums) {
  pass = CovariatePairPass{};
  CodeCounter<false> counter(missing, 0);
  counter.countFrom(d, 0);
  counter.finish(d, pass);
  sumAllColumns(d, pass, missing, partnerSums, productSums);
}

#if defined(__x86_64__)
/// The usable subjects with a missing partner code in `count` words from
/// `first`, their masks in `masks`, appended in order.
inline void appendMissing(const std::uint64_t* masks, std::size_t count, std::size_t first, std::uint32_t* missing,
                          std::uint32_t& noOfMissing) {
  for (std::size_t k = 0; k < count; ++k) appendMissingOfWord(masks[k], first + k, missing, noOfMissing);
}

__attribute__((target("avx2,popcnt"))) inline __m256i loadWords(const std::uint64_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

/// The bit counts of each byte of `x` (at most 4: the fields use the even bits).
__attribute__((target("avx2,popcnt"))) inline __m256i countByteBits(__m256i x) {
  const __m256i table = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1,
                                         2, 2, 3, 2, 3, 3, 4);
  const __m256i nibbles = _mm256_set1_epi8(0x0F);
  return _mm256_add_epi8(_mm256_shuffle_epi8(table, _mm256_and_si256(x, nibbles)),
                         _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibbles)));
}

/// The end both vector passes share: the six counts of the whole vectors,
/// the words after them and the missing codes counted word by word, then the
/// sums over every column. Inlined, so that each pass compiles it, and the
/// column sums in it, for its own processor level.
[[gnu::always_inline]] inline void finishVectorPass(const CovariatePassData& d, CovariatePairPass& pass,
                                                    const std::uint32_t (&sums)[6], std::uint32_t* missing,
                                                    std::uint32_t noOfMissing, std::size_t vectorWords,
                                                    double* partnerSums, double* productSums) {
  pass.joint[0][0] = sums[0];
  pass.joint[0][1] = sums[1];
  pass.joint[1][0] = sums[2];
  pass.joint[1][1] = sums[3];
  if (d.sumPartner) {
    pass.partner[0] = sums[4];
    pass.partner[1] = sums[5];
  }
  CodeCounter<true> counter(missing, noOfMissing);
  counter.countFrom(d, vectorWords);
  counter.finish(d, pass);
  sumAllColumns(d, pass, missing, partnerSums, productSums);
}

/// Four words at a time: byte counts per mask, added up into 64-bit lanes
/// before a byte could overflow.
__attribute__((target("avx2,popcnt"))) void passAvx2(const CovariatePassData& d, CovariatePairPass& pass,
                                                     std::uint32_t* missing, double* partnerSums,
                                                     double* productSums) {
  pass = CovariatePairPass{};
  const __m256i low = _mm256_set1_epi64x(static_cast<long long>(lowBits));
  const __m256i zero = _mm256_setzero_si256();
  __m256i totals[6];
  for (auto& total : totals) total = zero;
  std::uint32_t noOfMissing = 0;
  const std::size_t vectorWords = d.noOfWords / 4 * 4;
  // 63 blocks add at most 4 * 63 to a byte.
  constexpr std::size_t wordsPerBatch = 4 * 63;
  for (std::size_t batch = 0; batch < vectorWords; batch += wordsPerBatch) {
    __m256i bytes[6];
    for (auto& b : bytes) b = zero;
    const std::size_t end = std::min(vectorWords, batch + wordsPerBatch);
    for (std::size_t w = batch; w < end; w += 4) {
      const __m256i word = loadWords(d.partnerWords + w);
      const __m256i lo = _mm256_and_si256(word, low), hi = _mm256_and_si256(_mm256_srli_epi64(word, 1), low);
      const __m256i one = _mm256_andnot_si256(lo, hi), two = _mm256_andnot_si256(_mm256_or_si256(hi, lo), low);
      const __m256i a1 = loadWords(d.anchorOne + w), a2 = loadWords(d.anchorTwo + w);
      bytes[0] = _mm256_add_epi8(bytes[0], countByteBits(_mm256_and_si256(a1, one)));
      bytes[1] = _mm256_add_epi8(bytes[1], countByteBits(_mm256_and_si256(a1, two)));
      bytes[2] = _mm256_add_epi8(bytes[2], countByteBits(_mm256_and_si256(a2, one)));
      bytes[3] = _mm256_add_epi8(bytes[3], countByteBits(_mm256_and_si256(a2, two)));
      if (d.sumPartner) {
        const __m256i usable = loadWords(d.usable + w);
        bytes[4] = _mm256_add_epi8(bytes[4], countByteBits(_mm256_and_si256(usable, one)));
        bytes[5] = _mm256_add_epi8(bytes[5], countByteBits(_mm256_and_si256(usable, two)));
        alignas(32) std::uint64_t masks[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(masks), _mm256_and_si256(usable, _mm256_andnot_si256(hi, lo)));
        appendMissing(masks, 4, w, missing, noOfMissing);
      }
    }
    for (int k = 0; k < 6; ++k) totals[k] = _mm256_add_epi64(totals[k], _mm256_sad_epu8(bytes[k], zero));
  }
  std::uint32_t sums[6];
  for (int k = 0; k < 6; ++k) {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), totals[k]);
    sums[k] = static_cast<std::uint32_t>(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
  }
  finishVectorPass(d, pass, sums, missing, noOfMissing, vectorWords, partnerSums, productSums);
}

/// Eight words at a time with the vector bit count.
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vpopcntdq,bmi2,popcnt"))) void passAvx512(
    const CovariatePassData& d, CovariatePairPass& pass, std::uint32_t* missing, double* partnerSums,
    double* productSums) {
  pass = CovariatePairPass{};
  const __m512i low = _mm512_set1_epi64(static_cast<long long>(lowBits));
  __m512i totals[6];
  for (auto& total : totals) total = _mm512_setzero_si512();
  std::uint32_t noOfMissing = 0;
  const std::size_t vectorWords = d.noOfWords / 8 * 8;
  for (std::size_t w = 0; w < vectorWords; w += 8) {
    const __m512i word = _mm512_loadu_si512(d.partnerWords + w);
    // The zero-masking forms: GCC 12 warns about the undefined start of the plain ones.
    const __mmask8 all = 0xFF;
    const __m512i lo = _mm512_and_si512(word, low), hi = _mm512_and_si512(_mm512_maskz_srli_epi64(all, word, 1), low);
    const __m512i one = _mm512_maskz_andnot_epi64(all, lo, hi);
    const __m512i two = _mm512_maskz_andnot_epi64(all, _mm512_or_si512(hi, lo), low);
    const __m512i a1 = _mm512_loadu_si512(d.anchorOne + w), a2 = _mm512_loadu_si512(d.anchorTwo + w);
    totals[0] = _mm512_add_epi64(totals[0], _mm512_popcnt_epi64(_mm512_and_si512(a1, one)));
    totals[1] = _mm512_add_epi64(totals[1], _mm512_popcnt_epi64(_mm512_and_si512(a1, two)));
    totals[2] = _mm512_add_epi64(totals[2], _mm512_popcnt_epi64(_mm512_and_si512(a2, one)));
    totals[3] = _mm512_add_epi64(totals[3], _mm512_popcnt_epi64(_mm512_and_si512(a2, two)));
    if (d.sumPartner) {
      const __m512i usable = _mm512_loadu_si512(d.usable + w);
      totals[4] = _mm512_add_epi64(totals[4], _mm512_popcnt_epi64(_mm512_and_si512(usable, one)));
      totals[5] = _mm512_add_epi64(totals[5], _mm512_popcnt_epi64(_mm512_and_si512(usable, two)));
      alignas(64) std::uint64_t masks[8];
      _mm512_store_si512(masks, _mm512_and_si512(usable, _mm512_maskz_andnot_epi64(all, hi, lo)));
      appendMissing(masks, 8, w, missing, noOfMissing);
    }
  }
  std::uint32_t sums[6];
  for (int k = 0; k < 6; ++k) {
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, totals[k]);
    std::uint64_t sum = 0;
    for (std::uint64_t lane : lanes) sum += lane;
    sums[k] = static_cast<std::uint32_t>(sum);
  }
  finishVectorPass(d, pass, sums, missing, noOfMissing, vectorWords, partnerSums, productSums);
}
#endif

/// The field of subject s in a packed block of words.
inline unsigned fieldOf(const std::uint64_t* words, std::size_t s) { return words[s / 32] >> (2 * (s % 32)) & 3; }

constexpr GenotypeCode codeOfField[4] = {2, missingGenotype, 1, 0};
/// The code as a number, 0 where missing.
constexpr double numberOfField[4] = {2, 0, 1, 0};

/// Unit roundoff of double.
constexpr double unitRoundoff = 0x1p-53;

/// Over the listed subjects, in order: the upper triangle of the sums of
/// x x' with x = (1, g1..gC) (row-major, side C + 1) into `products`, and the
/// sums of a g into `times`; `rows` holds each subject's g1..gC. C is fixed
/// for the small cases so that the sums stay in registers; C = 0 takes the
/// size from `noOfColumns`.
template <std::size_t C>
void sumSubjectProducts(const std::uint32_t* subjects, std::size_t count, const std::uint64_t* anchor,
                        const double* rows, std::size_t noOfColumns, double* products, double* times) {
  const std::size_t width = C != 0 ? C : noOfColumns, side = width + 1;
  constexpr std::size_t fixedSide = C + 1;
  double localProducts[fixedSide * fixedSide] = {}, localTimes[C + 1] = {};
  double* p = C != 0 ? localProducts : products;
  double* t = C != 0 ? localTimes : times;
  if constexpr (C == 0) {
    std::fill(products, products + side * side, 0.0);
    std::fill(times, times + width, 0.0);
  }
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t s = subjects[k];
    const double a = numberOfField[fieldOf(anchor, s)];
    // x = (1, g): row 0 sums g, and entry 0 is the count.
    const double* g = rows + s * width;
    for (std::size_t c = 0; c < width; ++c) p[c + 1] += g[c];
    for (std::size_t r = 0; r < width; ++r) {
      for (std::size_t c = r; c < width; ++c) p[(r + 1) * side + c + 1] += g[r] * g[c];
    }
    for (std::size_t c = 0; c < width; ++c) t[c] += a * g[c];
  }
  p[0] = static_cast<double>(count);
  if constexpr (C != 0) {
    std::copy(localProducts, localProducts + side * side, products);
    std::copy(localTimes, localTimes + width, times);
  }
}

/// Over the listed subjects: the sums of b g, b the code in `partner` (0
/// where missing), into `sums`, and the subjects with b = 1 and 2 into
/// `codeCounts`. C as for sumSubjectProducts.
template <std::size_t C>
void sumPartnerTimesRows(const std::uint32_t* subjects, std::size_t count, const std::uint64_t* partner,
                         const double* rows, std::size_t noOfColumns, double* sums, std::uint32_t* codeCounts) {
  const std::size_t width = C != 0 ? C : noOfColumns;
  double local[C + 1] = {};
  double* t = C != 0 ? local : sums;
  if constexpr (C == 0) std::fill(sums, sums + width, 0.0);
  std::uint32_t ones = 0, twos = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t s = subjects[k];
    const unsigned field = fieldOf(partner, s);
    ones += field == 2;
    twos += field == 0;
    const double b = numberOfField[field];
    for (std::size_t c = 0; c < width; ++c) t[c] += b * rows[s * width + c];
  }
  if constexpr (C != 0) std::copy(local, local + width, sums);
  codeCounts[0] = ones;
  codeCounts[1] = twos;
}

/// Over the listed subjects (usable, partner code missing), those with a
/// known anchor code: into `times` the sums of a g, into `codeCounts` their
/// number and those with anchor code 1 and 2; those without one come out of
/// `products` (the sums of x x' over all listed subjects, as in
/// sumSubjectProducts). C as there.
template <std::size_t C>
void sumMissingPartnerCodes(const std::uint32_t* subjects, std::size_t count, const std::uint64_t* anchor,
                            const double* rows, std::size_t noOfColumns, double* products, double* times,
                            std::uint32_t* codeCounts) {
  const std::size_t width = C != 0 ? C : noOfColumns, side = width + 1;
  double local[C + 1] = {};
  double* t = C != 0 ? local : times;
  if constexpr (C == 0) std::fill(times, times + width, 0.0);
  std::uint32_t known = 0, ones = 0, twos = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t s = subjects[k];
    const unsigned field = fieldOf(anchor, s);
    const double* g = rows + s * width;
    if (field == 1) {
      // Rare: both codes missing.
      products[0] -= 1;
      for (std::size_t r = 0; r < width; ++r) {
        products[r + 1] -= g[r];
        for (std::size_t c = r; c < width; ++c) products[(r + 1) * side + c + 1] -= g[r] * g[c];
      }
      continue;
    }
    ++known;
    ones += field == 2;
    twos += field == 0;
    const double a = numberOfField[field];
    for (std::size_t c = 0; c < width; ++c) t[c] += a * g[c];
  }
  if constexpr (C != 0) std::copy(local, local + width, times);
  codeCounts[0] = known;
  codeCounts[1] = ones;
  codeCounts[2] = twos;
}

void sumMissingPartnerCodesOf(const std::uint32_t* subjects, std::size_t count, const std::uint64_t* anchor,
                              const double* rows, std::size_t noOfColumns, double* products, double* times,
                              std::uint32_t* codeCounts) {
  switch (noOfColumns) {
    case 1: sumMissingPartnerCodes<1>(subjects, count, anchor, rows, 1, products, times, codeCounts); break;
    case 2: sumMissingPartnerCodes<2>(subjects, count, anchor, rows, 2, products, times, codeCounts); break;
    case 3: sumMissingPartnerCodes<3>(subjects, count, anchor, rows, 3, products, times, codeCounts); break;
    default: sumMissingPartnerCodes<0>(subjects, count, anchor, rows, noOfColumns, products, times, codeCounts); break;
  }
}

void sumPartnerTimesSubjectRows(const std::uint32_t* subjects, std::size_t count, const std::uint64_t* partner,
                                const double* rows, std::size_t noOfColumns, double* sums,
                                std::uint32_t* codeCounts) {
  switch (noOfColumns) {
    case 1: sumPartnerTimesRows<1>(subjects, count, partner, rows, 1, sums, codeCounts); break;
    case 2: sumPartnerTimesRows<2>(subjects, count, partner, rows, 2, sums, codeCounts); break;
    case 3: sumPartnerTimesRows<3>(subjects, count, partner, rows, 3, sums, codeCounts); break;
    default: sumPartnerTimesRows<0>(subjects, count, partner, rows, noOfColumns, sums, codeCounts); break;
  }
}

/// sumSubjectProducts for `noOfColumns` columns; `products` has room for
/// (noOfColumns + 1)^2 values.
void sumProductsOfSubjects(const std::uint32_t* subjects, std::size_t count, const std::uint64_t* anchor,
                           const double* rows, std::size_t noOfColumns, double* products, double* times) {
  switch (noOfColumns) {
    case 1: sumSubjectProducts<1>(subjects, count, anchor, rows, 1, products, times); break;
    case 2: sumSubjectProducts<2>(subjects, count, anchor, rows, 2, products, times); break;
    case 3: sumSubjectProducts<3>(subjects, count, anchor, rows, 3, products, times); break;
    case 4: sumSubjectProducts<4>(subjects, count, anchor, rows, 4, products, times); break;
    case 5: sumSubjectProducts<5>(subjects, count, anchor, rows, 5, products, times); break;
    default: sumSubjectProducts<0>(subjects, count, anchor, rows, noOfColumns, products, times); break;
  }
}

/// What the elimination of the augmented cross products gives.
struct Elimination {
  /// RSS3 - RSS4, the part of the trait's sum of squares that the
  /// interaction explains beyond M3, and RSS4.
  double explainedByInteraction = 0;
  double residual = 0;
  /// The trace of the inverse of the matrix scaled to a unit diagonal.
  double trace = 0;
};

/// The symmetric elimination without exchanges of the p x p cross products
/// `gram` (upper triangle, row-major; the interaction's column next to last,
/// the trait's last): the trailing pivots are RSS3 and RSS4. False when a
/// pivot is not above 1e-9 of its column's own sum of squares (1 - R^2 of the
/// column on those before it): the screen's error bound would then be too
/// wide to decide anything. P fixes the size at compile time (0: `p`);
/// `work` has room for 3 p^2 + 3 p values.
template <std::size_t P>
bool eliminate(const double* gram, std::size_t p, double* work, Elimination& e) {
  const std::size_t n = P != 0 ? P : p;
  constexpr std::size_t fixed = P != 0 ? P : 1;
  double localA[fixed * fixed], localInverse[fixed * fixed], localPivots[fixed], localDiagonal[fixed];
  double* a = P != 0 ? localA : work;
  double* inverse = P != 0 ? localInverse : work + n * n;
  double* pivots = P != 0 ? localPivots : work + 2 * n * n;
  double* inverseDiagonal = P != 0 ? localDiagonal : work + 2 * n * n + n;
#pragma GCC unroll 16
  for (std::size_t r = 0; r < n; ++r) {
#pragma GCC unroll 16
    for (std::size_t c = r; c < n; ++c) a[r * n + c] = gram[r * n + c];
  }
#pragma GCC unroll 16
  for (std::size_t k = 0; k < n; ++k) {
    const double pivot = a[k * n + k];
    if (!(pivot > 1e-9 * gram[k * n + k])) return false;
    pivots[k] = pivot;
    if (k == n - 2) e.explainedByInteraction = a[k * n + n - 1] * a[k * n + n - 1] / pivot;
    const double reciprocal = 1 / pivot;
#pragma GCC unroll 16
    for (std::size_t i = k + 1; i < n; ++i) {
      const double multiplier = a[k * n + i] * reciprocal;
#pragma GCC unroll 16
      for (std::size_t j = i; j < n; ++j) a[i * n + j] -= multiplier * a[k * n + j];
      a[i * n + k] = multiplier;
    }
  }
  e.residual = pivots[n - 1];
  // The inverse's diagonal from the rows j of L^-1: entry k sums their
  // squares in column k over the pivot j.
  for (std::size_t k = 0; k < n; ++k) inverseDiagonal[k] = 0;
#pragma GCC unroll 16
  for (std::size_t j = 0; j < n; ++j) {
    double* row = inverse + j * n;
    row[j] = 1;
    const double weight = 1 / pivots[j];
    inverseDiagonal[j] += weight;
#pragma GCC unroll 16
    for (std::size_t back = 1; back <= j; ++back) {
      const std::size_t k = j - back;
      double v = 0;
#pragma GCC unroll 16
      for (std::size_t i = k + 1; i <= j; ++i) v -= row[i] * a[i * n + k];
      row[k] = v;
      inverseDiagonal[k] += v * v * weight;
    }
  }
  double trace = 0;
  for (std::size_t k = 0; k < n; ++k) trace += inverseDiagonal[k] * gram[k * n + k];
  e.trace = trace;
  return e.residual * 0 == 0 && trace * 0 == 0;
}

}  // namespace

CovariatePassKernel getCovariatePassKernel(ProcessorLevel level) {
#if defined(__x86_64__)
  return selectForLevel<CovariatePassKernel>(level, passPortable, passAvx2, passAvx512);
#else
  (void)level;
  return passPortable;
#endif
}

void covariatePassBySubject(const CovariatePassData& d, CovariatePairPass& pass, std::uint32_t* missing,
                            double* partnerSums, double* productSums) {
  pass = CovariatePairPass{};
  const std::size_t noOfSubjects = 32 * d.noOfWords;
  std::vector<double> partnerLanes(8 * d.noOfColumns, 0.0), productLanes(8 * d.noOfColumns, 0.0);
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    const GenotypeCode a = codeOfField[fieldOf(d.anchorWords, s)];
    const GenotypeCode b = codeOfField[fieldOf(d.partnerWords, s)];
    const std::size_t word = s / 32;
    const std::uint64_t bit = std::uint64_t{1} << (2 * (s % 32));
    const bool usableKnown = (d.anchorKnown[word] & bit) != 0, usable = (d.usable[word] & bit) != 0;
    if (usable && d.sumPartner && b == missingGenotype) missing[pass.noOfMissing++] = static_cast<std::uint32_t>(s);
    if (usable && d.sumPartner && b != missingGenotype && b != 0) ++pass.partner[b - 1];
    if (usableKnown && b != missingGenotype && b != 0 && a != 0) ++pass.joint[a - 1][b - 1];
    if (b == missingGenotype) continue;
    for (std::size_t c = 0; c < d.noOfColumns; ++c) {
      partnerLanes[8 * c + s % 8] += b * d.columns[c][s];
      productLanes[8 * c + s % 8] += b * d.productColumns[c][s];
    }
  }
  for (std::size_t c = 0; c < d.noOfColumns; ++c) {
    const double* p = &partnerLanes[8 * c];
    const double* q = &productLanes[8 * c];
    if (d.sumPartner) partnerSums[c] = ((p[0] + p[4]) + (p[1] + p[5])) + ((p[2] + p[6]) + (p[3] + p[7]));
    productSums[c] = ((q[0] + q[4]) + (q[1] + q[5])) + ((q[2] + q[6]) + (q[3] + q[7]));
  }
}

void packGenotypes(const GenotypeCode* codes, std::size_t noOfSubjects, std::uint64_t* words,
                   std::size_t noOfWords) {
  std::fill(words, words + noOfWords, std::uint64_t{0});
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    const std::uint64_t c = codes[s] & 3u;
    const std::uint64_t field = (~c & 3u) ^ (c >> 1);
    words[s / 32] |= field << (2 * (s % 32));
  }
}

const double* PartnerParts::find(std::size_t index, const std::uint32_t*& list, std::size_t& listSize) const {
  if (index / entriesPerPage >= pagesAtMost) return nullptr;
  const Entry* page = pages[index / entriesPerPage].load(std::memory_order_acquire);
  if (page == nullptr) return nullptr;
  const Entry& entry = page[index % entriesPerPage];
  if (entry.state.load(std::memory_order_acquire) != 2) return nullptr;
  list = entry.list.data();
  listSize = entry.list.size();
  return entry.values.data();
}

void PartnerParts::keep(std::size_t index, const double* values, const std::uint32_t* list, std::size_t listSize) {
  if (index / entriesPerPage >= pagesAtMost) return;
  std::atomic<Entry*>& slot = pages[index / entriesPerPage];
  Entry* page = slot.load(std::memory_order_acquire);
  if (page == nullptr) {
    const std::lock_guard<std::mutex> lock(pagesMutex);
    page = slot.load(std::memory_order_acquire);
    if (page == nullptr) {
      ownedPages.push_back(std::make_unique<Entry[]>(entriesPerPage));
      page = ownedPages.back().get();
      slot.store(page, std::memory_order_release);
    }
  }
  Entry& entry = page[index % entriesPerPage];
  std::uint8_t empty = 0;
  if (!entry.state.compare_exchange_strong(empty, 1, std::memory_order_acq_rel)) return;
  entry.values.assign(values, values + entrySize);
  entry.list.assign(list, list + listSize);
  entry.state.store(2, std::memory_order_release);
}

void LinearCovariateScreen::prepare(std::size_t subjects, const std::uint8_t* usable, const double* traits,
                                    const double* covariates, std::size_t covariateCount) {
  noOfSubjects = subjects;
  noOfCovariates = covariateCount;
  noOfBytes = (subjects + 3) / 4;
  noOfWords = (noOfBytes + 15) / 16 * 2;
  const std::size_t K = covariateCount, C = K + 1;

  means.assign(K, 0.0);
  double traitSum = 0;
  std::size_t count = 0;
  for (std::size_t s = 0; s < subjects; ++s) {
    if (usable[s] == 0) continue;
    ++count;
    for (std::size_t k = 0; k < K; ++k) means[k] += covariates[s * K + k];
    traitSum += traits[s];
  }
  const double divisor = count == 0 ? 1.0 : static_cast<double>(count);
  for (double& mean : means) mean /= divisor;
  traitMean = traitSum / divisor;

  // Each column on a cache line of its own.
  columnStride = 32 * noOfWords;
  columns.assign(C * columnStride, 0.0);
  rows.assign(C * subjects, 0.0);
  usableMask.assign(noOfWords, 0);
  for (std::size_t s = 0; s < subjects; ++s) {
    if (usable[s] == 0) continue;
    for (std::size_t k = 0; k < K; ++k) rows[s * C + k] = covariates[s * K + k] - means[k];
    rows[s * C + K] = traits[s] - traitMean;
    for (std::size_t c = 0; c < C; ++c) columns[c * columnStride + s] = rows[s * C + c];
    usableMask[s / 32] |= std::uint64_t{1} << (2 * (s % 32));
  }
  columnPointers.assign(C, nullptr);
  productColumns.assign(C * columnStride, 0.0);
  productColumnPointers.assign(C, nullptr);
  scratchEntry.assign(C + 2 + (C + 1) * (C + 1), 0.0);
  partnerParts = std::make_shared<PartnerParts>(scratchEntry.size());

  anchorWords.assign(noOfWords, 0);
  anchorOne.assign(noOfWords, 0);
  anchorTwo.assign(noOfWords, 0);
  anchorKnown.assign(noOfWords, 0);
  anchorMissing.reserve(subjects);
  anchorProducts.assign((C + 1) * (C + 1), 0.0);
  anchorTimesColumns.assign(C, 0.0);
  partnerWords.assign(noOfWords, 0);
  candidateWords.assign(noOfWords, 0);
  // One more: the count writes its next entry whether there or not.
  missing.assign(32 * noOfWords + 1, 0);
  partnerSums.assign(C, 0.0);
  productSums.assign(C, 0.0);
  products.assign((C + 1) * (C + 1), 0.0);
  timesColumns.assign(C, 0.0);
  const std::size_t p = K + 5;
  gram.assign(p * p, 0.0);
  // The elimination's working space for sizes not fixed at compile time.
  inverseRows.assign(3 * p * p + 3 * p, 0.0);
  anchorPrepared = false;
  prepared = true;
}

void LinearCovariateScreen::copyWords(const std::uint8_t* packed, const GenotypeCode* codes,
                                      std::vector<std::uint64_t>& words) const {
  if (packed == nullptr) {
    packGenotypes(codes, noOfSubjects, words.data(), noOfWords);
    return;
  }
  if (noOfBytes % 8 != 0) words[noOfBytes / 8] = 0;
  std::memcpy(words.data(), packed, noOfBytes);
}

void LinearCovariateScreen::useAnchor(const std::uint8_t* packed, const GenotypeCode* codes,
                                      std::uint32_t snpNumber) {
  if (anchorPrepared && snpNumber != 0 && snpNumber == anchorNumber) return;
  copyWords(packed, codes, candidateWords);
  if (anchorPrepared && snpNumber == 0 && candidateWords == anchorWords) return;
  anchorNumber = snpNumber;
  std::swap(anchorWords, candidateWords);
  prepareAnchor();
}

void LinearCovariateScreen::prepareAnchor() {
  anchorCount[0] = anchorCount[1] = anchorCount[2] = 0;
  for (std::size_t w = 0; w < noOfWords; ++w) {
    const std::uint64_t word = anchorWords[w];
    const std::uint64_t low = word & lowBits, high = word >> 1 & lowBits;
    anchorOne[w] = high & ~low & usableMask[w];
    anchorTwo[w] = ~(high | low) & usableMask[w];
    anchorKnown[w] = ~(low & ~high) & usableMask[w];
    anchorCount[0] += static_cast<std::uint32_t>(countBitsPortable(anchorKnown[w]));
    anchorCount[1] += static_cast<std::uint32_t>(countBitsPortable(anchorOne[w]));
    anchorCount[2] += static_cast<std::uint32_t>(countBitsPortable(anchorTwo[w]));
  }
  // The subjects listed in order, in the buffer of the missing partner codes.
  std::size_t count = 0;
  for (std::size_t w = 0; w < noOfWords; ++w) {
    for (std::uint64_t m = anchorKnown[w]; m != 0; m &= m - 1) {
      missing[count++] = static_cast<std::uint32_t>(w * 32 + static_cast<unsigned>(std::countr_zero(m)) / 2);
    }
  }
  sumProductsOfSubjects(missing.data(), count, anchorWords.data(), rows.data(), noOfCovariates + 1,
                        anchorProducts.data(), anchorTimesColumns.data());
  const std::size_t C = noOfCovariates + 1;
  for (std::size_t c = 0; c < C; ++c) {
    const double* column = columns.data() + c * columnStride;
    double* product = productColumns.data() + c * columnStride;
    for (std::size_t s = 0; s < 32 * noOfWords; ++s) product[s] = numberOfField[fieldOf(anchorWords.data(), s)] * column[s];
  }
  anchorMissing.clear();
  for (std::size_t w = 0; w < noOfWords; ++w) {
    for (std::uint64_t m = ~anchorKnown[w] & usableMask[w]; m != 0; m &= m - 1) {
      anchorMissing.push_back(static_cast<std::uint32_t>(w * 32 + static_cast<unsigned>(std::countr_zero(m)) / 2));
    }
  }
  anchorPrepared = true;
}

bool LinearCovariateScreen::screenPair(const std::uint8_t* packed, const GenotypeCode* codes,
                                       std::size_t partnerIndex, CovariateScreenResult& result) {
  static const CovariatePassKernel kernel = getCovariatePassKernel(getProcessorLevel());
  const std::size_t K = noOfCovariates, C = K + 1, side = C + 1;
  // A copy of the screen has its own columns.
  for (std::size_t c = 0; c < C; ++c) {
    columnPointers[c] = columns.data() + c * columnStride;
    productColumnPointers[c] = productColumns.data() + c * columnStride;
  }
  copyWords(packed, codes, partnerWords);
  // The partner's own part depends on it alone: each named partner's is
  // kept. An entry: the C sums of b g, the counts of codes 1 and 2, the sums
  // of x x' over its usable subjects with a missing code (side^2); and its
  // list of those subjects.
  const std::uint32_t* partnerMissing = nullptr;
  std::size_t noOfPartnerMissing = 0;
  const double* entry =
      partnerIndex != noPartnerIndex ? partnerParts->find(partnerIndex, partnerMissing, noOfPartnerMissing) : nullptr;
  CovariatePassData data;
  data.anchorWords = anchorWords.data();
  data.partnerWords = partnerWords.data();
  data.noOfWords = noOfWords;
  data.anchorOne = anchorOne.data();
  data.anchorTwo = anchorTwo.data();
  data.anchorKnown = anchorKnown.data();
  data.usable = usableMask.data();
  data.columns = columnPointers.data();
  data.productColumns = productColumnPointers.data();
  data.noOfColumns = C;
  data.sumPartner = entry == nullptr;
  data.rows = rows.data();
  CovariatePairPass pass;
  kernel(data, pass, missing.data(), partnerSums.data(), productSums.data());
  if (entry != nullptr) {
    std::copy_n(entry, C, partnerSums.begin());
    pass.partner[0] = static_cast<std::uint32_t>(entry[C]);
    pass.partner[1] = static_cast<std::uint32_t>(entry[C + 1]);
  } else {
    double* fresh = scratchEntry.data();
    std::copy_n(partnerSums.begin(), C, fresh);
    fresh[C] = pass.partner[0];
    fresh[C + 1] = pass.partner[1];
    partnerMissing = missing.data();
    noOfPartnerMissing = pass.noOfMissing;
    sumProductsOfSubjects(partnerMissing, noOfPartnerMissing, anchorWords.data(), rows.data(), C, fresh + C + 2,
                          timesColumns.data());
    if (partnerIndex != noPartnerIndex) partnerParts->keep(partnerIndex, fresh, partnerMissing, noOfPartnerMissing);
    entry = fresh;
  }

  // The partner's sums and counts take in its usable subjects whatever the
  // anchor code: those with a missing one come back out.
  std::uint32_t partnerCounts[3];
  sumPartnerTimesSubjectRows(anchorMissing.data(), anchorMissing.size(), partnerWords.data(), rows.data(), C,
                             timesColumns.data(), partnerCounts);
  for (std::size_t c = 0; c < C; ++c) partnerSums[c] -= timesColumns[c];
  pass.partner[0] -= partnerCounts[0];
  pass.partner[1] -= partnerCounts[1];
  // The anchor's sums take in its subjects whose partner code is missing:
  // those come back out.
  std::copy_n(entry + C + 2, side * side, products.begin());
  sumMissingPartnerCodesOf(partnerMissing, noOfPartnerMissing, anchorWords.data(), rows.data(), C, products.data(),
                           timesColumns.data(), partnerCounts);
  for (std::size_t k = 0; k < side * side; ++k) products[k] = anchorProducts[k] - products[k];
  for (std::size_t c = 0; c < C; ++c) timesColumns[c] = anchorTimesColumns[c] - timesColumns[c];
  const std::uint32_t anchorOnes = anchorCount[1] - partnerCounts[1], anchorTwos = anchorCount[2] - partnerCounts[2];
  const std::uint32_t n = anchorCount[0] - partnerCounts[0];
  result.noOfUsed = n;
  if (n <= K + 4) return false;
  const unsigned int nu = static_cast<unsigned int>(n - K - 4);
  result.degreesOfFreedom = nu;

  // The integer sums of the genotype columns.
  const double u1 = anchorOnes, u2 = anchorTwos;
  const double p1 = pass.partner[0], p2 = pass.partner[1];
  const double j11 = pass.joint[0][0], j12 = pass.joint[0][1], j21 = pass.joint[1][0], j22 = pass.joint[1][1];
  const double sumA = u1 + 2 * u2, sumAA = u1 + 4 * u2, sumB = p1 + 2 * p2, sumBB = p1 + 4 * p2;
  const double sumAB = j11 + 2 * j12 + 2 * j21 + 4 * j22, sumAAB = j11 + 2 * j12 + 4 * j21 + 8 * j22;
  const double sumABB = j11 + 4 * j12 + 2 * j21 + 8 * j22, sumAABB = j11 + 4 * j12 + 4 * j21 + 16 * j22;

  // Columns: 0 intercept, 1 a, 2 b, 3.. covariates, ab, then y.
  const std::size_t p = K + 5, ab = K + 3, y = K + 4;
  double* g = gram.data();
  auto at = [&](std::size_t r, std::size_t c) -> double& { return g[r * p + c]; };
  auto product = [&](std::size_t r, std::size_t c) { return products[r * side + c]; };
  at(0, 0) = n;
  at(0, 1) = sumA;
  at(0, 2) = sumB;
  at(0, ab) = sumAB;
  at(0, y) = product(0, C);
  at(1, 1) = sumAA;
  at(1, 2) = sumAB;
  at(1, ab) = sumAAB;
  at(1, y) = timesColumns[K];
  at(2, 2) = sumBB;
  at(2, ab) = sumABB;
  at(2, y) = partnerSums[K];
  at(ab, ab) = sumAABB;
  at(ab, y) = productSums[K];
  at(y, y) = product(C, C);
  for (std::size_t k = 0; k < K; ++k) {
    at(0, 3 + k) = product(0, 1 + k);
    at(1, 3 + k) = timesColumns[k];
    at(2, 3 + k) = partnerSums[k];
    for (std::size_t l = k; l < K; ++l) at(3 + k, 3 + l) = product(1 + k, 1 + l);
    at(3 + k, ab) = productSums[k];
    at(3 + k, y) = product(1 + k, C);
  }

  Elimination elimination;
  const bool eliminated = p == 6   ? eliminate<6>(gram.data(), p, inverseRows.data(), elimination)
                          : p == 7 ? eliminate<7>(gram.data(), p, inverseRows.data(), elimination)
                          : p == 8 ? eliminate<8>(gram.data(), p, inverseRows.data(), elimination)
                                   : eliminate<0>(gram.data(), p, inverseRows.data(), elimination);
  if (!eliminated) return false;
  const double residual = elimination.residual, trace = elimination.trace;
  result.fStatistic = static_cast<double>(nu) * elimination.explainedByInteraction / residual;
  const double* diagonal = gram.data();
  auto diagonalAt = [&](std::size_t k) { return diagonal[k * p + k]; };

  // Error bound, see the comment of LinearRegression::screenedOutWithCovariates.
  const double m = static_cast<double>(K + 4), subjects = static_cast<double>(noOfSubjects);
  const double delta = static_cast<double>(p) * (subjects + static_cast<double>(p)) * unitRoundoff;
  double rawRatios = 0;
  for (std::size_t k = 0; k < K; ++k) {
    const double raw = diagonalAt(3 + k) + 2 * means[k] * product(0, 1 + k) + n * means[k] * means[k];
    rawRatios += std::fabs(raw) / diagonalAt(3 + k);
  }
  const double rawTraitSquares =
      std::fabs(diagonalAt(y) + 2 * traitMean * product(0, C) + n * traitMean * traitMean);
  const double rawTrace = trace * (1 + 2 * rawRatios);
  const double f = result.fStatistic, dof = static_cast<double>(nu);
  const double firstOrder = 12 * delta * trace * (f + dof);
  const double growth = 1 + std::sqrt(m * rawTrace);
  const double secondOrder = 4 * m * (subjects * unitRoundoff) * (subjects * unitRoundoff) * growth * growth *
                             rawTrace * dof * rawTraitSquares / residual;
  result.fError = firstOrder + secondOrder;
  return result.fStatistic * 0 == 0 && result.fError * 0 == 0;
}

}  // namespace quiva
