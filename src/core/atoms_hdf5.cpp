/*
 * Stores a structure frame in an HDF5 group and rebuilds it from there. Reading checks shapes and
 * numbers first, constructs the record without a cell, then attaches the cell and applies stored
 * bond lengths, in that order. Writing puts positions, radii, symbols and bond lengths into the
 * group but the cell string on its parent, which is why reading looks in both places. The Atoms
 * members at the end find the parent group and delegate to the free functions.
 */
#include "core/atoms_hdf5.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include <fmt/format.h>

#include "core/cavity_results.hpp"
#include "core/errors.hpp"
#include "core/hdf5_layout.hpp"
#include "util/logger.hpp"
#include "util/number_text.hpp"

namespace vitrel::core {

// Flattens the table to three texts per entry, row after row: O, Si, then the length as text.
// read_bond_length_rows takes the length from index 3 * i + 2, so both must change together.
std::vector<std::string> bond_length_rows(const BondLengths& lengths) {
  std::vector<std::string> rows;
  rows.reserve(lengths.entries.size() * 3);
  for (const auto& e : lengths.entries) {
    rows.push_back(e.first);
    rows.push_back(e.second);
    rows.push_back(util::repr_double(e.length));
  }
  return rows;
}

BondLengthMap read_bond_length_rows(const h5::Group& group, const std::string& name) {
  h5::Dims dims;
  const auto rows = h5::read_texts(group, name, {h5::any, 3}, &dims);
  BondLengthMap lengths;
  // If a pair occurs in two rows with the same order of symbols, the later row wins.
  for (std::size_t i = 0; i < dims[0]; ++i) {
    const auto length = util::parse_double(rows[3 * i + 2]);
    // -1 marks a pair switched off in the bond table (no bond of that pair).
    if (!length || !std::isfinite(*length) || (*length < 0 && *length != -1.0))
      throw h5::Error("HDF5: a bond length in '" + group.path() + "/" + name + "' is not a length: " + rows[3 * i + 2]);
    lengths[{rows[3 * i], rows[3 * i + 1]}] = *length;
  }
  return lengths;
}

Atoms atoms_from_frame_group(const h5::Group& group, const h5::Group* parent) {
  h5::Dims dims;
  const auto coordinates = h5::read_floats(group, "positions", {h5::any, 3}, &dims);
  const hsize_t n = dims[0];
  // Atoms counts and indexes its atoms with int, so a larger count is refused before the matrix is
  // allocated.
  if (n > INT32_MAX) throw h5::Error(fmt::format("HDF5: '{}/positions' declares {} atoms", group.path(), n));
  for (const double v : coordinates)
    if (!std::isfinite(v)) throw h5::Error("HDF5: a position in '" + group.path() + "' is not a finite number");
  Positions positions(static_cast<Eigen::Index>(n), 3);
  // The flat copy relies on Positions keeping x, y, z of one atom side by side, as the dataset
  // does.
  std::copy(coordinates.begin(), coordinates.end(), positions.data());
  auto radii = h5::read_floats(group, "radii", {n});
  for (const double r : radii)
    if (!std::isfinite(r)) throw h5::Error("HDF5: a radius in '" + group.path() + "' is not a finite number");
  std::vector<std::string> elements;
  if (group.has("elements")) {
    elements = h5::read_texts(group, "elements", {n});
  } else {
    util::get_logger("core.data").warn("Dataset 'elements' not found. Using 'atom' as default value");
    // "atom" has exactly 4 characters, so the constructor's cut leaves it whole and
    // atoms_to_frame_group can recognise it.
    elements.assign(static_cast<std::size_t>(positions.rows()), "atom");
  }

  std::string cell_string;
  // The group's own attribute takes precedence over the parent's. With neither, the cell stays
  // null.
  if (group.has_attribute("volume")) cell_string = group.string_attribute("volume");
  else if (parent && parent->has_attribute("volume")) cell_string = parent->string_attribute("volume");
  CellPtr cell = cell_string.empty() ? nullptr : Volume::fromstring(cell_string);
  if (!cell_string.empty() && !cell)
    throw h5::Error("HDF5: the cell string '" + cell_string + "' of '" + group.path() + "' does not parse");

  // Stored positions are already in the cell; wrapping again could move atoms
  // that lie on a face.
  Atoms atoms(positions, RadiiInput(std::move(radii)), std::move(elements), CellPtr{});
  // Must precede the bond lengths: setting those starts a bond search at once, and it has to see
  // the cell. If none are stored, the covalent defaults from the constructor remain.
  atoms.volume = cell;
  if (group.has_dataset("bond_lengths")) atoms.set_bond_lengths(read_bond_length_rows(group, "bond_lengths"));
  return atoms;
}

void atoms_to_frame_group(const Atoms& atoms, h5::Group& group, h5::Group& parent, bool overwrite) {
  // Frames under one parent share this attribute, so the last one written decides it.
  parent.set_attribute("volume", atoms.volume ? atoms.volume->to_string() : std::string("NON"));
  writedataset(group, "positions", overwrite, [&](h5::Group& g, const std::string& n) {
    g.write(n, std::span<const double>(atoms.positions.data(), atoms.positions.size()),
            {static_cast<hsize_t>(atoms.positions.rows()), 3});
  });
  writedataset(group, "radii", overwrite, [&](h5::Group& g, const std::string& n) {
    g.write(n, std::span<const double>(atoms.radii()), {atoms.radii().size()});
  });
  // Placeholder symbols are not stored; reading a group without the dataset fills them in again.
  if (std::find(atoms.elements.begin(), atoms.elements.end(), "atom") != atoms.elements.end()) {
    util::get_logger("core.data").warn("Atom.elements contains default values. Not writing dataset.");
  } else {
    writedataset(group, "elements", overwrite, [&](h5::Group& g, const std::string& n) {
      g.write(n, atoms.elements, {atoms.elements.size()});
    });
  }
  if (atoms.bond_lengths) {
    const auto rows = bond_length_rows(*atoms.bond_lengths);
    writedataset(group, "bond_lengths", overwrite, [&](h5::Group& g, const std::string& n) {
      g.write(n, rows, {atoms.bond_lengths->entries.size(), 3});
    });
  }
}

// Delegates to the move constructor with the finished record. The lambda keeps the parent handle
// alive while its attribute is read.
Atoms::Atoms(const h5::Group& group) : Atoms([&] {
  const h5::Group parent = group.parent();
  return atoms_from_frame_group(group, &parent);
}()) {}

void Atoms::tohdf(h5::Group& group, bool overwrite) const {
  h5::Group parent = group.parent();
  atoms_to_frame_group(*this, group, parent, overwrite);
}

}  // namespace vitrel::core
