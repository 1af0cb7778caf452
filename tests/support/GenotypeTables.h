// Joint genotype tables written as nine cells, for the statistics' tests.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

/// The same from its rows, table[code at the first SNP][code at the second].
inline JointGenotypeCounts makeTableOfRows(const std::array<std::array<std::uint32_t, 3>, 3>& rows) {
  JointGenotypeCounts table;
  table.counts = rows;
  for (const auto& row : rows)
    for (std::uint32_t n : row) table.total += n;
  return table;
}

/// Tables for the lane kernels' tests: edge tables (empty, a single filled
/// cell, all equal, a tiny or huge reference cell, counts near 2^32) and then
/// random ones from nearly empty to large, a tenth of their cells 0.
inline std::vector<JointGenotypeCounts> laneTestTables(std::size_t count, std::uint64_t seed) {
  std::vector<JointGenotypeCounts> tables = {
      makeTable({0, 0, 0, 0, 0, 0, 0, 0, 0}),
      makeTable({10, 10, 10, 10, 10, 10, 10, 10, 10}),
      makeTable({0, 10, 10, 10, 10, 10, 10, 10, 10}),
      makeTable({1, 200, 300, 150, 80, 20, 40, 30, 2}),
      makeTable({5, 0, 0, 0, 0, 0, 0, 0, 0}),
      makeTable({0, 0, 0, 0, 7, 0, 0, 0, 0}),
      makeTable({0, 0, 0, 0, 0, 0, 0, 0, 3}),
      makeTable({4000000000u, 1, 1, 1, 1, 1, 1, 1, 1}),
      makeTable({1, 1, 1, 1, 1, 1, 1, 1, 4000000000u}),
      makeTable({1000000, 1000000, 10, 1000000, 500001, 10, 10, 10, 10}),
  };
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  while (tables.size() < count) {
    std::array<std::uint32_t, 9> cells{};
    const double scale = std::pow(10.0, 4 * unit(random));
    for (auto& cell : cells) cell = unit(random) < 0.1 ? 0 : static_cast<std::uint32_t>(scale * unit(random));
    if (unit(random) < 0.2) cells[0] = static_cast<std::uint32_t>(unit(random) * 3);
    tables.push_back(makeTable(cells));
  }
  return tables;
}

}  // namespace quiva::test
