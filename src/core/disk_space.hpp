#pragma once
// Room on a file system set aside before a file is grown in place: a write
// that runs out of space half-way can leave an HDF5 file that no longer
// opens, so the space is claimed first (posix_fallocate on a reserve file
// beside the target) and the write starts only when it fits. A small part
// stays reserved during the write, so that a write that still fails (another
// program filled the disk meanwhile) can give it back and close its file
// cleanly. (HDF5 1.10 cannot close a file whose last writes failed: the
// program would crash at exit.)
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/errors.hpp"

namespace vitrel::core {

class Atoms;
class CavitiesBase;
class Cavities;
class Domains;

// The file system cannot hold what is to be written (disk full, quota).
class DiskFullError : public FileSystemError {
 public:
  using FileSystemError::FileSystemError;
};

// Bytes an unprivileged writer may still use below `directory`; absent when
// the file system does not say.
std::optional<std::uintmax_t> available_bytes(const std::filesystem::path& directory);

// Bytes a record takes in an HDF5 file, from its sizes: its values plus a
// generous allowance per dataset and group for what HDF5 keeps beside them.
// Never less than the file grows by; computed without writing anything (a
// record at a high resolution holds meshes of 100 MB and more).
std::uintmax_t stored_bytes(const Atoms& atoms);
std::uintmax_t stored_bytes(const Domains& domains);
std::uintmax_t stored_bytes(const Cavities& cavities);
inline constexpr std::uintmax_t stored_group_bytes = 16384;

// "1.5 MB", "320 kB", "12 bytes".
std::string bytes_text(std::uintmax_t bytes);

class SpaceReservation {
 public:
  // Claims `bytes` + `kept` bytes in a reserve file ".<name>.vitrel-reserve"
  // beside `target` (one per target: its writers hold its lock). DiskFullError
  // naming the target, what it needs and what is free when they do not fit.
  SpaceReservation(const std::filesystem::path& target, std::uintmax_t bytes, std::uintmax_t kept);
  ~SpaceReservation();
  SpaceReservation(const SpaceReservation&) = delete;
  SpaceReservation& operator=(const SpaceReservation&) = delete;

  // Hands all but the kept bytes over to `file` (the existing file to be
  // written): they are allocated to it beyond its end (fallocate with
  // FALLOC_FL_KEEP_SIZE), so its growth cannot fail for want of space even
  // when another program fills the disk meanwhile. Where the file system
  // cannot do that, they are simply given back.
  void start_write(const std::filesystem::path& file);
  // Gives the space still allocated beyond the end of `file` back (after
  // the write; a no-op when nothing was handed over).
  void finish_write(const std::filesystem::path& file);
  // Gives back everything (a failed write needs it to close its file).
  void release();

 private:
  std::filesystem::path reserve_;
  int fd_ = -1;
  std::uintmax_t bytes_ = 0, kept_ = 0;
  bool handed_over_ = false;
};

}  // namespace vitrel::core
