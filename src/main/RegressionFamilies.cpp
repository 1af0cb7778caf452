#include "main/TestFamily.h"

namespace quiva {

void addRegressionFamilies(TestFamilies& /*families*/) {}

}  // namespace quiva
