/*
 * Gives the fuzz targets a scratch folder, a leak check and a routine that drives a parsed
 * structure through the steps that follow reading. The folder path is fixed on first use and
 * shared by clear_scratch, write_scratch and the writers in exercise_atoms, so a target clears it
 * before writing its input. ResourceGuard counts on construction and compares in check, so
 * whatever an input opened must be closed before check runs.
 */
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

#include <hdf5.h>

#include "core/atomic_masses.hpp"
#include "core/atoms.hpp"
#include "core/io/cfg_file.hpp"
#include "core/io/exyz_file.hpp"
#include "core/io/lammps_data_file.hpp"
#include "core/io/rmc6f_file.hpp"
#include "core/io/vasp_file.hpp"
#include "core/io/xyz_file.hpp"
#include "core/neighbour_grid.hpp"

namespace vitrel::fuzz {

namespace fs = std::filesystem;

namespace {

// Created on first use, removed by its destructor at normal exit. A crashed
// process leaves its folder behind; scripts/fuzz.sh removes those of dead
// processes.
class ScratchDir {
 public:
  // The process id keeps parallel workers apart. Ids get reused, so a folder left under the same
  // name is removed first; that error is ignored, while a failing create_directories throws.
  ScratchDir() {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = base / ("vitrel-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(path_, ec);
    fs::create_directories(path_);
  }
  // The error_code form is needed because an exception leaving a destructor would end the process.
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The iterator's own descriptor on /proc/self/fd is counted too, but equally in both counts, so it
// cancels out. If /proc cannot be read, both counts are 0.
long count_descriptors() {
  long n = 0;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Covers files, datasets, groups, committed types and attributes of all open files, but not
// dataspaces or property lists.
long count_hdf5_ids() { return static_cast<long>(H5Fget_obj_count(H5F_OBJ_ALL, H5F_OBJ_ALL)); }

}  // namespace

const fs::path& scratch_dir() {
  static const ScratchDir dir;
  return dir.path();
}

void clear_scratch() {
  std::error_code ec;
  // Removes the contents but keeps the folder, because its path is handed out for the whole
  // process.
  for (fs::directory_iterator it(scratch_dir(), ec), end; !ec && it != end; it.increment(ec))
    fs::remove_all(it->path(), ec);
}

fs::path write_scratch(const std::string& name, std::string_view bytes) {
  const fs::path path = scratch_dir() / name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk shows in the stream state here rather than as a
  // truncated input in the reader.
  out.close();
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  return path;
}

void note_refusal(const std::exception& error) {
  static const bool verbose = std::getenv("VITREL_FUZZ_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "fuzz: refused: %s\n", error.what());
}

ResourceGuard::ResourceGuard() : descriptors_(count_descriptors()), hdf5_ids_(count_hdf5_ids()) {}

void ResourceGuard::check() const {
  const long descriptors = count_descriptors();
  const long hdf5_ids = count_hdf5_ids();
  // Only growth counts: 12 descriptors before and 13 after abort, 12 and 11 pass.
  if (descriptors > descriptors_ || hdf5_ids > hdf5_ids_) {
    std::fprintf(stderr, "fuzz: the input leaked %ld file descriptor(s) and %ld HDF5 identifier(s)\n",
                 descriptors - descriptors_, hdf5_ids - hdf5_ids_);
    std::abort();
  }
}

void exercise_atoms(core::Atoms& atoms) {
  // What `vitrel-cli info` prints: cell, composition, densities.
  expect_errors([&] {
    if (!atoms.volume) return;
    (void)atoms.volume->to_string();
    (void)atoms.volume->description();
    (void)atoms.volume->cell_volume();
  });
  expect_errors([&] {
    double mass = 0;
    // Stops at the shorter list, and a symbol without a known mass adds 0.
    for (std::size_t k = 0; k < atoms.symbols.size() && k < atoms.ni.size(); ++k)
      mass += core::atomic_mass(atoms.symbols[k]).value_or(0.0) * atoms.ni[k];
    (void)mass;
    (void)atoms.rho();
  });
  expect_errors([&] { (void)atoms.norm_positions(); });
  expect_errors([&] { (void)atoms.colors(); });

  // Bonds, the coordination summary and the bond-angle triplets.
  expect_errors([&] {
    const auto& bonds = atoms.bonds();
    if (!bonds) return;
    std::size_t ends = 0;
    for (const auto& list : *bonds) ends += list.size();
    (void)ends;
    (void)atoms.bond_summary();
    (void)atoms.angles();
  });

  // Neighbour searches as the coordination and pair statistics run them.
  expect_errors([&] {
    core::Grid* grid = atoms.grid();
    if (!grid || atoms.number == 0) return;
    // The radius is capped at the grid's own rmax, and at most eight atoms are searched to keep
    // each input quick.
    const double radius = std::min(3.0, grid->rmax);
    core::NeighbourList found;
    for (int i = 0; i < std::min(atoms.number, 8); ++i) grid->neighbours(i, radius, 0, atoms.number - 1, found);
  });

  // `vitrel-cli convert`: every writer.
  expect_errors([&] { core::io::XYZFile::write(atoms, (scratch_dir() / "converted.xyz").string()); });
  expect_errors([&] {
    core::io::CFGFile::write(atoms, (scratch_dir() / "converted.cfg").string(), "fuzz");
  });
  expect_errors([&] { core::io::EXYZFile::write(atoms, (scratch_dir() / "converted.exyz").string()); });
  expect_errors([&] { core::io::LammpsDataFile::write(atoms, (scratch_dir() / "converted.data").string()); });
  expect_errors([&] { core::io::Rmc6fFile::write(atoms, (scratch_dir() / "converted.rmc6f").string()); });
  expect_errors([&] { core::io::VaspFile::write(atoms, (scratch_dir() / "converted.poscar").string()); });
}

}  // namespace vitrel::fuzz
