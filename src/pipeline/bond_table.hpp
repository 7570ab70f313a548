#pragma once
// Changing the bond lengths of a structure from user input (the Bond page's
// table, the command line's --bond A-B=L): every value is checked before
// anything changes, with a message that names the faulty entry.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/atoms.hpp"

namespace vitrel::pipeline {

// A bond length typed by a user: a finite number > 0. ValueError
// "Bond length of A-B must be a positive number, not '<text>'." otherwise.
double parse_bond_length(std::string_view pair_name, std::string_view text);

// "Si-O=2.0" (blanks around the parts allowed) -> ((Si, O), 2.0). ValueError
// "Cannot read bond '<text>': expected A-B=LENGTH, e.g. Si-O=2.0." for another
// form, and the message of parse_bond_length for a bad length. Symbols are
// taken as written; check_bond_lengths matches them to the structure.
std::pair<core::SymbolPair, double> parse_bond_override(std::string_view text);

// Every pair must be an element pair of the structure (either order, symbols
// compared case-insensitively) and every length finite and > 0. KeyError
// "Unknown element pair A-B: the structure has O-O, O-Si, Si-Si." or the
// ValueError above. Returns the map keyed by the structure's own symbols.
core::BondLengthMap check_bond_lengths(const core::Atoms& atoms, const core::BondLengthMap& lengths);

// check_bond_lengths, then Atoms::set_bond_lengths (the bonds are found
// again). On a failure nothing is changed.
void apply_bond_lengths(core::Atoms& atoms, const core::BondLengthMap& lengths);

// The current table as (first, second, length) in pair order.
std::vector<core::BondLength> bond_table(const core::Atoms& atoms);

}  // namespace vitrel::pipeline
