// Writing the subject and covariate files of simulated regression data.
#pragma once

#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "data/CovariateData.h"
#include "support/Fileset.h"

namespace quiva::test {

/// Covariate rows "F<i> I<i> z1 .. zK" after a header "FID IID c1 .. cK";
/// an absent row is written with "NA" values (or, when `dropAbsent`, not at
/// all). The values are written with 17 significant digits, so that they are
/// read back exactly.
inline std::string covariateFileText(const std::vector<std::optional<std::vector<double>>>& rows,
                                     std::size_t noOfCovariates, bool dropAbsent = false) {
  std::ostringstream text;
  text.precision(17);
  text << "FID IID";
  for (std::size_t k = 1; k <= noOfCovariates; ++k) text << " c" << k;
  text << '\n';
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i] && dropAbsent) continue;
    text << 'F' << i << " I" << i;
    for (std::size_t k = 0; k < noOfCovariates; ++k) {
      text << ' ';
      if (rows[i]) {
        text << (*rows[i])[k];
      } else {
        text << "NA";
      }
    }
    text << '\n';
  }
  return text.str();
}

/// Writes `directory`/data.fam (subjects F<i> I<i>) and
/// `directory`/covariates.txt, and reads them back.
inline std::unique_ptr<CovariateData> makeCovariateData(const TempDir& directory,
                                                        const std::vector<std::optional<std::vector<double>>>& rows,
                                                        std::size_t noOfCovariates,
                                                        const std::string& selection = "") {
  Fileset fam{directory, "data"};
  fam.phenotypes.assign(rows.size(), "1");
  fam.writeFam();
  writeFile(directory.file("covariates.txt"), covariateFileText(rows, noOfCovariates));
  return std::make_unique<CovariateData>(directory.file("covariates.txt"), selection,
                                         Subjects::read(fam.famFileName()), -9.0);
}

}  // namespace quiva::test
