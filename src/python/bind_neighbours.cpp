// Neighbour queries through the cell-list grid and the neighbour tally table.
#include <pybind11/stl.h>

#include <algorithm>
#include <optional>

#include "computation/coordination.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "core/neighbour_grid.hpp"
#include "python/arrays.hpp"
#include "python/bindings.hpp"

namespace vitrel::python {

namespace {

// (indices, distances, Cartesian vectors centre -> minimum image) of the atoms
// within rmax of `center`, nearest first.
py::tuple neighbours(const core::Atoms& atoms, int center, double rmax, bool element_sorted) {
  // Indices do not wrap around as in Python lists: with 10 atoms 0 to 9 are accepted, while -1 and
  // 10 raise IndexError.
  if (center < 0 || center >= atoms.number)
    throw core::IndexError("atom " + std::to_string(center) + " not found (the structure has " +
                           std::to_string(atoms.number) + " atoms)");
  // Written as a negated comparison so that NaN is refused along with zero and negative distances.
  if (!(rmax > 0)) throw core::ValueError("rmax must be a positive distance");
  // The pointer stays null both when the atoms have no volume and when the volume is not a
  // parallelepiped.
  const core::TriclinicVolume* cell = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (cell == nullptr || !atoms.norm_positions())
    throw core::ValueError("Neighbour searches need a cell with lattice vectors.");
  core::NeighbourList list;
  // Declared outside the branch because grid may point into it until the vectors are computed
  // below.
  std::optional<core::Grid> sorted_grid;
  const core::Grid* grid = atoms.grid();
  if (element_sorted) {
    // The grid over the atoms ordered by element symbol, then index.
    sorted_grid.emplace(atoms.elementsorted_positions(), cell->vectors());
    // From here on the search speaks in positions of the sorted order, not in atom indices.
    grid = &*sorted_grid;
    const auto& order = atoms.sorted_indexes();
    // Finds the centre's position in the sorted order. With order {2, 0, 1} and centre 0 the query
    // is 1.
    const int query = static_cast<int>(std::find(order.begin(), order.end(), center) - order.begin());
    grid->neighbours(query, rmax, 0, atoms.number - 1, list);
    // Translates the hits back to atom indices: in the same example position 2 becomes atom 1.
    // Without this step the caller would get sorted positions.
    for (auto& j : list.inei) j = order[static_cast<std::size_t>(j)];
  } else {
    grid->neighbours(center, rmax, 0, atoms.number - 1, list);
  }
  py::array_t<double> vectors({static_cast<py::ssize_t>(list.size()), py::ssize_t{3}});
  for (std::size_t k = 0; k < list.size(); ++k) {
    // The grid's lattice vectors turn the stored cell coordinates into a Cartesian offset, so this
    // must be the grid that ran the search.
    const core::Vec3 c = grid->vectors * list.coords[k];
    for (int a = 0; a < 3; ++a) vectors.mutable_at(k, a) = c[a];
  }
  // The list is local to this call, so its indices and distances are copied instead of viewed.
  return py::make_tuple(copy_of(list.inei), copy_of(list.d), vectors);
}

}  // namespace

void bind_neighbours(py::module_& m) {
  m.def("neighbours", &neighbours, py::arg("atoms"), py::arg("center"), py::arg("rmax"), py::kw_only(),
        py::arg("element_sorted") = false,
        "(indices, distances, vectors) of the atoms within rmax of atom `center`, nearest first; vectors "
        "point from the centre to each neighbour's nearest image (Angstrom). element_sorted searches a grid "
        "over the atoms ordered by element symbol (ties in distance then follow that order).");

  m.def(
      "neighbour_table",
      [](const core::Atoms& atoms, const std::vector<double>& rmin, const std::vector<double>& rmax,
         std::optional<std::vector<std::string>> order) {
        // The order is set on a copy, so it holds for this one table and the caller's Atoms keeps
        // its own. With order left at None the copy is tallied with the order it already has.
        core::Atoms ordered = atoms;
        if (order) ordered.symbol_order(order);
        return computation::format_neighbour_table(computation::tally_neighbours(ordered, rmin, rmax));
      },
      py::arg("atoms"), py::arg("rmin"), py::arg("rmax"), py::arg("order") = py::none(),
      "The coordination table lines: per ordered element pair, how many atoms have each number of "
      "neighbours with rmin <= distance <= rmax (one window per element pair, pair order of `order`).");
}

}  // namespace vitrel::python
