/*
 * Turns each `.fam` phenotype into a case/control status and a trait value at construction,
 * counting as it goes, so that the summary printed later works from the stored counts alone.
 */
#include "data/Subjects.h"

#include <cmath>
#include <utility>

#include "base/Output.h"

namespace quiva {

Subjects::Subjects(std::string famFileName, std::vector<FamRecord> records)
    : famFileName(std::move(famFileName)), records(std::move(records)) {
  // The parameter `records` was moved from above, so the member must be named through `this`.
  caseControls.reserve(this->records.size());
  traitValues.reserve(this->records.size());
  for (const FamRecord& record : this->records) {
    const double phenotype = record.phenotype;
    const std::uint8_t status = phenotype == 2.0 ? 2 : phenotype == 1.0 ? 1 : 0;
    caseControls.push_back(status);
    traitValues.push_back(phenotype);
    counts.cases += status == 2 ? 1 : 0;
    counts.controls += status == 1 ? 1 : 0;
    // Phenotypes 1 and 2 count here as well as among the controls or cases.
    counts.traitValues += std::isfinite(phenotype) && phenotype != -9 ? 1 : 0;
  }
}

Subjects Subjects::read(const std::string& famFileName) { return Subjects(famFileName, readFamFile(famFileName)); }

void Subjects::outputSummary() const {
  const std::uint32_t total = getNoOfSubjects();
  const std::uint32_t cases = getCounts().cases;
  const std::uint32_t missing = getNoOfMissing();
  const std::uint32_t known = total - missing;
  out("Number of subjects: ");
  out(total);
  out("\n");
  out("Number of cases: ");
  out(cases);
  // With no known status the share would be 0 / 0; 3 cases and 1 control give 75% and 25%.
  if (known != 0) {
    out(" (");
    out(static_cast<double>(cases) / known * 100);
    out("%)");
  }
  out("\n");
  out("Number of controls: ");
  out(total - cases - missing);
  if (known != 0) {
    out(" (");
    out(static_cast<double>(known - cases) / known * 100);
    out("%)");
  }
  out("\n");
  out("Number of missing: ");
  out(missing);
  out("\n");
  out("\n");
}

}  // namespace quiva
