/*
 * Builds the windows of a scan from settings fixed at construction. The first window reads from
 * the first file, or holds its range as packed blocks when a stored one is asked for; the memory
 * mode affects only the second window. Each call makes a new window that the caller owns, while
 * `groups` is passed on as a plain pointer and must outlive the windows.
 */
#include "data/SNPWindowFactory.h"

#include <utility>

namespace quiva {

SNPWindowFactory::SNPWindowFactory(std::uint32_t noOfSubjects, std::string bedFileName1, std::string bedFileName2,
                                   MemoryMode memoryMode, const SubjectGroups* groups)
    : noOfSubjects(noOfSubjects),
      bedFileName1(std::move(bedFileName1)),
      bedFileName2(std::move(bedFileName2)),
      memoryMode(memoryMode),
      groups(groups) {}

std::unique_ptr<SNPWindow> SNPWindowFactory::makeFirstWindow(std::uint32_t firstSNP) const {
  return std::make_unique<SNPWindowReadFromFile>(noOfSubjects, firstSNP, bedFileName1, true, groups);
}

std::unique_ptr<SNPWindow> SNPWindowFactory::makeStoredFirstWindow(std::uint32_t firstSNP,
                                                                   std::uint32_t lastSNP) const {
  return std::make_unique<SNPWindowStoreAllDataBinary>(noOfSubjects, firstSNP, bedFileName1, lastSNP, groups);
}

std::unique_ptr<SNPWindow> SNPWindowFactory::makeSecondWindow(std::uint32_t startSNP, std::uint32_t endSNP) const {
  if (memoryMode == MemoryMode::readFromFile) {
    // An `endSNP` of 0 opens the file without reading a block, so startWindowAtStart has to run
    // before the genotypes mean anything.
    return std::make_unique<SNPWindowReadFromFile>(noOfSubjects, startSNP, bedFileName2, endSNP != 0, groups);
  }
  if (memoryMode == MemoryMode::storedPacked) {
    return std::make_unique<SNPWindowStoreAllDataBinary>(noOfSubjects, startSNP, bedFileName2, endSNP, groups);
  }
  return std::make_unique<SNPWindowStoreAllData>(noOfSubjects, startSNP, bedFileName2, endSNP, groups);
}

}  // namespace quiva
