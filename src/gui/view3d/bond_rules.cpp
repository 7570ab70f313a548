/*
 * Turns the enabled pairs of a bond table into cut-offs keyed by kind-pair code and runs the bond
 * search with them on a bare copy of the structure. The codes depend on the order of the kinds, so
 * the cut-offs fit only a structure with that same kind list; drawing_bonds takes it from the
 * drawing it searches.
 */
#include "gui/view3d/bond_rules.hpp"

#include <algorithm>

#include "config/parameter_configuration.hpp"
#include "core/bonds.hpp"
#include "core/cell.hpp"

namespace vitrel::gui {

BondRules enabled_rules(const config::BondParameters& bonds) {
  BondRules rules;
  for (const auto& [name, parameter] : bonds.elems_param)
    if (parameter.enabled) rules[name] = parameter.maximum;
  return rules;
}

std::map<int, double> cutoffs_by_code(const std::vector<std::string>& kinds, const BondRules& rules) {
  std::map<int, double> maximum;
  const int n = static_cast<int>(kinds.size());
  auto position = [&](const std::string& symbol) -> std::optional<int> {
    const auto found = std::find(kinds.begin(), kinds.end(), symbol);
    if (found == kinds.end()) return std::nullopt;
    return static_cast<int>(found - kinds.begin());
  };
  for (const auto& [name, distance] : rules) {
    const auto dash = name.find('-');
    if (dash == std::string::npos) continue;
    const auto a = position(name.substr(0, dash)), b = position(name.substr(dash + 1));
    if (!a || !b) continue;
    // With kinds {O, Si}, n is 2: "O-Si" has positions 0 and 1 and gets code 1, "Si-Si" has 1 and
    // 1 and gets code 2.
    maximum[core::pair_index(*a, *b, n)] = distance;
  }
  return maximum;
}

std::shared_ptr<core::Atoms> drawing_copy(const core::Positions& positions, const std::vector<std::string>& elements) {
  return std::make_shared<core::Atoms>(positions, core::RadiiInput{}, elements,
                                       core::CellPtr(std::make_shared<core::NonVolume>()));
}

core::BondList drawing_bonds(const core::Atoms& drawing, const BondRules& rules) {
  const auto maximum = cutoffs_by_code(drawing.elements_kind, rules);
  // Without a usable rule each atom still gets its (empty) partner list, so callers can index the
  // result by atom.
  if (maximum.empty()) return core::BondList(static_cast<std::size_t>(drawing.number));
  std::map<int, double> minimum;
  for (const auto& [code, distance] : maximum) minimum[code] = 0.0;
  return core::get_bonds_with_element_pair(drawing, minimum, maximum);
}

}  // namespace vitrel::gui
