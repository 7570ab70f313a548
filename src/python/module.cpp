// The extension module imported by `vitrelkit`.
#include <pybind11/pybind11.h>

#include "python/bindings.hpp"
#include "util/messages.hpp"

PYBIND11_MODULE(_vitrelkit, m) {
  vitrel::python::define_vitrelkit(m);
  // Library messages ("Calculating Guttman rings....") go to Python's stdout,
  // so that notebooks show them; lines from worker threads take the GIL first.
  vitrel::util::messages::set_text_receiver([](const std::string& line, bool error) {
    pybind11::gil_scoped_acquire gil;
    pybind11::module_ sys = pybind11::module_::import("sys");
    pybind11::print(line, pybind11::arg("file") = sys.attr(error ? "stderr" : "stdout"));
  });
}
