#pragma once
// Atom radii typed into a page: "2.8" (every atom) or "Si=0.4, O=1.35" (per
// element), and the text that shows radii stored per atom.
#include <QString>

#include <vector>

#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"

namespace vitrel::gui {

// core::ValueError naming the item that is neither.
core::CutoffRadiiSetting radii_from_text(const QString& text);

// "Si=0.4, O=1.35" in the order the atoms first name the elements, or one
// number when all radii are equal.
QString radii_text(const core::Atoms& atoms, const std::vector<double>& radii);

}  // namespace vitrel::gui
