/*
 * Drives the nested loops over first and second SNPs and passes each pair through counting,
 * evaluation and row output. scanPairs moves the two windows along, while scanPairsInTiles reads
 * stored planes and regroups the rows afterwards. Both reuse one PairView and one PairAnchor for
 * the whole call and share scanPair as the step for a single pair. In a batched scan takeBatchPair
 * counts up to 16 pairs ahead and deals them out one at a time.
 */
#include "analysis/PairScan.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "base/Interruption.h"

namespace quiva {

PairScan::PairScan(std::uint32_t startSNP1, std::uint32_t endSNP1, std::uint32_t startSNP2, std::uint32_t endSNP2,
                   bool twoFileSets, std::uint32_t caseOnlyGap, const DescriptionOfSNPs& snpDescriptions,
                   const SubjectGroups& subjectGroups, bool calcJointGenotypes, GenotypeTables tablesRead)
    : startSNP1(startSNP1),
      endSNP1(endSNP1),
      startSNP2(startSNP2),
      endSNP2(endSNP2),
      twoFileSets(twoFileSets),
      caseOnlyGap(caseOnlyGap),
      snpDescriptions(&snpDescriptions),
      subjectGroups(&subjectGroups),
      calcJointGenotypes(calcJointGenotypes),
      tablesRead(tablesRead) {}

// The table pointers hold for the whole scan, because pairs are counted or copied into the same
// two tables. The batch pointer stays null in an unbatched scan.
PairView PairScan::makePairView(const PairScanner& scanner, bool batched) {
  PairView pair;
  pair.cases = scanner.casesCounts;
  pair.controls = scanner.controlsCounts;
  pair.window1 = scanner.window1;
  pair.window2 = scanner.window2;
  if (batched) pair.batch = &scanner.statistics->getPairBatch();
  return pair;
}

bool PairScan::getTooCloseForCaseOnly(std::uint32_t snp1, std::uint32_t snp2) const {
  if (twoFileSets) return false;
  const SNPInfo& info1 = snpDescriptions->getSNP1Info(snp1);
  const SNPInfo& info2 = snpDescriptions->getSNP2Info(snp2);
  // Only SNPs on one chromosome can be linked; the distance is taken in 64 bits.
  const std::int64_t distance =
      static_cast<std::int64_t>(info1.bpPosition) - static_cast<std::int64_t>(info2.bpPosition);
  // The gap is inclusive: with a gap of 1000, positions 5000 and 6000 on one chromosome are too
  // close, 5000 and 6001 are not.
  return info1.chromosome == info2.chromosome && std::llabs(distance) <= caseOnlyGap;
}

ScanEnd PairScan::scanPair(std::uint32_t snp1, std::uint32_t snp2, const SNPPlanes* planes1,
                           const SNPPlanes* planes2, const PairScanner& scanner, ProgressCounter& progress,
                           PairView& pair, const BatchSource* batchSource) const {
  // Checked before the pair is counted, so computedPairs excludes a pair that an interruption kept
  // from being evaluated.
  if (getInterruption() != 0) return ScanEnd::interrupted;
  ++*scanner.computedPairs;
  progress.countPair();
  pair.snp1 = snp1;
  pair.snp2 = snp2;
  pair.tooClose = getTooCloseForCaseOnly(snp1, snp2);
  if (batchSource != nullptr) {
    pair.batchPair = takeBatchPair(snp1, snp2, *batchSource, scanner);
  } else if (planes1 != nullptr) {
    countJointGenotypesFromPlanes(scanner.anchor->prepareOnce(*planes1), *planes2, *scanner.casesCounts,
                                  *scanner.controlsCounts, tablesRead);
  }
  const bool getsRow = scanner.statistics->evaluateStatistics(pair);
  scanner.statistics->addToSNPSummary(snp1, snp2);
  // The pair is already in computedPairs and the SNP summary when its row meets the results
  // maximum.
  if (getsRow && !scanner.statistics->outputResults(pair)) return ScanEnd::maximumReached;
  return ScanEnd::finished;
}

std::size_t PairScan::takeBatchPair(std::uint32_t snp1, std::uint32_t snp2, const BatchSource& source,
                                    const PairScanner& scanner) const {
  PairBatch& batch = scanner.statistics->getPairBatch();
  // A new batch is counted when the last one is used up or does not hold this pair next. For first
  // SNP 3 in one fileset, with both windows 1 to 30, SNPs 4 to 19 fill one batch and the call for
  // 20 counts the remaining 11.
  if (batch.next >= batch.size || batch.firstSNP != snp1 || batch.secondSNPs[batch.next] != snp2) {
    // The pairs from snp2 on that the loop computes next, in its order.
    batch.firstSNP = snp1;
    batch.size = 0;
    batch.next = 0;
    ++batch.generation;
    for (std::uint32_t next = snp2; batch.size < PairBatch::capacity; ++next) {
      // The same test as in the calling loops, so that the batch's places stay in step with the
      // pairs asked for.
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

ScanEnd PairScan::scanPairs(std::uint32_t firstSNP, std::uint32_t lastSNP, const PairScanner& rowScanner) const {
  PairAnchor anchor(*subjectGroups);
  PairScanner scanner = rowScanner;
  scanner.anchor = &anchor;
  ProgressCounter progress(scanner.progress);
  // Stored second-window planes let the pairs be counted ahead in batches.
  const SNPPlanes* secondPlanes = calcJointGenotypes ? scanner.window2->getStoredPlanes() : nullptr;
  const bool batched = secondPlanes != nullptr && scanner.statistics->getUsesPairBatches();
  PairView pair = makePairView(scanner, batched);
  for (std::uint32_t snp1 = firstSNP;; ++snp1) {
    // What was prepared belongs to the former first SNP and must not be counted against the next
    // one's pairs.
    anchor.forget();
    scanner.window2->startWindowAtStart();
    const BatchSource batchSource{batched ? &scanner.window1->getCurrentPlanes() : nullptr, secondPlanes, endSNP2};
    for (std::uint32_t snp2 = startSNP2;; ++snp2) {
      if (!isSkipped(snp1, snp2)) {
        const bool countHere = calcJointGenotypes && !batched;
        const SNPPlanes* planes1 = countHere ? &scanner.window1->getCurrentPlanes() : nullptr;
        const SNPPlanes* planes2 = countHere ? &scanner.window2->getCurrentPlanes() : nullptr;
        const ScanEnd end =
            scanPair(snp1, snp2, planes1, planes2, scanner, progress, pair, batched ? &batchSource : nullptr);
        if (end != ScanEnd::finished) return end;
      }
      if (snp2 >= endSNP2) break;
      // Moves past skipped pairs too, so that window2 keeps standing on snp2.
      scanner.window2->moveToNextSNP();
    }
    if (snp1 >= lastSNP) break;
    if (scanner.mayContinue != nullptr && !(*scanner.mayContinue)()) return ScanEnd::cancelled;
    scanner.window1->moveToNextSNP();
  }
  return ScanEnd::finished;
}

ScanEnd PairScan::scanPairsInTiles(std::uint32_t firstSNP, std::uint32_t lastSNP, const SNPPlanes* firstPlanes,
                                   const SNPPlanes* secondPlanes, const PairScanner& tileScanner,
                                   std::string& rows) const {
  PairAnchor anchor(*subjectGroups);
  PairScanner scanner = tileScanner;
  scanner.anchor = &anchor;
  // The windows do not move here: the pairs come from the stored planes.
  scanner.window1 = nullptr;
  scanner.window2 = nullptr;
  // About 256 KiB of second-window planes per tile; the first SNPs' planes
  // of a block come on top.
  const std::uint64_t planeBytes = 8 * std::uint64_t{subjectGroups->getWordsPerSNP()};
  // With 64 words per SNP, planeBytes is 512 and a tile takes 512 SNPs. The words per SNP must not
  // be 0, since planeBytes is the divisor.
  const std::uint32_t tileSNPs = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (256 * 1024) / planeBytes));
  std::vector<std::string> rowsOfFirstSNP(lastSNP - firstSNP + 1);
  std::uint64_t rowBytes = 0;
  ProgressCounter progress(scanner.progress);
  const bool batched = scanner.statistics->getUsesPairBatches();
  PairView pair = makePairView(scanner, batched);
  for (std::uint32_t tileStart = startSNP2;; tileStart += tileSNPs) {
    // Comparing the distance left avoids overflow near the largest SNP number. For SNPs 1 to 1000
    // and 512 per tile, 999 is not below 512, so the first tile ends at 512; from 513 the distance
    // is 487, so the second ends at 1000.
    const std::uint32_t tileEnd = endSNP2 - tileStart < tileSNPs ? endSNP2 : tileStart + tileSNPs - 1;
    for (std::uint32_t snp1 = firstSNP;; ++snp1) {
      const SNPPlanes& planes1 = firstPlanes[snp1 - firstSNP];
      anchor.forget();
      const BatchSource batchSource{&planes1, secondPlanes, tileEnd};
      for (std::uint32_t snp2 = tileStart;; ++snp2) {
        if (!isSkipped(snp1, snp2)) {
          const ScanEnd end = scanPair(snp1, snp2, &planes1, &secondPlanes[snp2 - startSNP2], scanner, progress,
                                       pair, batched ? &batchSource : nullptr);
          if (end != ScanEnd::finished) return end;
        }
        if (snp2 >= tileEnd) break;
      }
      // Rows are moved out after each first SNP of a tile, so each first SNP gathers its own in
      // ascending order of second SNPs. rowBytes sums them over all first SNPs and tiles for the
      // limit.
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
  // Reached only after the last tile, so a scan that ends early leaves rows unchanged.
  for (const std::string& snpRows : rowsOfFirstSNP) rows.append(snpRows);
  return ScanEnd::finished;
}

}  // namespace quiva
