// The extension module imported by `vitrelkit`.
#include <dlfcn.h>
#include <pybind11/pybind11.h>

#include <filesystem>

#include "pipeline/results_file_check.hpp"
#include "python/bindings.hpp"
#include "util/messages.hpp"

namespace {

// vitrel-cli reads untrusted HDF5 files first, so that a damaged file cannot
// take the interpreter down. It sits in bin/ of the prefix the module is
// installed in (lib/python3.X/dist-packages), or in the build tree.
std::string checker_for_module() {
  std::filesystem::path here;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&checker_for_module), &info) && info.dli_fname)
    here = std::filesystem::path(info.dli_fname).parent_path();
  return vitrel::pipeline::find_checker({
      here.empty() ? "" : (here / "../../../bin/vitrel-cli").lexically_normal().string(),
      here.empty() ? "" : (here / "../bin/vitrel-cli").lexically_normal().string(),
      VITREL_INSTALLED_CLI,
      VITREL_BUILT_CLI,
  });
}

}  // namespace

PYBIND11_MODULE(_vitrelkit, m) {
  vitrel::python::define_vitrelkit(m);
  vitrel::pipeline::install_file_vetting(checker_for_module());
  // Library messages ("Calculating Guttman rings....") go to Python's stdout,
  // so that notebooks show them; lines from worker threads take the GIL first.
  vitrel::util::messages::set_text_receiver([](const std::string& line, bool error) {
    pybind11::gil_scoped_acquire gil;
    pybind11::module_ sys = pybind11::module_::import("sys");
    pybind11::print(line, pybind11::arg("file") = sys.attr(error ? "stderr" : "stdout"));
  });
}
