// The drawing's bond rules: enabled table entries, their kind-pair codes, and
// the bonds found with them on a copy without a cell.
#include "gui/view3d/bond_rules.hpp"

#include <gtest/gtest.h>

#include "config/parameter_configuration.hpp"

namespace vitrel::gui {
namespace {

TEST(BondRules, OnlyEnabledEntries) {
  config::BondParameters table;
  table.add_bond("Si-O", {std::nullopt, 1.8, true});
  table.add_bond("O-O", {0.5, 1.4, false});
  table.add_bond("Si-Si", {std::nullopt, 2.5, true});
  EXPECT_EQ(enabled_rules(table), (BondRules{{"Si-O", 1.8}, {"Si-Si", 2.5}}));
  EXPECT_TRUE(enabled_rules(config::BondParameters{}).empty());
}

TEST(BondRules, PairCodesOfSortedKinds) {
  // Kinds Na, O, Si (n = 3): code a (2n - a - 1) / 2 + b for positions a <= b
  // numbers the upper triangle row by row: Na-Na 0, Na-O 1, Na-Si 2, O-O 3,
  // O-Si 4, Si-Si 5. Either order of a name gives the same code.
  const std::vector<std::string> kinds{"Na", "O", "Si"};
  const struct {
    BondRules rules;
    std::map<int, double> codes;
  } cases[] = {
      {{{"Na-Na", 3.1}, {"Na-O", 2.4}, {"Na-Si", 3.3}, {"O-O", 1.4}, {"O-Si", 1.8}, {"Si-Si", 2.5}},
       {{0, 3.1}, {1, 2.4}, {2, 3.3}, {3, 1.4}, {4, 1.8}, {5, 2.5}}},
      {{{"Si-O", 1.7}, {"Si-Na", 3.0}}, {{2, 3.0}, {4, 1.7}}},
      // An element the structure lacks, and names that are no pair, are skipped.
      {{{"Al-O", 2.0}, {"SiO", 1.0}, {"O-", 1.0}, {"Si-Si", 2.2}}, {{5, 2.2}}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(cutoffs_by_code(kinds, c.rules), c.codes);
  // One kind: the only code is 0.
  EXPECT_EQ(cutoffs_by_code({"Si"}, {{"Si-Si", 2.3}}), (std::map<int, double>{{0, 2.3}}));
}

TEST(BondRules, DrawingBondsFollowTheRulesAndNeverCrossTheBoundary) {
  // Si at 0 and O at 1.6 and 4.0 along x; O-O 2.4 apart.
  core::Positions p(3, 3);
  p << 0, 0, 0, 1.6, 0, 0, 4.0, 0, 0;
  const auto drawing = drawing_copy(p, {"Si", "O", "O"});
  EXPECT_FALSE(drawing->volume->periodic);
  EXPECT_EQ(drawing_bonds(*drawing, {{"Si-O", 1.8}}), (core::BondList{{1}, {}, {}}));
  EXPECT_EQ(drawing_bonds(*drawing, {{"Si-O", 1.8}, {"O-O", 2.5}}), (core::BondList{{1}, {2}, {}}));
  EXPECT_EQ(drawing_bonds(*drawing, {{"O-Si", 4.1}}), (core::BondList{{1, 2}, {}, {}}));
  EXPECT_EQ(drawing_bonds(*drawing, {}), (core::BondList(3)));
  // In a 5 A cube, Si at -2.3 and O at 2.3 are 0.4 A apart through the
  // boundary, 4.6 A directly: the copy has no cell, so they stay unbonded.
  core::Positions q(2, 3);
  q << -2.3, 0, 0, 2.3, 0, 0;
  const core::Atoms periodic(q, {}, {"Si", "O"}, "CUB 5.0");
  EXPECT_EQ(drawing_bonds(*drawing_copy(periodic.positions, periodic.elements), {{"Si-O", 1.8}}), (core::BondList(2)));
}

}  // namespace
}  // namespace vitrel::gui
