// The quantitative trait of every subject: the phenotype column of the first
// fileset's `.fam` file as a number, for the linear regression test.
#pragma once

#include <vector>

#include "data/Subjects.h"

namespace quiva {

class QuantitiveTraits {
 public:
  /// Takes every subject's phenotype as read; one that does not read whole
  /// as a finite number is NaN. Which values count as missing is the
  /// model's decision.
  void setupQuantitiveTraits(const Subjects& subjects) { traitValues = subjects.getTraitValues(); }

  /// One value per subject, in `.fam` order.
  const std::vector<double>& getTraitValues() const { return traitValues; }

 private:
  std::vector<double> traitValues;
};

}  // namespace quiva
