#include "statistics/AdjustedFastEpistasisLanes.h"

#include "statistics/LogOddsScreen.h"

namespace quiva {
namespace {

using lanes::load;
using lanes::MaskOf;
using lanes::store;

/// The tables from `first` on (the controls' start at a whole vector of every level).
struct EvaluateTables {
  AdjustedFastEpistasisLanes& l;
  std::size_t first;

  // setAdjustedCounts(false, counts, false) and
  // calculateLogOddsAdjustedVariance, operation by operation.
  template <typename L>
  [[gnu::always_inline]] void chunk(std::size_t chunkStart) const {
    const std::size_t t = first + chunkStart;
    L c[9], total;
    l.tables.load(t, c, total);
    MaskOf<L> corrected;
    lanes::adjustCounts<L, false>(c, total, lanes::noLane<L>(), corrected);
    // Cells c(i,j) at 3i + j.
    const L hAB = 4.0 * c[0] + 2.0 * c[3] + 2.0 * c[1] + c[4];
    const L hAb = 4.0 * c[2] + 2.0 * c[5] + 2.0 * c[1] + c[4];
    const L haB = 4.0 * c[6] + 2.0 * c[3] + 2.0 * c[7] + c[4];
    const L hab = 4.0 * c[8] + 2.0 * c[5] + 2.0 * c[7] + c[4];
    const L oddsRatio = hab * hAB / (haB * hAb);
    const L rAB = 1.0 / hAB, rAb = 1.0 / hAb, raB = 1.0 / haB, rab = 1.0 / hab;
    const L d01 = 2.0 * (rAB - rAb);
    const L d10 = 2.0 * (rAB - raB);
    const L d11 = rAB - rAb - raB + rab;
    const L d12 = 2.0 * (rab - rAb);
    const L d21 = 2.0 * (rab - raB);
    const L variance = 16.0 * rAB * rAB * c[0] + d01 * d01 * c[1] + 16.0 * rAb * rAb * c[2] + d10 * d10 * c[3] +
                       d11 * d11 * c[4] + d12 * d12 * c[5] + 16.0 * raB * raB * c[6] + d21 * d21 * c[7] +
                       16.0 * rab * rab * c[8];
    store(&l.oddsRatio[t], oddsRatio);
    store(&l.variance[t], variance);
    store(&l.squaredLogBound[t], squaredLogBound(oddsRatio));
  }
};

struct BoundRatios {
  AdjustedFastEpistasisLanes& l;

  template <typename L>
  [[gnu::always_inline]] void chunk(std::size_t t) const {
    const L ratio = load<L>(&l.oddsRatio[t]) / load<L>(&l.oddsRatio[AdjustedFastEpistasisLanes::controls + t]);
    store(&l.squaredLogRatioBound[t], squaredLogBound(ratio));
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
  lanes::forChunks<Wide, Narrow>(pairs, EvaluateTables{l, AdjustedFastEpistasisLanes::controls});
  lanes::forChunks<Narrow, Narrow>(pairs, BoundRatios{l});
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
