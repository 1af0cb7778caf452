// The covariate file with a selection string, matched against a `.fam` file.
//
// Input: the selection, NUL, the covariate file, and optionally NUL and the
// `.fam` file; without it the `.fam` file lists subjects F1 I1 to F4 I4.
// A file read without error gives every subject a value per selected
// covariate; a subject flagged complete has none missing, and a subject
// without a row has the missing value throughout.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "data/CovariateData.h"
#include "data/Subjects.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiva::fuzz::initialise(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quiva::fuzz::asText(data, size);
  const std::size_t first = text.find('\0');
  if (first == std::string_view::npos) return -1;
  const std::string selection(text.substr(0, first));
  std::string_view covariates = text.substr(first + 1);
  std::string_view fam = "F1 I1 0 0 1 2\nF2 I2 0 0 1 1\nF3 I3 0 0 1 2\nF4 I4 0 0 1 1\n";
  const std::size_t second = covariates.find('\0');
  if (second != std::string_view::npos) {
    fam = covariates.substr(second + 1);
    covariates = covariates.substr(0, second);
  }
  quiva::fuzz::writeFile("fuzz.cov", covariates);
  quiva::fuzz::writeFile("fuzz.fam", fam);

  constexpr double missingValue = -9;
  quiva::fuzz::runGuarded([&] {
    const quiva::Subjects subjects = quiva::Subjects::read("fuzz.fam");
    const quiva::CovariateData data("fuzz.cov", selection, subjects, missingValue);
    const std::size_t noOfSubjects = subjects.getNoOfSubjects();
    const std::size_t noOfCovariates = data.getNoOfCovariates();
    if (data.getNoOfSubjects() != noOfSubjects || data.getCovariateNotMissing().size() != noOfSubjects ||
        data.getCovariateValues().size() != noOfSubjects * noOfCovariates) {
      quiva::fuzz::fail("the covariate lists do not match the subjects");
    }
    for (std::size_t subject = 0; subject < noOfSubjects; ++subject) {
      const std::uint8_t complete = data.getCovariateNotMissing()[subject];
      if (complete > 1) quiva::fuzz::fail("a flag other than 0 or 1");
      const double* values = data.getSubjectValues(subject);
      for (std::size_t k = 0; k < noOfCovariates; ++k) {
        if (complete == 1 && (!std::isfinite(values[k]) || values[k] == missingValue)) {
          quiva::fuzz::fail("a subject flagged complete has a missing value");
        }
      }
    }
  });
  return 0;
}
