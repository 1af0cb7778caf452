// Genotype tables laid out for lane kernels (structure of arrays: cell k of
// table t at [k][t]), and setAdjustedCounts done lane by lane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "analysis/PairBatch.h"
#include "data/JointGenotypeCounts.h"
#include "numeric/Lanes.h"

namespace quiva {

/// Up to `capacity` tables' counts, cells row by row.
template <std::size_t capacity>
struct CountLanes {
  static_assert(capacity % 8 == 0, "whole vectors of every level");
  alignas(64) std::uint32_t counts[9][capacity];
  alignas(64) std::uint32_t total[capacity];

  void set(std::size_t t, const JointGenotypeCounts& table) {
    for (std::size_t k = 0; k < 9; ++k) counts[k][t] = table.counts[k / 3][k % 3];
    total[t] = table.total;
  }
  /// The cases' tables of `batch` and, with `controls`, its controls': pair
  /// k's at k and PairBatch::capacity + k.
  void setBatch(const PairBatch& batch, bool controls) {
    static_assert(capacity >= 2 * PairBatch::capacity, "room for both groups");
    for (std::size_t k = 0; k < batch.size; ++k) {
      set(k, batch.cases[k]);
      if (controls) set(PairBatch::capacity + k, batch.controls[k]);
    }
  }

  /// Table t's cells and total as doubles, in the lanes of L from t on.
  template <typename L>
  [[gnu::always_inline]] void load(std::size_t t, L (&cells)[9], L& tableTotal) const {
    for (std::size_t k = 0; k < 9; ++k) cells[k] = lanes::loadCounts<L>(&counts[k][t]);
    tableTotal = lanes::loadCounts<L>(&total[t]);
  }

  /// The same cells as setAdjustedCounts(false, table, false) leaves them:
  /// 0.5 added to every cell of a table with a zero cell.
  template <typename L>
  [[gnu::always_inline]] void loadCorrected(std::size_t t, L (&cells)[9]) const;
};

namespace lanes {

/// AdjustedJointGenotypeCounts::setAdjustedCounts on the lanes of `c` (counts
/// on entry, adjusted cells on return, row by row), with the same operations
/// in the same order.
template <typename L, bool rescale>
[[gnu::always_inline]] inline void adjustCounts(L (&c)[9], const L& total, const MaskOf<L>& alwaysCorrect) {
  MaskOf<L> anyZero = c[0] == 0.0;
  for (std::size_t k = 1; k < 9; ++k) anyZero = anyZero | (c[k] == 0.0);
  const MaskOf<L> corrected = alwaysCorrect | anyZero;
  const L addend = select(corrected, splat<L>(0.5), splat<L>(0.0));
  for (L& cell : c) cell = cell + addend;
  if constexpr (rescale) {
    // c[0] / total < 0.01 as computed; the division only where the products
    // with a margin far beyond any rounding do not settle it.
    MaskOf<L> low = c[0] < 0.0099 * total;
    if (anyLane(low | (c[0] < 0.0101 * total))) low = c[0] / total < 0.01;
    if (anyLane(low)) {
      L others = splat<L>(0.0);
      for (std::size_t k = 1; k < 9; ++k) others = others + c[k];
      const L factor = total / (0.01 * total + others);
      for (std::size_t k = 1; k < 9; ++k) c[k] = select(low, c[k] * factor, c[k]);
      c[0] = select(low, 0.01 * total * factor, c[0]);
    }
  }
}

}  // namespace lanes

template <std::size_t capacity>
template <typename L>
[[gnu::always_inline]] inline void CountLanes<capacity>::loadCorrected(std::size_t t, L (&cells)[9]) const {
  L tableTotal;
  load(t, cells, tableTotal);
  lanes::adjustCounts<L, false>(cells, tableTotal, lanes::noLane<L>());
}

}  // namespace quiva
