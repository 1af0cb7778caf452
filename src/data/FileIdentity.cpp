#include "data/FileIdentity.h"

#include <sys/stat.h>

#include "data/DescriptionOfSNPs.h"

namespace quiva {

bool isSameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat statA {};
  struct stat statB {};
  if (::stat(a.c_str(), &statA) != 0 || ::stat(b.c_str(), &statB) != 0) return false;
  return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
}

std::vector<std::string> getFilesetFileNames(const std::string& bedFileName) {
  if (bedFileName.empty()) return {};
  return {bedFileName, replaceBedExtension(bedFileName, ".bim"), replaceBedExtension(bedFileName, ".fam")};
}

}  // namespace quiva
