/*
 * Fills the trait vector with one phenotype per `.fam` record, in record order, replacing earlier
 * values; the overload that takes a file name first reads the records from the `.fam` file beside
 * the `.bed` file.
 */
#include "data/QuantitiveTraits.h"

#include "data/DescriptionOfSNPs.h"
#include "data/FamFile.h"

namespace quiva {

void QuantitiveTraits::setupQuantitiveTraits(const std::string& bedFileName, double /*missingTraitValue*/) {
  setupQuantitiveTraits(readFamFile(replaceBedExtension(bedFileName, ".fam")));
}

void QuantitiveTraits::setupQuantitiveTraits(const std::vector<FamRecord>& records) {
  traitValues.clear();
  traitValues.reserve(records.size());
  for (const FamRecord& record : records) traitValues.push_back(record.phenotype);
}

}  // namespace quiva
