// The `.fam` reader: the fuzzed bytes are the file. A file read without
// error has one record per line that has fields, with that line's
// identifiers and, where the phenotype is a number, strtod's value of it. The
// records feed the case/control groups as a run builds them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "data/FamFile.h"
#include "data/GenotypePlanes.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiva::fuzz::initialise(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quiva::fuzz::writeFile("fuzz.fam", quiva::fuzz::asText(data, size));
  quiva::fuzz::runGuarded([&] {
    const std::vector<quiva::FamRecord> records = quiva::readFamFile("fuzz.fam");
    const auto lines = quiva::fuzz::splitRecords(quiva::fuzz::asText(data, size));
    if (lines.size() != records.size()) quiva::fuzz::fail("the record count differs from the lines of the file");
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::vector<std::string>& fields = lines[i];
      if (fields.size() < 6 || records[i].familyId != fields[0] || records[i].individualId != fields[1]) {
        quiva::fuzz::fail("a record differs from its line");
      }
      if (!std::isnan(records[i].phenotype) && std::strtod(fields[5].c_str(), nullptr) != records[i].phenotype) {
        quiva::fuzz::fail("a phenotype differs from strtod's value");
      }
    }
    std::vector<std::uint8_t> caseControls;
    std::uint32_t cases = 0;
    std::uint32_t controls = 0;
    for (const quiva::FamRecord& record : records) {
      if (record.familyId.empty() || record.individualId.empty()) quiva::fuzz::fail("an empty identifier");
      const std::uint8_t status = record.phenotype == 2.0 ? 2 : record.phenotype == 1.0 ? 1 : 0;
      cases += status == 2;
      controls += status == 1;
      caseControls.push_back(status);
    }
    const quiva::SubjectGroups groups(caseControls);
    if (groups.getNoOfCases() != cases || groups.getNoOfControls() != controls ||
        groups.getNoOfSubjects() != records.size()) {
      quiva::fuzz::fail("the groups do not match the records");
    }
  });
  return 0;
}
