// Where results files go: beside the structure when its folder takes files,
// else in the per-user results directory under a name keyed by the
// structure's canonical path.
#include "pipeline/results_location.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "read_only_folder.hpp"
#include "test_support.hpp"

namespace vitrel::pipeline {
namespace {

namespace fs = std::filesystem;
using test::ReadOnlyFolder;
using test::TempDir;

TEST(ResultsLocation, BesideTheStructureUnlessItsFolderTakesNoFiles) {
  TempDir dir;
  fs::create_directories(dir / "open");
  fs::create_directories(dir / "shared");
  // The directory is named but not created, so the checks below can tell when the code creates it.
  const fs::path results = dir / "results";
  EXPECT_TRUE(folder_takes_files(dir / "open"));
  EXPECT_FALSE(folder_takes_files(dir / "missing"));
  EXPECT_EQ(results_location(dir / "open" / "glass.xyz", results), dir / "open" / "glass.hdf5");
  // Both suffixes go: glass.xyz.gz and glass.xyz lead to the same glass.hdf5.
  EXPECT_EQ(results_location(dir / "open" / "glass.xyz.gz", results), dir / "open" / "glass.hdf5");
  EXPECT_TRUE(fs::is_empty(dir / "open")) << "the probe leaves nothing behind";
  EXPECT_FALSE(fs::exists(results)) << "not created while not needed";

  // Declared after dir and so destroyed before it: the folder is writable again when TempDir goes
  // away, even if the test skips.
  ReadOnlyFolder read_only(dir / "shared");
  if (!read_only.works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
  EXPECT_FALSE(folder_takes_files(dir / "shared"));
  const fs::path chosen = results_location(dir / "shared" / "glass.xyz", results);
  EXPECT_EQ(chosen, per_user_results_path(dir / "shared" / "glass.xyz", results));
  // The file lies directly in the results directory, with no subfolder for its source.
  EXPECT_EQ(chosen.parent_path(), results);
  EXPECT_TRUE(fs::is_directory(results));
  // Without a results directory the rule is the old one: beside it.
  EXPECT_EQ(results_location(dir / "shared" / "glass.xyz", {}), dir / "shared" / "glass.hdf5");
}

TEST(ResultsLocation, DrawingParametersGoWhereTheResultsFileGoes) {
  TempDir dir;
  fs::create_directories(dir / "open");
  fs::create_directories(dir / "shared");
  const fs::path results = dir / "results";
  EXPECT_EQ(drawing_parameters_location(dir / "open" / "glass.xyz", results), dir / "open" / "glass.ini");
  // Just the last suffix is replaced here, unlike for the results file: glass.xyz.gz gives
  // glass.xyz.ini, not glass.ini.
  EXPECT_EQ(drawing_parameters_location(dir / "open" / "glass.xyz.gz", results), dir / "open" / "glass.xyz.ini");

  ReadOnlyFolder read_only(dir / "shared");
  if (!read_only.works()) GTEST_SKIP() << "this machine cannot make a folder read-only";
  const fs::path kept = drawing_parameters_location(dir / "shared" / "glass.xyz", results);
  // Not const, because replace_extension changes the path in place. The settings file shares its
  // stem, key included, with the results file.
  fs::path expected = per_user_results_path(dir / "shared" / "glass.xyz", results);
  EXPECT_EQ(kept, expected.replace_extension(".ini"));
  EXPECT_TRUE(fs::is_directory(results)) << "created for the file to be written";
  EXPECT_EQ(drawing_parameters_location(dir / "shared" / "glass.xyz", {}), dir / "shared" / "glass.ini");
}

TEST(ResultsLocation, PerUserNameIsKeyedByTheCanonicalPath) {
  TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  // A second route to folder a, used below to check that links are resolved before the key is
  // made.
  fs::create_directory_symlink(dir / "a", dir / "link");
  const fs::path results = "/r";
  // No glass.xyz is created in this test, so the path must be resolved even when its last part
  // does not exist.
  const fs::path a = per_user_results_path(dir / "a" / "glass.xyz", results);
  const std::string name = a.filename().string();
  // "glass-" and 16 hexadecimal digits.
  ASSERT_EQ(name.size(), std::string("glass-").size() + 16 + std::string(".hdf5").size()) << name;
  // rfind with position 0 looks at the start alone, so a result of 0 means the name begins with
  // the prefix.
  EXPECT_EQ(name.rfind("glass-", 0), 0u);
  EXPECT_EQ(a.parent_path(), results);
  EXPECT_NE(per_user_results_path(dir / "b" / "glass.xyz", results), a) << "one name in two folders";
  // Three spellings of one location, direct, through "..", and through the link, must share a key,
  // or one structure would get several results files.
  EXPECT_EQ(per_user_results_path(dir / "b" / ".." / "a" / "glass.xyz", results), a);
  EXPECT_EQ(per_user_results_path(dir / "link" / "glass.xyz", results), a);
  // Just the readable prefix is compared; the compressed file has a path of its own to key.
  EXPECT_EQ(per_user_results_path(dir / "a" / "glass.xyz.gz", results).filename().string().rfind("glass-", 0), 0u);
}

}  // namespace
}  // namespace vitrel::pipeline
