// vitrel-cli results FILE.hdf5: what a results file (or a frame-wise results
// file of the calculation cache) holds. The window runs it in a child process
// to check a file it did not write before opening it.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fmt/format.h>

#include "cli/commands.hpp"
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
  // A results file or a frame-wise one: either is read by a child first.
  core::vet_before_reading(path, core::VettedKind::Results);
  if (pipeline::is_frame_file(path)) return run_frame_file(path);
  const core::StoredResults stored = core::read_stored_results(path);
  const core::ResultsFile& results = *stored.file;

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
  std::string section;
  core::StoredAnalyses::for_each([&](auto a) {
    using A = typename decltype(a)::type;
    const std::string title = core::results_section<A>();
    if (title != section && !title.empty()) fmt::print("{}\n", title);
    section = title;
    for (const auto& line : core::results_lines<A>(results)) fmt::print("{}\n", line);
  });
}

}  // namespace

void add_results_command(CLI::App& app) {
  auto options = std::make_shared<std::string>();
  auto* command = app.add_subcommand("results", "Show what a results file or a frame-wise results file (.hdf5) holds");
  command->add_option("file", *options, "results file")->required();
  command->callback([options] { run_results(*options); });
}

}  // namespace vitrel::cli
