#include "analysis/Analysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "data/BedFile.h"
#include "data/Subjects.h"
#include "data/FileIdentity.h"
#include "base/Interruption.h"
#include "analysis/ProgressMeter.h"
#include "data/GenotypePlanes.h"
#include "base/Output.h"
#include "base/OutputFile.h"

namespace quiva {

Analysis::Analysis(const AnalysisSettings& settings, std::vector<std::unique_ptr<Statistic>> statistics)
    : startSNP1(settings.startSNP1),
      endSNP1(settings.endSNP1),
      startSNP2(settings.startSNP2),
      endSNP2(settings.endSNP2),
      caseOnlyGap(settings.caseOnlyGap),
      memoryMode(settings.memoryMode),
      filterType(settings.filterType),
      maxResults(settings.maxResults),
      threads(settings.threads),
      logFileName(settings.logFileName),
      resultsFileName(settings.outputFileName),
      bedFileName1(settings.bedFileName1),
      bedFileName2(settings.bedFileName2) {
  // Names first: from here on an interruption may write the log.
  checkOutputFiles(settings);
  // The .bed first, so that a fileset that is not there is named by it.
  for (const std::string& bedFileName : {bedFileName1, bedFileName2}) {
    if (bedFileName.empty()) continue;
    std::ifstream bedFile;
    openBedFileChecked(bedFile, bedFileName);
  }
  stopIfInterrupted();
  snpDescriptions = std::make_unique<DescriptionOfSNPs>(bedFileName2.empty());
  guardAllocation("reading the SNP descriptions", [&] {
    snpDescriptions->readBimFile(bedFileName1, false);
    if (!bedFileName2.empty()) snpDescriptions->readBimFile(bedFileName2, true);
  });
  stopIfInterrupted();

  guardAllocation("reading the subjects", [&] {
    setupCaseControls(bedFileName1);
    checkCaseControls(bedFileName2, bedFileName1);
  });
  noOfSubjects = subjects->getNoOfSubjects();
  subjectGroups = std::make_unique<SubjectGroups>(subjects->getCaseControls());
  stopIfInterrupted();

  // Everything that can make the run fail is checked before the results file
  // is created, so a failed run leaves an earlier results file untouched.
  checkWindowBounds();
  checkBedFile(bedFileName1, snpDescriptions->getNoOfSNPs(false), noOfSubjects);
  if (!bedFileName2.empty()) {
    checkBedFile(bedFileName2, snpDescriptions->getNoOfSNPs(true), noOfSubjects);
  }

  casesCounts.resetCounts();
  controlsCounts.resetCounts();

  allStatistics = std::make_unique<AllStatistics>(std::move(statistics), snpDescriptions.get(),
                                                  settings.filterType, settings.maxResults);
  guardAllocation("setting up the tests", [&] {
    for (const auto& statistic : allStatistics->getStatistics()) statistic->setSubjects(*subjects);
  });
  checkSubjectsSuffice();
  stopIfInterrupted();

  if (memoryMode != MemoryMode::readFromFile) {
    // Refused before the results file exists; the window checks again when it is built.
    const std::uint32_t lastSNP2 = endSNP2 != 0 ? endSNP2 : snpDescriptions->getNoOfSNPs(!bedFileName2.empty());
    checkStoredWindowFits(memoryMode, noOfSubjects, startSNP2, lastSNP2,
                          allStatistics->getCalcJointGenotypes() ? subjectGroups.get() : nullptr);
  }
  calcJointGenotypes = allStatistics->getCalcJointGenotypes();
  tablesRead = allStatistics->getTablesRead();
}

void Analysis::checkSubjectsSuffice() const {
  const SubjectCounts& counts = subjects->getCounts();
  MissingSubjects firstLack = MissingSubjects::none;
  for (const auto& statistic : allStatistics->getStatistics()) {
    const MissingSubjects lack = statistic->getMissingSubjects(counts);
    if (lack == MissingSubjects::none) return;
    if (firstLack == MissingSubjects::none) firstLack = lack;
  }
  const std::string& fam = subjects->getFamFileName();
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

void Analysis::checkWindowBounds() const {
  auto check = [](const char* which, std::uint32_t start, std::uint32_t end, std::uint32_t count) {
    const std::uint32_t last = end == 0 ? count : end;
    if (start == 0 || start > last || last > count) {
      fail("Invalid " + std::string(which) + " SNP window: " + std::to_string(start) + " to " + std::to_string(end) +
           " (the fileset has " + std::to_string(count) + " SNPs)!\n");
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
      if (isSameFile(output, input)) fail("Output file " + output + " would overwrite an input file!\n");
    }
  };
  refuseInputs(settings.outputFileName);
  if (!settings.logFileName.empty()) {
    refuseInputs(settings.logFileName);
    if (isSameFile(settings.logFileName, settings.outputFileName)) {
      fail("Output file " + settings.logFileName + " would overwrite the results file!\n");
    }
    // The log is written at the end; a log that cannot be written stops the
    // run before the scan, and an earlier log stays as it was.
    if (!OutputFile::canBeWritten(settings.logFileName)) fail("Cannot write log file: " + settings.logFileName + "!\n");
  }
}

void Analysis::setupCaseControls(const std::string& bedFileName) {
  subjects = std::make_unique<const Subjects>(Subjects::read(replaceBedExtension(bedFileName, ".fam")));
  const std::uint32_t total = subjects->getNoOfSubjects();
  const std::uint32_t cases = subjects->getCounts().cases;
  const std::uint32_t missing = subjects->getNoOfMissing();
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
  const std::string secondFamFileName = replaceBedExtension(secondBedFileName, ".fam");
  const std::vector<FamRecord> records = readFamFile(secondFamFileName);
  std::uint64_t i = 0;
  for (const FamRecord& record : records) {
    if (i < subjects->getNoOfSubjects()) {
      // Genotypes are paired by position: the same person must stand there.
      const FamRecord& first = subjects->getRecords()[i];
      if (record.familyId != first.familyId || record.individualId != first.individualId) {
        fail("Subject " + std::to_string(i + 1) + " of " + secondFamFileName + " (" + record.familyId + " " +
             record.individualId + ") is not subject " + std::to_string(i + 1) + " of " + subjects->getFamFileName() + " (" +
             first.familyId + " " + first.individualId + ")!\n");
      }
      const std::uint8_t status = subjects->getCaseControls()[i];
      const bool secondIsCase = record.phenotype == 2.0;
      if ((status == 2 && !secondIsCase) || (status == 1 && secondIsCase)) {
        fail("\nCase/Control status for " + firstBedFileName + " and " + secondBedFileName +
             " do not match!\n (At subject no. " + std::to_string(i) + ")\n");
      }
    }
    ++i;
  }
  if (i != subjects->getNoOfSubjects()) {
    fail("\nThe number of subjects in " + firstBedFileName + " and " + secondBedFileName + " do not match!\n (" +
         std::to_string(subjects->getNoOfSubjects()) + " and " + std::to_string(i) + " respectively)\n");
  }
}

bool Analysis::getTooCloseForCaseOnly(std::uint32_t snp1, std::uint32_t snp2) const {
  if (twoFileSets) return false;
  const SNPInfo& info1 = snpDescriptions->getSNP1Info(snp1);
  const SNPInfo& info2 = snpDescriptions->getSNP2Info(snp2);
  // Only SNPs on one chromosome can be linked; the distance is taken in 64 bits.
  const std::int64_t distance =
      static_cast<std::int64_t>(info1.bpPosition) - static_cast<std::int64_t>(info2.bpPosition);
  return info1.chromosome == info2.chromosome && std::llabs(distance) <= caseOnlyGap;
}

std::unique_ptr<SNPWindow> Analysis::makeFirstWindow(std::uint32_t firstSNP) const {
  // Windows build bit-planes only when a statistic counts joint genotypes.
  const SubjectGroups* groups = calcJointGenotypes ? subjectGroups.get() : nullptr;
  return std::make_unique<SNPWindowReadFromFile>(noOfSubjects, firstSNP, bedFileName1, true, groups);
}

Analysis::ScanEnd Analysis::scanPair(std::uint32_t snp1, std::uint32_t snp2, const SNPPlanes* planes1,
                                    const SNPPlanes* planes2, const PairScanner& scanner, ProgressCounter& progress,
                                    const BatchSource* batchSource) const {
  if (getInterruption() != 0) return ScanEnd::interrupted;
  ++*scanner.computedPairs;
  progress.countPair();
  PairView pair{snp1, snp2, scanner.casesCounts, scanner.controlsCounts, scanner.window1, scanner.window2,
                getTooCloseForCaseOnly(snp1, snp2)};
  if (batchSource != nullptr) {
    pair.batch = &scanner.statistics->getPairBatch();
    pair.batchPair = takeBatchPair(snp1, snp2, *batchSource, scanner);
  } else if (planes1 != nullptr) {
    countJointGenotypesFromPlanes(scanner.anchor->prepareOnce(*planes1), *planes2, *scanner.casesCounts,
                                  *scanner.controlsCounts, tablesRead);
  }
  if (scanner.statistics->evaluateStatistics(pair) && !scanner.statistics->outputResults(pair)) {
    return ScanEnd::maximumReached;
  }
  return ScanEnd::finished;
}

std::size_t Analysis::takeBatchPair(std::uint32_t snp1, std::uint32_t snp2, const BatchSource& source,
                                    const PairScanner& scanner) const {
  PairBatch& batch = scanner.statistics->getPairBatch();
  if (batch.next >= batch.size || batch.firstSNP != snp1 || batch.secondSNPs[batch.next] != snp2) {
    // The pairs from snp2 on that the loop computes next, in its order.
    batch.firstSNP = snp1;
    batch.size = 0;
    batch.next = 0;
    ++batch.generation;
    for (std::uint32_t next = snp2; batch.size < PairBatch::capacity; ++next) {
      if (!isSkipped(snp1, next)) {
        countJointGenotypesFromPlanes(scanner.anchor->prepareOnce(*source.planes1),
                                      source.secondPlanes[next - startSNP2], batch.cases[batch.size],
                                      batch.controls[batch.size], tablesRead);
        batch.secondSNPs[batch.size++] = next;
      }
      if (next >= source.lastSNP2) break;
    }
  }
  const std::size_t place = batch.next++;
  *scanner.casesCounts = batch.cases[place];
  *scanner.controlsCounts = batch.controls[place];
  return place;
}

Analysis::ScanEnd Analysis::scanPairs(std::uint32_t firstSNP, std::uint32_t lastSNP,
                                     const PairScanner& rowScanner) const {
  PairAnchor anchor(*subjectGroups);
  PairScanner scanner = rowScanner;
  scanner.anchor = &anchor;
  ProgressCounter progress(scanner.progress);
  // Stored second-window planes let the pairs be counted ahead in batches.
  const SNPPlanes* secondPlanes = calcJointGenotypes ? scanner.window2->getStoredPlanes() : nullptr;
  const bool batched = secondPlanes != nullptr && scanner.statistics->getUsesPairBatches();
  for (std::uint32_t snp1 = firstSNP;; ++snp1) {
    anchor.forget();
    scanner.window2->startWindowAtStart();
    const BatchSource batchSource{batched ? &scanner.window1->getCurrentPlanes() : nullptr, secondPlanes, endSNP2};
    for (std::uint32_t snp2 = startSNP2;; ++snp2) {
      if (!isSkipped(snp1, snp2)) {
        const bool countHere = calcJointGenotypes && !batched;
        const SNPPlanes* planes1 = countHere ? &scanner.window1->getCurrentPlanes() : nullptr;
        const SNPPlanes* planes2 = countHere ? &scanner.window2->getCurrentPlanes() : nullptr;
        const ScanEnd end =
            scanPair(snp1, snp2, planes1, planes2, scanner, progress, batched ? &batchSource : nullptr);
        if (end != ScanEnd::finished) return end;
      }
      if (snp2 >= endSNP2) break;
      scanner.window2->moveToNextSNP();
    }
    if (snp1 >= lastSNP) break;
    if (scanner.mayContinue != nullptr && !(*scanner.mayContinue)()) return ScanEnd::cancelled;
    scanner.window1->moveToNextSNP();
  }
  return ScanEnd::finished;
}

void Analysis::endInterruptedRun(std::uint64_t computedPairs) {
  if (allStatistics != nullptr) allStatistics->closeResultsFile();
  // An interrupted run keeps its log, as it keeps the rows found so far.
  fail("Interrupted after " + std::to_string(computedPairs) + " SNP pairs computed\n", logFileName);
}

void Analysis::stopIfInterrupted() {
  if (getInterruption() != 0) endInterruptedRun(0);
}

void Analysis::runAnalysis() {
  if (endSNP1 == 0) endSNP1 = snpDescriptions->getNoOfSNPs(false);
  if (endSNP2 == 0) endSNP2 = snpDescriptions->getNoOfSNPs(!bedFileName2.empty());
  twoFileSets = true;
  if (bedFileName2.empty()) {
    bedFileName2 = bedFileName1;
    twoFileSets = false;
  }

  const SubjectGroups* groups = calcJointGenotypes ? subjectGroups.get() : nullptr;
  window1 = guardAllocation("reading the first SNP window", [&] { return makeFirstWindow(startSNP1); });
  guardAllocation("storing the second SNP window", [&] {
    if (memoryMode == MemoryMode::readFromFile) {
      window2 = std::make_unique<SNPWindowReadFromFile>(noOfSubjects, startSNP2, bedFileName2, endSNP2 != 0, groups);
    } else if (memoryMode == MemoryMode::storedPacked) {
      window2 = std::make_unique<SNPWindowStoreAllDataBinary>(noOfSubjects, startSNP2, bedFileName2, endSNP2, groups);
    } else {
      window2 = std::make_unique<SNPWindowStoreAllData>(noOfSubjects, startSNP2, bedFileName2, endSNP2, groups);
    }
  });
  // The results file is opened last, so that a run that fails or is
  // interrupted before its first pair leaves an earlier one untouched.
  stopIfInterrupted();

  ProgressMeter progress(countComputedPairs(startSNP1, endSNP1, startSNP2, endSNP2, twoFileSets));
  std::uint64_t computedPairs = 0;
  bool interrupted = false;
  if (threads > 1 && endSNP1 > startSNP1) {
    interrupted = !scanPairsInParallel(threads, computedPairs, progress);
  } else {
    allStatistics->openResultsFile(resultsFileName);
    interrupted = guardAllocation("scanning the SNP pairs", [&] {
      return scanPairs(startSNP1, endSNP1,
                       {window1.get(), window2.get(), &casesCounts, &controlsCounts, allStatistics.get(),
                        &computedPairs, &progress}) == ScanEnd::interrupted;
    });
  }
  progress.finish();
  if (interrupted) endInterruptedRun(computedPairs);
  allStatistics->closeResultsFile();

  allStatistics->outputSummaries();
}

Analysis::ScanEnd Analysis::scanPairsInTiles(std::uint32_t firstSNP, std::uint32_t lastSNP,
                                            const SNPPlanes* firstPlanes, const SNPPlanes* secondPlanes,
                                            const PairScanner& tileScanner, std::string& rows) const {
  PairAnchor anchor(*subjectGroups);
  PairScanner scanner = tileScanner;
  scanner.anchor = &anchor;
  // The windows do not move here: the pairs come from the stored planes.
  scanner.window1 = nullptr;
  scanner.window2 = nullptr;
  // About 256 KiB of second-window planes per tile; the first SNPs' planes
  // of a block come on top.
  const std::uint64_t planeBytes = 8 * std::uint64_t{subjectGroups->getWordsPerSNP()};
  const std::uint32_t tileSNPs = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (256 * 1024) / planeBytes));
  std::vector<std::string> rowsOfFirstSNP(lastSNP - firstSNP + 1);
  std::uint64_t rowBytes = 0;
  ProgressCounter progress(scanner.progress);
  const bool batched = scanner.statistics->getUsesPairBatches();
  for (std::uint32_t tileStart = startSNP2;; tileStart += tileSNPs) {
    const std::uint32_t tileEnd = endSNP2 - tileStart < tileSNPs ? endSNP2 : tileStart + tileSNPs - 1;
    for (std::uint32_t snp1 = firstSNP;; ++snp1) {
      const SNPPlanes& planes1 = firstPlanes[snp1 - firstSNP];
      anchor.forget();
      const BatchSource batchSource{&planes1, secondPlanes, tileEnd};
      for (std::uint32_t snp2 = tileStart;; ++snp2) {
        if (!isSkipped(snp1, snp2)) {
          const ScanEnd end = scanPair(snp1, snp2, &planes1, &secondPlanes[snp2 - startSNP2], scanner, progress,
                                       batched ? &batchSource : nullptr);
          if (end != ScanEnd::finished) return end;
        }
        if (snp2 >= tileEnd) break;
      }
      if (!scanner.statistics->getRows().empty()) {
        rowBytes += scanner.statistics->getRows().size();
        rowsOfFirstSNP[snp1 - firstSNP].append(scanner.statistics->getRows());
        scanner.statistics->clearRows();
        if (rowBytes > scanner.maxTiledRowBytes) return ScanEnd::tooManyRows;
      }
      if (scanner.mayContinue != nullptr && !(*scanner.mayContinue)()) return ScanEnd::cancelled;
      if (snp1 >= lastSNP) break;
    }
    if (tileEnd >= endSNP2) break;
  }
  for (const std::string& snpRows : rowsOfFirstSNP) rows.append(snpRows);
  return ScanEnd::finished;
}

bool Analysis::scanPairsInParallel(std::uint32_t noOfThreads, std::uint64_t& computedPairs,
                                   ProgressMeter& progress) {
  // Blocks of first-window SNPs, about 16 per thread, so that uneven blocks
  // (a triangle of pairs in one fileset) still share out evenly.
  const std::uint64_t noOfFirstSNPs = static_cast<std::uint64_t>(endSNP1) - startSNP1 + 1;
  const std::uint64_t snpsPerBlock = std::max<std::uint64_t>(1, noOfFirstSNPs / (16 * std::uint64_t{noOfThreads}));
  // A thread without a block of its own would only wait.
  const auto noOfWorkers = static_cast<std::uint32_t>(std::min<std::uint64_t>(noOfThreads, noOfFirstSNPs));

  struct BlockResult {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::string rows;
    std::unique_ptr<AllStatistics> statistics;
    std::uint64_t computedPairs = 0;
    /// Rows the block's worker handed over before it finished, for the
    /// writer, and the rows of the block written so far.
    std::string handedOver;
    std::uint64_t handedOverRows = 0;
    std::uint64_t rowsWritten = 0;
    /// Whether the block's own maximum was set to the rows left, so that it
    /// stops where one thread would.
    bool exactMaximum = false;
    bool interrupted = false;
    /// False where an interrupted block's rows so far are not the first of its rows.
    bool rowsArePrefix = true;
    bool finished = false;
  };
  // With stored second-window planes and statistics that take the pairs in
  // any order, blocks are scanned tile by tile, so that the second window is
  // read from the core's cache rather than from memory for every first SNP.
  // Planes without words (no cases and no controls) give no tiles.
  const SNPPlanes* secondPlanes = calcJointGenotypes ? window2->getStoredPlanes() : nullptr;
  const bool anyOrder = allStatistics->getResultsIndependentOfOrder();
  const bool tiled = secondPlanes != nullptr && subjectGroups->getWordsPerSNP() > 0 && anyOrder;
  // The blocks not yet committed, in the order of their rows; the first is
  // block number committedBlocks.
  std::deque<BlockResult> results;
  std::mutex mutex;
  std::condition_variable blockFinished;
  std::condition_variable blockCommitted;
  std::uint64_t nextFirstSNP = startSNP1;
  std::size_t committedBlocks = 0;
  bool cancelled = false;
  bool outOfMemory = false;
  // A tiled block that holds too many rows is scanned again pair by pair,
  // and the blocks after it start so.
  std::atomic<bool> tilingGivenUp{false};
  // Blocks ahead of the commit point, bounding the rows held in memory.
  const std::size_t blocksInFlight = 4 * std::size_t{noOfWorkers};
  // A block ahead of the commit point that holds this many rows, or this
  // many bytes of rows, waits until it is next to be committed, so that the
  // blocks in flight hold about twice the results maximum at most and
  // about 64 MiB of rows however many pairs pass. The block next to be
  // committed hands its rows to the writer as it goes.
  const std::uint64_t rowsAhead =
      maxResults == 0 ? UINT64_MAX : std::max<std::uint64_t>(1, maxResults / blocksInFlight);
  const std::uint64_t bytesAhead = std::max<std::uint64_t>(64 * 1024, (std::uint64_t{64} << 20) / blocksInFlight);
  // Where the order of the pairs does not matter, blocks hold no more first
  // SNPs than half their share of rows in flight takes, as far as the rows
  // of the blocks so far tell, so that the threads go on in step however
  // many pairs pass; blocks of one SNP find that out first.
  std::uint64_t observedPairs = 0;
  std::uint64_t observedRowBytes = 0;
  const std::uint64_t secondWindowSNPs = std::uint64_t{endSNP2} - startSNP2 + 1;
  auto nextBlockSNPs = [&]() -> std::uint64_t {
    if (!anyOrder) return snpsPerBlock;
    if (observedPairs == 0) return 1;
    const double bytesPerFirstSNP =
        static_cast<double>(observedRowBytes) / static_cast<double>(observedPairs) * static_cast<double>(secondWindowSNPs);
    const double fitting = static_cast<double>(bytesAhead / 2) / std::max(bytesPerFirstSNP, 1.0);
    return fitting >= static_cast<double>(snpsPerBlock) ? snpsPerBlock
                                                         : std::max<std::uint64_t>(1, static_cast<std::uint64_t>(fitting));
  };

  auto scanBlocks = [&] {
    std::unique_ptr<SNPWindow> window2Cursor = window2->makeCursor();
    JointGenotypeCounts cases;
    JointGenotypeCounts controls;
    while (true) {
      std::size_t block = 0;
      std::uint32_t first = 0;
      std::uint32_t last = 0;
      {
        std::unique_lock lock(mutex);
        blockCommitted.wait(lock, [&] {
          return cancelled || nextFirstSNP > endSNP1 || results.size() < blocksInFlight;
        });
        if (cancelled || nextFirstSNP > endSNP1) return;
        block = committedBlocks + results.size();
        first = static_cast<std::uint32_t>(nextFirstSNP);
        last = static_cast<std::uint32_t>(std::min<std::uint64_t>(nextFirstSNP + nextBlockSNPs() - 1, endSNP1));
        nextFirstSNP = std::uint64_t{last} + 1;
        BlockResult& result = results.emplace_back();
        result.first = first;
        result.last = last;
      }
      bool blockTiled = tiled && !tilingGivenUp.load(std::memory_order_relaxed);
      std::string tiledRows;
      std::unique_ptr<AllStatistics> statistics;
      std::unique_ptr<SNPWindow> firstWindow;
      std::uint64_t blockPairs = 0;
      std::uint64_t rowsHandedOver = 0;
      std::uint64_t bytesHandedOver = 0;
      bool exactMaximum = false;
      const std::function<bool()> mayContinue = [&, block] {
        const std::uint64_t heldRows = statistics->getNoResults() - rowsHandedOver;
        const auto heldBytes = static_cast<std::uint64_t>(statistics->getRows().size());
        if (heldRows < rowsAhead && heldBytes < bytesAhead) return true;
        std::unique_lock lock(mutex);
        blockCommitted.wait(lock, [&] {
          return cancelled || (committedBlocks == block && results.front().handedOverRows == 0);
        });
        if (cancelled) return false;
        // A tiled block's rows are whole only at its end.
        if (blockTiled || heldRows == 0) return true;
        BlockResult& result = results.front();
        if (!exactMaximum) {
          // Every row before the block is written: its rows from here are
          // those one thread writes next, up to the rows left.
          if (maxResults != 0) {
            const std::uint64_t rowsLeft = maxResults - allStatistics->getNoResults();
            if (statistics->getNoResults() > rowsLeft) return false;
            statistics->setMaxResults(rowsLeft);
          }
          exactMaximum = true;
          result.exactMaximum = true;
        }
        result.handedOver = statistics->takeRows();
        result.handedOverRows = heldRows;
        rowsHandedOver += heldRows;
        bytesHandedOver += result.handedOver.size();
        blockFinished.notify_all();
        return true;
      };
      ScanEnd end = ScanEnd::tooManyRows;
      while (end == ScanEnd::tooManyRows) {
        statistics = std::make_unique<AllStatistics>(allStatistics->cloneStatistics(), snpDescriptions.get(),
                                                     filterType, maxResults, AllStatistics::ScanBlock{});
        if (blockTiled) {
          firstWindow = std::make_unique<SNPWindowStoreAllDataBinary>(noOfSubjects, first, bedFileName1, last,
                                                                      subjectGroups.get());
        } else {
          firstWindow = makeFirstWindow(first);
        }
        PairScanner scanner{firstWindow.get(), window2Cursor.get(), &cases,     &controls,
                            statistics.get(),  &blockPairs,         &progress, &mayContinue};
        scanner.maxTiledRowBytes = bytesAhead;
        end = blockTiled ? scanPairsInTiles(first, last, firstWindow->getStoredPlanes(), secondPlanes, scanner,
                                            tiledRows)
                         : scanPairs(first, last, scanner);
        if (end == ScanEnd::tooManyRows) {
          tilingGivenUp.store(true, std::memory_order_relaxed);
          blockTiled = false;
          progress.takeBackPairs(blockPairs);
          blockPairs = 0;
          std::string().swap(tiledRows);
        }
      }
      std::lock_guard lock(mutex);
      BlockResult& result = results[block - committedBlocks];
      result.computedPairs = blockPairs;
      result.interrupted = end == ScanEnd::interrupted;
      result.rowsArePrefix = !blockTiled;
      result.rows = blockTiled ? std::move(tiledRows) : statistics->takeRows();
      result.statistics = std::move(statistics);
      result.finished = true;
      observedPairs += blockPairs;
      observedRowBytes += bytesHandedOver + result.rows.size();
      blockFinished.notify_all();
    }
  };
  auto worker = [&] {
    try {
      scanBlocks();
    } catch (const std::bad_alloc&) {
      std::lock_guard lock(mutex);
      outOfMemory = true;
      blockFinished.notify_all();
    } catch (const std::length_error&) {
      std::lock_guard lock(mutex);
      outOfMemory = true;
      blockFinished.notify_all();
    }
  };

  // The workers wait for the lock until all of them run and the results
  // file is open: a thread that cannot start ends the run before the file
  // is touched.
  std::vector<std::thread> workers;
  workers.reserve(noOfWorkers);
  {
    std::unique_lock startLock(mutex);
    auto stopWorkers = [&] {
      cancelled = true;
      startLock.unlock();
      blockCommitted.notify_all();
      for (std::thread& thread : workers) thread.join();
    };
    for (std::uint32_t t = 0; t < noOfWorkers; ++t) {
      try {
        workers.emplace_back(worker);
      } catch (const std::system_error&) {
        stopWorkers();
        fail("Cannot start thread " + std::to_string(t + 1) + " of " + std::to_string(noOfWorkers) + "!\n");
      }
    }
    const OutputFile::OpenStatus opened = allStatistics->tryOpenResultsFile(resultsFileName);
    if (opened != OutputFile::OpenStatus::opened) {
      stopWorkers();
      allStatistics->reportResultsFileNotOpened(opened);
    }
  }

  // Commit the blocks in order; the block that meets the results maximum is
  // scanned again here with the rows left, so the run stops at the same pair
  // as on one thread and counts exactly the pairs before it (unless it has
  // stopped there itself).
  bool cut = false;
  std::uint32_t cutFirst = 0;
  std::uint32_t cutLast = 0;
  bool interrupted = false;
  while (true) {
    std::unique_lock lock(mutex);
    bool allCommitted = false;
    while (true) {
      progress.update();
      blockFinished.wait_for(lock, ProgressMeter::redrawInterval, [&] {
        return outOfMemory || (results.empty() && nextFirstSNP > endSNP1) ||
               (!results.empty() && (results.front().finished || results.front().handedOverRows != 0));
      });
      if (outOfMemory) break;
      if (results.empty()) {
        allCommitted = nextFirstSNP > endSNP1;
        if (allCommitted) break;
        continue;
      }
      BlockResult& result = results.front();
      if (result.handedOverRows != 0) {
        allStatistics->appendRows(result.handedOver, result.handedOverRows);
        result.rowsWritten += result.handedOverRows;
        result.handedOverRows = 0;
        std::string().swap(result.handedOver);
        blockCommitted.notify_all();
      }
      if (result.finished) break;
    }
    if (allCommitted) break;
    if (outOfMemory) {
      cancelled = true;
      blockCommitted.notify_all();
      break;
    }
    BlockResult& result = results.front();
    const std::uint64_t noOfRows = result.statistics->getNoResults() - result.rowsWritten;
    const bool fits = maxResults == 0 || allStatistics->getNoResults() + noOfRows <= maxResults;
    if (result.interrupted) {
      // The interrupted block's rows so far follow every row before them.
      if (fits && !result.statistics->reachedMaximum() && result.rowsArePrefix) {
        allStatistics->appendRows(result.rows, noOfRows);
        computedPairs += result.computedPairs;
      }
      interrupted = true;
      cancelled = true;
      blockCommitted.notify_all();
      break;
    }
    if (result.exactMaximum && result.statistics->reachedMaximum()) {
      allStatistics->appendRows(result.rows, noOfRows);
      allStatistics->addTotals(*result.statistics);
      computedPairs += result.computedPairs;
      allStatistics->reportMaximumExceeded();
      cancelled = true;
      blockCommitted.notify_all();
      break;
    }
    if (result.statistics->reachedMaximum() || !fits) {
      cut = true;
      cutFirst = result.first;
      cutLast = result.last;
      cancelled = true;
      blockCommitted.notify_all();
      break;
    }
    allStatistics->appendRows(result.rows, noOfRows);
    allStatistics->addTotals(*result.statistics);
    computedPairs += result.computedPairs;
    results.pop_front();
    ++committedBlocks;
    blockCommitted.notify_all();
  }
  for (std::thread& thread : workers) thread.join();
  if (outOfMemory) reportOutOfMemory("scanning the SNP pairs");
  if (interrupted) return false;

  if (cut) {
    std::unique_ptr<SNPWindow> firstWindow = makeFirstWindow(cutFirst);
    window2->startWindowAtStart();
    return scanPairs(cutFirst, cutLast,
                     {firstWindow.get(), window2.get(), &casesCounts, &controlsCounts, allStatistics.get(),
                      &computedPairs, &progress}) != ScanEnd::interrupted;
  }
  return true;
}

}  // namespace quiva
