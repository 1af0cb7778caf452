/*
 * Builds a dense table of covariates from a text file whose rows may come in another order than
 * the subjects. The first line fixes the number of fields and shows whether there is a header; its
 * names then help to resolve the selection, which fixes how many values a subject gets. Only after
 * that are the rows parsed, into temporary arrays indexed by the subject's position. The members
 * are filled last, with the missing value first and the stored rows copied over it.
 */
#include "data/CovariateData.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "data/InputFile.h"
#include "data/TextParsing.h"
#include "base/Output.h"

namespace quiva {

namespace {

[[noreturn]] void reportCannotFindColumn(const std::string& name) {
  fail("Cannot find covariate column: " + name + "!\n");
}

/// A selection part as a covariate number: its leading decimal integer when
/// that is not 0, else the number of the header name it equals.
long resolveCovariate(const std::string& part, const std::map<std::string, long>& names) {
  // strtol gives 0 both for "0" and for text without a leading number, so both go on to the name
  // lookup; "2abc" gives 2 and does not get there.
  const long number = std::strtol(part.c_str(), nullptr, 10);
  if (number != 0) return number;
  const auto name = names.find(part);
  if (name == names.end()) reportCannotFindColumn(part);
  return name->second;
}

/// Marks covariates `first` to `last` selected; numbers outside
/// 1..selected.size() match no column and are dropped.
void selectRange(long first, long last, std::vector<bool>& selected) {
  const long count = static_cast<long>(selected.size());
  // With 5 columns the range 2-1000 selects 2 to 5, while a reversed range such as 4-2 runs no
  // step and selects nothing.
  for (long number = std::max(first, 1L); number <= std::min(last, count); ++number) {
    selected[static_cast<std::size_t>(number - 1)] = true;
  }
}

// Items only set marks and never clear them, so with "1-3,2" covariate 2 is selected once, and the
// order of the items does not change the result.
std::vector<bool> selectCovariates(const std::string& selection, const std::map<std::string, long>& names,
                                   std::size_t noOfColumns) {
  std::vector<bool> selected(noOfColumns, selection.empty());
  if (selection.empty()) return selected;

  // Distinct items, in byte-wise order; empty items count.
  std::set<std::string> items;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = selection.find(',', start);
    // An empty item, as in "1,,2", is not skipped: it reaches resolveCovariate and is looked up
    // there as a name.
    items.insert(selection.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }

  for (const std::string& item : items) {
    const std::size_t dash = item.rfind('-');
    // A dash at the very start does not make a range, so "-5" is a single number. The split is at
    // the last dash: "a-b-3" runs from the name a-b to covariate 3.
    if (dash != std::string::npos && item.find('-', 1) != std::string::npos) {
      const long first = resolveCovariate(item.substr(0, dash), names);
      const long last = resolveCovariate(item.substr(dash + 1), names);
      selectRange(first, last, selected);
    } else {
      const long number = resolveCovariate(item, names);
      selectRange(number, number, selected);
    }
  }
  return selected;
}

}  // namespace

bool covariateFieldLooksLikeNumber(const std::string& field) {
  // strtod returns 0 both for a zero and for text it cannot convert, so zeros are told from names
  // by how they begin.
  if (field.starts_with("0") || field.starts_with("-0")) return true;
  // A NaN compares unequal to 0 too.
  return std::strtod(field.c_str(), nullptr) != 0;
}

CovariateData::CovariateData(const std::string& covariateFileName, const std::string& covariateSelection,
                             const Subjects& fam, double missingValue) {
  const std::string& famFileName = fam.getFamFileName();
  const std::vector<FamRecord>& subjects = fam.getRecords();
  std::unordered_map<std::string, std::size_t> subjectNumbers;
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    // The blank keeps pairs apart that would otherwise give the same key, such as "1" with "23"
    // and "12" with "3".
    subjectNumbers[subjects[i].familyId + " " + subjects[i].individualId] = i;
  }

  const std::string text = readWholeInput(covariateFileName, "covariate file");
  std::istringstream rowStream(text);
  std::vector<std::string_view> fields;
  // Held in a variable because fields keeps views into it, which are read until the names are
  // stored.
  const std::string firstLine = text.substr(0, text.find('\n'));
  splitFields(firstLine, fields);
  const std::size_t noOfFields = fields.size();
  if (noOfFields <= 2) {
    fail("Not enough columns in covariate file: " + covariateFileName + "!\n");
  }
  const std::size_t noOfColumns = noOfFields - 2;

  bool hasHeader = true;
  // One field that reads as a number makes the first line a data row; a header needs names in all
  // its covariate columns.
  for (std::size_t k = 2; k < noOfFields; ++k) {
    if (covariateFieldLooksLikeNumber(std::string(fields[k]))) hasHeader = false;
  }
  std::map<std::string, long> names;
  if (hasHeader) {
    // Field 2 holds covariate 1, hence k - 1. When a name occurs twice, the later column takes it.
    for (std::size_t k = 2; k < noOfFields; ++k) names[std::string(fields[k])] = static_cast<long>(k - 1);
  }

  const std::vector<bool> selected = selectCovariates(covariateSelection, names, noOfColumns);
  noOfCovariates = static_cast<std::size_t>(std::count(selected.begin(), selected.end(), true));

  // Rows are read line by line, each with exactly the first line's number of
  // fields, so a short or long row is reported instead of shifting every
  // later value onto another subject.
  std::vector<double> rowValues(subjects.size() * noOfCovariates);
  std::vector<std::uint8_t> rowStored(subjects.size(), 0);
  std::vector<std::uint8_t> rowComplete(subjects.size(), 0);
  RecordLineReader reader(rowStream, covariateFileName, noOfFields);
  // rowStream still starts at the first line, since only a copy of that line was split above; the
  // header must be consumed before the data rows.
  if (hasHeader) reader.readRecord();
  while (reader.readRecord()) {
    const std::vector<std::string_view>& row = reader.getFields();
    const auto subject = subjectNumbers.find(std::string(row[0]) + " " + std::string(row[1]));
    if (subject == subjectNumbers.end()) {
      fail("Subject \"" + std::string(row[0]) + " " + std::string(row[1]) + "\" in covariate file " +
           covariateFileName + "\n cannot be found in family file " + famFileName + "!\n");
    }
    const std::size_t s = subject->second;
    double* values = rowValues.data() + s * noOfCovariates;
    bool complete = true;
    for (std::size_t column = 0, kept = 0; column < noOfColumns; ++column) {
      // Columns left out are not parsed, so a missing value in one of them does not make the
      // subject incomplete.
      if (!selected[column]) continue;
      // A value that is not a finite number (NA, nan, 12abc) is missing.
      double value = std::numeric_limits<double>::quiet_NaN();
      if (!parseFiniteDecimal(row[column + 2], value) || value == missingValue) complete = false;
      values[kept++] = value;
    }
    // A further row for the same subject replaces the values and the completeness flag of the
    // earlier one.
    rowStored[s] = 1;
    rowComplete[s] = complete ? 1 : 0;
  }

  // Subjects without a row keep this fill and the flag 0.
  covariateValues.assign(subjects.size() * noOfCovariates, missingValue);
  covariateNotMissing.assign(subjects.size(), 0);
  for (std::size_t s = 0; s < subjects.size(); ++s) {
    if (!rowStored[s]) continue;
    std::copy_n(rowValues.begin() + static_cast<std::ptrdiff_t>(s * noOfCovariates), noOfCovariates,
                covariateValues.begin() + static_cast<std::ptrdiff_t>(s * noOfCovariates));
    covariateNotMissing[s] = rowComplete[s];
  }
}

}  // namespace quiva
