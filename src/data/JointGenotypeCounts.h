// The joint genotypes of one SNP pair in one group of subjects.
#pragma once

#include <array>
#include <cstdint>

namespace quiva {

/// Genotype code: copies of the minor allele (0, 1, 2), or 3 for missing.
using GenotypeCode = std::uint8_t;
constexpr GenotypeCode missingGenotype = 3;

/// Which of a pair's two tables, the cases' and the controls', are meant.
enum class GenotypeTables : std::uint8_t { none = 0, cases = 1, controls = 2, both = 3 };

constexpr GenotypeTables operator|(GenotypeTables a, GenotypeTables b) {
  return static_cast<GenotypeTables>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool includesCases(GenotypeTables tables) { return (static_cast<std::uint8_t>(tables) & 1) != 0; }
constexpr bool includesControls(GenotypeTables tables) { return (static_cast<std::uint8_t>(tables) & 2) != 0; }

struct JointGenotypeCounts {
  /// Subjects counted; always the sum of the nine cells.
  std::uint32_t total = 0;
  /// counts[g1][g2]: subjects with code g1 at the first SNP and g2 at the second.
  std::array<std::array<std::uint32_t, 3>, 3> counts{};

  void resetCounts() {
    total = 0;
    counts = {};
  }

  /// Adds one subject unless either genotype is missing.
  void addCount(GenotypeCode g1, GenotypeCode g2) {
    if (g1 == missingGenotype || g2 == missingGenotype) return;
    ++total;
    ++counts[g1][g2];
  }
};

}  // namespace quiva
