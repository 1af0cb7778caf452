#include "data/TraitGenotypeSums.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "data/BedFile.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quiva {

AnchorTraitWeights::AnchorTraitWeights(std::size_t subjects)
    : noOfSubjects(subjects), noOfWords((subjects + 63) / 64) {
  const std::size_t padded = noOfWords * 64;
  weightY.assign(padded, 0.0);
  weightAY.assign(padded, 0.0);
  weightYY.assign(padded, 0.0);
  for (auto& masks : anchorMasks) masks.assign(noOfWords, 0);
  anchorCodes.assign(noOfSubjects, missingGenotype);
}

void AnchorTraitWeights::prepare(const GenotypeCode* anchor, const double* traits, const std::uint8_t* usable) {
  for (auto& masks : anchorMasks) std::fill(masks.begin(), masks.end(), 0);
  anchorCounts = {};
  totalY = totalAY = totalYY = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    const GenotypeCode a = usable[s] != 0 ? anchor[s] : missingGenotype;
    anchorCodes[s] = a;
    if (a == missingGenotype) {
      weightY[s] = weightAY[s] = weightYY[s] = 0;
      continue;
    }
    const double y = traits[s];
    weightY[s] = y;
    weightAY[s] = a * y;
    weightYY[s] = y * y;
    anchorMasks[a][s / 64] |= std::uint64_t{1} << (s % 64);
    ++anchorCounts[a];
    totalY += weightY[s];
    totalAY += weightAY[s];
    totalYY += weightYY[s];
  }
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

void AnchorTraitWeights::sumPairPortable(const GenotypeCode* partner, TraitGenotypeSums& sums) const {
  // counts[a][b] with b = 3 for a missing partner code.
  std::uint32_t counts[3][4] = {};
  double oneY = 0, oneAY = 0, twoY = 0, twoAY = 0, missingY = 0, missingAY = 0, missingYY = 0;
  for (std::size_t s = 0; s < noOfSubjects; ++s) {
    const GenotypeCode a = anchorCodes[s], b = partner[s];
    if (a == missingGenotype) continue;
    ++counts[a][b & 3];
    if (b == 1) {
      oneY += weightY[s];
      oneAY += weightAY[s];
    } else if (b == 2) {
      twoY += weightY[s];
      twoAY += weightAY[s];
    } else if (b == missingGenotype) {
      missingY += weightY[s];
      missingAY += weightAY[s];
      missingYY += weightYY[s];
    }
  }
  for (unsigned a = 0; a < 3; ++a) {
    sums.cells[a][0] = counts[a][0];
    sums.cells[a][1] = counts[a][1];
    sums.cells[a][2] = counts[a][2];
  }
  sums.sumY = totalY - missingY;
  sums.sumAY = totalAY - missingAY;
  sums.sumYY = totalYY - missingYY;
  sums.sumBY = oneY + 2 * twoY;
  sums.sumABY = oneAY + 2 * twoAY;
}

void AnchorTraitWeights::addMissingWeights(std::uint64_t mask, std::size_t first, MissingWeights& missing) const {
  for (std::uint64_t m = mask; m != 0; m &= m - 1) {
    const std::size_t s = first + static_cast<std::size_t>(std::countr_zero(m));
    missing.y += weightY[s];
    missing.ay += weightAY[s];
    missing.yy += weightYY[s];
  }
}

void AnchorTraitWeights::finishWidePass(const std::uint64_t (&counts)[3][4], const std::uint64_t* missingMasks,
                                        bool keepMissing, MissingWeights missing, const double (&lanes)[2][8],
                                        TraitGenotypeSums& sums) const {
  if (keepMissing) {
    for (std::size_t w = 0; w < noOfWords; ++w) addMissingWeights(missingMasks[w], w * 64, missing);
  }
  for (unsigned i = 0; i < 3; ++i) {
    sums.cells[i][1] = static_cast<std::uint32_t>(counts[i][1]);
    sums.cells[i][2] = static_cast<std::uint32_t>(counts[i][2]);
    sums.cells[i][0] = static_cast<std::uint32_t>(anchorCounts[i] - counts[i][1] - counts[i][2] - counts[i][3]);
  }
  sums.sumY = totalY - missing.y;
  sums.sumAY = totalAY - missing.ay;
  sums.sumYY = totalYY - missing.yy;
  for (int k = 0; k < 8; ++k) {
    sums.sumBY += lanes[0][k];
    sums.sumABY += lanes[1][k];
  }
  // std::fma rounds once whether or not this code is compiled to a fused
  // instruction: the same results as the passes' own fused products.
  sums.sumBY = std::fma(-3.0, missing.y, sums.sumBY);
  sums.sumABY = std::fma(-3.0, missing.ay, sums.sumABY);
}

#if defined(__x86_64__)
__attribute__((target("avx512f,avx512bw,avx512dq,popcnt"))) void AnchorTraitWeights::sumPairAvx512(
    const GenotypeCode* partner, TraitGenotypeSums& sums) const {
  sums = TraitGenotypeSums{};
  // Per 8 subjects the partner codes become numbers and b y, b a y are
  // summed, two accumulators each (even and odd groups) to keep the adders
  // busy. A missing code counts as 3 there; missing codes are few, and their
  // subjects are taken one by one after the pass, from their masks, to take
  // that back and to correct the anchor's totals. The scalar products are
  // fused too, written out so that the packed pass rounds the same.
  const __m512d zeroes = _mm512_set1_pd(0.0);
  __m512d sumBY0 = zeroes, sumBY1 = zeroes, sumABY0 = zeroes, sumABY1 = zeroes;
  std::uint64_t counts[3][4] = {};
  std::uint64_t missingMasks[maxWordsOnStack];
  const bool keepMissing = noOfWords <= maxWordsOnStack;
  MissingWeights missing;
  const __m512i codeOne = _mm512_set1_epi8(1);
  const __m512i codeTwo = _mm512_set1_epi8(2);
  const __m512i codeMissing = _mm512_set1_epi8(3);
  const std::uint64_t* zero = anchorMasks[0].data();
  const std::uint64_t* one = anchorMasks[1].data();
  const std::uint64_t* two = anchorMasks[2].data();
  const std::size_t fullWords = noOfSubjects / 64;
  for (std::size_t w = 0; w < noOfWords; ++w) {
    const std::size_t first = w * 64;
    const std::size_t left = noOfSubjects - first;
    const __mmask64 load = left >= 64 ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
    const __m512i codes = _mm512_maskz_loadu_epi8(load, partner + first);
    const std::uint64_t b1 = _mm512_cmpeq_epi8_mask(codes, codeOne);
    const std::uint64_t b2 = _mm512_cmpeq_epi8_mask(codes, codeTwo);
    const std::uint64_t b3 = _mm512_mask_cmpeq_epi8_mask(load, codes, codeMissing);
    const std::uint64_t a[3] = {zero[w], one[w], two[w]};
    for (int i = 0; i < 3; ++i) {
      counts[i][1] += static_cast<std::uint64_t>(std::popcount(a[i] & b1));
      counts[i][2] += static_cast<std::uint64_t>(std::popcount(a[i] & b2));
      counts[i][3] += static_cast<std::uint64_t>(std::popcount(a[i] & b3));
    }
    const double* y = weightY.data() + first;
    const double* ay = weightAY.data() + first;
    if (w < fullWords) {
      for (int g = 0; g < 8; g += 2) {
        const GenotypeCode* bytes = partner + first + 8 * g;
        const __m512i c0 = _mm512_maskz_cvtepu8_epi64(0xff, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)));
        const __m512i c1 = _mm512_maskz_cvtepu8_epi64(0xff, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes + 8)));
        const __m512d v0 = _mm512_cvtepi64_pd(c0);
        const __m512d v1 = _mm512_cvtepi64_pd(c1);
        sumBY0 = _mm512_fmadd_pd(v0, _mm512_loadu_pd(y + 8 * g), sumBY0);
        sumABY0 = _mm512_fmadd_pd(v0, _mm512_loadu_pd(ay + 8 * g), sumABY0);
        sumBY1 = _mm512_fmadd_pd(v1, _mm512_loadu_pd(y + 8 * g + 8), sumBY1);
        sumABY1 = _mm512_fmadd_pd(v1, _mm512_loadu_pd(ay + 8 * g + 8), sumABY1);
      }
    } else {
      for (std::size_t s = first; s < noOfSubjects; ++s) {
        const GenotypeCode b = partner[s];
        const double v = b;
        sums.sumBY = std::fma(v, weightY[s], sums.sumBY);
        sums.sumABY = std::fma(v, weightAY[s], sums.sumABY);
      }
    }
    if (keepMissing) {
      missingMasks[w] = b3;
    } else {
      addMissingWeights(b3, first, missing);
    }
  }
  alignas(64) double lanes[2][8];
  _mm512_store_pd(lanes[0], _mm512_add_pd(sumBY0, sumBY1));
  _mm512_store_pd(lanes[1], _mm512_add_pd(sumABY0, sumABY1));
  finishWidePass(counts, missingMasks, keepMissing, missing, lanes, sums);
}
#endif

#if defined(__x86_64__)
// The pass of sumPairAvx512 with the partner's code masks and numbers taken
// from the 2-bit pairs (high, low): 00 is code 2, 01 missing, 10 code 1,
// 11 code 0. Every sum is formed in the same order, so the results agree bit
// for bit.
__attribute__((target("avx512f,avx512bw,avx512dq,popcnt,bmi2"))) void AnchorTraitWeights::sumPairPackedAvx512(
    const std::uint8_t* packed, TraitGenotypeSums& sums) const {
  sums = TraitGenotypeSums{};
  const __m512d zeroes = _mm512_set1_pd(0.0);
  const __m512d valueOne = _mm512_set1_pd(1.0);
  const __m512d valueTwo = _mm512_set1_pd(2.0);
  const __m512d valueThree = _mm512_set1_pd(3.0);
  __m512d sumBY0 = zeroes, sumBY1 = zeroes, sumABY0 = zeroes, sumABY1 = zeroes;
  std::uint64_t counts[3][4] = {};
  std::uint64_t missingMasks[maxWordsOnStack];
  const bool keepMissing = noOfWords <= maxWordsOnStack;
  MissingWeights missing;
  const std::uint64_t* zero = anchorMasks[0].data();
  const std::uint64_t* one = anchorMasks[1].data();
  const std::uint64_t* two = anchorMasks[2].data();
  const std::size_t fullWords = noOfSubjects / 64;
  const std::uint64_t noOfBytes = getBytesPerSNP(static_cast<std::uint32_t>(noOfSubjects));
  constexpr std::uint64_t lowBits = 0x5555555555555555ULL, highBits = 0xAAAAAAAAAAAAAAAAULL;
  for (std::size_t w = 0; w < noOfWords; ++w) {
    const std::size_t first = w * 64;
    const std::size_t left = noOfSubjects - first;
    const std::uint64_t load = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    std::uint64_t block[2] = {0, 0};
    const std::uint64_t byteFirst = 16 * static_cast<std::uint64_t>(w);
    std::memcpy(block, packed + byteFirst, std::min<std::uint64_t>(16, noOfBytes - byteFirst));
    const std::uint64_t low = _pext_u64(block[0], lowBits) | (_pext_u64(block[1], lowBits) << 32);
    const std::uint64_t high = _pext_u64(block[0], highBits) | (_pext_u64(block[1], highBits) << 32);
    const std::uint64_t b1 = high & ~low & load;
    const std::uint64_t b2 = ~high & ~low & load;
    const std::uint64_t b3 = ~high & low & load;
    const std::uint64_t a[3] = {zero[w], one[w], two[w]};
    for (int i = 0; i < 3; ++i) {
      counts[i][1] += static_cast<std::uint64_t>(std::popcount(a[i] & b1));
      counts[i][2] += static_cast<std::uint64_t>(std::popcount(a[i] & b2));
      counts[i][3] += static_cast<std::uint64_t>(std::popcount(a[i] & b3));
    }
    const double* y = weightY.data() + first;
    const double* ay = weightAY.data() + first;
    if (w < fullWords) {
      __m512d values[8];
      for (int group = 0; group < 8; ++group) {
        const auto m1 = static_cast<__mmask8>(b1 >> (8 * group));
        const auto m2 = static_cast<__mmask8>(b2 >> (8 * group));
        const auto m3 = static_cast<__mmask8>(b3 >> (8 * group));
        values[group] = _mm512_mask_mov_pd(_mm512_mask_mov_pd(_mm512_maskz_mov_pd(m1, valueOne), m2, valueTwo),
                                           m3, valueThree);
      }
      for (int g = 0; g < 8; g += 2) {
        const __m512d v0 = values[g];
        const __m512d v1 = values[g + 1];
        sumBY0 = _mm512_fmadd_pd(v0, _mm512_loadu_pd(y + 8 * g), sumBY0);
        sumABY0 = _mm512_fmadd_pd(v0, _mm512_loadu_pd(ay + 8 * g), sumABY0);
        sumBY1 = _mm512_fmadd_pd(v1, _mm512_loadu_pd(y + 8 * g + 8), sumBY1);
        sumABY1 = _mm512_fmadd_pd(v1, _mm512_loadu_pd(ay + 8 * g + 8), sumABY1);
      }
    } else {
      for (std::size_t s = first; s < noOfSubjects; ++s) {
        const std::size_t bit = s - first;
        const auto b = static_cast<GenotypeCode>(((b1 >> bit) & 1) | ((b2 >> bit) & 1) << 1 | (((b3 >> bit) & 1) * 3));
        const double v = b;
        sums.sumBY = std::fma(v, weightY[s], sums.sumBY);
        sums.sumABY = std::fma(v, weightAY[s], sums.sumABY);
      }
    }
    if (keepMissing) {
      missingMasks[w] = b3;
    } else {
      addMissingWeights(b3, first, missing);
    }
  }
  alignas(64) double lanes[2][8];
  _mm512_store_pd(lanes[0], _mm512_add_pd(sumBY0, sumBY1));
  _mm512_store_pd(lanes[1], _mm512_add_pd(sumABY0, sumABY1));
  finishWidePass(counts, missingMasks, keepMissing, missing, lanes, sums);
}
#endif

void AnchorTraitWeights::sumPair(const GenotypeCode* partner, TraitGenotypeSums& sums) const {
#if defined(__x86_64__)
  static const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                 __builtin_cpu_supports("avx512dq");
  if (hasAvx512) {
    sumPairAvx512(partner, sums);
    return;
  }
#endif
  sumPairPortable(partner, sums);
}

void AnchorTraitWeights::sumPairPacked(const std::uint8_t* packed, TraitGenotypeSums& sums) const {
#if defined(__x86_64__)
  static const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                 __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("bmi2");
  if (hasAvx512) {
    sumPairPackedAvx512(packed, sums);
    return;
  }
#endif
  if (partnerCodes.size() < 4 * getBytesPerSNP(static_cast<std::uint32_t>(noOfSubjects))) {
    partnerCodes.resize(4 * getBytesPerSNP(static_cast<std::uint32_t>(noOfSubjects)));
  }
  decodeGenotypes(packed, static_cast<std::uint32_t>(noOfSubjects), partnerCodes.data());
  sumPair(partnerCodes.data(), sums);
}

}  // namespace quiva
