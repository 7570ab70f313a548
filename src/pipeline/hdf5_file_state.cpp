#include "pipeline/hdf5_file_state.hpp"

#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "core/file_lock.hpp"
#include "core/hdf5.hpp"
#include "core/io/result_info.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;

FileCheck check_hdf5_file(const std::string& path, const std::function<void(const std::string&)>& read,
                          std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {FileState::Missing, {}};
    std::string reason;
    try {
      read(path);
      return {FileState::Sound, {}};
    } catch (const std::exception& e) {
      reason = e.what();
    }
    // Whoever held it may have closed it since our read failed: a failure
    // counts only when the file is still held, or when a second read fails
    // with nobody holding it.
    if (!core::locked_by_another_opener(path)) {
      try {
        read(path);
        return {FileState::Sound, {}};
      } catch (const std::exception& e) {
        if (!core::locked_by_another_opener(path)) return {FileState::Damaged, e.what()};
      }
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return {FileState::Busy, fmt::format("{} is open in another process", path)};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

FileCheck check_frame_file(const std::string& path, std::chrono::milliseconds patience) {
  return check_hdf5_file(
      path,
      [](const std::string& file_path) {
        const auto file = core::h5::File::open(file_path, core::h5::File::Mode::ReadOnly);
        const auto& root = file.root();
        if (root.has("info")) core::io::ResultInfo(root.open_group("info"));
        // A write that ran out of space can leave links to groups that never
        // reached the disk; such a file takes no new frames.
        for (const char* name : {"info", "atoms", "results"})
          if (root.has(name) && !root.has_group(name))
            throw core::h5::Error(fmt::format("HDF5: '/{}' is not a readable group", name));
        for (const char* name : {"atoms", "results"})
          if (root.has(name)) (void)root.open_group(name).members();
      },
      patience);
}

}  // namespace vitrel::pipeline
