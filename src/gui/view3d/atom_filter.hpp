#pragma once
// Which atoms the 3D view draws: every atom, or those of the View tab's index
// filter. A bond is drawn when both its ends are, a polyhedron when its centre is.
#include <cstddef>
#include <optional>
#include <vector>

namespace vitrel::gui {

class AtomFilter {
 public:
  // `shown` lists atom indices (repeated or out-of-range ones are ignored);
  // absent: every atom.
  AtomFilter(int atom_count, const std::optional<std::vector<int>>& shown);

  // False for an index outside 0 ... atom_count - 1.
  bool shows(int atom) const {
    return atom >= 0 && atom < static_cast<int>(shown_.size()) && shown_[static_cast<std::size_t>(atom)];
  }
  bool shows_bond(int a, int b) const { return shows(a) && shows(b); }
  int shown_count() const { return shown_count_; }

 private:
  std::vector<char> shown_;
  int shown_count_ = 0;
};

}  // namespace vitrel::gui
