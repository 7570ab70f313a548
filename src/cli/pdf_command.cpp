// vitrel-cli pdf FILE: pair distribution functions and structure factors of a
// structure, written as the two text exports, optionally plotted and stored
// in the results file of FILE.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cli/batch_ranks.hpp"
#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/pdf_diffraction_options.hpp"
#include "cli/frames_run.hpp"
#include "cli/validators.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "computation/diffraction_plot.hpp"
#include "computation/measured_comparison.hpp"
#include "computation/measured_curve.hpp"
#include "computation/plot_export.hpp"
#include "computation/pair_distribution.hpp"
#include "computation/pdf_export.hpp"
#include "computation/pdf_plot.hpp"
#include "computation/ring_progress.hpp"
#include "config/configuration.hpp"
#include "core/analysis_groups.hpp"
#include "core/io/compression.hpp"
#include "core/errors.hpp"
#include "core/io/text_lines.hpp"
#include "pipeline/pdf_parameter_fields.hpp"
#include "pipeline/session.hpp"

// Registers the pdf subcommand and runs it once the command line is parsed. The callback completes
// a PdfOptions and hands it to run_pdf, which checks the choices before the costly work and fills
// a Session with one structure and one PdfGroup, from averaged frames or from pair counts summed
// over ranks. From there a single path, on one process, writes the text exports, fills the JSON
// document beside the printed text, compares with a measured curve, draws the figure and saves.
// The drawing happens in a Python child process that gets its numbers through a temporary file and
// returns its error text through another.
extern char** environ;

namespace vitrel::cli {

namespace {

// The parser writes into these fields and run_pdf only reads them. An empty compare means no
// measured data, and an empty plot means no image was asked for by name.
struct PdfOptions {
  std::string file;
  int frame = 0;
  std::string elements;
  computation::PDFParameters parameters;
  std::string out;
  std::string plot;
  std::string function = "X-ray S(Q)";
  std::string compare;
  std::string measured_quantity;  // empty: the quantity of --function
  bool fit_offset = false;
  int measured_group = 0;  // 0: the file must hold one curve
  bool save = false;
  std::vector<std::string> bonds;
  // Kept apart from parameters.rmax, which is an optional: the callback copies this number over
  // only when the option was typed, so a plain 0 never reaches the calculation as a distance.
  double rmax = 0;  // given when the option is counted
  DiffractionOptions diffraction;
  FramesOptions frames;
};

// Matplotlib (Debian's python3-matplotlib) draws the figure; the format
// follows the image's extension (png, svg, pdf, eps, ps, jpg, tif, ...).
constexpr const char* plot_script = R"(
import sys


def draw(data, image):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    with open(data, encoding="utf-8") as f:
        x_label = f.readline().rstrip("\n")
        y_label = f.readline().rstrip("\n")
        legend = f.readline().rstrip("\n").split("\t")
        rows, measured, measured_label = [], [], None
        for line in f:
            if line.startswith("#measured\t"):
                measured_label = line.rstrip("\n").split("\t", 1)[1]
            elif line.strip():
                (measured if measured_label is not None else rows).append([float(v) for v in line.split()])
    colors = ["blue", "green", "red", "cyan", "magenta", "yellow", "black", "white"]
    fig, ax = plt.subplots(figsize=(8, 6))
    x = [row[0] for row in rows]
    for c, name in enumerate(legend):
        ax.plot(x, [row[c + 1] for row in rows], color=colors[c % len(colors)], label=name)
    if measured:
        errors = [row[2] for row in measured] if len(measured[0]) > 2 else None
        ax.errorbar([row[0] for row in measured], [row[1] for row in measured], yerr=errors, fmt="o", markersize=3,
                    markerfacecolor="none", color="black", elinewidth=0.8, capsize=2, label=measured_label)
    ax.grid(linestyle=":", linewidth=1)
    ax.set_xlabel(x_label)
    ax.set_ylabel(y_label)
    ax.legend()
    fig.savefig(image)


# The reason goes to the caller as one line; a traceback is no message for a user.
try:
    draw(sys.argv[1], sys.argv[2])
except Exception as error:
    reason = error.strerror if isinstance(error, OSError) and error.strerror else str(error)
    sys.stderr.write((reason or type(error).__name__).splitlines()[0] + "\n")
    sys.exit(1)
)";

// The interpreter that draws: VITREL_PYTHON when set, else the build's choice
// (VITREL_PLOT_PYTHON); a bare name is looked up on PATH.
std::string plot_python() {
  // A variable that is set but empty counts as not set, so the build's interpreter is used then.
  if (const char* env = std::getenv("VITREL_PYTHON"); env && *env) return env;
  return VITREL_PLOT_PYTHON;
}

// Writes the curves to a temporary file, runs plot_script on it and waits for the result. Any
// failure, from a missing interpreter to a nonzero exit, ends in a FileSystemError. The measured
// pointer may be null, in which case no measured block is written.
void write_plot(const std::filesystem::path& image, const computation::PdfPlot& data,
                const computation::MeasuredCurve* measured = nullptr) {
  const std::string interpreter = plot_python();
  const char* python = interpreter.c_str();
  // A name with a slash is a path and can be tested here, before a temporary file exists. A bare
  // name such as python3 is resolved only by posix_spawnp, so a missing one shows up at the spawn
  // instead.
  const bool on_path = interpreter.find('/') == std::string::npos;
  if (!on_path && access(python, X_OK) != 0)
    throw core::FileSystemError(fmt::format("--plot needs {} with matplotlib (python3-matplotlib)", interpreter));
  std::string pattern = (std::filesystem::temp_directory_path() / "vitrel-plot-XXXXXX").string();
  // mkstemp creates the file and overwrites the XXXXXX in place, so it needs the writable buffer
  // of the string. Only the unique name is wanted, so the descriptor is closed and the stream
  // below opens the file again by path.
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw core::FileSystemError("Cannot create a temporary file for the plot data");
  close(fd);
  const std::filesystem::path data_path = pattern;
  // Deletes its file when the scope ends, on return and on throw alike. The error_code overload
  // keeps a failed removal from throwing out of the destructor.
  struct Remove {
    std::filesystem::path path;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } remove{data_path};
  {
    // The layout must match draw() in plot_script: x label, y label, tab-separated legend, then
    // one row per x with a value for each curve. The script reads column c + 1 for legend entry c,
    // so legend and curves need the same length and order. The inner block closes the stream, and
    // so flushes it, before the child reads the file.
    std::ofstream out(data_path);
    out << data.x_label << "\n" << data.y_label << "\n";
    for (std::size_t c = 0; c < data.legend.size(); ++c) out << (c ? "\t" : "") << data.legend[c];
    out << "\n";
    for (std::size_t k = 0; k < data.x.size(); ++k) {
      // With no precision given, fmt writes the shortest text that reads back as the same number,
      // so the figure loses no digits.
      out << fmt::format("{}", data.x[k]);
      for (const auto& curve : data.curves) out << fmt::format(" {}", curve[k]);
      out << "\n";
    }
    // The marker line switches the script from model rows to measured rows. It decides on error
    // bars from the width of the first measured row, so the third column has to be in all rows or
    // in none.
    if (measured) {
      out << "#measured\t" << measured->name << " (measured)\n";
      for (std::size_t k = 0; k < measured->x.size(); ++k) {
        out << fmt::format("{} {}", measured->x[k], measured->y[k]);
        if (measured->errors) out << fmt::format(" {}", (*measured->errors)[k]);
        out << "\n";
      }
    }
    if (!out) throw core::FileSystemError("Cannot write the plot data");
  }
  // The script's stderr is kept in a file: on failure its last line is the
  // reason in our own message, on success it passes on (warnings).
  std::string error_pattern = (std::filesystem::temp_directory_path() / "vitrel-plot-XXXXXX").string();
  const int error_fd = mkstemp(error_pattern.data());
  if (error_fd < 0) throw core::FileSystemError("Cannot create a temporary file for the plot");
  // Declared after its mkstemp succeeded. If that call fails, the earlier guard still deletes the
  // data file.
  const Remove remove_errors{error_pattern};
  std::string errors;
  // argv keeps bare pointers into these strings, so they must be named variables that live until
  // the spawn call, not temporaries.
  const std::string data_arg = data_path.string(), image_arg = image.string();
  // After -c Python sets sys.argv[0] to "-c", so the data path arrives as sys.argv[1] and the
  // image as sys.argv[2]. The null pointer ends the list, and the casts only satisfy the C
  // signature.
  std::vector<char*> argv{const_cast<char*>(python), const_cast<char*>("-c"), const_cast<char*>(plot_script),
                          const_cast<char*>(data_arg.c_str()), const_cast<char*>(image_arg.c_str()), nullptr};
  // The child shares stdout, so text still buffered here is pushed out first and stays ahead of
  // anything the child prints.
  std::fflush(stdout);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 of the child becomes the error file, while this process keeps its own stderr. The
  // parent's copy of the descriptor can be closed as soon as the spawn call returns.
  posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);
  const int spawned = on_path ? posix_spawnp(&pid, python, &actions, nullptr, argv.data(), environ)
                              : posix_spawn(&pid, python, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(error_fd);
  // posix_spawn returns the error number itself, with 0 for success, so the return value is tested
  // and not errno.
  if (spawned != 0)
    throw core::FileSystemError(fmt::format("Cannot start {} for the plot", interpreter));
  int status = 0;
  // A signal can interrupt the wait before the child is done; EINTR therefore means wait again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    // Read only after the child has ended, when everything it wrote to stderr is in the file.
    std::ifstream in(error_pattern, std::ios::binary);
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (!errors.empty()) fmt::print(stderr, "{}", errors);
    return;
  }
  // Trimming first removes the final newline, so the last newline found is the one before the last
  // line. From "some warning\nNo module named 'matplotlib'\n" only "No module named 'matplotlib'"
  // remains.
  std::string_view reason = core::io::trim(errors);
  if (const auto newline = reason.rfind('\n'); newline != std::string_view::npos) reason.remove_prefix(newline + 1);
  // The child's own words come first. With nothing on stderr, a child ended by a signal is
  // reported with the signal number, and any other failure gets the general sentence.
  const std::string why = !reason.empty()     ? core::io::excerpt(core::io::trim(reason), 300)
                          : WIFSIGNALED(status) ? fmt::format("{} was killed by signal {}", interpreter, WTERMSIG(status))
                                                : fmt::format("{} with matplotlib failed", interpreter);
  throw core::FileSystemError(fmt::format("Cannot write image '{}': {}", image_arg, why));
}

// Neutron is simply the complement of X-ray here, so a view that names neither kind of radiation
// also gets neutron weights.
bool neutron_function(const std::string& function) { return !computation::is_xray_function(function); }

// What the measured file holds: --measured, else what --function shows when
// that is one of the quantities (absent for views such as N(r): compared as drawn).
std::optional<computation::MeasuredQuantity> measured_quantity_of(const std::string& function,
                                                                  const std::string& given) {
  if (!given.empty()) return computation::measured_quantity_from_name(given);
  return computation::quantity_of_function(function);
}

// The detector group read, null for a file of one curve.
Json measured_group_json(const computation::MeasuredCurve& measured) {
  return measured.groups > 1 ? Json(measured.group) : Json(nullptr);
}

// Checks, computes, then reports, in that order. The exports are written before the comparison,
// the figure and the save, so they remain on disk if one of those later steps throws.
void run_pdf(const PdfOptions& options) {
  // With --frames, ranks under mpirun share the frames. Otherwise every rank
  // reads the structure and counts its share of the pairs; rank 0 sums the
  // counts, finishes exactly as one process would, prints and saves. A failure
  // before the sum is reported once, by the lowest rank that failed.
  std::optional<std::string> function;
  // Set exactly when --compare was given and its file was read. Together with quantity it picks
  // the comparison below: both set converts the model to the measured quantity, measured alone
  // compares the curve as drawn.
  std::optional<computation::MeasuredCurve> measured;
  std::optional<computation::MeasuredQuantity> quantity;
  bool own_transform = true;  // whether --function's own curve takes the transform
  // Shared by both branches because they need different error handling: the frames branch lets its
  // exceptions pass straight out, while the other calls it inside the try block so that a bad
  // option is also reported by one rank only.
  const auto check_choices = [&] {
    // The built-in views keep their names; the further total functions go by key.
    function = computation::pdf_function_name(options.function);
    // Reached only for names pdf_function_name does not know; here the text must equal a
    // total-function key exactly.
    if (!function && is_diffraction_function(options.function)) function = options.function;
    if (!function)
      throw core::ValueError(fmt::format("Unknown function '{}'; choose one of: {}, {} (or {})", options.function,
                                         computation::pdf_function_keys(),
                                         fmt::join(computation::model_function_keys(), ", "),
                                         fmt::join(computation::pdf_comparison_names(), ", ")));
    // A transform may be asked for the model of a real-space measured quantity
    // while --function shows a Q-space one; then only the comparison uses it.
    const bool measured_real_space =
        !options.compare.empty() && !options.measured_quantity.empty() &&
        computation::is_real_space(computation::measured_quantity_from_name(options.measured_quantity));
    // For example, "X-ray S(Q)" with --qmax-transform 20 is refused on its own. With --compare and
    // a real-space --measured it is accepted, own_transform turns false, and the cut at 20 applies
    // to the converted model alone.
    try {
      check_transform_choice(*function, options.diffraction);
    } catch (const core::ValueError&) {
      if (!measured_real_space) throw;
      own_transform = false;
    }
    // These options would otherwise be dropped silently. A group above 0 means it was typed, since
    // the default is 0 and the option accepts positive numbers only.
    if (options.compare.empty() &&
        (!options.measured_quantity.empty() || options.fit_offset || options.measured_group > 0))
      throw core::ValueError("--measured, --measured-group and --fit-offset need --compare FILE");
    // The measured curve is read before the work, so a bad file costs nothing.
    if (!options.compare.empty()) {
      // These views hold a curve per pair, while a measured file supplies one curve to compare.
      if (*function == "Partial S(Q)" || *function == "Partial g(r)")
        throw core::ValueError(fmt::format("--compare needs a total function, not '{}'", *function));
      quantity = measured_quantity_of(*function, options.measured_quantity);
      // The returned key is dropped. The call is made for the exception it may raise, which then
      // comes before any pair is counted.
      if (quantity) (void)computation::model_key_for(*quantity, neutron_function(*function));
      try {
        measured = computation::read_measured_curve(options.compare, options.measured_group);
      } catch (const computation::MeasuredGroupsError& e) {
        // The reader knows nothing of command-line options, so the name of the one that picks a
        // group is added to its message here.
        throw core::ValueError(fmt::format("{} (--measured-group N)", e.what()));
      }
    }
  };
  pipeline::Session session;
  std::optional<FrameRecords<core::PdfGroup>> frames;
  if (options.frames.given()) {
    check_choices();
    const auto& p = options.parameters;
    // Each frame goes through calculate_pdf with the same parameters. In the parameter string a
    // missing rmax is written as 0, a value that --rmax itself rejects, so the two cannot be
    // confused.
    frames = analyse_frames<core::StoredPdf>(
        options.frames, {options.file, options.elements, options.bonds},
        fmt::format("pdf dr {} dq {} qmin {} qmax {} rmax {}", p.dr, p.dq, p.qmin, p.qmax, p.rmax.value_or(0)),
        [&p](const core::Atoms& atoms, util::Progress& progress) { return computation::calculate_pdf(atoms, p, progress); });
    if (!frames) return;  // an MPI rank other than 0: its frames are stored
    // The averaged group still needs a structure beside it for the atom count, the pair names and
    // the composition. Frame 0 supplies them, so the exports describe the atoms of that frame.
    LoadedStructure loaded = load_structure(options.file, 0, options.elements, options.bonds);
    session.filepath = options.file;
    session.results_dir = config::configured_result_dir();
    session.atoms = std::make_shared<core::Atoms>(std::move(loaded.atoms));
    // Only the mean goes into the session. The single records stay in frames, for the per-frame
    // exports and for --save.
    session.pdf.emplace(pipeline::average_pdf(frames->records));
  } else {
    BatchRanks ranks;
    computation::PdfCounts counts;
    // An exception is held back instead of leaving the block, so that every rank reaches
    // first_failure. A rank that left early would be missing from the calls the others make
    // together.
    std::exception_ptr error;
    try {
      check_choices();
      LoadedStructure loaded = load_structure(options.file, options.frame, options.elements, options.bonds);
      session.filepath = options.file;
      session.frame_index = options.frame;
      session.results_dir = config::configured_result_dir();
      session.atoms = std::make_shared<core::Atoms>(std::move(loaded.atoms));
      util::Progress quiet;
      computation::ConsoleProgressBar bar("Pair histogram");
      // Only rank 0 draws a bar; the others count with a silent progress object. Both objects are
      // declared before the reference because they must outlive the count.
      util::Progress& progress = ranks.rank() == 0 ? static_cast<util::Progress&>(bar) : quiet;
      const StopOnInterrupt stop(progress);
      // The pair of rank and size selects this rank's share of the pairs. A single process is rank
      // 0 of 1 and counts them all.
      counts = computation::pdf_counts(*session.atoms, options.parameters, {ranks.rank(), ranks.size()}, progress);
    } catch (...) {
      error = std::current_exception();
    }
    // A result of 0 or more is the number of the lowest rank that failed. That rank rethrows its
    // own exception and the others return without a word. With one process this is rank 0
    // rethrowing its own error.
    if (const int failed = ranks.first_failure(error != nullptr); failed >= 0) {
      if (failed == ranks.rank()) std::rethrow_exception(error);
      return;
    }
    // Only the histogram values are added up; every other field of counts is taken from rank 0 as
    // it stands. A new field that depends on a rank's share would have to be summed here too.
    ranks.sum_to_root(counts.histogram.values);
    if (ranks.rank() != 0) return;
    session.pdf.emplace(computation::pdf_from_counts(*session.atoms, options.parameters, std::move(counts)));
  }
  const core::Atoms& atoms = *session.atoms;
  const core::PdfGroup& pdf = *session.pdf;

  const std::filesystem::path input(options.file);
  const std::string data_name = input.filename().string();
  // These names label the pair columns in each export below, so their order has to be the order of
  // the pair columns in the group.
  const auto pair_names = computation::pdf_pair_names(atoms.symbols);
  // replace_extension drops just the last extension, which is why a compression suffix has to come
  // off first. An input run/glass.cfg gives the prefix run/glass, next to the input.
  const std::filesystem::path prefix =
      options.out.empty() ? std::filesystem::path(core::io::without_compression_suffix(input)).replace_extension()
                          : computation::pdf_export_prefix(options.out);
  const auto [q_path, r_path] = computation::export_pdf_data(prefix, pdf, pair_names, data_name);
  Json& doc = json_document();
  // Taking the first and last Q needs a group with at least one Q point.
  text("{} atoms, {} r points (dr {}), {} Q points ({} ... {}, dq {})\n", atoms.number, pdf.r.size(), pdf.dr,
       pdf.q.size(), pdf.q.front(), pdf.q.back(), pdf.dq);
  doc["file"] = options.file;
  doc["atoms"] = atoms.number;
  doc["r_points"] = pdf.r.size();
  doc["dr_A"] = pdf.dr;
  doc["q_points"] = pdf.q.size();
  doc["q_first_per_A"] = pdf.q.front();
  doc["q_last_per_A"] = pdf.q.back();
  doc["dq_per_A"] = pdf.dq;
  doc["rmax_A"] = pdf.rmax ? Json(*pdf.rmax) : Json(nullptr);
  doc["sq_truncated"] = pdf.rmax.has_value();
  if (pdf.rmax)
    text("Pairs only up to rmax {} A: S(Q) comes from a truncated g(r) (its ripples are the cut's, "
         "not the structure's)\n",
         *pdf.rmax);
  Json& files = doc["files"];
  // Starts with the two text exports; later steps append their paths in the order they are
  // written.
  files = Json::array({q_path.string(), r_path.string()});
  note("Wrote {}\nWrote {}\n", q_path.string(), r_path.string());
  const std::string formalisms = export_formalisms(prefix, pdf, pair_names, data_name).string();
  note("Wrote {}\n", formalisms);
  files.push_back(formalisms);
  if (frames) {
    // The mean is an equal-weight average of the frames' functions.
    text("{}: the exports above are their mean\n", frames_line(frames->frames, frames->reused));
    doc["frames"] = frames->frames;
    doc["frames_reused"] = frames->reused;
    // frames and records run in parallel, so entry k of both is the same frame. Frame 7 is written
    // under PREFIX_frame000007. These files are announced by one note and are not added to the
    // files list.
    for (std::size_t k = 0; k < frames->frames.size(); ++k)
      computation::export_pdf_data(prefix.string() + fmt::format("_frame{:06d}", frames->frames[k]),
                                   frames->records[k], pair_names, data_name);
    note("Wrote {}_frameNNNNNN_Q.txt and _r.txt for each frame (NNNNNN from 0)\n", prefix.string());
  }
  // Empty for a built-in view without a transform, which pdf_comparison_plot then draws. When
  // own_transform is false, default options are passed, because diffraction_plot repeats the
  // transform check and would throw where check_choices had let the choice through.
  const auto total = diffraction_plot(pdf, atoms, *function, own_transform ? options.diffraction : DiffractionOptions{});
  auto plot = total ? *total : computation::pdf_comparison_plot(pdf, *function, pair_names);
  if (total) {
    // The key exists whenever total does, since diffraction_plot found its curve through the same
    // lookup. "Neutron G(r)" with a transform thus ends in PREFIX_neutron_Gr.txt.
    const std::string path =
        export_diffraction_function(prefix, *diffraction_key(*function), *total, data_name).string();
    note("Wrote {}\n", path);
    files.push_back(path);
  }
  // The agreement figures of the text, by name, for --json.
  auto agreement_json = [](const computation::CurveAgreement& a) {
    // Figures that may be missing become null instead of being left out, so a reader finds the
    // same keys each time.
    return Json{{"points", a.points},
                {"x_low", a.x_low},
                {"x_high", a.x_high},
                {"r_factor", a.r_factor},
                {"chi2_per_point", a.chi2 ? Json(*a.chi2) : Json(nullptr)},
                {"weighted_points", a.weighted_points},
                {"scale", a.scale},
                {"offset", a.offset ? Json(*a.offset) : Json(nullptr)},
                {"r_factor_scaled", a.r_scaled},
                {"chi2_per_point_scaled", a.chi2_scaled ? Json(*a.chi2_scaled) : Json(nullptr)}};
  };
  if (measured && quantity) {
    // The model goes over to what the file holds; the data stay as read.
    std::optional<computation::TransformChoice> transform;
    // An upper limit that was not typed stays empty, which leaves the choice of the last Q point
    // to the transform. The options are used here even when own_transform is false, as this is the
    // curve they were accepted for.
    if (options.diffraction.transform())
      transform = computation::TransformChoice{
          options.diffraction.qmax_given ? std::optional<double>(options.diffraction.qmax_transform) : std::nullopt,
          computation::window_from_name(options.diffraction.window)};
    const auto comparison = computation::compare_with_measured(pdf, computation::composition(atoms, pdf.q), *measured,
                                                               *quantity, neutron_function(*function), transform,
                                                               options.fit_offset);
    for (const std::string& line : computation::comparison_lines(comparison, *measured)) text("{}\n", line);
    // The ending is appended as text, since replace_extension would cut a prefix such as glass_1.5
    // at its dot.
    const std::filesystem::path compare_text = prefix.string() + "_compare.txt";
    computation::write_plot_export(compare_text,
                                   computation::comparison_export_text(comparison, *measured, data_name));
    note("Wrote {}\n", compare_text.string());
    files.push_back(compare_text.string());
    Json& entry = doc["agreement"];
    entry = {{"function", *function},
             {"measured", measured->name},
             {"measured_group", measured_group_json(*measured)},
             {"quantity", computation::measured_quantity_name(comparison.quantity)}};
    // Without any agreement only a points value of 0 is written, so a reader has to look at points
    // before the other figures.
    if (comparison.agreement) {
      entry.update(agreement_json(*comparison.agreement));
    } else {
      entry["points"] = 0;
    }
    auto peaks = [](const computation::PeakPositions& p) {
      return Json{{"first", p.first ? Json(*p.first) : Json(nullptr)}, {"main", p.main ? Json(*p.main) : Json(nullptr)}};
    };
    entry["model_peaks"] = peaks(comparison.model_peaks);
    entry["measured_peaks"] = peaks(comparison.measured_peaks);
    // The figure now shows the converted model, so both curves in it are the same quantity, even
    // if --function named another.
    plot = computation::function_plot(comparison.model);
  } else if (measured) {
    // No known quantity means no conversion: the first curve of the plot is compared as it is
    // drawn. The JSON entry is shorter here, with points, R and chi2 per point only.
    const auto agreement = computation::curve_agreement(plot.x, plot.curves.front(), *measured);
    text("{} against {} (model interpolated to the measured points): {}\n", *function, measured->name,
         agreement ? computation::agreement_text(*agreement) : "no measured point inside the model's range");
    Json& entry = doc["agreement"];
    entry = {{"function", *function}, {"measured", measured->name}, {"measured_group", measured_group_json(*measured)}};
    if (agreement) {
      entry["points"] = agreement->points;
      entry["r_factor"] = agreement->r_factor;
      entry["chi2_per_point"] = agreement->chi2 ? Json(*agreement->chi2) : Json(nullptr);
    } else {
      entry["points"] = 0;
    }
  }
  // With --compare the figure is always drawn: to --plot, else PREFIX_compare.png.
  const std::string image =
      !options.plot.empty() ? options.plot : measured ? prefix.string() + "_compare.png" : std::string();
  // The name is empty only when neither --plot nor --compare was given, and then no interpreter is
  // needed at all.
  if (!image.empty()) {
    write_plot(image, plot, measured ? &*measured : nullptr);
    note("Wrote {} ({})\n", image, plot.name);
    files.push_back(image);
  }
  if (options.save) {
    // A structure without results file gets one holding the structure too, as
    // the window writes it on opening.
    if (!options.bonds.empty()) save_bond_lengths(options.file, session.frame_index, atoms, options.bonds);
    // With --frames the single records are stored along with the mean. Otherwise the session saves
    // the group it has held since the computation.
    const auto outcome =
        frames ? save_frames_group<core::StoredPdfFrames>(session, *frames, pdf) : session.save_pdf();
    const auto results = *session.results_path();
    if (outcome.kept) note("{}\n", outcome.message(results));
    note("Saved the {} group in {}\n", frames ? core::StoredPdfFrames::name : "pdf", results.string());
  }
}

// Names are padded to five characters so the descriptions line up below each other. The text comes
// from the same list that checks the option, so help and check cannot drift apart.
std::string measured_quantity_help() {
  std::string text;
  for (const std::string& name : computation::measured_quantity_names())
    text += fmt::format("  {:<5} {}\n", name,
                        computation::measured_quantity_description(computation::measured_quantity_from_name(name)));
  return text;
}

}  // namespace

void add_pdf_command(CLI::App& app) {
  // The parser keeps references to these fields and fills them after this function has returned.
  // The callback holds a copy of the shared pointer, which keeps them alive until then.
  auto options = std::make_shared<PdfOptions>();
  auto* command = app.add_subcommand("pdf",
                                     "Pair distribution functions g(r) and structure factors S(Q); under mpirun "
                                     "the ranks share the pairs of one structure");
  command->add_option("file", options->file, structure_file_help())->required();
  // One option per table entry, bound through the entry's member pointer. A parameter added to
  // that table appears here without further code, with its initial value shown as the default.
  for (const auto& field : pipeline::pdf_parameter_fields)
    command->add_option(std::string("--") + field.key, options->parameters.*field.member, field.help)
        ->capture_default_str();
  command->add_option("--rmax", options->rmax,
                      "pairs only up to this distance, Angstrom (cell lists: linear in the atoms); default: the half "
                      "box. S(Q) of such a g(r) is marked truncated")
      ->check(CLI::PositiveNumber);
  command->add_option("--out", options->out,
                      "prefix of the text exports PREFIX_Q.txt and PREFIX_r.txt (an extension is dropped); "
                      "default: FILE without its extension");
  command->add_option("--plot", options->plot, "write an image of one function (format by extension)");
  command->add_option("--function", options->function,
                      "function for --plot and --compare: " + computation::pdf_function_keys() + " or its name (" +
                          fmt::format("{}", fmt::join(computation::pdf_comparison_names(), ", ")) + ")" +
                          diffraction_function_help())
      ->capture_default_str();
  add_diffraction_options(command, options->diffraction);
  command->add_option("--compare", options->compare,
                      "measured data (Gudrun/NIMROD .mint01 .dcs01 .soq .gr, RMCProfile .sq .fq .gr with or "
                      "without its count line, or text: per line x, y and an optional error, '#' or '!' "
                      "comments, blank, tab or comma separated): prints R and chi2/N (points with an error "
                      "above zero) on the oscillating part over the common range, R with a fitted scale, the "
                      "FSDP and main peak positions, writes PREFIX_compare.txt and plots both (to --plot, else "
                      "PREFIX_compare.png)");
  command->add_option("--measured", options->measured_quantity,
                      "what the --compare file holds; the model is converted to it with its own weights and "
                      "density (default: the quantity of --function):\n" +
                          measured_quantity_help())
      ->check(CLI::IsMember(computation::measured_quantity_names()));
  // Since 0 cannot be typed, it remains free to mean that no group was chosen.
  command->add_option("--measured-group", options->measured_group,
                      "the detector group to compare, from 1, of a --compare file holding several (Gudrun's "
                      ".dcs01: x, then value and error per group)")
      ->check(CLI::PositiveNumber);
  command->add_flag("--fit-offset", options->fit_offset,
                    "fit model * scale + offset to the measured points, not only the scale");
  command->add_flag("--save", options->save, "store the pdf group in the results file of FILE");
  command->add_option("--frame", options->frame, "frame number, from 0")
      ->check(non_negative_integer())
      ->capture_default_str();
  command->add_option("--elements,--types", options->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_bond_option(command, options->bonds);
  add_frames_options(command, options->frames);
  add_json_flag(command);
  command->callback([options, command] {
    // Left empty, the optional keeps its own meaning of no explicit limit, with pairs up to the
    // half box.
    if (command->count("--rmax") > 0) options->parameters.rmax = options->rmax;
    // Has to come before run_pdf, which reads qmax_given to tell a typed limit from the default.
    note_given(command, options->diffraction);
    run_pdf(*options);
  });
}

}  // namespace vitrel::cli
