#pragma once
// The compiled part of vitrelkit (the module `_vitrelkit`), defined once and
// used twice: as the extension module scripts import, and built into the
// desktop application for its console.
#include <pybind11/pybind11.h>

#include "core/analysis_groups.hpp"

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
void bind_pores(py::module_& m);

// None, a number or {'Si': 2.0, ...} as atom radii; TypeError otherwise.
core::CutoffRadiiSetting cutoff_radii_setting(const py::object& radii);

}  // namespace vitrel::python
