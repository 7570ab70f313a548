/*
 * Chooses between the structure's own folder and the per-user directory by creating and removing a
 * probe file. Both location functions make the same choice from the same inputs, which keeps the
 * drawing parameters next to the results. The answer is worked out anew on each call, so it can
 * change when the folder's permissions do.
 */
#include "pipeline/results_location.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/results_file.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;

bool folder_takes_files(const fs::path& directory) {
  // Process id and counter together keep probes of parallel threads and processes apart; O_EXCL
  // refuses a name that already exists.
  static std::atomic<unsigned> counter{0};
  const fs::path probe =
      (directory.empty() ? fs::path(".") : directory) /
      fmt::format(".vitrel-probe-{}-{}", static_cast<long>(getpid()), counter.fetch_add(1));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

fs::path per_user_results_path(const fs::path& structure_path, const fs::path& results_dir, int frame) {
  std::error_code ec;
  // Resolving links gives a structure one key whichever path it is opened by.
  fs::path canonical = fs::weakly_canonical(structure_path, ec);
  if (ec) canonical = fs::absolute(structure_path);
  const std::string text = canonical.string();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 of a structure path failed");
  std::string key;
  // Eight digest bytes at two digits each make the 16-digit key.
  for (unsigned int i = 0; i < 8 && i < length; ++i) key += fmt::format("{:02x}", digest[i]);
  const fs::path beside = core::results_path_for(structure_path, frame);
  return results_dir / (beside.stem().string() + "-" + key + ".hdf5");
}

fs::path results_location(const fs::path& structure_path, const fs::path& results_dir, int frame) {
  fs::path beside = core::results_path_for(structure_path, frame);
  // An empty results_dir ends the test first, so no probe file is created.
  if (results_dir.empty() || folder_takes_files(beside.parent_path())) return beside;
  std::error_code ec;
  fs::create_directories(results_dir, ec);  // a failure shows when the file is written
  return per_user_results_path(structure_path, results_dir, frame);
}

fs::path drawing_parameters_location(const fs::path& structure_path, const fs::path& results_dir) {
  fs::path beside = structure_path;
  beside.replace_extension(".ini");
  if (results_dir.empty() || folder_takes_files(beside.parent_path())) return beside;
  std::error_code ec;
  fs::create_directories(results_dir, ec);  // a failure shows when the file is written
  // No frame is passed, so the frames of a trajectory share one drawing parameter file.
  return per_user_results_path(structure_path, results_dir).replace_extension(".ini");
}

}  // namespace vitrel::pipeline
