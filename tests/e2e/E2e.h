// Shared pieces of the end-to-end tests: a scratch directory with a fileset,
// runs of the real binary in it, and the screen texts that every run prints.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/ShellWords.h"
#include "support/Fileset.h"
#include "support/RunQuiva.h"

namespace quiva::test {

/// The banner as printed.
inline const std::string banner =
    "\nQUIVA: SNP interaction analysis software, v2.50\n"
    "-----------------------------------------------\n\n";

/// `text` with the run time line's value replaced by "<t>": a run can
/// straddle a second boundary.
inline std::string withoutRunTime(const std::string& text) {
  static const std::regex runTime("Run time: [^\n]*\n");
  return std::regex_replace(text, runTime, "Run time: <t>\n");
}

/// `log` without its two opening lines, which must read "Command line: "
/// with the quiva binary's name and "Start time: " with a local time: the
/// rest is the screen text.
inline std::string withoutLogHead(const std::string& log) {
  static const std::regex head("Command line: [^\n]*\nStart time: [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n");
  std::smatch match;
  const std::string program = "Command line: " + quoteShellWord(QUIVA_BINARY);
  if (log.compare(0, program.size(), program) != 0 || !std::regex_search(log, match, head, std::regex_constants::match_continuous)) {
    ADD_FAILURE() << "a log without its two opening lines:\n" << log.substr(0, 200);
    return log;
  }
  return match.suffix();
}

/// Deterministic genotypes: `snps` rows of `subjects` codes from a linear
/// congruential generator, about one in `missingOneIn` missing (none for 0).
inline std::vector<GenotypeRow> randomGenotypes(std::size_t snps, std::size_t subjects, std::uint64_t seed,
                                                unsigned missingOneIn = 20) {
  std::vector<GenotypeRow> rows(snps, GenotypeRow(subjects));
  for (auto& row : rows) {
    for (auto& code : row) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const auto bits = static_cast<unsigned>(seed >> 33);
      if (missingOneIn == 0) {
        code = static_cast<std::uint8_t>(bits % 3);
      } else {
        const unsigned draw = bits % missingOneIn;
        code = draw == 0 ? 3 : static_cast<std::uint8_t>(draw % 3);
      }
    }
  }
  return rows;
}

/// A covariate file of one column, age, for the subjects "F<i> I<i>" that a
/// fileset written from phenotypes (or from genotypes alone) has.
inline std::string ageCovariates(std::size_t subjects) {
  std::string text = "FID IID age\n";
  for (std::size_t i = 0; i < subjects; ++i) {
    text += "F" + std::to_string(i) + " I" + std::to_string(i) + " " + std::to_string(20 + (7 * i) % 30) + "\n";
  }
  return text;
}

/// A scratch directory in which the tests write filesets and run quiva.
class E2eTest : public testing::Test {
 protected:
  RunResult run(const std::vector<std::string>& arguments) const { return runQuiva(arguments, dir.path().string()); }
  std::string file(const std::string& name) const { return readFile(dir.file(name)); }
  /// The log file `name` after its two opening lines (withoutLogHead).
  std::string logText(const std::string& name) const { return withoutLogHead(file(name)); }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir.file(name)); }
  Fileset fileset(const std::string& name) const { return Fileset{dir, name}; }

  TempDir dir;
};

}  // namespace quiva::test
