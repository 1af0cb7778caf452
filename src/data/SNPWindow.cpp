/*
 * Implements the cursors that deliver the SNPs of a `.bed` file one by one, either straight from
 * the file or from memory. The file-based window keeps one packed block and derives the genotype
 * list and planes from it on demand, with flags that readNextBlock resets. The stored windows load
 * their whole range in storeWindow, after a check that it fits in memory, and then only move an
 * index. Their cursors share that data through a shared_ptr and keep their own position. Failed
 * reads and moves past a stored window end the run through fail.
 */
#include "data/SNPWindow.h"

#include <atomic>
#include <limits>
#include <utility>

#include "data/BedFile.h"
#include "data/MemoryLimit.h"
#include "base/Output.h"

namespace quiva {

namespace {

static_assert(sizeof(std::streamoff) >= 8, "block offsets of large .bed files need 64 bits");

[[noreturn]] void reportEndOfFile() {
  fail("Error: reached end of binary SNP file!\n");
}

[[noreturn]] void reportMissingStoredSNP() {
  fail("Problem with reading SNP data!\n");
}

/// Puts `stream` on the block of SNP `snpNo`. SNP 0 lies before the first
/// block, so it is reported as lying beyond the end.
void seekToSNP(std::ifstream& stream, std::uint32_t snpNo, std::uint64_t bytesPerSNP) {
  if (snpNo == 0) reportEndOfFile();
  // Error flags left by an earlier read would make seekg fail, so a rewind has to clear them
  // first.
  stream.clear();
  // The blocks follow a 3-byte header. With 10 subjects a block has 3 bytes, so SNP 5 starts at 3
  // + 4 * 3 = 15. The cast comes before the multiplication to keep the offset from wrapping at 32
  // bits.
  stream.seekg(static_cast<std::streamoff>(3 + (static_cast<std::uint64_t>(snpNo) - 1) * bytesPerSNP));
  if (!stream) reportEndOfFile();
}

void readExactly(std::ifstream& stream, std::uint8_t* buffer, std::uint64_t noOfBytes) {
  stream.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(noOfBytes));
  // Seeking beyond the end of a file can succeed, so a SNP number that is too large may show up
  // only here, as a short read.
  if (static_cast<std::uint64_t>(stream.gcount()) != noOfBytes) reportEndOfFile();
}

/// Number of SNPs from `startSNP` to `endSNP` inclusive; 0 when the end lies before the start.
std::uint64_t countWindowSNPs(std::uint32_t startSNP, std::uint32_t endSNP) {
  // Widened before the subtraction and the + 1, because the range from 0 to 4294967295 holds 2^32
  // SNPs, which 32 bits would wrap to 0.
  return endSNP >= startSNP ? static_cast<std::uint64_t>(endSNP) - startSNP + 1 : 0;
}

/// Reads the blocks of a stored window, keeping each as `keep` says, and
/// builds every SNP's planes when `groups` is given.
template <typename KeepBlock>
std::shared_ptr<StoredSNPs> storeWindow(MemoryMode memoryMode, std::uint32_t noOfSubjects,
                                        const std::string& bedFileName, std::uint32_t startSNP,
                                        std::uint32_t endSNP, std::uint64_t bytesPerSNP,
                                        std::uint64_t bytesKeptPerSNP, const SubjectGroups* groups,
                                        KeepBlock keep) {
  auto stored = std::make_shared<StoredSNPs>();
  std::ifstream bedStream;
  openBedFileChecked(bedStream, bedFileName);
  // Has to come before the resize calls below, which claim the memory for the whole window at
  // once.
  checkStoredWindowFits(memoryMode, noOfSubjects, startSNP, endSNP, groups);
  stored->noOfSNPs = countWindowSNPs(startSNP, endSNP);
  // An empty window is not an error yet; it is reported when a cursor is first put on its start.
  if (stored->noOfSNPs == 0) return stored;
  // One seek is enough, as the blocks of the window are contiguous and the loop reads them in
  // order.
  seekToSNP(bedStream, startSNP, bytesPerSNP);
  stored->genotypes.resize(stored->noOfSNPs * bytesKeptPerSNP);
  const std::size_t planeWords = groups != nullptr ? groups->getWordsPerSNP() : 0;
  stored->planes.resize(stored->noOfSNPs * planeWords);
  const std::size_t listCapacity = groups != nullptr ? groups->getMissingListCapacity() : 0;
  if (groups != nullptr) {
    stored->planeViews.reserve(stored->noOfSNPs);
    // Address space for the longest lists, so that the views' pointers stay
    // valid; only the pages that the lists fill become resident.
    stored->missingLists.reserve(stored->noOfSNPs * listCapacity);
  }
  std::vector<std::uint8_t> block(bytesPerSNP);
  for (std::uint64_t snp = 0; snp < stored->noOfSNPs; ++snp) {
    readExactly(bedStream, block.data(), bytesPerSNP);
    keep(block.data(), stored->genotypes.data() + snp * bytesKeptPerSNP);
    if (groups == nullptr) continue;
    std::uint64_t* const planes = stored->planes.data() + snp * planeWords;
    groups->buildPlanes(block.data(), planes);
    const std::size_t listStart = stored->missingLists.size();
    // The list gets its full capacity while it is built, and the resize below trims it to the
    // entries in use, so the next list starts right behind it. With a capacity of 100 and lists of
    // 3 and 5 entries, the starts are 0, 3 and 8. The size never passes the reserved amount, so
    // the vector does not reallocate and earlier views keep valid pointers.
    stored->missingLists.resize(listStart + listCapacity);
    stored->planeViews.push_back(makeSNPPlanes(*groups, planes, stored->missingLists.data() + listStart));
    stored->missingLists.resize(listStart + countListedMissing(stored->planeViews.back()));
  }
  return stored;
}

}  // namespace

std::uint64_t getStoredWindowBytes(MemoryMode memoryMode, std::uint32_t noOfSubjects, std::uint64_t noOfSNPs,
                                   const SubjectGroups* groups) {
  const std::uint64_t bytesPerSNP = getBytesPerSNP(noOfSubjects);
  // A packed byte holds four genotypes and a decoded one holds a single code: 10 subjects take 3
  // bytes packed and 12 decoded, padding included.
  std::uint64_t perSNP = memoryMode == MemoryMode::storedDecoded ? 4 * bytesPerSNP : bytesPerSNP;
  if (groups != nullptr) {
    perSNP += groups->getWordsPerSNP() * sizeof(std::uint64_t) + sizeof(SNPPlanes) +
              groups->getMissingListCapacity() * sizeof(std::uint32_t);
  }
  // Dividing first detects the overflow without causing it, and the test for 0 guards the
  // division. The saturated result is then larger than any real memory bound.
  if (noOfSNPs != 0 && perSNP > std::numeric_limits<std::uint64_t>::max() / noOfSNPs) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return perSNP * noOfSNPs;
}

void checkStoredWindowFits(MemoryMode memoryMode, std::uint32_t noOfSubjects, std::uint32_t startSNP,
                           std::uint32_t endSNP, const SubjectGroups* groups) {
  const std::uint64_t needed =
      getStoredWindowBytes(memoryMode, noOfSubjects, countWindowSNPs(startSNP, endSNP), groups);
  const MemoryBound available = getMemoryBound();
  if (needed <= available.bytes) return;
  fail("The second SNP window needs " + std::to_string(needed) +
       (available.processLimit ? " bytes of memory, more than this process may use ("
                               : " bytes of memory, more than this machine has (") +
       std::to_string(available.bytes) + " bytes); use " + (memoryMode == MemoryMode::storedDecoded ? "-mem1 or -mem0" : "-mem0") + "!\n");
}

SNPWindow::SNPWindow(std::uint32_t noOfSubjects, std::uint32_t startSNP, std::string bedFileName,
                     const SubjectGroups* groups)
    :       noOfSubjects(noOfSubjects),
      startSNP(startSNP),
      bedFileName(std::move(bedFileName)),
      bytesPerSNP(getBytesPerSNP(noOfSubjects)),
      groups(groups) {}

SNPWindowReadFromFile::SNPWindowReadFromFile(std::uint32_t noOfSubjects, std::uint32_t startSNP,
                                             const std::string& bedFileName, bool readFirstSNP,
                                             const SubjectGroups* groups)
    : SNPWindow(noOfSubjects, startSNP, bedFileName, groups) {
  openBedFileChecked(bedStream, this->bedFileName);
  blockBuffer.assign(bytesPerSNP, 0);
  if (groups != nullptr) {
    planeBuffer.assign(groups->getWordsPerSNP(), 0);
    missingBuffer.assign(groups->getMissingListCapacity(), 0);
  }
  // Sized for whole packed bytes, four codes each, so it can be up to three codes longer than the
  // number of subjects.
  currentSNPData.assign(4 * bytesPerSNP, 0);
  // Without a first read the list holds codes of 0.
  decoded = true;
  if (readFirstSNP) {
    seekToSNP(bedStream, startSNP, bytesPerSNP);
    readNextBlock();
  }
}

void SNPWindowReadFromFile::readNextBlock() {
  readExactly(bedStream, blockBuffer.data(), bytesPerSNP);
  // Both derived forms belong to the previous block now. Any new code that changes blockBuffer
  // must reset these flags too, or the getters would return the old SNP's data.
  decoded = false;
  planesBuilt = false;
}

const SNPPlanes& SNPWindowReadFromFile::getCurrentPlanes() const {
  // Built when first asked for: a scan of one fileset passes over the pairs
  // it skips without looking at their planes.
  if (!planesBuilt && groups != nullptr) {
    groups->buildPlanes(blockBuffer.data(), planeBuffer.data());
    // The view is built on this window's own buffers, which the next SNP's planes overwrite; a
    // caller that needs planes for longer must copy them or use a stored window. These writes
    // happen in a const method, so threads need a cursor each.
    currentPlanes = makeSNPPlanes(*groups, planeBuffer.data(), missingBuffer.data());
    planesBuilt = true;
  }
  return currentPlanes;
}

const GenotypeCode* SNPWindowReadFromFile::getCurrentSNP() const {
  if (!decoded) {
    decodeGenotypes(blockBuffer.data(), noOfSubjects, currentSNPData.data());
    decoded = true;
  }
  return currentSNPData.data();
}

void SNPWindowReadFromFile::moveToNextSNP() {
  // The window does not know its last SNP, so the caller has to count; only the end of the file
  // stops the run here.
  readNextBlock();
}

void SNPWindowReadFromFile::startWindowAtStart() {
  seekToSNP(bedStream, startSNP, bytesPerSNP);
  readNextBlock();
}

std::unique_ptr<SNPWindow> SNPWindowReadFromFile::makeCursor() const {
  // The new window opens its own stream, so the two cursors have separate file positions. Its
  // constructor reads the first SNP, which leaves it ready for use.
  return std::make_unique<SNPWindowReadFromFile>(noOfSubjects, startSNP, bedFileName, true, groups);
}

StoredSNPWindow::StoredSNPWindow(const StoredSNPWindow& other)
    : SNPWindow(other.noOfSubjects, other.startSNP, other.bedFileName, other.groups), stored(other.stored) {
  // The base class cannot be copied, so it is rebuilt from the other cursor's fields, and only the
  // pointer to the SNPs is shared. The call is qualified because virtual dispatch does not reach
  // derived classes during construction. For an empty window it ends the run.
  StoredSNPWindow::startWindowAtStart();
}

void StoredSNPWindow::moveToNextSNP() {
  // Adding 1 to the index, rather than subtracting 1 from the count, keeps an empty window from
  // wrapping to a huge bound.
  if (currentIndex + 1 >= stored->noOfSNPs) reportMissingStoredSNP();
  ++currentIndex;
}

void StoredSNPWindow::startWindowAtStart() {
  if (stored->noOfSNPs == 0) reportMissingStoredSNP();
  currentIndex = 0;
}

SNPWindowStoreAllDataBinary::SNPWindowStoreAllDataBinary(std::uint32_t noOfSubjects, std::uint32_t startSNP,
                                                         const std::string& bedFileName, std::uint32_t endSNP,
                                                         const SubjectGroups* groups)
    : StoredSNPWindow(noOfSubjects, startSNP, bedFileName, groups) {
  stored = storeWindow(MemoryMode::storedPacked, noOfSubjects, this->bedFileName, startSNP, endSNP, bytesPerSNP, bytesPerSNP, groups,
                       [this](const std::uint8_t* block, std::uint8_t* kept) {
                         std::copy(block, block + bytesPerSNP, kept);
                       });
  currentSNPData.assign(4 * bytesPerSNP, 0);
}

std::unique_ptr<SNPWindow> SNPWindowStoreAllDataBinary::makeCursor() const {
  // The copy constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<SNPWindowStoreAllDataBinary>(new SNPWindowStoreAllDataBinary(*this));
}

const GenotypeCode* SNPWindowStoreAllDataBinary::getCurrentSNP() const {
  // The list is decoded once per SNP, however often it is asked for. A copied cursor takes over
  // both the list and decodedIndex, so the two still match although its position goes back to 0.
  // The initial UINT64_MAX matches no index, which forces the first decoding.
  if (decodedIndex != currentIndex) {
    decodeGenotypes(stored->genotypes.data() + currentIndex * bytesPerSNP, noOfSubjects, currentSNPData.data());
    decodedIndex = currentIndex;
  }
  return currentSNPData.data();
}

SNPWindowStoreAllData::SNPWindowStoreAllData(std::uint32_t noOfSubjects, std::uint32_t startSNP,
                                             const std::string& bedFileName, std::uint32_t endSNP,
                                             const SubjectGroups* groups)
    : StoredSNPWindow(noOfSubjects, startSNP, bedFileName, groups), stride(4 * bytesPerSNP) {
  // `stride` is already set by the initialiser list here, and it is both the size of each kept
  // list and the step that getCurrentSNP uses.
  stored = storeWindow(MemoryMode::storedDecoded, noOfSubjects, this->bedFileName, startSNP, endSNP, bytesPerSNP, stride, groups,
                       [this](const std::uint8_t* block, std::uint8_t* kept) {
                         decodeGenotypes(block, this->noOfSubjects, kept);
                       });
}

std::unique_ptr<SNPWindow> SNPWindowStoreAllData::makeCursor() const {
  return std::unique_ptr<SNPWindowStoreAllData>(new SNPWindowStoreAllData(*this));
}

const GenotypeCode* SNPWindowStoreAllData::getCurrentSNP() const {
  // Points straight into the shared storage, so moving on leaves earlier pointers valid as long as
  // some cursor still holds the data.
  return stored->genotypes.data() + currentIndex * stride;
}

}  // namespace quiva
