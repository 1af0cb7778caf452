// The rows of a quiva results file, scored by one p-value column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quiva::plot {

struct Pair {
  std::uint32_t snp1 = 0, snp2 = 0;
  std::uint32_t chromosome1 = 0, chromosome2 = 0;
  std::uint64_t bp1 = 0, bp2 = 0;
  std::string id1, id2;
  /// The p-value as the file writes it.
  std::string pText;
  /// -log10 p; NaN for NA, infinity for p = 0.
  double score = 0;
  /// Its line in the results file, for messages.
  std::uint64_t line = 0;
};

struct Results {
  std::string fileName;
  /// The p-value column the pairs are scored by.
  std::string column;
  std::vector<Pair> pairs;
};

/// Reads the results file; `column` empty takes the first column whose name
/// ends in "_P".
Results readResults(const std::string& fileName, const std::string& column);

}  // namespace quiva::plot
