/*
 * Estimates how many bytes a record takes in an HDF5 file and holds disk space in a hidden file
 * beside the target until the write needs it. The estimates use sizes and counts alone, so meshes
 * not yet loaded stay unread. A reservation runs in order: construction, start_write, the write
 * itself, finish_write; release may come earlier and the destructor calls it as well. An open
 * descriptor means the reserve file is still held.
 */
#include "core/disk_space.hpp"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/cavity_results.hpp"

namespace vitrel::core {

namespace fs = std::filesystem;

std::optional<std::uintmax_t> available_bytes(const fs::path& directory) {
  struct statvfs stats {};
  if (::statvfs(directory.c_str(), &stats) != 0) return std::nullopt;
  // f_bavail counts units of f_frsize bytes; widening it first keeps the product from overflowing
  // a narrower type.
  return static_cast<std::uintmax_t>(stats.f_bavail) * stats.f_frsize;
}

namespace {

constexpr std::uintmax_t per_dataset = 4096;

std::uintmax_t base_bytes(const CavitiesBase& record) {
  // A negative number would become a huge unsigned count, so it is clamped to 0.
  const auto n = static_cast<std::uintmax_t>(std::max(record.number, 0));
  // Ten doubles per object are counted whether or not the optional fields are set: 3 objects give
  // 240 bytes.
  std::uintmax_t bytes = stored_group_bytes + 12 * per_dataset + n * 8 * (2 + 3 + 5) + record.cyclic_area_indices.size() * 4;
  if (record.characteristic_radii) bytes += record.characteristic_radii->size() * 8;
  // mesh_value_count knows the size without loading a stored mesh; one triangle is 18 doubles, 144
  // bytes.
  for (std::size_t i = 0; i < record.mesh_count(); ++i) bytes += per_dataset + record.mesh_value_count(i) * 8;
  return bytes;
}

}  // namespace

std::uintmax_t stored_bytes(const Atoms& atoms) {
  const auto n = static_cast<std::uintmax_t>(atoms.positions.rows());
  // For 1000 atoms this is 32768 bytes of allowance plus 32000 of values, before the element
  // strings.
  std::uintmax_t bytes = stored_group_bytes + 4 * per_dataset + n * (3 * 8 + 8);
  for (const auto& element : atoms.elements) bytes += 16 + element.size();
  if (atoms.bond_lengths) bytes += per_dataset + atoms.bond_lengths->entries.size() * 3 * 32;
  return bytes;
}

std::uintmax_t stored_bytes(const Domains& domains) {
  return base_bytes(domains) + 2 * per_dataset + domains.centers.size() * 12 + domains.critical_domains.size() * 8;
}

std::uintmax_t stored_bytes(const Cavities& cavities) {
  std::uintmax_t bytes = base_bytes(cavities);
  for (const auto& members : cavities.multicavities) bytes += per_dataset + members.size() * 4;
  return bytes;
}

std::string bytes_text(std::uintmax_t bytes) {
  if (bytes >= 1000ull * 1000 * 1000) return fmt::format("{:.1f} GB", bytes / 1e9);
  if (bytes >= 1000ull * 1000) return fmt::format("{:.1f} MB", bytes / 1e6);
  if (bytes >= 1000) return fmt::format("{:.0f} kB", bytes / 1e3);
  return fmt::format("{} bytes", bytes);
}

SpaceReservation::SpaceReservation(const fs::path& target, std::uintmax_t bytes, std::uintmax_t kept)
    : bytes_(bytes), kept_(kept) {
  const fs::path directory = target.has_parent_path() ? target.parent_path() : fs::path(".");
  reserve_ = directory / ("." + target.filename().string() + ".vitrel-reserve");
  fd_ = ::open(reserve_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    // Saved at once, because later calls may change errno.
    const int error = errno;
    if (error == ENOSPC || error == EDQUOT)
      throw DiskFullError(fmt::format("Not enough space to write {}: {}", target.string(), std::strerror(error)));
    throw FileSystemError(fmt::format("Cannot write beside {}: {}", target.string(), std::strerror(error)));
  }
  const std::uintmax_t total = bytes + kept;
  // posix_fallocate returns its error code and does not set errno.
  int error = ::posix_fallocate(fd_, 0, static_cast<off_t>(total));
  if (error == EOPNOTSUPP || error == EINVAL) {
    // No preallocation on this file system: the free space is all we can ask.
    const auto free = available_bytes(directory);
    // When the free space cannot be determined, the reservation counts as successful.
    error = free && *free < total ? ENOSPC : 0;
  }
  if (error != 0) {
    const auto free = available_bytes(directory);
    // The destructor does not run for a constructor that throws, so the reserve file has to be
    // removed here.
    release();
    if (error == ENOSPC || error == EDQUOT || error == EFBIG)
      throw DiskFullError(fmt::format("Not enough space to write {}: it needs about {}, the file system has {} free",
                                      target.string(), bytes_text(total), free ? bytes_text(*free) : "?"));
    throw FileSystemError(fmt::format("Cannot reserve space beside {}: {}", target.string(), std::strerror(error)));
  }
}

SpaceReservation::~SpaceReservation() { release(); }

void SpaceReservation::start_write(const fs::path& file) {
  if (fd_ < 0) return;
  // The reserve shrinks before the allocation below, which can then use the freed blocks;
  // otherwise the disk would have to hold the same bytes twice.
  if (::ftruncate(fd_, static_cast<off_t>(kept_)) != 0) release();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat stats {};
  if (::fstat(fd, &stats) == 0 &&
      ::fallocate(fd, FALLOC_FL_KEEP_SIZE, stats.st_size, static_cast<off_t>(bytes_)) == 0)
    handed_over_ = true;
  ::close(fd);
}

void SpaceReservation::finish_write(const fs::path& file) {
  // Only start_write sets this flag and release leaves it alone, so finish_write still trims the
  // file after a release.
  if (!handed_over_) return;
  handed_over_ = false;
  // Blocks beyond the end go with a truncation below the end; some file
  // systems keep them when the size does not change.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat stats {};
  // A file of 1000 bytes grows to 1001 and is cut back to 1000, so its final size is unchanged.
  if (::fstat(fd, &stats) == 0 && ::ftruncate(fd, stats.st_size + 1) == 0) (void)::ftruncate(fd, stats.st_size);
  ::close(fd);
}

void SpaceReservation::release() {
  // A repeated call, such as the destructor's after an explicit release, does nothing.
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(reserve_.c_str());
}

}  // namespace vitrel::core
