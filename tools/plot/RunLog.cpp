/*
 * Parses a run's log line by line and answers questions about it. readRunLog keeps a current test
 * block: a statistic line opens one, the lines after it fill it and a blank line closes it.
 * thresholdOf goes from a results column to a test through the prefix table, and from the test to
 * one of its thresholds. findRunLog finds a log to read by trying names derived from the results
 * file's name.
 */
#include "RunLog.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "PlotText.h"

namespace quiva::plot {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::optional<double> parseReal(std::string_view text) {
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // strtod consumes nothing from empty text, which would pass the end check as 0, so emptiness is
  // tested apart.
  if (copy.empty() || end != copy.c_str() + copy.size()) return std::nullopt;
  return value;
}

/// The summary name of the test that writes columns with this prefix.
struct ColumnTest {
  std::string_view prefix;
  std::string_view testName;
  bool covariates;
};
// The first matching prefix wins, so LR_COVAR_ must stand before LR_ and LIN_COVAR_ before LIN_;
// otherwise a covariate column would be matched to the test without covariates.
constexpr ColumnTest columnTests[] = {
    {"JE_", "Joint Effects", false},
    {"AWU_", "Adjusted Wu", false},
    {"AFE_", "Adjusted Fast Epistasis", false},
    {"WZ_", "Wellek Ziegler", false},
    {"LR_COVAR_", "Logistic Regression", true},
    {"LR_", "Logistic Regression", false},
    {"LIN_COVAR_", "Linear Regression", true},
    {"LIN_", "Linear Regression", false},
};

}  // namespace

std::optional<double> RunLog::thresholdOf(const std::string& column) const {
  const auto kind = std::find_if(std::begin(columnTests), std::end(columnTests),
                                 [&](const ColumnTest& c) { return startsWith(column, c.prefix); });
  if (kind == std::end(columnTests)) return std::nullopt;
  // The first test of its kind: the results' first column of a name is its.
  const auto test = std::find_if(tests.begin(), tests.end(), [&](const TestSummary& t) {
    return t.name == kind->testName && t.covariates == kind->covariates;
  });
  if (test == tests.end()) return std::nullopt;
  // A threshold for the results as a whole goes before the split ones. Without it, AWU_CO_P takes
  // the case-only value and AWU_P the case/control one; LR_COVAR_P does not contain _CO_.
  if (test->resultsP) return test->resultsP;
  return column.find("_CO_") != std::string::npos ? test->caseOnlyP : test->caseControlP;
}

std::optional<std::uint64_t> RunLog::pairsTested() const {
  std::optional<std::uint64_t> most;
  for (const TestSummary& test : tests) {
    // Tests without a count are passed over. Counts of 4950 and 4900 give 4950, not their sum.
    if (test.pairsCalculated && (!most || *test.pairsCalculated > *most)) most = test.pairsCalculated;
  }
  return most;
}

RunLog readRunLog(const std::string& fileName) {
  TextLines file(fileName);
  RunLog log;
  log.fileName = fileName;
  TestSummary* test = nullptr;
  std::string line;
  while (file.next(line)) {
    const std::string_view text = line;
    auto valueAfter = [&](std::string_view label) { return text.substr(label.size()); };
    if (text.empty()) {
      test = nullptr;
    } else if (startsWith(text, "Input file: ")) {
      log.fileset1 = valueAfter("Input file: ");
    } else if (startsWith(text, "Second input file: ")) {
      log.fileset2 = valueAfter("Second input file: ");
    } else if (startsWith(text, "Test Statistic: ") || startsWith(text, "Statistic: ")) {
      log.tests.emplace_back();
      // emplace_back may move the vector's elements, so the pointer is taken anew after each one.
      test = &log.tests.back();
      test->name = text.substr(text.find(": ") + 2);
    } else if (test != nullptr) {
      if (startsWith(text, "Covariate file: ")) {
        test->covariates = true;
      } else if (startsWith(text, "P-value threshold for case/control results: ")) {
        test->caseControlP = parseReal(valueAfter("P-value threshold for case/control results: "));
      } else if (startsWith(text, "P-value threshold for case only results: ")) {
        test->caseOnlyP = parseReal(valueAfter("P-value threshold for case only results: "));
      } else if (startsWith(text, "P-value threshold for results: ")) {
        test->resultsP = parseReal(valueAfter("P-value threshold for results: "));
      } else if (startsWith(text, "Total SNP pairs calculated: ")) {
        std::uint64_t pairs = 0;
        if (parseInteger(valueAfter("Total SNP pairs calculated: "), pairs)) test->pairsCalculated = pairs;
      }
    }
  }
  return log;
}

std::optional<std::string> findRunLog(const std::string& resultsFileName) {
  // A results file compressed after its run keeps the log of its old name.
  for (const std::string& results : {resultsFileName, withoutGzipSuffix(resultsFileName)}) {
    for (const char* extension : {".log", ".summary.txt"}) {
      const std::string name = replaceExtension(results, extension);
      // For run.out.gz the order is run.out.log, run.out.summary.txt, run.log, run.summary.txt.
      // The comparison keeps a results file that is itself named run.log from being taken for its
      // own log.
      if (name != resultsFileName && isReadableFile(name)) return name;
    }
  }
  return std::nullopt;
}

}  // namespace quiva::plot
