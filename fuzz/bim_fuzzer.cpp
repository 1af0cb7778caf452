// The `.bim` reader: the fuzzed bytes are the file. A file read without
// error has one SNP per line that has fields, each with the line's name;
// every SNP must be reachable through both cursors and by number, and a
// second fileset's read must give the same count.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "data/DescriptionOfSNPs.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiva::fuzz::initialise(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  quiva::fuzz::writeFile("fuzz.bim", quiva::fuzz::asText(data, size));
  quiva::fuzz::runGuarded([&] {
    quiva::DescriptionOfSNPs one(true);
    one.setUpSNPDesciptionData("fuzz.bed", false);
    const std::uint32_t noOfSNPs = one.getNoOfSNPs(false);
    const auto records = quiva::fuzz::splitRecords(quiva::fuzz::asText(data, size));
    if (records.size() != noOfSNPs) quiva::fuzz::fail("the SNP count differs from the lines of the file");
    for (std::uint32_t snp = 1; snp <= noOfSNPs; ++snp) {
      if (records[snp - 1].size() != 6 || one.getSNP1Info(snp).name != records[snp - 1][1]) {
        quiva::fuzz::fail("an SNP differs from its line");
      }
      one.setSNP1DescIterator(snp);
      one.setSNP2DescIterator(snp);
      const quiva::SNPInfo& info = one.getSNP1Info();
      if (&info != &one.getSNP2Info() || &info != &one.getSNP1Info(snp) || &info != &one.getSNP2Info(snp)) {
        quiva::fuzz::fail("the cursors disagree");
      }
      if (info.name.empty()) quiva::fuzz::fail("an SNP without a name");
    }

    quiva::DescriptionOfSNPs two(false);
    two.setUpSNPDesciptionData("fuzz.bed", false);
    two.setUpSNPDesciptionData("fuzz.bed", true);
    if (two.getNoOfSNPs(false) != noOfSNPs || two.getNoOfSNPs(true) != noOfSNPs) {
      quiva::fuzz::fail("a second read gives another count");
    }
    if (noOfSNPs > 0) two.setSNP2DescIterator(noOfSNPs);
    // Past the last SNP: an error exit.
    two.setSNP1DescIterator(noOfSNPs + 1);
    quiva::fuzz::fail("a cursor stood beyond the last SNP");
  });
  return 0;
}
