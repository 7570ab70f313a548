#include "core/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/errors.hpp"

namespace vitrel::core {

bool locked_by_another_opener(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int status;
  do {
    status = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (status != 0 && errno == EINTR);
  const bool locked = status != 0 && errno == EWOULDBLOCK;
  ::close(fd);  // releases a lock we got
  return locked;
}

FileLock::FileLock(const std::filesystem::path& lock_path, const std::filesystem::path& what,
                   std::chrono::milliseconds timeout) {
  do {
    fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0)
    throw FileSystemError("Cannot write " + lock_path.string() + ": " + std::strerror(errno));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error != EWOULDBLOCK && error != EINTR) {
      ::close(fd_);
      throw FileSystemError("Cannot lock " + lock_path.string() + ": " + std::strerror(error));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      throw FileSystemError(what.string() + " is being written by another process");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

FileLock::~FileLock() {
  // Closing the descriptor releases the lock. The lock file stays: removing it
  // would let a waiting writer lock a file that a third one no longer sees.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vitrel::core
