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

/// Per byte that describes 4 subjects, their codes as numbers (0 for a
/// missing one): from code-1 bits plus 16 times code-2 bits (`packed`
/// false), or from a `.bed` byte, whose pairs (high, low) read 00 for code 2,
/// 01 missing, 10 code 1 and 11 code 0.
struct CodeValues {
  alignas(64) double values[256][4];
  constexpr explicit CodeValues(bool packed) : values{} {
    for (unsigned byte = 0; byte < 256; ++byte) {
      for (unsigned k = 0; k < 4; ++k) {
        constexpr double valueOfPair[4] = {2, 0, 1, 0};
        values[byte][k] = packed ? valueOfPair[(byte >> (2 * k)) & 3]
                                 : ((byte >> k) & 1) + 2.0 * ((byte >> (4 + k)) & 1);
      }
    }
  }
};
constexpr CodeValues codeValueTable(false), packedCodeValueTable(true);
constexpr const double (&codeValues)[256][4] = codeValueTable.values;
constexpr const double (&packedCodeValues)[256][4] = packedCodeValueTable.values;

constexpr std::uint64_t evenBits = 0x5555555555555555ULL;
constexpr std::uint64_t oddBits = 0xAAAAAAAAAAAAAAAAULL;

/// Bits past the first `left` of a word cleared.
QUIVA_INLINE std::uint64_t firstBits(std::size_t left) {
  return left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
}

/// std::popcount without the POPCNT instruction is a library call: a
/// bit-parallel count instead where the level has none.
template <bool hardwarePopcount>
QUIVA_INLINE std::uint64_t bitCount(std::uint64_t x) {
  if constexpr (hardwarePopcount) {
    return static_cast<std::uint64_t>(__builtin_popcountll(x));
  } else {
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (x * 0x0101010101010101ULL) >> 56;
  }
}

/// Bits 0, 2, .., 62 of x to bits 0 to 31, bits 1, 3, .., 63 to bits 32 to 63.
QUIVA_INLINE std::uint64_t unshuffle(std::uint64_t x) {
  std::uint64_t t = (x ^ (x >> 1)) & 0x2222222222222222ULL;
  x ^= t ^ (t << 1);
  t = (x ^ (x >> 2)) & 0x0C0C0C0C0C0C0C0CULL;
  x ^= t ^ (t << 2);
  t = (x ^ (x >> 4)) & 0x00F000F000F000F0ULL;
  x ^= t ^ (t << 4);
  t = (x ^ (x >> 8)) & 0x0000FF000000FF00ULL;
  x ^= t ^ (t << 8);
  t = (x ^ (x >> 16)) & 0x00000000FFFF0000ULL;
  x ^= t ^ (t << 16);
  return x;
}

/// The low bits of 8 codes (one per byte) as 8 bits, code k at bit k.
QUIVA_INLINE std::uint64_t gatherByteBits(std::uint64_t bytes) {
  return ((bytes & 0x0101010101010101ULL) * 0x0102040810204080ULL) >> 56;
}

/// The codes' two bits of the `count` (< 64) codes of a last word, one by one.
QUIVA_INLINE void readCodesOneByOne(const GenotypeCode* codes, std::size_t count, std::uint64_t& low,
                                    std::uint64_t& high) {
  low = high = 0;
  for (std::size_t s = 0; s < count; ++s) {
    low |= static_cast<std::uint64_t>(codes[s] & 1) << s;
    high |= static_cast<std::uint64_t>((codes[s] >> 1) & 1) << s;
  }
}

/// Reads the codes' two bits of 64 subjects at a time from a genotype list:
/// bit s of `low` and `high` holds bit 0 and bit 1 of subject 64 w + s.
struct PortableListReader {
  const GenotypeCode* codes;
  std::size_t noOfSubjects;
  QUIVA_INLINE void operator()(std::size_t w, std::uint64_t& low, std::uint64_t& high) const {
    const GenotypeCode* word = codes + 64 * w;
    const std::size_t left = noOfSubjects - 64 * w;
    if (left < 64) {
      readCodesOneByOne(word, left, low, high);
      return;
    }
    low = high = 0;
    for (int j = 0; j < 8; ++j) {
      std::uint64_t bytes;
      std::memcpy(&bytes, word + 8 * j, 8);
      low |= gatherByteBits(bytes) << (8 * j);
      high |= gatherByteBits(bytes >> 1) << (8 * j);
    }
  }
};

/// The same from a packed `.bed` block, whose pairs (high, low) read 00 for
/// code 2, 01 missing, 10 code 1 and 11 code 0; `split` takes 16 bytes apart
/// into their low and high bits.
template <typename Split>
struct PackedReader {
  const std::uint8_t* packed;
  std::size_t noOfSubjects;
  Split split;
  QUIVA_INLINE void operator()(std::size_t w, std::uint64_t& low, std::uint64_t& high) const {
    const std::size_t noOfBytes = (noOfSubjects + 3) / 4;
    std::uint64_t block[2] = {0, 0};
    const std::size_t first = 16 * w;
    if (first + 16 <= noOfBytes) {
      std::memcpy(&block[0], packed + first, 8);
      std::memcpy(&block[1], packed + first + 8, 8);
    } else {
      std::memcpy(block, packed + first, noOfBytes - first);
    }
    std::uint64_t pairLow, pairHigh;
    split(block, pairLow, pairHigh);
    // In the codes' bits: code 1 is low only, 2 high only, missing both.
    const std::uint64_t used = firstBits(noOfSubjects - 64 * w);
    low = (pairHigh ^ pairLow) & used;
    high = ~pairHigh & used;
  }
};

/// The low and high bits of the 64 pairs of 16 packed bytes, by shifts.
QUIVA_INLINE void splitPortable(const std::uint64_t (&block)[2], std::uint64_t& low, std::uint64_t& high) {
  // Block 0's bits at even places and block 1's at odd ones: one unshuffle
  // then gives all 64 subjects' bits of a kind.
  low = unshuffle((block[0] & evenBits) | ((block[1] & evenBits) << 1));
  high = unshuffle(((block[0] & oddBits) >> 1) | (block[1] & oddBits));
}

template <typename Split>
QUIVA_INLINE PackedReader<Split> readPacked(const std::uint8_t* packed, std::size_t noOfSubjects, Split split) {
  return {packed, noOfSubjects, split};
}

}  // namespace

/// The per-pair kernels, one variant per processor level around one body.
struct TraitSumKernels {
  /// The cells and the missing genotypes' masks of the partner whose code
  /// bits `read` gives per word; where `indexes` is not null, also each
  /// group's (4 subjects') code-1 bits plus 16 times its code-2 bits, group g
  /// in byte g.
  template <bool hardwarePopcount, typename Reader>
  QUIVA_INLINE static void countCells(const AnchorTraitWeights& anchor, const Reader& read,
                                      unsigned char* __restrict indexes, std::uint64_t (&counts)[3]) {
    const std::size_t noOfWords = anchor.noOfWords;
    std::uint64_t* __restrict missing = anchor.partnerMissing.data();
    std::uint64_t* __restrict missingWords = missing + noOfWords;
    const std::uint64_t* __restrict anchorMasks = anchor.anchorMasks.data();
    std::uint64_t nonzero = 0;
    // Two counts per anchor code: code 1 in the low half, code 2 in the high one.
    std::uint64_t count0 = 0, count1 = 0, count2 = 0;
    const auto countBoth = [](std::uint64_t anchorMask, std::uint64_t one, std::uint64_t two) {
      return bitCount<hardwarePopcount>(anchorMask & one) + (bitCount<hardwarePopcount>(anchorMask & two) << 32);
    };
    for (std::size_t w = 0; w < noOfWords; ++w) {
      std::uint64_t low, high;
      read(w, low, high);
      const std::uint64_t one = low & ~high, two = high & ~low;
      count0 += countBoth(anchorMasks[3 * w], one, two);
      count1 += countBoth(anchorMasks[3 * w + 1], one, two);
      count2 += countBoth(anchorMasks[3 * w + 2], one, two);
      if (indexes != nullptr) {
        // Group k of the word: bits 4k to 4k + 3, from the low nibbles of
        // the bytes for even k and from the high ones for odd k.
        constexpr std::uint64_t lowNibbles = 0x0F0F0F0F0F0F0F0FULL;
        const std::uint64_t even = (one & lowNibbles) | ((two << 4) & ~lowNibbles);
        const std::uint64_t odd = ((one >> 4) & lowNibbles) | (two & ~lowNibbles);
        for (int j = 0; j < 8; ++j) {
          indexes[16 * w + 2 * j] = static_cast<unsigned char>(even >> (8 * j));
          indexes[16 * w + 2 * j + 1] = static_cast<unsigned char>(odd >> (8 * j));
        }
      }
      missing[w] = low & high;
      nonzero |= static_cast<std::uint64_t>(missing[w] != 0) << (w % 64);
      if (w % 64 == 63 || w + 1 == noOfWords) {
        missingWords[w / 64] = nonzero;
        nonzero = 0;
      }
    }
    counts[0] = count0;
    counts[1] = count1;
    counts[2] = count2;
  }

  /// The sums of b y and of b a y over `noOfGroups` groups of 4 subjects, the
  /// codes of group g from entry indexes[g] of `values`: the codes as numbers
  /// times the weights, 4 lanes each, even and odd groups in two chains,
  /// added up in one fixed order. Like any order of adding, this one moves
  /// a sum by at most about n 2^-53 of the sum of its terms' magnitudes, far
  /// inside the margin that the linear screen leaves (1e-6 of F).
  template <typename Quad>
  QUIVA_INLINE static void sumCodesTimesWeights(const AnchorTraitWeights& anchor,
                                                const unsigned char* __restrict indexes, std::size_t noOfGroups,
                                                const double (&values)[256][4], TraitGenotypeSums& sums) {
    Quad chainsY[2] = {}, chainsAY[2] = {};
    const double* __restrict weights = anchor.groupWeights.data();
    // b y is exact (b is 0, 1 or 2), so a fused multiply-add rounds each
    // step the same as a product and a sum.
    const auto add = [&](int chain, std::size_t g) {
      Quad b, y, ay;
      loadQuad(b, values[indexes[g]]);
      loadQuad(y, weights + 8 * g);
      loadQuad(ay, weights + 8 * g + 4);
      chainsY[chain] += b * y;
      chainsAY[chain] += b * ay;
    };
    std::size_t g = 0;
    for (; g + 2 <= noOfGroups; g += 2) {
      add(0, g);
      add(1, g + 1);
    }
    if (g < noOfGroups) add(0, g);
    const Quad totalY = chainsY[0] + chainsY[1], totalAY = chainsAY[0] + chainsAY[1];
    sums.sumBY = (totalY[0] + totalY[1]) + (totalY[2] + totalY[3]);
    sums.sumABY = (totalAY[0] + totalAY[1]) + (totalAY[2] + totalAY[3]);
  }

  /// The rest from the cells' counts and the missing genotypes' masks: the
  /// missing genotypes are taken back one by one in subject order, visiting
  /// only words that hold any, so that the branches follow the few missing
  /// genotypes rather than every word.
  static void finishPair(const AnchorTraitWeights& anchor, const std::uint64_t (&counts)[3], TraitGenotypeSums& sums) {
    const std::size_t noOfWords = anchor.noOfWords;
    const std::uint64_t* missing = anchor.partnerMissing.data();
    const std::uint64_t* missingWords = missing + noOfWords;
    std::uint32_t missingCells[4] = {};
    double missingY = 0, missingAY = 0, missingYY = 0;
    for (std::size_t c = 0; 64 * c < noOfWords; ++c) {
      for (std::uint64_t words = missingWords[c]; words != 0; words &= words - 1) {
        const std::size_t w = 64 * c + static_cast<std::size_t>(std::countr_zero(words));
        for (std::uint64_t m = missing[w]; m != 0; m &= m - 1) {
          const std::size_t s = 64 * w + static_cast<std::size_t>(std::countr_zero(m));
          ++missingCells[anchor.anchorCodes[s]];
          missingY += anchor.getWeightY(s);
          missingAY += anchor.getWeightAY(s);
          missingYY += anchor.weightYY[s];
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

  /// A pair from the partner's genotype list.
  template <bool hardwarePopcount, typename Quad, typename Reader>
  QUIVA_INLINE static void sumListPair(const AnchorTraitWeights& anchor, const Reader& read, TraitGenotypeSums& sums) {
    std::uint64_t counts[3];
    countCells<hardwarePopcount>(anchor, read, anchor.partnerIndexes.data(), counts);
    sumCodesTimesWeights<Quad>(anchor, anchor.partnerIndexes.data(), 16 * anchor.noOfWords, codeValues, sums);
    finishPair(anchor, counts, sums);
  }

  /// A pair from the partner's packed block, whose bytes serve as the
  /// groups' indexes themselves.
  template <bool hardwarePopcount, typename Quad, typename Split>
  QUIVA_INLINE static void sumPackedPair(const AnchorTraitWeights& anchor, const std::uint8_t* packed, Split split,
                                         TraitGenotypeSums& sums) {
    std::uint64_t counts[3];
    countCells<hardwarePopcount>(anchor, readPacked(packed, anchor.noOfSubjects, split), nullptr, counts);
    sumCodesTimesWeights<Quad>(anchor, packed, (anchor.noOfSubjects + 3) / 4, packedCodeValues, sums);
    finishPair(anchor, counts, sums);
  }

  static void listPortable(const AnchorTraitWeights& anchor, const GenotypeCode* partner, TraitGenotypeSums& sums) {
    sumListPair<false, PairOfPairs>(anchor, PortableListReader{partner, anchor.noOfSubjects}, sums);
  }

  static void packedPortable(const AnchorTraitWeights& anchor, const std::uint8_t* packed, TraitGenotypeSums& sums) {
    sumPackedPair<false, PairOfPairs>(anchor, packed, splitPortable, sums);
  }

#if defined(__x86_64__)
  QUIVA_TARGET_AVX2 static void listAvx2(const AnchorTraitWeights& anchor, const GenotypeCode* partner,
                                         TraitGenotypeSums& sums) {
    const std::size_t noOfSubjects = anchor.noOfSubjects;
    auto read = [partner, noOfSubjects](std::size_t w, std::uint64_t& low, std::uint64_t& high) QUIVA_TARGET_AVX2 {
      const GenotypeCode* word = partner + 64 * w;
      const std::size_t left = noOfSubjects - 64 * w;
      if (left < 64) {
        readCodesOneByOne(word, left, low, high);
        return;
      }
      const __m256i bitOne = _mm256_set1_epi8(1), bitTwo = _mm256_set1_epi8(2);
      const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word));
      const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(word + 32));
      const auto bits = [&](const __m256i& codes, const __m256i& bit) QUIVA_TARGET_AVX2 {
        return static_cast<std::uint64_t>(
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(codes, bit), bit))));
      };
      low = bits(first, bitOne) | bits(second, bitOne) << 32;
      high = bits(first, bitTwo) | bits(second, bitTwo) << 32;
    };
    sumListPair<true, DoubleQuad>(anchor, read, sums);
  }

  QUIVA_TARGET_AVX2 static void packedAvx2(const AnchorTraitWeights& anchor, const std::uint8_t* packed,
                                           TraitGenotypeSums& sums) {
    sumPackedPair<true, DoubleQuad>(anchor, packed, splitPortable, sums);
  }

  QUIVA_TARGET_AVX2_PEXT static void packedAvx2Pext(const AnchorTraitWeights& anchor, const std::uint8_t* packed,
                                                    TraitGenotypeSums& sums) {
    auto split = [](const std::uint64_t (&block)[2], std::uint64_t& low, std::uint64_t& high)
                     QUIVA_TARGET_AVX2_PEXT {
                       low = _pext_u64(block[0], evenBits) | (_pext_u64(block[1], evenBits) << 32);
                       high = _pext_u64(block[0], oddBits) | (_pext_u64(block[1], oddBits) << 32);
                     };
    sumPackedPair<true, DoubleQuad>(anchor, packed, split, sums);
  }

  QUIVA_TARGET_AVX512 static void listAvx512(const AnchorTraitWeights& anchor, const GenotypeCode* partner,
                                             TraitGenotypeSums& sums) {
    const std::size_t noOfSubjects = anchor.noOfSubjects;
    auto read = [partner, noOfSubjects](std::size_t w, std::uint64_t& low, std::uint64_t& high)
                    QUIVA_TARGET_AVX512 {
                      const std::size_t left = noOfSubjects - 64 * w;
                      const __mmask64 load = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
                      const __m512i codes = _mm512_maskz_loadu_epi8(load, partner + 64 * w);
                      low = _mm512_test_epi8_mask(codes, _mm512_set1_epi8(1));
                      high = _mm512_test_epi8_mask(codes, _mm512_set1_epi8(2));
                    };
    sumListPair<true, DoubleQuad>(anchor, read, sums);
  }

  QUIVA_TARGET_AVX512 static void packedAvx512(const AnchorTraitWeights& anchor, const std::uint8_t* packed,
                                               TraitGenotypeSums& sums) {
    auto split = [](const std::uint64_t (&block)[2], std::uint64_t& low, std::uint64_t& high) QUIVA_TARGET_AVX512 {
      low = _pext_u64(block[0], evenBits) | (_pext_u64(block[1], evenBits) << 32);
      high = _pext_u64(block[0], oddBits) | (_pext_u64(block[1], oddBits) << 32);
    };
    sumPackedPair<true, DoubleQuad>(anchor, packed, split, sums);
  }
#else
  static constexpr auto listAvx2 = listPortable;
  static constexpr auto listAvx512 = listPortable;
  static constexpr auto packedAvx2 = packedPortable;
  static constexpr auto packedAvx2Pext = packedPortable;
  static constexpr auto packedAvx512 = packedPortable;
#endif

  using ListKernel = void (*)(const AnchorTraitWeights&, const GenotypeCode*, TraitGenotypeSums&);
  using PackedKernel = void (*)(const AnchorTraitWeights&, const std::uint8_t*, TraitGenotypeSums&);

  static ListKernel listKernel(ProcessorLevel level) {
    return selectForLevel<ListKernel>(level, listPortable, listAvx2, listAvx512);
  }
  static PackedKernel packedKernel(ProcessorLevel level, bool bitExtraction) {
    return selectForLevel<PackedKernel>(level, packedPortable, bitExtraction ? packedAvx2Pext : packedAvx2,
                                        packedAvx512);
  }
};

AnchorTraitWeights::AnchorTraitWeights(std::size_t subjects)
    : noOfSubjects(subjects), noOfWords((subjects + 63) / 64) {
  const std::size_t padded = noOfWords * 64;
  groupWeights.assign(2 * padded, 0.0);
  weightYY.assign(padded, 0.0);
  anchorMasks.assign(3 * noOfWords, 0);
  anchorCodes.assign(noOfSubjects, missingGenotype);
  partnerMissing.assign(noOfWords + (noOfWords + 63) / 64, 0);
  partnerIndexes.assign(16 * noOfWords, 0);
}

void AnchorTraitWeights::prepare(const GenotypeCode* anchor, const double* traits, const std::uint8_t* usable) {
  std::fill(anchorMasks.begin(), anchorMasks.end(), 0);
  anchorCounts = {};
  totalY = totalAY = totalYY = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    const GenotypeCode a = usable[s] != 0 ? anchor[s] : missingGenotype;
    anchorCodes[s] = a;
    if (a == missingGenotype) {
      getWeightY(s) = getWeightAY(s) = weightYY[s] = 0;
      continue;
    }
    const double y = traits[s];
    getWeightY(s) = y;
    getWeightAY(s) = a * y;
    weightYY[s] = y * y;
    anchorMasks[3 * (s / 64) + a] |= std::uint64_t{1} << (s % 64);
    ++anchorCounts[a];
    totalY += getWeightY(s);
    totalAY += getWeightAY(s);
    totalYY += weightYY[s];
  }
}

void AnchorTraitWeights::sumPairBySubject(const GenotypeCode* partner, TraitGenotypeSums& sums) const {
  sums = TraitGenotypeSums{};
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    const GenotypeCode a = anchorCodes[s], b = partner[s];
    if (a == missingGenotype || b == missingGenotype) continue;
    ++sums.cells[a][b];
    const double y = getWeightY(s);
    sums.sumY += y;
    sums.sumAY += a * y;
    sums.sumBY += b * y;
    sums.sumABY += a * b * y;
    sums.sumYY += y * y;
  }
}

void AnchorTraitWeights::sumPairAtLevel(ProcessorLevel level, const GenotypeCode* partner,
                                        TraitGenotypeSums& sums) const {
  TraitSumKernels::listKernel(level)(*this, partner, sums);
}

void AnchorTraitWeights::sumPairPackedAtLevel(ProcessorLevel level, bool bitExtraction, const std::uint8_t* packed,
                                              TraitGenotypeSums& sums) const {
  TraitSumKernels::packedKernel(level, bitExtraction)(*this, packed, sums);
}

void AnchorTraitWeights::sumPair(const GenotypeCode* partner, TraitGenotypeSums& sums) const {
  static const TraitSumKernels::ListKernel kernel = TraitSumKernels::listKernel(getProcessorLevel());
  kernel(*this, partner, sums);
}

void AnchorTraitWeights::sumPairPacked(const std::uint8_t* packed, TraitGenotypeSums& sums) const {
  static const TraitSumKernels::PackedKernel kernel =
      TraitSumKernels::packedKernel(getProcessorLevel(), hasFastBitExtraction());
  kernel(*this, packed, sums);
}

}  // namespace quiva
