// Cells, the Atoms record and structure reading.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <filesystem>
#include <string>

#include "pipeline/frame_analyses.hpp"
#include "python/reading.hpp"
#include "core/atoms.hpp"
#include "core/cell.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "python/arrays.hpp"
#include "python/bindings.hpp"

namespace vitrel::python {

// Bridges Python and the core structure types: NumPy input is checked for shape and copied into
// core tables and positions, and cells, Atoms and the frame-reading functions are registered on
// the module. bind_structure drives the registration, cells before atoms, then the readers that
// return Atoms. Bulk arrays such as positions and radii go out as views that take the owning
// Python object along, while lattice vectors and bond lengths are built afresh on request. Input
// that fails a check here is reported through core exceptions such as ValueError or KeyError.
core::Table table_from(const py::array_t<double, py::array::c_style | py::array::forcecast>& array,
                       std::optional<std::size_t> columns) {
  // The dimension test comes first because shape(1) itself raises on a one-dimensional array.
  // Without `columns` any width passes; with columns = 2, a (5, 3) array is refused with "expected
  // a two-dimensional array with 2 columns".
  if (array.ndim() != 2 || (columns && static_cast<std::size_t>(array.shape(1)) != *columns))
    throw core::ValueError("expected a two-dimensional array" +
                           (columns ? " with " + std::to_string(*columns) + " columns" : std::string()));
  core::Table table;
  table.rows = static_cast<std::size_t>(array.shape(0));
  table.columns = static_cast<std::size_t>(array.shape(1));
  // The c_style and forcecast flags guarantee contiguous doubles in row order, so one flat range
  // copies the whole table. For a (2, 3) array, element (1, 0) lands at index 3 of `values`.
  table.values.assign(array.data(), array.data() + array.size());
  return table;
}

core::Positions positions_from(const py::array_t<double, py::array::c_style | py::array::forcecast>& array) {
  // An empty frame must still have the shape (0, 3); a plain empty list converts to a
  // one-dimensional array and is refused.
  if (array.ndim() != 2 || array.shape(1) != 3) throw core::ValueError("positions must be an (N, 3) array");
  core::Positions positions(array.shape(0), 3);
  // This flat copy relies on core::Positions keeping x, y, z of atom 0 first, then atom 1, just as
  // the C-ordered input does. With column-major storage it would still compile, but mix up the
  // coordinates silently.
  std::copy(array.data(), array.data() + array.size(), positions.data());
  return positions;
}

namespace {

std::string shape_name(core::CellShape shape) {
  // There is no default label, so compilers that check enum switches can point out a CellShape
  // added without a name here.
  switch (shape) {
    case core::CellShape::Hexagonal: return "hexagonal";
    case core::CellShape::Triclinic: return "triclinic";
    case core::CellShape::Monoclinic: return "monoclinic";
    case core::CellShape::Orthorhombic: return "orthorhombic";
    case core::CellShape::Tetragonal: return "tetragonal";
    case core::CellShape::Rhombohedral: return "rhombohedral";
    case core::CellShape::Cubic: return "cubic";
    case core::CellShape::None: return "none";
  }
  // Reached only by a value outside the enumerators above; it keeps the function returning a
  // string on every path.
  return "none";
}

void bind_cells(py::module_& m) {
  // The shared_ptr holder has to be the same in every subclass below, since pybind11 does not
  // allow a base and a derived class to mix holder types. No constructor is bound here, so Python
  // gets cells from the subclasses, from parse or from an Atoms.
  py::class_<core::CellInfo, std::shared_ptr<core::CellInfo>>(m, "Cell",
                                                             "A simulation cell; see the subclasses and Cell.parse.")
      .def_property_readonly("shape", [](const core::CellInfo& c) { return shape_name(c.shape()); })
      .def_property_readonly("volume", [](const core::CellInfo& c) { return c.cell_volume(); },
                             "Volume in cubic Angstrom, None without a volume.")
      .def_property_readonly("has_lattice_matrix", &core::CellInfo::has_lattice_matrix)
      .def_property_readonly(
          "lattice_vectors",
          [](const core::CellInfo& c) -> py::object {
            const auto* p = c.parallelepiped();
            if (!p) return py::none();
            py::array_t<double> rows({3, 3});
            auto r = rows.mutable_unchecked<2>();
            // The lattice vectors are the columns of Minv, so the indices are swapped to make them
            // rows: r(0, 1), the y component of the first vector, comes from Minv(1, 0).
            for (int i = 0; i < 3; ++i)
              for (int k = 0; k < 3; ++k) r(i, k) = p->Minv(k, i);
            return rows;
          },
          "The three lattice vectors as the rows of a 3 x 3 array (Angstrom); None without them.")
      .def("to_string", &core::CellInfo::to_string, "The cell string, e.g. 'CUB 17.000000'.")
      .def("description", &core::CellInfo::description)
      .def_static(
          "parse",
          [](const std::string& text) -> core::CellPtr {
            auto parsed = core::Volume::parse(text);
            // A failed parse shows up as an empty `cell` with the reason in `problem`; it is
            // turned into an exception here so that Python never receives None for a bad string.
            if (!parsed.cell) throw core::ValueError("Not a cell string: '" + text + "': " + parsed.problem);
            return parsed.cell;
          },
          py::arg("text"), "A cell from its cell string ('CUB 17.0', 'TRI ...'); ValueError otherwise.")
      .def("__repr__", [](const core::CellInfo& c) { return "<Cell " + c.to_string() + ">"; });

  using namespace core;
  // Registered after CellInfo and before its own subclasses, because pybind11 needs a base class
  // to be known first. The subclasses that follow inherit the read-only a, b, c and angle
  // attributes and add only a shorter constructor.
  py::class_<TriclinicVolume, CellInfo, std::shared_ptr<TriclinicVolume>>(m, "TriclinicCell")
      .def(py::init<double, double, double, double, double, double>(), py::arg("a"), py::arg("b"), py::arg("c"),
           py::arg("alpha"), py::arg("beta"), py::arg("gamma"), "Edge lengths in Angstrom, angles in radians.")
      .def_readonly("a", &TriclinicVolume::a)
      .def_readonly("b", &TriclinicVolume::b)
      .def_readonly("c", &TriclinicVolume::c)
      .def_readonly("alpha", &TriclinicVolume::alpha)
      .def_readonly("beta", &TriclinicVolume::beta)
      .def_readonly("gamma", &TriclinicVolume::gamma);
  py::class_<MonoclinicVolume, TriclinicVolume, std::shared_ptr<MonoclinicVolume>>(m, "MonoclinicCell")
      .def(py::init<double, double, double, double>(), py::arg("a"), py::arg("b"), py::arg("c"), py::arg("beta"));
  py::class_<OrthorhombicVolume, TriclinicVolume, std::shared_ptr<OrthorhombicVolume>>(m, "OrthorhombicCell")
      .def(py::init<double, double, double>(), py::arg("a"), py::arg("b"), py::arg("c"));
  py::class_<TetragonalVolume, TriclinicVolume, std::shared_ptr<TetragonalVolume>>(m, "TetragonalCell")
      .def(py::init<double, double>(), py::arg("a"), py::arg("c"));
  py::class_<RhombohedralVolume, TriclinicVolume, std::shared_ptr<RhombohedralVolume>>(m, "RhombohedralCell")
      .def(py::init<double, double>(), py::arg("a"), py::arg("alpha"));
  py::class_<CubicVolume, TriclinicVolume, std::shared_ptr<CubicVolume>>(m, "CubicCell")
      .def(py::init<double>(), py::arg("a"));
  // Derives from CellInfo directly, so on the Python side it lacks the a, b, c and angle
  // attributes of TriclinicCell although its constructor takes a and c.
  py::class_<HexagonalVolume, CellInfo, std::shared_ptr<HexagonalVolume>>(m, "HexagonalCell")
      .def(py::init<double, double>(), py::arg("a"), py::arg("c"));
  py::class_<NonVolume, CellInfo, std::shared_ptr<NonVolume>>(m, "NoCell").def(py::init<>());
}

py::list bond_lists(const std::optional<core::BondList>& bonds) {
  py::list out;
  // Missing bonds give an empty list, not one empty list per atom, so callers must check the
  // length before indexing by atom.
  if (!bonds) return out;
  for (const auto& row : *bonds) out.append(copy_of(row));
  return out;
}

void bind_atoms(py::module_& m) {
  py::class_<core::Atoms, std::shared_ptr<core::Atoms>>(
      m, "Atoms",
      "One structure frame. `positions` is a read-only view of the record's own storage (no copy): "
      "make a new Atoms to move atoms.")
      .def(py::init([](const py::array_t<double, py::array::c_style | py::array::forcecast>& positions,
                       std::vector<std::string> elements, const std::variant<std::shared_ptr<core::CellInfo>, std::string>& cell,
                       std::optional<std::variant<double, std::map<std::string, double>, std::vector<double>>> radii) {
             core::Positions p = positions_from(positions);
             // Compared before anything is moved into the record: 3 rows with 2 symbols stop here.
             // The row count is signed, hence the cast.
             if (static_cast<std::size_t>(p.rows()) != elements.size())
               throw core::ValueError("positions and elements differ in length");
             core::RadiiInput r;
             // Copies whichever alternative Python supplied into the core variant; with None, `r`
             // stays default-constructed. A new kind of radii has to be added to the argument's
             // variant and be assignable to RadiiInput.
             if (radii) std::visit([&](const auto& v) { r = v; }, *radii);
             // A cell string and a Cell object go to different Atoms constructors. The string_view
             // points into the `cell` argument, which outlives the constructor call. Past this
             // test the variant can only hold the Cell pointer, so std::get cannot throw.
             if (const auto* text = std::get_if<std::string>(&cell))
               return std::make_shared<core::Atoms>(std::move(p), r, std::move(elements), std::string_view(*text));
             return std::make_shared<core::Atoms>(std::move(p), r, std::move(elements),
                                                  std::get<std::shared_ptr<core::CellInfo>>(cell));
           }),
           py::arg("positions"), py::arg("elements"), py::arg("cell"), py::arg("radii") = py::none(),
           "positions (N, 3) in Angstrom, one element symbol per atom, a Cell or a cell string, and "
           "cutoff radii (one number, one per atom or per element; default 2.8).")
      .def_readonly("number", &core::Atoms::number, "Number of atoms.")
      .def_property_readonly("positions", [](py::object self) { return view(self.cast<const core::Atoms&>().positions, self); },
                             "(N, 3) positions in Angstrom, a read-only view without copy.")
      .def_property_readonly("elements", [](const core::Atoms& a) { return a.elements; })
      .def_property_readonly("cell", [](const core::Atoms& a) { return a.volume; })
      .def_property_readonly("radii", [](py::object self) { return view(self.cast<const core::Atoms&>().radii(), self); },
                             "Per-atom cutoff radii (read-only view).")
      .def_readonly("symbols", &core::Atoms::symbols, "Distinct element symbols by element number.")
      .def_readonly("elements_kind", &core::Atoms::elements_kind)
      .def_property_readonly("ni", [](const core::Atoms& a) { return copy_of(a.ni); })
      .def_property_readonly("frac", [](const core::Atoms& a) { return copy_of(a.frac); })
      .def_readonly("pairs", &core::Atoms::pairs, "Element pairs in table order ('O-Si').")
      .def_readonly("trios", &core::Atoms::trios, "Element triplets (end, centre, end).")
      .def_property_readonly("rho", &core::Atoms::rho, "Number density in atoms per cubic Angstrom.")
      .def_property_readonly(
          "norm_positions",
          [](py::object self) -> py::object {
            // Bound by reference because the view below names `self` as its owner: a local copy
            // would be destroyed on return while the array still pointed at it.
            const auto& n = self.cast<const core::Atoms&>().norm_positions();
            // Both branches need one common type, hence the explicit py::object around the view.
            return n ? py::object(view(*n, self)) : py::none();
          },
          "Positions relative to the cell centre in half cell vectors (-1 ... 1); None without lattice vectors.")
      .def_property_readonly("bonds", [](const core::Atoms& a) { return bond_lists(a.bonds()); },
                             "Bonded atom indices of every atom (empty when the cell is too small for the bond lengths).")
      .def_property_readonly(
          "bond_lengths",
          [](const core::Atoms& a) {
            py::dict out;
            // Without bond lengths the result is an empty dict. Keys are joined with a dash, the
            // form set_bond_lengths splits again, so a dict read here can be edited and passed
            // back.
            if (a.bond_lengths)
              for (const auto& e : a.bond_lengths->entries) out[py::str(e.first + "-" + e.second)] = e.length;
            return out;
          },
          "Maximum bond length per element pair ('Si-O': 2.0).")
      .def(
          "set_bond_lengths",
          [](core::Atoms& a, const std::map<std::string, double>& lengths) {
            // The whole map is built before the record is touched, so a malformed key raises
            // KeyError and leaves the present bond lengths as they were.
            core::BondLengthMap map;
            for (const auto& [key, value] : lengths) {
              // Splits at the first dash: 'Si-O' has it at index 2, giving 'Si' and 'O'. Later
              // dashes stay in the second symbol, and an empty side is not rejected here.
              const auto dash = key.find('-');
              if (dash == std::string::npos) throw core::KeyError("bond pair '" + key + "' is not 'A-B'");
              map[{key.substr(0, dash), key.substr(dash + 1)}] = value;
            }
            a.set_bond_lengths(map);
          },
          py::arg("lengths"), "Changes bond lengths ({'Si-O': 2.0}); bonds are found again on next use.")
      .def_property_readonly("file_name",
                             [](const core::Atoms& a) -> std::optional<std::string> {
                               if (!a.original_file_data) return std::nullopt;
                               return a.original_file_data->file_name;
                             },
                             "Base name of the structure file the atoms were read from, or None.")
      .def("__len__", [](const core::Atoms& a) { return a.number; })
      .def("__repr__", [](const core::Atoms& a) {
        // The cell pointer is tested first, so a record without one prints "no cell" instead of
        // dereferencing null.
        return "<Atoms " + std::to_string(a.number) + " atoms, " + (a.volume ? a.volume->to_string() : "no cell") + ">";
      });
}

}  // namespace

void bind_structure(py::module_& m) {
  // Cells come first because pybind11 writes signatures at registration time; otherwise the help
  // text of Atoms would show raw C++ names in place of Cell.
  bind_cells(m);
  bind_atoms(m);
  // pybind11 keeps the pointer: the text must live as long as the module.
  static const std::string read_doc =
      "Reads one frame (from 0) of a structure file (" + core::File::structure_format_names() +
      "; also compressed as .gz, .bz2, .xz), with its bonds. Files whose atoms carry numbered types (cfg, LAMMPS, "
      "VASP 4) take the element of each type from `types` ({1: 'Si', 2: 'O'}) or `elements` (['Si', 'O']), which "
      "are then remembered in the .elm file beside it, else from that file, else from the file's own guess (LAMMPS "
      "masses). FileNotFoundError for a missing file, FileError for unreadable content, IndexError 'Frame {} not "
      "found'.";
  m.def(
      "read",
      [](const std::filesystem::path& path, int frame, std::optional<std::vector<std::string>> elements,
         double cutoff_radius, std::optional<std::map<int, std::string>> types) {
        if (types && elements) throw core::ValueError("give elements or types, not both");
        // From here on both ways of naming elements share one path: the type map becomes the same
        // kind of symbol list that `elements` carries. The check above ensures that no list given
        // by the caller is overwritten.
        if (types) elements = symbols_of_types(*types);
        return std::make_shared<core::Atoms>(read_frame(path.string(), frame, elements, cutoff_radius));
      },
      py::arg("path"), py::arg("frame") = 0, py::arg("elements") = py::none(),
      py::arg("cutoff_radius") = core::default_cutoff_radius, py::arg("types") = py::none(), read_doc.c_str());
  // Keeps path, elements and cutoff radius from construction, so repeated reads pass only a frame
  // number. Its constructor applies the same elements-or-types rule as the `read` function; change
  // the two together.
  py::class_<FrameReader>(m, "_FrameReader")
      .def(py::init([](const std::filesystem::path& path, std::optional<std::vector<std::string>> elements,
                       double cutoff_radius, std::optional<std::map<int, std::string>> types) {
             if (types && elements) throw core::ValueError("give elements or types, not both");
             if (types) elements = symbols_of_types(*types);
             return std::make_unique<FrameReader>(path.string(), std::move(elements), cutoff_radius);
           }),
           py::arg("path"), py::arg("elements") = py::none(), py::arg("cutoff_radius") = core::default_cutoff_radius,
           py::arg("types") = py::none())
      .def("read", [](FrameReader& r, int frame) { return std::make_shared<core::Atoms>(r.read(frame)); },
           py::arg("frame"));
  m.def(
      "select_frames",
      [](const std::filesystem::path& path, const std::string& frames) {
        // With an error code, exists() returns false instead of throwing, so a path that cannot be
        // examined is also reported as a missing file.
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) throw MissingFile("No such file: '" + path.string() + "'");
        auto reader = core::File::open(path.string());
        // A reader that does not know its frame count is treated as holding one frame, which
        // leaves only frame 0 to select.
        return pipeline::select_frames(frames, reader->info().num_frames.value_or(1));
      },
      py::arg("path"), py::arg("frames") = "all",
      "The frames (from 0) that 'all' or a list such as '0,10-20' names in the file; ValueError for a frame it "
      "does not have.");
}

}  // namespace vitrel::python
