// Microbenchmarks of the genotype-table statistics' per-pair cost, as the pair
// loop drives them: pair by pair, and in batches of PairBatch::capacity pairs
// computed together in vector lanes at the run's processor level (QUIVA_CPU
// caps it). The tables are those of unlinked SNPs of 2,000 cases and 2,000
// controls with minor allele frequencies from 0.05 to 0.5 and 1% missing.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "analysis/PairBatch.h"
#include "data/ProcessorLevel.h"
#include "statistics/AdjustedFastEpistasis.h"
#include "statistics/AdjustedWu.h"
#include "statistics/DPrime.h"
#include "statistics/JointEffects.h"
#include "statistics/WellekZiegler.h"

namespace quiva {
namespace {

// The two groups stay in separate tables because a batch and a pair view each take cases and
// controls separately.
struct PairTables {
  JointGenotypeCounts cases;
  JointGenotypeCounts controls;
};

// Each genotype is the sum of two independent draws against the minor allele frequency, so a
// frequency of 0.5 gives codes 0, 1 and 2 with chances 0.25, 0.5 and 0.25. Cases and controls
// share the pair's frequencies, so the tables carry no true association. The fixed seed gives
// repeated runs the same tables.
std::vector<PairTables> randomPairs(std::size_t noOfPairs) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<PairTables> pairs(noOfPairs);
  for (PairTables& pair : pairs) {
    const double maf1 = 0.05 + 0.45 * unit(random);
    const double maf2 = 0.05 + 0.45 * unit(random);
    for (JointGenotypeCounts* table : {&pair.cases, &pair.controls}) {
      for (int subject = 0; subject < 2000; ++subject) {
        const auto g1 = static_cast<GenotypeCode>((unit(random) < maf1) + (unit(random) < maf1));
        const auto g2 = static_cast<GenotypeCode>((unit(random) < maf2) + (unit(random) < maf2));
        // Only the first SNP's genotype is ever replaced by the missing code, for about 20 of the
        // 2,000 subjects in a table.
        table->addCount(unit(random) < 0.01 ? missingGenotype : g1, g2);
      }
    }
  }
  return pairs;
}

// The tables are built on the first call and then shared by the benchmarks. Callers fetch them
// before their timed loop, which keeps the costly generation out of the measurement.
const std::vector<PairTables>& benchmarkPairs() {
  static const std::vector<PairTables> pairs = randomPairs(4096);
  return pairs;
}

/// Evaluates every pair once per iteration; range(0) = 1 in batches.
void evaluatePairs(benchmark::State& state, const std::function<std::unique_ptr<Statistic>()>& make) {
  const std::vector<PairTables>& pairs = benchmarkPairs();
  const bool batched = state.range(0) == 1;
  std::unique_ptr<Statistic> statistic = make();
  JointGenotypeCounts cases, controls;
  PairBatch batch;
  std::uint64_t passed = 0;
  for (auto _ : state) {
    for (std::size_t first = 0; first < pairs.size(); first += PairBatch::capacity) {
      // The last batch holds only the remaining pairs when the capacity does not divide the number
      // of pairs.
      batch.size = std::min(PairBatch::capacity, pairs.size() - first);
      // The same batch object is refilled, so its address cannot tell one filling from the next,
      // but this number can. It keeps rising across iterations and is not reset.
      ++batch.generation;
      // The batch is filled in both modes, so this copying adds the same cost to both timings.
      for (std::size_t k = 0; k < batch.size; ++k) {
        batch.cases[k] = pairs[first + k].cases;
        batch.controls[k] = pairs[first + k].controls;
      }
      for (std::size_t k = 0; k < batch.size; ++k) {
        cases = batch.cases[k];
        controls = batch.controls[k];
        // Clearing the flag for each pair keeps a pass by an earlier pair from being counted
        // again.
        statistic->setThresholdPassedFalse();
        PairView pair;
        pair.cases = &cases;
        pair.controls = &controls;
        // Both modes point the view at the single pair's tables; batched mode also names the batch
        // and the pair's place in it.
        if (batched) {
          pair.batch = &batch;
          pair.batchPair = k;
        }
        statistic->evaluateStatistic(pair);
        passed += statistic->getThresholdPassed() ? 1 : 0;
      }
    }
  }
  // Using the count after the loop keeps the compiler from discarding the evaluations as unused.
  benchmark::DoNotOptimize(passed);
  // An item is one pair, so the reported rate is in pairs per second.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pairs.size()));
}

void jointEffectsPairs(benchmark::State& state) {
  evaluatePairs(state, [] { return std::make_unique<JointEffects>(0.0001, 0.0001, 5); });
}
// Argument 0 times evaluation pair by pair, and argument 1 times it in batches.
BENCHMARK(jointEffectsPairs)->Arg(0)->Arg(1);

void adjustedFastEpistasisPairs(benchmark::State& state) {
  evaluatePairs(state, [] { return std::make_unique<AdjustedFastEpistasis>(0.0001, 0.0001); });
}
BENCHMARK(adjustedFastEpistasisPairs)->Arg(0)->Arg(1);

void wellekZieglerPairs(benchmark::State& state) {
  evaluatePairs(state, [] { return std::make_unique<WellekZiegler>(0.0001, 0.0001); });
}
BENCHMARK(wellekZieglerPairs)->Arg(0)->Arg(1);

void adjustedWuPairs(benchmark::State& state) {
  evaluatePairs(state, [] { return std::make_unique<AdjustedWu>(0.0001, 0.0001); });
}
BENCHMARK(adjustedWuPairs)->Arg(0)->Arg(1);

void dPrimePairs(benchmark::State& state) {
  evaluatePairs(state, [] { return std::make_unique<DPrime>(); });
}
BENCHMARK(dPrimePairs)->Arg(0)->Arg(1);

/// The joint effects lane kernels alone on 24 tables, per level (range(0)).
void jointEffectsKernels(benchmark::State& state) {
  const auto level = static_cast<ProcessorLevel>(state.range(0));
  // Kernels of a higher level may need instructions that this processor lacks. The return is
  // needed because SkipWithError does not leave the function.
  if (level > getSupportedProcessorLevel()) {
    state.SkipWithError("level not supported here");
    return;
  }
  const JointEffectsKernel adjust = getJointEffectsAdjustingKernel(level);
  const JointEffectsKernel variables = getJointEffectsVariablesKernel(level);
  const std::vector<PairTables>& pairs = benchmarkPairs();
  auto lanes = std::make_unique<JointEffectsLanes>();
  for (std::size_t t = 0; t < JointEffectsLanes::capacity; ++t) {
    lanes->tables.set(t, pairs[t].cases);
    lanes->alwaysCorrect[t] = 0;
    // Tables 0, 7, 14 and 21 get the flag, so the lanes hold a mixture of both settings.
    lanes->alternative[t] = t % 7 == 0 ? 1 : 0;
  }
  for (auto _ : state) {
    adjust(*lanes, JointEffectsLanes::capacity);
    // The second kernel works on the lanes the first has just processed, so its own cost is the
    // difference between the runs with 0 and 1 here.
    if (state.range(1) == 1) variables(*lanes, JointEffectsLanes::capacity);
    benchmark::DoNotOptimize(lanes->variance[0]);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * JointEffectsLanes::capacity));
}
// This gives six runs: each of the levels 0, 1 and 2, without and with the variables kernel.
BENCHMARK(jointEffectsKernels)->ArgsProduct({{0, 1, 2}, {0, 1}});

}  // namespace
}  // namespace quiva
