// vitrel-cli results FILE.hdf5: what a results file (or a frame-wise results
// file of the calculation cache) holds. The window runs it in a child process
// to check a file it did not write before opening it.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <map>
#include <type_traits>
#include <variant>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "core/errors.hpp"
#include "core/file_vetting.hpp"
#include "core/stored_results.hpp"
#include "pipeline/frame_store.hpp"

namespace vitrel::cli {

namespace {

// A missing count is shown as a dash, so that it is not mistaken for a count of 0.
std::string count_text(const std::optional<int>& count) { return count ? std::to_string(*count) : "-"; }

// The calculation cache's and the batch export's layout: frames per
// resolution, each read back with its checks.
void run_frame_file(const std::string& path) {
  const auto contents = pipeline::read_frame_file(path);
  const auto& info = contents.info;
  Json& doc = json_document();
  text("Frame-wise results file: {}\n", path);
  text("Structure file:  {}\n", info.sourcefilepath.value_or("?"));
  text("Frames:          {}\n", info.num_frames.value_or(0));
  text("Cell:            {}\n", info.volumestr.value_or("none"));
  doc["frame_file"] = path;
  // Missing details are null in the document, where the text shows a placeholder such as "?". The
  // frame count is the exception: it falls back to 0 in both.
  doc["structure_file"] = info.sourcefilepath ? Json(*info.sourcefilepath) : Json(nullptr);
  doc["frame_count"] = info.num_frames.value_or(0);
  doc["cell"] = info.volumestr ? Json(*info.volumestr) : Json(nullptr);
  if (contents.frames.empty()) text("Cavities:        -\n");
  const auto count_json = [](const std::optional<int>& count) { return count ? Json(*count) : Json(nullptr); };
  Json cavities = Json::array();
  // A start value that differs from any real resolution, so that the first frame prints a heading.
  // Headings follow each change of resolution, which relies on the frames being grouped by it;
  // mixed frames would repeat headings.
  int resolution = -1;
  for (const auto& frame : contents.frames) {
    if (frame.resolution != resolution) {
      resolution = frame.resolution;
      std::size_t count = 0;
      // Adds 1 for every frame of this resolution in the whole list, including those that are
      // reported below as not reused.
      for (const auto& f : contents.frames) count += f.resolution == resolution;
      text("Resolution {}:  {} frames\n", resolution, count);
      text("  {:>6} {:>8} {:>9} {:>8} {:>8}\n", "frame", "domains", "critical", "surface", "center");
    }
    // From 0 as in every other document (the text counts from 1, as the export files do).
    Json entry{{"resolution", frame.resolution}, {"frame", frame.frame}};
    // A frame with a problem gets the reason in place of its counts, and the listing goes on with
    // the next one. Readers of the document must therefore expect entries without the domains and
    // cavities keys.
    if (!frame.problem.empty()) {
      text("  {:>6} not reused: {}\n", frame.frame + 1, frame.problem);
      entry["problem"] = frame.problem;
      cavities.push_back(entry);
      continue;
    }
    text("  {:>6} {:>8} {:>9} {:>8} {:>8}\n", frame.frame + 1, frame.domains, frame.critical_domains,
         count_text(frame.surface_cavities), count_text(frame.center_cavities));
    entry["domains"] = frame.domains;
    entry["critical_domains"] = frame.critical_domains;
    entry["surface_cavities"] = count_json(frame.surface_cavities);
    entry["center_cavities"] = count_json(frame.center_cavities);
    cavities.push_back(entry);
  }
  doc["cavities"] = cavities;
}

// The numbers of each stored analysis's summary line.
Json summary_numbers(const core::PdfGroup& pdf) {
  // rmax_A starts as null and is filled in afterwards if stored, so the key exists either way and
  // keeps its place in the ordered document.
  Json out{{"r_points", pdf.r.size()}, {"dr_A", pdf.dr},       {"q_points", pdf.q.size()},
           {"qmin_per_A", pdf.qmin},   {"qmax_per_A", pdf.qmax}, {"rmax_A", nullptr}};
  if (pdf.rmax) out["rmax_A"] = *pdf.rmax;
  return out;
}
Json summary_numbers(const core::CoordinationNumberGroup& cn) {
  return {{"elements", cn.elements}, {"coord_num", cn.coord_num}};
}
Json summary_numbers(const core::BondAngleGroup& ba) { return {{"triplets", ba.trios}, {"bins", ba.nth}}; }
// There is one list of q per centre-corner pair, so the lists are added up: two pairs with 120 and
// 30 tetrahedra give 2 pairs and 150 tetrahedra.
Json summary_numbers(const core::TetrahedraGroup& t) {
  std::size_t count = 0;
  for (const auto& list : t.list_q) count += list.size();
  return {{"center_corner_pairs", t.list_cc_dist.size()}, {"tetrahedra", count}};
}
// Both arrays use negative values for atoms outside the group in question, so those are skipped.
// Anions bound to two or more formers count as bridging: the values -1, 2, 1, 2, 0 give 4 anions,
// 2 of them bridging.
Json summary_numbers(const core::NetworkGroup& n) {
  std::int64_t formers = 0, anions = 0, bridging = 0;
  for (const auto q : n.q) formers += q >= 0;
  for (const auto c : n.anion_formers) anions += c >= 0, bridging += c >= 2;
  return {{"formers", n.formers}, {"former_atoms", formers}, {"anions", n.anions},
          {"anion_atoms", anions}, {"bridging_anions", bridging}};
}
Json summary_numbers(const core::VoronoiGroup& v) {
  double total = 0;
  for (const double x : v.volumes) total += x;
  return {{"atoms", v.volumes.size()}, {"sum_of_volumes_A3", total}};
}
Json summary_numbers(const core::PoresGroup& p) {
  return {{"probe_radius_A", p.probe_radius}, {"accessible_volume_A3", p.accessible_volume},
          {"non_accessible_volume_A3", p.non_accessible_volume}, {"largest_free_sphere_A", p.largest_free_sphere}};
}
// Nests the numbers of the mean record, found by overload, under the list of frames. The overload
// for a record type must stand above this template: its argument types live in another namespace,
// so one declared further down would not be found.
template <typename R>
Json summary_numbers(const core::FramesGroup<R>& f) {
  return {{"frames", f.frames}, {"mean", summary_numbers(f.mean)}};
}
// Null means that no ring search is stored, while a search that found nothing gives 0 rings and an
// empty object. Rings of 4, 6 and 6 atoms give 3 rings, one of size 4 and two of size 6. Sizes are
// sorted as numbers before they become text keys, so 10 comes after 6.
Json ring_numbers(const std::optional<std::vector<core::RingIndices>>& rings) {
  if (!rings) return nullptr;
  std::map<std::size_t, std::size_t> sizes;
  for (const auto& ring : *rings) ++sizes[ring.size()];
  Json by_size = Json::object();
  for (const auto& [size, count] : sizes) by_size[std::to_string(size)] = count;
  return {{"rings", rings->size()}, {"rings_by_size", by_size}};
}
// The pointer is not read; it is there so that the compiler can deduce Kind from its type, and the
// caller passes null. The result refers into file and must not outlive it.
template <int Kind>
const std::optional<std::vector<core::RingIndices>>& stored_rings(const core::ResultsFile& file,
                                                                  core::StoredRings<Kind>*) {
  // Indexed by Kind, so the order matters: 0 is Guttman, 1 King, 2 primitive.
  const std::optional<std::vector<core::RingIndices>>* kinds[] = {&file.rings_guttman, &file.rings_king,
                                                                  &file.rings_primitive};
  return *kinds[Kind];
}
Json cavity_numbers(const core::ResultsFile& file) {
  // Both parts are needed below: the setting for resolution and radii, the domains for the grid
  // and the counts. If either is absent the analysis is reported as null.
  if (!file.domains || !file.cavity_setting) return nullptr;
  Json out{{"resolution", file.cavity_setting->resolution}};
  const auto& radii = file.cavity_setting->cutoff_radii;
  // A single radius becomes a number and radii by element become an object; with neither, the key
  // is null. The radii that the grid itself holds are listed separately as grid_radii_A.
  if (const double* r = std::get_if<double>(&radii)) out["cutoff_radii_A"] = *r;
  else if (const auto* map = std::get_if<std::map<std::string, double>>(&radii)) out["cutoff_radii_A"] = *map;
  else out["cutoff_radii_A"] = nullptr;
  const auto count = [](const std::optional<core::Cavities>& c) { return c ? Json(c->number) : Json(nullptr); };
  const core::SphereGrid& grid = file.domains->sphere_grid;
  out["spheres"] = grid.spheres ? Json(core::to_string(*grid.spheres)) : Json(nullptr);
  out["step_length_A"] = grid.step_length ? Json(*grid.step_length) : Json(nullptr);
  Json used = Json::object();
  for (const auto& [symbol, r] : grid.radii) used[symbol] = r;
  out["grid_radii_A"] = used;
  out["domains"] = file.domains->number;
  out["critical_domains"] = file.domains->critical_domains.size();
  out["surface_cavities"] = count(file.surface_cavities);
  out["center_cavities"] = count(file.center_cavities);
  return out;
}

// Reads and checks everything the program reads from the file before printing
// anything: exit code 0 tells the window that the file is sound.
void run_results(const std::string& path) {
  // Gives a plain message for a missing path or a directory before the file is handed to the
  // vetting step.
  if (!std::filesystem::is_regular_file(path)) throw core::FileSystemError("Cannot open file '" + path + "'");
  // A results file or a frame-wise one: either is read by a child first.
  core::vet_before_reading(path, core::VettedKind::Results);
  // The two layouts have different readers, so the kind of file must be settled before
  // read_stored_results is called.
  if (pipeline::is_frame_file(path)) return run_frame_file(path);
  const core::StoredResults stored = core::read_stored_results(path);
  // Refers into stored, which has to stay alive for the rest of the function.
  const core::ResultsFile& results = *stored.file;

  Json& doc = json_document();
  text("Results file:    {}\n", path);
  text("Written by:      {} {}\n", results.name.value_or("?"), results.version.value_or(""));
  doc["results_file"] = path;
  doc["written_by"] = results.name ? Json(*results.name) : Json(nullptr);
  doc["version"] = results.version ? Json(*results.version) : Json(nullptr);
  if (results.atoms) {
    const auto& atoms = *results.atoms;
    if (atoms.original_file_data) {
      text("Structure file:  {}\n", atoms.original_file_data->file_name);
      doc["structure_file"] = atoms.original_file_data->file_name;
    }
    text("Atoms:           {}\n", atoms.number);
    doc["atoms"] = atoms.number;
    Json composition = Json::object();
    // symbols and ni run in parallel: entry k of one belongs to entry k of the other.
    for (std::size_t k = 0; k < atoms.symbols.size(); ++k) {
      text("  {:<4} {:>10d}\n", atoms.symbols[k], atoms.ni[k]);
      composition[atoms.symbols[k]] = atoms.ni[k];
    }
    doc["composition"] = composition;
    text("Cell:            {}\n", atoms.volume ? atoms.volume->to_string() : "none");
    doc["cell"] = atoms.volume ? Json(atoms.volume->to_string()) : Json(nullptr);
    if (atoms.bond_lengths) {
      text("Bond lengths:\n");
      Json lengths = Json::object();
      for (const auto& e : atoms.bond_lengths->entries) {
        // The text rounds to two decimals, while the document keeps the full value under a key
        // such as Si-O.
        text("  {:<2} - {:<2} : {:.2f}\n", e.first, e.second, e.length);
        lengths[e.first + "-" + e.second] = e.length;
      }
      doc["bond_lengths_A"] = lengths;
    }
  } else {
    text("Atoms:           none\n");
    doc["atoms"] = nullptr;
  }
  // Each analysis by its group name: the numbers of its line, the line
  // itself as "summary"; null when the file does not hold it.
  Json analyses = Json::object();
  std::string section;
  // Calls the lambda once per analysis type; the argument is a tag that carries the type. section
  // lives outside so that it persists from one call to the next.
  core::StoredAnalyses::for_each([&](auto a) {
    using A = typename decltype(a)::type;
    const std::string title = core::results_section<A>();
    // A heading appears when the title changes, so neighbouring analyses of one section share it.
    // An untitled analysis resets section, and the same title after it would be printed again.
    if (title != section && !title.empty()) text("{}\n", title);
    section = title;
    std::string summary;
    for (const auto& line : core::results_lines<A>(results)) {
      text("{}\n", line);
      // Strips the indentation and joins the lines with line breaks. For a line of spaces alone
      // the search returns npos, which substr would reject with an exception; the min turns it
      // into the line's length and so into an empty string.
      summary += (summary.empty() ? "" : "\n") + line.substr(std::min(line.find_first_not_of(' '), line.size()));
    }
    Json entry;
    // Cavities and rings lie directly in the results file and have their own functions; the other
    // analyses are looked up by type and may be absent, which leaves entry null. The first two
    // choices are made at compile time for each type.
    if constexpr (std::is_same_v<A, core::StoredCavities>) entry = cavity_numbers(results);
    else if constexpr (core::RootLevelAnalysis<A>) entry = ring_numbers(stored_rings(results, static_cast<A*>(nullptr)));
    else if (const auto& record = results.analyses.get<A>()) {
      entry = summary_numbers(*record);
    }
    // Assigning a key to a null value would turn it into an object and hide that the analysis is
    // absent, so the summary is added just to filled entries.
    if (!entry.is_null()) entry["summary"] = summary;
    analyses[A::name] = entry;
  });
  doc["analyses"] = analyses;
}

}  // namespace

// The path is held in a shared string because the callback reads it after this function has
// returned.
void add_results_command(CLI::App& app) {
  auto options = std::make_shared<std::string>();
  auto* command = app.add_subcommand("results", "Show what a results file or a frame-wise results file (.hdf5) holds");
  command->add_option("file", *options, "results file")->required();
  add_json_flag(command);
  command->callback([options] { run_results(*options); });
}

}  // namespace vitrel::cli
