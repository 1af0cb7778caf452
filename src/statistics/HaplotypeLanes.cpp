#include "statistics/HaplotypeLanes.h"

#include "statistics/HaplotypeFrequencies.h"

namespace quiva {
namespace {

/// The tables from `first` on (the controls' start at a whole vector of every level).
template <bool oddsRatios>
struct EstimateTables {
  HaplotypeLanes& l;
  std::size_t first;

  template <typename L>
  [[gnu::always_inline]] void chunk(std::size_t chunkStart) const {
    const std::size_t t = first + chunkStart;
    // The likelihood's maximum is found by branches and logarithms that
    // differ from table to table: one table at a time, the odds ratios then
    // in lanes.
    for (std::size_t lane = t; lane < t + L::size; ++lane) {
      JointGenotypeCounts table;
      for (std::size_t k = 0; k < 9; ++k) table.counts[k / 3][k % 3] = l.tables.counts[k][lane];
      table.total = l.tables.total[lane];
      estimateHaplotypeFrequencies(&table, l.frequencies[0][lane], l.frequencies[1][lane],
                                   l.frequencies[2][lane], l.frequencies[3][lane]);
    }
    if constexpr (oddsRatios) {
      L f[4];
      for (std::size_t k = 0; k < 4; ++k) f[k] = lanes::load<L>(&l.frequencies[k][t]);
      const L total = lanes::loadCounts<L>(&l.tables.total[t]);
      L oddsRatio, variance;
      calculateHaplotypeOddsRatio(f, total, oddsRatio, variance);
      lanes::store(&l.logOdds.oddsRatio[t], oddsRatio);
      lanes::store(&l.logOdds.variance[t], variance);
      lanes::store(&l.logOdds.squaredLogBound[t], squaredLogBound(oddsRatio));
    }
  }
};

// Two chains of vectors side by side where the lanes fill them, one for the
// rest: SSE2 pairs (portable), four (AVX2) or eight (AVX-512). Each chunk
// iterates until its slowest lane has converged.
template <std::size_t width, bool oddsRatios>
[[gnu::always_inline]] inline void estimateGroups(HaplotypeLanes& l, std::size_t pairs, bool controls) {
  using Wide = lanes::Lanes<width, 2>;
  using Narrow = lanes::Lanes<width, 1>;
  lanes::forChunks<Wide, Narrow>(pairs, EstimateTables<oddsRatios>{l, 0});
  if (!controls) return;
  lanes::forChunks<Wide, Narrow>(pairs, EstimateTables<oddsRatios>{l, HaplotypeLanes::controls});
  if constexpr (oddsRatios) lanes::forChunks<Narrow, Narrow>(pairs, BoundLogRatios{l.logOdds});
}

template <std::size_t width>
[[gnu::always_inline]] inline void estimate(HaplotypeLanes& l, std::size_t pairs, bool controls, bool oddsRatios) {
  if (oddsRatios) {
    estimateGroups<width, true>(l, pairs, controls);
  } else {
    estimateGroups<width, false>(l, pairs, controls);
  }
}

void estimatePortable(HaplotypeLanes& l, std::size_t pairs, bool controls, bool oddsRatios) {
  estimate<2>(l, pairs, controls, oddsRatios);
}
__attribute__((target("avx2"))) void estimateAvx2(HaplotypeLanes& l, std::size_t pairs, bool controls,
                                                  bool oddsRatios) {
  estimate<4>(l, pairs, controls, oddsRatios);
}
__attribute__((target("avx512f,avx512dq,avx512vl"))) void estimateAvx512(HaplotypeLanes& l, std::size_t pairs,
                                                                         bool controls, bool oddsRatios) {
  estimate<8>(l, pairs, controls, oddsRatios);
}

}  // namespace

HaplotypeKernel getHaplotypeKernel(ProcessorLevel level) {
  return selectForLevel<HaplotypeKernel>(level, estimatePortable, estimateAvx2, estimateAvx512);
}

}  // namespace quiva
