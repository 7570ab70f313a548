#include "core/io/hdf5_file.hpp"

#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "core/atoms_hdf5.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"

namespace vitrel::core::io {

namespace fs = std::filesystem;

namespace {

void require_file(const std::string& path) {
  if (!fs::exists(path)) {
    std::cout << path << std::endl;
    throw FileSystemError("File not found.");
  }
}

}  // namespace

ResultFile::ResultFile(const std::string& path, std::optional<std::string> sourcefilepath)
    : InputFile(path, NoOpen{}), constructor_source_(std::move(sourcefilepath)) {
  resinfo_.sourcefilepath = constructor_source_;
}

ResultInfo& ResultFile::result_info() {
  info();
  return resinfo_;
}

std::optional<Results> ResultFile::getresults(int frame, int resolution) {
  auto& info = result_info();
  if (!info.contains(resolution) || !info[resolution].domains[frame]) return std::nullopt;
  return readresults(frame, resolution);
}

void ResultFile::addresults(const Results& results, bool overwrite) {
  writeresults(results, overwrite);
  if (resinfo_.num_frames.value_or(0) <= results.frame) resinfo_.num_frames = results.frame + 1;
  auto& frames = resinfo_[results.resolution];
  if (results.domains) frames.domains.set(results.frame, results.domains->timestamp);
  if (results.surface_cavities) frames.surface_cavities.set(results.frame, results.surface_cavities->timestamp);
  if (results.center_cavities) frames.center_cavities.set(results.frame, results.center_cavities->timestamp);
  writeinfo();
}

HDF5File::HDF5File(const std::string& path, std::optional<std::string> sourcefilepath)
    : ResultFile(path, std::move(sourcefilepath)) {}

std::unique_ptr<HDF5File> HDF5File::fromInputFile(const std::string& path, const std::string& sourcefilepath) {
  auto source = File::open(sourcefilepath);
  auto file = std::make_unique<HDF5File>(path, sourcefilepath);
  const int frames = source->info().num_frames.value_or(0);
  for (int frame = 0; frame < frames; ++frame) {
    auto atoms = std::make_shared<Atoms>(source->getatoms(frame));
    file->writeresults(Results(sourcefilepath, frame, 64, atoms));
  }
  file->readinfo();
  file->writeinfo();
  return file;
}

void HDF5File::readinfo() {
  require_file(path);
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    if (file.root().has_group("info")) {
      resinfo_ = ResultInfo(file.root().open_group("info"));
      if (constructor_source_) resinfo_.sourcefilepath = constructor_source_;
    } else if (resinfo_.sourcefilepath && fs::exists(*resinfo_.sourcefilepath)) {
      auto source = File::open(*resinfo_.sourcefilepath);
      resinfo_.num_frames = source->info().num_frames;
      resinfo_.volumestr = source->info().volumestr;
    } else {
      throw std::runtime_error("No File Info in this file and the source file.");
    }
  } catch (const FileError&) {
    throw;
  } catch (const h5::Error& e) {
    throw FileError("Cannot read file info.", e.what());
  }
  info_.num_frames = resinfo_.num_frames;
  info_.volumestr = resinfo_.volumestr;
}

void HDF5File::writeinfo() {
  try {
    if (!fs::exists(path)) h5::write_atomically(path, [](h5::File&) {});
    auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
    auto group = file.root().require_group("info");
    resinfo_.tohdf(group);
    file.close();
  } catch (const std::exception& e) {
    throw FileError("Cannot write file info.", e.what());
  }
}

Atoms HDF5File::readatoms(int frame, const Symbols&) {
  require_file(path);
  const std::string name = fmt::format("frame{}", frame);
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    if (!file.root().has_group("atoms") || !file.root().open_group("atoms").has_group(name))
      throw IndexError(fmt::format("Frame {} not found", frame));
    const auto atoms_group = file.root().open_group("atoms");
    return atoms_from_frame_group(atoms_group.open_group(name), &atoms_group);
  } catch (const IndexError&) {
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read atom data.", e.what());
  }
}

std::optional<Results> HDF5File::readresults(int frame, int resolution) {
  require_file(path);
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    const auto& root = file.root();
    const std::string results_path = fmt::format("results/frame{}/resolution{}", frame, resolution);
    if (!root.has(results_path)) return std::nullopt;
    const auto group = root.open_group("results").open_group(fmt::format("frame{}", frame)).open_group(
        fmt::format("resolution{}", resolution));
    const auto atoms_group = root.open_group("atoms");
    auto atoms = std::make_shared<Atoms>(
        atoms_from_frame_group(atoms_group.open_group(fmt::format("frame{}", frame)), &atoms_group));
    Results results(resinfo_.sourcefilepath.value_or(path), frame, resolution, std::move(atoms));
    results.domains.emplace(group.open_group("domains"));
    if (group.has_group("surface_cavities")) results.surface_cavities.emplace(group.open_group("surface_cavities"));
    if (group.has_group("center_cavities")) results.center_cavities.emplace(group.open_group("center_cavities"));
    return results;
  } catch (const std::exception& e) {
    throw FileError("Cannot read results.", e.what());
  }
}

void HDF5File::writeresults(const Results& results, bool overwrite) {
  if (!fs::exists(path)) h5::write_atomically(path, [](h5::File&) {});
  auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
  auto& root = file.root();
  if (results.atoms) {
    auto atoms_group = root.require_group("atoms");
    auto frame_group = atoms_group.require_group(fmt::format("frame{}", results.frame));
    atoms_to_frame_group(*results.atoms, frame_group, atoms_group, overwrite);
  }
  if (results.domains) {
    auto group = root.require_group("results")
                     .require_group(fmt::format("frame{}", results.frame))
                     .require_group(fmt::format("resolution{}", results.resolution));
    const std::pair<const char*, const CavitiesBase*> records[] = {
        {"domains", results.domains ? &*results.domains : nullptr},
        {"surface_cavities", results.surface_cavities ? &*results.surface_cavities : nullptr},
        {"center_cavities", results.center_cavities ? &*results.center_cavities : nullptr}};
    for (const auto& [name, record] : records) {
      if (!record) continue;
      if (overwrite) group.remove(name);
      auto sub = group.require_group(name);
      record->tohdf(sub, overwrite);
    }
  }
  file.close();
}

}  // namespace vitrel::core::io
