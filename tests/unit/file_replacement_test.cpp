// Replacing a file: the new content under the old name with the old mode, and
// on every failure the old file untouched and no temporary left beside it.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/io/file_replacement.hpp"
#include "test_support.hpp"

namespace vitrel::core::io {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using test::read_file;
using test::TempDir;
using test::write_file;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FileReplacement, NewContentKeepsTheModeAndLeavesNothingBeside) {
  TempDir dir;
  const fs::path path = dir / "notes.txt";
  replace_regular_file(path.string(), "first");  // no file yet
  EXPECT_EQ(read_file(path), "first");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  replace_regular_file(path.string(), std::string("second\0bytes", 12));
  EXPECT_EQ(read_file(path), std::string("second\0bytes", 12));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"notes.txt"});
}

TEST(FileReplacement, FailuresLeaveTheOldFileAndNoTemporary) {
  TempDir dir;
  const fs::path path = dir / "model.hdf5";
  write_file(path, "old");

  // A writer that throws halfway: the temporary goes, the old file stays.
  try {
    FileReplacement replacement(path);
    write_file(replacement.temporary(), "half");
    EXPECT_EQ(replacement.temporary().parent_path(), path.parent_path());
    EXPECT_EQ(replacement.temporary().filename().string().rfind(temporary_prefix(path), 0), 0u);
    throw std::runtime_error("disk full");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"model.hdf5"});

  // Nothing written to the temporary: the rename fails, naming the target.
  try {
    FileReplacement(path).commit();
    ADD_FAILURE() << "committed a temporary that was never written";
  } catch (const FileSystemError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Cannot write " + path.string()));
  }
  EXPECT_EQ(read_file(path), "old");

  // Two replacements of one file in one process get different temporaries.
  FileReplacement a(path), b(path);
  EXPECT_NE(a.temporary(), b.temporary());
}

TEST(FileReplacement, OnlyRegularFilesAreReplaced) {
  TempDir dir;
  fs::create_directory(dir / "folder.png");
  ::mkfifo((dir / "pipe.png").c_str(), 0600);
  struct Case {
    fs::path path;
    const char* reason;
  };
  for (const Case& c : {Case{dir / "folder.png", "not a regular file"}, Case{dir / "pipe.png", "not a regular file"},
                        Case{dir / "missing" / "x.png", "No such file or directory"}}) {
    SCOPED_TRACE(c.path.string());
    try {
      replace_regular_file(c.path.string(), "image");
      ADD_FAILURE() << "replaced";
    } catch (const FileSystemError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot write " + c.path.string() + ": " + c.reason);
    }
  }
  EXPECT_TRUE(fs::is_directory(dir / "folder.png"));
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.png"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"folder.png", "pipe.png"}));
}

}  // namespace
}  // namespace vitrel::core::io
