/*
 * Reads a results table into pairs, finding its columns by header name, so their order is free.
 * The column to score by is settled before the first row is read, and parseScore turns each of its
 * p-values into a score. Blank lines are skipped; a malformed row ends the program with its line
 * number.
 */
#include "Results.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "PlotText.h"

namespace quiva::plot {
namespace {

/// -log10 of a p-value column's text: NaN for NA or nan.
std::optional<double> parseScore(std::string_view text) {
  if (text == "NA" || text == "nan" || text == "-nan") return std::numeric_limits<double>::quiet_NaN();
  const std::string copy(text);
  char* end = nullptr;
  const double p = std::strtod(copy.c_str(), &end);
  // The range is tested negated so that a NaN which strtod accepts in another spelling is refused
  // too. Nullopt means bad text, while NaN means a missing value.
  if (end != copy.c_str() + copy.size() || !(p >= 0 && p <= 1)) return std::nullopt;
  if (p == 0) return std::numeric_limits<double>::infinity();
  // A p of 0.001 scores 3, so a higher score is a stronger pair.
  return -std::log10(p);
}

}  // namespace

Results readResults(const std::string& fileName, const std::string& column) {
  TextLines file(fileName);
  std::string line;
  if (!file.next(line)) fail(fileName + " is empty, not a quiva results file");
  const std::vector<std::string_view> header = splitFields(line);
  // The header views point into line, which the row loop overwrites, so every lookup by name must
  // come before that loop.
  auto find = [&](std::string_view name) -> std::size_t {
    const auto it = std::find(header.begin(), header.end(), name);
    if (it == header.end()) fail(fileName + " has no column " + std::string(name));
    return static_cast<std::size_t>(it - header.begin());
  };
  const std::size_t snp1 = find("SNP1"), chr1 = find("CHR1"), id1 = find("ID1"), bp1 = find("BP1");
  const std::size_t snp2 = find("SNP2"), chr2 = find("CHR2"), id2 = find("ID2"), bp2 = find("BP2");

  Results results;
  results.fileName = fileName;
  results.column = column;
  if (results.column.empty()) {
    for (std::string_view name : header) {
      if (name.size() > 2 && name.substr(name.size() - 2) == "_P") {
        results.column = name;
        break;
      }
    }
    if (results.column.empty()) fail(fileName + " has no p-value column (a name ending in _P)");
  }
  const std::size_t scoreColumn = find(results.column);

  while (file.next(line)) {
    const std::vector<std::string_view> fields = splitFields(line);
    if (fields.empty()) continue;
    // Equal lengths make the column indexes found in the header valid for this row.
    if (fields.size() != header.size()) fail("a row of another length than the header" + file.where());
    Pair pair;
    // parseInteger also refuses a minus sign and a value too large for the field's type.
    if (!parseInteger(fields[snp1], pair.snp1) || !parseInteger(fields[snp2], pair.snp2) ||
        !parseInteger(fields[chr1], pair.chromosome1) || !parseInteger(fields[chr2], pair.chromosome2) ||
        !parseInteger(fields[bp1], pair.bp1) || !parseInteger(fields[bp2], pair.bp2)) {
      fail("a SNP number, chromosome or position that is not a whole number" + file.where());
    }
    pair.id1 = fields[id1];
    pair.id2 = fields[id2];
    pair.pText = fields[scoreColumn];
    const std::optional<double> score = parseScore(pair.pText);
    if (!score) fail("a p-value that is not a number from 0 to 1" + file.where());
    pair.score = *score;
    pair.line = file.getLineNumber();
    results.pairs.push_back(std::move(pair));
  }
  return results;
}

}  // namespace quiva::plot
