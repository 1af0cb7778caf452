// The progress meter: drawn on standard error when it is a terminal (a
// pseudo-terminal here) and screen output is on, erased before the summaries,
// and never in the log, the results or a standard error that is a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "analysis/ProgressMeter.h"
#include "e2e/E2e.h"

namespace quiva::test {
namespace {

const std::string exampleBed = std::string(QUIVA_SOURCE_DIR) + "/example/example.bed";
const std::string erase = "\r\033[K";

struct TerminalRun {
  /// What the program wrote to the terminal.
  std::string terminal;
  /// Standard output or error when they went to files instead.
  std::string outFile, errFile;
  int exitStatus = -1;
};

/// Runs quiva in `directory` with standard output and error each on a
/// pseudo-terminal or on a file.
TerminalRun runOnTerminal(const std::vector<std::string>& arguments, const TempDir& directory, bool outOnTerminal,
                          bool errOnTerminal) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 50;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty failed";
    return {};
  }
  const std::string outName = directory.file("stdout.txt"), errName = directory.file("stderr.txt");
  std::vector<std::string> storage = {QUIVA_BINARY};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    close(master);
    if (chdir(directory.path().c_str()) != 0) _exit(127);
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, 0);
    dup2(outOnTerminal ? slave : open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(errOnTerminal ? slave : open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    close(slave);
    execv(QUIVA_BINARY, argv.data());
    _exit(127);
  }
  close(slave);
  TerminalRun result;
  char buffer[4096];
  while (true) {
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) {
      result.terminal.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has closed its side
    }
  }
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (!outOnTerminal) result.outFile = readFile(outName);
  if (!errOnTerminal) result.errFile = readFile(errName);
  return result;
}

struct MeterCase {
  const char* name;
  std::vector<std::string> options;
  bool outOnTerminal, errOnTerminal;
  bool meterShown;
};

void PrintTo(const MeterCase& c, std::ostream* os) { *os << c.name; }

class ProgressMeterTest : public testing::TestWithParam<MeterCase> {
 protected:
  TempDir dir;
};

TEST_P(ProgressMeterTest, ShowsOnlyOnATerminalAndIsErasedBeforeTheSummaries) {
  std::vector<std::string> arguments = GetParam().options;
  arguments.insert(arguments.end(), {"-o", "scan.out", exampleBed});
  const TerminalRun run = runOnTerminal(arguments, dir, GetParam().outOnTerminal, GetParam().errOnTerminal);
  ASSERT_EQ(run.exitStatus, 0) << run.terminal << run.errFile;

  // Every pair of the example is counted: 100 SNPs give 4950 pairs. One
  // thread draws at its first clock check, after 4096 pairs; with threads the
  // main thread draws before it first waits.
  const std::size_t meter = run.terminal.find("\rPairs: ");
  EXPECT_EQ(meter != std::string::npos, GetParam().meterShown) << run.terminal;
  if (GetParam().meterShown && meter != std::string::npos) {
    EXPECT_NE(run.terminal.find(" of 4950 (", meter), std::string::npos);
    EXPECT_NE(run.terminal.find(" pairs/s", meter), std::string::npos);
    // The last drawing is erased, and the summaries start on the cleared line.
    const std::size_t lastDrawing = run.terminal.rfind("\rPairs: ");
    const std::size_t erased = run.terminal.find(erase, lastDrawing + 1);
    ASSERT_NE(erased, std::string::npos);
    const std::size_t summaries = run.terminal.find("Test Statistic: Joint Effects");
    if (GetParam().outOnTerminal) {
      EXPECT_EQ(summaries, erased + erase.size());
    }
    EXPECT_EQ(run.terminal.find("Pairs: ", erased), std::string::npos);
  } else {
    EXPECT_EQ(run.terminal.find('\033'), std::string::npos);
  }
  for (const std::string& text : {readFile(dir.file("scan.out")), readFile(dir.file("scan.log")), run.outFile,
                                  run.errFile}) {
    EXPECT_EQ(text.find("Pairs: "), std::string::npos);
    EXPECT_EQ(text.find('\033'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
  }
  // The screen text is the log's, the meter aside.
  if (GetParam().outOnTerminal && !GetParam().meterShown) {
    std::string screen = run.terminal;
    screen.erase(std::remove(screen.begin(), screen.end(), '\r'), screen.end());
    if (std::find(arguments.begin(), arguments.end(), "-so") == arguments.end()) {
      EXPECT_EQ(withoutRunTime(screen), withoutRunTime(withoutLogHead(readFile(dir.file("scan.log")))));
    }
  }
}

const MeterCase meterCases[] = {
    {"OneThreadOnATerminal", {}, true, true, true},
    {"ThreadsOnATerminal", {"-threads", "2"}, true, true, true},
    {"StandardOutputToAFile", {}, false, true, true},
    {"StandardErrorToAFile", {}, true, false, false},
    {"ThreadsWithStandardErrorToAFile", {"-threads", "3"}, true, false, false},
    {"ScreenOutputOff", {"-so"}, true, true, false},
};

INSTANTIATE_TEST_SUITE_P(Terminals, ProgressMeterTest, testing::ValuesIn(meterCases),
                         [](const testing::TestParamInfo<MeterCase>& info) { return info.param.name; });

TEST(ProgressMeterTest, MessagesDuringTheScanStartOnAClearedLine) {
  // At threshold 0.5 and cell minimum 0, 3429 of the example's 4950 pairs
  // pass, 2861 of them among the first 4096 pairs (counted from a run with
  // -max 0): "-max 3000" stops the scan after the first drawing.
  TempDir dir;
  const TerminalRun run = runOnTerminal({"-je-th", "0.5", "-je-cellmin", "0", "-max", "3000", "-o", "scan.out",
                                         exampleBed},
                                        dir, true, true);
  ASSERT_EQ(run.exitStatus, 0) << run.terminal;
  const std::size_t message = run.terminal.find("Total number of results have exceeded the maximum allowed(3000)!");
  ASSERT_NE(message, std::string::npos) << run.terminal;
  const std::size_t meter = run.terminal.rfind("\rPairs: ", message);
  ASSERT_NE(meter, std::string::npos) << run.terminal;
  EXPECT_EQ(run.terminal.substr(message - erase.size(), erase.size()), erase);
}

struct Windows {
  std::uint32_t start1, end1, start2, end2;
  bool twoFileSets;
};

void PrintTo(const Windows& w, std::ostream* os) {
  *os << w.start1 << '-' << w.end1 << " x " << w.start2 << '-' << w.end2 << (w.twoFileSets ? " of two filesets" : "");
}

class CountComputedPairsTest : public testing::TestWithParam<Windows> {};

TEST_P(CountComputedPairsTest, CountsWhatTheScanComputes) {
  // The pairs of a -dprime scan, which writes a row for every computed pair.
  const Windows w = GetParam();
  TempDir dir;
  Fileset data{dir, "data"};
  data.genotypes.assign(20, GenotypeRow{0, 1, 2, 1, 0, 2});
  data.write();
  if (w.twoFileSets) {
    Fileset second{dir, "second"};
    second.genotypes.assign(20, GenotypeRow{2, 1, 0, 1, 0, 2});
    second.write();
  }
  std::vector<std::string> arguments = {"-dprime", "-snp1", std::to_string(w.start1), std::to_string(w.end1),
                                        "-snp2", std::to_string(w.start2), std::to_string(w.end2), "data.bed"};
  if (w.twoFileSets) arguments.push_back("second.bed");
  const RunResult result = runQuiva(arguments, dir.path().string());
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string rows = readFile(dir.file("quiva.out"));
  const auto computed = static_cast<std::uint64_t>(std::count(rows.begin(), rows.end(), '\n') - 1);
  EXPECT_EQ(countComputedPairs(w.start1, w.end1, w.start2, w.end2, w.twoFileSets), computed);
}

const Windows windowCases[] = {
    {1, 20, 1, 20, false},  {5, 5, 5, 5, false},    {1, 10, 1, 5, false}, {11, 20, 1, 10, false},
    {3, 12, 7, 18, false},  {7, 18, 3, 12, false},  {4, 9, 4, 20, false}, {1, 20, 20, 20, false},
    {2, 6, 1, 20, true},    {1, 20, 1, 20, true},
};

INSTANTIATE_TEST_SUITE_P(Windows, CountComputedPairsTest, testing::ValuesIn(windowCases));

TEST(FormatProgressTest, ShowsPairsRateAndTimeLeft) {
  EXPECT_EQ(formatProgress(1000000, 4000000, 2.0), "Pairs: 1000000 of 4000000 (25.0%), 500.0k pairs/s, 6s left");
  EXPECT_EQ(formatProgress(3, 4950, 0.0), "Pairs: 3 of 4950 (0.1%), -- pairs/s");
  // 1.2e12 pairs at 2e6 pairs/s leave 6e5 seconds: 6 days and 22 hours.
  EXPECT_EQ(formatProgress(2000000, 1200002000000, 1.0),
            "Pairs: 2000000 of 1200002000000 (0.0%), 2.0M pairs/s, 6d 22h left");
  EXPECT_EQ(formatProgress(7200, 43200, 1.0), "Pairs: 7200 of 43200 (16.7%), 7.2k pairs/s, 5s left");
  EXPECT_EQ(formatProgress(10, 10 + 3725 * 10, 1.0), "Pairs: 10 of 37260 (0.0%), 10 pairs/s, 1h 02m left");
  // More pairs than the total (a block scanned twice at the results maximum) show as done.
  EXPECT_EQ(formatProgress(5000, 4950, 4.0), "Pairs: 4950 of 4950 (100.0%), 1.2k pairs/s, 0s left");
}

}  // namespace
}  // namespace quiva::test
