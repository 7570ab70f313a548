// The calculation cache on a real directory: file names from the SHA-256 of
// the input path, the index built from the files that are there, lookups that
// extend it, and the oldest files deleted beyond the limit.
#include "pipeline/calculation_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/atoms.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/io/input_file.hpp"
#include "pipeline/frame_store.hpp"
#include "test_support.hpp"

namespace vitrel::pipeline {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// A frame-wise results file with one frame's atoms and its bookkeeping.
void write_cache_file(const fs::path& path, const std::string& source) {
  core::Positions positions(2, 3);
  positions << 0, 0, 0, 1.6, 0, 0;
  auto atoms = std::make_shared<core::Atoms>(positions, 2.8, std::vector<std::string>{"Si", "O"}, "CUB 10.0");
  append_frame_results(path.string(), source, 1, core::Results(source, 0, 64, atoms));
}

TEST(CalculationCache, NamesAFileByTheDigestOfTheAbsolutePath) {
  // python3 -c "import hashlib; print(hashlib.sha256(b'/data/run1/s.xyz').hexdigest())"
  EXPECT_EQ(CalculationCache::cache_file_name("/data/run1/s.xyz"),
            "6b984c2fd4303ec30f6481c52a2cb790195671cb27a90f76a70c4f6139631e3e.hdf5");
  TempDir dir;
  CalculationCache cache(dir / "cache");
  EXPECT_TRUE(fs::is_directory(dir / "cache"));
  EXPECT_EQ(cache.cache_file("/data/run1/s.xyz"), dir / "cache" / CalculationCache::cache_file_name("/data/run1/s.xyz"));
  // A relative input is made absolute first.
  const std::string relative = "some/model.xyz";
  EXPECT_EQ(cache.cache_file(relative).filename().string(),
            CalculationCache::cache_file_name(core::io::InputFile::get_abspath(relative)));
}

TEST(CalculationCache, IndexHoldsTheReadableFilesNamedAfterTheirSource) {
  TempDir dir;
  const fs::path cache_dir = dir / "cache";
  fs::create_directory(cache_dir);
  const std::string a = "/data/a.xyz", b = "/data/b.xyz";
  write_cache_file(cache_dir / CalculationCache::cache_file_name(b), b);
  write_cache_file(cache_dir / CalculationCache::cache_file_name(a), a);
  write_cache_file(cache_dir / "renamed.hdf5", "/data/c.xyz");  // name does not match its source
  write_file(cache_dir / "junk.hdf5", "not an HDF5 file");
  write_file(cache_dir / "discretization_cache.hdf5", "never an entry");

  CalculationCache cache(cache_dir);
  const auto index = cache.index();
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index.at(a), CalculationCache::cache_file_name(a));
  EXPECT_EQ(index.at(b), CalculationCache::cache_file_name(b));
  // Sorted by input path, bare names for the files found.
  EXPECT_EQ(read_file(cache_dir / "index.txt"), a + "; " + CalculationCache::cache_file_name(a) + "\n" + b + "; " +
                                                    CalculationCache::cache_file_name(b) + "\n");
  EXPECT_TRUE(cache.contains(a));
  EXPECT_FALSE(cache.contains("/data/c.xyz"));
}

TEST(CalculationCache, LookupEntersANewInputWithItsAbsolutePath) {
  TempDir dir;
  CalculationCache cache(dir / "cache");
  const std::string input = "/data/new.xyz";
  const auto file = cache[input];
  EXPECT_EQ(file->path, cache.cache_file(input).string());
  EXPECT_FALSE(fs::exists(file->path));  // the lookup does not create it
  EXPECT_FALSE(cache.contains(input));
  EXPECT_EQ(read_file(dir / "cache" / "index.txt"), input + "; " + fs::absolute(file->path).string() + "\n");
}

TEST(CalculationCache, KeepsOnlyTheNewestFilesBeyondTheLimit) {
  TempDir dir;
  const fs::path cache_dir = dir / "cache";
  fs::create_directory(cache_dir);
  const auto now = fs::file_time_type::clock::now();
  const std::string inputs[] = {"/data/old.xyz", "/data/middle.xyz", "/data/new.xyz"};
  for (int i = 0; i < 3; ++i) {
    const fs::path path = cache_dir / CalculationCache::cache_file_name(inputs[i]);
    write_cache_file(path, inputs[i]);
    fs::last_write_time(path, now - std::chrono::hours(3 - i));
  }
  CalculationCache cache(cache_dir, 2);  // the index is written, and so cleaned, at once
  EXPECT_FALSE(fs::exists(cache_dir / CalculationCache::cache_file_name("/data/old.xyz")));
  EXPECT_TRUE(fs::exists(cache_dir / CalculationCache::cache_file_name("/data/middle.xyz")));
  EXPECT_TRUE(fs::exists(cache_dir / CalculationCache::cache_file_name("/data/new.xyz")));
  EXPECT_EQ(cache.index().size(), 2u);

  // Without a limit nothing is deleted.
  CalculationCache unlimited(cache_dir, 0);
  EXPECT_EQ(unlimited.index().size(), 2u);
}

}  // namespace
}  // namespace vitrel::pipeline
