/*
 * Flushes, syncs (except on Windows) and closes the temporary before the rename, so the target's
 * name is not moved onto bytes still waiting in a buffer; a failure after the temporary is created
 * removes it and then throws.
 */
#include "core/io/file_replacement.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "core/errors.hpp"

namespace vitrel::core::io {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw FileSystemError(fmt::format("Cannot write {}: {}", path, reason));
}

// A name beside the target that no other writer of this process or another uses.
fs::path temporary_beside(const fs::path& target) {
  static int counter = 0;
#ifndef _WIN32
  const long pid = static_cast<long>(::getpid());
#else
  const long pid = 0;
#endif
  // Sharing the target's directory keeps the rename within one directory. In process 42 the first
  // name for model.elm is .model.elm.vitrel-tmp-42-1.
  return target.parent_path() / fmt::format(".{}.vitrel-tmp-{}-{}", target.filename().string(), pid, ++counter);
}

}  // namespace

void replace_regular_file(const std::string& path, std::string_view bytes) {
  const fs::path target(path);
  std::error_code ec;
  const auto status = fs::status(target, ec);
  // A missing target passes, as there is nothing to protect.
  if (!ec && fs::exists(status) && !fs::is_regular_file(status)) fail(path, "not a regular file");

  const fs::path temporary = temporary_beside(target);
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");  // x: never follow or reuse an existing name
  if (!file) fail(path, std::strerror(errno));
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
#ifndef _WIN32
  ok = ok && ::fsync(::fileno(file)) == 0;
#endif
  // Saved at once, because fclose and remove may change errno.
  const int write_error = errno;
  // fclose stands first so that the file is closed even when a write has failed.
  ok = std::fclose(file) == 0 && ok;
  if (!ok) {
    fs::remove(temporary, ec);
    fail(path, std::strerror(write_error ? write_error : EIO));
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    fail(path, ec.message());
  }
}

}  // namespace vitrel::core::io
