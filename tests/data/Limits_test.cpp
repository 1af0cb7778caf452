// Scale limits: record counts beyond 32-bit counters, and stored windows
// larger than the machine's memory, are refused with a message.
#include <gtest/gtest.h>


#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "data/DescriptionOfSNPs.h"
#include "data/FamFile.h"
#include "data/GenotypePlanes.h"
#include "data/MemoryLimit.h"
#include "data/SNPWindow.h"
#include "support/LogCapture.h"
#include "support/Fileset.h"
#include "support/RunQuiva.h"

namespace quiva {
namespace {

using ::testing::ExitedWithCode;
using test::regexLiteral;

class LimitsTest : public ::testing::Test {
 protected:
  const test::LogCapture log;

  test::TempDir dir;
};

// ------------------------------------------------------------- record counts

/// One reader with a lowered record limit.
struct RecordLimitCase {
  const char* name;
  /// The file the reader reads, beside "data.bed".
  const char* extension;
  /// Record number k (from 1) of the file.
  std::string (*record)(int k);
  /// Reads the file of `bedFileName` with at most `limit` records; returns the count read.
  std::uint64_t (*read)(const std::string& bedFileName, std::uint64_t limit);
  /// The message before the file name.
  const char* message;
};

void PrintTo(const RecordLimitCase& c, std::ostream* os) { *os << c.name; }

const RecordLimitCase recordLimitCases[] = {
    {"Fam", ".fam", [](int k) { return "F" + std::to_string(k) + " I 0 0 1 2\n"; },
     [](const std::string& bed, std::uint64_t limit) -> std::uint64_t {
       return readFamFile(replaceBedExtension(bed, ".fam"), limit).size();
     },
     "Too many subjects in family file: "},
    {"Bim", ".bim", [](int k) { return "1 rs" + std::to_string(k) + " 0 " + std::to_string(k) + " A C\n"; },
     [](const std::string& bed, std::uint64_t limit) -> std::uint64_t {
       DescriptionOfSNPs descriptions(true);
       descriptions.readBimFile(bed, false, limit);
       return descriptions.getNoOfSNPs(false);
     },
     "Too many SNPs in bim file: "},
};

class RecordLimitTest : public LimitsTest, public ::testing::WithParamInterface<RecordLimitCase> {
 protected:
  /// Writes `count` records, with blank lines between them, and returns the .bed name.
  std::string write(int count) {
    std::string text = "\n";
    for (int k = 1; k <= count; ++k) text += GetParam().record(k) + " \n\n";
    test::writeFile(dir.file(std::string("data") + GetParam().extension), text);
    return dir.file("data.bed");
  }
};

TEST_P(RecordLimitTest, AFileAtTheLimitIsRead) {
  // Blank lines are no records, so they do not count towards the limit.
  EXPECT_EQ(GetParam().read(write(3), 3), 3u);
}

TEST_P(RecordLimitTest, ARecordPastTheLimitIsRefused) {
  const std::string bed = write(4);
  const std::string name = dir.file(std::string("data") + GetParam().extension);
  EXPECT_EXIT(GetParam().read(bed, 3), ExitedWithCode(1),
              "^" + regexLiteral(GetParam().message + name + " (at most 3)!\n") + "$");
}

INSTANTIATE_TEST_SUITE_P(Readers, RecordLimitTest, ::testing::ValuesIn(recordLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------- stored window size

/// What the window message says of the memory there is, by the limits the tests run under.
std::string availableMemory() {
  const MemoryBound bound = getMemoryBound();
  return std::string(bound.processLimit ? "more than this process may use (" : "more than this machine has (") +
         std::to_string(bound.bytes) + " bytes)";
}

TEST(StoredWindowBytesTest, CountsGenotypesAndPlanes) {
  // 5 subjects: 2 bytes per packed block, 8 codes per decoded list.
  EXPECT_EQ(getStoredWindowBytes(MemoryMode::storedPacked, 5, 3, nullptr), 3u * 2);
  EXPECT_EQ(getStoredWindowBytes(MemoryMode::storedDecoded, 5, 3, nullptr), 3u * 8);
  // Two cases and two controls: one word per plane, six planes per SNP, each
  // SNP's view and its lists of at most two missing genotypes per group.
  const SubjectGroups groups({2, 1, 2, 0, 1});
  EXPECT_EQ(getStoredWindowBytes(MemoryMode::storedPacked, 5, 3, &groups), 3 * (2 + 6 * 8 + sizeof(SNPPlanes) + 4 * 4));
  EXPECT_EQ(getStoredWindowBytes(MemoryMode::storedDecoded, 5, 3, &groups), 3 * (8 + 6 * 8 + sizeof(SNPPlanes) + 4 * 4));
  EXPECT_EQ(getStoredWindowBytes(MemoryMode::storedPacked, 5, 0, &groups), 0u);
  // 2^32 SNPs of 2^32 codes each do not fit in 64 bits.
  EXPECT_EQ(getStoredWindowBytes(MemoryMode::storedDecoded, 4294967295u, 4294967296u, nullptr), std::numeric_limits<std::uint64_t>::max());
}

struct WindowSizeCase {
  const char* name;
  const char* option;
  MemoryMode memoryMode;
  /// What the message proposes.
  const char* lessMemory;
};

void PrintTo(const WindowSizeCase& c, std::ostream* os) { *os << c.name; }

constexpr WindowSizeCase storedModes[] = {{"Mem1", "-mem1", MemoryMode::storedPacked, "-mem0"},
                                          {"Mem2", "-mem2", MemoryMode::storedDecoded, "-mem1 or -mem0"}};

class WindowSizeTest : public LimitsTest, public ::testing::WithParamInterface<WindowSizeCase> {
 protected:
  /// A `.bed` file of its header alone: the size is refused before a block is read.
  std::string writeHeaderOnly() {
    const std::string bed = dir.file("data.bed");
    test::writeFile(bed, std::vector<std::uint8_t>{0x6C, 0x1B, 0x01});
    return bed;
  }
  std::string expectedMessage(std::uint64_t needed) const {
    return "The second SNP window needs " + std::to_string(needed) + " bytes of memory, " + availableMemory() +
           "; use " + GetParam().lessMemory + "!\n";
  }
};

// 4e9 subjects (1e9 bytes per block) and 100000 SNPs: 1e14 bytes packed,
// 4e14 decoded, far beyond any machine's memory.
constexpr std::uint32_t manySubjects = 4'000'000'000u;
constexpr std::uint32_t manySNPs = 100'000;

TEST_P(WindowSizeTest, AWindowLargerThanMemoryIsRefusedBeforeItIsBuilt) {
  const std::uint64_t needed = (GetParam().memoryMode == MemoryMode::storedDecoded ? 4 : 1) * std::uint64_t{1'000'000'000} * manySNPs;
  EXPECT_EXIT(checkStoredWindowFits(GetParam().memoryMode, manySubjects, 1, manySNPs, nullptr), ExitedWithCode(1),
              "^" + regexLiteral(expectedMessage(needed)) + "$");
  // The window itself checks before it allocates: a bad_alloc would abort instead.
  const std::string bed = writeHeaderOnly();
  EXPECT_EXIT(
      {
        if (GetParam().memoryMode == MemoryMode::storedPacked) {
          SNPWindowStoreAllDataBinary window(manySubjects, 1, bed, manySNPs);
        } else {
          SNPWindowStoreAllData window(manySubjects, 1, bed, manySNPs);
        }
      },
      ExitedWithCode(1), "^" + regexLiteral(expectedMessage(needed)) + "$");
}

TEST_P(WindowSizeTest, AWindowThatFitsIsBuilt) {
  checkStoredWindowFits(GetParam().memoryMode, 8, 1, 1000, nullptr);
  // A window whose end lies before its start holds nothing.
  checkStoredWindowFits(GetParam().memoryMode, manySubjects, manySNPs, 1, nullptr);
  EXPECT_EQ(log.text(), "");
}

INSTANTIATE_TEST_SUITE_P(MemoryOptions, WindowSizeTest, ::testing::ValuesIn(storedModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LimitsTest, ARunRefusesATooLargeSecondWindowBeforeTheResultsFile) {
  // 1.5 million subjects (all cases and controls) and as many SNPs: a sparse
  // .bed file of 5.6e11 bytes, and stored windows of about 1.4e12 bytes
  // (-mem1, planes included) or 3.7e12 bytes (-mem2).
  constexpr int noOfSubjects = 500'000;
  constexpr int noOfSNPs = 500'000;
  {
    std::ofstream fam(dir.file("big.fam"));
    for (int i = 0; i < noOfSubjects; ++i) fam << "F" << i << " I 0 0 1 " << (i % 2 == 0 ? "2" : "1") << "\n";
    std::ofstream bim(dir.file("big.bim"));
    for (int k = 1; k <= noOfSNPs; ++k) bim << "1 rs" << k << " 0 " << k << " A C\n";
  }
  test::writeFile(dir.file("big.bed"), std::vector<std::uint8_t>{0x6C, 0x1B, 0x01});
  std::filesystem::resize_file(dir.file("big.bed"), 3 + std::uint64_t{noOfSNPs} * (noOfSubjects / 4));

  std::vector<std::uint8_t> statuses(noOfSubjects);
  for (int i = 0; i < noOfSubjects; ++i) statuses[i] = i % 2 == 0 ? 2 : 1;
  const SubjectGroups groups(statuses);

  for (const WindowSizeCase& mode : storedModes) {
    SCOPED_TRACE(mode.option);
    const test::RunResult result = test::runQuiva({mode.option, "big.bed"}, dir.path().string());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "The second SNP window needs " +
                              std::to_string(getStoredWindowBytes(mode.memoryMode, noOfSubjects, noOfSNPs, &groups)) +
                              " bytes of memory, " + availableMemory() + "; use " + mode.lessMemory + "!\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("quiva.out")));
  }
}

// ------------------------------------------------------------- memory limits

TEST(MemoryBoundTest, CgroupLimitsOfTheProcessAndItsAncestorsCount) {
  test::TempDir root;
  auto limit = [&root](const std::string& directory, const char* file, const char* value) {
    std::filesystem::create_directories(root.file(directory));
    test::writeFile(root.file(directory + "/" + file), std::string(value) + "\n");
  };
  limit("job/step", "memory.max", "max");
  limit("job", "memory.max", "3000000");
  limit("unified/other", "memory.max", "2000000");
  limit("memory/slurm/uid/job", "memory.limit_in_bytes", "9223372036854771712");
  limit("memory/slurm", "memory.limit_in_bytes", "5000000");
  const std::string base = root.path().string();
  EXPECT_EQ(getCgroupMemoryLimit("0::/job/step\n", base), 3000000u);
  EXPECT_EQ(getCgroupMemoryLimit("0::/other\n", base), 2000000u);
  EXPECT_EQ(getCgroupMemoryLimit("4:cpu,memory:/slurm/uid/job\n1:cpu:/\n", base), 5000000u);
  EXPECT_EQ(getCgroupMemoryLimit("4:memory:/slurm/uid/job\n0::/job/step/\n", base), 3000000u);
  // No limit set, or none readable.
  EXPECT_EQ(getCgroupMemoryLimit("4:memory:/elsewhere\n0::/\n", base), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(getCgroupMemoryLimit("", base), std::numeric_limits<std::uint64_t>::max());
}

/// Exits with 0 when `resource` limited to 1 GiB bounds the memory there is.
[[noreturn]] void exitWithBoundUnderLimit(int resource) {
  const rlimit value{rlim_t{1} << 30, RLIM_INFINITY};
  setrlimit(resource, &value);
  const MemoryBound bound = getMemoryBound();
  std::exit(bound.processLimit && bound.bytes == (std::uint64_t{1} << 30) ? 0 : 1);
}

TEST(MemoryBoundTest, AnAddressSpaceOrDataLimitBelowThePhysicalMemoryBoundsIt) {
  if (!test::memoryLimitsWork()) GTEST_SKIP() << "no memory limits under AddressSanitizer";
  EXPECT_EXIT(exitWithBoundUnderLimit(RLIMIT_AS), ExitedWithCode(0), "");
  EXPECT_EXIT(exitWithBoundUnderLimit(RLIMIT_DATA), ExitedWithCode(0), "");
}

/// A fileset of 40,000 subjects and `noOfSNPs` SNPs of 10,000 bytes each,
/// the `.bed` file sparse; phenotypes 1 and 2, or traits.
void writeLargeFileset(const test::TempDir& dir, int noOfSNPs, bool traits) {
  std::ofstream fam(dir.file("big.fam"));
  for (int i = 0; i < 40000; ++i) fam << "F" << i << " I 0 0 1 " << (traits ? "1.5" : i % 2 == 0 ? "2" : "1") << "\n";
  std::ofstream bim(dir.file("big.bim"));
  for (int k = 1; k <= noOfSNPs; ++k) bim << "1 rs" << k << " 0 " << k << " A C\n";
  test::writeFile(dir.file("big.bed"), std::vector<std::uint8_t>{0x6C, 0x1B, 0x01});
  std::filesystem::resize_file(dir.file("big.bed"), 3 + std::uint64_t{10000} * static_cast<std::uint64_t>(noOfSNPs));
  test::writeFile(dir.file("quiva.out"), "earlier results\n");
}

constexpr rlim_t mebibytes = 1024 * 1024;

TEST_F(LimitsTest, AWindowBeyondTheProcesssMemoryLimitIsRefused) {
  if (!test::memoryLimitsWork()) GTEST_SKIP() << "no memory limits under AddressSanitizer";
  // 30,000 SNPs: 300 MB packed and 450 MB of planes, under 512 MiB of address space.
  writeLargeFileset(dir, 30000, false);
  std::vector<std::uint8_t> statuses(40000);
  for (std::size_t i = 0; i < statuses.size(); ++i) statuses[i] = i % 2 == 0 ? 2 : 1;
  const SubjectGroups groups(statuses);
  for (const WindowSizeCase& mode : storedModes) {
    const test::RunResult result =
        test::runQuivaWithLimits({mode.option, "big.bed"}, dir.path().string(), {{RLIMIT_AS, 512 * mebibytes}});
    EXPECT_EQ(result.exitStatus, 1) << mode.option;
    EXPECT_EQ(result.err, "The second SNP window needs " +
                              std::to_string(getStoredWindowBytes(mode.memoryMode, 40000, 30000, &groups)) +
                              " bytes of memory, more than this process may use (536870912 bytes); use " +
                              mode.lessMemory + "!\n");
    EXPECT_EQ(test::readFile(dir.file("quiva.out")), "earlier results\n");
  }
}

TEST_F(LimitsTest, AnAllocationThatFailsEndsTheRunWithAMessage) {
  if (!test::memoryLimitsWork()) GTEST_SKIP() << "no memory limits under AddressSanitizer";
  // A -lin window of 255 MiB passes the check of a 256 MiB limit, but the
  // process itself takes more than the last MiB.
  writeLargeFileset(dir, 26738, true);
  const test::RunResult result =
      test::runQuivaWithLimits({"-lin", "big.bed"}, dir.path().string(), {{RLIMIT_AS, 256 * mebibytes}});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "Out of memory while storing the second SNP window!\n");
  EXPECT_EQ(test::readFile(dir.file("quiva.out")), "earlier results\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("quiva.log")));
}

}  // namespace
}  // namespace quiva
