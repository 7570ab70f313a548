// vitrel-cli vet KIND FILE (not listed in --help): reads an HDF5 file as every
// part of the program would, in a process whose crash or hang costs nothing.
// Programs run it before they read a file they did not write themselves
// (pipeline/results_file_check.hpp); exit code 0 means the file is sound.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fmt/format.h>
#include <vector>

#include "cli/commands.hpp"
#include "pipeline/frame_store.hpp"
#include "core/errors.hpp"
#include "core/hdf5.hpp"
#include "core/io/result_info.hpp"
#include "core/results_update.hpp"
#include "core/stored_results.hpp"

namespace vitrel::cli {

namespace {

namespace h5 = core::h5;

// Every grid the cavity discretization cache holds, read as the cache reads one.
void vet_discretization_cache(const std::filesystem::path& path) {
  const auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
  if (!file.root().has_group("discretizations")) return;
  const auto group = file.root().open_group("discretizations");
  const auto file_size = std::filesystem::file_size(path);
  for (const auto& key : group.members()) {
    if (!group.has_dataset(key)) continue;
    const auto dims = group.dims(key);
    if (dims.size() != 3 || group.kind(key) != h5::ElementKind::Integer) continue;  // the cache skips it too
    // Compression gains at most about 1000:1 on grids; more is a damaged size.
    hsize_t count = 0;
    const bool overflows =
        __builtin_mul_overflow(dims[0], dims[1], &count) || __builtin_mul_overflow(count, dims[2], &count);
    if (overflows || count > file_size * 1032 + (1 << 20))
      throw h5::Error(fmt::format("HDF5: the grid '{}' declares more values than the file can hold", key));
    std::vector<std::int8_t> grid(count);
    h5::Handle dataset(H5Dopen2(group.id(), key.c_str(), H5P_DEFAULT), H5Dclose);
    if (!dataset.valid() || H5Dread(dataset.id(), H5T_NATIVE_INT8, H5S_ALL, H5S_ALL, H5P_DEFAULT, grid.data()) < 0)
      throw h5::Error("HDF5: cannot read '" + key + "'");
  }
}

void run_vet(const std::string& kind, const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) throw core::FileSystemError("Cannot open file '" + path + "'");
  try {
    if (kind == "discretization") {
      vet_discretization_cache(path);
    } else if (kind == "frames") {
      // The batch that asks holds the file's lock: nothing here may wait for it.
      const auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
      if (file.root().has_group("info")) core::io::ResultInfo(file.root().open_group("info"));
      core::copy_file_in_memory(path);
    } else if (pipeline::is_frame_file(path)) {
      // A frame-wise file given as a results file (`results`): every frame as
      // the store reads it, digests and value checks included.
      core::copy_file_in_memory(path);
      pipeline::read_frame_file(path);
    } else {
      core::read_stored_results(path);
      core::copy_file_in_memory(path);
    }
  } catch (const core::FileError&) {
    throw;
  } catch (const std::exception& e) {
    throw core::FileError("Cannot read results.", e.what());
  }
}

}  // namespace

void add_vet_command(CLI::App& app) {
  auto kind = std::make_shared<std::string>();
  auto path = std::make_shared<std::string>();
  auto* command = app.add_subcommand("vet", "");
  command->group("");  // for the programs' own use
  command->add_option("kind", *kind)->required()->check(CLI::IsMember({"results", "discretization", "frames"}));
  command->add_option("file", *path)->required();
  command->callback([kind, path] { run_vet(*kind, *path); });
}

}  // namespace vitrel::cli
