#include "main/TestFamily.h"

namespace quiva {

void addGenotypeTableFamilies(TestFamilies& /*families*/) {}

}  // namespace quiva
