#include "core/atoms_hdf5.hpp"

#include <algorithm>

#include "core/cavity_results.hpp"
#include "core/errors.hpp"
#include "util/logger.hpp"
#include "util/number_text.hpp"

namespace vitrel::core {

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
  const auto rows = group.read_strings(name);
  if (rows.dims.size() != 2 || rows.dims[1] != 3) throw h5::Error("HDF5: bond lengths are not a (P, 3) array");
  BondLengthMap lengths;
  for (std::size_t i = 0; i < rows.dims[0]; ++i) {
    const auto length = util::parse_double(rows.data[3 * i + 2]);
    if (!length) throw h5::Error("HDF5: bond length is not a number: " + rows.data[3 * i + 2]);
    lengths[{rows.data[3 * i], rows.data[3 * i + 1]}] = *length;
  }
  return lengths;
}

Atoms atoms_from_frame_group(const h5::Group& group, const h5::Group* parent) {
  const auto array = group.read_f64("positions");
  if (array.dims.size() != 2 || array.dims[1] != 3) throw h5::Error("HDF5: positions are not an (N, 3) array");
  Positions positions(static_cast<Eigen::Index>(array.dims[0]), 3);
  std::copy(array.data.begin(), array.data.end(), positions.data());
  auto radii = group.read_f64("radii").data;
  std::vector<std::string> elements;
  if (group.has_dataset("elements")) {
    elements = group.read_strings("elements").data;
  } else {
    util::get_logger("core.data").warn("Dataset 'elements' not found. Using 'atom' as default value");
    elements.assign(static_cast<std::size_t>(positions.rows()), "atom");
  }
  if (radii.size() != elements.size() || elements.size() != static_cast<std::size_t>(positions.rows()))
    throw h5::Error("HDF5: atom datasets differ in length");

  std::string cell_string;
  if (group.has_attribute("volume")) cell_string = group.string_attribute("volume");
  else if (parent && parent->has_attribute("volume")) cell_string = parent->string_attribute("volume");
  CellPtr cell = cell_string.empty() ? nullptr : Volume::fromstring(cell_string);

  // Stored positions are already in the cell; wrapping again could move atoms
  // that lie on a face.
  Atoms atoms(positions, RadiiSpec(std::move(radii)), std::move(elements), CellPtr{});
  atoms.volume = cell;
  if (group.has_dataset("bond_lengths")) atoms.set_bond_lengths(read_bond_length_rows(group, "bond_lengths"));
  return atoms;
}

void atoms_to_frame_group(const Atoms& atoms, h5::Group& group, h5::Group& parent, bool overwrite) {
  parent.set_attribute("volume", atoms.volume ? atoms.volume->to_string() : std::string("NON"));
  writedataset(group, "positions", overwrite, [&](h5::Group& g, const std::string& n) {
    g.write(n, std::span<const double>(atoms.positions.data(), atoms.positions.size()),
            {static_cast<hsize_t>(atoms.positions.rows()), 3});
  });
  writedataset(group, "radii", overwrite, [&](h5::Group& g, const std::string& n) {
    g.write(n, std::span<const double>(atoms.radii()), {atoms.radii().size()});
  });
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

Atoms::Atoms(const h5::Group& group) : Atoms([&] {
  const h5::Group parent = group.parent();
  return atoms_from_frame_group(group, &parent);
}()) {}

void Atoms::tohdf(h5::Group& group, bool overwrite) const {
  h5::Group parent = group.parent();
  atoms_to_frame_group(*this, group, parent, overwrite);
}

}  // namespace vitrel::core
