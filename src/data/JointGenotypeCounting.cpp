#include "data/JointGenotypeCounting.h"

#include <array>

namespace quiva {

namespace {

/// Cells of one status: 4 x 4 genotype codes, missing (3) included.
constexpr std::size_t cellsPerStatus = 16;

void copyCells(const std::uint32_t* cells, JointGenotypeCounts& table) {
  table.total = 0;
  for (std::size_t g1 = 0; g1 < 3; ++g1) {
    for (std::size_t g2 = 0; g2 < 3; ++g2) {
      const std::uint32_t count = cells[g1 * 4 + g2];
      table.counts[g1][g2] = count;
      table.total += count;
    }
  }
}

}  // namespace

void countJointGenotypes(const GenotypeCode* snp1, const GenotypeCode* snp2, const std::uint8_t* caseControls,
                         std::uint32_t noOfSubjects, JointGenotypeCounts& cases, JointGenotypeCounts& controls) {
  // One counter per (status, g1, g2), so the loop has no branch: the cells of
  // a missing genotype and of status 0 are simply never copied out. Statuses
  // are 0..2 and codes 0..3; the masks only keep any other value in bounds.
  std::array<std::uint32_t, 4 * cellsPerStatus> cells{};
  for (std::uint32_t i = 0; i < noOfSubjects; ++i) {
    ++cells[(caseControls[i] & 3u) * cellsPerStatus + (snp1[i] & 3u) * 4 + (snp2[i] & 3u)];
  }
  copyCells(cells.data() + 2 * cellsPerStatus, cases);
  copyCells(cells.data() + 1 * cellsPerStatus, controls);
}

}  // namespace quiva
