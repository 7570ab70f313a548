// The atoms, bonds and polyhedron centres the 3D view draws under an index filter.
#include "gui/view3d/atom_filter.hpp"

#include <gtest/gtest.h>

namespace vitrel::gui {
namespace {

TEST(AtomFilter, ShowsListedAtomsOnly) {
  const struct {
    const char* name;
    // An absent list and an empty list mean opposite things: no value shows all five atoms, an
    // empty vector hides them all.
    std::optional<std::vector<int>> shown;
    std::vector<bool> expected;  // atoms 0 ... 4
  } cases[] = {
      {"no filter: every atom", std::nullopt, {true, true, true, true, true}},
      {"empty filter: none", std::vector<int>{}, {false, false, false, false, false}},
      {"unsorted with repeats", std::vector<int>{3, 0, 3}, {true, false, false, true, false}},
      {"outside the structure ignored", std::vector<int>{-1, 4, 5, 100}, {false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    // The total is summed from the expected flags, so repeats and strangers must not inflate it:
    // {3, 0, 3} has to give 2 and {-1, 4, 5, 100} has to give 1.
    const AtomFilter filter(5, c.shown);
    int count = 0;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(filter.shows(i), c.expected[static_cast<std::size_t>(i)]) << c.name << ", atom " << i;
      count += c.expected[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(filter.shown_count(), count) << c.name;
    EXPECT_FALSE(filter.shows(-1)) << c.name;
    EXPECT_FALSE(filter.shows(5)) << c.name;
  }
}

TEST(AtomFilter, BondNeedsBothEnds) {
  // Atom 3 is inside the structure but not listed, so 3-2 fails at its first end and 0-1 at its
  // second; testing one end alone would pass one of them.
  const AtomFilter filter(4, std::vector<int>{0, 2});
  EXPECT_TRUE(filter.shows_bond(0, 2));
  EXPECT_TRUE(filter.shows_bond(2, 0));
  EXPECT_FALSE(filter.shows_bond(0, 1));
  EXPECT_FALSE(filter.shows_bond(3, 2));
  EXPECT_FALSE(filter.shows_bond(2, 7));  // a partner outside the structure
}

}  // namespace
}  // namespace vitrel::gui
