#include "data/GenotypePlanes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUIVA_X86_KERNELS 1
#define QUIVA_TARGET_AVX2 __attribute__((target("avx2,popcnt")))
#define QUIVA_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vpopcntdq,bmi2,popcnt")))
#define QUIVA_TARGET_BMI2 __attribute__((target("bmi2,popcnt")))
#endif

namespace quiva {

namespace {

/// The five move masks of Hacker's Delight's compress for a 32-bit selection:
/// step i moves the bits under moves[i] right by 2^i, so that each selected
/// bit moves by the number of unselected bits below it.
std::array<std::uint32_t, 5> getCompressMoves(std::uint32_t selection) {
  std::array<std::uint32_t, 5> moves{};
  std::uint32_t mask = selection;
  std::uint32_t unselectedBelow = ~mask << 1;
  for (int i = 0; i < 5; ++i) {
    // Bits with an odd number of the remaining unselected bits below them.
    std::uint32_t odd = unselectedBelow ^ (unselectedBelow << 1);
    odd ^= odd << 2;
    odd ^= odd << 4;
    odd ^= odd << 8;
    odd ^= odd << 16;
    const std::uint32_t move = odd & mask;
    mask = (mask ^ move) | (move >> (1 << i));
    unselectedBelow &= ~odd;
    moves[i] = move;
  }
  return moves;
}

SubjectGroups::ChunkSelection makeChunkSelection(std::uint32_t subjects) {
  SubjectGroups::ChunkSelection selection{subjects, static_cast<std::uint32_t>(std::popcount(subjects)), 0, {}};
  for (int k = 0; k < 32; ++k) {
    if ((subjects >> k) & 1) selection.pairLowBits |= std::uint64_t{1} << (2 * k);
  }
  const std::array<std::uint32_t, 5> moves = getCompressMoves(subjects);
  for (int i = 0; i < 5; ++i) selection.moves[i] = moves[i] * 0x0000000100000001ULL;
  return selection;
}

}  // namespace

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
  std::vector<std::uint32_t> cases((caseControls.size() + 31) / 32, 0);
  std::vector<std::uint32_t> controls(cases.size(), 0);
  for (std::size_t i = 0; i < caseControls.size(); ++i) {
    if (caseControls[i] == 2) {
      cases[i / 32] |= std::uint32_t{1} << (i % 32);
      zeroPlaneBit[i] = nextCase++;
      planeStride[i] = 64 * static_cast<std::uint64_t>(caseWords);
    } else if (caseControls[i] == 1) {
      controls[i / 32] |= std::uint32_t{1} << (i % 32);
      zeroPlaneBit[i] = controlStart + nextControl++;
      planeStride[i] = 64 * static_cast<std::uint64_t>(controlWords);
    }
  }
  for (std::size_t chunk = 0; chunk < cases.size(); ++chunk) {
    chunkCases.push_back(makeChunkSelection(cases[chunk]));
    chunkControls.push_back(makeChunkSelection(controls[chunk]));
  }
}

namespace {

/// Everything plane building reads of the subject groups.
struct PlaneLayout {
  std::uint32_t noOfSubjects;
  std::size_t noOfChunks;
  const SubjectGroups::ChunkSelection* chunks[2];
  std::size_t caseWords;
  std::size_t controlWords;
};

/// The even bits of a word (the pairs' low bits) to its low half, the odd
/// bits to its high half, in order: the inverse of the perfect shuffle.
constexpr std::uint64_t unzipBits(std::uint64_t word) {
  constexpr std::uint64_t masks[5] = {0x2222222222222222ULL, 0x0C0C0C0C0C0C0C0CULL, 0x00F000F000F000F0ULL,
                                      0x0000FF000000FF00ULL, 0x00000000FFFF0000ULL};
  for (int i = 0; i < 5; ++i) {
    const std::uint64_t swap = ((word >> (1 << i)) ^ word) & masks[i];
    word ^= swap ^ (swap << (1 << i));
  }
  return word;
}

/// Gathers a group's subjects with shifts and masks: the chunk unzipped once,
/// each group's pairs compressed in both halves at a time.
struct SelectionByCompression {
  static std::uint64_t prepare(std::uint64_t word) { return unzipBits(word); }
  static std::uint64_t select(std::uint64_t unzipped, const SubjectGroups::ChunkSelection& selection) {
    std::uint64_t bits = unzipped & (selection.subjects * 0x0000000100000001ULL);
    for (int i = 0; i < 5; ++i) {
      const std::uint64_t moving = bits & selection.moves[i];
      bits = (bits ^ moving) | (moving >> (1 << i));
    }
    return bits;
  }
};

#if defined(QUIVA_X86_KERNELS)
/// Gathers a group's subjects by parallel bit extraction.
struct SelectionByExtraction {
  static std::uint64_t prepare(std::uint64_t word) { return word; }
  QUIVA_TARGET_BMI2 static std::uint64_t select(std::uint64_t word, const SubjectGroups::ChunkSelection& selection) {
    return _pext_u64(word, selection.pairLowBits) | (_pext_u64(word, selection.pairLowBits << 1) << 32);
  }
};
#endif

/// Planes 32 subjects at a time: each group's subjects are gathered out of
/// the chunk as the low and high bits of their pairs, and turned into the
/// three code masks. Each group's three words in the making stay in
/// registers until they are full, so every plane word is written once.
template <typename Selection>
[[gnu::always_inline]] inline void buildPlanesByChunk(const PlaneLayout& layout, const std::uint8_t* packed,
                                                      std::uint64_t* planes) {
  std::uint64_t* const controlStart = planes + 3 * layout.caseWords;
  std::uint64_t* groupPlanes[2][3] = {
      {planes, planes + layout.caseWords, planes + 2 * layout.caseWords},
      {controlStart, controlStart + layout.controlWords, controlStart + 2 * layout.controlWords}};
  std::uint64_t pending[2][3] = {};
  unsigned fill[2] = {0, 0};
  std::size_t nextWord[2] = {0, 0};
  const std::uint64_t noOfBytes = (static_cast<std::uint64_t>(layout.noOfSubjects) + 3) / 4;
  for (std::size_t chunk = 0; chunk < layout.noOfChunks; ++chunk) {
    std::uint64_t word = 0;
    const std::uint64_t first = 8 * static_cast<std::uint64_t>(chunk);
    if (first + 8 <= noOfBytes) {
      std::memcpy(&word, packed + first, 8);
    } else {
      std::memcpy(&word, packed + first, noOfBytes - first);
    }
    const std::uint64_t prepared = Selection::prepare(word);
    for (int group = 0; group < 2; ++group) {
      const SubjectGroups::ChunkSelection& selection = layout.chunks[group][chunk];
      if (selection.count == 0) continue;
      const std::uint64_t pairs = Selection::select(prepared, selection);
      const std::uint64_t low = pairs & 0xFFFFFFFFULL;
      const std::uint64_t high = pairs >> 32;
      // Pairs 11 code 0, 10 code 1, 00 code 2, 01 missing.
      const std::uint64_t bits[3] = {low & high, high & ~low,
                                     ~(low | high) & ((std::uint64_t{1} << selection.count) - 1)};
      for (int code = 0; code < 3; ++code) pending[group][code] |= bits[code] << fill[group];
      fill[group] += selection.count;
      if (fill[group] >= 64) {
        fill[group] -= 64;
        for (int code = 0; code < 3; ++code) {
          groupPlanes[group][code][nextWord[group]] = pending[group][code];
          // The bits that did not fit start the next word.
          pending[group][code] = fill[group] == 0 ? 0 : bits[code] >> (selection.count - fill[group]);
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

void buildPlanesByCompression(const PlaneLayout& layout, const std::uint8_t* packed, std::uint64_t* planes) {
  buildPlanesByChunk<SelectionByCompression>(layout, packed, planes);
}

#if defined(QUIVA_X86_KERNELS)
QUIVA_TARGET_BMI2 void buildPlanesByExtraction(const PlaneLayout& layout, const std::uint8_t* packed,
                                               std::uint64_t* planes) {
  buildPlanesByChunk<SelectionByExtraction>(layout, packed, planes);
}
#endif

using PlaneBuilder = void (*)(const PlaneLayout&, const std::uint8_t*, std::uint64_t*);

/// PEXT where it is fast; elsewhere shifts and masks, about half as fast as
/// a fast PEXT and three times as fast as building subject by subject, where
/// PEXT's microcode (AMD before Zen 3) takes hundreds of cycles a word.
PlaneBuilder getPlaneBuilder(ProcessorLevel level) {
#if defined(QUIVA_X86_KERNELS)
  // Asked once: CPUID traps to the hypervisor in a virtual machine.
  static const bool fastExtraction = hasFastBitExtraction();
  if (level != ProcessorLevel::portable && fastExtraction) return buildPlanesByExtraction;
#endif
  (void)level;
  return buildPlanesByCompression;
}

}  // namespace

void SubjectGroups::buildPlanes(const std::uint8_t* packed, std::uint64_t* planes) const {
  static const PlaneBuilder builder = getPlaneBuilder(getProcessorLevel());
  builder({noOfSubjects, chunkCases.size(), {chunkCases.data(), chunkControls.data()}, caseWords, controlWords},
          packed, planes);
}

void SubjectGroups::buildPlanes(const std::uint8_t* packed, std::uint64_t* planes, ProcessorLevel level) const {
  getPlaneBuilder(level)(
      {noOfSubjects, chunkCases.size(), {chunkCases.data(), chunkControls.data()}, caseWords, controlWords}, packed,
      planes);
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

/// Set bits of `words` words.
std::uint64_t countSetBitsPortably(const std::uint64_t* bits, std::size_t words) {
  std::uint64_t count = 0;
  for (std::size_t w = 0; w < words; ++w) count += countBitsPortably(bits[w]);
  return count;
}

#if defined(QUIVA_X86_KERNELS)
QUIVA_TARGET_AVX2 std::uint64_t countSetBitsAvx2(const std::uint64_t* bits, std::size_t words) {
  std::uint64_t count = 0;
  for (std::size_t w = 0; w < words; ++w) count += static_cast<std::uint64_t>(std::popcount(bits[w]));
  return count;
}

QUIVA_TARGET_AVX512 std::uint64_t countSetBitsAvx512(const std::uint64_t* bits, std::size_t words) {
  std::uint64_t count = 0;
  for (std::size_t w = 0; w < words; ++w) count += static_cast<std::uint64_t>(std::popcount(bits[w]));
  return count;
}
#endif

using SetBitCounter = std::uint64_t (*)(const std::uint64_t*, std::size_t);

SetBitCounter getSetBitCounter(ProcessorLevel level) {
#if defined(QUIVA_X86_KERNELS)
  return selectForLevel<SetBitCounter>(level, countSetBitsPortably, countSetBitsAvx2, countSetBitsAvx512);
#else
  (void)level;
  return countSetBitsPortably;
#endif
}

/// Bits past the group's last subject in its last plane word are 0 in
/// every plane; this keeps them out of a word of missing genotypes.
std::uint64_t getValidBits(std::size_t word, std::size_t words, std::uint64_t groupSize) {
  const std::uint64_t inLastWord = groupSize - 64 * static_cast<std::uint64_t>(words - 1);
  return word + 1 < words || inLastWord == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << inLastWord) - 1;
}

GroupPlanes makeGroupPlanes(const std::uint64_t* first, std::size_t words, std::uint64_t groupSize,
                            std::uint32_t* missingList, SetBitCounter countSetBits) {
  GroupPlanes group{first, first + words, first + 2 * words, {0, 0, 0}, false, nullptr, 0};
  const std::uint64_t* planes[3] = {group.zero, group.one, group.two};
  std::uint64_t known = 0;
  for (int code = 0; code < 3; ++code) {
    const std::uint64_t count = countSetBits(planes[code], words);
    group.codeCounts[code] = static_cast<std::uint32_t>(count);
    known += count;
  }
  group.noOfMissing = static_cast<std::uint32_t>(groupSize - known);
  group.hasMissing = group.noOfMissing != 0;
  if (missingList == nullptr || group.noOfMissing > SubjectGroups::getMissingListLimit(words)) return group;
  group.missingSubjects = missingList;
  for (std::size_t w = 0; w < words && group.hasMissing; ++w) {
    std::uint64_t missing = ~(group.zero[w] | group.one[w] | group.two[w]) & getValidBits(w, words, groupSize);
    while (missing != 0) {
      *missingList++ = static_cast<std::uint32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(missing)));
      missing &= missing - 1;
    }
  }
  return group;
}

SNPPlanes makeSNPPlanesWith(const SubjectGroups& groups, const std::uint64_t* planes, std::uint32_t* missingLists,
                            SetBitCounter countSetBits) {
  SNPPlanes view;
  view.cases = makeGroupPlanes(planes, groups.getCaseWords(), groups.getNoOfCases(), missingLists, countSetBits);
  std::uint32_t* controlList = missingLists;
  if (view.cases.missingSubjects != nullptr) controlList += view.cases.noOfMissing;
  view.controls = makeGroupPlanes(planes + 3 * groups.getCaseWords(), groups.getControlWords(),
                                  groups.getNoOfControls(), controlList, countSetBits);
  return view;
}

/// Counted cells of one group's table: cells[i][j] subjects with code i at
/// the first SNP and j at the second.
using CellCounts = std::uint64_t[3][3];

/// The planes of a group by code, the first SNP's as rows, the second's as
/// columns; an anchor's third row is its missing genotypes.
struct CellPlanes {
  CellPlanes() = default;
  explicit CellPlanes(const GroupPlanes& a, const GroupPlanes& b)
      : rows{a.zero, a.one, a.two}, columns{b.zero, b.one, b.two} {}
  explicit CellPlanes(const PairAnchor::Group& a, const GroupPlanes& b)
      : rows{a.planes.zero, a.planes.one, a.missing}, columns{b.zero, b.one, b.two} {}
  const std::uint64_t* rows[3] = {};
  const std::uint64_t* columns[3] = {};
};

/// Set bits of each byte of a word.
constexpr std::uint64_t countBitsPerByte(std::uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555ULL;
  word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
  return (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

constexpr std::uint64_t sumBytes(std::uint64_t word) {
  word = (word & 0x00FF00FF00FF00FFULL) + ((word >> 8) & 0x00FF00FF00FF00FFULL);
  word = (word & 0x0000FFFF0000FFFFULL) + ((word >> 16) & 0x0000FFFF0000FFFFULL);
  return (word & 0xFFFFFFFFULL) + (word >> 32);
}

/// The cells of the first `rows` rows and `columns` columns, by SWAR bit
/// counts added up per byte: a byte gains at most 8 per word, so 31 words
/// fit before the bytes are summed.
template <int rows, int columns>
[[gnu::always_inline]] inline void countCellsPortably(const CellPlanes& planes, std::size_t words, CellCounts& cells) {
  std::uint64_t sums[rows][columns] = {};
  for (std::size_t start = 0; start < words; start += 31) {
    const std::size_t end = std::min(words, start + 31);
    std::uint64_t byteCounts[rows][columns] = {};
    for (std::size_t w = start; w < end; ++w) {
      for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) byteCounts[i][j] += countBitsPerByte(planes.rows[i][w] & planes.columns[j][w]);
      }
    }
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) sums[i][j] += sumBytes(byteCounts[i][j]);
    }
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) cells[i][j] = sums[i][j];
  }
}

/// Two words side by side, which compilers keep in one vector register
/// where the processor has one (SSE2 on every x86-64) and in two otherwise.
using WordPair = std::uint64_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline WordPair loadWordPair(const std::uint64_t* words) {
  WordPair pair;
  std::memcpy(&pair, words, sizeof pair);
  return pair;
}

/// A carry-save adder: the bits of ones, a and b added up bit by bit, the
/// carries into twos and the sums into ones.
[[gnu::always_inline]] inline void addCarrySave(WordPair& twos, WordPair& ones, WordPair a, WordPair b) {
  const WordPair partial = ones ^ a;
  twos = (ones & a) | (partial & b);
  ones = partial ^ b;
}

/// Set bits of each byte, of both words.
[[gnu::always_inline]] inline WordPair countBitsPerByte(WordPair word) {
  word -= (word >> 1) & 0x5555555555555555ULL;
  word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
  return (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

/// Each byte added to its neighbour, into 16-bit lanes.
[[gnu::always_inline]] inline WordPair addByteNeighbours(WordPair bytes) {
  return (bytes & 0x00FF00FF00FF00FFULL) + ((bytes >> 8) & 0x00FF00FF00FF00FFULL);
}

/// The cells of the first `rows` rows and `columns` columns (1 or 2) without a
/// bit count per word: carry-save adders reduce each four word pairs to a
/// pair of fours, whose bits are counted, and a pair each of twos and ones
/// carried on (Harley and Seal).
template <int rows, int columns>
[[gnu::always_inline]] inline void countCellsByCarrySave(const CellPlanes& planes, std::size_t words,
                                                         CellCounts& cells) {
  constexpr std::size_t stepWords = 8;
  const std::size_t steps = words / stepWords;
  for (int i = 0; i < rows; ++i) {
    const std::uint64_t* const row = planes.rows[i];
    WordPair ones[columns] = {}, twos[columns] = {}, fourBytes[columns] = {};
    std::uint64_t fours[columns] = {};
    for (std::size_t step = 0; step < steps; ++step) {
      const std::size_t w = step * stepWords;
      WordPair rowPairs[4];
      for (std::size_t k = 0; k < 4; ++k) rowPairs[k] = loadWordPair(row + w + 2 * k);
      for (int j = 0; j < columns; ++j) {
        WordPair x[4];
        for (std::size_t k = 0; k < 4; ++k) x[k] = rowPairs[k] & loadWordPair(planes.columns[j] + w + 2 * k);
        WordPair twosA, twosB, foursOfStep;
        addCarrySave(twosA, ones[j], x[0], x[1]);
        addCarrySave(twosB, ones[j], x[2], x[3]);
        addCarrySave(foursOfStep, twos[j], twosA, twosB);
        fourBytes[j] += countBitsPerByte(foursOfStep);
      }
      // A byte of fourBytes gains at most 8 a step.
      if (step % 31 == 30) {
        for (int j = 0; j < columns; ++j) {
          fours[j] += sumBytes(fourBytes[j][0]) + sumBytes(fourBytes[j][1]);
          fourBytes[j] = WordPair{};
        }
      }
    }
    // Each cell's bits in 16-bit lanes (a byte of fourBytes holds at most
    // 8 * 31, of twos and ones 8), then in the low and the high half of
    // both words, the first cell's low and the second's high.
    WordPair halves = {};
    for (int j = 0; j < columns; ++j) {
      const WordPair bytes = 2 * countBitsPerByte(twos[j]) + countBitsPerByte(ones[j]);
      const WordPair lanes = 4 * addByteNeighbours(fourBytes[j]) + addByteNeighbours(bytes);
      const WordPair quarters = (lanes & 0x0000FFFF0000FFFFULL) + ((lanes >> 16) & 0x0000FFFF0000FFFFULL);
      const WordPair cell = (quarters + (quarters >> 32)) & 0xFFFFFFFFULL;
      halves |= j == 0 ? cell : cell << 32;
    }
    const std::uint64_t bothCells = halves[0] + halves[1];
    for (int j = 0; j < columns; ++j) {
      std::uint64_t count = 4 * fours[j] + ((bothCells >> (32 * j)) & 0xFFFFFFFFULL);
      for (std::size_t w = steps * stepWords; w < words; ++w) count += countBitsPortably(row[w] & planes.columns[j][w]);
      cells[i][j] = count;
    }
  }
}

#if defined(QUIVA_X86_KERNELS)
/// Set bits of each byte of a vector, by looking up both nibbles.
[[gnu::always_inline]] QUIVA_TARGET_AVX2 inline __m256i countBitsPerByteAvx2(__m256i bits, __m256i nibbleCounts,
                                                                              __m256i lowNibbles) {
  const __m256i low = _mm256_and_si256(bits, lowNibbles);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bits, 4), lowNibbles);
  return _mm256_add_epi8(_mm256_shuffle_epi8(nibbleCounts, low), _mm256_shuffle_epi8(nibbleCounts, high));
}

[[gnu::always_inline]] QUIVA_TARGET_AVX2 inline std::uint64_t sumBytesAvx2(__m256i bytes) {
  const __m256i sums = _mm256_sad_epu8(bytes, _mm256_setzero_si256());
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(halves, 1));
}

/// Rows firstRow to firstRow + rows - 1 of the cells: AVX2 has no vector
/// popcount, so each byte's bits are counted by nibble lookups (vpshufb)
/// and added up in byte lanes, summed (vpsadbw) every 31 vectors, before
/// a byte could exceed 255. Over the first two rows' cells it beats scalar
/// POPCNT by almost twice; the words after the last whole vector take POPCNT.
template <int firstRow, int rows, int columns>
[[gnu::always_inline]] QUIVA_TARGET_AVX2 inline void countRowsAvx2(const CellPlanes& planes, std::size_t words,
                                                                    CellCounts& cells) {
  const __m256i nibbleCounts =
      _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
  const std::size_t vectors = words / 4;
  std::uint64_t sums[rows][columns] = {};
  for (std::size_t start = 0; start < vectors; start += 31) {
    const std::size_t end = std::min(vectors, start + 31);
    __m256i byteCounts[rows][columns];
    for (auto& row : byteCounts) {
      for (__m256i& count : row) count = _mm256_setzero_si256();
    }
    for (std::size_t v = start; v < end; ++v) {
      __m256i column[columns];
      for (int j = 0; j < columns; ++j) {
        column[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes.columns[j] + 4 * v));
      }
      for (int i = 0; i < rows; ++i) {
        const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(planes.rows[firstRow + i] + 4 * v));
        for (int j = 0; j < columns; ++j) {
          byteCounts[i][j] = _mm256_add_epi8(
              byteCounts[i][j], countBitsPerByteAvx2(_mm256_and_si256(row, column[j]), nibbleCounts, lowNibbles));
        }
      }
    }
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) sums[i][j] += sumBytesAvx2(byteCounts[i][j]);
    }
  }
  for (std::size_t w = 4 * vectors; w < words; ++w) {
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < columns; ++j) {
        sums[i][j] += static_cast<std::uint64_t>(std::popcount(planes.rows[firstRow + i][w] & planes.columns[j][w]));
      }
    }
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) cells[firstRow + i][j] = sums[i][j];
  }
}

/// The first two rows in one pass and the third in another: nine byte
/// counters at once would not fit the sixteen vector registers.
template <int rows, int columns>
[[gnu::always_inline]] QUIVA_TARGET_AVX2 inline void countCellsAvx2(const CellPlanes& planes, std::size_t words,
                                                                     CellCounts& cells) {
  countRowsAvx2<0, 2, columns>(planes, words, cells);
  if constexpr (rows == 3) countRowsAvx2<2, 1, columns>(planes, words, cells);
}

/// The cells by vector popcount, eight words at a time; the last words
/// through a load mask.
template <int rows, int columns>
[[gnu::always_inline]] QUIVA_TARGET_AVX512 inline void countCellsAvx512(const CellPlanes& planes, std::size_t words,
                                                                         CellCounts& cells) {
  __m512i sums[rows][columns];
  for (auto& row : sums) {
    for (__m512i& sum : row) sum = _mm512_setzero_si512();
  }
  for (std::size_t w = 0; w < words; w += 8) {
    const __mmask8 lanes = words - w >= 8 ? __mmask8{0xFF} : static_cast<__mmask8>((1u << (words - w)) - 1);
    __m512i column[columns];
    for (int j = 0; j < columns; ++j) column[j] = _mm512_maskz_loadu_epi64(lanes, planes.columns[j] + w);
    for (int i = 0; i < rows; ++i) {
      const __m512i row = _mm512_maskz_loadu_epi64(lanes, planes.rows[i] + w);
      for (int j = 0; j < columns; ++j) {
        sums[i][j] = _mm512_add_epi64(sums[i][j], _mm512_popcnt_epi64(_mm512_and_si512(row, column[j])));
      }
    }
  }
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      std::uint64_t lanes[8];
      _mm512_storeu_si512(lanes, sums[i][j]);
      cells[i][j] = 0;
      for (std::uint64_t lane : lanes) cells[i][j] += lane;
    }
  }
}
#endif

[[gnu::always_inline]] inline void copyCells(const CellCounts& n, JointGenotypeCounts& table) {
  std::uint64_t total = 0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      table.counts[i][j] = static_cast<std::uint32_t>(n[i][j]);
      total += n[i][j];
    }
  }
  table.total = static_cast<std::uint32_t>(total);
}

/// One group's table from the cells counted, those of the first `rows` rows
/// and `columns` columns. The rows and columns of codes 0 and 1 are always
/// counted: without missing genotypes in the first SNP, a column's cells sum
/// to the second SNP's code count; without missing genotypes in the second,
/// a row's cells sum to the first SNP's code count.
template <int rows, int columns>
[[gnu::always_inline]] inline void completeTable(const GroupPlanes& a, const GroupPlanes& b, CellCounts& n,
                                                 JointGenotypeCounts& table) {
  if constexpr (columns == 2) {
    n[0][2] = a.codeCounts[0] - n[0][0] - n[0][1];
    n[1][2] = a.codeCounts[1] - n[1][0] - n[1][1];
  }
  if constexpr (rows == 2) {
    n[2][0] = b.codeCounts[0] - n[0][0] - n[1][0];
    n[2][1] = b.codeCounts[1] - n[0][1] - n[1][1];
  }
  if constexpr (columns == 2) {
    n[2][2] = a.codeCounts[2] - n[2][0] - n[2][1];
  } else if constexpr (rows == 2) {
    n[2][2] = b.codeCounts[2] - n[0][2] - n[1][2];
  }
  copyCells(n, table);
}

// One group's table at each level; `rows` and `columns` are 3 where the
// first or the second SNP has missing genotypes in the group.

template <int rows, int columns>
void countGroupPortably(const GroupPlanes& a, const GroupPlanes& b, std::size_t words, JointGenotypeCounts& table) {
  CellCounts n;
  countCellsPortably<rows, columns>(CellPlanes(a, b), words, n);
  completeTable<rows, columns>(a, b, n, table);
}

#if defined(QUIVA_X86_KERNELS)
template <int rows, int columns>
QUIVA_TARGET_AVX2 void countGroupAvx2(const GroupPlanes& a, const GroupPlanes& b, std::size_t words,
                                      JointGenotypeCounts& table) {
  CellCounts n;
  countCellsAvx2<rows, columns>(CellPlanes(a, b), words, n);
  completeTable<rows, columns>(a, b, n, table);
}

template <int rows, int columns>
QUIVA_TARGET_AVX512 void countGroupAvx512(const GroupPlanes& a, const GroupPlanes& b, std::size_t words,
                                          JointGenotypeCounts& table) {
  CellCounts n;
  countCellsAvx512<rows, columns>(CellPlanes(a, b), words, n);
  completeTable<rows, columns>(a, b, n, table);
}
#endif

using GroupCounter = void (*)(const GroupPlanes&, const GroupPlanes&, std::size_t, JointGenotypeCounts&);

/// A level's four group counts, by whether the first and the second SNP
/// have missing genotypes in the group.
struct GroupCounters {
  GroupCounter byMissing[2][2];
};

constexpr GroupCounters portableGroups = {
    {{countGroupPortably<2, 2>, countGroupPortably<2, 3>}, {countGroupPortably<3, 2>, countGroupPortably<3, 3>}}};
#if defined(QUIVA_X86_KERNELS)
constexpr GroupCounters avx2Groups = {
    {{countGroupAvx2<2, 2>, countGroupAvx2<2, 3>}, {countGroupAvx2<3, 2>, countGroupAvx2<3, 3>}}};
constexpr GroupCounters avx512Groups = {
    {{countGroupAvx512<2, 2>, countGroupAvx512<2, 3>}, {countGroupAvx512<3, 2>, countGroupAvx512<3, 3>}}};
#endif

template <const GroupCounters& groups>
void countGroup(const GroupPlanes& a, const GroupPlanes& b, std::size_t words, JointGenotypeCounts& table) {
  groups.byMissing[a.hasMissing][b.hasMissing](a, b, words, table);
}

template <const GroupCounters& groups>
void countPair(const SNPPlanes& first, const SNPPlanes& second, std::size_t caseWords, std::size_t controlWords,
               JointGenotypeCounts& cases, JointGenotypeCounts& controls, GenotypeTables tables) {
  if (includesCases(tables)) countGroup<groups>(first.cases, second.cases, caseWords, cases);
  if (includesControls(tables)) countGroup<groups>(first.controls, second.controls, controlWords, controls);
}

/// The anchor codes 0, 1, 2 of the subjects that the second SNP lists as
/// missing, counted in 21-bit fields of one word; missing in the top bit.
[[gnu::always_inline]] inline std::uint64_t sumAnchorCodesOfListed(const PairAnchor::Group& a,
                                                                  const GroupPlanes& b) {
  std::uint64_t fields = 0;
  if (b.hasMissing) {
#pragma GCC unroll 4
    for (std::uint32_t k = 0; k < b.noOfMissing; ++k) fields += std::uint64_t{1} << a.codeShifts[b.missingSubjects[k]];
  }
  return fields;
}

/// One group's table with an anchor as the first SNP, from the listed
/// subjects' anchor codes (sumAnchorCodesOfListed) and the cells of its
/// rows of codes 0 and 1 and missing (n[2], 0 where the anchor has no
/// missing genotype in the group) and the second SNP's columns of codes 0
/// and 1. Each row's cells sum to the anchor's code count less its subjects
/// missing at the second SNP, which the second SNP's list gives with the
/// anchor's codes; each column's to the second SNP's code count less its
/// subjects missing at the anchor, the missing row's cells.
[[gnu::always_inline]] inline void completeAnchoredTable(const PairAnchor::Group& a, const GroupPlanes& b,
                                                         std::uint64_t fields, CellCounts& n,
                                                         JointGenotypeCounts& table) {
  constexpr std::uint64_t field = (std::uint64_t{1} << 21) - 1;
  const std::uint64_t missingAtSecond[3] = {fields & field, (fields >> 21) & field, (fields >> 42) & field};
  const std::uint64_t missingAtAnchor[2] = {n[2][0], n[2][1]};
  const std::array<std::uint32_t, 3>& rowCounts = a.planes.codeCounts;
  n[0][2] = rowCounts[0] - missingAtSecond[0] - n[0][0] - n[0][1];
  n[1][2] = rowCounts[1] - missingAtSecond[1] - n[1][0] - n[1][1];
  n[2][0] = b.codeCounts[0] - missingAtAnchor[0] - n[0][0] - n[1][0];
  n[2][1] = b.codeCounts[1] - missingAtAnchor[1] - n[0][1] - n[1][1];
  n[2][2] = rowCounts[2] - missingAtSecond[2] - n[2][0] - n[2][1];
  copyCells(n, table);
}

/// Second SNPs whose missing genotypes are not listed are counted without the anchor.
template <const GroupCounters& groups>
[[gnu::always_inline]] inline bool countUnlisted(const PairAnchor::Group& a, const GroupPlanes& b,
                                                 JointGenotypeCounts& table) {
  if (!b.hasMissing || b.missingSubjects != nullptr) return false;
  groups.byMissing[a.planes.hasMissing][1](a.planes, b, a.words, table);
  return true;
}

/// The second SNP's codes 0 and 1 at the anchor's listed missing subjects,
/// into the missing row's cells.
[[gnu::always_inline]] inline void countCodesAtAnchorMissing(const PairAnchor::Group& a, const GroupPlanes& b,
                                                             CellCounts& n) {
  std::uint64_t zeros = 0, ones = 0;
  for (std::uint32_t k = 0; k < a.noOfMissing; ++k) {
    const std::uint32_t subject = a.missingSubjects[k];
    zeros += (b.zero[subject / 64] >> (subject % 64)) & 1;
    ones += (b.one[subject / 64] >> (subject % 64)) & 1;
  }
  n[2][0] = zeros;
  n[2][1] = ones;
}

/// Without a vector popcount the anchor's missing row is cheaper walked
/// subject by subject where listed: four AND-popcounts per word remain.
[[gnu::always_inline]] inline void countAnchoredGroupPortably(const PairAnchor::Group& a, const GroupPlanes& b,
                                                              JointGenotypeCounts& table) {
  if (countUnlisted<portableGroups>(a, b, table)) return;
  const std::uint64_t fields = sumAnchorCodesOfListed(a, b);
  CellCounts n;
  if (a.planes.hasMissing && a.missingSubjects == nullptr) {
    countCellsByCarrySave<3, 2>(CellPlanes(a, b), a.words, n);
  } else {
    countCellsByCarrySave<2, 2>(CellPlanes(a, b), a.words, n);
    countCodesAtAnchorMissing(a, b, n);
  }
  completeAnchoredTable(a, b, fields, n, table);
}

void countAnchoredPairPortably(const PairAnchor& first, const SNPPlanes& second, JointGenotypeCounts& cases,
                               JointGenotypeCounts& controls, GenotypeTables tables) {
  if (includesCases(tables)) countAnchoredGroupPortably(first.getCases(), second.cases, cases);
  if (includesControls(tables)) countAnchoredGroupPortably(first.getControls(), second.controls, controls);
}

#if defined(QUIVA_X86_KERNELS)
/// The sums of the four 64-bit lanes of a, b, c and d, in this order.
[[gnu::always_inline]] QUIVA_TARGET_AVX2 inline __m256i sumLanesAvx2(__m256i a, __m256i b, __m256i c, __m256i d) {
  // Lanes (a0+a1, b0+b1, a2+a3, b2+b3) and the same of c and d, then their halves added.
  const __m256i ab = _mm256_add_epi64(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
  const __m256i cd = _mm256_add_epi64(_mm256_unpacklo_epi64(c, d), _mm256_unpackhi_epi64(c, d));
  return _mm256_add_epi64(_mm256_permute2x128_si256(ab, cd, 0x20), _mm256_permute2x128_si256(ab, cd, 0x31));
}

/// The cells of an anchor's rows and the second SNP's columns of codes 0
/// and 1 by nibble lookups, as countRowsAvx2 does, but with the anchor's
/// rows already cut into nibbles: the low nibble's index is the anchor's
/// low nibbles AND the column, the high one's its high nibbles AND the
/// column shifted once for all rows.
template <int rows>
[[gnu::always_inline]] QUIVA_TARGET_AVX2 inline void countAnchorCellsAvx2(const PairAnchor::Group& a,
                                                                          const GroupPlanes& b, CellCounts& cells) {
  const __m256i nibbleCounts =
      _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const std::size_t words = a.words;
  const std::size_t vectors = words / 4;
  const std::uint64_t* const columns[2] = {b.zero, b.one};
  // Cells (0,0), (0,1), (1,0), (1,1) in one vector and those of the third row in another.
  __m256i firstRows = _mm256_setzero_si256();
  __m256i thirdRow = _mm256_setzero_si256();
  for (std::size_t start = 0; start < vectors; start += 31) {
    const std::size_t end = std::min(vectors, start + 31);
    __m256i byteCounts[rows][2];
    for (auto& row : byteCounts) {
      for (__m256i& count : row) count = _mm256_setzero_si256();
    }
    for (std::size_t v = start; v < end; ++v) {
      __m256i low[2], high[2];
      for (int j = 0; j < 2; ++j) {
        low[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns[j] + 4 * v));
        high[j] = _mm256_srli_epi16(low[j], 4);
      }
      for (int i = 0; i < rows; ++i) {
        const __m256i rowLow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.lowNibbles[i] + 4 * v));
        const __m256i rowHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.highNibbles[i] + 4 * v));
        for (int j = 0; j < 2; ++j) {
          const __m256i counts = _mm256_add_epi8(_mm256_shuffle_epi8(nibbleCounts, _mm256_and_si256(rowLow, low[j])),
                                                 _mm256_shuffle_epi8(nibbleCounts, _mm256_and_si256(rowHigh, high[j])));
          byteCounts[i][j] = _mm256_add_epi8(byteCounts[i][j], counts);
        }
      }
    }
    const __m256i zero = _mm256_setzero_si256();
    firstRows = _mm256_add_epi64(
        firstRows, sumLanesAvx2(_mm256_sad_epu8(byteCounts[0][0], zero), _mm256_sad_epu8(byteCounts[0][1], zero),
                                _mm256_sad_epu8(byteCounts[1][0], zero), _mm256_sad_epu8(byteCounts[1][1], zero)));
    if constexpr (rows == 3) {
      thirdRow = _mm256_add_epi64(thirdRow, sumLanesAvx2(_mm256_sad_epu8(byteCounts[2][0], zero),
                                                         _mm256_sad_epu8(byteCounts[2][1], zero), zero, zero));
    }
  }
  // Taken out of the registers: a vector stored and read back in words waits
  // for the store on AMD processors.
  const __m128i rows01[2] = {_mm256_castsi256_si128(firstRows), _mm256_extracti128_si256(firstRows, 1)};
  const __m128i row2 = _mm256_castsi256_si128(thirdRow);
  for (int i = 0; i < 2; ++i) {
    cells[i][0] = static_cast<std::uint64_t>(_mm_cvtsi128_si64(rows01[i]));
    cells[i][1] = static_cast<std::uint64_t>(_mm_extract_epi64(rows01[i], 1));
  }
  cells[2][0] = rows == 3 ? static_cast<std::uint64_t>(_mm_cvtsi128_si64(row2)) : 0;
  cells[2][1] = rows == 3 ? static_cast<std::uint64_t>(_mm_extract_epi64(row2, 1)) : 0;
  const std::uint64_t* const anchorRows[3] = {a.planes.zero, a.planes.one, a.missing};
  for (std::size_t w = 4 * vectors; w < words; ++w) {
    for (int i = 0; i < rows; ++i) {
      for (int j = 0; j < 2; ++j) {
        cells[i][j] += static_cast<std::uint64_t>(std::popcount(anchorRows[i][w] & columns[j][w]));
      }
    }
  }
}

[[gnu::always_inline]] QUIVA_TARGET_AVX2 inline void countAnchoredGroupAvx2(const PairAnchor::Group& a,
                                                                            const GroupPlanes& b,
                                                                            JointGenotypeCounts& table) {
  if (countUnlisted<avx2Groups>(a, b, table)) return;
  const std::uint64_t fields = sumAnchorCodesOfListed(a, b);
  CellCounts n;
  if (a.planes.hasMissing) {
    countAnchorCellsAvx2<3>(a, b, n);
  } else {
    countAnchorCellsAvx2<2>(a, b, n);
  }
  completeAnchoredTable(a, b, fields, n, table);
}

QUIVA_TARGET_AVX2 void countAnchoredPairAvx2(const PairAnchor& first, const SNPPlanes& second,
                                             JointGenotypeCounts& cases, JointGenotypeCounts& controls,
                                             GenotypeTables tables) {
  if (includesCases(tables)) countAnchoredGroupAvx2(first.getCases(), second.cases, cases);
  if (includesControls(tables)) countAnchoredGroupAvx2(first.getControls(), second.controls, controls);
}

[[gnu::always_inline]] QUIVA_TARGET_AVX512 inline void countAnchoredGroupAvx512(const PairAnchor::Group& a,
                                                                                const GroupPlanes& b,
                                                                                JointGenotypeCounts& table) {
  if (countUnlisted<avx512Groups>(a, b, table)) return;
  const std::uint64_t fields = sumAnchorCodesOfListed(a, b);
  CellCounts n;
  if (a.planes.hasMissing) {
    countCellsAvx512<3, 2>(CellPlanes(a, b), a.words, n);
  } else {
    countCellsAvx512<2, 2>(CellPlanes(a, b), a.words, n);
    n[2][0] = n[2][1] = 0;
  }
  completeAnchoredTable(a, b, fields, n, table);
}

QUIVA_TARGET_AVX512 void countAnchoredPairAvx512(const PairAnchor& first, const SNPPlanes& second,
                                                 JointGenotypeCounts& cases, JointGenotypeCounts& controls,
                                                 GenotypeTables tables) {
  if (includesCases(tables)) countAnchoredGroupAvx512(first.getCases(), second.cases, cases);
  if (includesControls(tables)) countAnchoredGroupAvx512(first.getControls(), second.controls, controls);
}
#endif

}  // namespace

std::uint64_t countAndBitsByCarrySave(const std::uint64_t* first, const std::uint64_t* second, std::size_t words) {
  CellPlanes planes{};
  planes.rows[0] = first;
  planes.columns[0] = second;
  CellCounts cells;
  countCellsByCarrySave<1, 1>(planes, words, cells);
  return cells[0][0];
}

SNPPlanes makeSNPPlanes(const SubjectGroups& groups, const std::uint64_t* planes, std::uint32_t* missingLists) {
  static const SetBitCounter counter = getSetBitCounter(getProcessorLevel());
  return makeSNPPlanesWith(groups, planes, missingLists, counter);
}

SNPPlanes makeSNPPlanes(const SubjectGroups& groups, const std::uint64_t* planes, std::uint32_t* missingLists,
                        ProcessorLevel level) {
  return makeSNPPlanesWith(groups, planes, missingLists, getSetBitCounter(level));
}

std::size_t countListedMissing(const SNPPlanes& planes) {
  std::size_t entries = 0;
  for (const GroupPlanes* group : {&planes.cases, &planes.controls}) {
    if (group->missingSubjects != nullptr) entries += group->noOfMissing;
  }
  return entries;
}

std::uint32_t SubjectGroups::getMissingListLimit(std::size_t words) {
  // The walk keeps three counts in 21-bit fields of one word.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(2 * static_cast<std::uint64_t>(words), (1u << 21) - 1));
}

namespace {

/// Bit k of the index to byte k, for the anchor's codes eight subjects at a time.
constexpr std::array<std::uint64_t, 256> spreadBitsToBytes = [] {
  std::array<std::uint64_t, 256> spread{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned k = 0; k < 8; ++k) spread[bits] |= static_cast<std::uint64_t>((bits >> k) & 1) << (8 * k);
  }
  return spread;
}();

}  // namespace

PairAnchor::PairAnchor(const SubjectGroups& groups)
    : noOfCases(groups.getNoOfCases()),
      noOfControls(groups.getNoOfControls()),
      words(7 * (groups.getCaseWords() + groups.getControlWords())),
      codes(64 * (groups.getCaseWords() + groups.getControlWords())),
      missingLists(groups.getMissingListCapacity()) {
  cases.words = groups.getCaseWords();
  controls.words = groups.getControlWords();
}

void PairAnchor::prepareGroup(Group& group, const GroupPlanes& planes, std::uint32_t groupSize) {
  group.planes = planes;
  const std::size_t n = group.words;
  std::uint64_t* const first = words.data() + (&group == &cases ? 0 : 7 * cases.words);
  std::uint8_t* const codesOut = codes.data() + (&group == &cases ? 0 : 64 * cases.words);
  std::uint32_t* const listOut =
      missingLists.data() + (&group == &cases ? 0 : SubjectGroups::getMissingListLimit(cases.words));
  std::uint64_t* const missing = first;
  std::uint64_t* lowNibbles[3];
  std::uint64_t* highNibbles[3];
  group.missing = missing;
  group.codeShifts = codesOut;
  for (int row = 0; row < 3; ++row) {
    group.lowNibbles[row] = lowNibbles[row] = first + (1 + 2 * row) * n;
    group.highNibbles[row] = highNibbles[row] = first + (2 + 2 * row) * n;
  }
  const std::uint64_t* rows[3] = {planes.zero, planes.one, missing};
  for (std::size_t w = 0; w < n; ++w) {
    const std::uint64_t unknown = ~(planes.zero[w] | planes.one[w] | planes.two[w]);
    missing[w] = unknown & getValidBits(w, n, groupSize);
    for (unsigned byte = 0; byte < 8; ++byte) {
      const std::uint64_t shifts8 = 21 * spreadBitsToBytes[(planes.one[w] >> (8 * byte)) & 0xFF] +
                                    42 * spreadBitsToBytes[(planes.two[w] >> (8 * byte)) & 0xFF] +
                                    63 * spreadBitsToBytes[(unknown >> (8 * byte)) & 0xFF];
      std::memcpy(codesOut + 64 * w + 8 * byte, &shifts8, 8);
    }
    for (int row = 0; row < 3; ++row) {
      lowNibbles[row][w] = rows[row][w] & 0x0F0F0F0F0F0F0F0FULL;
      highNibbles[row][w] = (rows[row][w] >> 4) & 0x0F0F0F0F0F0F0F0FULL;
    }
  }
  group.noOfMissing = planes.noOfMissing;
  group.missingSubjects = nullptr;
  if (planes.noOfMissing > SubjectGroups::getMissingListLimit(n)) return;
  group.missingSubjects = listOut;
  std::uint32_t* next = listOut;
  for (std::size_t w = 0; w < n && planes.hasMissing; ++w) {
    for (std::uint64_t bits = missing[w]; bits != 0; bits &= bits - 1) {
      *next++ = static_cast<std::uint32_t>(64 * w + static_cast<std::size_t>(std::countr_zero(bits)));
    }
  }
}

void PairAnchor::prepare(const SNPPlanes& planes) {
  prepareGroup(cases, planes.cases, noOfCases);
  prepareGroup(controls, planes.controls, noOfControls);
  prepared = true;
}

JointGenotypeCounter getJointGenotypeCounter(ProcessorLevel level) {
#if defined(QUIVA_X86_KERNELS)
  return selectForLevel<JointGenotypeCounter>(level, countPair<portableGroups>, countPair<avx2Groups>,
                                              countPair<avx512Groups>);
#else
  (void)level;
  return countPair<portableGroups>;
#endif
}

void countJointGenotypesFromPlanes(const SNPPlanes& first, const SNPPlanes& second, std::size_t caseWords,
                                   std::size_t controlWords, JointGenotypeCounts& cases,
                                   JointGenotypeCounts& controls, GenotypeTables tables) {
  static const JointGenotypeCounter counter = getJointGenotypeCounter(getProcessorLevel());
  counter(first, second, caseWords, controlWords, cases, controls, tables);
}

AnchoredGenotypeCounter getAnchoredGenotypeCounter(ProcessorLevel level) {
#if defined(QUIVA_X86_KERNELS)
  return selectForLevel<AnchoredGenotypeCounter>(level, countAnchoredPairPortably, countAnchoredPairAvx2,
                                                 countAnchoredPairAvx512);
#else
  (void)level;
  return countAnchoredPairPortably;
#endif
}

void countJointGenotypesFromPlanes(const PairAnchor& first, const SNPPlanes& second, JointGenotypeCounts& cases,
                                   JointGenotypeCounts& controls, GenotypeTables tables) {
  static const AnchoredGenotypeCounter counter = getAnchoredGenotypeCounter(getProcessorLevel());
  counter(first, second, cases, controls, tables);
}

}  // namespace quiva
