// vitrel-cli pdf FILE: pair distribution functions and structure factors of a
// structure, written as the two text exports, optionally plotted and stored
// in the results file beside FILE.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/commands.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "computation/pair_distribution.hpp"
#include "computation/pdf_export.hpp"
#include "computation/pdf_plot.hpp"
#include "computation/ring_progress.hpp"
#include "core/analysis_groups.hpp"
#include "core/errors.hpp"
#include "pipeline/pdf_parameter_fields.hpp"
#include "pipeline/session.hpp"

extern char** environ;

namespace vitrel::cli {

namespace {

struct PdfOptions {
  std::string file;
  int frame = 0;
  std::string elements;
  computation::PDFParameters parameters;
  std::string out;
  std::string plot;
  std::string function = "X-ray S(Q)";
  bool save = false;
  std::vector<std::string> bonds;
};

// Matplotlib (Debian's python3-matplotlib) draws the figure; the format
// follows the image's extension (png, svg, pdf, eps, ps, jpg, tif, ...).
constexpr const char* plot_script = R"(
import sys
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
data, image = sys.argv[1], sys.argv[2]
with open(data, encoding="utf-8") as f:
    x_label = f.readline().rstrip("\n")
    y_label = f.readline().rstrip("\n")
    legend = f.readline().rstrip("\n").split("\t")
    rows = [[float(v) for v in line.split()] for line in f if line.strip()]
colors = ["blue", "green", "red", "cyan", "magenta", "yellow", "black", "white"]
fig, ax = plt.subplots(figsize=(8, 6))
x = [row[0] for row in rows]
for c, name in enumerate(legend):
    ax.plot(x, [row[c + 1] for row in rows], color=colors[c % len(colors)], label=name)
ax.grid(linestyle=":", linewidth=1)
ax.set_xlabel(x_label)
ax.set_ylabel(y_label)
ax.legend()
fig.savefig(image)
)";

// The interpreter that draws: VITREL_PYTHON when set, else the build's choice
// (VITREL_PLOT_PYTHON); a bare name is looked up on PATH.
std::string plot_python() {
  if (const char* env = std::getenv("VITREL_PYTHON"); env && *env) return env;
  return VITREL_PLOT_PYTHON;
}

void write_plot(const std::filesystem::path& image, const computation::PdfPlot& data) {
  const std::string interpreter = plot_python();
  const char* python = interpreter.c_str();
  const bool on_path = interpreter.find('/') == std::string::npos;
  if (!on_path && access(python, X_OK) != 0)
    throw core::FileSystemError(fmt::format("--plot needs {} with matplotlib (python3-matplotlib)", interpreter));
  std::string pattern = (std::filesystem::temp_directory_path() / "vitrel-plot-XXXXXX").string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw core::FileSystemError("Cannot create a temporary file for the plot data");
  close(fd);
  const std::filesystem::path data_path = pattern;
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } remove{data_path};
  {
    std::ofstream out(data_path);
    out << data.x_label << "\n" << data.y_label << "\n";
    for (std::size_t c = 0; c < data.legend.size(); ++c) out << (c ? "\t" : "") << data.legend[c];
    out << "\n";
    for (std::size_t k = 0; k < data.x.size(); ++k) {
      out << fmt::format("{}", data.x[k]);
      for (const auto& curve : data.curves) out << fmt::format(" {}", curve[k]);
      out << "\n";
    }
    if (!out) throw core::FileSystemError("Cannot write the plot data");
  }
  const std::string data_arg = data_path.string(), image_arg = image.string();
  std::vector<char*> argv{const_cast<char*>(python), const_cast<char*>("-c"), const_cast<char*>(plot_script),
                          const_cast<char*>(data_arg.c_str()), const_cast<char*>(image_arg.c_str()), nullptr};
  std::fflush(stdout);
  pid_t pid = 0;
  const int spawned = on_path ? posix_spawnp(&pid, python, nullptr, nullptr, argv.data(), environ)
                              : posix_spawn(&pid, python, nullptr, nullptr, argv.data(), environ);
  if (spawned != 0)
    throw core::FileSystemError(fmt::format("Cannot start {} for the plot", interpreter));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw core::FileSystemError(
        fmt::format("Cannot write image '{}' ({} with matplotlib failed)", image_arg, interpreter));
}

void run_pdf(const PdfOptions& options) {
  const auto& names = computation::pdf_plot_names();
  if (std::find(names.begin(), names.end(), options.function) == names.end())
    throw core::ValueError(fmt::format("Unknown function '{}'; choose one of: {}", options.function,
                                       fmt::join(names, ", ")));
  LoadedStructure loaded = load_structure(options.file, options.frame, options.elements, options.bonds);
  pipeline::Session session;
  session.filepath = options.file;
  session.atoms = std::make_shared<core::Atoms>(std::move(loaded.atoms));
  const core::Atoms& atoms = *session.atoms;
  const core::PdfGroup& pdf = session.pdf.emplace([&] {
    computation::ConsoleProgressBar bar("Pair histogram");
    const StopOnInterrupt stop(bar);
    return computation::calculate_pdf(atoms, options.parameters, bar);
  }());

  const std::filesystem::path input(options.file);
  const std::string data_name = input.filename().string();
  const auto pair_names = computation::pdf_pair_names(atoms.symbols);
  const std::filesystem::path prefix =
      options.out.empty() ? std::filesystem::path(input).replace_extension() : computation::pdf_export_prefix(options.out);
  const auto [q_path, r_path] = computation::export_pdf_data(prefix, pdf, pair_names, data_name);
  fmt::print("{} atoms, {} r points (dr {}), {} Q points ({} ... {}, dq {})\n", atoms.number, pdf.r.size(), pdf.dr,
             pdf.q.size(), pdf.q.front(), pdf.q.back(), pdf.dq);
  fmt::print("Wrote {}\nWrote {}\n", q_path.string(), r_path.string());
  if (!options.plot.empty()) {
    write_plot(options.plot, computation::pdf_plot(pdf, options.function, pair_names));
    fmt::print("Wrote {} ({})\n", options.plot, options.function);
  }
  if (options.save) {
    // A structure without results file gets one holding the structure too, as
    // the window writes it on opening.
    if (!options.bonds.empty()) save_bond_lengths(options.file, atoms, options.bonds);
    const auto outcome = session.save_pdf();
    const auto results = *session.results_path();
    if (outcome.kept) fmt::print("{}\n", outcome.message(results));
    fmt::print("Saved the pdf group in {}\n", results.string());
  }
}

}  // namespace

void add_pdf_command(CLI::App& app) {
  auto options = std::make_shared<PdfOptions>();
  auto* command = app.add_subcommand("pdf", "Pair distribution functions g(r) and structure factors S(Q)");
  command->add_option("file", options->file, "structure file")->required();
  for (const auto& field : pipeline::pdf_parameter_fields)
    command->add_option(std::string("--") + field.key, options->parameters.*field.member, field.help)
        ->capture_default_str();
  command->add_option("--out", options->out,
                      "prefix of the text exports PREFIX_Q.txt and PREFIX_r.txt (an extension is dropped); "
                      "default: FILE without its extension");
  command->add_option("--plot", options->plot, "write an image of one function (format by extension)");
  command->add_option("--function", options->function, "function for --plot: " + fmt::format("{}", fmt::join(computation::pdf_plot_names(), ", ")))
      ->capture_default_str();
  command->add_flag("--save", options->save, "store the pdf group in the results file beside FILE");
  command->add_option("--frame", options->frame, "frame number, from 0")->capture_default_str();
  command->add_option("--elements", options->elements, "element symbols of the atom types of a cfg file (Si,O)");
  add_bond_option(command, options->bonds);
  command->callback([options] { run_pdf(*options); });
}

}  // namespace vitrel::cli
