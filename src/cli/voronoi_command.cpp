// vitrel-cli voronoi FILE: per-atom volumes of the radical Voronoi
// tessellation of the periodic cell, their mean and spread per element, and
// optionally every atom's volume as text (--out) or as the voronoi group of
// the results file (--save).
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <fmt/format.h>
#include <numeric>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/validators.hpp"
#include "computation/voronoi_volumes.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "pipeline/session.hpp"
#include "util/number_text.hpp"

namespace vitrel::cli {

namespace {

// Holds the command line's values between parsing and the run. An empty `radii` or `out` means the
// option was not given, and `frame` counts from 0.
struct VoronoiOptions {
  std::string file, elements, radii, out;
  int frame = 0;
  bool save = false;
};

// "Si=0.4,O=1.35" -> {Si: 0.4, O: 1.35}
std::map<std::string, double> parse_radii(const std::string& text) {
  std::map<std::string, double> radii;
  for (const auto& item : split_symbols(text)) {
    const auto eq = item.find('=');
    // An item without '=' gets no value here, so `substr` never sees npos and the item is refused
    // below like one with an unreadable number.
    const auto value = eq == std::string::npos ? std::nullopt : util::parse_double(item.substr(eq + 1));
    // `!value` comes before the uses of `*value`, which must not be read when it is empty. The
    // finite check is separate because infinity would pass the test for negative values. A radius
    // of 0 is accepted, and "=0.4" fails on `eq == 0`.
    if (eq == 0 || !value || !std::isfinite(*value) || *value < 0)
      throw core::ValueError(fmt::format("--radii takes ELEMENT=RADIUS items (radius >= 0 in A), not '{}'", item));
    std::string symbol = item.substr(0, eq);
    // Drops blanks before the '=', so "Si =0.4" gives the key "Si". An element given twice keeps
    // its last radius.
    symbol.erase(symbol.find_last_not_of(" \t") + 1);
    radii[symbol] = *value;
  }
  return radii;
}

// Writes one line per atom, in the order of the structure. `volumes`, `radii` and `atoms.elements`
// are read with the same index, so `v` must come from these same atoms.
void write_volumes(const std::string& path, const core::Atoms& atoms, const computation::VoronoiVolumes& v) {
  std::string text = "# atom (from 1), element, radius (A), volume (A^3)\n";
  for (std::size_t i = 0; i < v.volumes.size(); ++i)
    text += fmt::format("{} {} {} {}\n", i + 1, atoms.elements[i], util::repr_double(v.radii[i]),
                        util::repr_double(v.volumes[i]));
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw core::FileSystemError(fmt::format("Cannot write {}", path));
  // The result is kept instead of thrown at once, so that the file is closed after a short write
  // too. `fclose` is checked as well because buffered data may reach the disk only then, and a
  // full disk can show up there first.
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !ok) throw core::FileSystemError(fmt::format("Cannot write {}", path));
}

// Parses the radii before loading the structure, so a mistyped --radii fails without the cost of
// reading the file. Each figure of the summary goes both to the text output and into the JSON
// document; a new figure needs both.
void run_voronoi(const VoronoiOptions& options) {
  computation::VoronoiSettings settings;
  settings.radii = parse_radii(options.radii);
  LoadedStructure loaded = load_structure(options.file, options.frame, options.elements);
  const core::Atoms& atoms = loaded.atoms;
  const auto v = computation::voronoi_volumes(atoms, settings);

  Json& doc = json_document();
  // The cells of a radical tessellation fill the periodic cell without overlap, so this sum should
  // match the cell volume up to rounding. Both are printed, one under the other, for that
  // comparison.
  const double sum = std::accumulate(v.volumes.begin(), v.volumes.end(), 0.0);
  text("File:            {}\n", loaded.reader->path);
  text("Atoms:           {}\n", atoms.number);
  text("Tessellation:    radical (Laguerre) Voronoi, periodic\n");
  text("Radii (A):      ");
  doc["file"] = loaded.reader->path;
  doc["atoms"] = atoms.number;
  Json radii = Json::object();
  for (const auto& s : v.elements) {
    // Radii are stored per atom, so the element's radius is taken from its first atom. This relies
    // on `v.elements` naming only elements that occur in `atoms`: for another one `find` would
    // give the end, an index past the radii.
    const auto i = static_cast<std::size_t>(
        std::find(atoms.elements.begin(), atoms.elements.end(), s.element) - atoms.elements.begin());
    text(" {}={}", s.element, util::repr_double(v.radii[i]));
    radii[s.element] = v.radii[i];
  }
  text("\n");
  doc["radii_A"] = radii;
  text("Cell volume:     {:.6f} A^3\n", v.cell_volume);
  text("Sum of volumes:  {:.6f} A^3\n", sum);
  doc["cell_volume_A3"] = v.cell_volume;
  doc["sum_of_volumes_A3"] = sum;
  text("{:<8} {:>8} {:>12} {:>12} {:>12} {:>12}\n", "element", "atoms", "mean A^3", "std A^3", "min A^3", "max A^3");
  Json per_element = Json::object();
  for (const auto& s : v.elements) {
    text("{:<8} {:>8d} {:>12.6f} {:>12.6f} {:>12.6f} {:>12.6f}\n", s.element, s.atoms, s.mean, s.stddev, s.min, s.max);
    per_element[s.element] = {{"atoms", s.atoms}, {"mean_A3", s.mean}, {"std_A3", s.stddev}, {"min_A3", s.min},
                              {"max_A3", s.max}};
  }
  doc["volumes"] = per_element;
  if (!options.out.empty()) {
    // The option is a prefix, not a file name: "--out run" writes run_voronoi.txt.
    const std::string path = options.out + "_voronoi.txt";
    write_volumes(path, atoms, v);
    note("Wrote {}\n", path);
  }
  if (options.save) {
    // The session is filled by hand from the structure already loaded, so the saved volumes and
    // the atoms beside them belong to the same frame. The voronoi group has to be in `analyses`
    // before `save` is called for that type.
    pipeline::Session session;
    session.filepath = options.file;
    session.frame_index = options.frame;
    session.results_dir = config::configured_result_dir();
    session.atoms = std::make_shared<core::Atoms>(atoms);
    session.analyses.get<core::StoredVoronoi>() = computation::voronoi_group(v);
    const auto outcome = session.save<core::StoredVoronoi>();
    const auto results = *session.results_path();
    if (outcome.kept) note("{}\n", outcome.message(results));
    note("Saved the voronoi group in {}\n", results.string());
  }
}

}  // namespace

void add_voronoi_command(CLI::App& app) {
  // The options and the callback refer to these fields after this function has returned, when the
  // command line is parsed. The callback's copy of the shared pointer keeps them alive until then.
  auto opt = std::make_shared<VoronoiOptions>();
  CLI::App* cmd = app.add_subcommand("voronoi", "Per-atom volumes of the radical Voronoi tessellation per element");
  cmd->add_option("file", opt->file, structure_file_help())->required();
  cmd->add_option("--radii", opt->radii,
                  "Radius per element in A, e.g. Si=0.4,O=1.35 (elements not given: covalent radius; equal radii "
                  "give the ordinary Voronoi tessellation)");
  cmd->add_option("--out", opt->out, "Write every atom's radius and volume to PREFIX_voronoi.txt");
  cmd->add_flag("--save", opt->save,
                "Store every atom's volume (A^3) and radius as the voronoi group in the results file of FILE");
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements", opt->elements, "Element symbol per cfg atom type, e.g. Si,O");
  add_json_flag(cmd);
  cmd->callback([opt] { run_voronoi(*opt); });
}

}  // namespace vitrel::cli
