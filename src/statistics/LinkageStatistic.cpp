#include "statistics/LinkageStatistic.h"

#include "base/Output.h"

namespace quiva {

void LinkageStatistic::outputTotalCounts() {
  out("Total SNP pairs calculated: ");
  out(totalCalculated);
  out("\n");
}

}  // namespace quiva
