// Pair statistics, coordination numbers, bond angles, polyhedra and
// composition, with the result records the results file stores.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "computation/bond_angles.hpp"
#include "computation/composition.hpp"
#include "computation/coordination.hpp"
#include "computation/diffraction_functions.hpp"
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
  // The member pointer is captured by value, so one template serves every array member of a
  // record. view() gets the member and the Python object that owns it, which is why the getter
  // takes `self` as a py::object.
  return [member](py::object self) { return view(self.cast<const Record&>().*member, self); };
}

// A result over frames as the results file keeps it (`frames_pdf`, ...).
template <class R>
void bind_frames_record(py::module_& m, const char* name) {
  using G = core::FramesGroup<R>;
  // Instantiated once per record type. The mean is copied into a new shared record at each access,
  // so its arrays remain usable after the frames object is gone; keep it in a variable when
  // reading several of its members.
  py::class_<G, std::shared_ptr<G>>(m, name, "The mean over frames, the frames (from 0) and each frame's result.")
      .def_property_readonly("frames", [](const G& g) { return g.frames; })
      .def_property_readonly("mean", [](const G& g) { return std::make_shared<R>(g.mean); })
      .def_property_readonly("per_frame", [](const G& g) {
        // Each frame's record is copied too, in stored order, so entry i belongs to frames[i].
        // Reading this property inside a loop would repeat all those copies.
        std::vector<std::shared_ptr<R>> out;
        for (const auto& f : g.per_frame) out.push_back(std::make_shared<R>(f));
        return out;
      });
}

void bind_records(py::module_& m) {
  // The shared_ptr holder matches the pointers that pdf(), load_pdf() and average_pdf() return, so
  // one record can be held by Python and C++ without a copy. Members bound with def_readonly are
  // plain values, while those using array_property are views that depend on the record.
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
      .def_property_readonly("Nr_neutron", array_property(&PdfGroup::Nr_neutron))
      .def_property_readonly("partial_sq_ashcroft_langreth", array_property(&PdfGroup::partial_sq_ashcroft_langreth),
                             "(nq, pairs): delta_ab + sqrt(c_a c_b) (S_ab - 1) of the Faber-Ziman partial_sq")
      .def_property_readonly("sq_bhatia_thornton", array_property(&PdfGroup::sq_bhatia_thornton),
                             "(nq, 3): S_NN, S_NC, S_CC; no columns unless there are two element types")
      .def_property_readonly("weights_neutron", array_property(&PdfGroup::weights_neutron),
                             "(pairs): normalised neutron weights (2 - d_ab) c_a c_b b_a b_b / <b>^2")
      .def_property_readonly("weights_xray", array_property(&PdfGroup::weights_xray),
                             "(nq, pairs): X-ray weights (2 - d_ab) c_a c_b f_a(Q) f_b(Q) / <f(Q)>^2");

  // The member `elements` appears in Python as `elems`. The rows of list_counts follow that list,
  // and its columns follow coord_num.
  py::class_<CoordinationNumberGroup, std::shared_ptr<CoordinationNumberGroup>>(m, "CoordinationNumberResult")
      .def_readonly("elems", &CoordinationNumberGroup::elements)
      .def_property_readonly("coord_num", array_property(&CoordinationNumberGroup::coord_num))
      .def_property_readonly("list_counts", array_property(&CoordinationNumberGroup::list_counts),
                             "(elements, coordination numbers) counts as floats");

  // With nth bins there are nth + 1 angles, so the default of 100 bins gives 101 values in `cth`
  // and in each row of `ncth`. The rows follow `trios`.
  py::class_<BondAngleGroup, std::shared_ptr<BondAngleGroup>>(m, "BondAngleResult")
      .def_readonly("nth", &BondAngleGroup::nth)
      .def_readonly("trios", &BondAngleGroup::trios)
      .def_property_readonly("cth", array_property(&BondAngleGroup::cth), "bin angles in degrees (nth + 1)")
      .def_property_readonly("ncth", array_property(&BondAngleGroup::ncth), "(triplets, nth + 1)");

  // The lists hold one array per centre-corner pair, and these arrays can differ in length, so
  // they cannot form a single rectangular view. They are returned as Python lists of copied arrays
  // instead.
  py::class_<TetrahedraGroup, std::shared_ptr<TetrahedraGroup>>(m, "TetrahedraResult")
      .def_property_readonly("list_q",
                             [](const TetrahedraGroup& t) {
                               py::list out;
                               for (const auto& q : t.list_q) out.append(copy_of(q));
                               return out;
                             })
      .def_property_readonly("list_idx_center",
                             [](const TetrahedraGroup& t) {
                               // Built in the same order as list_q, so position i in both lists
                               // refers to the same centre-corner pair.
                               py::list out;
                               for (const auto& idx : t.list_idx_center) out.append(copy_of(idx));
                               return out;
                             })
      .def_property_readonly("list_cc_dist", [](const TetrahedraGroup& t) {
        // The tuples have the (centre, corner, largest distance) order that tetrahedral_order()
        // accepts, so the list can be passed straight back to repeat an analysis.
        py::list out;
        for (const auto& cc : t.list_cc_dist) out.append(py::make_tuple(cc.center, cc.corner, cc.max_distance));
        return out;
      });

  using core::NetworkGroup;
  // The record form of the connectivity, as opposed to the dict that network() builds. In
  // `linkage` the formers are positions in `formers` and not names, since all five columns share
  // one integer table.
  py::class_<NetworkGroup, std::shared_ptr<NetworkGroup>>(
      m, "NetworkResult", "The stored network group; arrays are read-only views, -1 where an entry does not apply.")
      .def_readonly("formers", &NetworkGroup::formers)
      .def_readonly("anions", &NetworkGroup::anions)
      .def_property_readonly("q", array_property(&NetworkGroup::q), "per atom: n of Q^n of a former")
      .def_property_readonly("anion_formers", array_property(&NetworkGroup::anion_formers),
                             "per atom: formers bonded to an anion")
      .def_property_readonly("q_counts", array_property(&NetworkGroup::q_counts), "(formers, n_max + 1)")
      .def_property_readonly("anions_around", array_property(&NetworkGroup::anions_around), "per former element")
      .def_property_readonly("bridging_around", array_property(&NetworkGroup::bridging_around), "per former element")
      .def_property_readonly("linkage", array_property(&NetworkGroup::linkage),
                             "(pairs, 5): former a, former b, corner, edge, face");

  using core::VoronoiGroup;
  // Holds per-atom values only; the per-element statistics and the cell volume are part of the
  // dict that voronoi() returns.
  py::class_<VoronoiGroup, std::shared_ptr<VoronoiGroup>>(m, "VoronoiResult",
                                                          "The stored voronoi group; arrays are read-only views.")
      .def_property_readonly("volumes", array_property(&VoronoiGroup::volumes), "per atom, A^3")
      .def_property_readonly("radii", array_property(&VoronoiGroup::radii), "per atom, A");

  // These come after the single-result classes because pybind11 writes a function's signature when
  // it is defined: with the record already registered, the help text shows its Python name in
  // place of a C++ type.
  bind_frames_record<PdfGroup>(m, "PdfFramesResult");
  bind_frames_record<CoordinationNumberGroup>(m, "CoordinationNumberFramesResult");
  bind_frames_record<BondAngleGroup>(m, "BondAngleFramesResult");
}

// Converts the tuples Python passes into the records tetrahedral_order() takes. Order and
// duplicates are kept, so results can be matched to the input by position, and an empty list gives
// an empty vector.
std::vector<computation::CenterCorner> center_corners(
    const std::vector<std::tuple<std::string, std::string, double>>& list) {
  std::vector<computation::CenterCorner> pairs;
  for (const auto& [center, corner, distance] : list) {
    // Fields are assigned by name, so this does not depend on the order in which CenterCorner
    // declares them.
    computation::CenterCorner cc;
    cc.center = center;
    cc.corner = corner;
    cc.max_distance = distance;
    pairs.push_back(cc);
  }
  return pairs;
}

using Path = std::filesystem::path;

// Makes an optional record returnable to Python: an empty optional becomes a null pointer, which
// pybind11 shows as None. Otherwise the record is moved into shared ownership, which avoids
// copying its arrays.
template <class Group>
std::shared_ptr<Group> shared(std::optional<Group> group) {
  if (!group) return nullptr;
  return std::make_shared<Group>(std::move(*group));
}

// The outcome of a group replacement: the path a kept older file got, if any.
py::object kept_path(const core::UpdateOutcome& outcome) {
  // Most callers can ignore this value; a string means that an earlier file now lives under that
  // path.
  if (!outcome.kept) return py::none();
  return py::cast(outcome.kept->path.string());
}

}  // namespace

void bind_statistics(py::module_& m) {
  // The record classes are registered first so that the functions below, which take and return
  // them, show their Python names in the generated signatures.
  bind_records(m);

  // The values are read while the module is being initialised and converted to Python objects by
  // py::arg, so this local does not have to outlive the function. Taking them from PDFParameters
  // keeps the defaults in one place for C++ and Python.
  const computation::PDFParameters defaults;
  m.def(
      "pdf",
      [](const core::Atoms& atoms, double dr, double dq, double qmin, double qmax, std::optional<double> rmax) {
        // Allocated outside the callback and filled inside it, so the result survives the run.
        // When the run is interrupted the exception passes the return, and no empty record comes
        // back.
        auto result = std::make_shared<PdfGroup>();
        // The braces fill PDFParameters by position, so dr, dq, qmin, qmax and rmax have to stay
        // in the order its members are declared. The first four are all doubles, and the compiler
        // would not notice a swap.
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

  using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;
  // Makes a contiguous copy after checking the dimension. The lambdas below capture this helper by
  // value, because they are called long after bind_statistics has returned and its locals are
  // gone.
  const auto vector_from = [](const Array& a) {
    if (a.ndim() != 1) throw core::ValueError("a one-dimensional array is needed");
    return std::vector<double>(a.data(), a.data() + a.size());
  };
  // A flat copy, which relies on the Table storing its values row by row, like a numpy array in
  // its default order. For 2 rows and 3 columns, values[3] lands at [1, 0].
  const auto table_copy = [](const core::Table& t) {
    py::array_t<double> out({static_cast<py::ssize_t>(t.rows), static_cast<py::ssize_t>(t.columns)});
    std::copy(t.values.begin(), t.values.end(), out.mutable_data());
    return out;
  };
  // The inputs are copied to vectors first, and the result is a new array on the caller's r grid,
  // independent of any PdfResult.
  m.def(
      "transform_sq",
      [vector_from](const Array& q, const Array& sq, const Array& r, std::optional<double> qmax,
                    const std::string& window) {
        const auto qs = vector_from(q);
        // Has to come before qs.back(), which is undefined on an empty vector. That holds even
        // when the caller gives qmax, because the argument of value_or is evaluated either way.
        if (qs.empty()) throw core::ValueError("the Q grid is empty");
        return copy_of(computation::sq_to_Gr(qs, vector_from(sq), vector_from(r), qmax.value_or(qs.back()),
                                             computation::window_from_name(window)));
      },
      py::arg("q"), py::arg("sq"), py::arg("r"), py::kw_only(), py::arg("qmax") = py::none(),
      py::arg("window") = "none",
      "G(r) = (2/pi) int_{q[0]}^{qmax} Q [S(Q) - 1] M(Q) sin(Qr) dQ (trapezoid rule over the points Q <= qmax; "
      "qmax defaults to the last Q). window: 'none' or 'lorch' (M = sin(pi Q/qmax) / (pi Q/qmax)).");
  // The inverse direction of transform_sq. `rho` is keyword-only and has no default: g(r) alone
  // does not carry the density that the prefactor 4 pi rho needs.
  m.def(
      "transform_gr",
      [vector_from](const Array& r, const Array& gr, const Array& q, double rho, std::optional<double> rmax,
                    const std::string& window) {
        const auto rs = vector_from(r);
        // Same reason as for the Q grid: rs.back() is evaluated even when rmax is given, so an
        // empty grid must be refused first.
        if (rs.empty()) throw core::ValueError("the r grid is empty");
        return copy_of(computation::gr_to_sq(rs, vector_from(gr), vector_from(q), rho, rmax.value_or(rs.back()),
                                             computation::window_from_name(window)));
      },
      py::arg("r"), py::arg("gr"), py::arg("q"), py::kw_only(), py::arg("rho"), py::arg("rmax") = py::none(),
      py::arg("window") = "none",
      "S(Q) = 1 + (4 pi rho / Q) int_{r[0]}^{rmax} r [g(r) - 1] W(r) sin(Qr) dr (trapezoid rule over r <= rmax; "
      "rho in atoms/A^3). window: 'none' or 'lorch' (W = sin(pi r/rmax) / (pi r/rmax)).");
  // `frac` holds the concentrations c_a per element, while the columns of `partials` are pairs, so
  // their lengths differ: two elements give two fractions and three pair columns. For an unlike
  // pair with c = 1/3 and 2/3 and X = 1.5, the formula gives sqrt(2/9) * 0.5, about 0.236.
  m.def(
      "ashcroft_langreth",
      [table_copy](const Array& partials, const std::vector<double>& frac) {
        return table_copy(computation::ashcroft_langreth(table_from(partials), frac));
      },
      py::arg("partials"), py::arg("frac"),
      "delta_ab + sqrt(c_a c_b) (X_ab - 1) of Faber-Ziman partials (nq or nr, pairs): S(Q) or g(r).");
  // Takes the same kind of input as ashcroft_langreth but needs exactly two element types. The
  // output columns are number-number, number-concentration and concentration-concentration, and
  // not element pairs.
  m.def(
      "bhatia_thornton",
      [table_copy](const Array& partials, const std::vector<double>& frac) {
        return table_copy(computation::bhatia_thornton(table_from(partials), frac));
      },
      py::arg("partials"), py::arg("frac"),
      "NN, NC, CC columns of two-type Faber-Ziman partials (S(Q) or, for the real-space counterparts, g(r)).");
  // The text is assembled at run time because the list of keys comes from the computation library,
  // so a new key shows up in the Python help by itself. Static storage keeps the buffer behind
  // c_str() alive after this function returns.
  static const std::string model_function_doc =
      "(x, y) of a total function of a pdf result by key:\n\n" + computation::model_function_help() + "\n" +
      "Real-space functions come from the transform of S(Q) when qmax_transform or window is given.";
  m.def(
      "model_function",
      [](const core::Atoms& atoms, const PdfGroup& pdf, const std::string& key, std::optional<double> qmax_transform,
         std::optional<std::string> window) {
        // An empty choice means the stored real-space functions are used. Either option alone is
        // enough to create one: a window without a limit leaves the limit unset, and a limit
        // without a window means no damping.
        std::optional<computation::TransformChoice> transform;
        if (qmax_transform || window)
          transform = computation::TransformChoice{
              qmax_transform, window ? computation::window_from_name(*window) : computation::Window::None};
        // Composition is evaluated on the result's own Q grid, so Q-dependent values match its
        // rows. The atoms should therefore be the structure the pdf was computed from.
        const auto f = computation::model_function(pdf, computation::composition(atoms, pdf.q), key, transform);
        return py::make_tuple(copy_of(f.x), copy_of(f.y));
      },
      py::arg("atoms"), py::arg("pdf"), py::arg("key"), py::kw_only(), py::arg("qmax_transform") = py::none(),
      py::arg("window") = py::none(),
      model_function_doc.c_str());

  // The analysis classes of the package take their defaults from here.
  m.def(
      "pdf_defaults",
      [] {
        // Walks a table of keys and member pointers and reads each member from a
        // default-constructed PDFParameters. The dict thus follows both the table and the struct,
        // with no number repeated here.
        py::dict values;
        for (const auto& field : pipeline::pdf_parameter_fields)
          values[field.key] = computation::PDFParameters{}.*field.member;
        return values;
      },
      "The grid parameters pdf uses when none are given: {'dr': ..., 'dq': ..., 'qmin': ..., 'qmax': ...}.");

  m.def(
      "coordination_numbers",
      [](const core::Atoms& atoms) {
        // The computation returns its record by value, and it is moved into a shared pointer. This
        // call runs directly, without the interruptible wrapper that pdf and bond_angles use.
        return std::make_shared<CoordinationNumberGroup>(computation::coordination_numbers(atoms));
      },
      py::arg("atoms"), "Atoms of each element with each number of bonds; ValueError without bonds.");

  m.def(
      "bond_angles",
      [](const core::Atoms& atoms, int bins, bool norm_sin) {
        // Same pattern as in pdf: the callback assigns to a record created beforehand, and an
        // interrupted run returns nothing.
        auto result = std::make_shared<BondAngleGroup>();
        run_interruptible([&](util::Progress& progress) {
          *result = computation::bond_angle_group(atoms, bins, norm_sin, progress);
        });
        return result;
      },
      py::arg("atoms"), py::kw_only(), py::arg("bins") = 100, py::arg("norm_sin") = true,
      "Bond-angle distributions of the triplets that occur; rows sum to 1, with norm_sin divided by each bin's "
      "solid-angle share (cos low - cos high) / 2, so isotropic directions read 1.");
  // Bound by function pointer, since its argument and result convert without help.
  m.def("triplet_names_text", &computation::triplet_names_text, py::arg("trios"));

  // Equal-weight means over frames, as `vitrel-cli ... --frames` averages.
  auto values = [](const auto& list) {
    std::vector<std::decay_t<decltype(*list.front())>> out;
    for (const auto& item : list) out.push_back(*item);
    return out;
  };
  // The frames are copied before averaging, so the records Python holds stay unchanged and the
  // mean is a new object. `values` is captured by value because the binding outlives this scope.
  m.def(
      "average_pdf",
      [values](const std::vector<std::shared_ptr<PdfGroup>>& frames) {
        return std::make_shared<PdfGroup>(pipeline::average_pdf(values(frames)));
      },
      py::arg("frames"), "The frames' functions averaged point by point (r cut to the shortest frame's).");
  // Averages counts, so the result can be fractional: 10 and 11 atoms with four bonds give 10.5.
  // This is why the record keeps its counts as floats.
  m.def(
      "average_coordination_numbers",
      [values](const std::vector<std::shared_ptr<CoordinationNumberGroup>>& frames) {
        return std::make_shared<CoordinationNumberGroup>(pipeline::average_coordination(values(frames)));
      },
      py::arg("frames"), "Mean atoms per frame with each number of bonds.");
  // Every frame has equal weight. Bins are combined by position, so the frames should have been
  // computed with the same number of bins and the same norm_sin.
  m.def(
      "average_bond_angles",
      [values](const std::vector<std::shared_ptr<BondAngleGroup>>& frames) {
        return std::make_shared<BondAngleGroup>(pipeline::average_bond_angles(values(frames)));
      },
      py::arg("frames"), "The frames' distributions averaged bin by bin.");

  m.def(
      "polyhedra",
      [](const core::Atoms& atoms, const std::string& center, const std::string& around, double rmax) {
        // Results are gathered into a list of tuples, one per polyhedron in the order computed.
        // The neighbour indices are copied because the polyhedra themselves are gone once the call
        // returns.
        py::list out;
        for (const auto& p : computation::polyhedra(atoms, center, around, rmax)) {
          // q() returns an optional, so it is evaluated once and then tested. It is empty when
          // there are not four corners, and the tuple then carries None, which keeps such centres
          // in the list with their neighbours.
          const auto q = p.q();
          out.append(py::make_tuple(p.center, copy_of(p.neighbors), q ? py::cast(*q) : py::none()));
        }
        return out;
      },
      py::arg("atoms"), py::arg("center"), py::arg("around"), py::arg("rmax"),
      "One (centre, corner indices, q) per atom of element `center`; q is None unless there are four corners.");

  // Takes several centre-corner pairs in one call, where polyhedra() handles one, and returns a
  // record that save_tetrahedra() can store.
  m.def(
      "tetrahedral_order",
      [](const core::Atoms& atoms, const std::vector<std::tuple<std::string, std::string, double>>& list_cc_dist) {
        return std::make_shared<TetrahedraGroup>(computation::tetrahedral_order(atoms, center_corners(list_cc_dist)));
      },
      py::arg("atoms"), py::arg("list_cc_dist"),
      "For each (centre, corner, largest distance): q values and centres of the four-cornered polyhedra.");
  // Only the two element names are filled in, since the caller of this message has a count and no
  // distance to give. The wording comes from the computation library, so Python prints the same
  // sentence as other users of that function.
  m.def("tetrahedra_count_message", [](const std::string& center, const std::string& corner, std::size_t count) {
    computation::CenterCorner cc;
    cc.center = center;
    cc.corner = corner;
    return computation::tetrahedra_count_message(cc, count);
  });

  // With decimal_places of None the empty optional is passed on, so no number of places is imposed
  // here.
  m.def(
      "molar_mass",
      [](const std::string& compound, std::optional<int> decimal_places) {
        return computation::molar_mass(compound, decimal_places).molar_mass;
      },
      py::arg("compound"), py::arg("decimal_places") = py::none(),
      "Molar mass in g/mol of a formula such as 'SiO2' or 'Na2O·2SiO2'.");
  // Parses the formula just as molar_mass does and returns the other half of the result. For
  // 'SiO2' that is 3.
  m.def(
      "formula_atoms", [](const std::string& compound) { return computation::molar_mass(compound).atoms; },
      py::arg("compound"), "Atoms in one formula unit.");
  // Mass per volume needs the mass per atom, so the formula supplies both its molar mass and its
  // atom count. For SiO2, with 60.08 g/mol and 3 atoms, 0.066 atoms/A^3 is 0.066 * 60.08 / 3 /
  // 0.6022, about 2.19 g/cm^3. The factor 0.6022 is Avogadro's number times the 1e-24 cm^3 in one
  // A^3.
  m.def(
      "density",
      [](const std::string& compound, double num_density) {
        const auto unit = computation::molar_mass(compound);
        return computation::num2dense(unit.molar_mass, unit.atoms, num_density);
      },
      py::arg("compound"), py::arg("num_density"), "Mass density (g/cm^3) from a number density (atoms/A^3).");
  // The inverse of `density` with the same formula unit: 2.2 g/cm^3 of SiO2 is 2.2 * 0.6022 * 3 /
  // 60.08, about 0.066 atoms/A^3. The formula fixes only the ratio of mass to atoms, so 'SiO2' and
  // 'Si2O4' give the same answer.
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
  // Takes the TetrahedraResult that tetrahedral_order() returns, with its centre-corner pairs
  // included, so the stored group also says which distances were used.
  m.def("save_tetrahedra", [](const Path& path, const core::Atoms& atoms, const TetrahedraGroup& g) {
    return kept_path(core::save_tetrahedra(path, atoms, g));
  });
  // The loaders need no atoms. Each returns a new record, or None when the core loader yields no
  // group, so callers test for None instead of catching an exception. A loaded record has the same
  // Python class as a computed one and can be passed to the same functions.
  m.def("load_pdf", [](const Path& path) { return shared(core::load_pdf(path)); });
  m.def("load_coordination_number", [](const Path& path) { return shared(core::load_coordination_number(path)); });
  m.def("load_bond_angle", [](const Path& path) { return shared(core::load_bond_angle(path)); });
  m.def("load_tetrahedra", [](const Path& path) { return shared(core::load_tetrahedra(path)); });
}

}  // namespace vitrel::python
