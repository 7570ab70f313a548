/*
 * Stores the atoms of frames and the cavity results per frame and resolution in one HDF5 file and
 * reads them back. Reads open the file anew on each call; writes go through a FileUpdate given to
 * update_file, which lists the members to be replaced and carries a check of the old file and a
 * callback that fills the new one. resinfo_ links the two sides: readinfo loads it and copies
 * frame count and cell into the base class's info_, addresults changes it and writeinfo stores it.
 * Data is written before the bookkeeping that refers to it, and getresults trusts that
 * bookkeeping.
 */
#include "core/io/hdf5_file.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/atoms_hdf5.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/file_lock.hpp"
#include "core/file_vetting.hpp"
#include "core/hdf5_layout.hpp"
#include "core/results_update.hpp"

namespace vitrel::core::io {

namespace fs = std::filesystem;

namespace {

void require_file(const std::string& path) {
  if (!fs::exists(path)) throw FileSystemError(fmt::format("File not found. ({})", path));
  vet_before_reading(path, VettedKind::FrameWise);
}

// A frame-wise file that cannot be opened, or whose bookkeeping cannot be read,
// is kept aside rather than copied into the next version, unless another
// process holds it open (its HDF5 lock is why it did not open): that file is
// busy, not damaged, and the update fails instead.
std::optional<SetAside> check_frame_file(const fs::path& path) {
  // Opening the file and parsing its `info` are themselves the test, and the parsed object is
  // dropped. A file without `info` passes, since fromInputFile stores atoms before any bookkeeping
  // exists.
  try {
    vet_before_reading(path, VettedKind::FrameWise);
    const auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    if (file.root().has("info")) ResultInfo(file.root().open_group("info"));
    return std::nullopt;
  } catch (const std::exception& e) {
    if (locked_by_another_opener(path))
      throw FileSystemError(fmt::format("{} is open in another process; close it there and try again", path.string()));
    return SetAside{"damaged", fmt::format("cannot be read ({})", e.what())};
  }
}

std::string frame_name(int frame) { return fmt::format("frame{}", frame); }

// The members a write of these results replaces (none without overwrite: then
// existing datasets are kept, as writedataset does).
std::vector<std::string> replaced_by(const Results& results, bool overwrite) {
  std::vector<std::string> replaced;
  if (!overwrite) return replaced;
  if (results.atoms) replaced.push_back("atoms/" + frame_name(results.frame));
  // Frame 3 at resolution 64 gives "atoms/frame3" and "results/frame3/resolution64/domains". The
  // names must match the groups that write_results_into creates.
  const std::string group = fmt::format("results/frame{}/resolution{}/", results.frame, results.resolution);
  if (results.domains) replaced.push_back(group + "domains");
  // Cavities count only together with domains, because write_results_into returns before the
  // cavity records when there are no domains.
  if (results.domains && results.surface_cavities) replaced.push_back(group + "surface_cavities");
  if (results.domains && results.center_cavities) replaced.push_back(group + "center_cavities");
  return replaced;
}

// Atoms and results are written independently: fromInputFile passes atoms alone, and results
// without atoms leave the atoms groups alone.
void write_results_into(h5::Group& root, const Results& results, bool overwrite) {
  if (results.atoms) {
    auto atoms_group = root.require_group("atoms");
    auto frame_group = atoms_group.require_group(frame_name(results.frame));
    atoms_to_frame_group(*results.atoms, frame_group, atoms_group, overwrite);
  }
  if (!results.domains) return;
  auto group = root.require_group("results")
                   .require_group(frame_name(results.frame))
                   .require_group(fmt::format("resolution{}", results.resolution));
  // Pointers to the common base let one loop write all three kinds of record; null marks a kind
  // that was not calculated and is skipped.
  const std::pair<const char*, const CavitiesBase*> records[] = {
      {"domains", &*results.domains},
      {"surface_cavities", results.surface_cavities ? &*results.surface_cavities : nullptr},
      {"center_cavities", results.center_cavities ? &*results.center_cavities : nullptr}};
  for (const auto& [name, record] : records) {
    if (!record) continue;
    // The old group goes as a whole, so a dataset that the new record does not write cannot linger
    // from the earlier result.
    if (overwrite) group.remove(name);
    auto sub = group.require_group(name);
    record->tohdf(sub, overwrite);
  }
}

// Cavities refer to domains by index, so an index outside the list must be caught before it is
// used. With 5 domains, 0 to 4 are in range. `results.domains` must be set when a cavity record is
// present.
void check_member_domains(const Results& results) {
  for (const auto* cavities : {&results.surface_cavities, &results.center_cavities}) {
    if (!*cavities) continue;
    for (const auto& members : (*cavities)->multicavities)
      for (const auto domain : members)
        h5::check_range(domain, 0, results.domains->number - 1, "a domain index of a cavity");
  }
}

}  // namespace

// The file need not exist yet, hence NoOpen. The caller's source path is kept a second time
// because readinfo replaces resinfo_ as a whole and then has to put that path back.
ResultFile::ResultFile(const std::string& path, std::optional<std::string> sourcefilepath)
    : InputFile(path, NoOpen{}), constructor_source_(std::move(sourcefilepath)) {
  resinfo_.sourcefilepath = constructor_source_;
}

// info() is called for its side effect: the first call runs readinfo, which fills resinfo_. The
// reference is to the live object, so changes made through it are what writeinfo stores.
ResultInfo& ResultFile::result_info() {
  info();
  return resinfo_;
}

// The bookkeeping decides, not the groups in the file: results without a recorded domains entry
// count as absent even if their data is there. An unknown resolution ends the test before it is
// indexed.
std::optional<Results> ResultFile::getresults(int frame, int resolution, bool with_triangles) {
  auto& info = result_info();
  if (!info.contains(resolution) || !info[resolution].domains[frame]) return std::nullopt;
  return readresults(frame, resolution, with_triangles);
}

void ResultFile::addresults(const Results& results, bool overwrite) {
  // The bookkeeping already in the file (frame count, cell, source file) must
  // survive; a fresh object has not read it yet.
  if (fs::exists(path)) result_info();
  // Data and bookkeeping are two separate updates, data first. If the second fails, results new to
  // the file are merely unrecorded, and getresults does not report something that was never
  // written.
  writeresults(results, overwrite);
  // Frames count from 0, so adding frame 4 to a file with 3 frames sets the count to 5, while
  // adding frame 1 leaves it at 3.
  if (resinfo_.num_frames.value_or(0) <= results.frame) resinfo_.num_frames = results.frame + 1;
  auto& frames = resinfo_[results.resolution];
  // Just the parts supplied get a new timestamp; the entries of the others stay as they were.
  if (results.domains) frames.domains.set(results.frame, results.domains->timestamp);
  if (results.surface_cavities) frames.surface_cavities.set(results.frame, results.surface_cavities->timestamp);
  if (results.center_cavities) frames.center_cavities.set(results.frame, results.center_cavities->timestamp);
  writeinfo();
}

HDF5File::HDF5File(const std::string& path, std::optional<std::string> sourcefilepath)
    : ResultFile(path, std::move(sourcefilepath)) {}

// Copies all frames in a single update. The atoms are read inside the callback, one frame per
// iteration, so this loop does not hold the whole trajectory at once.
std::unique_ptr<HDF5File> HDF5File::fromInputFile(const std::string& path, const std::string& sourcefilepath,
                                                  const Symbols& symbols) {
  auto source = File::open(sourcefilepath);
  auto file = std::make_unique<HDF5File>(path, sourcefilepath);
  const int frames = source->info().num_frames.value_or(0);
  FileUpdate update;
  for (int frame = 0; frame < frames; ++frame) update.replaced.push_back("atoms/" + frame_name(frame));
  update.check = check_frame_file;
  update.write = [&](h5::File& out) {
    for (int frame = 0; frame < frames; ++frame) {
      auto atoms = std::make_shared<Atoms>(source->getatoms(frame, symbols));
      // These Results carry atoms alone, so the resolution 64 never reaches a group name.
      write_results_into(out.root(), Results(sourcefilepath, frame, 64, atoms), true);
    }
  };
  update_file(path, update);
  // A new file has atoms but no `info` yet, so readinfo takes frame count and cell from the source
  // file and writeinfo then stores them. The order matters: writeinfo saves whatever resinfo_
  // holds.
  file->readinfo();
  file->writeinfo();
  return file;
}

// Takes the bookkeeping from the file's own `info` group or, without one, frame count and cell
// from the source file if that still exists.
void HDF5File::readinfo() {
  require_file(path);
  bool found = false;
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    if (file.root().has("info")) {
      resinfo_ = ResultInfo(file.root().open_group("info"));
      // The assignment above has overwritten the source path with the stored one; a path given to
      // the constructor takes precedence.
      if (constructor_source_) resinfo_.sourcefilepath = constructor_source_;
      found = true;
    } else if (resinfo_.sourcefilepath && fs::exists(*resinfo_.sourcefilepath)) {
      auto source = File::open(*resinfo_.sourcefilepath);
      resinfo_.num_frames = source->info().num_frames;
      resinfo_.volumestr = source->info().volumestr;
      found = true;
    }
  } catch (const FileError&) {
    // A FileError keeps its own message instead of being wrapped in a second one by the next
    // handler.
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read file info.", e.what());
  }
  // Thrown outside the try block, so it is not turned into a "Cannot read file info." error.
  if (!found) throw std::runtime_error("No File Info in this file and the source file.");
  // The base class works on info_: without this copy, guess_cell would find no frame count and
  // check_frame would refuse every frame.
  info_.num_frames = resinfo_.num_frames;
  info_.volumestr = resinfo_.volumestr;
}

void HDF5File::writeinfo() {
  try {
    FileUpdate update;
    // Resolutions with data have a group of their own, such as "info/resolution64", which is
    // written afresh from resinfo_.
    for (const auto& [resolution, frames] : resinfo_.calculatedframes)
      if (frames.hasdata()) update.replaced.push_back(fmt::format("info/resolution{}", resolution));
    update.check = check_frame_file;
    update.write = [&](h5::File& file) {
      auto group = file.root().require_group("info");
      resinfo_.tohdf(group);
    };
    update_file(path, update);
  } catch (const std::exception& e) {
    throw FileError("Cannot write file info.", e.what());
  }
}

Atoms HDF5File::readatoms(int frame, const Symbols&) {
  require_file(path);
  const std::string name = fmt::format("frame{}", frame);
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    // Both levels are tested first, so a missing frame is reported as an IndexError, to which
    // getatoms adds the file name, and not as a read failure.
    if (!file.root().has_group("atoms") || !file.root().open_group("atoms").has_group(name))
      throw IndexError(fmt::format("Frame {} not found", frame));
    const auto atoms_group = file.root().open_group("atoms");
    return atoms_from_frame_group(atoms_group.open_group(name), &atoms_group);
  } catch (const IndexError&) {
    // Without this handler the next one would turn the missing frame into a FileError.
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read atom data.", e.what());
  }
}

std::optional<Results> HDF5File::readresults(int frame, int resolution, bool with_triangles) {
  require_file(path);
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    const auto& root = file.root();
    const std::string results_path = fmt::format("results/frame{}/resolution{}", frame, resolution);
    // Results that are not there give nullopt; failures while reading those that are there become
    // a FileError.
    if (!root.has(results_path)) return std::nullopt;
    const auto group = root.open_group("results").open_group(frame_name(frame)).open_group(
        fmt::format("resolution{}", resolution));
    const auto atoms_group = root.open_group("atoms");
    auto atoms = std::make_shared<Atoms>(atoms_from_frame_group(atoms_group.open_group(frame_name(frame)), &atoms_group));
    Results results(resinfo_.sourcefilepath.value_or(path), frame, resolution, std::move(atoms));
    // Domains are opened without asking whether they exist, unlike the two optional cavity groups.
    // They must be in place before check_member_domains, which takes its upper limit from their
    // number.
    results.domains.emplace(group.open_group("domains"), with_triangles);
    if (group.has("surface_cavities"))
      results.surface_cavities.emplace(group.open_group("surface_cavities"), with_triangles);
    if (group.has("center_cavities"))
      results.center_cavities.emplace(group.open_group("center_cavities"), with_triangles);
    check_member_domains(results);
    return results;
  } catch (const std::exception& e) {
    throw FileError("Cannot read results.", e.what());
  }
}

// Leaves the bookkeeping alone; addresults updates it afterwards. The same `overwrite` goes to the
// list of replaced members and to the writer, so the two agree.
void HDF5File::writeresults(const Results& results, bool overwrite) {
  FileUpdate update;
  update.replaced = replaced_by(results, overwrite);
  update.check = check_frame_file;
  update.write = [&](h5::File& file) { write_results_into(file.root(), results, overwrite); };
  update_file(path, update);
}

}  // namespace vitrel::core::io
