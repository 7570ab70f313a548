#pragma once
// Undo of the View dock's visibility edits: each click on one of its check
// boxes (and on "Show all" or "Default") and each index list typed into one
// of its fields is one edit holding the structure's visibility flags and index
// filters before and after it, the exclusion rule of the cavity kinds included.
// Lists set by other code are not recorded, except through
// record_visibility_change (the list pages' "Show only" links).
#include <QString>

#include <array>
#include <functional>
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

// Runs `change` and records what it did to the tab's visibility as one edit
// named `text` (nothing when it changed nothing or no structure is shown).
void record_visibility_change(ViewTab& tab, WindowServices& window, const QString& text,
                              const std::function<void()>& change);

}  // namespace vitrel::gui::tabs::view
