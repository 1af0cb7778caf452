// Reading a PLINK `.fam` subject file.
#pragma once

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

/// Reads every record of `famFileName`, one line of exactly six fields each
/// (blank lines skipped). Ends the run with "Cannot read family file: ..." or
/// the field-count message on error.
std::vector<FamRecord> readFamFile(const std::string& famFileName);

}  // namespace quiva
