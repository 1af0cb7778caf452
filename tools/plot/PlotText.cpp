#include "PlotText.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace quiva::plot {

void fail(const std::string& message) {
  std::cerr << "quiva-plot: " << message << "\n";
  std::exit(1);
}

void note(const std::string& message) { std::cerr << "quiva-plot: " << message << "\n"; }

TextLines::TextLines(std::string name) : fileName(std::move(name)), file(fileName, std::ios::binary) {
  if (!file || std::filesystem::is_directory(fileName)) fail("cannot read " + fileName);
}

bool TextLines::next(std::string& line) {
  if (!std::getline(file, line)) {
    if (file.bad()) fail("cannot read " + fileName + " to its end");
    return false;
  }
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
  if (dot != std::string::npos && dot > start) return name.substr(0, dot) + std::string(extension);
  return name + std::string(extension);
}

}  // namespace quiva::plot
