#include "base/OutputFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "support/Fileset.h"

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

TEST(OutputFileTest, DevicesAreNeitherLockedNorTruncated) {
  // Two runs may both write to /dev/null.
  OutputFile first;
  OutputFile second;
  EXPECT_EQ(first.open("/dev/null"), OutputFile::OpenStatus::opened);
  EXPECT_EQ(second.open("/dev/null"), OutputFile::OpenStatus::opened);
}

}  // namespace
}  // namespace quiva
