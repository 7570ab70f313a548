/*
 * Turns the optional index list into one flag per atom, so that a lookup costs a bounds check and
 * one read.
 */
#include "gui/view3d/atom_filter.hpp"

#include <algorithm>

namespace vitrel::gui {

AtomFilter::AtomFilter(int atom_count, const std::optional<std::vector<int>>& shown)
    : shown_(static_cast<std::size_t>(std::max(atom_count, 0)), shown ? 0 : 1) {
  if (shown)
    for (const int i : *shown)
      if (i >= 0 && i < atom_count) shown_[static_cast<std::size_t>(i)] = 1;
  // Counted from the flags, not the list, so a repeated index counts once.
  shown_count_ = static_cast<int>(std::count(shown_.begin(), shown_.end(), 1));
}

}  // namespace vitrel::gui
