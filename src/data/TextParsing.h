// Strict conversions of text fields and the splitting of text lines.
//
// Shared by the option reader and the text file readers, so that a value means
// the same wherever it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace quiva {

/// True when `c` separates fields: space, tab, carriage return, line feed,
/// vertical tab or form feed. A trailing carriage return (CRLF line ends) is
/// thus never part of a field.
bool isFieldSeparator(char c);

/// Splits one line into its whitespace-separated fields (views into `line`).
void splitFields(std::string_view line, std::vector<std::string_view>& fields);

/// A finite decimal number, read whole: optional sign, digits with an optional
/// fraction, an optional exponent. Rejects hexadecimal, "nan", "inf", empty
/// text and trailing characters. Returns false and leaves `value` unchanged
/// when the text is not such a number.
bool parseFiniteDecimal(std::string_view text, double& value);

/// A whole number from 0 to 4294967295: decimal digits (leading zeros and a
/// leading "+" allowed), or a finite decimal number with a fraction or exponent
/// that denotes a whole number in that range ("1e6", "1.5e1", "2.0").
bool parseUnsigned32(std::string_view text, std::uint32_t& value);

/// Reads a text file of records, one record per line: lines that hold only
/// separators are skipped, every other line must hold exactly `noOfFields`
/// fields (at least that many with `extraFieldsAllowed`, the rest ignored).
/// Usage: `while (reader.readRecord()) use(reader.getFields());`.
class RecordLineReader {
 public:
  /// `stream` must outlive the reader; `fileName` is used in messages only.
  RecordLineReader(std::istream& stream, std::string fileName, std::size_t noOfFields,
                   bool extraFieldsAllowed = false);

  /// Reads on to the next line that is not blank and splits it into fields.
  /// Returns false at the end of the file. A line with another number of
  /// fields ends the run with "Line <k> of <file> has <n> fields, expected <m>!".
  bool readRecord();

  /// The fields of the last record read; valid until the next readRecord().
  const std::vector<std::string_view>& getFields() const { return fields; }

  /// Physical 1-based number of the line last read (blank lines count too).
  std::uint64_t getLineNumber() const { return lineNumber; }

  const std::string& getFileName() const { return fileName; }

 private:
  std::istream& stream;
  std::string fileName;
  std::size_t noOfFields;
  bool extraFieldsAllowed;
  std::string line;
  std::vector<std::string_view> fields;
  std::uint64_t lineNumber = 0;
};

}  // namespace quiva
