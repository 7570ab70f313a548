#pragma once
// The compiled part of vitrelkit (the module `_vitrelkit`), defined once and
// used twice: as the extension module scripts import, and built into the
// desktop application for its console.
#include <pybind11/pybind11.h>

namespace vitrel::python {

namespace py = pybind11;

void define_vitrelkit(py::module_& m);

// One file per group of bindings.
void bind_errors(py::module_& m);
void bind_structure(py::module_& m);
void bind_statistics(py::module_& m);
void bind_rings(py::module_& m);
void bind_cavities(py::module_& m);
void bind_results(py::module_& m);
void bind_neighbours(py::module_& m);
void bind_network(py::module_& m);
void bind_measured(py::module_& m);

}  // namespace vitrel::python
