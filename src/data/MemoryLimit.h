// How much memory a run may take: the machine's physical memory, or less
// where the process is held to a limit (ulimit -v and -d, a cgroup's memory
// limit, as cluster jobs and containers impose).
#pragma once

#include <cstdint>
#include <string>

namespace quiva {

struct MemoryBound {
  std::uint64_t bytes;
  /// Whether a limit of the process, not the machine's size, sets `bytes`.
  bool processLimit;
};

/// The least of the physical memory, the address-space and data limits
/// (getrlimit) and the cgroup memory limit of this process.
MemoryBound getMemoryBound();

/// The lowest memory limit set for the cgroup that `procSelfCgroup` (the text
/// of /proc/self/cgroup) names, or for one of its ancestors, read under
/// `cgroupRoot`: memory.max of cgroup v2 (in `cgroupRoot` or its "unified"
/// directory) and memory/.../memory.limit_in_bytes of cgroup v1. The largest
/// 64-bit number when none is set.
std::uint64_t getCgroupMemoryLimit(const std::string& procSelfCgroup, const std::string& cgroupRoot);

}  // namespace quiva
