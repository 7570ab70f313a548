#pragma once
// Text exports of the coordination-number and bond-angle panels.
#include <string>

#include "core/analysis_groups.hpp"

namespace vitrel::core {
class BondLengths;
}

namespace vitrel::gui {

// {('O', 'O'): 1.32, ('O', 'Si'): 1.77, ('Si', 'Si'): 2.22}: the entries in
// table order, lengths in their shortest round-trip form.
std::string bond_length_text(const core::BondLengths* lengths);

std::string coordination_export_text(const core::CoordinationNumberGroup& cn, const std::string& name,
                                     const std::string& bond_lengths);
std::string bond_angle_export_text(const core::BondAngleGroup& ba, const std::string& name,
                                   const std::string& bond_lengths);

}  // namespace vitrel::gui
