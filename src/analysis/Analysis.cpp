#include "analysis/Analysis.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "data/BedFile.h"
#include "data/FamFile.h"
#include "data/FileIdentity.h"
#include "analysis/Interruption.h"
#include "analysis/ProgressMeter.h"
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
      filterType(settings.filterType),
      maxResults(settings.maxResults),
      threads(settings.threads),
      logFileName(settings.logFileName),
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

  if (memoryType != 0) {
    // Refused before the results file exists; the window checks again when it is built.
    const std::uint32_t lastSNP2 = endSNP2 != 0 ? endSNP2 : snpDescriptions->getNoOfSNPs(!bedFileName2.empty());
    checkStoredWindowFits(memoryType, noOfSubjects, startSNP2, lastSNP2,
                          allStatistics->getCalcJointGenotypes() ? subjectGroups.get() : nullptr);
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

void Analysis::getTooCloseForCaseOnly(bool& tooClose, const std::uint32_t& snp1,
                                      const std::uint32_t& snp2) const {
  if (twoFileSets) {
    tooClose = false;
    return;
  }
  const SNPInfo& info1 = snpDescriptions->getSNP1Info(snp1);
  const SNPInfo& info2 = snpDescriptions->getSNP2Info(snp2);
  // Only SNPs on one chromosome can be linked; the distance is taken in 64 bits.
  const std::int64_t distance =
      static_cast<std::int64_t>(info1.bpPosition) - static_cast<std::int64_t>(info2.bpPosition);
  tooClose = info1.chromosome == info2.chromosome && std::llabs(distance) <= caseOnlyGap;
}

std::unique_ptr<SNPWindow> Analysis::makeFirstWindow(std::uint32_t firstSNP) const {
  // Windows build bit-planes only when a statistic counts joint genotypes.
  const SubjectGroups* groups = calcJointGenotypes ? subjectGroups.get() : nullptr;
  return std::make_unique<SNPWindowReadFromFile>(noOfSubjects, firstSNP, bedFileName1, true, groups);
}

Analysis::ScanEnd Analysis::scanPair(std::uint32_t snp1, std::uint32_t snp2, const SNPPlanes* planes1,
                                    const SNPPlanes* planes2, const PairScanner& scanner, ProgressCounter& progress,
                                    bool& tooClose, const BatchSource* batchSource) const {
  if (getInterruption() != 0) return ScanEnd::interrupted;
  ++*scanner.computedPairs;
  progress.countPair();
  getTooCloseForCaseOnly(tooClose, snp1, snp2);
  std::size_t batchPair = noBatchPair;
  if (batchSource != nullptr) {
    batchPair = takeBatchPair(snp1, snp2, *batchSource, scanner);
  } else if (planes1 != nullptr) {
    countJointGenotypesFromPlanes(*planes1, *planes2, subjectGroups->getCaseWords(), subjectGroups->getControlWords(),
                                  *scanner.casesCounts, *scanner.controlsCounts);
  }
  if (scanner.statistics->evaluateStatistics(tooClose, batchPair) && !scanner.statistics->outputResults(snp1, snp2)) {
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
        countJointGenotypesFromPlanes(*source.planes1, source.secondPlanes[next - startSNP2],
                                      subjectGroups->getCaseWords(), subjectGroups->getControlWords(),
                                      batch.cases[batch.size], batch.controls[batch.size]);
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
                                     const PairScanner& scanner) const {
  bool tooClose = false;
  ProgressCounter progress(scanner.progress);
  // Stored second-window planes let the pairs be counted ahead in batches.
  const SNPPlanes* secondPlanes = calcJointGenotypes ? scanner.window2->getStoredPlanes() : nullptr;
  const bool batched = secondPlanes != nullptr && scanner.statistics->getUsesPairBatches();
  for (std::uint32_t snp1 = firstSNP;; ++snp1) {
    scanner.window2->startWindowAtStart();
    const BatchSource batchSource{batched ? &scanner.window1->getCurrentPlanes() : nullptr, secondPlanes, endSNP2};
    for (std::uint32_t snp2 = startSNP2;; ++snp2) {
      if (!isSkipped(snp1, snp2)) {
        const bool countHere = calcJointGenotypes && !batched;
        const SNPPlanes* planes1 = countHere ? &scanner.window1->getCurrentPlanes() : nullptr;
        const SNPPlanes* planes2 = countHere ? &scanner.window2->getCurrentPlanes() : nullptr;
        const ScanEnd end =
            scanPair(snp1, snp2, planes1, planes2, scanner, progress, tooClose, batched ? &batchSource : nullptr);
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
  allStatistics->closeResultsFile();
  outErr("Interrupted after ");
  outErr(computedPairs);
  outErr(" SNP pairs computed\n");
  writeLogFile(logFileName);
  exitProgram(128 + getInterruption());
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
  window1 = makeFirstWindow(startSNP1);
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

  catchInterruptions();
  ProgressMeter progress(countComputedPairs(startSNP1, endSNP1, startSNP2, endSNP2, twoFileSets));
  std::uint64_t computedPairs = 0;
  bool interrupted = false;
  if (threads > 1 && endSNP1 > startSNP1) {
    interrupted = !scanPairsInParallel(threads, computedPairs, progress);
  } else {
    interrupted = scanPairs(startSNP1, endSNP1,
                            {window1.get(), window2.get(), &casesCounts, &controlsCounts, allStatistics.get(),
                             &computedPairs, &progress}) == ScanEnd::interrupted;
  }
  progress.finish();
  if (interrupted) endInterruptedRun(computedPairs);
  allStatistics->closeResultsFile();

  allStatistics->outputSummaries();
}

Analysis::ScanEnd Analysis::scanPairsInTiles(std::uint32_t firstSNP, std::uint32_t lastSNP,
                                            const SNPPlanes* firstPlanes, const SNPPlanes* secondPlanes,
                                            const PairScanner& scanner, std::ostringstream& segment,
                                            std::string& rows) const {
  // About 256 KiB of second-window planes per tile; the first SNPs' planes
  // of a block come on top.
  const std::uint64_t planeBytes = 8 * std::uint64_t{subjectGroups->getWordsPerSNP()};
  const std::uint32_t tileSNPs = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (256 * 1024) / planeBytes));
  std::vector<std::string> rowsOfFirstSNP(lastSNP - firstSNP + 1);
  bool tooClose = false;
  ProgressCounter progress(scanner.progress);
  const bool batched = scanner.statistics->getUsesPairBatches();
  for (std::uint32_t tileStart = startSNP2;; tileStart += tileSNPs) {
    const std::uint32_t tileEnd = endSNP2 - tileStart < tileSNPs ? endSNP2 : tileStart + tileSNPs - 1;
    for (std::uint32_t snp1 = firstSNP;; ++snp1) {
      const SNPPlanes& planes1 = firstPlanes[snp1 - firstSNP];
      const BatchSource batchSource{&planes1, secondPlanes, tileEnd};
      for (std::uint32_t snp2 = tileStart;; ++snp2) {
        if (!isSkipped(snp1, snp2)) {
          const ScanEnd end = scanPair(snp1, snp2, &planes1, &secondPlanes[snp2 - startSNP2], scanner, progress,
                                       tooClose, batched ? &batchSource : nullptr);
          if (end != ScanEnd::finished) return end;
        }
        if (snp2 >= tileEnd) break;
      }
      if (segment.tellp() > 0) {
        rowsOfFirstSNP[snp1 - firstSNP].append(segment.view());
        segment.str({});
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
  std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks;
  for (std::uint64_t first = startSNP1; first <= endSNP1; first += snpsPerBlock) {
    blocks.emplace_back(static_cast<std::uint32_t>(first),
                        static_cast<std::uint32_t>(std::min<std::uint64_t>(first + snpsPerBlock - 1, endSNP1)));
  }

  struct BlockResult {
    std::string rows;
    std::unique_ptr<AllStatistics> statistics;
    std::uint64_t computedPairs = 0;
    bool interrupted = false;
    /// False where an interrupted block's rows so far are not the first of its rows.
    bool rowsArePrefix = true;
    bool finished = false;
  };
  // With stored second-window planes and statistics that take the pairs in
  // any order, blocks are scanned tile by tile, so that the second window is
  // read from the core's cache rather than from memory for every first SNP.
  const SNPPlanes* secondPlanes = calcJointGenotypes ? window2->getStoredPlanes() : nullptr;
  const bool tiled = secondPlanes != nullptr && allStatistics->getResultsIndependentOfOrder();
  std::vector<BlockResult> results(blocks.size());
  std::mutex mutex;
  std::condition_variable blockFinished;
  std::condition_variable blockCommitted;
  std::size_t nextBlock = 0;
  std::size_t committedBlocks = 0;
  bool cancelled = false;
  // Blocks ahead of the commit point, bounding the rows held in memory.
  const std::size_t blocksInFlight = 4 * std::size_t{noOfThreads};
  // A block ahead of the commit point that holds this many rows waits until
  // it is next to be committed, so that the blocks in flight hold about
  // twice the results maximum at most, however many pairs pass.
  const std::uint64_t rowsAhead = std::max<std::uint64_t>(1, (maxResults == 0 ? 4194304 : maxResults) / blocksInFlight);

  auto worker = [&] {
    std::unique_ptr<SNPWindow> window2Cursor = window2->makeCursor();
    JointGenotypeCounts cases;
    JointGenotypeCounts controls;
    while (true) {
      std::size_t block = 0;
      {
        std::unique_lock lock(mutex);
        blockCommitted.wait(lock, [&] {
          return cancelled || nextBlock >= blocks.size() || nextBlock < committedBlocks + blocksInFlight;
        });
        if (cancelled || nextBlock >= blocks.size()) return;
        block = nextBlock++;
      }
      std::ostringstream rows;
      auto statistics = std::make_unique<AllStatistics>(allStatistics->cloneStatistics(), snpDescriptions.get(),
                                                        filterType, maxResults, rows);
      const auto [first, last] = blocks[block];
      std::unique_ptr<SNPWindow> firstWindow;
      if (tiled) {
        firstWindow = std::make_unique<SNPWindowStoreAllDataBinary>(noOfSubjects, first, bedFileName1, last,
                                                                    subjectGroups.get());
      } else {
        firstWindow = makeFirstWindow(first);
      }
      statistics->setJointGenoTypeCounts(&cases, &controls);
      statistics->addSNPWindows(firstWindow.get(), window2Cursor.get());
      std::uint64_t blockPairs = 0;
      const std::function<bool()> mayContinue = [&, block, statisticsOfBlock = statistics.get()] {
        if (statisticsOfBlock->getNoResults() < rowsAhead) return true;
        std::unique_lock lock(mutex);
        blockCommitted.wait(lock, [&] { return cancelled || committedBlocks == block; });
        return !cancelled;
      };
      const PairScanner scanner{firstWindow.get(), window2Cursor.get(), &cases,     &controls,
                                statistics.get(),  &blockPairs,         &progress, &mayContinue};
      std::string tiledRows;
      const ScanEnd end = tiled ? scanPairsInTiles(first, last, firstWindow->getStoredPlanes(), secondPlanes, scanner,
                                                   rows, tiledRows)
                                : scanPairs(first, last, scanner);
      std::lock_guard lock(mutex);
      results[block].computedPairs = blockPairs;
      results[block].interrupted = end == ScanEnd::interrupted;
      results[block].rowsArePrefix = !tiled;
      results[block].rows = tiled ? std::move(tiledRows) : rows.str();
      results[block].statistics = std::move(statistics);
      results[block].finished = true;
      blockFinished.notify_all();
    }
  };

  std::vector<std::thread> workers;
  for (std::uint32_t t = 0; t < noOfThreads; ++t) workers.emplace_back(worker);

  // Commit the blocks in order; the block that meets the results maximum is
  // scanned again here with the rows left, so the run stops at the same pair
  // as on one thread and counts exactly the pairs before it.
  std::size_t cutBlock = blocks.size();
  bool interrupted = false;
  for (std::size_t block = 0; block < blocks.size(); ++block) {
    std::unique_lock lock(mutex);
    do {
      progress.update();
    } while (!blockFinished.wait_for(lock, ProgressMeter::redrawInterval, [&] { return results[block].finished; }));
    BlockResult& result = results[block];
    const std::uint64_t noOfRows = result.statistics->getNoResults();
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
    if (result.statistics->reachedMaximum() || !fits) {
      cutBlock = block;
      cancelled = true;
      blockCommitted.notify_all();
      break;
    }
    allStatistics->appendRows(result.rows, noOfRows);
    allStatistics->addTotals(*result.statistics);
    computedPairs += result.computedPairs;
    result = BlockResult{};
    ++committedBlocks;
    blockCommitted.notify_all();
  }
  for (std::thread& thread : workers) thread.join();
  if (interrupted) return false;

  if (cutBlock < blocks.size()) {
    std::unique_ptr<SNPWindow> firstWindow = makeFirstWindow(blocks[cutBlock].first);
    window2->startWindowAtStart();
    allStatistics->addSNPWindows(firstWindow.get(), window2.get());
    return scanPairs(blocks[cutBlock].first, blocks[cutBlock].second,
                     {firstWindow.get(), window2.get(), &casesCounts, &controlsCounts, allStatistics.get(),
                      &computedPairs, &progress}) != ScanEnd::interrupted;
  }
  return true;
}

}  // namespace quiva
