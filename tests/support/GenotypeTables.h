// Joint genotype tables written as nine cells, for the statistics' tests.
#pragma once

#include <array>
#include <cstdint>

#include "data/JointGenotypeCounts.h"

namespace quiva::test {

/// The table of the cells n(0,0), n(0,1), ..., n(2,2), row by row; total is their sum.
inline JointGenotypeCounts makeTable(const std::array<std::uint32_t, 9>& cells) {
  JointGenotypeCounts table;
  for (int k = 0; k < 9; ++k) {
    table.counts[k / 3][k % 3] = cells[k];
    table.total += cells[k];
  }
  return table;
}

}  // namespace quiva::test
