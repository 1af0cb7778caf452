/*
 * Finds the memory bound of this process as the least of several sources. Each source gives the
 * largest 64-bit number when it sets no limit, so std::min combines them without special cases.
 * getMemoryBound passes the text of /proc/self/cgroup to getCgroupMemoryLimit, which turns the
 * lines that concern memory into directories and has the limit file of each directory up to the
 * root read. Nothing is cached: a new call asks the system again.
 */
#include "data/MemoryLimit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>

namespace quiva {

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

std::uint64_t getPhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return unlimited;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

std::uint64_t getResourceLimit(int resource) {
  rlimit limit{};
  if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

/// The number in a cgroup limit file; "max", a missing file and cgroup v1's
/// page-rounded 2^63 stand for no limit.
std::uint64_t readLimitFile(const std::string& fileName) {
  std::ifstream file(fileName);
  std::string text;
  if (!(file >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return unlimited;
  std::uint64_t value = 0;
  for (char c : text) {
    // Keeps the next step from wrapping: up to 1844674407370955160, ten times the value plus a
    // digit of 9 still fits in 64 bits. A longer number counts as no limit.
    if (value > (unlimited - 9) / 10) return unlimited;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value >= (std::uint64_t{1} << 62) ? unlimited : value;
}

/// The least limit in `file` of the cgroup directory `directory` and of
/// each directory above it, up to `top`.
std::uint64_t lowestLimitUpwards(const std::string& top, std::string path, const char* file) {
  std::uint64_t lowest = unlimited;
  while (true) {
    // An ancestor's limit binds its descendants too, so "/a/b" is looked up as /a/b, then /a, then
    // `top` itself once the path is empty.
    lowest = std::min(lowest, readLimitFile(top + path + "/" + file));
    if (path.empty() || path == "/") return lowest;
    const std::size_t slash = path.find_last_of('/');
    path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
  }
}

}  // namespace

std::uint64_t getCgroupMemoryLimit(const std::string& procSelfCgroup, const std::string& cgroupRoot) {
  std::uint64_t lowest = unlimited;
  std::istringstream lines(procSelfCgroup);
  for (std::string line; std::getline(lines, line);) {
    // "hierarchy:controllers:path"; the path may hold colons itself.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (!path.empty() && path.back() == '/') path.pop_back();
    // An empty controller field, as in "0::/a/b", marks the cgroup v2 line. Both possible mount
    // places are tried, and the one that does not exist reads as no limit.
    if (controllers.empty()) {
      lowest = std::min(lowest, lowestLimitUpwards(cgroupRoot, path, "memory.max"));
      lowest = std::min(lowest, lowestLimitUpwards(cgroupRoot + "/unified", path, "memory.max"));
      continue;
    }
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');) {
      if (name == "memory") {
        lowest = std::min(lowest, lowestLimitUpwards(cgroupRoot + "/memory", path, "memory.limit_in_bytes"));
      }
    }
  }
  return lowest;
}

MemoryBound getMemoryBound() {
  const std::uint64_t physical = getPhysicalMemoryBytes();
  std::ifstream cgroupFile("/proc/self/cgroup");
  std::ostringstream cgroups;
  cgroups << cgroupFile.rdbuf();
  const std::uint64_t processLimit = std::min({getResourceLimit(RLIMIT_AS), getResourceLimit(RLIMIT_DATA),
                                               getCgroupMemoryLimit(cgroups.str(), "/sys/fs/cgroup")});
  // On a tie the machine's size is reported as the bound, so `processLimit` is true only when a
  // limit is strictly below it.
  if (processLimit < physical) return {processLimit, true};
  return {physical, false};
}

}  // namespace quiva
