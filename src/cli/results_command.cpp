// vitrel-cli results FILE.hdf5: what a results file (or a frame-wise results
// file of the calculation cache) holds. The window runs it in a child process
// to check a file it did not write before opening it.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "core/errors.hpp"
#include "core/file_vetting.hpp"
#include "core/stored_results.hpp"
#include "pipeline/frame_store.hpp"

namespace vitrel::cli {

namespace {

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
  doc["structure_file"] = info.sourcefilepath ? Json(*info.sourcefilepath) : Json(nullptr);
  doc["frame_count"] = info.num_frames.value_or(0);
  doc["cell"] = info.volumestr ? Json(*info.volumestr) : Json(nullptr);
  if (contents.frames.empty()) text("Cavities:        -\n");
  const auto count_json = [](const std::optional<int>& count) { return count ? Json(*count) : Json(nullptr); };
  Json cavities = Json::array();
  int resolution = -1;
  for (const auto& frame : contents.frames) {
    if (frame.resolution != resolution) {
      resolution = frame.resolution;
      std::size_t count = 0;
      for (const auto& f : contents.frames) count += f.resolution == resolution;
      text("Resolution {}:  {} frames\n", resolution, count);
      text("  {:>6} {:>8} {:>9} {:>8} {:>8}\n", "frame", "domains", "critical", "surface", "center");
    }
    // Frames numbered from 1, as the text shows them.
    Json entry{{"resolution", frame.resolution}, {"frame", frame.frame + 1}};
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

// Reads and checks everything the program reads from the file before printing
// anything: exit code 0 tells the window that the file is sound.
void run_results(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) throw core::FileSystemError("Cannot open file '" + path + "'");
  // A results file or a frame-wise one: either is read by a child first.
  core::vet_before_reading(path, core::VettedKind::Results);
  if (pipeline::is_frame_file(path)) return run_frame_file(path);
  const core::StoredResults stored = core::read_stored_results(path);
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
        text("  {:<2} - {:<2} : {:.2f}\n", e.first, e.second, e.length);
        lengths[e.first + "-" + e.second] = e.length;
      }
      doc["bond_lengths_A"] = lengths;
    }
  } else {
    text("Atoms:           none\n");
    doc["atoms"] = nullptr;
  }
  // The analyses' lines as the text shows them, by section ("-": not stored).
  Json analyses = Json::object();
  std::string section;
  core::StoredAnalyses::for_each([&](auto a) {
    using A = typename decltype(a)::type;
    const std::string title = core::results_section<A>();
    if (title != section && !title.empty()) text("{}\n", title);
    section = title;
    const auto lines = core::results_lines<A>(results);
    // Without a section the first line names the analysis ("Cavities:  ...").
    const std::string& named = title.empty() && !lines.empty() ? lines.front() : title;
    const std::string key = named.substr(named.find_first_not_of(' '), named.find(':') - named.find_first_not_of(' '));
    for (const auto& line : lines) {
      text("{}\n", line);
      const auto first = line.find_first_not_of(' ');
      analyses[key].push_back(first == std::string::npos ? std::string() : line.substr(first));
    }
  });
  doc["analyses"] = analyses;
}

}  // namespace

void add_results_command(CLI::App& app) {
  auto options = std::make_shared<std::string>();
  auto* command = app.add_subcommand("results", "Show what a results file or a frame-wise results file (.hdf5) holds");
  command->add_option("file", *options, "results file")->required();
  add_json_flag(command);
  command->callback([options] { run_results(*options); });
}

}  // namespace vitrel::cli
