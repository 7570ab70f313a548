// Pair statistics, coordination numbers, bond angles, polyhedra and
// composition, with the result records the results file stores.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "computation/bond_angles.hpp"
#include "computation/composition.hpp"
#include "computation/coordination.hpp"
#include "computation/pair_distribution.hpp"
#include "computation/polyhedra.hpp"
#include "core/analysis_groups.hpp"
#include "core/errors.hpp"
#include "pipeline/frame_analyses.hpp"
#include "pipeline/pdf_parameter_fields.hpp"
#include "python/arrays.hpp"
#include "python/bindings.hpp"
#include "python/interrupt.hpp"

namespace vitrel::python {

namespace {

using core::BondAngleGroup;
using core::CoordinationNumberGroup;
using core::PdfGroup;
using core::TetrahedraGroup;

// A read-only numpy property over a member of the record.
template <class Record, class Member>
auto array_property(Member Record::*member) {
  return [member](py::object self) { return view(self.cast<const Record&>().*member, self); };
}

// A result over frames as the results file keeps it (`frames_pdf`, ...).
template <class R>
void bind_frames_record(py::module_& m, const char* name) {
  using G = core::FramesGroup<R>;
  py::class_<G, std::shared_ptr<G>>(m, name, "The mean over frames, the frames (from 0) and each frame's result.")
      .def_property_readonly("frames", [](const G& g) { return g.frames; })
      .def_property_readonly("mean", [](const G& g) { return std::make_shared<R>(g.mean); })
      .def_property_readonly("per_frame", [](const G& g) {
        std::vector<std::shared_ptr<R>> out;
        for (const auto& f : g.per_frame) out.push_back(std::make_shared<R>(f));
        return out;
      });
}

void bind_records(py::module_& m) {
  py::class_<PdfGroup, std::shared_ptr<PdfGroup>>(
      m, "PdfResult", "Pair distribution functions and structure factors; arrays are read-only views.")
      .def_readonly("dr", &PdfGroup::dr)
      .def_readonly("dq", &PdfGroup::dq)
      .def_readonly("qmin", &PdfGroup::qmin)
      .def_readonly("qmax", &PdfGroup::qmax)
      .def_readonly("rmax", &PdfGroup::rmax, "where the pairs stopped short of the half box (S(Q) then comes from a "
                                              "truncated g(r)); None for the full g(r)")
      .def_property_readonly("r", array_property(&PdfGroup::r))
      .def_property_readonly("q", array_property(&PdfGroup::q))
      .def_property_readonly("partial_gr", array_property(&PdfGroup::partial_gr), "(nr, pairs)")
      .def_property_readonly("gr_neutron", array_property(&PdfGroup::gr_neutron))
      .def_property_readonly("partial_sq", array_property(&PdfGroup::partial_sq), "(nq, pairs)")
      .def_property_readonly("sq_neutron", array_property(&PdfGroup::sq_neutron))
      .def_property_readonly("sq_xray", array_property(&PdfGroup::sq_xray))
      .def_property_readonly("Gr_neutron", array_property(&PdfGroup::Gr_neutron))
      .def_property_readonly("Tr_neutron", array_property(&PdfGroup::Tr_neutron))
      .def_property_readonly("Nr_neutron", array_property(&PdfGroup::Nr_neutron));

  py::class_<CoordinationNumberGroup, std::shared_ptr<CoordinationNumberGroup>>(m, "CoordinationNumberResult")
      .def_readonly("elems", &CoordinationNumberGroup::elements)
      .def_property_readonly("coord_num", array_property(&CoordinationNumberGroup::coord_num))
      .def_property_readonly("list_counts", array_property(&CoordinationNumberGroup::list_counts),
                             "(elements, coordination numbers) counts as floats");

  py::class_<BondAngleGroup, std::shared_ptr<BondAngleGroup>>(m, "BondAngleResult")
      .def_readonly("nth", &BondAngleGroup::nth)
      .def_readonly("trios", &BondAngleGroup::trios)
      .def_property_readonly("cth", array_property(&BondAngleGroup::cth), "bin angles in degrees (nth + 1)")
      .def_property_readonly("ncth", array_property(&BondAngleGroup::ncth), "(triplets, nth + 1)");

  py::class_<TetrahedraGroup, std::shared_ptr<TetrahedraGroup>>(m, "TetrahedraResult")
      .def_property_readonly("list_q",
                             [](const TetrahedraGroup& t) {
                               py::list out;
                               for (const auto& q : t.list_q) out.append(copy_of(q));
                               return out;
                             })
      .def_property_readonly("list_idx_center",
                             [](const TetrahedraGroup& t) {
                               py::list out;
                               for (const auto& idx : t.list_idx_center) out.append(copy_of(idx));
                               return out;
                             })
      .def_property_readonly("list_cc_dist", [](const TetrahedraGroup& t) {
        py::list out;
        for (const auto& cc : t.list_cc_dist) out.append(py::make_tuple(cc.center, cc.corner, cc.max_distance));
        return out;
      });
  bind_frames_record<PdfGroup>(m, "PdfFramesResult");
  bind_frames_record<CoordinationNumberGroup>(m, "CoordinationNumberFramesResult");
  bind_frames_record<BondAngleGroup>(m, "BondAngleFramesResult");
}

std::vector<computation::CenterCorner> center_corners(
    const std::vector<std::tuple<std::string, std::string, double>>& list) {
  std::vector<computation::CenterCorner> pairs;
  for (const auto& [center, corner, distance] : list) {
    computation::CenterCorner cc;
    cc.center = center;
    cc.corner = corner;
    cc.max_distance = distance;
    pairs.push_back(cc);
  }
  return pairs;
}

using Path = std::filesystem::path;

template <class Group>
std::shared_ptr<Group> shared(std::optional<Group> group) {
  if (!group) return nullptr;
  return std::make_shared<Group>(std::move(*group));
}

// The outcome of a group replacement: the path a kept older file got, if any.
py::object kept_path(const core::UpdateOutcome& outcome) {
  if (!outcome.kept) return py::none();
  return py::cast(outcome.kept->path.string());
}

}  // namespace

void bind_statistics(py::module_& m) {
  bind_records(m);

  const computation::PDFParameters defaults;
  m.def(
      "pdf",
      [](const core::Atoms& atoms, double dr, double dq, double qmin, double qmax, std::optional<double> rmax) {
        auto result = std::make_shared<PdfGroup>();
        run_interruptible([&](util::Progress& progress) {
          *result = computation::calculate_pdf(atoms, {dr, dq, qmin, qmax, rmax}, progress);
        });
        return result;
      },
      py::arg("atoms"), py::kw_only(), py::arg("dr") = defaults.dr, py::arg("dq") = defaults.dq,
      py::arg("qmin") = defaults.qmin, py::arg("qmax") = defaults.qmax, py::arg("rmax") = py::none(),
      "Partial and total g(r), neutron and X-ray S(Q), G(r), T(r), N(r). rmax: pairs only up to that distance "
      "(cell lists, linear in the atoms; result.rmax says the S(Q) is from a truncated g(r)). ValueError for bad "
      "steps or ranges, KeyError for an element without scattering data.");

  // The analysis classes of the package take their defaults from here.
  m.def(
      "pdf_defaults",
      [] {
        py::dict values;
        for (const auto& field : pipeline::pdf_parameter_fields)
          values[field.key] = computation::PDFParameters{}.*field.member;
        return values;
      },
      "The grid parameters pdf uses when none are given: {'dr': ..., 'dq': ..., 'qmin': ..., 'qmax': ...}.");

  m.def(
      "coordination_numbers",
      [](const core::Atoms& atoms) {
        return std::make_shared<CoordinationNumberGroup>(computation::coordination_numbers(atoms));
      },
      py::arg("atoms"), "Atoms of each element with each number of bonds; ValueError without bonds.");

  m.def(
      "bond_angles",
      [](const core::Atoms& atoms, int bins, bool norm_sin) {
        auto result = std::make_shared<BondAngleGroup>();
        run_interruptible([&](util::Progress& progress) {
          *result = computation::bond_angle_group(atoms, bins, norm_sin, progress);
        });
        return result;
      },
      py::arg("atoms"), py::kw_only(), py::arg("bins") = 100, py::arg("norm_sin") = true,
      "Bond-angle distributions of the triplets that occur; rows sum to 1 (divided by sin theta with norm_sin).");
  m.def("triplet_names_text", &computation::triplet_names_text, py::arg("trios"));

  // Equal-weight means over frames, as `vitrel-cli ... --frames` averages.
  auto values = [](const auto& list) {
    std::vector<std::decay_t<decltype(*list.front())>> out;
    for (const auto& item : list) out.push_back(*item);
    return out;
  };
  m.def(
      "average_pdf",
      [values](const std::vector<std::shared_ptr<PdfGroup>>& frames) {
        return std::make_shared<PdfGroup>(pipeline::average_pdf(values(frames)));
      },
      py::arg("frames"), "The frames' functions averaged point by point (r cut to the shortest frame's).");
  m.def(
      "average_coordination_numbers",
      [values](const std::vector<std::shared_ptr<CoordinationNumberGroup>>& frames) {
        return std::make_shared<CoordinationNumberGroup>(pipeline::average_coordination(values(frames)));
      },
      py::arg("frames"), "Mean atoms per frame with each number of bonds.");
  m.def(
      "average_bond_angles",
      [values](const std::vector<std::shared_ptr<BondAngleGroup>>& frames) {
        return std::make_shared<BondAngleGroup>(pipeline::average_bond_angles(values(frames)));
      },
      py::arg("frames"), "The frames' distributions averaged bin by bin.");

  m.def(
      "polyhedra",
      [](const core::Atoms& atoms, const std::string& center, const std::string& around, double rmax) {
        py::list out;
        for (const auto& p : computation::polyhedra(atoms, center, around, rmax)) {
          const auto q = p.q();
          out.append(py::make_tuple(p.center, copy_of(p.neighbors), q ? py::cast(*q) : py::none()));
        }
        return out;
      },
      py::arg("atoms"), py::arg("center"), py::arg("around"), py::arg("rmax"),
      "One (centre, corner indices, q) per atom of element `center`; q is None unless there are four corners.");

  m.def(
      "tetrahedral_order",
      [](const core::Atoms& atoms, const std::vector<std::tuple<std::string, std::string, double>>& list_cc_dist) {
        return std::make_shared<TetrahedraGroup>(computation::tetrahedral_order(atoms, center_corners(list_cc_dist)));
      },
      py::arg("atoms"), py::arg("list_cc_dist"),
      "For each (centre, corner, largest distance): q values and centres of the four-cornered polyhedra.");
  m.def("tetrahedra_count_message", [](const std::string& center, const std::string& corner, std::size_t count) {
    computation::CenterCorner cc;
    cc.center = center;
    cc.corner = corner;
    return computation::tetrahedra_count_message(cc, count);
  });

  m.def(
      "molar_mass",
      [](const std::string& compound, std::optional<int> decimal_places) {
        return computation::molar_mass(compound, decimal_places).molar_mass;
      },
      py::arg("compound"), py::arg("decimal_places") = py::none(),
      "Molar mass in g/mol of a formula such as 'SiO2' or 'Na2O·2SiO2'.");
  m.def(
      "formula_atoms", [](const std::string& compound) { return computation::molar_mass(compound).atoms; },
      py::arg("compound"), "Atoms in one formula unit.");
  m.def(
      "density",
      [](const std::string& compound, double num_density) {
        const auto unit = computation::molar_mass(compound);
        return computation::num2dense(unit.molar_mass, unit.atoms, num_density);
      },
      py::arg("compound"), py::arg("num_density"), "Mass density (g/cm^3) from a number density (atoms/A^3).");
  m.def(
      "num_density",
      [](const std::string& compound, double density) {
        const auto unit = computation::molar_mass(compound);
        return computation::dens2num(unit.molar_mass, unit.atoms, density);
      },
      py::arg("compound"), py::arg("density"), "Number density (atoms/A^3) from a mass density (g/cm^3).");

  // Group by group replacement in a results file, and reading a group back.
  m.def("save_pdf", [](const Path& path, const core::Atoms& atoms, const PdfGroup& g) {
    return kept_path(core::save_pdf(path, atoms, g));
  });
  m.def("save_coordination_number", [](const Path& path, const core::Atoms& atoms, const CoordinationNumberGroup& g) {
    return kept_path(core::save_coordination_number(path, atoms, g));
  });
  m.def("save_bond_angle", [](const Path& path, const core::Atoms& atoms, const BondAngleGroup& g) {
    return kept_path(core::save_bond_angle(path, atoms, g));
  });
  m.def("save_tetrahedra", [](const Path& path, const core::Atoms& atoms, const TetrahedraGroup& g) {
    return kept_path(core::save_tetrahedra(path, atoms, g));
  });
  m.def("load_pdf", [](const Path& path) { return shared(core::load_pdf(path)); });
  m.def("load_coordination_number", [](const Path& path) { return shared(core::load_coordination_number(path)); });
  m.def("load_bond_angle", [](const Path& path) { return shared(core::load_bond_angle(path)); });
  m.def("load_tetrahedra", [](const Path& path) { return shared(core::load_tetrahedra(path)); });
}

}  // namespace vitrel::python
