// vitrel-cli: the analyses of VITREL without the window. Every failure ends
// here: its text goes to stderr and the exit code is 1.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <fmt/format.h>
#include <new>

#include "cli/commands.hpp"
#include "computation/cavity/errors.hpp"
#include "core/errors.hpp"

int main(int argc, char** argv) {
  CLI::App app{"vitrel-cli: structure files of VITREL (Vitreous Network Explorer) on the command line"};
  app.require_subcommand(1);
  vitrel::cli::add_info_command(app);
  vitrel::cli::add_convert_command(app);
  vitrel::cli::add_results_command(app);
  vitrel::cli::add_rings_command(app);
  vitrel::cli::add_pdf_command(app);
  vitrel::cli::add_cavities_command(app);

  auto fail = [](const char* type, const char* what) {
    std::fflush(stdout);
    if (type) fmt::print(stderr, "{}: {}\n", type, what);
    else fmt::print(stderr, "{}\n", what);
    return 1;
  };
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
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
  return 0;
}
