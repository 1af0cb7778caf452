#include "data/TraitGenotypeSums.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#define QUIVA_INLINE inline __attribute__((always_inline))
#if defined(__x86_64__)
#define QUIVA_TARGET_AVX2 __attribute__((target("avx2,popcnt")))
#define QUIVA_TARGET_AVX2_PEXT __attribute__((target("avx2,popcnt,bmi2")))
#define QUIVA_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vpopcntdq,bmi2,popcnt")))
#endif

namespace quiva {

namespace {

// Element-by-element IEEE arithmetic, whatever the level compiles it to, so
// that each lane rounds the same everywhere.
typedef double DoublePair __attribute__((vector_size(16)));
typedef double DoubleQuad __attribute__((vector_size(32)));

/// Four doubles as two SSE2 pairs, for the portable level: GCC keeps these
/// in registers where it spills a 32-byte vector without AVX.
struct PairOfPairs {
  DoublePair low, high;
  QUIVA_INLINE PairOfPairs& operator+=(const PairOfPairs& other) {
    low += other.low;
    high += other.high;
    return *this;
  }
  QUIVA_INLINE friend PairOfPairs operator+(PairOfPairs a, const PairOfPairs& b) { return a += b; }
  QUIVA_INLINE friend PairOfPairs operator*(const PairOfPairs& a, const PairOfPairs& b) {
    return {a.low * b.low, a.high * b.high};
  }
  QUIVA_INLINE double operator[](int i) const { return i < 2 ? low[i] : high[i - 2]; }
};

QUIVA_INLINE void loadQuad(DoubleQuad& quad, const double* values) { std::memcpy(&quad, values, 32); }
QUIVA_INLINE void loadQuad(PairOfPairs& quad, const double* values) {
  std::memcpy(&quad.low, values, 16);
  std::memcpy(&quad.high, values + 2, 16);
}

constexpr std::uint64_t evenBits = 0x5555555555555555ULL;
constexpr std::uint64_t oddBits = 0xAAAAAAAAAAAAAAAAULL;

/// The partner's masks of one word of 64 subjects: code 1, code 2, missing.
struct CodeMasks {
  std::uint64_t one, two, missing;
};

// A partner's genotypes, 4 subjects a byte, subject k of a word at bits 2k
// (low) and 2k + 1 (high), in one of two encodings.

/// A `.bed` block's pairs (high, low): 00 code 2, 01 missing, 10 code 1, 11 code 0.
struct BedPairs {
  static constexpr double valueOfPair[4] = {2, 0, 1, 0};
  /// The masks from the pairs' low and high bits, placed alike.
  QUIVA_INLINE static CodeMasks masks(std::uint64_t low, std::uint64_t high) {
    return {high & ~low, ~(high | low), low & ~high};
  }
};

/// The codes themselves (3 missing), as a genotype list packs into.
struct CodePairs {
  static constexpr double valueOfPair[4] = {0, 1, 2, 0};
  QUIVA_INLINE static CodeMasks masks(std::uint64_t low, std::uint64_t high) {
    return {low & ~high, high & ~low, low & high};
  }
};

/// Per byte (4 subjects) of an encoding, their codes as numbers (0 for a
/// missing one).
template <typename Encoding>
struct CodeValues {
  alignas(64) double values[256][4];
  constexpr CodeValues() : values{} {
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (unsigned k = 0; k < 4; ++k) values[byte][k] = Encoding::valueOfPair[(byte >> (2 * k)) & 3];
    }
  }
};
template <typename Encoding>
constexpr CodeValues<Encoding> codeValues;

/// Bits past the first `left` of a word cleared.
QUIVA_INLINE std::uint64_t firstBits(std::size_t left) {
  return left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
}

/// A mask word of subject order in the interleaved order, in which a word
/// pair of packed bytes gives it without taking its pairs apart: bits 0 to
/// 31 to the even places, bits 32 to 63 to the odd ones.
std::uint64_t interleave(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 16)) & 0x00000000FFFF0000ULL;
  x ^= t ^ (t << 16);
  t = (x ^ (x >> 8)) & 0x0000FF000000FF00ULL;
  x ^= t ^ (t << 8);
  t = (x ^ (x >> 4)) & 0x00F000F000F000F0ULL;
  x ^= t ^ (t << 4);
  t = (x ^ (x >> 2)) & 0x0C0C0C0C0C0C0C0CULL;
  x ^= t ^ (t << 2);
  t = (x ^ (x >> 1)) & 0x2222222222222222ULL;
  x ^= t ^ (t << 1);
  return x;
}

/// The 16 bytes that hold subjects 64 w to 64 w + 63, as two words, with 0
/// past the last of `noOfBytes`.
QUIVA_INLINE void loadWordPair(const std::uint8_t* bytes, std::size_t noOfBytes, std::size_t w, std::uint64_t& first,
                               std::uint64_t& second) {
  const std::size_t start = 16 * w;
  if (start + 16 <= noOfBytes) {
    std::memcpy(&first, bytes + start, 8);
    std::memcpy(&second, bytes + start + 8, 8);
  } else {
    std::uint64_t block[2] = {0, 0};
    std::memcpy(block, bytes + start, noOfBytes - start);
    first = block[0];
    second = block[1];
  }
}

/// Reads the masks of word w in the interleaved order: the first word's
/// pairs at the even places, the second's at the odd ones.
template <typename Encoding>
struct InterleavingReader {
  const std::uint8_t* bytes;
  std::size_t noOfSubjects;
  /// The interleaved order's bits of the subjects in the last word.
  std::uint64_t lastUsed;
  QUIVA_INLINE CodeMasks operator()(std::size_t w) const {
    std::uint64_t first, second;
    loadWordPair(bytes, (noOfSubjects + 3) / 4, w, first, second);
    const CodeMasks even = Encoding::masks(first, first >> 1), odd = Encoding::masks(second, second >> 1);
    const std::uint64_t used = 64 * w + 64 <= noOfSubjects ? ~std::uint64_t{0} : lastUsed;
    const auto join = [used](std::uint64_t evenMask, std::uint64_t oddMask) {
      return ((evenMask & evenBits) | (oddMask & evenBits) << 1) & used;
    };
    return {join(even.one, odd.one), join(even.two, odd.two), join(even.missing, odd.missing)};
  }
};

/// Reads the masks of word w in subject order, taking the pairs apart with
/// `extract` (BMI2's PEXT).
template <typename Encoding, typename Extract>
struct ExtractingReader {
  const std::uint8_t* bytes;
  std::size_t noOfSubjects;
  Extract extract;
  QUIVA_INLINE CodeMasks operator()(std::size_t w) const {
    std::uint64_t first, second;
    loadWordPair(bytes, (noOfSubjects + 3) / 4, w, first, second);
    const std::uint64_t low = extract(first, evenBits) | extract(second, evenBits) << 32;
    const std::uint64_t high = extract(first, oddBits) | extract(second, oddBits) << 32;
    const CodeMasks masks = Encoding::masks(low, high);
    const std::uint64_t used = firstBits(noOfSubjects - 64 * w);
    return {masks.one & used, masks.two & used, masks.missing & used};
  }
};

/// Packs a genotype list's codes 4 to a byte (`CodePairs`), 8 at a time from
/// a 64-bit word, from `first` on.
QUIVA_INLINE void packCodesPortable(const GenotypeCode* codes, std::size_t first, std::size_t noOfSubjects,
                                    std::uint8_t* pairs) {
  std::size_t s = first;
  for (; s + 8 <= noOfSubjects; s += 8) {
    std::uint64_t x;
    std::memcpy(&x, codes + s, 8);
    // Each code (below 4) moves to its two bits in the low byte of its half.
    x |= x >> 6 | x >> 12 | x >> 18;
    pairs[s / 4] = static_cast<std::uint8_t>(x);
    pairs[s / 4 + 1] = static_cast<std::uint8_t>(x >> 32);
  }
  for (; s < noOfSubjects; ++s) {
    if (s % 4 == 0) pairs[s / 4] = 0;
    pairs[s / 4] = static_cast<std::uint8_t>(pairs[s / 4] | codes[s] << (2 * (s % 4)));
  }
}

/// Counts the anchor codes' subjects among the partner's code-1 and code-2
/// subjects, word by word: with POPCNT, two counts in each of three words
/// (code 1 in the low half, code 2 in the high one).
template <bool hardwarePopcount>
struct CellCounter {
  static constexpr std::size_t wordsPerFold = 64;
  std::uint64_t byCode[3] = {};
  QUIVA_INLINE void add(const std::uint64_t* anchorMasks, const CodeMasks& partner) {
    for (int a = 0; a < 3; ++a) {
      byCode[a] += static_cast<std::uint64_t>(__builtin_popcountll(anchorMasks[a] & partner.one)) +
                   (static_cast<std::uint64_t>(__builtin_popcountll(anchorMasks[a] & partner.two)) << 32);
    }
  }
  QUIVA_INLINE void fold() {}
  QUIVA_INLINE void get(std::uint64_t (&counts)[3]) const { std::copy_n(byCode, 3, counts); }
};

/// Without POPCNT: bit-parallel counts of the code-1 and code-2 words side
/// by side in SSE2 lanes, summed per byte over up to 31 words (8 bits each)
/// before they are folded into whole counts.
template <>
struct CellCounter<false> {
  typedef std::uint64_t WordPair __attribute__((vector_size(16)));
  static constexpr std::size_t wordsPerFold = 31;
  WordPair bytes[3] = {}, totals[3] = {};
  static QUIVA_INLINE WordPair both(std::uint64_t word) { return WordPair{word, word}; }
  QUIVA_INLINE void add(const std::uint64_t* anchorMasks, const CodeMasks& partner) {
    const WordPair codes = {partner.one, partner.two};
    for (int a = 0; a < 3; ++a) {
      WordPair x = both(anchorMasks[a]) & codes;
      x -= (x >> 1) & both(0x5555555555555555ULL);
      x = (x & both(0x3333333333333333ULL)) + ((x >> 2) & both(0x3333333333333333ULL));
      bytes[a] += (x + (x >> 4)) & both(0x0F0F0F0F0F0F0F0FULL);
    }
  }
  QUIVA_INLINE void fold() {
    for (int a = 0; a < 3; ++a) {
      WordPair x = (bytes[a] & both(0x00FF00FF00FF00FFULL)) + ((bytes[a] >> 8) & both(0x00FF00FF00FF00FFULL));
      x = (x & both(0x0000FFFF0000FFFFULL)) + ((x >> 16) & both(0x0000FFFF0000FFFFULL));
      totals[a] += (x & both(0x00000000FFFFFFFFULL)) + (x >> 32);
      bytes[a] = WordPair{0, 0};
    }
  }
  QUIVA_INLINE void get(std::uint64_t (&counts)[3]) const {
    for (int a = 0; a < 3; ++a) counts[a] = totals[a][0] + (totals[a][1] << 32);
  }
};

}  // namespace

/// The per-pair kernels, one variant per processor level around one body.
struct TraitSumKernels {
  /// The cells and the missing genotypes' masks of the partner whose masks
  /// `read` gives per word, in the order of `anchorMasks`.
  template <bool hardwarePopcount, typename Reader>
  QUIVA_INLINE static void countCells(const AnchorTraitWeights& anchor, const Reader& read,
                                      const std::uint64_t* __restrict anchorMasks, std::uint64_t (&counts)[3]) {
    const std::size_t noOfWords = anchor.noOfWords;
    std::uint64_t* __restrict missing = anchor.partnerMissing.data();
    std::uint64_t* __restrict missingWords = missing + noOfWords;
    std::uint64_t nonzero = 0;
    CellCounter<hardwarePopcount> counter;
    for (std::size_t w = 0; w < noOfWords; ++w) {
      const CodeMasks partner = read(w);
      counter.add(anchorMasks + 3 * w, partner);
      if (w % CellCounter<hardwarePopcount>::wordsPerFold == CellCounter<hardwarePopcount>::wordsPerFold - 1) {
        counter.fold();
      }
      missing[w] = partner.missing;
      nonzero |= static_cast<std::uint64_t>(partner.missing != 0) << (w % 64);
      if (w % 64 == 63 || w + 1 == noOfWords) {
        missingWords[w / 64] = nonzero;
        nonzero = 0;
      }
    }
    counter.fold();
    counter.get(counts);
  }

  /// For each of the weight arrays, the sum over the groups of 4 subjects of
  /// their codes as numbers (group g's from byte g of `bytes` and `values`)
  /// times their weights: 4 lanes, even and odd groups in two chains, added
  /// up in one fixed order, the same whatever the other arrays.
  /// Like any order of adding, this one moves a sum by at most about n 2^-53
  /// of the sum of its terms' magnitudes, far inside the margin that the
  /// linear screen leaves (1e-6 of F).
  template <typename Quad, std::size_t noOfArrays>
  QUIVA_INLINE static void sumCodesTimes(const AnchorTraitWeights& anchor, const std::uint8_t* __restrict bytes,
                                         const double (&values)[256][4],
                                         const double* const (&weights)[noOfArrays], double (&sums)[noOfArrays]) {
    constexpr std::size_t noOfChains = 2;
    const std::size_t noOfGroups = (anchor.noOfSubjects + 3) / 4;
    Quad chains[noOfArrays][noOfChains] = {};
    // b w is exact (b is 0, 1 or 2), so a fused multiply-add rounds each
    // step the same as a product and a sum.
    const auto add = [&](std::size_t chain, std::size_t g) {
      Quad b;
      loadQuad(b, values[bytes[g]]);
      for (std::size_t i = 0; i < noOfArrays; ++i) {
        Quad w;
        loadQuad(w, weights[i] + 4 * g);
        chains[i][chain] += b * w;
      }
    };
    std::size_t g = 0;
    for (; g + noOfChains <= noOfGroups; g += noOfChains) {
      for (std::size_t chain = 0; chain < noOfChains; ++chain) add(chain, g + chain);
    }
    for (std::size_t chain = 0; g < noOfGroups; ++g, ++chain) add(chain, g);
    for (std::size_t i = 0; i < noOfArrays; ++i) {
      const Quad total = chains[i][0] + chains[i][1];
      sums[i] = (total[0] + total[1]) + (total[2] + total[3]);
    }
  }

  /// The sums of b y and of b a y. Where the anchor has few missing codes,
  /// b y is the partner's own sum over the usable traits (kept by the
  /// partner's address `partner` unless it is null) less its terms of the
  /// subjects whose anchor code is missing, in subject order; the two ways
  /// round differently, but every level takes the same one.
  template <typename Quad, typename Encoding>
  QUIVA_INLINE static void sumCodesTimesWeights(const AnchorTraitWeights& anchor, const std::uint8_t* bytes,
                                                const void* partner, TraitGenotypeSums& sums) {
    const double(&values)[256][4] = codeValues<Encoding>.values;
    if (!anchor.partnerSumsServe) {
      double both[2];
      sumCodesTimes<Quad>(anchor, bytes, values, {anchor.weightY.data(), anchor.weightAY.data()}, both);
      sums.sumBY = both[0];
      sums.sumABY = both[1];
      return;
    }
    AnchorTraitWeights::PartnerSum* kept = partner != nullptr ? &anchor.findPartnerSum(partner) : nullptr;
    if (kept != nullptr && kept->partner == partner) {
      double withAnchor[1];
      sumCodesTimes<Quad>(anchor, bytes, values, {anchor.weightAY.data()}, withAnchor);
      sums.sumABY = withAnchor[0];
      sums.sumBY = kept->sumBY;
    } else {
      // One pass for both: each array's sum comes out as from a pass of its own.
      double both[2];
      sumCodesTimes<Quad>(anchor, bytes, values, {anchor.traitWeights.data(), anchor.weightAY.data()}, both);
      if (kept != nullptr) *kept = {partner, both[0]};
      sums.sumBY = both[0];
      sums.sumABY = both[1];
    }
    // Exact products again, whether fused or not.
    double missingAnchor = 0;
    for (const std::uint32_t s : anchor.missingAnchorSubjects) {
      missingAnchor += Encoding::valueOfPair[(bytes[s / 4] >> (2 * (s % 4))) & 3] * anchor.traitWeights[s];
    }
    sums.sumBY -= missingAnchor;
  }

  /// The rest from the cells' counts and the missing genotypes' masks (in
  /// the interleaved order where `interleaved`): the missing genotypes are
  /// taken back one by one in subject order, visiting only words that hold
  /// any, so that the branches follow the few missing genotypes rather than
  /// every word.
  template <bool interleaved>
  static void finishPair(const AnchorTraitWeights& anchor, const std::uint64_t (&counts)[3], TraitGenotypeSums& sums) {
    const std::size_t noOfWords = anchor.noOfWords;
    const std::uint64_t* missing = anchor.partnerMissing.data();
    const std::uint64_t* missingWords = missing + noOfWords;
    std::uint32_t missingCells[4] = {};
    double missingY = 0, missingAY = 0, missingYY = 0;
    const auto takeBack = [&](std::size_t s) {
      ++missingCells[anchor.anchorCodes[s]];
      missingY += anchor.weightY[s];
      missingAY += anchor.weightAY[s];
      missingYY += anchor.weightYY[s];
    };
    for (std::size_t c = 0; 64 * c < noOfWords; ++c) {
      for (std::uint64_t words = missingWords[c]; words != 0; words &= words - 1) {
        const std::size_t w = 64 * c + static_cast<std::size_t>(std::countr_zero(words));
        if constexpr (interleaved) {
          for (std::uint64_t m = missing[w] & evenBits; m != 0; m &= m - 1) {
            takeBack(64 * w + static_cast<std::size_t>(std::countr_zero(m)) / 2);
          }
          for (std::uint64_t m = missing[w] & oddBits; m != 0; m &= m - 1) {
            takeBack(64 * w + 32 + static_cast<std::size_t>(std::countr_zero(m)) / 2);
          }
        } else {
          for (std::uint64_t m = missing[w]; m != 0; m &= m - 1) {
            takeBack(64 * w + static_cast<std::size_t>(std::countr_zero(m)));
          }
        }
      }
    }
    for (int a = 0; a < 3; ++a) {
      const auto one = static_cast<std::uint32_t>(counts[a]), two = static_cast<std::uint32_t>(counts[a] >> 32);
      sums.cells[a][1] = one;
      sums.cells[a][2] = two;
      sums.cells[a][0] = anchor.anchorCounts[a] - one - two - missingCells[a];
    }
    sums.sumY = anchor.totalY - missingY;
    sums.sumAY = anchor.totalAY - missingAY;
    sums.sumYY = anchor.totalYY - missingYY;
  }

  /// A pair from the partner's genotypes, 4 subjects a byte in `Encoding`,
  /// read in the interleaved order.
  template <bool hardwarePopcount, typename Quad, typename Encoding>
  QUIVA_INLINE static void sumInterleaved(const AnchorTraitWeights& anchor, const std::uint8_t* bytes,
                                          const void* partner, TraitGenotypeSums& sums) {
    std::uint64_t counts[3];
    countCells<hardwarePopcount>(anchor, InterleavingReader<Encoding>{bytes, anchor.noOfSubjects, anchor.lastWordUsed},
                                 anchor.interleavedAnchorMasks.data(), counts);
    sumCodesTimesWeights<Quad, Encoding>(anchor, bytes, partner, sums);
    finishPair<true>(anchor, counts, sums);
  }

  /// The same read in subject order with `extract` (BMI2's PEXT).
  template <typename Encoding, typename Extract>
  QUIVA_INLINE static void sumExtracted(const AnchorTraitWeights& anchor, const std::uint8_t* bytes,
                                        const void* partner, Extract extract, TraitGenotypeSums& sums) {
    std::uint64_t counts[3];
    countCells<true>(anchor, ExtractingReader<Encoding, Extract>{bytes, anchor.noOfSubjects, extract},
                     anchor.anchorMasks.data(), counts);
    sumCodesTimesWeights<DoubleQuad, Encoding>(anchor, bytes, partner, sums);
    finishPair<false>(anchor, counts, sums);
  }

  static void listPortable(const AnchorTraitWeights& anchor, const GenotypeCode* codes, const void* partner,
                           TraitGenotypeSums& sums) {
    packCodesPortable(codes, 0, anchor.noOfSubjects, anchor.partnerCodes.data());
    sumInterleaved<false, PairOfPairs, CodePairs>(anchor, anchor.partnerCodes.data(), partner, sums);
  }

  static void packedPortable(const AnchorTraitWeights& anchor, const std::uint8_t* packed, const void* partner,
                             TraitGenotypeSums& sums) {
    sumInterleaved<false, PairOfPairs, BedPairs>(anchor, packed, partner, sums);
  }

#if defined(__x86_64__)
  /// Packs a genotype list's codes 4 to a byte, 32 at a time.
  QUIVA_TARGET_AVX2 static void packCodesAvx2(const AnchorTraitWeights& anchor, const GenotypeCode* codes) {
    std::uint8_t* pairs = anchor.partnerCodes.data();
    const std::size_t noOfSubjects = anchor.noOfSubjects;
    // Byte pairs to c0 + 4 c1, then word pairs to c0 + 4 c1 + 16 c2 + 64 c3.
    const __m256i byPairs = _mm256_set1_epi16(0x0401), byQuads = _mm256_set1_epi32(0x00100001);
    std::size_t s = 0;
    for (; s + 32 <= noOfSubjects; s += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + s));
      const __m256i quads = _mm256_madd_epi16(_mm256_maddubs_epi16(x, byPairs), byQuads);
      const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(quads), _mm256_extracti128_si256(quads, 1));
      const __m128i bytes = _mm_packus_epi16(words, words);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pairs + s / 4), bytes);
    }
    packCodesPortable(codes, s, noOfSubjects, pairs);
  }

  QUIVA_TARGET_AVX2 static void listAvx2(const AnchorTraitWeights& anchor, const GenotypeCode* codes, const void* partner,
                                         TraitGenotypeSums& sums) {
    packCodesAvx2(anchor, codes);
    sumInterleaved<true, DoubleQuad, CodePairs>(anchor, anchor.partnerCodes.data(), partner, sums);
  }

  QUIVA_TARGET_AVX2 static void packedAvx2(const AnchorTraitWeights& anchor, const std::uint8_t* packed,
                                           const void* partner, TraitGenotypeSums& sums) {
    sumInterleaved<true, DoubleQuad, BedPairs>(anchor, packed, partner, sums);
  }

  QUIVA_TARGET_AVX2_PEXT static void listAvx2Pext(const AnchorTraitWeights& anchor, const GenotypeCode* codes,
                                                  const void* partner, TraitGenotypeSums& sums) {
    packCodesAvx2(anchor, codes);
    const auto extract = [](std::uint64_t x, std::uint64_t bits) QUIVA_TARGET_AVX2_PEXT { return _pext_u64(x, bits); };
    sumExtracted<CodePairs>(anchor, anchor.partnerCodes.data(), partner, extract, sums);
  }

  QUIVA_TARGET_AVX2_PEXT static void packedAvx2Pext(const AnchorTraitWeights& anchor, const std::uint8_t* packed,
                                                    const void* partner, TraitGenotypeSums& sums) {
    const auto extract = [](std::uint64_t x, std::uint64_t bits) QUIVA_TARGET_AVX2_PEXT { return _pext_u64(x, bits); };
    sumExtracted<BedPairs>(anchor, packed, partner, extract, sums);
  }

  // The AVX-512 level runs the AVX2 passes with PEXT, compiled for it.
  QUIVA_TARGET_AVX512 static void listAvx512(const AnchorTraitWeights& anchor, const GenotypeCode* codes,
                                             const void* partner, TraitGenotypeSums& sums) {
    packCodesAvx2(anchor, codes);
    const auto extract = [](std::uint64_t x, std::uint64_t bits) QUIVA_TARGET_AVX512 { return _pext_u64(x, bits); };
    sumExtracted<CodePairs>(anchor, anchor.partnerCodes.data(), partner, extract, sums);
  }

  QUIVA_TARGET_AVX512 static void packedAvx512(const AnchorTraitWeights& anchor, const std::uint8_t* packed,
                                               const void* partner, TraitGenotypeSums& sums) {
    const auto extract = [](std::uint64_t x, std::uint64_t bits) QUIVA_TARGET_AVX512 { return _pext_u64(x, bits); };
    sumExtracted<BedPairs>(anchor, packed, partner, extract, sums);
  }
#else
  static constexpr auto listAvx2 = listPortable;
  static constexpr auto listAvx2Pext = listPortable;
  static constexpr auto listAvx512 = listPortable;
  static constexpr auto packedAvx2 = packedPortable;
  static constexpr auto packedAvx2Pext = packedPortable;
  static constexpr auto packedAvx512 = packedPortable;
#endif

  using ListKernel = void (*)(const AnchorTraitWeights&, const GenotypeCode*, const void*, TraitGenotypeSums&);
  using PackedKernel = void (*)(const AnchorTraitWeights&, const std::uint8_t*, const void*, TraitGenotypeSums&);

  static ListKernel listKernel(ProcessorLevel level, bool bitExtraction) {
    return selectForLevel<ListKernel>(level, listPortable, bitExtraction ? listAvx2Pext : listAvx2, listAvx512);
  }
  static PackedKernel packedKernel(ProcessorLevel level, bool bitExtraction) {
    return selectForLevel<PackedKernel>(level, packedPortable, bitExtraction ? packedAvx2Pext : packedAvx2,
                                        packedAvx512);
  }
};

AnchorTraitWeights::AnchorTraitWeights(std::size_t subjects)
    : noOfSubjects(subjects), noOfWords((subjects + 63) / 64) {
  const std::size_t padded = noOfWords * 64;
  traitWeights.assign(padded, 0.0);
  weightY.assign(padded, 0.0);
  weightAY.assign(padded, 0.0);
  weightYY.assign(padded, 0.0);
  traitUsable.assign(noOfSubjects, 0);
  anchorMasks.assign(3 * noOfWords, 0);
  interleavedAnchorMasks.assign(3 * noOfWords, 0);
  if (noOfSubjects % 64 != 0) lastWordUsed = interleave(firstBits(noOfSubjects % 64));
  anchorCodes.assign(noOfSubjects, missingGenotype);
  missingAnchorSubjects.reserve(noOfSubjects);
  partnerMissing.assign(noOfWords + (noOfWords + 63) / 64, 0);
  partnerCodes.assign(16 * noOfWords, 0);
  forgetPartners();
}

void AnchorTraitWeights::setTraits(const double* traits, const std::uint8_t* usable) {
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    traitUsable[s] = usable[s] != 0 ? 1 : 0;
    traitWeights[s] = usable[s] != 0 ? traits[s] : 0;
  }
  forgetPartners();
}

void AnchorTraitWeights::forgetPartners() {
  partnerSums.assign(minPartnerSums, PartnerSum{});
  partnerSumConflicts = 0;
}

AnchorTraitWeights::PartnerSum& AnchorTraitWeights::findPartnerSum(const void* partner) const {
  // Fibonacci hashing spreads the evenly spaced addresses of a stored window.
  const auto slot = [this](const void* address) {
    const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> 32) & (partnerSums.size() - 1);
  };
  PartnerSum* kept = &partnerSums[slot(partner)];
  if (kept->partner == nullptr || kept->partner == partner) return *kept;
  // Partners that keep pushing each other out: a larger table, up to a limit.
  if (++partnerSumConflicts > partnerSums.size() && partnerSums.size() < maxPartnerSums) {
    partnerSums.assign(2 * partnerSums.size(), PartnerSum{});
    partnerSumConflicts = 0;
    kept = &partnerSums[slot(partner)];
  }
  return *kept;
}

void AnchorTraitWeights::prepare(const GenotypeCode* anchor) {
  std::uint32_t counts[4] = {};
  // In locals: the member sums would go through memory, the weights' stores
  // being able to alias them.
  double sumY = 0, sumAY = 0, sumYY = 0;
  missingAnchorSubjects.clear();
  for (std::size_t w = 0; w < noOfWords; ++w) {
    // Masks of codes 0, 1, 2 and of the subjects not used.
    std::uint64_t masks[4] = {};
    const std::size_t end = std::min(noOfSubjects, 64 * w + 64);
    for (std::size_t s = 64 * w; s < end; ++s) {
      const GenotypeCode a = traitUsable[s] != 0 ? anchor[s] : missingGenotype;
      anchorCodes[s] = a;
      masks[a] |= std::uint64_t{1} << (s % 64);
      ++counts[a];
      const double y = a != missingGenotype ? traitWeights[s] : 0;
      weightY[s] = y;
      weightAY[s] = a * y;
      weightYY[s] = y * y;
      if (a == missingGenotype) {
        if (traitUsable[s] != 0) missingAnchorSubjects.push_back(static_cast<std::uint32_t>(s));
        continue;
      }
      sumY += y;
      sumAY += weightAY[s];
      sumYY += weightYY[s];
    }
    for (int a = 0; a < 3; ++a) {
      anchorMasks[3 * w + a] = masks[a];
      interleavedAnchorMasks[3 * w + a] = interleave(masks[a]);
    }
  }
  std::copy_n(counts, 3, anchorCounts.begin());
  totalY = sumY;
  totalAY = sumAY;
  totalYY = sumYY;
  // Each such subject costs about what 8 subjects of a pass over all do.
  partnerSumsServe = missingAnchorSubjects.size() <= noOfSubjects / 8;
}

void AnchorTraitWeights::sumPairBySubject(const GenotypeCode* partner, TraitGenotypeSums& sums) const {
  sums = TraitGenotypeSums{};
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    const GenotypeCode a = anchorCodes[s], b = partner[s];
    if (a == missingGenotype || b == missingGenotype) continue;
    ++sums.cells[a][b];
    const double y = weightY[s];
    sums.sumY += y;
    sums.sumAY += a * y;
    sums.sumBY += b * y;
    sums.sumABY += a * b * y;
    sums.sumYY += y * y;
  }
}

void AnchorTraitWeights::sumPairAtLevel(ProcessorLevel level, bool bitExtraction, const GenotypeCode* partner,
                                        bool partnerStays, TraitGenotypeSums& sums) const {
  TraitSumKernels::listKernel(level, bitExtraction)(*this, partner, partnerStays ? partner : nullptr, sums);
}

void AnchorTraitWeights::sumPairPackedAtLevel(ProcessorLevel level, bool bitExtraction, const std::uint8_t* packed,
                                              bool partnerStays, TraitGenotypeSums& sums) const {
  TraitSumKernels::packedKernel(level, bitExtraction)(*this, packed, partnerStays ? packed : nullptr, sums);
}

void AnchorTraitWeights::sumPair(const GenotypeCode* partner, bool partnerStays, TraitGenotypeSums& sums) const {
  static const TraitSumKernels::ListKernel kernel =
      TraitSumKernels::listKernel(getProcessorLevel(), hasFastBitExtraction());
  kernel(*this, partner, partnerStays ? partner : nullptr, sums);
}

void AnchorTraitWeights::sumPairPacked(const std::uint8_t* packed, bool partnerStays, TraitGenotypeSums& sums) const {
  static const TraitSumKernels::PackedKernel kernel =
      TraitSumKernels::packedKernel(getProcessorLevel(), hasFastBitExtraction());
  kernel(*this, packed, partnerStays ? packed : nullptr, sums);
}

}  // namespace quiva
