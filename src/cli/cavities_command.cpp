// vitrel-cli cavities FILE: cavity domains, surface-based and centre-based
// cavities of one frame, with the free volume of each kind; optionally their
// shapes (--gyration), the text exports (--out) and the cavity groups of the
// results file of FILE (--save). Ctrl+C stops the calculation.
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/validators.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "computation/cavity/cavity.hpp"
#include "computation/cavity/discretization.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "core/results_file.hpp"
#include "pipeline/results_location.hpp"
#include "util/number_text.hpp"

namespace vitrel::cli {

// "2.5" -> one radius; "Si=2.0,O=1.6" -> per element.
core::CutoffRadiiSetting parse_cutoff(const std::string& text) {
  // The default-constructed setting holds neither a number nor a map. Callers test for those two
  // and otherwise use the configured default radius.
  if (text.empty()) return {};
  // The presence of '=' decides the form: "2.5" is read as one radius, "Si=2.0" as a map with one
  // element.
  if (text.find('=') == std::string::npos) {
    const auto value = util::parse_double(text);
    if (!value)
      throw core::ValueError(fmt::format("--cutoff expects a number or Symbol=radius pairs, not '{}'.", text));
    return *value;
  }
  std::map<std::string, double> radii;
  for (const auto& item : split_symbols(text)) {
    const auto at = item.find('=');
    // An item without '=' becomes an empty value, as does text after '=' that is not a number; an
    // item that starts with '=' has no symbol. All three end in the same error. An element named
    // twice keeps the value read last.
    const auto value = at == std::string::npos ? std::nullopt : util::parse_double(item.substr(at + 1));
    if (!value || at == 0) throw core::ValueError(fmt::format("--cutoff expects Symbol=radius pairs, not '{}'.", item));
    radii[item.substr(0, at)] = *value;
  }
  return radii;
}

namespace {

// Raw option values with their defaults. The relative `cache_dir` is resolved against the working
// directory.
struct CavitiesOptions {
  std::string file, elements, cutoff, out, cache_dir = "cache";
  int frame = 0;
  int resolution = 64;
  bool gyration = false;
  bool save = false;
  bool force = false;
  std::string spheres = "exact";
  std::vector<std::string> bonds;
};

// Tells the three states of the setting apart: one radius, a map, or neither, which means the
// default. std::map iterates in key order, so O is listed before Si whatever order the user typed.
std::string cutoff_text(const core::CutoffRadiiSetting& radii, double default_cutoff) {
  if (const double* r = std::get_if<double>(&radii)) return util::repr_double(*r) + " A for every atom";
  if (const auto* map = std::get_if<std::map<std::string, double>>(&radii)) {
    std::string text;
    for (const auto& [symbol, r] : *map) text += (text.empty() ? "" : ", ") + symbol + "=" + util::repr_double(r);
    return text + " A";
  }
  return util::repr_double(default_cutoff) + " A for every atom (default)";
}

// Step text and percentage on standard error, only when it is a terminal.
class TerminalProgress : public util::Progress {
 public:
  // Decided once at construction. When standard error is redirected to a file or a pipe, draw()
  // and clear() write nothing, so logs stay free of carriage returns.
  TerminalProgress() : enabled_(isatty(fileno(stderr)) != 0) {}
  ~TerminalProgress() override { clear(); }
  void step(const std::string& text) override {
    step_ = text;
    // -1 means that no fraction has been reported for this step yet; draw() then shows the step's
    // name without a percentage.
    percent_ = -1;
    draw();
  }
  void report(double fraction) override {
    const int percent = static_cast<int>(fraction * 100);
    // Calculations may report far more often than the display changes. Fractions are cut to whole
    // percents, so 0.121 and 0.129 both give 12 and the second one draws nothing.
    if (percent == percent_) return;
    percent_ = percent;
    draw();
  }

 private:
  void draw() {
    if (!enabled_) return;
    const std::string line = percent_ < 0 ? step_ + "..." : fmt::format("{}... {:3d}%", step_, percent_);
    // The carriage return goes back to the start of the line, and padding to 60 columns covers the
    // rest of a longer text drawn before.
    fmt::print(stderr, "\r{:<60}", line);
    std::fflush(stderr);
    drawn_ = true;
  }
  void clear() {
    // Blanks the line and returns the cursor to its start, so whatever is written next begins on
    // an empty line. Skipped when nothing was drawn.
    if (enabled_ && drawn_) fmt::print(stderr, "\r{:<60}\r", "");
  }
  bool enabled_;
  bool drawn_ = false;
  std::string step_;
  int percent_ = -1;
};

// Per element the radius the points were judged by, with the requested one
// where rounding changed it: "Si 2.823 A (2.8 requested, 15 steps)".
std::string grid_radii_text(const core::SphereGrid& grid, const core::CutoffRadiiSetting& requested,
                            double default_cutoff) {
  std::string text;
  for (const auto& [symbol, used] : grid.radii) {
    text += text.empty() ? "" : ", ";
    text += fmt::format("{} {:.6f} A", symbol, used);
    // In exact mode the radii are used as requested, so the extra part appears in grid mode alone.
    if (grid.mode() == core::Spheres::grid && grid.step_length) {
      double wanted = default_cutoff;
      if (const double* r = std::get_if<double>(&requested)) wanted = *r;
      // at() throws for a missing symbol, so a map of radii has to cover each element listed in
      // the grid.
      if (const auto* map = std::get_if<std::map<std::string, double>>(&requested)) wanted = map->at(symbol);
      // The radius in use is a whole number of steps, but the division may land just beside it, so
      // it is rounded: 2.823 A at a step of 0.1882 A gives 15.
      text += fmt::format(" ({} requested, {} steps)", util::repr_double(wanted),
                          static_cast<long long>(std::llround(used / *grid.step_length)));
    }
  }
  return text;
}

// The initial value 0.0 makes the sum a double; an integer 0 would cut off the fraction at each
// addition. An empty list gives 0.
double total(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// One kind's line of the overview; its numbers under `key` of the document.
void print_kind(const char* name, const char* key, const core::CavitiesBase& record, double cell) {
  const double volume = total(record.volumes);
  text("{:<24}{:>8} {:>18.4f} {:>11.4f}\n", name, record.number, volume, 100 * volume / cell);
  // Creates the kind's object in the document. print_summary() adds the volume statistics to the
  // same object later, so both must be called with the same key.
  Json& entry = json_document()[key];
  entry["number"] = record.number;
  entry["volume_A3"] = volume;
  entry["percent_of_cell"] = 100 * volume / cell;
}

// Prints the spread of one kind's volumes. With no cavities there is no smallest or mean value, so
// the text says "none" and the document gets null.
void print_summary(const char* name, const char* key, const std::vector<double>& volumes) {
  Json& entry = json_document()[key]["volumes_A3"];
  if (volumes.empty()) {
    text("  {:<22}{:>12}\n", name, "none");
    entry = nullptr;
    return;
  }
  // Sorted as a copy, because the record's volumes have to keep their order: the text exports and
  // the save still use the record afterwards.
  std::vector<double> v = volumes;
  std::sort(v.begin(), v.end());
  const double mean = total(v) / static_cast<double>(v.size());
  // The median is the element at size / 2, without averaging. For an even count that is the upper
  // of the two middle values: 1, 2, 3, 4 gives 3.
  text("  {:<22}{:>12.4f} {:>12.4f} {:>12.4f} {:>12.4f}\n", name, v.front(), v[v.size() / 2], mean, v.back());
  entry = {{"smallest", v.front()}, {"median", v[v.size() / 2]}, {"mean", mean}, {"largest", v.back()}};
}

// Replaces only the cavity groups of the structure's results file (a
// missing file, or one of another structure, gives a new file holding the
// structure and the cavity groups).
void save(const std::string& structure_path, int frame, const cavity::Cavity& cavity, const core::Atoms& atoms) {
  const auto path = pipeline::results_location(structure_path, config::configured_result_dir(), frame);
  // Needs a finished calculation: the resolution, the results and the domains are dereferenced
  // here without a check. The resolution and radii are stored along with the cavities, so the file
  // tells how they were obtained.
  const core::CavitySetting setting{*cavity.resolution, cavity.cutoff_radii};
  const auto& results = *cavity.results;
  const auto outcome =
      core::replace_cavities(path, atoms, setting, *results.domains, results.surface_cavities, results.center_cavities);
  if (outcome.kept) note("{}\n", outcome.message(path));
  note("Cavities saved to {}\n", path.string());
}

// Checks the input, calculates with a progress display, then reports, exports and saves. Files are
// written after the report, so the numbers are already printed if writing fails.
void run_cavities(const CavitiesOptions& options) {
  // Parsed before the structure is loaded, so a typing error in --cutoff is reported without
  // reading a possibly large file.
  const core::CutoffRadiiSetting radii = parse_cutoff(options.cutoff);
  LoadedStructure structure = load_structure(options.file, options.frame, options.elements, options.bonds);
  // Shared ownership: the calculation holds the atoms while the report and the save below go on
  // using them.
  auto atoms = std::make_shared<core::Atoms>(std::move(structure.atoms));
  // Every input is checked before the structure is touched or any work starts.
  const double default_cutoff = configured_cutoff_radius();
  cavity::check_cavity_input(*atoms, options.resolution, radii, default_cutoff, options.force);

  cavity::Cavity cavity(atoms);
  cavity::CavityParameters parameters;
  parameters.resolution = options.resolution;
  parameters.cutoff_radii = radii;
  parameters.gyration_tensor_parameters = options.gyration;
  parameters.default_cutoff_radius = default_cutoff;
  parameters.force = options.force;
  // The dereference relies on the IsMember rule on --spheres, which admits just "exact" and
  // "grid".
  parameters.spheres = *core::parse_spheres(options.spheres);
  parameters.cache_directory = std::filesystem::path(options.cache_dir);
  // Does nothing with the calculation's messages, so they do not mix with the report or the
  // progress line.
  parameters.messenger = [](const std::string&, int) {};
  TerminalProgress progress;
  const auto start = std::chrono::steady_clock::now();
  {
    // The inner block limits the interrupt guard to the calculation, so it is gone before the
    // report is printed and files are written.
    StopOnInterrupt interruptible(progress);
    cavity.calculate(parameters, progress);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  // Computed again from the same volume and resolution that went into the calculation, so the
  // printed grid and step length match it.
  const auto dims = cavity::Discretization::grid_dims(*atoms->volume, options.resolution);
  const double cell = *atoms->volume->cell_volume();
  // These are references into `cavity`, which has to stay alive and must not be recalculated while
  // they are in use.
  const core::Domains& domains = *cavity.domains();
  const core::Cavities& surface = *cavity.surface_cavities();
  const core::Cavities& center = *cavity.center_cavities();
  const double step = cavity::Discretization::step_length(*atoms->volume, options.resolution);
  Json& doc = json_document();
  text("File:            {}\n", structure.reader->path);
  text("Atoms:           {}\n", atoms->number);
  text("Cell:            {} ({} A^3)\n", atoms->volume->description(), util::repr_double(cell));
  text("Cutoff radii:    {}\n", cutoff_text(radii, default_cutoff));
  text("Resolution:      {}\n", options.resolution);
  text("Step length:     {:.6f} A\n", step);
  text("Spheres:         {}\n", options.spheres == "exact" ? "exact (true centres and radii)"
                                                          : "grid (centres on grid points, radii in whole steps)");
  text("Radii on grid:   {}\n", grid_radii_text(domains.sphere_grid, radii, default_cutoff));
  text("Grid:            {} x {} x {}\n", dims[0], dims[1], dims[2]);
  text("Time:            {:.3f} s\n", seconds);
  text("Critical domains: {} (single grid points)\n", domains.critical_domains.size());
  doc["file"] = structure.reader->path;
  doc["atoms"] = atoms->number;
  doc["cell_type"] = atoms->volume->description();
  doc["cell_volume_A3"] = cell;
  // The same three-way choice as in cutoff_text(), with the requested radii as numbers. The radii
  // the points were judged by go separately into `grid_radii_A`, since grid mode may round them.
  if (const double* r = std::get_if<double>(&radii)) doc["cutoff_radii_A"] = *r;
  else if (const auto* map = std::get_if<std::map<std::string, double>>(&radii)) doc["cutoff_radii_A"] = *map;
  else doc["cutoff_radii_A"] = default_cutoff;
  doc["resolution"] = options.resolution;
  doc["step_length_A"] = step;
  doc["spheres"] = options.spheres;
  {
    Json used = Json::object();
    for (const auto& [symbol, r] : domains.sphere_grid.radii) used[symbol] = r;
    doc["grid_radii_A"] = used;
  }
  doc["grid"] = {dims[0], dims[1], dims[2]};
  doc["time_s"] = seconds;
  doc["critical_domains"] = domains.critical_domains.size();
  text("\n{:<24}{:>8} {:>18} {:>11}\n", "", "number", "volume (A^3)", "% of cell");
  print_kind("Domains", "domains", domains, cell);
  print_kind("Surface-based cavities", "surface_cavities", surface, cell);
  print_kind("Center-based cavities", "center_cavities", center, cell);
  text("\nVolumes (A^3)           {:>12} {:>12} {:>12} {:>12}\n", "smallest", "median", "mean", "largest");
  print_summary("domains", "domains", domains.volumes);
  print_summary("surface-based cavities", "surface_cavities", surface.volumes);
  print_summary("center-based cavities", "center_cavities", center.volumes);

  if (!options.out.empty()) {
    std::size_t files = 0;
    // The text {property} is a literal placeholder handed to totxt(), not a fmt argument, which is
    // why the path is joined with + and not formatted. The sizes of the returned lists add up to
    // the number of files in the note.
    files += domains.totxt(options.out + "-domain_{property}.txt").size();
    files += surface.totxt(options.out + "-surface_cavities_{property}.txt").size();
    files += center.totxt(options.out + "-center_cavities_{property}.txt").size();
    note("\n{} text files written to {}-*.txt\n", files, options.out);
  }
  if (options.save) {
    // The bond lengths are passed with the user's --bond values; the cavity groups follow in a
    // separate step.
    save_bond_lengths(options.file, options.frame, *atoms, options.bonds);
    save(options.file, options.frame, cavity, *atoms);
  }
}

}  // namespace

void add_cavities_command(CLI::App& app) {
  // Held by the callback as well, so the fields CLI11 fills during parsing outlive this function.
  auto opt = std::make_shared<CavitiesOptions>();
  CLI::App* cmd = app.add_subcommand("cavities", "Cavity domains, surface-based and center-based cavities");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_option("--resolution", opt->resolution, "Grid points along the longest cell axis (default 64)");
  cmd->add_option("--cutoff", opt->cutoff, "Cutoff radius for every atom (2.8 A by default) or Si=2.0,O=1.6");
  cmd->add_flag("--force", opt->force,
                "Go ahead at a resolution finer than 1/200 of the smallest cutoff radius (refused otherwise)");
  cmd->add_flag("--gyration", opt->gyration, "Also compute the cavities' gyration-tensor shapes");
  // The parser rejects other words here, and run_cavities() depends on that when it converts the
  // text to a mode.
  cmd->add_option("--spheres", opt->spheres,
                  "exact (default): grid points judged by the true atom centres and radii, so free volumes converge "
                  "with the resolution; grid: centres moved to grid points and radii rounded to whole steps")
      ->check(CLI::IsMember({"exact", "grid"}));
  cmd->add_flag("--save", opt->save, "Store the cavities in the results file of FILE");
  add_bond_option(cmd, opt->bonds);
  cmd->add_option("--out", opt->out,
                  "Write the text exports to PREFIX-domain_*.txt, PREFIX-surface_cavities_*.txt, ...");
  cmd->add_option("--cache-dir", opt->cache_dir,
                  "Directory of the discretization cache (default ./cache; used only when it exists)");
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_json_flag(cmd);
  cmd->callback([opt] { run_cavities(*opt); });
}

}  // namespace vitrel::cli
