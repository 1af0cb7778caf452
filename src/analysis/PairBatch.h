// The tables of several consecutive pairs of one first SNP, counted before
// the first of them is evaluated, so that a statistic can compute the costly
// part of all of them at once, one pair per vector lane. The pairs are still
// evaluated and written one by one, in the usual order, each with its own
// tables in the driver's two tables as for an unbatched pair.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "data/JointGenotypeCounts.h"

namespace quiva {

/// The place of a pair that was not counted in a batch.
constexpr std::size_t noBatchPair = ~std::size_t{0};

struct PairBatch {
  static constexpr std::size_t capacity = 16;

  std::array<JointGenotypeCounts, capacity> cases;
  std::array<JointGenotypeCounts, capacity> controls;
  /// The pairs' SNP numbers: every pair of a batch has the same first SNP.
  std::uint32_t firstSNP = 0;
  std::array<std::uint32_t, capacity> secondSNPs{};
  std::size_t size = 0;
  /// The next pair to be evaluated.
  std::size_t next = 0;
  /// Changes with every new batch, so that a statistic knows whether it has
  /// prepared this one.
  std::uint64_t generation = 0;
};

}  // namespace quiva
