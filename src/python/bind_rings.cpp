// Ring enumeration: the driver per ring kind and the ring records with their
// shape measures.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "computation/ring.hpp"
#include "computation/rings.hpp"
#include "core/errors.hpp"
#include "core/results_file.hpp"
#include "python/arrays.hpp"
#include "python/bindings.hpp"
#include "python/interrupt.hpp"

namespace vitrel::python {

namespace {

using computation::RingType;
using computation::RINGs;

// Names have to be lower case and complete; anything else raises a ValueError that lists the
// choices. Both calculate() and from_indices() go through here, so they accept the same four
// names.
RingType ring_type_from(const std::string& name) {
  if (name == "guttman") return RingType::GUTTMAN;
  if (name == "king") return RingType::KING;
  if (name == "primitive") return RingType::PRIMITIVE;
  if (name == "primitive_king") return RingType::PRIMITIVE_KING;
  throw core::ValueError("Unknown ring type '" + name + "'; choose guttman, king, primitive or primitive_king");
}

// Roundness or roughness; NaN for a cell without lattice vectors.
template <double (computation::Ring::*measure)()>
double shape(computation::Ring& ring) {
  // Only core::ValueError turns into NaN; any other exception still reaches Python. A NaN keeps
  // its place when shapes are gathered into an array, where an exception would stop the loop. The
  // ring is taken by non-const reference because the measures are non-const methods.
  try {
    return (ring.*measure)();
  } catch (const core::ValueError&) {
    return std::numeric_limits<double>::quiet_NaN();
  }
}

}  // namespace

void bind_rings(py::module_& m) {
  // No constructor is bound, so Python obtains rings from a driver. `indexes` hands out a copy, so
  // editing that array does not change the ring.
  py::class_<computation::Ring>(m, "Ring", "One ring: atom indices in ring order and its shape.")
      .def_property_readonly("indexes", [](const computation::Ring& r) { return copy_of(r.indexes); })
      .def_property_readonly("number", &computation::Ring::number, "Number of atoms.")
      .def_property_readonly("close", &computation::Ring::close, "True when the ring closes in real space.")
      .def_property_readonly("over_boundary", &computation::Ring::over_boundary)
      .def_property_readonly("roundness", &shape<&computation::Ring::roundness>)
      .def_property_readonly("roughness", &shape<&computation::Ring::roughness>)
      .def("__len__", &computation::Ring::number)
      .def("__repr__", [](const computation::Ring& r) { return "<Ring " + r.to_string() + ">"; });

  // The driver is constructed from a reference to the atoms, so keep_alive<1, 2> ties the atoms
  // (argument 2) to the new driver (argument 1). Without it Python could free the structure while
  // the driver is still in use. none(false) refuses None before the pointer is dereferenced.
  py::class_<RINGs, std::shared_ptr<RINGs>>(m, "RINGs", "Ring enumeration over the bond network of one structure.")
      .def(py::init([](std::shared_ptr<core::Atoms> atoms) { return std::make_shared<RINGs>(*atoms); }),
           py::arg("atoms").none(false), py::keep_alive<1, 2>())
      .def_property_readonly("ring_type",
                             [](const RINGs& d) -> py::object {
                               // The type is unset until rings have been calculated or loaded, and
                               // that state reads as None.
                               if (!d.ring_type) return py::none();
                               std::string name = computation::to_string(*d.ring_type);
                               // Lower-casing brings the name to the spelling the `ring_type`
                               // arguments use; an underscore passes through tolower unchanged.
                               for (auto& c : name) c = static_cast<char>(std::tolower(c));
                               return py::cast(name);
                             })
      .def_property_readonly(
          "rings",
          [](py::object self) {
            py::list out;
            // The loop variable must be a reference, since its address is what gets wrapped: the
            // Python objects point into the driver's own vector. reference_internal with `self`
            // keeps the driver alive as long as one of them exists, but does not pin the vector,
            // so take the list again after calculate() or keep_closed().
            for (auto& ring : self.cast<RINGs&>().rings)
              out.append(py::cast(&ring, py::return_value_policy::reference_internal, self));
            return out;
          },
          "The rings found (each valid while the driver is not recalculated).")
      .def(
          "calculate",
          [](RINGs& d, const std::string& ring_type, int cutoff_size, int num_parallel, bool force) {
            // The name is resolved before the run starts, so an unknown type fails at once and the
            // rings already held stay as they are.
            const RingType type = ring_type_from(ring_type);
            run_interruptible([&](util::Progress& progress) {
              // The options are built inside the callback because they point to the Progress
              // object, which exists only once run_interruptible calls it. That pointer is used
              // for this one call and not kept here.
              computation::RingOptions options;
              options.cutoff_size = cutoff_size;
              options.num_parallel = num_parallel;
              options.force = force;
              options.progress = &progress;
              d.calculate(type, options);
            });
            return d.rings.size();
          },
          py::arg("ring_type") = "guttman", py::kw_only(), py::arg("cutoff_size") = 24, py::arg("num_parallel") = 0,
          py::arg("force") = false,
          "Enumerates rings ('guttman', 'king', 'primitive', 'primitive_king'); num_parallel 0 runs serially, "
          "-1 on all but two processors. Returns the number of rings. ValueError for a bond graph with more than "
          "16 bonds on an atom unless force=True. Ctrl+C raises KeyboardInterrupt.")
      .def(
          "keep_closed", [](RINGs& d) { std::erase_if(d.rings, [](const computation::Ring& r) { return !r.close(); }); },
          "Drops the rings that do not close in real space.")
      .def("indices", [](const RINGs& d) {
        // Copies the indices into plain lists, which stay valid whatever later happens to the
        // driver, unlike the objects from `rings`.
        std::vector<std::vector<int>> out;
        for (const auto& r : d.rings) out.push_back(r.indexes);
        return out;
      }, "Atom indices of every ring.")
      .def_static(
          "from_indices",
          [](std::shared_ptr<core::Atoms> atoms, const std::string& ring_type, const std::vector<std::vector<int>>& rings) {
            // Fills a driver from known rings without running an enumeration. keep_alive<0, 1>
            // ties the atoms to the returned object, which is number 0 in pybind11's counting,
            // because a static method has no self.
            auto driver = std::make_shared<RINGs>(*atoms);
            driver->ring_type = ring_type_from(ring_type);
            for (const auto& indexes : rings) {
              // Size and index range are checked before the ring is built. Valid indices run from
              // 0 to number - 1, so with 6 atoms 5 passes and 6 is refused. An error on a later
              // ring discards the whole driver, so Python does not see a partial list.
              if (indexes.size() < 3)
                throw core::ValueError("a ring has at least 3 atoms, not " + std::to_string(indexes.size()));
              for (int v : indexes)
                if (v < 0 || v >= atoms->number) throw core::ValueError("ring atom index out of range");
              driver->rings.emplace_back(*atoms, indexes);
            }
            return driver;
          },
          py::arg("atoms").none(false), py::arg("ring_type"), py::arg("rings"), py::keep_alive<0, 1>(),
          "A driver holding given rings (as stored in a results file).");

  m.def(
      "save_rings",
      [](const std::filesystem::path& path, const core::Atoms& atoms,
         const std::vector<std::pair<std::string, std::vector<std::vector<int>>>>& groups) {
        // Each pair holds a group name and its rings as index lists. All pairs go into a single
        // call, so several ring kinds can be replaced together.
        core::replace_ring_groups(path, atoms, groups);
      },
      py::arg("path"), py::arg("atoms"), py::arg("groups"),
      "Replaces the ring groups ('rings_guttman', ...) and the bond table in one update.");
}

}  // namespace vitrel::python
