// The covariates of the regression tests: a text file of family identifier,
// individual identifier and covariate columns (covariate 1 is the third
// column), with an optional header of names. The selected covariates are
// matched to the run's subjects and delivered in `.fam` order, with a flag per
// subject that says whether all its selected values are present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/Subjects.h"

namespace quiva {

class CovariateData {
 public:
  /// Reads `covariateFileName` and matches its rows to `subjects`.
  /// `covariateSelection` is a comma-separated list of covariate numbers,
  /// names and ranges (a-b), empty for all covariates. A value equal to
  /// `missingValue`, or one that does not read whole as a finite number,
  /// is missing. The covariate file is read once, so that it may be a pipe.
  /// Ends the run with a message on any error.
  CovariateData(const std::string& covariateFileName, const std::string& covariateSelection,
                const Subjects& subjects, double missingValue);

  /// Subjects (`.fam` records) and selected covariates per subject.
  std::size_t getNoOfSubjects() const { return covariateNotMissing.size(); }
  std::size_t getNoOfCovariates() const { return noOfCovariates; }

  /// All values, subject after subject, each subject's selected covariates in
  /// increasing covariate number: getNoOfSubjects() x getNoOfCovariates().
  const std::vector<double>& getCovariateValues() const { return covariateValues; }
  /// The values of subject `subject` (0-based, `.fam` order).
  const double* getSubjectValues(std::size_t subject) const {
    return covariateValues.data() + subject * noOfCovariates;
  }
  /// Per subject: 1 when it has a row and none of its selected values is
  /// missing, 0 otherwise.
  const std::vector<std::uint8_t>& getCovariateNotMissing() const { return covariateNotMissing; }

 private:
  std::vector<double> covariateValues;
  std::vector<std::uint8_t> covariateNotMissing;
  std::size_t noOfCovariates = 0;
};

/// Whether a header field reads as a covariate value rather than a name: its
/// leading characters convert to a nonzero (or not-a-number) double, or it
/// begins with "0" or "-0".
bool covariateFieldLooksLikeNumber(const std::string& field);

}  // namespace quiva
