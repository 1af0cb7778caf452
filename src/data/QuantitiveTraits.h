// The quantitative trait of every subject: the phenotype column of the first
// fileset's `.fam` file, read as a number, for the linear regression test.
#pragma once

#include <string>
#include <vector>

#include "data/FamFile.h"

namespace quiva {

class QuantitiveTraits {
 public:
  /// Reads the `.fam` file that belongs to `bedFileName`. Every phenotype is
  /// kept as read; one that does not read whole as a finite number is NaN.
  /// Which values count as missing is the model's decision, so
  /// `missingTraitValue` is not used here. Ends the run when the file cannot
  /// be read.
  void setupQuantitiveTraits(const std::string& bedFileName, double missingTraitValue);
  /// The same from the records of a `.fam` file already read.
  void setupQuantitiveTraits(const std::vector<FamRecord>& records);

  /// One value per subject, in `.fam` order.
  const std::vector<double>& getTraitValues() const { return traitValues; }

 private:
  std::vector<double> traitValues;
};

}  // namespace quiva
