#pragma once
// How much more memory this process can take before it is killed or refused:
// the least of the machine's available memory (MemAvailable), the room left
// under its cgroup's limit and the room left in its address-space limit.
#include <cstdint>
#include <optional>
#include <string>

namespace vitrel::util {

struct AvailableMemory {
  std::uint64_t bytes = 0;
  std::string source;  // which limit gave `bytes`, e.g. "MemAvailable of /proc/meminfo"
};

// Absent when no limit could be read (not Linux, /proc not mounted).
std::optional<AvailableMemory> available_memory();

// "11.5 GB", "312 MB": decimal units, three figures.
std::string memory_text(double bytes);

}  // namespace vitrel::util
