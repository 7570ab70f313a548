#pragma once
// Undo of the View dock's visibility edits: each click on one of its check
// boxes (and on "Show all" or "Default") and each index list typed into one
// of its fields is one edit holding the structure's visibility flags and index
// filters before and after it, the exclusion rule of the cavity kinds included.
// Lists set by other code (links that show one ring's atoms) are not edits of
// the user's and are not recorded.
#include <array>
#include <optional>

#include "gui/comp_setting_result.hpp"

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::view {

class ViewTab;

// What the View dock decides about a structure's drawing.
struct Visibility {
  std::array<bool, 7> shown{};  // cell, atoms, bonds, tetrahedra, domains, surface, centre cavities
  std::array<std::optional<IndexList>, 5> indices;  // atoms, tetrahedra, domains, surface, centre cavities
  std::array<bool, 5> filter_ticked{};              // their "Indices to show" boxes, same order
  std::array<std::optional<IndexList>, 5> typed;    // what their index fields hold
  bool operator==(const Visibility&) const = default;
};

Visibility visibility_of(const ViewTab& tab);
// The flags and filters into the structure's settings and the check boxes, then the scene.
void apply_visibility(ViewTab& tab, const Visibility& visibility);

// Connects the tab's boxes, buttons and fields so that each edit is recorded through `window`.
void record_visibility_edits(ViewTab& tab, WindowServices& window);

}  // namespace vitrel::gui::tabs::view
