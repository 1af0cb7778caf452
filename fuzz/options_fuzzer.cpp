// The command line and the parameter file: a whole run of the program on
// fuzzed options, over small filesets that every input finds in the scratch
// directory: d and e (the same subjects), f (two controls of d swapped), g
// (d's subjects renamed), n (no status known), q (a quantitative trait), w
// (d with fields after the sixth in its .fam), z (its .bed a link to
// /dev/zero), h (its .fam a directory); the covariate file c.cov, the
// directories dir.pf and cdir, a directory sub and a link here to the
// scratch directory itself, and locked.out, which the harness holds locked
// as another run would.
//
// Input: one mode byte, then
//   mode 0: the arguments, separated by line feeds;
//   mode 1: the parameter file's bytes, then NUL and the arguments after its
//           name (line feeds between them); the file is the first argument;
//   mode 2: the same, named by "-pf".
// The mode is the byte's low seven bits modulo 3; with its high bit set the
// run is interrupted by SIGTERM before it starts. In the arguments and the
// parameter file the bytes 1, 2 and 3 stand for "./", "sub/../" and
// "here/", names that alias others. Inputs holding "/" are refused, so that
// every file a run writes stays in the scratch directory, and so are inputs
// naming "-threads", whose fuzzed thread counts would only measure the
// machine.
//
// Besides the sanitizers' and the harness' checks of an error exit: every
// log opens with the run's command line and its start time; no run
// changes an input it reports in its parameter report (or a covariate file
// it reports), nor locked.out; a finished run leaves its results and its
// log in two different files; the log of an option error overwrites no file
// that a word of the run, not given to "-o" or "-log", names; an
// interrupted run ends with status 143 (0 for the usage text) and changes
// no file but the one that then holds its log.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "base/Interruption.h"
#include "base/Output.h"
#include "main/Quiva.h"
#include "base/ShellWords.h"

namespace {

namespace fs = std::filesystem;

/// The files the harness writes, with their contents, by name.
std::map<std::string, std::string> inputs;

void writeInput(const std::string& name, const std::string& content) {
  quiva::fuzz::writeFile(name, content);
  inputs[name] = content;
}

std::string famOf(const std::vector<std::string>& ids, const std::vector<std::string>& phenotypes,
                  const std::string& extraFields = "") {
  std::string fam;
  for (std::size_t i = 0; i < ids.size(); ++i) fam += ids[i] + " 0 0 1 " + phenotypes[i] + extraFields + "\n";
  return fam;
}

void writeFileset(const std::string& name, const std::string& bim, const std::string& fam) {
  std::string bed = "\x6C\x1B\x01";
  std::uint32_t state = static_cast<unsigned char>(name[0]);
  for (int byte = 0; byte < 6 * 3; ++byte) {
    state = state * 1103515245u + 12345u;
    bed += static_cast<char>(state >> 16);
  }
  writeInput(name + ".bed", bed);
  writeInput(name + ".bim", bim);
  writeInput(name + ".fam", fam);
}

/// Writes every input of the scratch directory (12 subjects, 6 SNPs on two
/// chromosomes, some genotypes and statuses missing) and locks locked.out.
void writeInputs() {
  inputs.clear();
  const std::vector<std::string> phenotypes = {"2", "1", "2", "1", "2", "1", "2", "1", "0", "2", "1", "-9"};
  std::vector<std::string> ids;
  std::vector<std::string> renamed;
  std::string covariates = "FID IID age bmi\n";
  for (int i = 0; i < 12; ++i) {
    ids.push_back("F" + std::to_string(i) + " I" + std::to_string(i));
    renamed.push_back("G" + std::to_string(i) + " I" + std::to_string(i));
    covariates += ids.back() + " " + std::to_string(20 + 3 * i) + " " + (i == 4 ? "-9" : std::to_string(18 + i % 5)) + "\n";
  }
  std::string bim;
  for (int k = 1; k <= 6; ++k) {
    bim += std::string(k <= 4 ? "1" : "2") + " rs" + std::to_string(k) + " 0 " + std::to_string(500 * k) + " A C\n";
  }
  std::vector<std::string> swapped = ids;
  std::swap(swapped[1], swapped[3]);
  const std::vector<std::string> none(12, "-9");
  std::vector<std::string> traits;
  for (int i = 0; i < 12; ++i) traits.push_back(std::to_string(1.25 + 0.5 * i));
  writeFileset("d", bim, famOf(ids, phenotypes));
  writeFileset("e", bim, famOf(ids, phenotypes));
  writeFileset("f", bim, famOf(swapped, phenotypes));
  writeFileset("g", bim, famOf(renamed, phenotypes));
  writeFileset("n", bim, famOf(ids, none));
  writeFileset("q", bim, famOf(ids, traits));
  writeFileset("w", bim, famOf(ids, phenotypes, " 0.5 NA"));
  writeInput("c.cov", covariates);
  quiva::fuzz::writeFile("z.bim", bim);
  quiva::fuzz::writeFile("z.fam", famOf(ids, phenotypes));
  fs::create_symlink("/dev/zero", "z.bed");
  quiva::fuzz::writeFile("h.bed", inputs["d.bed"]);
  quiva::fuzz::writeFile("h.bim", bim);
  for (const char* directory : {"h.fam", "dir.pf", "cdir", "sub"}) fs::create_directory(directory);
  fs::create_directory_symlink(".", "here");

  static int lockedFd = -1;
  if (lockedFd >= 0) close(lockedFd);
  writeInput("locked.out", "another run's results\n");
  lockedFd = open("locked.out", O_RDONLY);
  if (lockedFd < 0 || flock(lockedFd, LOCK_EX | LOCK_NB) != 0) quiva::fuzz::fail("cannot lock locked.out");
}

/// `text` with the alias bytes 1, 2 and 3 written out.
std::string withAliases(std::string_view text) {
  std::string result;
  for (char c : text) {
    if (c == '\x01') {
      result += "./";
    } else if (c == '\x02') {
      result += "sub/../";
    } else if (c == '\x03') {
      result += "here/";
    } else {
      result += c;
    }
  }
  return result;
}

void appendLines(std::string_view text, std::vector<std::string>& arguments) {
  while (true) {
    const std::size_t end = text.find('\n');
    arguments.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

std::string readWhole(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

/// The names after `label` in the log, one per line that begins with it.
std::vector<std::string> namesInLog(const std::string& log, const std::string& label) {
  std::vector<std::string> names;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(label, 0) == 0) names.push_back(line.substr(label.size()));
  }
  return names;
}

/// The files of the fileset named `bedName` (any name, with .bim and .fam
/// made by replacing its last four characters), and of it as a prefix.
std::vector<std::string> filesetFiles(const std::string& bedName) {
  const std::string stem = bedName.substr(0, bedName.size() >= 4 ? bedName.size() - 4 : 0);
  return {bedName, stem + ".bim", stem + ".fam", bedName + ".bed", bedName + ".bim", bedName + ".fam"};
}

/// The log after its two opening lines, which must be there: the command
/// line of the run and its start time.
std::string withoutLogHead(const std::string& log, const std::vector<std::string>& arguments) {
  std::string commandLine = "Command line:";
  // The program sees each argument up to its first NUL byte.
  for (const std::string& argument : arguments) commandLine += " " + quiva::quoteShellWord(argument.c_str());
  commandLine += "\n";
  if (log.compare(0, commandLine.size(), commandLine) != 0) quiva::fuzz::fail("a log without its command line");
  const std::size_t timeEnd = commandLine.size() + std::string("Start time: YYYY-MM-DD HH:MM:SS\n").size();
  if (log.compare(commandLine.size(), 12, "Start time: ") != 0 || log.size() < timeEnd || log[timeEnd - 1] != '\n') {
    quiva::fuzz::fail("a log without its start time");
  }
  return log.substr(timeEnd);
}

/// Fails when an input the harness wrote, named by one of `names` (or as
/// the .bim or .fam of one), no longer holds what it held.
void checkUnchanged(const std::vector<std::string>& names, const char* finding) {
  for (const std::string& name : names) {
    for (const std::string& named : filesetFiles(name)) {
      for (const auto& [input, content] : inputs) {
        if (sameFile(named, input) && readWhole(input) != content) quiva::fuzz::fail(finding);
      }
    }
  }
}

/// The words of the run that may name an input: every argument and word of
/// the parameter file except those right after "-o" or "-log".
std::vector<std::string> possibleInputNames(const std::vector<std::string>& words) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0 && (words[k - 1] == "-o" || words[k - 1] == "-log")) continue;
    names.push_back(words[k]);
  }
  return names;
}

void checkRun(bool finished, bool interrupted, const std::vector<std::string>& arguments,
              const std::vector<std::string>& words) {
  const std::string wholeLog = std::string(quiva::getLogText());
  const std::string log = withoutLogHead(wholeLog, arguments);
  std::vector<std::string> reported = namesInLog(log, "Input file: ");
  for (const std::string& name : namesInLog(log, "Second input file: ")) reported.push_back(name);
  for (const std::string& line : namesInLog(log, "Covariate file: ")) reported.push_back(line.substr(0, line.find(" (")));
  checkUnchanged(reported, "a run changed an input it reports");
  if (readWhole("locked.out") != inputs["locked.out"]) quiva::fuzz::fail("a run wrote a file another run holds");
  const bool optionError = log.find("Unrecognised ") != std::string::npos ||
                           log.find("value for option ") != std::string::npos ||
                           log.find("Unexpected argument: ") != std::string::npos;
  if (optionError) checkUnchanged(possibleInputNames(words), "the log of an option error overwrote an input");

  if (finished) {
    const std::vector<std::string> results = namesInLog(log, "Output file: ");
    const std::vector<std::string> logs = namesInLog(log, "Log file: ");
    if (results.size() != 1 || logs.size() != 1) quiva::fuzz::fail("a finished run without its two output names");
    if (fs::is_regular_file(results[0]) && readWhole(results[0]).rfind("SNP1 CHR1 ID1 BP1 SNP2 CHR2 ID2 BP2", 0) != 0) {
      quiva::fuzz::fail("a finished run's results file does not begin with the header");
    }
    if (fs::is_regular_file(logs[0]) && readWhole(logs[0]) != wholeLog) {
      quiva::fuzz::fail("a finished run's log is not its log");
    }
  }
  if (interrupted) {
    for (const auto& [input, content] : inputs) {
      const std::string now = readWhole(input);
      if (now != content && now != wholeLog) quiva::fuzz::fail("an interrupted run changed a file");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  quiva::fuzz::initialise(argc, argv);
  // Installed before the first run, so that the harness may raise SIGTERM.
  quiva::catchInterruptions();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = quiva::fuzz::asText(data, size);
  if (size == 0 || text.find('/') != std::string_view::npos || text.find("-threads") != std::string_view::npos) {
    return -1;
  }

  const std::string rest = withAliases(quiva::fuzz::asText(data + 1, size - 1));
  // "sub/../" is the only way up that stays in the scratch directory.
  for (std::size_t up = rest.find("../"); up != std::string::npos; up = rest.find("../", up + 1)) {
    if (up < 4 || rest.compare(up - 4, 4, "sub/") != 0) return -1;
  }
  quiva::fuzz::clearScratch();
  writeInputs();

  std::vector<std::string> arguments{"quiva"};
  std::vector<std::string> words;
  std::string_view commandLine = rest;
  const int mode = (data[0] & 0x7f) % 3;
  const bool interrupt = (data[0] & 0x80) != 0;
  if (mode != 0) {
    const std::size_t nul = commandLine.find('\0');
    const std::string parameterFile(commandLine.substr(0, nul));
    writeInput("fuzz.pf", parameterFile);
    std::istringstream tokens(parameterFile);
    for (std::string token; tokens >> token;) words.push_back(token);
    commandLine = nul == std::string_view::npos ? std::string_view() : commandLine.substr(nul + 1);
    if (mode == 2) arguments.emplace_back("-pf");
    arguments.emplace_back("fuzz.pf");
  }
  if (!commandLine.empty()) appendLines(commandLine, arguments);
  if (arguments.size() > 200) return -1;
  // The program sees each argument up to its first NUL byte, so does the check.
  for (auto argument = arguments.begin() + 1; argument != arguments.end(); ++argument) {
    words.emplace_back(argument->c_str());
  }

  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  bool finished = false;
  if (interrupt) {
    quiva::fuzz::resetOutput();
    std::raise(SIGTERM);
    try {
      quiva::runQuiva(static_cast<int>(arguments.size()), argv.data());
      // Only the usage text of a run without arguments ends so.
      if (arguments.size() > 1) quiva::fuzz::fail("an interrupted run finished");
    } catch (const quiva::ProgramExit& exit) {
      if (exit.status != 143 && exit.status != 0) quiva::fuzz::fail("an interrupted run without status 143");
    }
    quiva::clearInterruption();
  } else {
    finished = quiva::fuzz::runGuarded([&] { quiva::runQuiva(static_cast<int>(arguments.size()), argv.data()); });
  }
  checkRun(finished, interrupt, arguments, words);
  return 0;
}
