#pragma once
// A per-user directory of frame-wise results files, one per input structure
// file, named by the SHA-256 digest of the input's absolute path so that the
// same input finds the same file on every run and machine. "index.txt" lists
// input -> cache file; it is rebuilt from the files at start and the oldest
// files are deleted when more than `max_cachefiles` are kept.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vitrel::core::io {
class HDF5File;
}

namespace vitrel::pipeline {

class CalculationCache {
 public:
  // Creates the directory (one level) when missing, builds the index from the
  // files there and writes the index file.
  explicit CalculationCache(std::filesystem::path directory, int max_cachefiles = 0);
  CalculationCache(const CalculationCache&) = delete;
  CalculationCache& operator=(const CalculationCache&) = delete;

  const std::filesystem::path directory;
  const int max_cachefiles;  // 0: no limit
  const std::filesystem::path indexfilepath;

  // 64 lower-case hexadecimal digits of the SHA-256 of the UTF-8 path, ".hdf5".
  static std::string cache_file_name(const std::string& absolute_path);
  // The cache file of an input path (made absolute).
  std::filesystem::path cache_file(const std::string& input_path) const;

  bool contains(const std::string& input_path) const;
  // The cache file as a frame-wise results file whose source is the input; an
  // input new to the index is entered and the index file rewritten. The file
  // itself is not created here.
  std::unique_ptr<core::io::HDF5File> operator[](const std::string& input_path);

  // Absolute input path -> cache file (a bare name for entries found in the
  // directory, an absolute path for entries added while running).
  std::map<std::string, std::string> index() const;

  void build_index();
  // Deletes all but the newest `max_cachefiles` files when there are more
  // entries than that, then rebuilds the index.
  void clean();
  // Cleans, then writes the index file.
  void write_index();

 private:
  void build_index_locked();
  void clean_locked();
  void write_index_locked();

  std::map<std::string, std::string> index_;
  mutable std::mutex mutex_;  // frames of a batch run look files up from several threads
};

}  // namespace vitrel::pipeline
