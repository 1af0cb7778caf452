/*
 * Runs one typed suite over three SNPWindow implementations, then a few tests on the file-reading
 * one alone. Each kind struct supplies a make function with a common signature and constants that
 * say where the implementations differ, so shared tests can branch on them. The fixture writes
 * random genotypes to a fileset and keeps them in memory, and the walks are checked against that
 * copy. In the typed suite a window is rewound with startWindowAtStart before it is walked with
 * moveToNextSNP.
 */
#include "data/SNPWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/BedFile.h"
#include "support/Fileset.h"

namespace quiva {
namespace {

using ::testing::ExitedWithCode;
using test::GenotypeRow;
using test::regexLiteral;

// One description per window kind, for the typed suite below.
struct ReadFromFileKind {
  // The end is unused because this window's constructor takes none, so it cannot refuse an end
  // beyond the file. The last argument has the first SNP read at once.
  static std::unique_ptr<SNPWindow> make(std::uint32_t n, std::uint32_t start, const std::string& bed,
                                         std::uint32_t /*end*/) {
    return std::make_unique<SNPWindowReadFromFile>(n, start, bed, true);
  }
  // True when all SNPs are decoded into the same list, so a pointer from getCurrentSNP shows the
  // new SNP after a move. The tests also expect a packed block from these kinds.
  static constexpr bool keepsOneList = true;
  /// True when construction reads every SNP of the window.
  static constexpr bool storesWindow = false;
  /// What moving past the last block of the file reports.
  static constexpr const char* pastEndMessage = "Error: reached end of binary SNP file!\n";
};

struct StoreAllDataBinaryKind {
  static std::unique_ptr<SNPWindow> make(std::uint32_t n, std::uint32_t start, const std::string& bed,
                                         std::uint32_t end) {
    return std::make_unique<SNPWindowStoreAllDataBinary>(n, start, bed, end);
  }
  // The packed blocks stay in place here, while the decoded codes are overwritten at each move.
  static constexpr bool keepsOneList = true;
  static constexpr bool storesWindow = true;
  static constexpr const char* pastEndMessage = "Problem with reading SNP data!\n";
};

struct StoreAllDataKind {
  static std::unique_ptr<SNPWindow> make(std::uint32_t n, std::uint32_t start, const std::string& bed,
                                         std::uint32_t end) {
    return std::make_unique<SNPWindowStoreAllData>(n, start, bed, end);
  }
  // Each SNP has its own decoded list at a fixed address, and getCurrentSNPPacked gives null.
  static constexpr bool keepsOneList = false;
  static constexpr bool storesWindow = true;
  static constexpr const char* pastEndMessage = "Problem with reading SNP data!\n";
};

// Copies the codes, so the result stays valid after the window moves on and overwrites its list.
GenotypeRow currentList(const SNPWindow& window) {
  const GenotypeCode* codes = window.getCurrentSNP();
  return GenotypeRow(codes, codes + window.getNoOfSubjects());
}

/// Random codes 0..3, missing included.
std::vector<GenotypeRow> randomGenotypes(std::size_t noOfSNPs, std::size_t noOfSubjects, unsigned seed) {
  // The fixed seed makes a failing run repeatable.
  std::mt19937 random(seed);
  // Draws int because the standard does not provide this distribution for 8-bit types; the codes
  // are narrowed when stored.
  std::uniform_int_distribution<int> code(0, 3);
  std::vector<GenotypeRow> rows(noOfSNPs, GenotypeRow(noOfSubjects));
  for (GenotypeRow& row : rows) {
    for (std::uint8_t& g : row) g = static_cast<std::uint8_t>(code(random));
  }
  return rows;
}

template <typename Kind>
class SNPWindowTest : public ::testing::Test {
 protected:
  /// Writes a fileset of `noOfSNPs` random SNPs of `noOfSubjects` subjects.
  void writeRandom(std::size_t noOfSNPs, std::size_t noOfSubjects) {
    // The seed depends on both sizes, so the small shapes used here get different data: 6 SNPs of
    // 13 subjects give 97 x 13 + 6 = 1267.
    fileset.genotypes = randomGenotypes(noOfSNPs, noOfSubjects, static_cast<unsigned>(97 * noOfSubjects + noOfSNPs));
    fileset.write();
  }
  std::unique_ptr<SNPWindow> makeWindow(std::uint32_t start, std::uint32_t end) {
    return Kind::make(static_cast<std::uint32_t>(fileset.noOfSubjects()), start, fileset.bedFileName(), end);
  }
  // SNP numbers start at 1 and rows at 0, so SNP 1 is row 0. Passing 0 would index out of range.
  const GenotypeRow& snp(std::uint32_t snpNo) const { return fileset.genotypes[snpNo - 1]; }

  // Must stay before fileset, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  test::TempDir dir;
  test::Fileset fileset{dir, "data"};
};

TYPED_TEST_SUITE_P(SNPWindowTest);

TYPED_TEST_P(SNPWindowTest, WalksEveryWindowOfTheFile) {
  // With and without padding in the last byte, and below one byte.
  for (std::size_t n : {1, 3, 4, 5, 7, 8, 9, 13}) {
    // Four subjects share a byte, so 4 and 8 fill theirs exactly, while 13 takes four bytes and
    // leaves three pairs unused.
    this->writeRandom(6, n);
    // Covers all 21 windows with start <= end, including single SNPs, where the inner walk makes
    // no move.
    for (std::uint32_t start = 1; start <= 6; ++start) {
      for (std::uint32_t end = start; end <= 6; ++end) {
        SCOPED_TRACE("n " + std::to_string(n) + ", SNPs " + std::to_string(start) + ".." + std::to_string(end));
        auto window = this->makeWindow(start, end);
        window->startWindowAtStart();
        EXPECT_EQ(currentList(*window), this->snp(start));
        for (std::uint32_t k = start + 1; k <= end; ++k) {
          window->moveToNextSNP();
          EXPECT_EQ(currentList(*window), this->snp(k));
        }
        window->startWindowAtStart();
        EXPECT_EQ(currentList(*window), this->snp(start));
      }
    }
  }
}

TYPED_TEST_P(SNPWindowTest, RewindsFromAnyPointOfTheWalk) {
  this->writeRandom(5, 10);
  auto window = this->makeWindow(2, 5);
  // The window starts at SNP 2, so the passes stop after 0, 1, 2 and 3 moves, and each later
  // rewind begins at another place.
  for (std::uint32_t stop = 2; stop <= 5; ++stop) {
    window->startWindowAtStart();
    for (std::uint32_t k = 3; k <= stop; ++k) window->moveToNextSNP();
    EXPECT_EQ(currentList(*window), this->snp(stop));
  }
  // Two rewinds in a row must equal one. The move to SNP 3 afterwards shows that the read position
  // is right as well, not just the list.
  window->startWindowAtStart();
  window->startWindowAtStart();
  EXPECT_EQ(currentList(*window), this->snp(2));
  window->moveToNextSNP();
  EXPECT_EQ(currentList(*window), this->snp(3));
}

TYPED_TEST_P(SNPWindowTest, WindowOfOneSNPGivesItAtEveryRewind) {
  this->writeRandom(3, 6);
  // Takes the first and the last SNP of the file. The block of SNP 3 ends where the file does, so
  // reading on past it would run out of data.
  for (std::uint32_t k : {1u, 3u}) {
    auto window = this->makeWindow(k, k);
    for (int rewind = 0; rewind < 3; ++rewind) {
      window->startWindowAtStart();
      EXPECT_EQ(currentList(*window), this->snp(k));
    }
  }
}

TYPED_TEST_P(SNPWindowTest, IgnoresPaddingBits) {
  // n = 5: the fifth subject is the lowest pair of byte 2 (01 = missing); the
  // six higher bits are set and must not matter.
  test::writeFile(this->fileset.bedFileName(), std::vector<std::uint8_t>{0x6C, 0x1B, 0x01, 0xE4, 0xFD});
  // 0xE4 is 11 10 01 00 in binary. Read from the lowest pair up, 00, 01, 10 and 11 decode to 2, 3,
  // 1 and 0; the lowest pair of 0xFD is 01, which gives 3 again.
  auto window = TypeParam::make(5, 1, this->fileset.bedFileName(), 1);
  window->startWindowAtStart();
  EXPECT_EQ(currentList(*window), (GenotypeRow{2, 3, 1, 0, 3}));
}

TYPED_TEST_P(SNPWindowTest, KeepsListsWhereTheirKindPromises) {
  this->writeRandom(3, 9);
  auto window = this->makeWindow(1, 3);
  window->startWindowAtStart();
  const GenotypeCode* first = window->getCurrentSNP();
  window->moveToNextSNP();
  const GenotypeCode* second = window->getCurrentSNP();
  EXPECT_EQ(currentList(*window), this->snp(2));
  window->startWindowAtStart();
  if constexpr (TypeParam::keepsOneList) {
    // One list, overwritten in place.
    EXPECT_EQ(first, second);
  } else {
    EXPECT_NE(first, second);
  }
  // Holds for both sorts of kind: a single list has no other address, and a stored list is not
  // moved by a rewind.
  EXPECT_EQ(window->getCurrentSNP(), first);
  EXPECT_EQ(currentList(*window), this->snp(1));
}

TYPED_TEST_P(SNPWindowTest, ReadsBlocksBeyondFourGibibytes) {
  // SNP 65537 of 262144 subjects (65536 bytes per SNP) starts at byte
  // 3 + 65536 x 65536 = 4294967299; offsets cut to 32 bits would land on SNP 1.
  const std::string name = this->dir.file("large.bed");
  test::writeFile(name, std::vector<std::uint8_t>{0x6C, 0x1B, 0x01});
  std::error_code error;
  // The new size is the end of that block, 4294967299 + 65536 = 4295032835. The added bytes read
  // as zeros.
  std::filesystem::resize_file(name, 4295032835u, error);
  if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
  {
    // Opening for both reading and writing keeps the contents; out alone would truncate the file
    // and undo the resize. The enclosing block closes the stream before the window opens the file.
    std::fstream file(name, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4294967299);
    // This is the only data byte that is not zero, so a read that landed on SNP 1 would give five
    // codes of 2 and fail the comparison.
    file.put(static_cast<char>(0xE4));
  }
  // Start and end are the same SNP, so a kind that stores its window needs one block and not 4
  // GiB.
  auto window = TypeParam::make(262144, 65537, name, 65537);
  window->startWindowAtStart();
  const GenotypeCode* codes = window->getCurrentSNP();
  EXPECT_EQ(GenotypeRow(codes, codes + 5), (GenotypeRow{2, 3, 1, 0, 2}));  // zero bytes decode to 2
}

TYPED_TEST_P(SNPWindowTest, ChecksTheHeaderOnOpening) {
  // The third byte is 0 where the other files here have 1. One data byte is enough for 4 subjects,
  // so only the header can cause the exit.
  test::writeFile(this->fileset.bedFileName(), std::vector<std::uint8_t>{0x6C, 0x1B, 0x00, 0x00});
  // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test program.
  EXPECT_EXIT(TypeParam::make(4, 1, this->fileset.bedFileName(), 1), ExitedWithCode(1),
              regexLiteral("The binary pedigree file must be in SNP-major mode!\n"));
  const std::string absent = this->dir.file("absent.bed");
  EXPECT_EXIT(TypeParam::make(4, 1, absent, 1), ExitedWithCode(1),
              regexLiteral("Cannot read binary pedigree file: " + absent + "!\n"));
}

TYPED_TEST_P(SNPWindowTest, GuardsAgainstWindowsBeyondTheFile) {
  this->writeRandom(3, 5);
  const char* endOfFile = "Error: reached end of binary SNP file!\n";
  // SNP 4 is just past the three in the file and SNP 0 does not exist; each kind must refuse both
  // at construction.
  EXPECT_EXIT(this->makeWindow(4, 4), ExitedWithCode(1), regexLiteral(endOfFile));
  EXPECT_EXIT(this->makeWindow(0, 2), ExitedWithCode(1), regexLiteral(endOfFile));
  // SNPs 3..4 start inside the file and end beyond it, which shows at construction only if the
  // whole window is read then.
  if constexpr (TypeParam::storesWindow) {
    EXPECT_EXIT(this->makeWindow(3, 4), ExitedWithCode(1), regexLiteral(endOfFile));
  }

  // A window ending on the last block reads it; moving on is refused.
  auto window = this->makeWindow(2, 3);
  window->startWindowAtStart();
  window->moveToNextSNP();
  EXPECT_EQ(currentList(*window), this->snp(3));
  // The window's end and the file's end coincide here, so the move must also fail for the kind
  // that knows only the file.
  EXPECT_EXIT(window->moveToNextSNP(), ExitedWithCode(1), regexLiteral(TypeParam::pastEndMessage));
}

// The packed block, where the window has one, is the current SNP's; a
// stored window's SNPs stay where they are, so each visit to an SNP finds it
// at the address of the last.
TYPED_TEST_P(SNPWindowTest, GivesThePackedBlockAndKeepsStoredSNPsInPlace) {
  this->writeRandom(4, 13);
  auto window = this->makeWindow(1, 4);
  EXPECT_EQ(window->getSNPsStayInPlace(), TypeParam::storesWindow);
  EXPECT_EQ(window->getStartSNP(), 1u);
  std::map<std::uint32_t, const void*> addresses;
  auto check = [&](std::uint32_t snpNo) {
    const std::uint8_t* packed = window->getCurrentSNPPacked();
    // The packed block is preferred because a kind with one shared list would show the same list
    // address for each SNP.
    const void* address = packed != nullptr ? static_cast<const void*>(packed) : window->getCurrentSNP();
    if (TypeParam::storesWindow) {
      // emplace leaves an existing entry alone and returns it, so the first visit records the
      // address and later ones are compared with it.
      const auto known = addresses.emplace(snpNo, address);
      EXPECT_EQ(known.first->second, address) << "SNP " << snpNo;
    }
    if (!TypeParam::keepsOneList) {
      EXPECT_EQ(packed, nullptr);
      return;
    }
    // A failed ASSERT returns from the lambda only; the test itself goes on.
    ASSERT_NE(packed, nullptr);
    // Sized in whole bytes of four codes: 13 subjects take 4 bytes and so 16 codes, of which the
    // last 3 are padding and cut off below.
    GenotypeRow decoded(4 * getBytesPerSNP(window->getNoOfSubjects()));
    decodeGenotypes(packed, window->getNoOfSubjects(), decoded.data());
    decoded.resize(window->getNoOfSubjects());
    EXPECT_EQ(decoded, this->snp(snpNo));
  };
  window->startWindowAtStart();
  check(1);
  window->moveToNextSNP();
  check(2);
  window->startWindowAtStart();
  check(1);
  for (std::uint32_t k = 2; k <= 4; ++k) {
    window->moveToNextSNP();
    check(k);
  }
  window->startWindowAtStart();
  check(1);
  if (TypeParam::storesWindow) {
    // Stable addresses alone would also be found if the SNPs shared one place, so the four must
    // differ too.
    std::set<const void*> distinct;
    for (const auto& [snpNo, address] : addresses) distinct.insert(address);
    EXPECT_EQ(distinct.size(), 4u);
  }
}

// A new TYPED_TEST_P must be added to this list to run.
REGISTER_TYPED_TEST_SUITE_P(SNPWindowTest, WalksEveryWindowOfTheFile, RewindsFromAnyPointOfTheWalk,
                            WindowOfOneSNPGivesItAtEveryRewind, IgnoresPaddingBits, KeepsListsWhereTheirKindPromises,
                            ReadsBlocksBeyondFourGibibytes, ChecksTheHeaderOnOpening,
                            GuardsAgainstWindowsBeyondTheFile, GivesThePackedBlockAndKeepsStoredSNPsInPlace);

using WindowKinds = ::testing::Types<ReadFromFileKind, StoreAllDataBinaryKind, StoreAllDataKind>;
// Runs the suite once per kind; another implementation joins by adding its struct to WindowKinds.
INSTANTIATE_TYPED_TEST_SUITE_P(AllKinds, SNPWindowTest, WindowKinds);

// ----------------------------------------------------- what only "-mem0" windows do

class SNPWindowReadFromFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fileset.genotypes = randomGenotypes(4, 7, 11);
    fileset.write();
  }
  test::TempDir dir;
  test::Fileset fileset{dir, "data"};
};

TEST_F(SNPWindowReadFromFileTest, ReadFirstSNPMakesTheStartCurrentAtOnce) {
  SNPWindowReadFromFile window(7, 2, fileset.bedFileName(), true);
  // No rewind comes first: construction with true has already made SNP 2, row 1, current, so the
  // next move reaches SNP 3.
  EXPECT_EQ(currentList(window), fileset.genotypes[1]);
  window.moveToNextSNP();
  EXPECT_EQ(currentList(window), fileset.genotypes[2]);
}

TEST_F(SNPWindowReadFromFileTest, WithoutReadFirstSNPTheListIsZeroUntilTheFirstRewind) {
  SNPWindowReadFromFile window(7, 3, fileset.bedFileName(), false);
  // The zeros are the list's initial fill and not data, although 0 is also a valid code, so a
  // caller must rewind before using the list.
  EXPECT_EQ(currentList(window), GenotypeRow(7, 0));
  window.startWindowAtStart();
  EXPECT_EQ(currentList(window), fileset.genotypes[2]);
}

TEST_F(SNPWindowReadFromFileTest, TwoWindowsOnOneFileReadIndependently) {
  SNPWindowReadFromFile outer(7, 1, fileset.bedFileName(), true);
  SNPWindowReadFromFile inner(7, 3, fileset.bedFileName(), true);
  // Both windows are open while they move. With a shared read position, one would pick up a block
  // meant for the other instead of SNP 2 or SNP 4.
  outer.moveToNextSNP();
  inner.moveToNextSNP();
  EXPECT_EQ(currentList(outer), fileset.genotypes[1]);
  EXPECT_EQ(currentList(inner), fileset.genotypes[3]);
}

}  // namespace
}  // namespace quiva
