/*
 * Turns an input file into lines and lines into fields, ends the program on an input error, and
 * derives file names from other names. next() hands out lines from a buffer that fill() reloads
 * through zlib, so one line may span several refills. The range from begin to end is the unread
 * part of that buffer. The views that splitFields returns point into the caller's line and hold
 * only while it is unchanged.
 */
#include "PlotText.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace quiva::plot {

void fail(const std::string& message) {
  std::cerr << "quiva-plot: " << message << "\n";
  std::exit(1);
}

void note(const std::string& message) { std::cerr << "quiva-plot: " << message << "\n"; }

TextLines::TextLines(std::string name) : fileName(std::move(name)), buffer(std::size_t{1} << 16) {
  // Opening a directory for reading can succeed on POSIX systems, so it is refused before gzopen.
  if (std::filesystem::is_directory(fileName)) fail("cannot read " + fileName);
  // zlib reads a file without a gzip header as it is.
  file = gzopen(fileName.c_str(), "rb");
  if (file == nullptr) fail("cannot read " + fileName);
  // zlib accepts a new buffer size only before the first read.
  gzbuffer(file, 1 << 17);
}

TextLines::~TextLines() { gzclose(file); }

bool TextLines::fill() {
  const int count = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()));
  int error = Z_OK;
  gzerror(file, &error);
  // A compressed file cut short reads as its end with Z_BUF_ERROR.
  if (count < 0 || (count == 0 && error != Z_OK)) fail("cannot read " + fileName + " to its end");
  begin = 0;
  end = static_cast<std::size_t>(count);
  return count > 0;
}

bool TextLines::next(std::string& line) {
  line.clear();
  // Tells a blank line, which returns true with empty text, from the end of the file. It also lets
  // a last line without a newline count.
  bool any = false;
  while (begin < end || fill()) {
    any = true;
    const char* start = buffer.data() + begin;
    const auto* lineEnd = static_cast<const char*>(std::memchr(start, '\n', end - begin));
    if (lineEnd != nullptr) {
      line.append(start, lineEnd);
      begin = static_cast<std::size_t>(lineEnd - buffer.data()) + 1;
      break;
    }
    // No newline in the rest of the buffer: keep this piece and let the loop refill.
    line.append(start, end - begin);
    begin = end;
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++lineNumber;
  return true;
}

std::string TextLines::where() const { return " in " + fileName + ", line " + std::to_string(lineNumber); }

bool isReadableFile(const std::string& name) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(name, error)) return false;
  return static_cast<bool>(std::ifstream(name, std::ios::binary));
}

std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::string replaceExtension(const std::string& name, std::string_view extension) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  // The dot must come after the first character of the last component: a.b/run becomes
  // a.b/run.svg, and .run becomes .run.svg.
  if (dot != std::string::npos && dot > start) return name.substr(0, dot) + std::string(extension);
  return name + std::string(extension);
}

std::string withoutGzipSuffix(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  if (name.ends_with(".gz") && name.size() - 3 > start) return name.substr(0, name.size() - 3);
  return name;
}

}  // namespace quiva::plot
