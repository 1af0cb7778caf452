// The SVG picture of a results file: a per-SNP panel over a genome-by-genome
// map of the pairs, a colour scale, and a circle of the strongest pairs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Genome.h"
#include "Results.h"
#include "SnpBest.h"

namespace quiva::plot {

struct Picture {
  const Results& results;
  /// Covers every chromosome and position of the results and the SNPs.
  const Genome& genome;
  const std::vector<SnpBest>& snps;
  /// What the axes come from, for the subtitle ("example.bed: 100 SNPs").
  std::string axesNote;
  /// The run's p-value threshold for the column and the pairs it tested.
  std::optional<double> thresholdP;
  std::optional<std::uint64_t> pairsTested;
  /// How many of the strongest pairs are named on the map and linked in the circle.
  std::size_t labels = 10;
  std::size_t links = 50;
};

/// The family-wise error rate of the Bonferroni line.
inline constexpr double bonferroniAlpha = 0.05;

std::string makeSvg(const Picture& picture);

}  // namespace quiva::plot
