/*
 * Opens input files by name, using stat to turn down a directory first. openInput only returns the
 * outcome, while openInputChecked and readWholeInput end the run on failure, so code after them
 * has an open stream.
 */
#include "data/InputFile.h"

#include <sys/stat.h>

#include <sstream>

#include "base/Output.h"

namespace quiva {

bool isDirectory(const std::string& name) {
  struct stat status {};
  // stat follows symbolic links, so a link to a directory counts too; a failed stat gives false.
  return ::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool existsAsNonRegularFile(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
}

std::string resolveFilesetName(const std::string& name) {
  if (name.empty()) return name;
  struct stat status {};
  // A pipe or device is also kept as named; with a directory "x" beside "x.bed", the result is
  // "x.bed".
  if (::stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) return name;
  const std::string bedFileName = name + ".bed";
  return ::stat(bedFileName.c_str(), &status) == 0 ? bedFileName : name;
}

InputOpening openInput(std::ifstream& stream, const std::string& name, std::ios::openmode mode) {
  // Opening a directory succeeds, and it then reads as an empty file.
  if (isDirectory(name)) return InputOpening::directory;
  stream.open(name, mode);
  return stream ? InputOpening::opened : InputOpening::failed;
}

void reportUnreadableInput(const char* kind, const std::string& name, InputOpening opening) {
  fail("Cannot read " + std::string(kind) + ": " + name + (opening == InputOpening::directory ? " (a directory)" : "") +
       "!\n");
}

void openInputChecked(std::ifstream& stream, const std::string& name, const char* kind, std::ios::openmode mode) {
  const InputOpening opening = openInput(stream, name, mode);
  if (opening != InputOpening::opened) reportUnreadableInput(kind, name, opening);
}

std::string readWholeInput(const std::string& name, const char* kind) {
  std::ifstream stream;
  openInputChecked(stream, name, kind);
  std::ostringstream text;
  // An empty file sets failbit on `text`, not on `stream`, and the result is an empty string.
  text << stream.rdbuf();
  return text.str();
}

}  // namespace quiva
