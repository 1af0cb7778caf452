// What a run writes may destroy nothing: no output over an input or over the
// other output, whatever name aliases it, and no results file that another
// run is writing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "e2e/E2e.h"

namespace quiva::test {
namespace {

class OutputFilesTest : public E2eTest {
 protected:
  void SetUp() override {
    Fileset data = fileset("data");
    data.genotypes = randomGenotypes(6, 20, 3);
    data.write();
    Fileset other = fileset("other");
    other.genotypes = randomGenotypes(6, 20, 4);
    other.write();
    writeFile(dir.file("c.cov"), ageCovariates(20));
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory_symlink(".", dir.file("here"));
    writeFile(dir.file("quiva.out"), "earlier results\n");
  }

  /// The run fails with `message` and changes no file of the directory.
  void expectRefused(const std::vector<std::string>& arguments, const std::string& message) {
    const std::map<std::string, std::string> before = contents();
    const RunResult result = run(arguments);
    EXPECT_EQ(result.exitStatus, 1) << arguments[1];
    EXPECT_EQ(result.err, message) << arguments[1];
    EXPECT_EQ(contents(), before) << arguments[1];
  }

  /// Every file of the directory with its content (links and directories by name only).
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string name = entry.path().lexically_relative(dir.path()).string();
      files[name] = entry.is_regular_file() && !entry.is_symlink() ? readFile(entry.path().string()) : "";
    }
    return files;
  }
};

TEST_F(OutputFilesTest, NamesOfOneFileThatDoesNotExistYetAreOneOutput) {
  // A symbolic link that points nowhere: writing to it creates its target.
  std::filesystem::create_symlink("new.txt", dir.file("dangling"));
  const std::string results = " would overwrite the results file!\n";
  expectRefused({"-o", "r.txt", "-log", "./r.txt", "data.bed"}, "Output file ./r.txt" + results);
  expectRefused({"-o", "sub/../r.txt", "-log", "r.txt", "data.bed"}, "Output file r.txt" + results);
  expectRefused({"-o", "here/r.txt", "-log", "r.txt", "data.bed"}, "Output file r.txt" + results);
  expectRefused({"-o", "dangling", "-log", "new.txt", "data.bed"}, "Output file new.txt" + results);
  expectRefused({"-o", "r.txt", "-log", dir.file("r.txt"), "data.bed"}, "Output file " + dir.file("r.txt") + results);
  // An input named through a linked or climbed directory.
  expectRefused({"-o", "here/data.fam", "data.bed"}, "Output file here/data.fam would overwrite an input file!\n");
  expectRefused({"-lr", "-lr-covar", "sub/../c.cov", "-log", "here/c.cov", "data.bed"},
                "Output file here/c.cov would overwrite an input file!\n");
}

TEST_F(OutputFilesTest, EveryInputNamedIsProtectedWhetherUsedOrNot) {
  const std::string input = " would overwrite an input file!\n";
  // A covariate option before its test, or without it, has no effect on the run.
  expectRefused({"-lr-covar", "c.cov", "-lr", "-o", "c.cov", "data.bed"}, "Output file c.cov" + input);
  expectRefused({"-lin-covar", "c.cov", "-log", "c.cov", "data.bed"}, "Output file c.cov" + input);
  // A fileset named and then replaced.
  expectRefused({"-i", "other.bed", "-i", "data.bed", "-o", "other.fam"}, "Output file other.fam" + input);
  expectRefused({"-i2", "other.bed", "-log", "other.bim", "data.bed"}, "Output file other.bim" + input);
  writeFile(dir.file("replaced.pf"), "-i other.bed\n");
  expectRefused({"replaced.pf", "data.bed", "-o", "./other.bed"}, "Output file ./other.bed" + input);
}

TEST_F(OutputFilesTest, TheLogOfAnOptionErrorNeverOverwritesAFileTheRunNames) {
  const std::string input = " would overwrite an input file!\n";
  const std::string switchFoo = "Unrecognised command line switch: -foo\nRun quiva -h for the options.\n\n";
  // Names before the error, after it, and after a parameter file.
  expectRefused({"-log", "data.fam", "-foo", "data.bed"}, switchFoo + "Output file data.fam" + input);
  expectRefused({"-i", "data.bed", "-lr", "-lr-covar", "c.cov", "-log", "c.cov", "-foo"},
                switchFoo + "Output file c.cov" + input);
  expectRefused({"-log", "c.cov", "-foo", "-lin-covar", "c.cov"}, switchFoo + "Output file c.cov" + input);
  writeFile(dir.file("typo.pf"), "-log data.fam -typo\n");
  expectRefused({"typo.pf", "data.bed"},
                "Unrecognised option: -typo\nRun quiva -h for the options.\n\nOutput file data.fam" + input);
  expectRefused({"-log", "quiva.out", "-max", "x", "data.bed"},
                "Invalid value for option -max: x!\nOutput file quiva.out would overwrite the results file!\n");

  // A name that no word of the run gives to an input gets the log.
  const RunResult result = run({"-log", "new.log", "-foo", "data.bed"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(logText("new.log"), banner + switchFoo);
}

TEST_F(OutputFilesTest, ALogThatCannotBeWrittenStopsTheRunBeforeItReadsItsInputs) {
  const std::string cannot = "Cannot write log file: ";
  expectRefused({"-log", "no/such/dir/run.log", "data.bed"}, cannot + "no/such/dir/run.log!\n");
  expectRefused({"-o", "no/r.out", "data.bed"}, cannot + "no/r.log!\n");
  expectRefused({"-log", "sub", "data.bed"}, cannot + "sub!\n");
  expectRefused({"-log", "data.bed/x.log", "data.bed"}, cannot + "data.bed/x.log!\n");
  // Permissions do not bind root.
  if (geteuid() != 0) {
    writeFile(dir.file("old.log"), "an earlier log\n");
    std::filesystem::permissions(dir.file("old.log"), std::filesystem::perms::owner_read);
    expectRefused({"-log", "old.log", "data.bed"}, cannot + "old.log!\n");
    std::filesystem::permissions(dir.file("sub"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    expectRefused({"-log", "sub/run.log", "data.bed"}, cannot + "sub/run.log!\n");
    std::filesystem::permissions(dir.file("sub"), std::filesystem::perms::owner_all);
    std::filesystem::remove(dir.file("old.log"));
  }
  // A writable earlier log is checked without truncating it, so that a run
  // that fails later leaves it as it was.
  writeFile(dir.file("old.log"), "an earlier log\n");
  expectRefused({"-log", "old.log", "-snp1", "1", "7", "data.bed"},
                "Invalid first SNP window: 1 to 7 (the fileset has 6 SNPs)!\n");
  // A device is no obstacle.
  const RunResult result = run({"-log", "/dev/null", "data.bed"});
  EXPECT_EQ(result.exitStatus, 0) << result.err;
}

/// Holds an advisory lock on a file, as a run that writes it does.
class HeldLock {
 public:
  explicit HeldLock(const std::string& name) : fd(open(name.c_str(), O_RDONLY)) {
    EXPECT_GE(fd, 0) << name;
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << name;
  }
  ~HeldLock() { close(fd); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd;
};

TEST_F(OutputFilesTest, AResultsFileInUseByAnotherRunIsLeftAlone) {
  for (const char* threads : {"1", "3"}) {
    {
      HeldLock lock(dir.file("quiva.out"));
      expectRefused({"-threads", threads, "data.bed"}, "Results file quiva.out is in use by another run!\n");
    }
    // Once the other run is done the file is free.
    const RunResult result = run({"-threads", threads, "data.bed"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(file("quiva.out").rfind("SNP1 CHR1", 0), 0u);
  }
}

TEST_F(OutputFilesTest, ALogFileInUseByAnotherRunIsLeftAlone) {
  writeFile(dir.file("run.log"), "the other run's log\n");
  HeldLock lock(dir.file("run.log"));
  const RunResult result = run({"-log", "run.log", "-rsq", "data.bed"});
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.err, "Log file run.log is in use by another run!\n");
  EXPECT_EQ(file("run.log"), "the other run's log\n");
  // The results themselves are whole: a header and the 15 pairs.
  const std::string results = file("quiva.out");
  EXPECT_EQ(std::count(results.begin(), results.end(), '\n'), 16);
}

}  // namespace
}  // namespace quiva::test
