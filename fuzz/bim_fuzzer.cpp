// The `.bim` reader: the fuzzed bytes are the file. A file read without
// error has one SNP per line that has fields, each with the line's name;
// in one fileset the second window's descriptions are the first's, and a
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
    one.readBimFile("fuzz.bed", false);
    const std::uint32_t noOfSNPs = one.getNoOfSNPs(false);
    const auto records = quiva::fuzz::splitRecords(quiva::fuzz::asText(data, size));
    if (records.size() != noOfSNPs) quiva::fuzz::fail("the SNP count differs from the lines of the file");
    for (std::uint32_t snp = 1; snp <= noOfSNPs; ++snp) {
      if (records[snp - 1].size() != 6 || one.getSNP1Info(snp).name != records[snp - 1][1]) {
        quiva::fuzz::fail("an SNP differs from its line");
      }
      const quiva::SNPInfo& info = one.getSNP1Info(snp);
      if (&info != &one.getSNP2Info(snp)) quiva::fuzz::fail("the two windows' descriptions disagree");
      if (info.name.empty()) quiva::fuzz::fail("an SNP without a name");
    }

    quiva::DescriptionOfSNPs two(false);
    two.readBimFile("fuzz.bed", false);
    two.readBimFile("fuzz.bed", true);
    if (two.getNoOfSNPs(false) != noOfSNPs || two.getNoOfSNPs(true) != noOfSNPs) {
      quiva::fuzz::fail("a second read gives another count");
    }
    if (noOfSNPs > 0 && two.getSNP2Info(noOfSNPs).name != one.getSNP1Info(noOfSNPs).name) {
      quiva::fuzz::fail("the second fileset's last SNP differs");
    }
  });
  return 0;
}
