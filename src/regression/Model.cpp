#include "regression/Model.h"

#include <algorithm>

namespace quiva {

void Model::setParameter(const unsigned int& number, const double& value) {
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

void Model2SNPs::setParameter(const unsigned int& number, const double& value) {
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
