#include "statistics/BoostLikelihood.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quiva {

namespace {

// cell[i][j][k]: first SNP genotype i, second SNP genotype j, k = 0 cases, 1 controls.
using Cells = std::array<std::array<std::array<double, 2>, 3>, 3>;

Cells combine(const JointGenotypeCounts& cases, const JointGenotypeCounts& controls) {
  Cells cells{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      cells[i][j][0] = cases.counts[i][j];
      cells[i][j][1] = controls.counts[i][j];
    }
  }
  return cells;
}

double nLogN(double n) { return n > 0 ? n * std::log(n) : 0.0; }

// The fit stops, as PLINK 1.9's does, once a cycle moves the 18 fitted
// counts by less than this in all.
constexpr double fittedCountChangeLimit = 0.001;
constexpr int maximumFittingCycles = 100000;

}  // namespace

CountEntropyTable::CountEntropyTable(std::uint32_t largestCount) : values(std::size_t{largestCount} + 1) {
  for (std::uint32_t n = 1; n <= largestCount; ++n) values[n] = nLogN(n);
}

unsigned boostDegreesOfFreedom(const JointGenotypeCounts& cases, const JointGenotypeCounts& controls) {
  unsigned rows = 0;
  unsigned columns = 0;
  for (int a = 0; a < 3; ++a) {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    for (int b = 0; b < 3; ++b) {
      row += cases.counts[a][b] + controls.counts[a][b];
      column += cases.counts[b][a] + controls.counts[b][a];
    }
    rows += row > 0;
    columns += column > 0;
  }
  if (rows == 0 || columns == 0) return 0;
  return (rows - 1) * (columns - 1);
}

KirkwoodBound kirkwoodBound(const JointGenotypeCounts& cases, const JointGenotypeCounts& controls,
                            const CountEntropyTable& entropies) {
  const std::uint32_t total = cases.total + controls.total;
  if (total == 0) return {};
  // Margins: pair cells n_ij, first SNP by group n_ik, second SNP by group n_jk.
  std::array<std::array<std::uint32_t, 3>, 3> pairCells;
  std::array<std::array<std::uint32_t, 2>, 3> firstByGroup{};
  std::array<std::array<std::uint32_t, 2>, 3> secondByGroup{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      const std::uint32_t a = cases.counts[i][j];
      const std::uint32_t b = controls.counts[i][j];
      pairCells[i][j] = a + b;
      firstByGroup[i][0] += a;
      firstByGroup[i][1] += b;
      secondByGroup[j][0] += a;
      secondByGroup[j][1] += b;
    }
  }
  // sum n ln q over the cells is the two-way margins' entropies minus the
  // one-way ones; Z normalises q = n_ij n_ik n_jk / (n_i n_j n_k). The n ln n
  // terms go into one independent sum per genotype: one chain of additions
  // would be the bound's critical path, and the bound only screens, its
  // rounding far inside the screen's margin.
  std::array<double, 3> entropySums;
  std::array<double, 3> firstInverse;
  std::array<std::array<double, 2>, 3> secondShare;
  for (int a = 0; a < 3; ++a) {
    const std::uint32_t first = firstByGroup[a][0] + firstByGroup[a][1];
    const std::uint32_t second = secondByGroup[a][0] + secondByGroup[a][1];
    const double cells = entropies(cases.counts[a][0]) + entropies(controls.counts[a][0]) +
                         entropies(cases.counts[a][1]) + entropies(controls.counts[a][1]) +
                         (entropies(cases.counts[a][2]) + entropies(controls.counts[a][2]));
    const double twoWay = entropies(pairCells[a][0]) + entropies(pairCells[a][1]) + entropies(pairCells[a][2]) +
                          (entropies(firstByGroup[a][0]) + entropies(firstByGroup[a][1])) +
                          (entropies(secondByGroup[a][0]) + entropies(secondByGroup[a][1]));
    const double oneWay = entropies(first) + entropies(second);
    entropySums[a] = (cells - twoWay) + oneWay;
    // An empty genotype has no cells to weigh: its factors stay 0.
    firstInverse[a] = first > 0 ? 1.0 / first : 0.0;
    const double secondInverse = second > 0 ? 1.0 / second : 0.0;
    secondShare[a] = {secondByGroup[a][0] * secondInverse, secondByGroup[a][1] * secondInverse};
  }
  double normaliser = 0;
  for (int k = 0; k < 2; ++k) {
    const double groupTotal = k == 0 ? cases.total : controls.total;
    if (groupTotal == 0) continue;
    double groupSum = 0;
    for (int i = 0; i < 3; ++i) {
      const double row = pairCells[i][0] * secondShare[0][k] + pairCells[i][1] * secondShare[1][k] +
                         pairCells[i][2] * secondShare[2][k];
      groupSum += row * firstByGroup[i][k] * firstInverse[i];
    }
    normaliser += groupSum / groupTotal;
  }
  const double groupEntropy = entropies(cases.total) + entropies(controls.total) - entropies(total);
  return {(entropySums[0] + entropySums[1]) + (entropySums[2] + groupEntropy), static_cast<double>(total), normaliser};
}

double homogeneousLikelihoodRatio(const JointGenotypeCounts& cases, const JointGenotypeCounts& controls) {
  const Cells observed = combine(cases, controls);
  std::array<std::array<double, 3>, 3> pairMargin{};
  std::array<std::array<double, 2>, 3> firstMargin{};
  std::array<std::array<double, 2>, 3> secondMargin{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 2; ++k) {
        pairMargin[i][j] += observed[i][j][k];
        firstMargin[i][k] += observed[i][j][k];
        secondMargin[j][k] += observed[i][j][k];
      }
    }
  }
  Cells fitted;
  for (auto& plane : fitted)
    for (auto& cell : plane) cell = {1.0, 1.0};
  auto scale = [](double& value, double target, double current) { value = current > 0 ? value * (target / current) : 0.0; };
  for (int cycle = 0; cycle < maximumFittingCycles; ++cycle) {
    const Cells before = fitted;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        const double current = fitted[i][j][0] + fitted[i][j][1];
        for (int k = 0; k < 2; ++k) scale(fitted[i][j][k], pairMargin[i][j], current);
      }
    }
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 2; ++k) {
        const double current = fitted[i][0][k] + fitted[i][1][k] + fitted[i][2][k];
        for (int j = 0; j < 3; ++j) scale(fitted[i][j][k], firstMargin[i][k], current);
      }
    }
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 2; ++k) {
        const double current = fitted[0][j][k] + fitted[1][j][k] + fitted[2][j][k];
        for (int i = 0; i < 3; ++i) scale(fitted[i][j][k], secondMargin[j][k], current);
      }
    }
    double change = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 2; ++k) change += std::fabs(fitted[i][j][k] - before[i][j][k]);
    if (change < fittedCountChangeLimit) break;
  }
  double statistic = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 2; ++k)
        if (observed[i][j][k] > 0) statistic += observed[i][j][k] * std::log(observed[i][j][k] / fitted[i][j][k]);
  // Never below 0 but by rounding, where a table has no three-way term at all.
  return std::max(0.0, 2.0 * statistic);
}

}  // namespace quiva
