// Cavity computation: domains, surface-based and centre-based cavities with
// their volumes, areas and gyration shape parameters.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "computation/cavity/cavity.hpp"
#include "core/cavity_results.hpp"
#include "core/errors.hpp"
#include "core/results_file.hpp"
#include "python/arrays.hpp"
#include "python/bindings.hpp"
#include "python/interrupt.hpp"

namespace vitrel::python {

namespace {

using core::CavitiesBase;

// Two overloads let field() serve both kinds of member: a plain vector gives an array even when it
// is empty, while an optional gives None as long as it is absent.
py::object optional_or_view(const std::vector<double>& values, py::handle owner) { return view(values, owner); }
template <class T>
py::object optional_or_view(const std::optional<T>& value, py::handle owner) {
  return optional_view(value, owner);
}

// Makes a property getter from a pointer to a CavitiesBase member. The getter takes the Python
// object itself and not a C++ reference, because the array views need that object as their owner:
// an array taken from a record keeps the record alive. Member is deduced, so vectors and optionals
// both fit, and the overload is chosen at compile time.
template <class Member>
auto field(Member CavitiesBase::*member) {
  return [member](py::object self) { return optional_or_view(self.cast<const CavitiesBase&>().*member, self); };
}

// The way back from radii_setting: a single radius becomes a float, a map becomes a dict, and the
// empty alternative becomes None.
py::object radii_object(const core::CutoffRadiiSetting& radii) {
  if (const double* r = std::get_if<double>(&radii)) return py::cast(*r);
  if (const auto* map = std::get_if<std::map<std::string, double>>(&radii)) return py::cast(*map);
  return py::none();
}

// Accepts None, a dict or a number, tried in that order. A failed cast is swallowed on purpose so
// that it ends in the TypeError below, which names the accepted forms, instead of pybind11's
// general cast message.
core::CutoffRadiiSetting radii_setting(const py::object& radii) {
  if (radii.is_none()) return std::monostate{};
  try {
    if (py::isinstance<py::dict>(radii)) return radii.cast<std::map<std::string, double>>();
    // Python's bool is a kind of int, so without this test True would pass as a radius of 1.0; it
    // falls through to the TypeError instead.
    if (!py::isinstance<py::bool_>(radii)) return radii.cast<double>();
  } catch (const py::cast_error&) {
  }
  throw py::type_error("cutoff_radii must be None, a number or a dict of element symbol to number, not " +
                       std::string(py::str(py::type::of(radii).attr("__name__"))));
}

}  // namespace

// Gives code outside this source file the same conversion, since radii_setting has internal
// linkage.
core::CutoffRadiiSetting cutoff_radii_setting(const py::object& radii) { return radii_setting(radii); }

// The order of registration matters: pybind11 needs CavitiesBase to be known before Domains and
// Cavities can name it as their base. All three are held by shared_ptr, as pybind11 wants a base
// and its derived classes to use the same kind of holder.
void bind_cavities(py::module_& m) {
  py::class_<CavitiesBase, std::shared_ptr<CavitiesBase>>(
      m, "CavitiesBase", "Fields shared by domains and cavities; gyration fields are None when not computed.")
      .def_readonly("number", &CavitiesBase::number)
      .def_property_readonly("volumes", field(&CavitiesBase::volumes), "cubic Angstrom")
      .def_property_readonly("surface_areas", field(&CavitiesBase::surface_areas), "square Angstrom")
      .def_property_readonly("mass_centers", field(&CavitiesBase::mass_centers))
      .def_property_readonly("squared_gyration_radii", field(&CavitiesBase::squared_gyration_radii))
      .def_property_readonly("asphericities", field(&CavitiesBase::asphericities))
      .def_property_readonly("acylindricities", field(&CavitiesBase::acylindricities))
      .def_property_readonly("anisotropies", field(&CavitiesBase::anisotropies))
      .def_property_readonly("characteristic_radii", field(&CavitiesBase::characteristic_radii))
      .def_property_readonly(
          "spheres", [](const CavitiesBase& c) { return std::string(core::to_string(c.sphere_grid.mode())); },
          "'exact' (true atom centres and radii) or 'grid' (centres on grid points, radii in whole steps; also "
          "every record stored before the mode was kept).")
      .def_property_readonly(
          "step_length", [](const CavitiesBase& c) { return c.sphere_grid.step_length; },
          "Grid step in Angstrom, None when not recorded.")
      .def_property_readonly(
          "grid_radii",
          [](const CavitiesBase& c) {
            // Built anew on each access, so changing the dict in Python does not change the
            // record.
            std::map<std::string, double> radii(c.sphere_grid.radii.begin(), c.sphere_grid.radii.end());
            return radii;
          },
          "Per element the radius (Angstrom) the grid points were judged by; empty when not recorded.")
      .def_property_readonly(
          "triangles",
          [](const CavitiesBase& c) {
            // The list and its arrays are copies, made on each access; unlike the views they can
            // be written to and do not depend on the record.
            py::list out;
            for (std::size_t i = 0; i < c.mesh_count(); ++i) {
              const auto& mesh = c.mesh(i);
              py::array_t<double> a({static_cast<py::ssize_t>(2), static_cast<py::ssize_t>(mesh.triangle_count()),
                                     py::ssize_t{3}, py::ssize_t{3}});
              // Works as one flat copy because the values are taken to lie in the array's
              // row-major order: all vertices, then all normals. Ten triangles make 2 x 10 x 3 x 3
              // = 180 numbers, the first 90 being vertices. The values must not outnumber the
              // array's elements, or the copy would run past its end.
              std::copy(mesh.values.begin(), mesh.values.end(), a.mutable_data());
              out.append(a);
            }
            return out;
          },
          "Per object a (2, T, 3, 3) array: triangle vertices, then vertex normals.");
  py::class_<core::Domains, CavitiesBase, std::shared_ptr<core::Domains>>(m, "Domains")
      .def_property_readonly("centers",
                             [](const core::Domains& d) {
                               // The centres are copied one by one into 32-bit integers. Without
                               // domains the array has shape (0, 3), so code that indexes its
                               // columns still works.
                               py::array_t<std::int32_t> a({static_cast<py::ssize_t>(d.centers.size()), py::ssize_t{3}});
                               for (std::size_t i = 0; i < d.centers.size(); ++i)
                                 for (int k = 0; k < 3; ++k) a.mutable_at(i, k) = d.centers[i][k];
                               return a;
                             })
      .def_property_readonly("critical_domains", [](const core::Domains& d) { return copy_of(d.critical_domains); });
  py::class_<core::Cavities, CavitiesBase, std::shared_ptr<core::Cavities>>(m, "Cavities")
      .def_readonly("multicavities", &core::Cavities::multicavities, "Member domains of each cavity.");

  // Record views keep the Cavity (their owner) alive.
  py::class_<cavity::Cavity, std::shared_ptr<cavity::Cavity>>(m, "Cavity", "Cavity results of one structure.")
      .def_readonly("atoms", &cavity::Cavity::atoms)
      .def_readonly("resolution", &cavity::Cavity::resolution)
      .def_property_readonly("cutoff_radii", [](const cavity::Cavity& c) { return radii_object(c.cutoff_radii); })
      .def_property_readonly("domains", &cavity::Cavity::domains, py::return_value_policy::reference_internal)
      .def_property_readonly("surface_cavities", &cavity::Cavity::surface_cavities,
                             py::return_value_policy::reference_internal)
      .def_property_readonly("center_cavities", &cavity::Cavity::center_cavities,
                             py::return_value_policy::reference_internal);

  m.def(
      "cavities",
      [](std::shared_ptr<core::Atoms> atoms, int resolution, const py::object& cutoff_radii, bool gyration,
         std::optional<std::filesystem::path> cache_directory, bool force, const std::string& spheres) {
        // Parsed first, so a wrong word raises ValueError before a Cavity is made or anything is
        // computed.
        const auto mode = core::parse_spheres(spheres);
        if (!mode) throw core::ValueError("spheres must be 'exact' or 'grid', not '" + spheres + "'");
        auto result = std::make_shared<cavity::Cavity>(atoms);
        cavity::CavityParameters parameters;
        parameters.resolution = resolution;
        // The Python argument becomes a plain C++ value here, before the calculation starts, so
        // the parameters handed to calculate hold no Python object.
        parameters.cutoff_radii = radii_setting(cutoff_radii);
        parameters.gyration_tensor_parameters = gyration;
        parameters.cache_directory = cache_directory;
        parameters.force = force;
        parameters.spheres = *mode;
        // Drops the calculation's messages; a Python caller learns the outcome from the returned
        // object or an exception.
        parameters.messenger = [](const std::string&, int) {};
        // calculate fills the result in place. If it throws, the return is not reached and the
        // caller gets no partly filled Cavity.
        run_interruptible([&](util::Progress& progress) { result->calculate(parameters, progress); });
        return result;
      },
      py::arg("atoms").none(false), py::kw_only(), py::arg("resolution") = 64, py::arg("cutoff_radii") = py::none(),
      py::arg("gyration") = true, py::arg("cache_directory") = py::none(), py::arg("force") = false,
      py::arg("spheres") = "exact",
      "Domains and cavities at a grid resolution; cutoff_radii is one radius or {'Si': 2.0, ...} "
      "(default 2.8 for every atom). spheres='exact' judges every grid point by the true atom centres and radii, "
      "'grid' moves the centres to grid points and rounds the radii to whole steps. ValueError when the grids would not fit into the available memory, or "
      "(unless force=True) for a grid step below 1/200 of the smallest radius. Ctrl+C raises KeyboardInterrupt.");

  m.def(
      "save_cavities",
      [](const std::filesystem::path& path, const cavity::Cavity& c) {
        // Both are dereferenced below, so both must be present; a Cavity lacking either is refused
        // before the results file is touched.
        if (!c.domains() || !c.resolution) throw core::ValueError("no cavity results to save");
        // The setting is taken from the results themselves and not from arguments, so the stored
        // resolution and radii are those the Cavity carries.
        core::CavitySetting setting{*c.resolution, c.cutoff_radii};
        // Either kind of cavity may be missing: a null pointer is passed on as an empty optional,
        // while a present record is copied into one.
        const auto* surface = c.surface_cavities();
        const auto* center = c.center_cavities();
        core::replace_cavities(path, *c.atoms, setting, *c.domains(),
                               surface ? std::optional<core::Cavities>(*surface) : std::nullopt,
                               center ? std::optional<core::Cavities>(*center) : std::nullopt);
      },
      py::arg("path"), py::arg("cavity"),
      "Replaces cavity_setting, domains, critical_domains and the cavity groups of a results file.");
}

}  // namespace vitrel::python
