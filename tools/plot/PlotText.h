// Reading the text files quiva-plot draws from, and its messages.
#pragma once

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

struct gzFile_s;

namespace quiva::plot {

/// Prints "quiva-plot: MESSAGE" on standard error and ends with status 1.
[[noreturn]] void fail(const std::string& message);

/// Prints "quiva-plot: MESSAGE" on standard error and goes on.
void note(const std::string& message);

/// The lines of one input file, plain or gzip-compressed (found by its
/// content, not its name). Every file the tool reads (results, log, .bim)
/// comes through here.
class TextLines {
 public:
  /// Opens the file; fails with "cannot read NAME" when it cannot.
  explicit TextLines(std::string fileName);
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  /// The next line without its line end; false at the end of the file.
  /// Fails with "cannot read NAME to its end" on a read error or a
  /// compressed file cut short.
  bool next(std::string& line);
  /// " in NAME, line N" for the line last read.
  std::string where() const;
  const std::string& getFileName() const { return fileName; }
  std::uint64_t getLineNumber() const { return lineNumber; }

 private:
  /// Refills the buffer; false at the end of the file.
  bool fill();

  std::string fileName;
  gzFile_s* file = nullptr;
  std::vector<char> buffer;
  std::size_t begin = 0;
  std::size_t end = 0;
  std::uint64_t lineNumber = 0;
};

/// True for an existing regular file that can be opened for reading.
bool isReadableFile(const std::string& name);

/// The fields of a line separated by spaces or tabs.
std::vector<std::string_view> splitFields(std::string_view line);

template <typename T>
bool parseInteger(std::string_view text, T& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

/// `name` with the extension of its last path component replaced by
/// `extension` (".svg"), as quiva names its log; a leading dot is no extension.
std::string replaceExtension(const std::string& name, std::string_view extension);

/// `name` without a final ".gz" (when more of its last component is left),
/// else `name`: the name a compressed file had before it was compressed.
std::string withoutGzipSuffix(const std::string& name);

}  // namespace quiva::plot
