// The `.bed` header and the SNP windows of all three memory modes over a
// small fuzzed `.bed` file, and a whole run over it with a generated `.bim`
// and `.fam`.
//
// Input: six parameter bytes, then one status byte per four subjects, then
// the `.bed` file:
//   byte 0: subjects n = byte % 160;  byte 1: SNPs of the `.bim` file, % 12;
//   bytes 2, 3: the window's first and last SNP, each % (SNPs + 2), so that
//   they may lie outside; byte 4: bit 0 checks the file's size first (as a
//   run does), bits 1-2 the run's memory option, bit 3 runs quiva;
//   byte 5: the run's first SNP of its first window, % (SNPs + 2).
// Status bits: two per subject, 1 control, 2 case, else missing.
//
// Every genotype list a window delivers is checked against a decoder of the
// harness's own, and every joint genotype table counted from the windows'
// bit-planes against a plain count; a window must fail exactly when the file
// lacks a block of the window or has a bad header, and a run exactly when
// its files or windows are broken or no subject is a case or a control.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "data/BedFile.h"
#include "data/GenotypePlanes.h"
#include "data/SNPWindow.h"
#include "main/Quiva.h"

namespace {

using quiva::GenotypeCode;
using quiva::fuzz::fail;

struct Input {
  std::uint32_t noOfSubjects;
  std::uint32_t noOfSNPs;
  std::uint32_t start;
  std::uint32_t end;
  std::uint8_t flags;
  std::uint32_t runStart;
  std::vector<std::uint8_t> caseControls;
  std::string_view bed;

  std::uint64_t bytesPerSNP() const { return (std::uint64_t{noOfSubjects} + 3) / 4; }
  bool headerValid() const {
    return bed.size() >= 3 && static_cast<std::uint8_t>(bed[0]) == 0x6C && static_cast<std::uint8_t>(bed[1]) == 0x1B &&
           bed[2] != 0;
  }
  /// Whether the file holds SNP `snp` (1-based) whole.
  bool holds(std::uint32_t snp) const { return 3 + std::uint64_t{snp} * bytesPerSNP() <= bed.size(); }
  /// The harness's own decoding of subject `subject` at SNP `snp`.
  GenotypeCode code(std::uint32_t snp, std::uint32_t subject) const {
    static constexpr std::array<GenotypeCode, 4> codeOfPair = {2, 3, 1, 0};
    const auto byte = static_cast<std::uint8_t>(bed[3 + (snp - 1) * bytesPerSNP() + subject / 4]);
    return codeOfPair[(byte >> (2 * (subject % 4))) & 3];
  }
};

void checkList(const Input& input, std::uint32_t snp, const GenotypeCode* list) {
  if (!input.holds(snp)) fail("a window delivered an SNP that the file does not hold");
  for (std::uint32_t i = 0; i < input.noOfSubjects; ++i) {
    if (list[i] != input.code(snp, i)) fail("a genotype list differs from the file");
  }
}

void checkCounts(const Input& input, const quiva::SubjectGroups& groups, std::uint32_t snp1, std::uint32_t snp2,
                 const quiva::SNPPlanes& planes1, const quiva::SNPPlanes& planes2) {
  quiva::JointGenotypeCounts cases, controls, expectedCases, expectedControls;
  quiva::countJointGenotypesFromPlanes(planes1, planes2, groups.getCaseWords(), groups.getControlWords(), cases,
                                       controls);
  for (std::uint32_t i = 0; i < input.noOfSubjects; ++i) {
    if (input.caseControls[i] == 2) expectedCases.addCount(input.code(snp1, i), input.code(snp2, i));
    if (input.caseControls[i] == 1) expectedControls.addCount(input.code(snp1, i), input.code(snp2, i));
  }
  if (cases.total != expectedCases.total || cases.counts != expectedCases.counts ||
      controls.total != expectedControls.total || controls.counts != expectedControls.counts) {
    fail("joint genotype counts from the planes differ from a plain count");
  }
}

/// Walks `window` twice over the window's SNPs; true when it got through.
bool walk(const Input& input, const quiva::SubjectGroups& groups, quiva::SNPWindow& window) {
  for (int pass = 0; pass < 2; ++pass) {
    window.startWindowAtStart();
    for (std::uint32_t snp = input.start;; ++snp) {
      checkList(input, snp, window.getCurrentSNP());
      checkCounts(input, groups, snp, snp, window.getCurrentPlanes(), window.getCurrentPlanes());
      if (snp >= input.end) break;
      window.moveToNextSNP();
    }
  }
  std::unique_ptr<quiva::SNPWindow> cursor = window.makeCursor();
  checkList(input, input.start, cursor->getCurrentSNP());
  return true;
}

/// The pair loop of a run: a first window read from the file against a stored second one.
void walkPairs(const Input& input, const quiva::SubjectGroups& groups) {
  quiva::SNPWindowReadFromFile first(input.noOfSubjects, input.start, "fuzz.bed", true, &groups);
  quiva::SNPWindowStoreAllData second(input.noOfSubjects, input.start, "fuzz.bed", input.end, &groups);
  for (std::uint32_t snp1 = input.start;; ++snp1) {
    second.startWindowAtStart();
    for (std::uint32_t snp2 = input.start;; ++snp2) {
      checkCounts(input, groups, snp1, snp2, first.getCurrentPlanes(), second.getCurrentPlanes());
      if (snp2 >= input.end) break;
      second.moveToNextSNP();
    }
    if (snp1 >= input.end) break;
    first.moveToNextSNP();
  }
}

void checkWindows(const Input& input) {
  const quiva::SubjectGroups groups(input.caseControls);
  const bool windowValid = input.start >= 1 && input.end >= input.start;
  const bool readable = input.headerValid() && windowValid && input.holds(input.end);
  const std::uint32_t n = input.noOfSubjects;
  const bool walkedFromFile = quiva::fuzz::runGuarded([&] {
    quiva::SNPWindowReadFromFile window(n, input.start, "fuzz.bed", true, &groups);
    if (windowValid) walk(input, groups, window);
  });
  const bool walkedBinary = quiva::fuzz::runGuarded([&] {
    quiva::SNPWindowStoreAllDataBinary window(n, input.start, "fuzz.bed", input.end, &groups);
    walk(input, groups, window);
  });
  const bool walkedStored = quiva::fuzz::runGuarded([&] {
    quiva::SNPWindowStoreAllData window(n, input.start, "fuzz.bed", input.end, &groups);
    walk(input, groups, window);
  });
  if (windowValid && walkedFromFile != readable) fail("-mem0 window: success does not match the file");
  if (walkedBinary != readable) fail("-mem1 window: success does not match the file");
  if (walkedStored != readable) fail("-mem2 window: success does not match the file");
  if (readable) {
    if (!quiva::fuzz::runGuarded([&] { walkPairs(input, groups); })) fail("the pair walk failed");
  }
}

void runQuivaOnFiles(const Input& input) {
  std::string bim;
  for (std::uint32_t k = 1; k <= input.noOfSNPs; ++k) {
    bim += "1 rs" + std::to_string(k) + " 0 " + std::to_string(1000 * k) + " A C\n";
  }
  quiva::fuzz::writeFile("fuzz.bim", bim);
  std::string fam;
  for (std::uint32_t i = 0; i < input.noOfSubjects; ++i) {
    const std::uint8_t status = input.caseControls[i];
    fam += "F" + std::to_string(i) + " I" + std::to_string(i) + " 0 0 1 " +
           (status == 2 ? "2" : status == 1 ? "1" : "-9") + "\n";
  }
  quiva::fuzz::writeFile("fuzz.fam", fam);

  const char* memory[] = {"-mem0", "-mem1", "-mem2", "-mem1"};
  std::vector<std::string> arguments = {"quiva", memory[(input.flags >> 1) & 3],
                                        "-snp1", std::to_string(input.runStart),
                                        "0", "-snp2",
                                        std::to_string(input.start), std::to_string(input.end),
                                        "-je-th", "1",
                                        "-je-cellmin", "0",
                                        "-je", "-awu", "-afe", "-wz", "-dprime", "-rsq",
                                        "-filter-any", "-o", "fuzz.out", "fuzz.bed"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const bool finished =
      quiva::fuzz::runGuarded([&] { quiva::runQuiva(static_cast<int>(arguments.size()), argv.data()); });
  const bool sizeExact = input.bed.size() == 3 + input.noOfSNPs * input.bytesPerSNP();
  const std::uint32_t last2 = input.end == 0 ? input.noOfSNPs : input.end;
  const bool windowsValid = input.runStart >= 1 && input.runStart <= input.noOfSNPs && input.start >= 1 &&
                            input.start <= last2 && last2 <= input.noOfSNPs;
  // D' and r squared need a case or a control, and the other tests more.
  const bool someStatus = std::any_of(input.caseControls.begin(), input.caseControls.end(),
                                      [](std::uint8_t status) { return status != 0; });
  if (finished && !(input.headerValid() && sizeExact)) fail("a run finished on a broken .bed file");
  if (finished && !someStatus) fail("a run without cases and controls finished");
  if (!finished && input.headerValid() && sizeExact && windowsValid && someStatus) {
    fail("a sound run ended on an error");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiva::fuzz::initialise(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t noOfParameterBytes = 6;
  if (size < noOfParameterBytes) return -1;
  Input input;
  input.noOfSubjects = data[0] % 160;
  input.noOfSNPs = data[1] % 12;
  input.start = data[2] % (input.noOfSNPs + 2);
  input.end = data[3] % (input.noOfSNPs + 2);
  input.flags = data[4];
  input.runStart = data[5] % (input.noOfSNPs + 2);
  const std::size_t statusBytes = (input.noOfSubjects + 3) / 4;
  if (size < noOfParameterBytes + statusBytes) return -1;
  for (std::uint32_t i = 0; i < input.noOfSubjects; ++i) {
    const unsigned bits = (data[noOfParameterBytes + i / 4] >> (2 * (i % 4))) & 3;
    input.caseControls.push_back(bits == 1 || bits == 2 ? static_cast<std::uint8_t>(bits) : 0);
  }
  input.bed = quiva::fuzz::asText(data + noOfParameterBytes + statusBytes, size - noOfParameterBytes - statusBytes);

  quiva::fuzz::clearScratch();
  quiva::fuzz::writeFile("fuzz.bed", input.bed);
  bool checked = true;
  if (input.flags & 1) {
    checked = quiva::fuzz::runGuarded([&] { quiva::checkBedFile("fuzz.bed", input.noOfSNPs, input.noOfSubjects); });
    const bool sound = input.headerValid() && input.bed.size() == 3 + input.noOfSNPs * input.bytesPerSNP();
    if (checked != sound) fail("the .bed check does not match the file");
  }
  if (checked) checkWindows(input);
  if (input.flags & 8) runQuivaOnFiles(input);
  return 0;
}
