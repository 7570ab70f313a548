#pragma once
// Bond rules of the drawing: the enabled pairs of a bond table ("Si-O" ->
// maximum distance) turned into the per-kind-pair cut-offs the bond search
// takes, and the drawing copy of a structure that search runs on.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"

namespace vitrel::config {
struct BondParameters;
}

namespace vitrel::gui {

// Pair name -> maximum distance; only enabled pairs are listed.
using BondRules = std::map<std::string, double>;

// The enabled pairs of a bond table.
BondRules enabled_rules(const config::BondParameters& bonds);

// Maximum distance per kind-pair code of `kinds` (sorted symbols): a pair
// "A-B" with positions a <= b gets a (2n - a - 1) / 2 + b. Pairs naming an
// element the structure lacks are skipped.
std::map<int, double> cutoffs_by_code(const std::vector<std::string>& kinds, const BondRules& rules);

// Same positions and symbols, no radii and no cell: bonds found on it never
// cross the periodic boundary.
std::shared_ptr<core::Atoms> drawing_copy(const core::Positions& positions, const std::vector<std::string>& elements);

// One-sided bond list (each bond once, by its lower index) found on `drawing`.
core::BondList drawing_bonds(const core::Atoms& drawing, const BondRules& rules);

}  // namespace vitrel::gui
