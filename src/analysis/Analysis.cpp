#include "analysis/Analysis.h"

#include <cstdlib>

#include "data/BedFile.h"
#include "data/FamFile.h"
#include "data/FileIdentity.h"
#include "data/GenotypePlanes.h"
#include "main/Output.h"

namespace quiva {

Analysis::Analysis(const AnalysisSettings& settings, std::vector<std::unique_ptr<Statistic>> statistics)
    : startSNP1(settings.startSNP1),
      endSNP1(settings.endSNP1),
      startSNP2(settings.startSNP2),
      endSNP2(settings.endSNP2),
      caseOnlyGap(settings.caseOnlyGap),
      memoryType(settings.memoryType),
      bedFileName1(settings.bedFileName1),
      bedFileName2(settings.bedFileName2) {
  snpDescriptions = std::make_unique<DescriptionOfSNPs>(bedFileName2.empty());
  snpDescriptions->setUpSNPDesciptionData(bedFileName1, false);
  if (!bedFileName2.empty()) snpDescriptions->setUpSNPDesciptionData(bedFileName2, true);

  setupCaseControls(bedFileName1);
  checkCaseControls(bedFileName2, bedFileName1);
  noOfSubjects = static_cast<std::uint32_t>(caseControls.size());
  subjectGroups = std::make_unique<SubjectGroups>(caseControls);

  // Everything that can make the run fail is checked before the results file
  // is created, so a failed run leaves an earlier results file untouched.
  checkWindowBounds();
  checkBedFile(bedFileName1, snpDescriptions->getNoOfSNPs(false), noOfSubjects);
  if (!bedFileName2.empty()) {
    checkBedFile(bedFileName2, snpDescriptions->getNoOfSNPs(true), noOfSubjects);
  }
  checkOutputFiles(settings);

  casesCounts.resetCounts();
  controlsCounts.resetCounts();

  allStatistics = std::make_unique<AllStatistics>(std::move(statistics), snpDescriptions.get(),
                                                  settings.filterType, settings.maxResults);
  for (const auto& statistic : allStatistics->getStatistics()) {
    statistic->setJointGenoTypeCounts(&casesCounts, &controlsCounts);
    statistic->setCaseControls(caseControls);
  }

  allStatistics->openResultsFile(settings.outputFileName);
  calcJointGenotypes = allStatistics->getCalcJointGenotypes();
}

void Analysis::checkWindowBounds() const {
  auto check = [](const char* which, std::uint32_t start, std::uint32_t end, std::uint32_t count) {
    const std::uint32_t last = end == 0 ? count : end;
    if (start == 0 || start > last || last > count) {
      outErr("Invalid ");
      outErr(which);
      outErr(" SNP window: ");
      outErr(start);
      outErr(" to ");
      outErr(end);
      outErr(" (the fileset has ");
      outErr(count);
      outErr(" SNPs)!\n");
      exitWithError();
    }
  };
  const std::uint32_t count1 = snpDescriptions->getNoOfSNPs(false);
  const std::uint32_t count2 = bedFileName2.empty() ? count1 : snpDescriptions->getNoOfSNPs(true);
  check("first", startSNP1, endSNP1, count1);
  check("second", startSNP2, endSNP2, count2);
}

void Analysis::checkOutputFiles(const AnalysisSettings& settings) const {
  std::vector<std::string> inputs = getFilesetFileNames(settings.bedFileName1);
  for (const std::string& name : getFilesetFileNames(settings.bedFileName2)) inputs.push_back(name);
  for (const std::string& name : settings.otherInputFiles) inputs.push_back(name);

  auto refuseInputs = [&inputs](const std::string& output) {
    for (const std::string& input : inputs) {
      if (isSameFile(output, input)) {
        outErr("Output file ");
        outErr(output);
        outErr(" would overwrite an input file!\n");
        exitWithError();
      }
    }
  };
  refuseInputs(settings.outputFileName);
  if (!settings.logFileName.empty()) {
    refuseInputs(settings.logFileName);
    if (isSameFile(settings.logFileName, settings.outputFileName)) {
      outErr("Output file ");
      outErr(settings.logFileName);
      outErr(" would overwrite the results file!\n");
      exitWithError();
    }
  }
}

void Analysis::setupCaseControls(const std::string& bedFileName) {
  const std::vector<FamRecord> records = readFamFile(replaceBedExtension(bedFileName, ".fam"));
  std::uint32_t cases = 0;
  std::uint32_t missing = 0;
  caseControls.reserve(records.size());
  for (const FamRecord& record : records) {
    if (record.phenotype == 2.0) {
      caseControls.push_back(2);
      ++cases;
    } else if (record.phenotype == 1.0) {
      caseControls.push_back(1);
    } else {
      caseControls.push_back(0);
      ++missing;
    }
  }

  const auto total = static_cast<std::uint32_t>(caseControls.size());
  const std::uint32_t known = total - missing;
  out("Number of subjects: ");
  out(total);
  out("\n");
  out("Number of cases: ");
  out(cases);
  if (known != 0) {
    out(" (");
    out(static_cast<double>(cases) / known * 100);
    out("%)");
  }
  out("\n");
  out("Number of controls: ");
  out(total - cases - missing);
  if (known != 0) {
    out(" (");
    out(static_cast<double>(known - cases) / known * 100);
    out("%)");
  }
  out("\n");
  out("Number of missing: ");
  out(missing);
  out("\n");
  out("\n");
}

void Analysis::checkCaseControls(const std::string& secondBedFileName, const std::string& firstBedFileName) {
  if (secondBedFileName.empty()) return;
  const std::vector<FamRecord> records = readFamFile(replaceBedExtension(secondBedFileName, ".fam"));
  std::uint64_t i = 0;
  for (const FamRecord& record : records) {
    if (i < caseControls.size()) {
      const std::uint8_t status = caseControls[i];
      const bool secondIsCase = record.phenotype == 2.0;
      if ((status == 2 && !secondIsCase) || (status == 1 && secondIsCase)) {
        outErr("\nCase/Control status for ");
        outErr(firstBedFileName);
        outErr(" and ");
        outErr(secondBedFileName);
        outErr(" do not match!\n (At subject no. ");
        outErr(i);
        outErr(")\n");
        exitWithError();
      }
    }
    ++i;
  }
  if (i != caseControls.size()) {
    outErr("\nThe number of subjects in ");
    outErr(firstBedFileName);
    outErr(" and ");
    outErr(secondBedFileName);
    outErr(" do not match!\n (");
    outErr(caseControls.size());
    outErr(" and ");
    outErr(i);
    outErr(" respectively)\n");
    exitWithError();
  }
}

void Analysis::getTooCloseForCaseOnly(bool& tooClose, const std::uint32_t& /*snp1*/,
                                      const std::uint32_t& /*snp2*/) const {
  if (twoFileSets) {
    tooClose = false;
    return;
  }
  const SNPInfo& info1 = snpDescriptions->getSNP1Info();
  const SNPInfo& info2 = snpDescriptions->getSNP2Info();
  // Only SNPs on one chromosome can be linked; the distance is taken in 64 bits.
  const std::int64_t distance =
      static_cast<std::int64_t>(info1.bpPosition) - static_cast<std::int64_t>(info2.bpPosition);
  tooClose = info1.chromosome == info2.chromosome && std::llabs(distance) <= caseOnlyGap;
}

void Analysis::updateJointGenotypeCounts() {
  if (!calcJointGenotypes) return;
  countJointGenotypesFromPlanes(window1->getCurrentPlanes(), window2->getCurrentPlanes(),
                                subjectGroups->getCaseWords(), subjectGroups->getControlWords(), casesCounts,
                                controlsCounts);
}

void Analysis::runAnalysis() {
  if (endSNP1 == 0) endSNP1 = snpDescriptions->getNoOfSNPs(false);
  if (endSNP2 == 0) endSNP2 = snpDescriptions->getNoOfSNPs(!bedFileName2.empty());
  twoFileSets = true;
  if (bedFileName2.empty()) {
    bedFileName2 = bedFileName1;
    twoFileSets = false;
  }

  // Windows build bit-planes only when a statistic counts joint genotypes.
  const SubjectGroups* groups = calcJointGenotypes ? subjectGroups.get() : nullptr;
  window1 = std::make_unique<SNPWindowReadFromFile>(noOfSubjects, startSNP1, bedFileName1, true, groups);
  if (memoryType == 0) {
    window2 = std::make_unique<SNPWindowReadFromFile>(noOfSubjects, startSNP2, bedFileName2, endSNP2 != 0, groups);
  } else if (memoryType == 1) {
    window2 = std::make_unique<SNPWindowStoreAllDataBinary>(noOfSubjects, startSNP2, bedFileName2, endSNP2, groups);
  } else {
    window2 = std::make_unique<SNPWindowStoreAllData>(noOfSubjects, startSNP2, bedFileName2, endSNP2, groups);
  }
  allStatistics->addSNPWindows(window1.get(), window2.get());
  snpDescriptions->setSNP1DescIterator(startSNP1);
  snpDescriptions->setSNP2DescIterator(startSNP2);

  std::uint32_t snp1 = startSNP1;
  bool keepGoing = true;
  bool tooClose = false;
  while (true) {
    window2->startWindowAtStart();
    std::uint32_t snp2 = startSNP2;
    snpDescriptions->setSNP2DescIterator(startSNP2);
    while (true) {
      getTooCloseForCaseOnly(tooClose, snp1, snp2);
      // In one fileset each unordered pair is computed once, never a SNP with itself.
      const bool skip = !twoFileSets && snp2 <= snp1 && snp2 >= startSNP1 && snp1 <= endSNP2;
      if (!skip) {
        updateJointGenotypeCounts();
        keepGoing = allStatistics->evaluateStatistics(tooClose) ? allStatistics->outputResults(snp1, snp2)
                                                                 : true;
      }
      ++snp2;
      snpDescriptions->moveSNP2DescIterator();
      if (snp2 > endSNP2 || !keepGoing) break;
      window2->moveToNextSNP();
    }
    ++snp1;
    snpDescriptions->moveSNP1DescIterator();
    if (snp1 > endSNP1 || !keepGoing) break;
    window1->moveToNextSNP();
  }

  allStatistics->outputSummaries();
}

}  // namespace quiva
