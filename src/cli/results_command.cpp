// vitrel-cli results FILE.hdf5: what a results file (or a frame-wise results
// file of the calculation cache) holds. The window runs it in a child process
// to check a file it did not write before opening it.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <map>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/errors.hpp"
#include "core/stored_results.hpp"
#include "pipeline/frame_store.hpp"

namespace vitrel::cli {

namespace {

void print_rings(const char* kind, const std::optional<std::vector<core::RingIndices>>& rings) {
  if (!rings) {
    fmt::print("  {:<10} -\n", kind);
    return;
  }
  std::map<std::size_t, std::size_t> sizes;
  for (const auto& ring : *rings) ++sizes[ring.size()];
  std::string histogram;
  for (const auto& [size, count] : sizes) histogram += fmt::format(" {}:{}", size, count);
  fmt::print("  {:<10} {} rings{}{}\n", kind, rings->size(), sizes.empty() ? "" : " (size:count)", histogram);
}

std::string radii_text(const core::CutoffRadiiSetting& radii) {
  if (std::holds_alternative<std::monostate>(radii)) return "default";
  if (const auto* value = std::get_if<double>(&radii)) return fmt::format("{}", *value);
  std::string text;
  for (const auto& [symbol, radius] : std::get<std::map<std::string, double>>(radii))
    text += fmt::format("{}{}: {}", text.empty() ? "" : ", ", symbol, radius);
  return text;
}

std::string count_text(const std::optional<int>& count) { return count ? std::to_string(*count) : "-"; }

// The calculation cache's and the batch export's layout: frames per
// resolution, each read back with its checks.
void run_frame_file(const std::string& path) {
  const auto contents = pipeline::read_frame_file(path);
  const auto& info = contents.info;
  fmt::print("Frame-wise results file: {}\n", path);
  fmt::print("Structure file:  {}\n", info.sourcefilepath.value_or("?"));
  fmt::print("Frames:          {}\n", info.num_frames.value_or(0));
  fmt::print("Cell:            {}\n", info.volumestr.value_or("none"));
  if (contents.frames.empty()) fmt::print("Cavities:        -\n");
  int resolution = -1;
  for (const auto& frame : contents.frames) {
    if (frame.resolution != resolution) {
      resolution = frame.resolution;
      std::size_t count = 0;
      for (const auto& f : contents.frames) count += f.resolution == resolution;
      fmt::print("Resolution {}:  {} frames\n", resolution, count);
      fmt::print("  {:>6} {:>8} {:>9} {:>8} {:>8}\n", "frame", "domains", "critical", "surface", "center");
    }
    if (!frame.problem.empty()) {
      fmt::print("  {:>6} not reused: {}\n", frame.frame + 1, frame.problem);
      continue;
    }
    fmt::print("  {:>6} {:>8} {:>9} {:>8} {:>8}\n", frame.frame + 1, frame.domains, frame.critical_domains,
               count_text(frame.surface_cavities), count_text(frame.center_cavities));
  }
}

// Reads and checks everything the program reads from the file before printing
// anything: exit code 0 tells the window that the file is sound.
void run_results(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) throw core::FileSystemError("Cannot open file '" + path + "'");
  if (pipeline::is_frame_file(path)) return run_frame_file(path);
  const core::StoredResults stored = core::read_stored_results(path);
  const core::ResultsFile& results = *stored.file;
  const core::AnalysisGroups& analyses = stored.analyses;

  fmt::print("Results file:    {}\n", path);
  fmt::print("Written by:      {} {}\n", results.name.value_or("?"), results.version.value_or(""));
  if (results.atoms) {
    const auto& atoms = *results.atoms;
    if (atoms.original_file_data) fmt::print("Structure file:  {}\n", atoms.original_file_data->file_name);
    fmt::print("Atoms:           {}\n", atoms.number);
    for (std::size_t k = 0; k < atoms.symbols.size(); ++k)
      fmt::print("  {:<4} {:>10d}\n", atoms.symbols[k], atoms.ni[k]);
    fmt::print("Cell:            {}\n", atoms.volume ? atoms.volume->to_string() : "none");
    if (atoms.bond_lengths) {
      fmt::print("Bond lengths:\n");
      for (const auto& e : atoms.bond_lengths->entries)
        fmt::print("  {:<2} - {:<2} : {:.2f}\n", e.first, e.second, e.length);
    }
  } else {
    fmt::print("Atoms:           none\n");
  }
  fmt::print("Rings:\n");
  print_rings("guttman", results.rings_guttman);
  print_rings("king", results.rings_king);
  print_rings("primitive", results.rings_primitive);
  if (results.domains && results.cavity_setting) {
    fmt::print("Cavities:        resolution {}, cutoff radii {}\n", results.cavity_setting->resolution,
               radii_text(results.cavity_setting->cutoff_radii));
    fmt::print("  domains          {}\n", results.domains->number);
    fmt::print("  critical domains {}\n", results.domains->critical_domains.size());
    fmt::print("  surface cavities {}\n",
               results.surface_cavities ? std::to_string(results.surface_cavities->number) : "-");
    fmt::print("  center cavities  {}\n",
               results.center_cavities ? std::to_string(results.center_cavities->number) : "-");
  } else {
    fmt::print("Cavities:        -\n");
  }
  fmt::print("Analyses:\n");
  if (const auto& pdf = analyses.pdf)
    fmt::print("  pdf                  {} r points (dr {}), {} Q points ({} ... {})\n", pdf->r.size(), pdf->dr,
               pdf->q.size(), pdf->qmin, pdf->qmax);
  else fmt::print("  pdf                  -\n");
  if (const auto& cn = analyses.coordination_number)
    fmt::print("  coordination_number  {} elements, coordination {} ... {}\n", cn->elements.size(),
               cn->coord_num.empty() ? 0 : cn->coord_num.front(), cn->coord_num.empty() ? 0 : cn->coord_num.back());
  else fmt::print("  coordination_number  -\n");
  if (const auto& ba = analyses.bond_angle)
    fmt::print("  bond_angle           {} triplets, {} bins\n", ba->trios.size(), ba->nth);
  else fmt::print("  bond_angle           -\n");
  if (const auto& t = analyses.tetrahedra) {
    std::size_t count = 0;
    for (const auto& list : t->list_q) count += list.size();
    fmt::print("  tetrahedra           {} centre-corner pairs, {} tetrahedra\n", t->list_cc_dist.size(), count);
  } else {
    fmt::print("  tetrahedra           -\n");
  }
}

}  // namespace

void add_results_command(CLI::App& app) {
  auto options = std::make_shared<std::string>();
  auto* command = app.add_subcommand("results", "Show what a results file or a frame-wise results file (.hdf5) holds");
  command->add_option("file", *options, "results file")->required();
  command->callback([options] { run_results(*options); });
}

}  // namespace vitrel::cli
