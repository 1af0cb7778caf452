#include "statistics/AdjustedFastEpistasisLanes.h"

#include "statistics/LogOddsScreen.h"

namespace quiva {
namespace {

using lanes::load;
using lanes::store;

/// The tables from `first` on (the controls' start at a whole vector of every level).
struct EvaluateTables {
  AdjustedFastEpistasisLanes& l;
  std::size_t first;

  // setAdjustedCounts(false, counts, false) and
  // AdjustedFastEpistasisEstimator::estimateFromTable, operation by operation.
  template <typename L>
  [[gnu::always_inline]] void chunk(std::size_t chunkStart) const {
    const std::size_t t = first + chunkStart;
    L c[9];
    l.tables.loadCorrected(t, c);
    L oddsRatio, variance;
    calculateFastEpistasisOddsRatio(c, oddsRatio, variance);
    store(&l.logOdds.oddsRatio[t], oddsRatio);
    store(&l.logOdds.variance[t], variance);
    store(&l.logOdds.squaredLogBound[t], squaredLogBound(oddsRatio));
  }
};

// Two chains of vectors side by side where the lanes fill them, one for the
// rest: SSE2 pairs (portable), four (AVX2) or eight (AVX-512).
template <std::size_t width>
[[gnu::always_inline]] inline void evaluate(AdjustedFastEpistasisLanes& l, std::size_t pairs, bool controls) {
  using Wide = lanes::Lanes<width, 2>;
  using Narrow = lanes::Lanes<width, 1>;
  lanes::forChunks<Wide, Narrow>(pairs, EvaluateTables{l, 0});
  if (!controls) return;
  lanes::forChunks<Wide, Narrow>(pairs, EvaluateTables{l, LogOddsLanes::controls});
  lanes::forChunks<Narrow, Narrow>(pairs, BoundLogRatios{l.logOdds});
}

void evaluatePortable(AdjustedFastEpistasisLanes& l, std::size_t pairs, bool controls) {
  evaluate<2>(l, pairs, controls);
}
__attribute__((target("avx2"))) void evaluateAvx2(AdjustedFastEpistasisLanes& l, std::size_t pairs, bool controls) {
  evaluate<4>(l, pairs, controls);
}
__attribute__((target("avx512f,avx512dq,avx512vl"))) void evaluateAvx512(AdjustedFastEpistasisLanes& l,
                                                                         std::size_t pairs, bool controls) {
  evaluate<8>(l, pairs, controls);
}

}  // namespace

AdjustedFastEpistasisKernel getAdjustedFastEpistasisKernel(ProcessorLevel level) {
  return selectForLevel<AdjustedFastEpistasisKernel>(level, evaluatePortable, evaluateAvx2, evaluateAvx512);
}

}  // namespace quiva
