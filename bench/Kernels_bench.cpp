// Microbenchmarks of the pair loop's kernels: joint genotype counting from
// bit-planes at each processor level beside the bare AND-popcount loops of
// that level, plane building, the joint effects evaluation of one pair, and
// the moves of a stored window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "data/GenotypePlanes.h"
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include "data/ProcessorLevel.h"
#include "data/SNPWindow.h"
#include "statistics/JointEffects.h"

namespace quiva {
namespace {

constexpr std::uint32_t noOfSubjects = 4000;

std::vector<std::uint8_t> halfCases() {
  std::vector<std::uint8_t> statuses(noOfSubjects);
  for (std::uint32_t i = 0; i < noOfSubjects; ++i) statuses[i] = i % 2 == 0 ? 2 : 1;
  return statuses;
}

/// A packed SNP block with the given share of missing genotypes.
std::vector<std::uint8_t> randomBlock(std::mt19937& random, double missing) {
  std::vector<std::uint8_t> block((noOfSubjects + 3) / 4, 0);
  // Pairs 00, 10, 11 are codes 2, 1, 0; 01 is missing.
  constexpr int knownPairs[3] = {0, 2, 3};
  std::uniform_int_distribution<int> code(0, 2);
  std::bernoulli_distribution isMissing(missing);
  for (std::uint32_t i = 0; i < noOfSubjects; ++i) {
    const int bits = isMissing(random) ? 1 : knownPairs[code(random)];
    block[i / 4] |= static_cast<std::uint8_t>(bits << (2 * (i % 4)));
  }
  return block;
}

/// The planes of one first SNP and of `noOfSecond` second SNPs, as a scan
/// holds them: the second ones one after another in one block.
struct PairPlanes {
  PairPlanes(const SubjectGroups& groups, double missing, std::size_t noOfSecond, ProcessorLevel level)
      : firstBlock(groups.getWordsPerSNP()),
        secondBlocks(noOfSecond * groups.getWordsPerSNP()),
        anchor(groups) {
    std::mt19937 random(1);
    groups.buildPlanes(randomBlock(random, missing).data(), firstBlock.data(), level);
    first = makeSNPPlanes(groups, firstBlock.data(), nullptr, level);
    anchor.prepare(first);
    // The missing lists one after another, as a stored window keeps them.
    missingLists.reserve(noOfSecond * groups.getMissingListCapacity());
    for (std::size_t snp = 0; snp < noOfSecond; ++snp) {
      std::uint64_t* planes = secondBlocks.data() + snp * groups.getWordsPerSNP();
      groups.buildPlanes(randomBlock(random, missing).data(), planes, level);
      const std::size_t start = missingLists.size();
      missingLists.resize(start + groups.getMissingListCapacity());
      second.push_back(makeSNPPlanes(groups, planes, missingLists.data() + start, level));
      missingLists.resize(start + countListedMissing(second.back()));
    }
  }
  std::vector<std::uint64_t> firstBlock, secondBlocks;
  std::vector<std::uint32_t> missingLists;
  SNPPlanes first{};
  PairAnchor anchor;
  std::vector<SNPPlanes> second;
};

/// The counting kernel of one level on pairs of 4,000 subjects (2,000 cases),
/// with 1% missing genotypes (the second SNP's listed, six cells counted per
/// group) or none (four); the argument is the number of second SNPs walked
/// through: 1 keeps them in the L1 cache, 2,000 streams them as a scan of
/// the standard fileset does. Densely: the same pairs without an anchor and
/// without the lists, nine cells per group where both SNPs have missing
/// genotypes there.
void countTables(benchmark::State& state, ProcessorLevel level, double missing, bool densely) {
  const SubjectGroups groups(halfCases());
  const PairPlanes planes(groups, missing, static_cast<std::size_t>(state.range(0)), level);
  const AnchoredGenotypeCounter count = getAnchoredGenotypeCounter(level);
  const JointGenotypeCounter countDensely = getJointGenotypeCounter(level);
  JointGenotypeCounts cases, controls;
  std::size_t snp = 0;
  for (auto _ : state) {
    if (densely) {
      countDensely(planes.first, planes.second[snp], groups.getCaseWords(), groups.getControlWords(), cases,
                   controls, GenotypeTables::both);
    } else {
      count(planes.anchor, planes.second[snp], cases, controls, GenotypeTables::both);
    }
    benchmark::DoNotOptimize(cases);
    benchmark::DoNotOptimize(controls);
    if (++snp == planes.second.size()) snp = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

/// The yardstick of the kernel: nothing but the AND-popcounts a table needs
/// per word index of each group, nine (codes 0, 1, 2 of both SNPs) or four
/// (codes 0 and 1), into as many sums, with the level's plain bit count.
template <int codes, bool portableCount>
[[gnu::always_inline]] inline void bareAndPopcounts(const SNPPlanes& a, const SNPPlanes& b, std::size_t caseWords,
                                                    std::size_t controlWords, std::uint64_t* sums) {
  const GroupPlanes* groups[2][2] = {{&a.cases, &b.cases}, {&a.controls, &b.controls}};
  const std::size_t words[2] = {caseWords, controlWords};
  for (int group = 0; group < 2; ++group) {
    const GroupPlanes& x = *groups[group][0];
    const GroupPlanes& y = *groups[group][1];
    const std::uint64_t* rows[3] = {x.zero, x.one, x.two};
    const std::uint64_t* columns[3] = {y.zero, y.one, y.two};
    std::uint64_t s[codes][codes] = {};
    for (std::size_t w = 0; w < words[group]; ++w) {
      for (int i = 0; i < codes; ++i) {
        for (int j = 0; j < codes; ++j) {
          const std::uint64_t bits = rows[i][w] & columns[j][w];
          if constexpr (portableCount) {
            s[i][j] += countBitsPortably(bits);
          } else {
            s[i][j] += static_cast<std::uint64_t>(std::popcount(bits));
          }
        }
      }
    }
    for (int i = 0; i < codes; ++i) {
      for (int j = 0; j < codes; ++j) sums[group * 9 + i * codes + j] = s[i][j];
    }
  }
}

using BareLoop = void (*)(const SNPPlanes&, const SNPPlanes&, std::size_t, std::size_t, std::uint64_t*);

template <int codes>
void bareAndPopcountsPortable(const SNPPlanes& a, const SNPPlanes& b, std::size_t caseWords, std::size_t controlWords,
                              std::uint64_t* sums) {
  bareAndPopcounts<codes, true>(a, b, caseWords, controlWords, sums);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <int codes>
__attribute__((target("avx2,popcnt"))) void bareAndPopcountsAvx2(const SNPPlanes& a, const SNPPlanes& b,
                                                                 std::size_t caseWords, std::size_t controlWords,
                                                                 std::uint64_t* sums) {
  bareAndPopcounts<codes, false>(a, b, caseWords, controlWords, sums);
}

template <int codes>
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,avx512vpopcntdq,bmi2,popcnt"))) void
bareAndPopcountsAvx512(const SNPPlanes& a, const SNPPlanes& b, std::size_t caseWords, std::size_t controlWords,
                       std::uint64_t* sums) {
  bareAndPopcounts<codes, false>(a, b, caseWords, controlWords, sums);
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
/// The same AND-popcounts with AVX2's fastest plain count, nibble lookups
/// (vpshufb) added up in byte lanes, summed every 31 vectors (31 x 8 < 256):
/// the bare loop at its best on a processor without a vector popcount.
template <int codes>
__attribute__((target("avx2,popcnt"))) void bareLookupsAvx2(const SNPPlanes& a, const SNPPlanes& b,
                                                            std::size_t caseWords, std::size_t controlWords,
                                                            std::uint64_t* sums) {
  const GroupPlanes* groups[2][2] = {{&a.cases, &b.cases}, {&a.controls, &b.controls}};
  const std::size_t words[2] = {caseWords, controlWords};
  const __m256i nibbleCounts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2,
                                                3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
  for (int group = 0; group < 2; ++group) {
    const GroupPlanes& x = *groups[group][0];
    const GroupPlanes& y = *groups[group][1];
    const std::uint64_t* rows[3] = {x.zero, x.one, x.two};
    const std::uint64_t* columns[3] = {y.zero, y.one, y.two};
    std::uint64_t s[codes][codes] = {};
    const std::size_t vectors = words[group] / 4;
    for (std::size_t start = 0; start < vectors; start += 31) {
      const std::size_t end = std::min(vectors, start + 31);
      __m256i bytes[codes][codes];
      for (int i = 0; i < codes; ++i) {
        for (int j = 0; j < codes; ++j) bytes[i][j] = _mm256_setzero_si256();
      }
      for (std::size_t v = start; v < end; ++v) {
        __m256i column[codes];
        for (int j = 0; j < codes; ++j) column[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns[j]) + v);
        for (int i = 0; i < codes; ++i) {
          const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[i]) + v);
          for (int j = 0; j < codes; ++j) {
            const __m256i bits = _mm256_and_si256(row, column[j]);
            const __m256i counts =
                _mm256_add_epi8(_mm256_shuffle_epi8(nibbleCounts, _mm256_and_si256(bits, lowNibbles)),
                                _mm256_shuffle_epi8(nibbleCounts, _mm256_and_si256(_mm256_srli_epi16(bits, 4), lowNibbles)));
            bytes[i][j] = _mm256_add_epi8(bytes[i][j], counts);
          }
        }
      }
      for (int i = 0; i < codes; ++i) {
        for (int j = 0; j < codes; ++j) {
          const __m256i wide = _mm256_sad_epu8(bytes[i][j], _mm256_setzero_si256());
          s[i][j] += static_cast<std::uint64_t>(_mm256_extract_epi64(wide, 0) + _mm256_extract_epi64(wide, 1) +
                                                _mm256_extract_epi64(wide, 2) + _mm256_extract_epi64(wide, 3));
        }
      }
    }
    for (std::size_t w = 4 * vectors; w < words[group]; ++w) {
      for (int i = 0; i < codes; ++i) {
        for (int j = 0; j < codes; ++j) s[i][j] += static_cast<std::uint64_t>(std::popcount(rows[i][w] & columns[j][w]));
      }
    }
    for (int i = 0; i < codes; ++i) {
      for (int j = 0; j < codes; ++j) sums[group * 9 + i * codes + j] = s[i][j];
    }
  }
}
#endif

/// The same cells with the portable kernel's carry-save adders, cell by
/// cell: the bare loop at its best without a POPCNT instruction.
template <int codes>
void bareCarrySave(const SNPPlanes& a, const SNPPlanes& b, std::size_t caseWords, std::size_t controlWords,
                   std::uint64_t* sums) {
  const GroupPlanes* groups[2][2] = {{&a.cases, &b.cases}, {&a.controls, &b.controls}};
  const std::size_t words[2] = {caseWords, controlWords};
  for (int group = 0; group < 2; ++group) {
    const std::uint64_t* rows[3] = {groups[group][0]->zero, groups[group][0]->one, groups[group][0]->two};
    const std::uint64_t* columns[3] = {groups[group][1]->zero, groups[group][1]->one, groups[group][1]->two};
    for (int i = 0; i < codes; ++i) {
      for (int j = 0; j < codes; ++j) sums[group * 9 + i * codes + j] = countAndBitsByCarrySave(rows[i], columns[j], words[group]);
    }
  }
}

template <int codes>
BareLoop getBareLoop(ProcessorLevel level) {
#if defined(__x86_64__) && defined(__GNUC__)
  return selectForLevel<BareLoop>(level, bareAndPopcountsPortable<codes>, bareAndPopcountsAvx2<codes>,
                                  bareAndPopcountsAvx512<codes>);
#else
  (void)level;
  return bareAndPopcountsPortable<codes>;
#endif
}

/// The bare loop of one level: with its plain bit count, or its other one
/// (nibble lookups at AVX2, carry-save adders at the portable level).
template <int codes>
void bareLoop(benchmark::State& state, ProcessorLevel level, bool otherCount) {
  const SubjectGroups groups(halfCases());
  const PairPlanes planes(groups, codes == 3 ? 0.01 : 0.0, static_cast<std::size_t>(state.range(0)), level);
  BareLoop loop = getBareLoop<codes>(level);
  if (otherCount && level == ProcessorLevel::portable) loop = bareCarrySave<codes>;
#if defined(__x86_64__) && defined(__GNUC__)
  if (otherCount && level == ProcessorLevel::avx2) loop = bareLookupsAvx2<codes>;
#endif
  std::uint64_t sums[18];
  std::size_t snp = 0;
  for (auto _ : state) {
    loop(planes.first, planes.second[snp], groups.getCaseWords(), groups.getControlWords(), sums);
    benchmark::DoNotOptimize(sums);
    if (++snp == planes.second.size()) snp = 0;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

/// Plane building of one SNP of 4,000 subjects with 1% missing genotypes, at
/// each level (PEXT where the level has it and it is fast, else shifts and
/// masks), and subject by subject.
void buildPlanes(benchmark::State& state, ProcessorLevel level, bool bySubject) {
  const SubjectGroups groups(halfCases());
  std::mt19937 random(5);
  const std::vector<std::uint8_t> block = randomBlock(random, 0.01);
  std::vector<std::uint64_t> planes(groups.getWordsPerSNP());
  for (auto _ : state) {
    if (bySubject) {
      groups.buildPlanesBySubject(block.data(), planes.data());
    } else {
      groups.buildPlanes(block.data(), planes.data(), level);
    }
    benchmark::DoNotOptimize(planes.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

/// The kernels of every level up to the run's (QUIVA_CPU caps it), named
/// after the level: BM_CountTables/avx2/missing/1 and so on.
const bool kernelsRegistered = [] {
  for (ProcessorLevel level : getRunnableProcessorLevels()) {
    if (level > getProcessorLevel()) break;
    const std::string name = getProcessorLevelName(level);
    benchmark::RegisterBenchmark(("BM_CountTables/" + name + "/missing").c_str(), countTables, level, 0.01, false)
        ->Arg(1)
        ->Arg(2000);
    benchmark::RegisterBenchmark(("BM_CountTables/" + name + "/complete").c_str(), countTables, level, 0.0, false)
        ->Arg(1)
        ->Arg(2000);
    benchmark::RegisterBenchmark(("BM_CountTablesDensely/" + name + "/missing").c_str(), countTables, level, 0.01,
                                 true)
        ->Arg(1)
        ->Arg(2000);
    benchmark::RegisterBenchmark(("BM_BareNineAndPopcounts/" + name).c_str(), bareLoop<3>, level, false)
        ->Arg(1)
        ->Arg(2000);
    benchmark::RegisterBenchmark(("BM_BareFourAndPopcounts/" + name).c_str(), bareLoop<2>, level, false)
        ->Arg(1)
        ->Arg(2000);
    if (level == ProcessorLevel::avx2) {
      benchmark::RegisterBenchmark("BM_BareNineLookups/avx2", bareLoop<3>, level, true)->Arg(1)->Arg(2000);
      benchmark::RegisterBenchmark("BM_BareFourLookups/avx2", bareLoop<2>, level, true)->Arg(1)->Arg(2000);
    }
    if (level == ProcessorLevel::portable) {
      benchmark::RegisterBenchmark("BM_BareNineCarrySave/portable", bareLoop<3>, level, true)->Arg(1)->Arg(2000);
      benchmark::RegisterBenchmark("BM_BareFourCarrySave/portable", bareLoop<2>, level, true)->Arg(1)->Arg(2000);
    }
    benchmark::RegisterBenchmark(("BM_BuildPlanes/" + name).c_str(), buildPlanes, level, false);
  }
  benchmark::RegisterBenchmark("BM_BuildPlanes/bySubject", buildPlanes, ProcessorLevel::portable, true);
  return true;
}();

void jointEffectsPair(benchmark::State& state) {
  JointGenotypeCounts cases, controls;
  const std::uint32_t caseCells[9] = {420, 380, 90, 370, 330, 80, 95, 85, 30};
  const std::uint32_t controlCells[9] = {400, 390, 95, 385, 320, 85, 90, 90, 25};
  for (int k = 0; k < 9; ++k) {
    cases.counts[k / 3][k % 3] = caseCells[k];
    cases.total += caseCells[k];
    controls.counts[k / 3][k % 3] = controlCells[k];
    controls.total += controlCells[k];
  }
  JointEffects test(0.0001, 0.0001, 5);
  PairView pair;
  pair.cases = &cases;
  pair.controls = &controls;
  for (auto _ : state) {
    test.setThresholdPassedFalse();
    test.evaluateStatistic(pair);
    benchmark::DoNotOptimize(test.getThresholdPassed());
  }
}
BENCHMARK(jointEffectsPair);

/// A window of 200 SNPs of 4,000 subjects: a move and, once per pass, a rewind.
void storedWindowPass(benchmark::State& state) {
  const std::string bed = (std::filesystem::temp_directory_path() / "quiva-bench-window.bed").string();
  {
    std::ofstream file(bed, std::ios::binary);
    const char header[3] = {0x6C, 0x1B, 0x01};
    file.write(header, 3);
    std::mt19937 random(3);
    for (int snp = 0; snp < 200; ++snp) {
      const std::vector<std::uint8_t> block = randomBlock(random, 0.01);
      file.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
    }
  }
  const std::vector<std::uint8_t> statuses = halfCases();
  const SubjectGroups groups(statuses);
  std::unique_ptr<SNPWindow> window;
  if (state.range(0) == 0) window = std::make_unique<SNPWindowReadFromFile>(noOfSubjects, 1, bed, true, &groups);
  if (state.range(0) == 1) window = std::make_unique<SNPWindowStoreAllDataBinary>(noOfSubjects, 1, bed, 200, &groups);
  if (state.range(0) == 2) window = std::make_unique<SNPWindowStoreAllData>(noOfSubjects, 1, bed, 200, &groups);
  for (auto _ : state) {
    window->startWindowAtStart();
    for (int snp = 1; snp < 200; ++snp) {
      window->moveToNextSNP();
      benchmark::DoNotOptimize(&window->getCurrentPlanes());
    }
  }
  state.SetItemsProcessed(state.iterations() * 200);
  std::filesystem::remove(bed);
}
BENCHMARK(storedWindowPass)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
}  // namespace quiva
