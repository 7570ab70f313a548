#pragma once
// An `Atoms` frame in the frame-wise results file: a group with `positions`,
// `radii`, `elements`, `bond_lengths`, the cell string on the parent group.
#include "core/atoms.hpp"
#include "core/hdf5.hpp"

#include <string>
#include <vector>

namespace vitrel::core {

// Bond lengths as rows of three texts (symbol, symbol, shortest decimal text),
// the form both results-file layouts store them in.
std::vector<std::string> bond_length_rows(const BondLengths& lengths);
// Reads such a dataset; h5::Error for a wrong shape or a length that is no number.
BondLengthMap read_bond_length_rows(const h5::Group& group, const std::string& name);

// Positions are taken as stored (not wrapped). Without `elements` every atom is
// "atom" (with a warning) and the record cannot be built (KeyError).
Atoms atoms_from_frame_group(const h5::Group& group, const h5::Group* parent = nullptr);
// Sets the parent's attribute `volume`; skips `elements` (with a warning) when
// any symbol is the placeholder "atom".
void atoms_to_frame_group(const Atoms& atoms, h5::Group& group, h5::Group& parent, bool overwrite = true);

}  // namespace vitrel::core
