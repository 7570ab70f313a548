#pragma once
// An advisory lock (flock) on a lock file: writers of one results file take it
// so that they run one after the other. The lock goes with the process: a
// killed writer's lock is released by the system.
#include <chrono>
#include <filesystem>

namespace vitrel::core {

// True when another open file holds a lock on the file itself: HDF5 locks
// every file it opens (shared for reading, exclusive for writing), so a file
// another process reads or writes with HDF5 answers true. False for a missing
// file and for files nobody has open.
bool locked_by_another_opener(const std::filesystem::path& path);

class FileLock {
 public:
  // Waits up to `timeout` for the exclusive lock on `lock_path` (created when
  // missing). A lock still held then: FileSystemError "<what> is being written
  // by another process".
  FileLock(const std::filesystem::path& lock_path, const std::filesystem::path& what,
           std::chrono::milliseconds timeout);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace vitrel::core
