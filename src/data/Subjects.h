// The subjects of a run: the first fileset's `.fam` records, read once, with
// each subject's case/control status and trait value, in `.fam` order. The
// statistics are prepared with them (the covariates are matched to them, the
// traits taken from them); nothing else reads the `.fam` file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/FamFile.h"

namespace quiva {

/// The subjects that the statistics can use.
struct SubjectCounts {
  std::uint32_t cases = 0;
  std::uint32_t controls = 0;
  /// Subjects whose phenotype is a trait value (a number other than -9).
  std::uint32_t traitValues = 0;
};

class Subjects {
 public:
  /// The subjects of `records`, as read from `famFileName`.
  Subjects(std::string famFileName, std::vector<FamRecord> records);
  /// Reads `famFileName` (ending the run as readFamFile does on error).
  static Subjects read(const std::string& famFileName);

  const std::string& getFamFileName() const { return famFileName; }
  const std::vector<FamRecord>& getRecords() const { return records; }
  std::uint32_t getNoOfSubjects() const { return static_cast<std::uint32_t>(records.size()); }
  /// Per subject: 2 case (phenotype 2), 1 control (phenotype 1), 0 missing
  /// (any other phenotype).
  const std::vector<std::uint8_t>& getCaseControls() const { return caseControls; }
  /// Per subject: the phenotype as read, NaN where it is not a number.
  const std::vector<double>& getTraitValues() const { return traitValues; }
  const SubjectCounts& getCounts() const { return counts; }
  /// Subjects with neither status 1 nor 2.
  std::uint32_t getNoOfMissing() const { return getNoOfSubjects() - counts.cases - counts.controls; }

  /// Prints the data summary's lines of the subjects: their number, the
  /// cases and controls (with their shares of the known statuses) and the
  /// missing, then an empty line.
  void outputSummary() const;

 private:
  std::string famFileName;
  std::vector<FamRecord> records;
  std::vector<std::uint8_t> caseControls;
  std::vector<double> traitValues;
  SubjectCounts counts;
};

}  // namespace quiva
