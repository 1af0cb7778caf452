#include "base/OutputFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/Fileset.h"
#include "support/Gzip.h"

namespace quiva {
namespace {

TEST(OutputFileTest, ALockedFileIsInUseAndKeepsItsContent) {
  test::TempDir dir;
  const std::string name = dir.file("r.out");
  test::writeFile(name, "earlier\n");
  OutputFile first;
  ASSERT_EQ(first.open(name), OutputFile::OpenStatus::opened);
  EXPECT_EQ(test::readFile(name), "");
  first << "row\n";
  {
    OutputFile second;
    EXPECT_EQ(second.open(name), OutputFile::OpenStatus::inUse);
  }
  first.close();
  EXPECT_TRUE(first);
  EXPECT_EQ(test::readFile(name), "row\n");
  // Closed, the file is free again.
  OutputFile third;
  EXPECT_EQ(third.open(name), OutputFile::OpenStatus::opened);
  EXPECT_EQ(OutputFile().open(dir.file("no/such/dir")), OutputFile::OpenStatus::failed);
}

TEST(OutputFileTest, TheDiskHoldsWholeLinesUntilTheFileIsClosed) {
  test::TempDir dir;
  const std::string name = dir.file("r.out");
  OutputFile file;
  ASSERT_EQ(file.open(name), OutputFile::OpenStatus::opened);
  // Far more than the buffer, in lines of a length that does not divide it.
  const std::string line(999, 'x');
  for (int k = 0; k < 300; ++k) file << line << '\n';
  file << "a line begun";
  const std::string written = test::readFile(name);
  ASSERT_GT(written.size(), 200000u);
  EXPECT_EQ(written.size() % 1000, 0u);
  EXPECT_EQ(written.back(), '\n');
  file.close();
  EXPECT_EQ(test::readFile(name).size(), 300000u + 12);
}

TEST(OutputFileTest, ACompressedFileOnDiskDecompressesToWholeLinesUntilItIsClosed) {
  EXPECT_EQ(OutputFile::compressionOfName("r.out.gz"), OutputFile::Compression::gzip);
  EXPECT_EQ(OutputFile::compressionOfName("r.gz.out"), OutputFile::Compression::none);
  test::TempDir dir;
  const std::string name = dir.file("r.out.gz");
  test::writeFile(name, "earlier\n");
  OutputFile file;
  ASSERT_EQ(file.open(name, OutputFile::Compression::gzip), OutputFile::OpenStatus::opened);
  // Lines of many lengths, so that the buffer fills at every place of a line;
  // a few longer than the buffer, which goes out in pieces, away from the checks.
  std::string expected;
  for (int k = 0; k < 3000; ++k) {
    const std::string line = std::to_string(k) + std::string(static_cast<std::size_t>(k * 37 % 997), 'a' + k % 26) +
                             (k % 1000 == 700 ? std::string(100000, 'z') : "") + "\n";
    file << line;
    expected += line;
    if (k % 500 == 0) {
      const test::Gunzipped sofar = test::gunzip(test::readFile(name));
      EXPECT_FALSE(sofar.whole);
      EXPECT_TRUE(sofar.text.empty() || sofar.text.back() == '\n') << k;
      EXPECT_EQ(expected.compare(0, sofar.text.size(), sofar.text), 0) << k;
    }
  }
  file << "a line begun";
  expected += "a line begun";
  EXPECT_GT(test::gunzip(test::readFile(name)).text.size(), expected.size() - (std::size_t{1} << 16) - 100000);
  file.close();
  EXPECT_TRUE(file);
  const test::Gunzipped written = test::gunzip(test::readFile(name));
  EXPECT_TRUE(written.whole);
  EXPECT_EQ(written.text, expected);
  // Only the rows compress: the bytes are the same from run to run.
  OutputFile again;
  ASSERT_EQ(again.open(dir.file("again.gz"), OutputFile::Compression::gzip), OutputFile::OpenStatus::opened);
  again << expected;
  again.close();
  EXPECT_EQ(test::readFile(dir.file("again.gz")), test::readFile(name));
}

TEST(OutputFileTest, ACompressedFileThatCannotBeFinishedIsAFailedWrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Short enough to stay in the buffer: only close writes, and fails.
  OutputFile file;
  ASSERT_EQ(file.open("/dev/full", OutputFile::Compression::gzip), OutputFile::OpenStatus::opened);
  file << "one row\n";
  EXPECT_TRUE(file);
  file.close();
  EXPECT_FALSE(file);
  // An empty member still has a header and an end to write.
  OutputFile empty;
  ASSERT_EQ(empty.open("/dev/full", OutputFile::Compression::gzip), OutputFile::OpenStatus::opened);
  empty.close();
  EXPECT_FALSE(empty);
}

TEST(OutputFileTest, DevicesAreNeitherLockedNorTruncated) {
  // Two runs may both write to /dev/null.
  OutputFile first;
  OutputFile second;
  EXPECT_EQ(first.open("/dev/null"), OutputFile::OpenStatus::opened);
  EXPECT_EQ(second.open("/dev/null"), OutputFile::OpenStatus::opened);
}

}  // namespace
}  // namespace quiva
