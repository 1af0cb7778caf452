/*
 * Compares the settings with the input files and ends the run through fail() at the first
 * mismatch. The checks cover output names, the two SNP windows, the subjects of a second fileset
 * and whether some statistic has the subjects it needs. They change none of the settings, subjects
 * or statistics they are given, and share no state with one another.
 */
#include "analysis/RunChecks.h"

#include <string>
#include <utility>
#include <vector>

#include "base/Output.h"
#include "base/OutputFile.h"
#include "data/FamFile.h"
#include "data/FileIdentity.h"

namespace quiva {

void checkOutputFiles(const AnalysisSettings& settings) {
  std::vector<std::string> inputs = getFilesetFileNames(settings.bedFileName1);
  for (const std::string& name : getFilesetFileNames(settings.bedFileName2)) inputs.push_back(name);
  for (const std::string& name : settings.otherInputFiles) inputs.push_back(name);

  // Compares files with isSameFile() rather than by comparing the name strings.
  auto refuseInputs = [&inputs](const std::string& output) {
    for (const std::string& input : inputs) {
      if (isSameFile(output, input)) fail("Output file " + output + " would overwrite an input file!\n");
    }
  };
  refuseInputs(settings.outputFileName);
  // The log and the per-SNP summary are written at the end: one that cannot
  // be written stops the run before the scan, and an earlier one stays as it
  // was. Neither may be an output named before it.
  struct EndOutput {
    const std::string& name;
    const char* what;
    const char* cannotWrite;
  };
  // The order matters: each output is compared with those before it. If the log and the SNP
  // summary share a name, the log passes and is recorded, and the summary then fails with "would
  // overwrite the log file". The entries refer to strings inside settings, so nothing is copied.
  const EndOutput endOutputs[] = {{settings.logFileName, "log", "Cannot write log file: "},
                                  {settings.snpSummaryFileName, "SNP summary", "Cannot write SNP summary file: "}};
  std::vector<std::pair<const std::string*, const char*>> earlierOutputs = {{&settings.outputFileName, "results"}};
  for (const EndOutput& output : endOutputs) {
    // An empty name means that this output is not wanted.
    if (output.name.empty()) continue;
    refuseInputs(output.name);
    for (const auto& [earlier, what] : earlierOutputs) {
      if (isSameFile(output.name, *earlier)) {
        fail("Output file " + output.name + " would overwrite the " + what + " file!\n");
      }
    }
    if (!OutputFile::canBeWritten(output.name)) fail(output.cannotWrite + output.name + "!\n");
    earlierOutputs.emplace_back(&output.name, output.what);
  }
}

void checkWindowBounds(const AnalysisSettings& settings, const DescriptionOfSNPs& snpDescriptions) {
  auto check = [](const char* which, std::uint32_t start, std::uint32_t end, std::uint32_t count) {
    // An end of 0 stands for the last SNP: with 100 SNPs, 5 to 0 is checked as 5 to 100. The
    // message still prints the end as it was given. A fileset without SNPs fails for any start,
    // since last is then 0.
    const std::uint32_t last = end == 0 ? count : end;
    if (start == 0 || start > last || last > count) {
      fail("Invalid " + std::string(which) + " SNP window: " + std::to_string(start) + " to " + std::to_string(end) +
           " (the fileset has " + std::to_string(count) + " SNPs)!\n");
    }
  };
  const std::uint32_t count1 = snpDescriptions.getNoOfSNPs(false);
  // With one fileset, both windows run over the same SNPs.
  const std::uint32_t count2 = settings.bedFileName2.empty() ? count1 : snpDescriptions.getNoOfSNPs(true);
  check("first", settings.startSNP1, settings.endSNP1, count1);
  check("second", settings.startSNP2, settings.endSNP2, count2);
}

void checkSecondSubjects(const Subjects& subjects, const std::string& secondBedFileName,
                         const std::string& firstBedFileName) {
  if (secondBedFileName.empty()) return;
  const std::string secondFamFileName = replaceBedExtension(secondBedFileName, ".fam");
  const std::vector<FamRecord> records = readFamFile(secondFamFileName);
  std::uint64_t i = 0;
  for (const FamRecord& record : records) {
    // Records beyond the first fileset's subjects are not compared but still counted, so that the
    // message after the loop can give both totals.
    if (i < subjects.getNoOfSubjects()) {
      // Genotypes are paired by position: the same person must stand there.
      const FamRecord& first = subjects.getRecords()[i];
      if (record.familyId != first.familyId || record.individualId != first.individualId) {
        fail("Subject " + std::to_string(i + 1) + " of " + secondFamFileName + " (" + record.familyId + " " +
             record.individualId + ") is not subject " + std::to_string(i + 1) + " of " + subjects.getFamFileName() +
             " (" + first.familyId + " " + first.individualId + ")!\n");
      }
      const std::uint8_t status = subjects.getCaseControls()[i];
      const bool secondIsCase = record.phenotype == 2.0;
      // Status 2 needs phenotype 2 in the second file, and status 1 needs anything but 2. Subjects
      // with another status are not compared here.
      if ((status == 2 && !secondIsCase) || (status == 1 && secondIsCase)) {
        fail("\nCase/Control status for " + firstBedFileName + " and " + secondBedFileName +
             " do not match!\n (At subject no. " + std::to_string(i) + ")\n");
      }
    }
    ++i;
  }
  if (i != subjects.getNoOfSubjects()) {
    fail("\nThe number of subjects in " + firstBedFileName + " and " + secondBedFileName + " do not match!\n (" +
         std::to_string(subjects.getNoOfSubjects()) + " and " + std::to_string(i) + " respectively)\n");
  }
}

// One statistic with enough subjects is enough for the run to go on, so the loop returns at the
// first that lacks nothing. Otherwise the first lack found picks the message. With no statistics
// at all, firstLack stays none and the run goes on.
void checkSubjectsSuffice(const Subjects& subjects, const AllStatistics& statistics) {
  const SubjectCounts& counts = subjects.getCounts();
  MissingSubjects firstLack = MissingSubjects::none;
  for (const auto& statistic : statistics.getStatistics()) {
    const MissingSubjects lack = statistic->getMissingSubjects(counts);
    if (lack == MissingSubjects::none) return;
    if (firstLack == MissingSubjects::none) firstLack = lack;
  }
  const std::string& fam = subjects.getFamFileName();
  // The failing cases have no break because fail() ends the run and does not come back.
  switch (firstLack) {
    case MissingSubjects::none:
      return;
    case MissingSubjects::casesAndControls:
      fail("No cases and no controls in " + fam + " (status 1 = control, 2 = case); for a quantitative trait use -lin!\n");
    case MissingSubjects::cases:
      fail("No cases in " + fam + " (status 2 = case)!\n");
    case MissingSubjects::controls:
      fail("No controls in " + fam + " (status 1 = control)!\n");
    case MissingSubjects::traitValues:
      fail("No trait values in " + fam + " for -lin!\n");
  }
}

}  // namespace quiva
