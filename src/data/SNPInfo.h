#pragma once

#include <cstdint>
#include <string>

namespace quiva {

/// One SNP of a `.bim` file.
struct SNPInfo {
  /// Chromosome as a number: 1-22, X = 23, Y = 24, XY = 25, MT = 26, 0 unknown.
  std::uint32_t chromosome = 0;
  /// The SNP identifier.
  std::string name;
  /// Base-pair position.
  std::uint32_t bpPosition = 0;
};

}  // namespace quiva
