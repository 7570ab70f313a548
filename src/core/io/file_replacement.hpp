#pragma once
// Every file this program replaces is written beside its target under a
// temporary name, flushed to disk and renamed into place, so a failure or a
// kill leaves neither a partial file nor a damaged older one. Only regular
// files are replaced: a directory, FIFO or device at the path is refused
// before anything is written.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vitrel::core::io {

// One replacement of `target`. The caller writes the new content to
// temporary(); commit() flushes it, gives it the mode of the file it replaces,
// renames it over the target and flushes the directory. Without a commit (an
// exception on the way) the temporary is removed and the target is untouched.
class FileReplacement {
 public:
  // FileSystemError "Cannot write <target>: not a regular file".
  explicit FileReplacement(std::filesystem::path target);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // ".<name>.vitrel-tmp-<pid>-<n>" in the target's directory: a leftover of a
  // killed run is recognisable by its prefix.
  const std::filesystem::path& temporary() const { return temporary_; }
  // `before_rename` runs once the new content is on disk and the old file still
  // stands (to keep the old one under another name). FileSystemError naming
  // the target on failure.
  void commit(const std::function<void()>& before_rename = {});

 private:
  std::filesystem::path target_, temporary_;
  bool committed_ = false;
};

// The prefix of the temporaries of `target` (".<name>.vitrel-tmp-").
std::string temporary_prefix(const std::filesystem::path& target);

// fsync of a file, or of a directory (which makes a rename or link in it
// durable). FileSystemError "Cannot flush <path>: <reason>".
void flush_to_disk(const std::filesystem::path& path, bool directory = false);

// A whole small file in one go. FileSystemError "Cannot write <path>: <reason>"
// on any failure.
void replace_regular_file(const std::string& path, std::string_view bytes);

}  // namespace vitrel::core::io
