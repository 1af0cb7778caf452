// Microbenchmarks of the pair loop's kernels: joint genotype counting from
// bit-planes beside a plain AND-and-popcount loop over as many words, the
// joint effects evaluation of one pair, and the moves of a stored window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "data/GenotypePlanes.h"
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
  std::uniform_int_distribution<int> pair(0, 3);
  std::bernoulli_distribution isMissing(missing);
  for (std::uint32_t i = 0; i < noOfSubjects; ++i) {
    int bits = isMissing(random) ? 1 : pair(random);
    if (bits == 1 && missing == 0) bits = 3;
    block[i / 4] |= static_cast<std::uint8_t>(bits << (2 * (i % 4)));
  }
  return block;
}

void countFromPlanes(benchmark::State& state) {
  const SubjectGroups groups(halfCases());
  std::mt19937 random(1);
  const double missing = state.range(0) / 100.0;
  std::vector<std::uint64_t> planes1(groups.getWordsPerSNP()), planes2(groups.getWordsPerSNP());
  groups.buildPlanes(randomBlock(random, missing).data(), planes1.data());
  groups.buildPlanes(randomBlock(random, missing).data(), planes2.data());
  const SNPPlanes first = makeSNPPlanes(groups, planes1.data());
  const SNPPlanes second = makeSNPPlanes(groups, planes2.data());
  JointGenotypeCounts cases, controls;
  for (auto _ : state) {
    countJointGenotypesFromPlanes(first, second, groups.getCaseWords(), groups.getControlWords(), cases, controls);
    benchmark::DoNotOptimize(cases);
    benchmark::DoNotOptimize(controls);
  }
  // Words of planes consumed per pair: four planes per group without missing
  // genotypes (two of each SNP), all six per group with them.
  // AND-popcounts per word index: 4 cells counted without missing genotypes, 9 with.
  const double planesPerGroup = missing == 0 ? 4 : 6;
  const double andPopcountsPerWord = missing == 0 ? 4 : 9;
  const auto wordsPerGroupPlane = static_cast<double>(groups.getCaseWords() + groups.getControlWords());
  state.counters["words/s"] =
      benchmark::Counter(planesPerGroup * wordsPerGroupPlane, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["andpops/s"] =
      benchmark::Counter(andPopcountsPerWord * wordsPerGroupPlane, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(countFromPlanes)->Arg(0)->Arg(1);

/// The yardstick: one AND and one popcount per pair of words, compiled for
/// the same instruction sets as the kernel.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=icelake-server", "arch=haswell", "popcnt", "default")))
#endif
std::uint64_t andPopcount(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) {
  std::uint64_t count = 0;
  for (std::size_t w = 0; w < words; ++w) count += static_cast<std::uint64_t>(std::popcount(a[w] & b[w]));
  return count;
}

void plainAndPopcount(benchmark::State& state) {
  const std::size_t words = static_cast<std::size_t>(state.range(0));
  std::mt19937_64 random(2);
  std::vector<std::uint64_t> a(words), b(words);
  for (std::size_t w = 0; w < words; ++w) a[w] = random(), b[w] = random();
  for (auto _ : state) benchmark::DoNotOptimize(andPopcount(a.data(), b.data(), words));
  state.counters["words/s"] =
      benchmark::Counter(2.0 * static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["andpops/s"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate);
}
// As many words as one pair's planes: 2 x 32 words of 2,000 subjects, times 4
// or 6 planes / 2 arrays; then as many as plainTableProducts' long runs.
BENCHMARK(plainAndPopcount)->Arg(2 * 32 * 2)->Arg(2 * 32 * 3)->Arg(2 * 1024)->Arg(3 * 1024);

/// The least work a 3x3 table can take from bit-planes, as plain loops over
/// one SNP pair's planes: four AND-popcounts per word index over four planes
/// (no missing genotypes), nine over six (missing genotypes in both SNPs).
/// They bound what the counting kernel can reach in words per second.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=icelake-server", "arch=haswell", "popcnt", "default")))
#endif
void fourProducts(const std::uint64_t* const* a, const std::uint64_t* const* b, std::size_t words,
                  std::uint64_t* sums) {
  std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (std::size_t w = 0; w < words; ++w) {
    s0 += static_cast<std::uint64_t>(std::popcount(a[0][w] & b[0][w]));
    s1 += static_cast<std::uint64_t>(std::popcount(a[0][w] & b[1][w]));
    s2 += static_cast<std::uint64_t>(std::popcount(a[1][w] & b[0][w]));
    s3 += static_cast<std::uint64_t>(std::popcount(a[1][w] & b[1][w]));
  }
  sums[0] = s0, sums[1] = s1, sums[2] = s2, sums[3] = s3;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=icelake-server", "arch=haswell", "popcnt", "default")))
#endif
void nineProducts(const std::uint64_t* const* a, const std::uint64_t* const* b, std::size_t words,
                  std::uint64_t* sums) {
  std::uint64_t s[9] = {};
  for (std::size_t w = 0; w < words; ++w) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) s[3 * i + j] += static_cast<std::uint64_t>(std::popcount(a[i][w] & b[j][w]));
    }
  }
  std::copy(s, s + 9, sums);
}

void plainTableProducts(benchmark::State& state) {
  const auto words = static_cast<std::size_t>(state.range(1));
  const int planesPerSNP = static_cast<int>(state.range(0));
  std::mt19937_64 random(4);
  std::vector<std::vector<std::uint64_t>> planes(6, std::vector<std::uint64_t>(words));
  for (auto& plane : planes) {
    for (auto& word : plane) word = random();
  }
  const std::uint64_t* a[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
  const std::uint64_t* b[3] = {planes[3].data(), planes[4].data(), planes[5].data()};
  std::uint64_t sums[9];
  for (auto _ : state) {
    if (planesPerSNP == 2) {
      fourProducts(a, b, words, sums);
    } else {
      nineProducts(a, b, words, sums);
    }
    benchmark::DoNotOptimize(sums);
  }
  state.counters["words/s"] = benchmark::Counter(2.0 * planesPerSNP * static_cast<double>(words),
                                                 benchmark::Counter::kIsIterationInvariantRate);
  state.counters["andpops/s"] = benchmark::Counter((planesPerSNP == 2 ? 4.0 : 9.0) * static_cast<double>(words),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
// 64 words per plane: both groups of 2,000 subjects, as in countFromPlanes;
// 1,024 words show the loops without their fixed costs.
BENCHMARK(plainTableProducts)->Args({2, 64})->Args({3, 64})->Args({2, 1024})->Args({3, 1024});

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
  test.setJointGenoTypeCounts(&cases, &controls);
  const bool tooClose = false;
  for (auto _ : state) {
    test.setThresholdPassedFalse();
    test.evaluateStatistic(tooClose);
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
