#include "core/io/file_replacement.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::core::io {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const fs::path& target, const std::string& reason) {
  throw FileSystemError(fmt::format("Cannot write {}: {}", target.string(), reason));
}

fs::path directory_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// fsync of a file or directory; the errno on failure, else 0.
int sync(const fs::path& path, bool directory) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
  if (fd < 0) return errno;
  const int error = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

}  // namespace

std::string temporary_prefix(const fs::path& target) { return "." + target.filename().string() + ".vitrel-tmp-"; }

void flush_to_disk(const fs::path& path, bool directory) {
  if (const int error = sync(path, directory))
    throw FileSystemError(fmt::format("Cannot flush {}: {}", path.string(), std::strerror(error)));
}

FileReplacement::FileReplacement(fs::path target) : target_(std::move(target)) {
  std::error_code ec;
  const auto status = fs::status(target_, ec);
  if (!ec && fs::exists(status) && !fs::is_regular_file(status)) fail(target_, "not a regular file");
  // Unique among the writers of this process (pid) and its threads (counter).
  static std::atomic<long> counter{0};
  temporary_ = directory_of(target_) /
               fmt::format("{}{}-{}", temporary_prefix(target_), static_cast<long>(::getpid()), ++counter);
}

FileReplacement::~FileReplacement() {
  if (committed_) return;
  std::error_code ignored;
  fs::remove(temporary_, ignored);
}

void FileReplacement::commit(const std::function<void()>& before_rename) {
  if (const int error = sync(temporary_, false)) fail(target_, std::strerror(error));
  std::error_code ec;
  // The user's file mode stays (set after the flush, which reads the file).
  if (const auto mode = fs::status(target_, ec).permissions(); !ec && mode != fs::perms::unknown)
    fs::permissions(temporary_, mode, ec);
  if (before_rename) before_rename();
  fs::rename(temporary_, target_, ec);
  if (ec) fail(target_, ec.message());
  committed_ = true;
  // The rename itself survives a crash only once the directory is on disk.
  if (const int error = sync(directory_of(target_), true)) fail(target_, std::strerror(error));
}

void replace_regular_file(const std::string& path, std::string_view bytes) {
  FileReplacement replacement{fs::path(path)};
  std::FILE* file = std::fopen(replacement.temporary().c_str(), "wbx");  // x: never follow or reuse a name
  if (!file) fail(path, std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  int error = ok ? 0 : errno;
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) fail(path, std::strerror(error ? error : EIO));
  replacement.commit();
}

}  // namespace vitrel::core::io
