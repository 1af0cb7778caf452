// Reading a PLINK `.fam` subject file.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace quiva {

struct FamRecord {
  std::string familyId;
  std::string individualId;
  /// The phenotype field as a number; NaN when it does not read whole as a
  /// finite decimal number (for example "NA").
  double phenotype;
};

/// The most subjects a `.fam` file may hold: subjects are counted in 32 bits.
inline constexpr std::uint64_t maxNoOfSubjects = std::numeric_limits<std::uint32_t>::max();

/// Reads every record of `famFileName`, one line of at least six fields each
/// (blank lines skipped; fields after the sixth are ignored, as PLINK does).
/// Ends the run with "Cannot read family file: ...", the field-count
/// message, or "Too many subjects in family file: ..." past `maxRecords`
/// records (lowered only by tests) on error.
std::vector<FamRecord> readFamFile(const std::string& famFileName, std::uint64_t maxRecords = maxNoOfSubjects);

}  // namespace quiva
