#include "data/SNPWindow.h"

#include <utility>

#include "data/BedFile.h"
#include "main/Output.h"

namespace quiva {

namespace {

static_assert(sizeof(std::streamoff) >= 8, "block offsets of large .bed files need 64 bits");

[[noreturn]] void reportEndOfFile() {
  outErr("Error: reached end of binary SNP file!\n");
  exitWithError();
}

[[noreturn]] void reportMissingStoredSNP() {
  outErr("Problem with reading SNP data!\n");
  exitWithError();
}

/// Puts `stream` on the block of SNP `snpNo`. SNP 0 lies before the first
/// block, so it is reported as lying beyond the end.
void seekToSNP(std::ifstream& stream, std::uint32_t snpNo, std::uint64_t bytesPerSNP) {
  if (snpNo == 0) reportEndOfFile();
  stream.clear();
  stream.seekg(static_cast<std::streamoff>(3 + (static_cast<std::uint64_t>(snpNo) - 1) * bytesPerSNP));
  if (!stream) reportEndOfFile();
}

void readExactly(std::ifstream& stream, std::uint8_t* buffer, std::uint64_t noOfBytes) {
  stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(noOfBytes));
  if (static_cast<std::uint64_t>(stream.gcount()) != noOfBytes) reportEndOfFile();
}

/// Number of SNPs from `startSNP` to `endSNP` inclusive; 0 when the end lies before the start.
std::uint64_t countWindowSNPs(std::uint32_t startSNP, std::uint32_t endSNP) {
  return endSNP >= startSNP ? static_cast<std::uint64_t>(endSNP) - startSNP + 1 : 0;
}

}  // namespace

SNPWindow::SNPWindow(std::uint32_t noOfSubjects, std::uint32_t startSNP, std::string bedFileName)
    : noOfSubjects(noOfSubjects),
      startSNP(startSNP),
      bedFileName(std::move(bedFileName)),
      bytesPerSNP(getBytesPerSNP(noOfSubjects)) {}

SNPWindowReadFromFile::SNPWindowReadFromFile(std::uint32_t noOfSubjects, std::uint32_t startSNP,
                                             const std::string& bedFileName, bool readFirstSNP)
    : SNPWindow(noOfSubjects, startSNP, bedFileName) {
  openBedFileChecked(bedStream, this->bedFileName);
  blockBuffer.resize(bytesPerSNP);
  currentSNPData.assign(4 * bytesPerSNP, 0);
  if (readFirstSNP) {
    seekToSNP(bedStream, startSNP, bytesPerSNP);
    readAndDecodeNextBlock();
  }
}

void SNPWindowReadFromFile::readAndDecodeNextBlock() {
  readExactly(bedStream, blockBuffer.data(), bytesPerSNP);
  decodeGenotypes(blockBuffer.data(), noOfSubjects, currentSNPData.data());
}

void SNPWindowReadFromFile::moveToNextSNP() { readAndDecodeNextBlock(); }

void SNPWindowReadFromFile::startWindowAtStart() {
  seekToSNP(bedStream, startSNP, bytesPerSNP);
  readAndDecodeNextBlock();
}

SNPWindowStoreAllDataBinary::SNPWindowStoreAllDataBinary(std::uint32_t noOfSubjects, std::uint32_t startSNP,
                                                         const std::string& bedFileName, std::uint32_t endSNP)
    : SNPWindow(noOfSubjects, startSNP, bedFileName) {
  std::ifstream bedStream;
  openBedFileChecked(bedStream, this->bedFileName);
  const std::uint64_t noOfBytes = countWindowSNPs(startSNP, endSNP) * bytesPerSNP;
  if (noOfBytes > 0) {
    seekToSNP(bedStream, startSNP, bytesPerSNP);
    allSNPDataBinary.reserve(noOfBytes);
    allSNPDataBinary.resize(noOfBytes);
    readExactly(bedStream, allSNPDataBinary.data(), noOfBytes);
  }
  currentSNPData.assign(4 * bytesPerSNP, 0);
}

void SNPWindowStoreAllDataBinary::updateCurrentSNPData() {
  if (allSNPDataBinary.size() - nextBlockOffset < bytesPerSNP) reportMissingStoredSNP();
  decodeGenotypes(allSNPDataBinary.data() + nextBlockOffset, noOfSubjects, currentSNPData.data());
  nextBlockOffset += bytesPerSNP;
}

void SNPWindowStoreAllDataBinary::moveToNextSNP() { updateCurrentSNPData(); }

void SNPWindowStoreAllDataBinary::startWindowAtStart() {
  nextBlockOffset = 0;
  updateCurrentSNPData();
}

SNPWindowStoreAllData::SNPWindowStoreAllData(std::uint32_t noOfSubjects, std::uint32_t startSNP,
                                             const std::string& bedFileName, std::uint32_t endSNP)
    : SNPWindow(noOfSubjects, startSNP, bedFileName), stride(4 * bytesPerSNP) {
  std::ifstream bedStream;
  openBedFileChecked(bedStream, this->bedFileName);
  noOfStoredSNPs = countWindowSNPs(startSNP, endSNP);
  if (noOfStoredSNPs == 0) return;
  seekToSNP(bedStream, startSNP, bytesPerSNP);
  allSNPData.resize(noOfStoredSNPs * stride);
  std::vector<std::uint8_t> block(bytesPerSNP);
  for (std::uint64_t snp = 0; snp < noOfStoredSNPs; ++snp) {
    readExactly(bedStream, block.data(), bytesPerSNP);
    decodeGenotypes(block.data(), noOfSubjects, allSNPData.data() + snp * stride);
  }
}

void SNPWindowStoreAllData::moveToNextSNP() {
  if (currentSNPIndex + 1 >= noOfStoredSNPs) reportMissingStoredSNP();
  ++currentSNPIndex;
}

void SNPWindowStoreAllData::startWindowAtStart() {
  if (noOfStoredSNPs == 0) reportMissingStoredSNP();
  currentSNPIndex = 0;
}

const GenotypeCode* SNPWindowStoreAllData::getCurrentSNP() const {
  return allSNPData.data() + currentSNPIndex * stride;
}

}  // namespace quiva
