/*
 * Estimates how much more memory the process can take by asking three independent sources: the
 * machine, the cgroup and the address-space limit. Each yields a byte count or nothing, and the
 * smallest count wins together with the name of its source. A source that cannot be read drops out
 * instead of counting as zero.
 */
#include "util/available_memory.hpp"

#include <sys/resource.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace vitrel::util {

namespace {

// The number after `key` in a "Key:   123 kB" file, in bytes.
std::optional<std::uint64_t> kib_field(const char* path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0) {
      std::istringstream fields(line.substr(key.size()));
      std::uint64_t kib = 0;
      // Extraction skips the padding and stops before the unit: "   123 kB" gives 123 * 1024 =
      // 125952 bytes.
      if (fields >> kib) return kib * 1024;
    }
  return std::nullopt;
}

// A file holding one number ("max" for none).
std::optional<std::uint64_t> number_file(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t value = 0;
  // "max" fails the extraction, so no limit and an unreadable file look the same to the caller.
  if (in >> value) return value;
  return std::nullopt;
}

// The cgroup (v2, else v1 memory controller) of this process, as a directory
// under /sys/fs/cgroup.
std::optional<std::uint64_t> cgroup_room() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    // Lines read "id:controllers:path". "0::/a" has an empty middle field and takes the v2 branch;
    // "5:memory:/a" takes the v1 branch. A line that yields no usable limit lets the loop go on to
    // the next.
    const auto first = line.find(':'), second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    std::optional<std::uint64_t> limit, usage;
    if (controllers.empty()) {
      limit = number_file("/sys/fs/cgroup" + path + "/memory.max");
      usage = number_file("/sys/fs/cgroup" + path + "/memory.current");
    } else if (controllers.find("memory") != std::string::npos) {
      limit = number_file("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes");
      usage = number_file("/sys/fs/cgroup/memory" + path + "/memory.usage_in_bytes");
    }
    // v1 reports "no limit" as a number near 2^63.
    if (limit && usage && *limit < (std::uint64_t{1} << 60)) return *limit > *usage ? *limit - *usage : 0;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> address_space_room() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  // If VmSize cannot be read, the whole limit counts as room.
  const auto used = kib_field("/proc/self/status", "VmSize:").value_or(0);
  return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

}  // namespace

std::optional<AvailableMemory> available_memory() {
  std::optional<AvailableMemory> least;
  const auto consider = [&](std::optional<std::uint64_t> bytes, const char* source) {
    // The strict comparison keeps the earlier source on a tie, so the order of the calls below
    // matters.
    if (bytes && (!least || *bytes < least->bytes)) least = AvailableMemory{*bytes, source};
  };
  consider(kib_field("/proc/meminfo", "MemAvailable:"), "MemAvailable of /proc/meminfo");
  consider(cgroup_room(), "the room left under this process's cgroup memory limit");
  consider(address_space_room(), "the room left in this process's address-space limit (ulimit -v)");
  return least;
}

std::string memory_text(double bytes) {
  if (bytes >= 1e9) return fmt::format("{:.3g} GB", bytes / 1e9);
  if (bytes >= 1e6) return fmt::format("{:.3g} MB", bytes / 1e6);
  // There is no plain byte unit: 500 becomes "0.5 kB".
  return fmt::format("{:.3g} kB", bytes / 1e3);
}

}  // namespace vitrel::util
