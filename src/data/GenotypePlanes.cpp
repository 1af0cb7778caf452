#include "data/GenotypePlanes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quiva {

SubjectGroups::SubjectGroups(const std::vector<std::uint8_t>& caseControls)
    : noOfSubjects(static_cast<std::uint32_t>(caseControls.size())),
      zeroPlaneBit(caseControls.size(), noBit),
      planeStride(caseControls.size(), 0) {
  for (std::uint8_t status : caseControls) {
    noOfCases += status == 2;
    noOfControls += status == 1;
  }
  caseWords = (static_cast<std::size_t>(noOfCases) + 63) / 64;
  controlWords = (static_cast<std::size_t>(noOfControls) + 63) / 64;
  const std::uint64_t controlStart = 3 * 64 * static_cast<std::uint64_t>(caseWords);
  std::uint64_t nextCase = 0;
  std::uint64_t nextControl = 0;
  chunkCases.assign((caseControls.size() + 31) / 32, 0);
  chunkControls.assign(chunkCases.size(), 0);
  for (std::size_t i = 0; i < caseControls.size(); ++i) {
    if (caseControls[i] == 2) chunkCases[i / 32] |= std::uint32_t{1} << (i % 32);
    if (caseControls[i] == 1) chunkControls[i / 32] |= std::uint32_t{1} << (i % 32);
    if (caseControls[i] == 2) {
      zeroPlaneBit[i] = nextCase++;
      planeStride[i] = 64 * static_cast<std::uint64_t>(caseWords);
    } else if (caseControls[i] == 1) {
      zeroPlaneBit[i] = controlStart + nextControl++;
      planeStride[i] = 64 * static_cast<std::uint64_t>(controlWords);
    }
  }
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
/// Planes by parallel bit extraction, 32 subjects at a time: the low and high
/// bits of the 2-bit pairs give the three code masks, and each group's
/// subjects are gathered out of them with their chunk mask. Each group's
/// three words in the making stay in registers until they are full, so
/// every plane word is written once.
__attribute__((target("bmi2,popcnt"))) void buildPlanesByExtraction(
    const std::uint8_t* packed, std::uint32_t noOfSubjects, const std::vector<std::uint32_t>& chunkCases,
    const std::vector<std::uint32_t>& chunkControls, std::size_t caseWords, std::size_t controlWords,
    std::uint64_t* planes) {
  std::uint64_t* const controlStart = planes + 3 * caseWords;
  std::uint64_t* groupPlanes[2][3] = {{planes, planes + caseWords, planes + 2 * caseWords},
                                      {controlStart, controlStart + controlWords, controlStart + 2 * controlWords}};
  std::uint64_t pending[2][3] = {};
  unsigned fill[2] = {0, 0};
  std::size_t nextWord[2] = {0, 0};
  const std::uint32_t* chunkMasks[2] = {chunkCases.data(), chunkControls.data()};
  const std::uint64_t noOfBytes = (static_cast<std::uint64_t>(noOfSubjects) + 3) / 4;
  const std::size_t noOfChunks = chunkCases.size();
  for (std::size_t chunk = 0; chunk < noOfChunks; ++chunk) {
    std::uint64_t word = 0;
    const std::uint64_t first = 8 * static_cast<std::uint64_t>(chunk);
    if (first + 8 <= noOfBytes) {
      std::memcpy(&word, packed + first, 8);
    } else {
      std::memcpy(&word, packed + first, noOfBytes - first);
    }
    const std::uint64_t low = _pext_u64(word, 0x5555555555555555ULL);
    const std::uint64_t high = _pext_u64(word, 0xAAAAAAAAAAAAAAAAULL);
    // Pairs 11 code 0, 10 code 1, 00 code 2, 01 missing.
    const std::uint64_t codes[3] = {low & high, high & ~low, ~(low | high) & 0xFFFFFFFFULL};
    for (int group = 0; group < 2; ++group) {
      const std::uint32_t mask = chunkMasks[group][chunk];
      if (mask == 0) continue;
      const unsigned count = static_cast<unsigned>(std::popcount(mask));
      std::uint64_t bits[3];
      for (int code = 0; code < 3; ++code) {
        bits[code] = _pext_u64(codes[code], mask);
        pending[group][code] |= bits[code] << fill[group];
      }
      fill[group] += count;
      if (fill[group] >= 64) {
        fill[group] -= 64;
        for (int code = 0; code < 3; ++code) {
          groupPlanes[group][code][nextWord[group]] = pending[group][code];
          // The bits that did not fit start the next word.
          pending[group][code] = fill[group] == 0 ? 0 : bits[code] >> (count - fill[group]);
        }
        ++nextWord[group];
      }
    }
  }
  for (int group = 0; group < 2; ++group) {
    if (fill[group] == 0) continue;
    for (int code = 0; code < 3; ++code) groupPlanes[group][code][nextWord[group]] = pending[group][code];
  }
}
#endif

}  // namespace

void SubjectGroups::buildPlanes(const std::uint8_t* packed, std::uint64_t* planes) const {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool hasBmi2 = __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  if (hasBmi2) {
    buildPlanesByExtraction(packed, noOfSubjects, chunkCases, chunkControls, caseWords, controlWords, planes);
    return;
  }
#endif
  buildPlanesBySubject(packed, planes);
}

void SubjectGroups::buildPlanesBySubject(const std::uint8_t* packed, std::uint64_t* planes) const {
  std::fill(planes, planes + getWordsPerSNP(), 0);
  // Plane of each 2-bit pair: 00 code 2, 01 missing, 10 code 1, 11 code 0.
  constexpr int planeOfPair[4] = {2, -1, 1, 0};
  for (std::uint32_t i = 0; i < noOfSubjects; ++i) {
    const int plane = planeOfPair[(packed[i / 4] >> (2 * (i % 4))) & 3];
    if (zeroPlaneBit[i] == noBit || plane < 0) continue;
    const std::uint64_t bit = zeroPlaneBit[i] + static_cast<std::uint64_t>(plane) * planeStride[i];
    planes[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

namespace {

/// Set bits of `words` words, with the processor's population count where it has one.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=icelake-server", "popcnt", "default")))
#endif
std::uint64_t countSetBits(const std::uint64_t* bits, std::size_t words) {
  std::uint64_t count = 0;
  for (std::size_t w = 0; w < words; ++w) count += static_cast<std::uint64_t>(std::popcount(bits[w]));
  return count;
}

GroupPlanes makeGroupPlanes(const std::uint64_t* first, std::size_t words, std::uint64_t groupSize) {
  GroupPlanes group{first, first + words, first + 2 * words, {0, 0, 0}, false};
  const std::uint64_t* planes[3] = {group.zero, group.one, group.two};
  std::uint64_t known = 0;
  for (int code = 0; code < 3; ++code) {
    const std::uint64_t count = countSetBits(planes[code], words);
    group.codeCounts[code] = static_cast<std::uint32_t>(count);
    known += count;
  }
  group.hasMissing = known != groupSize;
  return group;
}

/// One group's table. Without missing genotypes in the first SNP, a column's
/// cells sum to the second SNP's code count; without missing genotypes in the
/// second, a row's cells sum to the first SNP's code count.
template <bool firstMissing, bool secondMissing>
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=icelake-server", "arch=haswell", "popcnt", "default")))
#endif
void countGroup(const GroupPlanes& a, const GroupPlanes& b, std::size_t words, JointGenotypeCounts& table) {
  std::uint64_t n00 = 0, n01 = 0, n10 = 0, n11 = 0, n02 = 0, n12 = 0, n20 = 0, n21 = 0, n22 = 0;
  for (std::size_t w = 0; w < words; ++w) {
    n00 += static_cast<std::uint64_t>(std::popcount(a.zero[w] & b.zero[w]));
    n01 += static_cast<std::uint64_t>(std::popcount(a.zero[w] & b.one[w]));
    n10 += static_cast<std::uint64_t>(std::popcount(a.one[w] & b.zero[w]));
    n11 += static_cast<std::uint64_t>(std::popcount(a.one[w] & b.one[w]));
    if constexpr (secondMissing) {
      n02 += static_cast<std::uint64_t>(std::popcount(a.zero[w] & b.two[w]));
      n12 += static_cast<std::uint64_t>(std::popcount(a.one[w] & b.two[w]));
    }
    if constexpr (firstMissing) {
      n20 += static_cast<std::uint64_t>(std::popcount(a.two[w] & b.zero[w]));
      n21 += static_cast<std::uint64_t>(std::popcount(a.two[w] & b.one[w]));
    }
    if constexpr (firstMissing && secondMissing) {
      n22 += static_cast<std::uint64_t>(std::popcount(a.two[w] & b.two[w]));
    }
  }
  if constexpr (!secondMissing) {
    n02 = a.codeCounts[0] - n00 - n01;
    n12 = a.codeCounts[1] - n10 - n11;
  }
  if constexpr (!firstMissing) {
    n20 = b.codeCounts[0] - n00 - n10;
    n21 = b.codeCounts[1] - n01 - n11;
  }
  if constexpr (!secondMissing) {
    n22 = a.codeCounts[2] - n20 - n21;
  } else if constexpr (!firstMissing) {
    n22 = b.codeCounts[2] - n02 - n12;
  }
  table.counts = {{{static_cast<std::uint32_t>(n00), static_cast<std::uint32_t>(n01), static_cast<std::uint32_t>(n02)},
                   {static_cast<std::uint32_t>(n10), static_cast<std::uint32_t>(n11), static_cast<std::uint32_t>(n12)},
                   {static_cast<std::uint32_t>(n20), static_cast<std::uint32_t>(n21), static_cast<std::uint32_t>(n22)}}};
  table.total = static_cast<std::uint32_t>(n00 + n01 + n02 + n10 + n11 + n12 + n20 + n21 + n22);
}

void countGroupDispatch(const GroupPlanes& a, const GroupPlanes& b, std::size_t words, JointGenotypeCounts& table) {
  if (a.hasMissing) {
    if (b.hasMissing) {
      countGroup<true, true>(a, b, words, table);
    } else {
      countGroup<true, false>(a, b, words, table);
    }
  } else if (b.hasMissing) {
    countGroup<false, true>(a, b, words, table);
  } else {
    countGroup<false, false>(a, b, words, table);
  }
}

}  // namespace

SNPPlanes makeSNPPlanes(const SubjectGroups& groups, const std::uint64_t* planes) {
  return {makeGroupPlanes(planes, groups.getCaseWords(), groups.getNoOfCases()),
          makeGroupPlanes(planes + 3 * groups.getCaseWords(), groups.getControlWords(), groups.getNoOfControls())};
}

void countJointGenotypesFromPlanes(const SNPPlanes& first, const SNPPlanes& second, std::size_t caseWords,
                                   std::size_t controlWords, JointGenotypeCounts& cases,
                                   JointGenotypeCounts& controls) {
  countGroupDispatch(first.cases, second.cases, caseWords, cases);
  countGroupDispatch(first.controls, second.controls, controlWords, controls);
}

}  // namespace quiva
