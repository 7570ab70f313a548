// Pore space for a probe radius: the stored pores record with numpy views,
// and the function that computes it.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "computation/cavity/pores.hpp"
#include "core/analysis_groups.hpp"
#include "python/arrays.hpp"
#include "python/bindings.hpp"
#include "python/interrupt.hpp"

namespace vitrel::python {

namespace {

using core::PoresGroup;

// Turns a pointer to a record member into a property getter. The getter takes the Python object
// and not just the C++ record, because view() is handed both: the member to show and the object
// that owns its memory. Returning a copy instead would detach the array from the record.
template <class Member>
auto array_of(Member PoresGroup::*member) {
  return [member](py::object self) { return view(self.cast<const PoresGroup&>().*member, self); };
}

}  // namespace

void bind_pores(py::module_& m) {
  // The shared_ptr holder matches what pores() returns, so the computed record passes to Python
  // without being copied. No constructor is bound, so Python code gets these objects from
  // functions and cannot create one directly.
  py::class_<PoresGroup, std::shared_ptr<PoresGroup>>(
      m, "PoresResult",
      "Pore space for one probe radius (the pores group); volumes in A^3, areas in A^2, diameters in A; "
      "arrays are read-only views.")
      .def_readonly("probe_radius", &PoresGroup::probe_radius)
      .def_readonly("resolution", &PoresGroup::resolution)
      .def_property_readonly("grid", array_of(&PoresGroup::grid), "grid points along a, b, c")
      .def_property_readonly("radii", array_of(&PoresGroup::radii), "per atom, A")
      .def_readonly("cell_volume", &PoresGroup::cell_volume)
      .def_readonly("free_volume", &PoresGroup::free_volume, "outside every atom sphere")
      .def_readonly("probe_centre_volume", &PoresGroup::probe_centre_volume,
                    "where the probe centre fits: accessible + non-accessible")
      .def_readonly("accessible_volume", &PoresGroup::accessible_volume,
                    "probe-centre space in regions that percolate through the cell")
      .def_readonly("non_accessible_volume", &PoresGroup::non_accessible_volume, "isolated pockets")
      .def_readonly("probe_occupiable_volume", &PoresGroup::probe_occupiable_volume,
                    "the union of the probe spheres at all probe centres")
      .def_readonly("accessible_surface_area", &PoresGroup::accessible_surface_area)
      .def_readonly("non_accessible_surface_area", &PoresGroup::non_accessible_surface_area)
      .def_property_readonly("percolates", array_of(&PoresGroup::percolates), "a, b, c: 1 where the accessible space percolates")
      .def_readonly("largest_included_sphere", &PoresGroup::largest_included_sphere)
      .def_readonly("largest_free_sphere", &PoresGroup::largest_free_sphere,
                    "the widest sphere that travels through the cell")
      .def_property_readonly("largest_free_sphere_axes", array_of(&PoresGroup::largest_free_sphere_axes),
                             "the same along a, b, c (0 where none does)")
      .def_property_readonly("psd_edges", array_of(&PoresGroup::psd_edges), "diameter bin edges, A")
      .def_property_readonly("psd_volumes", array_of(&PoresGroup::psd_volumes),
                             "free volume per bin whose largest containing empty sphere has that diameter");

  // `atoms` is declared none(false), so passing None is refused during argument conversion; the
  // body dereferences the pointer without a test of its own. The options after it are
  // keyword-only, and `probe` has no default, so a caller has to name a radius.
  m.def(
      "pores",
      [](std::shared_ptr<core::Atoms> atoms, double probe, const py::object& cutoff_radii, int resolution,
         double bin_width) {
        cavity::PoreSettings settings;
        settings.probe_radius = probe;
        // The radii argument may be a number, a dict or None, so it is turned into its C++ setting
        // here, before the run starts. The computation then works with C++ values only and has no
        // need of the Python object.
        settings.radii = cutoff_radii_setting(cutoff_radii);
        settings.resolution = resolution;
        settings.bin_width = bin_width;
        // The record is allocated first and filled by assignment inside the callback, because the
        // result leaves run_interruptible through the captured pointer. If the run ends in an
        // exception, the return below is not reached and the caller receives no half-filled
        // record.
        auto result = std::make_shared<PoresGroup>();
        run_interruptible([&](util::Progress& progress) { *result = cavity::pore_analysis(*atoms, settings, progress); });
        return result;
      },
      py::arg("atoms").none(false), py::kw_only(), py::arg("probe"), py::arg("cutoff_radii") = py::none(),
      py::arg("resolution") = 128, py::arg("bin_width") = 0.1,
      "Pore space for a probe of radius `probe` (A) on a grid of `resolution` points along the longest cell "
      "axis; cutoff_radii are the atom radii, one number or {'Si': 0.4, 'O': 1.35} (default 2.8 for every "
      "atom). Returns a PoresResult. Ctrl+C raises KeyboardInterrupt.");

  m.def(
      "save_pores",
      [](const std::filesystem::path& path, const core::Atoms& atoms, const PoresGroup& result) {
        // The outcome names a kept file only when an older one had to be set aside. Its path is
        // returned as a string, otherwise the empty optional reaches Python as None. The atoms are
        // passed along with the result so that the file can be matched to its structure.
        const auto outcome = core::save_analysis<core::StoredPores>(path, atoms, result);
        return outcome.kept ? std::optional<std::string>(outcome.kept->path.string()) : std::nullopt;
      },
      py::arg("path"), py::arg("atoms"), py::arg("result"),
      "Stores the result as the pores group of the results file at `path`; returns the path an older file of "
      "another structure was kept under, if any.");
}

}  // namespace vitrel::python
