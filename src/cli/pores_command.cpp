// vitrel-cli pores FILE --probe R: the pore space for a probe of radius R on a
// grid over the periodic cell: probe-occupiable, accessible and non-accessible
// volumes, the accessible surface, percolation along the cell axes, the
// largest included and largest free spheres; the pore-size distribution as
// text (--out) and everything as the pores group of the results file (--save).
// Ctrl+C stops the calculation.
#include <CLI/CLI.hpp>

#include <array>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <map>
#include <memory>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "cli/validators.hpp"
#include "computation/cavity/pores.hpp"
#include "computation/geometry.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "pipeline/session.hpp"
#include "util/number_text.hpp"

namespace vitrel::cli {

namespace {

// The defaults for bin and resolution are repeated as words in the help texts of
// add_pores_command, so a change here needs one there too.
struct PoresOptions {
  std::string file, elements, cutoff, out;
  double probe = 0;
  double bin = 0.1;
  int resolution = 128;
  int frame = 0;
  bool save = false;
};

// Handles the setting's cases in turn: one number for all atoms, a radius per element, or neither,
// where the default applies. A map is listed in the order of its symbols, so Si=0.4,O=1.35 comes
// back as "O=1.35, Si=0.4 A".
std::string radii_text(const core::CutoffRadiiSetting& radii, double default_radius) {
  if (const double* r = std::get_if<double>(&radii)) return util::repr_double(*r) + " A for every atom";
  if (const auto* map = std::get_if<std::map<std::string, double>>(&radii)) {
    std::string text;
    for (const auto& [symbol, r] : *map) text += (text.empty() ? "" : ", ") + symbol + "=" + util::repr_double(r);
    return text + " A";
  }
  return util::repr_double(default_radius) + " A for every atom (default)";
}

void write_text(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw core::FileSystemError(fmt::format("Cannot write {}", path));
  // The outcome is remembered so that the file is closed before an error is thrown. Closing can
  // fail too, when the last buffered bytes cannot be written.
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !ok) throw core::FileSystemError(fmt::format("Cannot write {}", path));
}

// The group stores percolation as integers; any value other than 0 counts as yes, and the JSON
// output uses the same test.
const char* yes_no(std::int64_t flag) { return flag != 0 ? "yes" : "no"; }

void run_pores(const PoresOptions& options) {
  cavity::PoreSettings settings;
  settings.radii = parse_cutoff(options.cutoff);
  // Kept apart from radii, so that the report can tell a radius given with --cutoff from the
  // default.
  settings.default_radius = configured_cutoff_radius();
  settings.probe_radius = options.probe;
  settings.resolution = options.resolution;
  settings.bin_width = options.bin;
  LoadedStructure loaded = load_structure(options.file, options.frame, options.elements);
  const core::Atoms& atoms = loaded.atoms;
  // Runs before the clock starts and before anything is printed, so input refused here gives an
  // error without a partial report.
  cavity::check_pore_input(atoms, settings);

  util::Progress progress;
  // A steady clock, so that a change of the system time during a long calculation does not distort
  // the duration.
  const auto start = std::chrono::steady_clock::now();
  core::PoresGroup p;
  {
    // The guard and the calculation share the same progress object, which is how Ctrl+C reaches
    // the running analysis. The block ends the guard's life right after the calculation, so it
    // does not cover the printing and saving below; p is declared outside to outlive it.
    StopOnInterrupt interruptible(progress);
    p = cavity::pore_analysis(atoms, settings, progress);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  const double cell = p.cell_volume;
  // Needs a cell with lattice vectors: the volume and its parallelepiped are dereferenced without
  // a test of their own.
  const core::Mat3 lattice = computation::periodic_lattice(*atoms.volume->parallelepiped());
  // The columns of the matrix are the lattice vectors, so each step is a vector's length divided
  // by the grid points along it: 20 A with 128 points gives 0.15625 A. In a skewed cell this is
  // the spacing along the axis, not between grid planes.
  const std::array<double, 3> steps{lattice.col(0).norm() / p.grid[0], lattice.col(1).norm() / p.grid[1],
                                    lattice.col(2).norm() / p.grid[2]};
  Json& doc = json_document();
  // Writes one volume as a text line and as two JSON keys made from the same stem, one with the
  // volume and one with its share of the cell. 50 A^3 in a cell of 1000 A^3 is reported as 5 %.
  const auto volume_line = [&](const char* name, const char* key, double v) {
    text("{} {:.4f} A^3 ({:.4f} %)\n", name, v, 100 * v / cell);
    doc[std::string(key) + "_A3"] = v;
    doc[std::string(key) + "_percent"] = 100 * v / cell;
  };
  text("File:            {}\n", loaded.reader->path);
  text("Atoms:           {}\n", atoms.number);
  text("Cell:            {} ({} A^3)\n", atoms.volume->description(), util::repr_double(cell));
  text("Atom radii:      {}\n", radii_text(settings.radii, settings.default_radius));
  text("Probe radius:    {} A\n", util::repr_double(p.probe_radius));
  text("Resolution:      {}\n", p.resolution);
  text("Grid:            {} x {} x {} (along a, b, c)\n", p.grid[0], p.grid[1], p.grid[2]);
  text("Step lengths:    {:.6f}, {:.6f}, {:.6f} A\n", steps[0], steps[1], steps[2]);
  text("Time:            {:.3f} s\n", seconds);
  doc["file"] = loaded.reader->path;
  doc["atoms"] = atoms.number;
  doc["cell_type"] = atoms.volume->description();
  doc["cell_volume_A3"] = cell;
  // The JSON value is a number or an object by element, depending on the setting. The default is
  // written as a plain number, so unlike the text the document does not mark it as the default.
  if (const double* r = std::get_if<double>(&settings.radii)) doc["atom_radii_A"] = *r;
  else if (const auto* map = std::get_if<std::map<std::string, double>>(&settings.radii)) doc["atom_radii_A"] = *map;
  else doc["atom_radii_A"] = settings.default_radius;
  doc["probe_radius_A"] = p.probe_radius;
  doc["resolution"] = p.resolution;
  doc["grid"] = {p.grid[0], p.grid[1], p.grid[2]};
  doc["step_lengths_A"] = steps;
  doc["time_s"] = seconds;
  volume_line("Probe-occupiable volume:", "probe_occupiable_volume", p.probe_occupiable_volume);
  volume_line("Accessible volume:", "accessible_volume", p.accessible_volume);
  volume_line("Non-accessible volume:", "non_accessible_volume", p.non_accessible_volume);
  text("Accessible surface area: {:.4f} A^2\n", p.accessible_surface_area);
  text("Percolates: x {}, y {}, z {}\n", yes_no(p.percolates[0]), yes_no(p.percolates[1]), yes_no(p.percolates[2]));
  text("Largest included sphere: {:.4f} A\n", p.largest_included_sphere);
  text("Largest free sphere: {:.4f} A\n", p.largest_free_sphere);
  doc["accessible_surface_area_A2"] = p.accessible_surface_area;
  doc["percolates"] = {{"x", p.percolates[0] != 0}, {"y", p.percolates[1] != 0}, {"z", p.percolates[2] != 0}};
  doc["largest_included_sphere_A"] = p.largest_included_sphere;
  doc["largest_free_sphere_A"] = p.largest_free_sphere;

  if (!options.out.empty()) {
    const std::string path = options.out + "_psd.txt";
    write_text(path, cavity::pore_size_text(p));
    note("Wrote {}\n", path);
  }
  if (options.save) {
    // The analysis ran without a session, so one is set up here just for saving. The finished
    // group is placed where the session keeps this analysis, and save then stores it without a
    // second calculation. The atoms are copied because they are reached through a const reference.
    pipeline::Session session;
    session.filepath = options.file;
    session.frame_index = options.frame;
    session.results_dir = config::configured_result_dir();
    session.atoms = std::make_shared<core::Atoms>(atoms);
    session.analyses.get<core::StoredPores>() = p;
    const auto outcome = session.save<core::StoredPores>();
    const auto results = *session.results_path();
    if (outcome.kept) note("{}\n", outcome.message(results));
    note("Saved the pores group in {}\n", results.string());
  }
}

}  // namespace

// The shared pointer is captured by the callback because parsing writes the fields and runs the
// command after this function has returned.
void add_pores_command(CLI::App& app) {
  auto opt = std::make_shared<PoresOptions>();
  CLI::App* cmd = app.add_subcommand(
      "pores", "Probe-accessible pore volume and surface, percolation, largest spheres, pore-size distribution");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  // Required and without a default, so that leaving it out is an error and not a silent run with
  // radius 0, which is a meaningful choice of its own.
  cmd->add_option("--probe", opt->probe, "Probe radius in A (0: the bare free volume)")->required();
  cmd->add_option("--cutoff", opt->cutoff, "Atom radius for every atom (2.8 A by default) or Si=0.4,O=1.35");
  cmd->add_option("--resolution", opt->resolution, "Grid points along the longest cell axis (default 128)");
  cmd->add_option("--bin", opt->bin, "Bin width of the pore-size distribution, diameter in A (default 0.1)");
  cmd->add_option("--out", opt->out, "Write the pore-size distribution to PREFIX_psd.txt");
  cmd->add_flag("--save", opt->save, "Store the results as the pores group in the results file of FILE");
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements,
                  "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_json_flag(cmd);
  cmd->callback([opt] { run_pores(*opt); });
}

}  // namespace vitrel::cli
