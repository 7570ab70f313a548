// vitrel-cli: the analyses of VITREL without the window. Every failure ends
// here: its text goes to stderr and the exit code is 1 (2 for a mistake in the
// command line, 130 for Ctrl+C).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <fmt/format.h>
#include <new>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/stop_on_interrupt.hpp"
#include "cli/usage_errors.hpp"
#include "computation/cavity/errors.hpp"
#include "core/errors.hpp"
#include "core/thread_limit.hpp"
#include "pipeline/results_file_check.hpp"
#include "util/messages.hpp"
#include "util/progress.hpp"
#include "util/version.hpp"

namespace {

// Log lines are HTML fragments for the application's log tab; on a terminal
// they become plain text.
std::string plain_text(std::string_view html) {
  std::string out;
  // The loop has no increment of its own: each branch moves i past what it consumed. Decoded text
  // is not looked at again, so "&amp;lt;" becomes "&lt;" and not "<".
  for (std::size_t i = 0; i < html.size();) {
    // substr clips at the end of the text, so a cut-off entity such as a final "&l" matches
    // nothing and is copied as it stands.
    auto starts = [&](std::string_view s) { return html.substr(i, s.size()) == s; };
    if (starts("<br>")) out += '\n', i += 4;
    else if (starts("&lt;")) out += '<', i += 4;
    else if (starts("&gt;")) out += '>', i += 4;
    else if (starts("&quot;")) out += '"', i += 6;
    else if (starts("&amp;")) out += '&', i += 5;
    else out += html[i++];
  }
  return out;
}

// Warnings and errors of the core library reach the user on stderr, in order
// with the program's own output.
void show_log_line(const std::string& text, int level) {
  namespace msg = vitrel::util::messages;
  if (level < msg::LEVEL_WARNING) return;
  // stdout is buffered; without this flush a warning could appear before output that was printed
  // earlier.
  std::fflush(stdout);
  fmt::print(stderr, "{}: {}\n", level >= msg::LEVEL_ERROR ? "ERROR" : "WARNING", plain_text(text));
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  vitrel::util::messages::set_output_callbacks(nullptr, nullptr, nullptr, nullptr, show_log_line);
  CLI::App app{"vitrel-cli: structure files of VITREL (Vitreous Network Explorer) on the command line"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("vitrel-cli (VITREL) ") + vitrel::version, "print the version and exit");
  vitrel::cli::add_info_command(app);
  vitrel::cli::add_convert_command(app);
  vitrel::cli::add_results_command(app);
  vitrel::cli::add_rings_command(app);
  vitrel::cli::add_pdf_command(app);
  vitrel::cli::add_cavities_command(app);
  vitrel::cli::add_coord_command(app);
  vitrel::cli::add_angles_command(app);
  vitrel::cli::add_polyhedra_command(app);
  vitrel::cli::add_composition_command(app);
  vitrel::cli::add_bonds_command(app);
  vitrel::cli::add_batch_command(app);
  vitrel::cli::add_network_command(app);
  vitrel::cli::add_voronoi_command(app);
  vitrel::cli::add_pores_command(app);
  vitrel::cli::add_vet_command(app);
  // One thread limit for the whole run: --threads wins over VITREL_NUM_THREADS.
  for (CLI::App* command : app.get_subcommands({}))
    command
        ->add_option_function<int>(
            "--threads", [](int threads) { vitrel::core::set_thread_limit(threads); },
            "threads the computation uses (default: VITREL_NUM_THREADS, else all cores)")
        ->check(CLI::Validator(
            [](std::string& text) {
              try {
                vitrel::core::parse_thread_count(text, "--threads");
              } catch (const vitrel::core::ValueError&) {
                return "needs a whole number of threads of at least 1, not '" + text + "'";
              }
              return std::string();
            },
            "INT>=1"));
  app.footer(vitrel::cli::exit_code_help());
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
    command->footer(vitrel::cli::exit_code_help());
  // Every file this run did not write is first read by a child `vet`; the
  // child itself reads in-process, as it may crash.
  if (argc < 2 || std::string_view(argv[1]) != "vet") {
    std::error_code ec;
    vitrel::pipeline::install_file_vetting(std::filesystem::read_symlink("/proc/self/exe", ec).string());
  }

  auto fail = [](const char* type, const char* what) {
    std::fflush(stdout);
    if (type) fmt::print(stderr, "{}: {}\n", type, what);
    else fmt::print(stderr, "{}\n", what);
    return vitrel::cli::failure_exit_code;
  };
  try {
    if (const auto threads = vitrel::core::thread_limit_from_environment()) vitrel::core::set_thread_limit(*threads);
    app.parse(argc, argv);
    vitrel::cli::print_json_document();
  } catch (const CLI::ParseError& e) {
    return vitrel::cli::report_parse_error(app, e);
  } catch (const vitrel::util::Cancelled& e) {
    fail(nullptr, e.what());
    return vitrel::cli::interrupted_exit_code;
  } catch (const vitrel::core::FileError& e) {
    return fail(nullptr, e.what());  // already "FileError: ..."
  } catch (const vitrel::core::IndexError& e) {
    return fail("IndexError", e.what());
  } catch (const vitrel::core::KeyError& e) {
    return fail("KeyError", e.what());
  } catch (const vitrel::core::ValueError& e) {
    return fail("ValueError", e.what());
  } catch (const vitrel::core::ConversionError& e) {
    return fail("ConversionError", e.what());
  } catch (const vitrel::cavity::ArithmeticError& e) {
    return fail("ArithmeticError", e.what());
  } catch (const vitrel::core::FileSystemError& e) {
    return fail("FileSystemError", e.what());
  } catch (const std::bad_alloc&) {
    return fail("MemoryError", "out of memory");
  } catch (const std::exception& e) {
    return fail("Error", e.what());
  }
  return vitrel::cli::success_exit_code;
}
