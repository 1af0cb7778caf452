/*
 * Turns a subject file into records in the order of its lines, keeping the two identifiers and the
 * phenotype of each, and ends the run when there are more records than the limit.
 */
#include "data/FamFile.h"

#include <fstream>
#include <limits>
#include <utility>

#include "data/InputFile.h"
#include "data/TextParsing.h"
#include "base/Output.h"

namespace quiva {

std::vector<FamRecord> readFamFile(const std::string& famFileName, std::uint64_t maxRecords) {
  std::ifstream famFile;
  openInputChecked(famFile, famFileName, "family file");

  std::vector<FamRecord> records;
  RecordLineReader reader(famFile, famFileName, 6, true);
  while (reader.readRecord()) {
    if (records.size() >= maxRecords) {
      fail("Too many subjects in family file: " + famFileName + " (at most " + std::to_string(maxRecords) + ")!\n");
    }
    const std::vector<std::string_view>& fields = reader.getFields();
    FamRecord record{std::string(fields[0]), std::string(fields[1]),
                     std::numeric_limits<double>::quiet_NaN()};
    // The result needs no test: for a field such as "NA" the NaN set above remains.
    parseFiniteDecimal(fields[5], record.phenotype);
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace quiva
