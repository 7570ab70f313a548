/*
 * Maps each input path to a results file named by a digest of that path, and keeps an in-memory
 * index of the files that exist. Public methods take the mutex and call the `_locked` helpers,
 * which assume it is held and call each other freely because the mutex is not recursive. Writing
 * the index cleans first, and a cleaning that goes over the limit rebuilds the index from the
 * directory. The index text is only written here; the entries come from the HDF5 files themselves.
 */
#include "pipeline/calculation_cache.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <system_error>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/io/file_replacement.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/io/input_file.hpp"
#include "core/results_update.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;

namespace {

// Shares the directory and the extension with the results files, so the scan has to skip it by
// name.
constexpr const char* discretization_cache_name = "discretization_cache.hdf5";

std::string absolute(const std::string& path) { return core::io::InputFile::get_abspath(path); }

}  // namespace

// `indexfilepath` is built from the member `directory`, so `directory` must stay declared before
// it in the class.
CalculationCache::CalculationCache(fs::path directory_, int max_cachefiles_)
    : directory(std::move(directory_)), max_cachefiles(max_cachefiles_), indexfilepath(directory / "index.txt") {
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) {
    fs::create_directory(directory, ec);
    if (ec) throw core::FileSystemError(fmt::format("Cannot create the cache directory {}: {}", directory.string(),
                                                    ec.message()));
  }
  std::lock_guard guard(mutex_);
  build_index_locked();
  write_index_locked();
}

// Two digits per byte plus five for ".hdf5" make 2 * 32 + 5 = 69 characters. The zero padding
// matters: byte 10 must give "0a", not "a", or the name length would vary.
std::string CalculationCache::cache_file_name(const std::string& absolute_path) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(absolute_path.data(), absolute_path.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 digest failed");
  std::string name;
  name.reserve(2 * length + 5);
  for (unsigned int i = 0; i < length; ++i) name += fmt::format("{:02x}", digest[i]);
  return name + ".hdf5";
}

fs::path CalculationCache::cache_file(const std::string& input_path) const {
  return directory / cache_file_name(absolute(input_path));
}

// Asks the disk, not the index, so it needs no mutex; a failed check counts as absent.
bool CalculationCache::contains(const std::string& input_path) const {
  std::error_code ec;
  return fs::exists(cache_file(input_path), ec);
}

std::unique_ptr<core::io::HDF5File> CalculationCache::operator[](const std::string& input_path) {
  const std::string source = absolute(input_path);
  const fs::path file = cache_file(source);
  {
    std::lock_guard guard(mutex_);
    // A known source keeps its entry, and the index file is not rewritten for it.
    if (!index_.count(source)) {
      index_[source] = fs::absolute(file).string();
      write_index_locked();
    }
  }
  return std::make_unique<core::io::HDF5File>(file.string(), source);
}

std::map<std::string, std::string> CalculationCache::index() const {
  std::lock_guard guard(mutex_);
  return index_;
}

void CalculationCache::build_index() {
  std::lock_guard guard(mutex_);
  build_index_locked();
}

void CalculationCache::clean() {
  std::lock_guard guard(mutex_);
  clean_locked();
}

void CalculationCache::write_index() {
  std::lock_guard guard(mutex_);
  write_index_locked();
}

// The caller holds the mutex. If the directory cannot be opened, the iterator starts at its end
// and the index stays empty.
void CalculationCache::build_index_locked() {
  index_.clear();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec)) {
    const fs::path path = entry.path();
    const std::string name = path.filename().string();
    if (path.extension() != ".hdf5" || name == discretization_cache_name) continue;
    if (!entry.is_regular_file(ec)) continue;
    try {
      core::io::HDF5File file(path.string());
      const auto& source = file.result_info().sourcefilepath;
      // The recorded source must hash to the file's own name, so a renamed or copied results file
      // is not taken for an entry.
      if (source && name == cache_file_name(*source)) index_[*source] = name;
    } catch (const std::exception&) {
      // Unreadable files, or files without bookkeeping, are not entries.
    }
  }
}

void CalculationCache::clean_locked() {
  if (max_cachefiles <= 0 || static_cast<int>(index_.size()) <= max_cachefiles) return;
  std::vector<std::tuple<fs::file_time_type, std::string>> files;
  for (const auto& [source, file] : index_) {
    // Scanned entries hold a bare name, entries added by `operator[]` an absolute path; both must
    // resolve to the same place.
    const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : directory / file;
    std::error_code ec;
    const auto time = fs::last_write_time(path, ec);
    if (!ec) files.emplace_back(time, path.string());
  }
  // Tuples compare by time first, so the oldest come first and equal times are ordered by path.
  std::sort(files.begin(), files.end());
  const std::size_t keep = static_cast<std::size_t>(max_cachefiles);
  // With five files and a limit of 3, indices 0 and 1 are deleted, as 2 + 3 < 5 fails. Adding
  // `keep` instead of subtracting it avoids unsigned wraparound when fewer files than the limit
  // were found.
  for (std::size_t i = 0; i + keep < files.size(); ++i) {
    std::error_code ec;
    fs::remove(std::get<1>(files[i]), ec);
    fs::remove(core::lock_path_for(std::get<1>(files[i])), ec);
  }
  build_index_locked();
}

void CalculationCache::write_index_locked() {
  clean_locked();
  std::string text;
  for (const auto& [source, file] : index_) text += source + "; " + file + "\n";
  core::io::replace_regular_file(indexfilepath.string(), text);
}

}  // namespace vitrel::pipeline
