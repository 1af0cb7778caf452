/*
 * Stores a model's numbered parameters and its case/control statuses, and tests cross-product
 * matrices for singularity.
 */
#include "regression/Model.h"

#include <algorithm>

namespace quiva {

bool hasSingularPivot(const double* crossProducts, std::size_t n, double* work) {
  std::copy(crossProducts, crossProducts + n * n, work);
  for (std::size_t k = 0; k < n; ++k) {
    const double pivot = work[k * n + k];
    // The negated comparison also catches a NaN pivot. Two equal columns with cross products 4, 4,
    // 4, 4 leave a second pivot of 4 - 1 * 4 = 0, which is not above 4e-10.
    if (!(pivot > singularPivotTolerance * crossProducts[k * n + k])) return true;
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = work[i * n + k] / pivot;
      for (std::size_t j = k + 1; j < n; ++j) work[i * n + j] -= f * work[k * n + j];
    }
  }
  return false;
}

void Model::setParameter(unsigned int number, double value) {
  if (number >= parameters.size()) parameters.resize(number + 1, 0.0);
  parameters[number] = value;
}

void Model::setNewParameters(const unsigned int* numbers, const double* values, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) setParameter(numbers[k], values[k]);
}

void Model::updateCaseControlCovarWithMissing(const std::vector<std::uint8_t>& covariateNotMissing) {
  const std::size_t n = std::min(caseControls.size(), covariateNotMissing.size());
  for (std::size_t s = 0; s < n; ++s) {
    if (covariateNotMissing[s] == 0) caseControls[s] = 0;
  }
}

// Keeps the beta copies in step with the list. setNewParameters goes through this virtual method,
// so bulk updates reach them too.
void Model2SNPs::setParameter(unsigned int number, double value) {
  Model::setParameter(number, value);
  switch (number) {
    case 1: beta0 = value; break;
    case 2: beta1 = value; break;
    case 3: beta2 = value; break;
    case 4: beta3 = value; break;
    default: break;
  }
}

}  // namespace quiva
