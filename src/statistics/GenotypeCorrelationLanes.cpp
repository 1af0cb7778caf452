/*
 * Applies the scalar formulas of GenotypeCorrelation.h to whole vectors of corrected tables and
 * stores each result at its table's own index. The processor level selects one of three entry
 * functions, which differ in vector width and target instructions. Each goes through correlate,
 * which turns the variances flag into a template argument, and correlateGroups, which covers the
 * cases and then, if asked, the controls.
 */
#include "statistics/GenotypeCorrelationLanes.h"

#include "statistics/GenotypeCorrelation.h"

namespace quiva {
namespace {

/// The tables from `first` on (the controls' start at a whole vector of every level).
template <bool variances>
struct CorrelateTables {
  GenotypeCorrelationLanes& l;
  std::size_t first;

  template <typename L>
  [[gnu::always_inline]] void chunk(std::size_t chunkStart) const {
    const std::size_t t = first + chunkStart;
    L c[9];
    l.tables.loadCorrected(t, c);
    const GenotypeCodeMomentsOf<L> moments = calculateGenotypeCodeMoments(c);
    lanes::store(&l.correlation[t], moments.correlation);
    // Without variances, l.variance keeps whatever an earlier call left there.
    if constexpr (variances) lanes::store(&l.variance[t], calculateCorrelationVariance(c, moments));
  }
};

// Two chains of vectors side by side where the lanes fill them, one for the
// rest: SSE2 pairs (portable), four (AVX2) or eight (AVX-512).
template <std::size_t width, bool variances>
[[gnu::always_inline]] inline void correlateGroups(GenotypeCorrelationLanes& l, std::size_t pairs, bool controls) {
  using Wide = lanes::Lanes<width, 2>;
  using Narrow = lanes::Lanes<width, 1>;
  // Each group has its own run of chunks from 0, because the controls start at a fixed offset and
  // not right behind the last case table.
  lanes::forChunks<Wide, Narrow>(pairs, CorrelateTables<variances>{l, 0});
  if (controls)
    lanes::forChunks<Wide, Narrow>(pairs, CorrelateTables<variances>{l, GenotypeCorrelationLanes::controls});
}

template <std::size_t width>
[[gnu::always_inline]] inline void correlate(GenotypeCorrelationLanes& l, std::size_t pairs, bool controls,
                                             bool variances) {
  // Tested here once per call, so that the loop over the chunks carries no branch for it.
  if (variances) {
    correlateGroups<width, true>(l, pairs, controls);
  } else {
    correlateGroups<width, false>(l, pairs, controls);
  }
}

void correlatePortable(GenotypeCorrelationLanes& l, std::size_t pairs, bool controls, bool variances) {
  correlate<2>(l, pairs, controls, variances);
}
// The templates it calls are always_inline, so their bodies are compiled here with this function's
// target; a plain call would leave them at the baseline instructions. It may run only on a
// processor with AVX2.
__attribute__((target("avx2"))) void correlateAvx2(GenotypeCorrelationLanes& l, std::size_t pairs, bool controls,
                                                   bool variances) {
  correlate<4>(l, pairs, controls, variances);
}
__attribute__((target("avx512f,avx512dq,avx512vl"))) void correlateAvx512(GenotypeCorrelationLanes& l,
                                                                          std::size_t pairs, bool controls,
                                                                          bool variances) {
  correlate<8>(l, pairs, controls, variances);
}

}  // namespace

GenotypeCorrelationKernel getGenotypeCorrelationKernel(ProcessorLevel level) {
  return selectForLevel<GenotypeCorrelationKernel>(level, correlatePortable, correlateAvx2, correlateAvx512);
}

}  // namespace quiva
