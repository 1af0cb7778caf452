/*
 * Tells whether two file names lead to one file, asking the file system first and comparing
 * normalised paths otherwise, and derives the companion names of a fileset from one name.
 */
#include "data/FileIdentity.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "data/DescriptionOfSNPs.h"

namespace quiva {

namespace {

namespace fs = std::filesystem;

}  // namespace

std::string normalisePath(const std::string& name) {
  if (name.empty()) return {};
  std::error_code error;
  fs::path path = fs::absolute(name, error);
  if (error) return name;
  // A chain of links ends on a name that does not exist, or loops; 40 is the
  // kernel's own limit on links followed.
  for (int links = 0; links < 40; ++links) {
    // Resolves links only in the part that exists, so a dangling final link survives this call and
    // is followed by hand below.
    path = fs::weakly_canonical(path, error);
    if (error) return path.lexically_normal().string();
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) break;
    const fs::path target = fs::read_symlink(path, error);
    if (error) break;
    // A relative target counts from the link's own directory: /a/l pointing to ../b/r becomes
    // /a/../b/r, which the next round reduces to /b/r.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path.string();
}

bool isSameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat statA {};
  struct stat statB {};
  // Hard links match here too; if either stat fails, the paths decide.
  if (::stat(a.c_str(), &statA) == 0 && ::stat(b.c_str(), &statB) == 0) {
    return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
  }
  return normalisePath(a) == normalisePath(b);
}

std::vector<std::string> getFilesetFileNames(const std::string& bedFileName) {
  if (bedFileName.empty()) return {};
  return {bedFileName, replaceBedExtension(bedFileName, ".bim"), replaceBedExtension(bedFileName, ".fam")};
}

std::vector<std::string> getPossibleFilesetFileNames(const std::string& word) {
  return {word, replaceBedExtension(word, ".bim"), replaceBedExtension(word, ".fam"), word + ".bed", word + ".bim",
          word + ".fam"};
}

}  // namespace quiva
