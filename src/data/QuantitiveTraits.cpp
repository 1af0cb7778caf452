#include "data/QuantitiveTraits.h"

#include "data/DescriptionOfSNPs.h"
#include "data/FamFile.h"

namespace quiva {

void QuantitiveTraits::setupQuantitiveTraits(const std::string& bedFileName, const double& /*missingTraitValue*/) {
  const std::vector<FamRecord> records = readFamFile(replaceBedExtension(bedFileName, ".fam"));
  traitValues.clear();
  traitValues.reserve(records.size());
  for (const FamRecord& record : records) traitValues.push_back(record.phenotype);
}

}  // namespace quiva
