#pragma once
// Makes a folder refuse new files while the object lives, as a read-only
// share does. Permission bits do not stop root, so as root the folder is made
// immutable instead (ext4, tmpfs with the capability); `works()` tells whether
// either took effect, for a test to skip on machines where neither does.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vitrel::test {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
    namespace fs = std::filesystem;
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (can_write()) immutable_ = set_immutable(true);
    works_ = !can_write();
  }
  ~ReadOnlyFolder() {
    if (immutable_) set_immutable(false);
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool works() const { return works_; }

 private:
  bool can_write() const {
    const auto probe = dir_ / "write-probe";
    const bool written = static_cast<bool>(std::ofstream(probe));
    std::error_code ec;
    std::filesystem::remove(probe, ec);
    return written;
  }
  bool set_immutable(bool on) const {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }

  std::filesystem::path dir_;
  bool immutable_ = false;
  bool works_ = false;
};

}  // namespace vitrel::test
