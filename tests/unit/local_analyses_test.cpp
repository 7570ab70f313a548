// The script analyses of local structure on diamond-structure silicon (every
// atom with four bonds at the tetrahedral angle, 2.35 A long): their results
// and the lines they print.
#include "computation/local_analyses.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "local_fixtures.hpp"
#include "util/messages.hpp"

namespace vitrel::computation {
namespace {

// 2 x 2 x 2 cubic cells of a = 5.43 A: 64 atoms, bonds a sqrt(3) / 4 = 2.351 A.
core::Atoms diamond() {
  const double a = 5.43;
  // Fractions of the cell edge: four face-centred sites, then the same four shifted by (.25, .25,
  // .25), so (0, .5, .5) gives (.25, .75, .75).
  const double basis[8][3] = {{0, 0, 0},       {0, .5, .5},     {.5, 0, .5},     {.5, .5, 0},
                              {.25, .25, .25}, {.25, .75, .75}, {.75, .25, .75}, {.75, .75, .25}};
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k)
        for (const auto& b : basis) points.push_back({(i + b[0]) * a, (j + b[1]) * a, (k + b[2]) * a});
  // The box edge must equal the two cells of the loops, 2 x 5.43 = 10.86; otherwise atoms at the
  // faces would miss neighbours across the periodic boundary.
  core::Atoms atoms(test::rows(points), 1.0, std::vector<std::string>(points.size(), "Si"),
                    std::string_view("CUB 10.86"));
  // 2.5 lies between the bond, 2.351, and the second neighbours at a / sqrt(2) = 3.84, so each
  // atom gets exactly four bonds.
  atoms.set_bond_lengths(core::BondLengthMap{{{"Si", "Si"}, 2.5}});
  return atoms;
}

// Collects message lines while in scope. The receiver holds this object's address, so it must not
// be copied or moved, and the destructor has to detach it before the lines are gone.
struct Printed {
  std::vector<std::string> lines;
  Printed() {
    util::messages::set_text_receiver([this](const std::string& line, bool) { lines.push_back(line); });
  }
  ~Printed() { util::messages::set_text_receiver({}); }
};

TEST(LocalAnalyses, DiamondSilicon) {
  const core::Atoms atoms = diamond();

  CoordinationNumberAnalysis cn(atoms);
  EXPECT_FALSE(cn.coord_num);
  cn.run();
  EXPECT_EQ(*cn.elems, std::vector<std::string>{"Si"});
  EXPECT_EQ(*cn.coord_num, std::vector<std::int64_t>{4});
  EXPECT_EQ(cn.list_counts->values, std::vector<double>{64});

  // Starts after the coordination run, so the list compared at the end begins with the bond
  // angles.
  Printed printed;
  BondAngleAnalysis ba(atoms);
  ba.run();
  EXPECT_EQ(*ba.trios, std::vector<std::string>{"Si-Si-Si"});
  ASSERT_EQ(ba.cth->size(), 101u);
  // 109.47 degrees is nearest to bin 61 (108.9 ... 110.7) of 1.8 degree bins; divided by that bin's share
  // (cos low - cos high) / 2 of the sphere.
  const double share = (std::cos(108.9 * std::numbers::pi / 180) - std::cos(110.7 * std::numbers::pi / 180)) / 2;
  // All angles fall in one bin, a fraction of 1; the share is about 0.0148, so the expected value
  // is about 68.
  EXPECT_NEAR((*ba.ncth)(0, 61), 1.0 / share, 1e-9);
  EXPECT_EQ((*ba.ncth)(0, 60), 0.0);

  // Without centre-corner pairs the run prints an example and an error, and leaves the result
  // unset instead of throwing.
  TetrahedralOrderAnalysis none(atoms);
  none.run();
  EXPECT_FALSE(none.list_q);
  TetrahedralOrderAnalysis tetra(atoms, 100, std::vector<CenterCorner>{{"Si", "Si", "", 2.5}});
  tetra.run();
  ASSERT_EQ(tetra.list_q->size(), 1u);
  EXPECT_EQ((*tetra.list_q)[0].size(), 64u);
  // q is 1 when all six corner pairs have cosine -1/3; the tolerance covers rounding.
  for (double q : (*tetra.list_q)[0]) EXPECT_NEAR(q, 1.0, 1e-12);

  EXPECT_EQ(printed.lines, (std::vector<std::string>{"Calculating bond angle histogram has completed.\n",
                                                      "Extracted atom triplets: ['Si-Si-Si']",
                                                      "Example of parameters of Si-O4 tetrahedron: [['Si','O', 2.0]]",
                                                      "ERROR: Set parameter list_cc_dist!",
                                                      "Number of tetrahedra (Si-Si4): 64"}));
}

TEST(LocalAnalyses, NoTripletWithoutBonds) {
  core::Atoms atoms = diamond();
  // Shorter than the 2.351 bond, so no atom keeps a neighbour.
  atoms.set_bond_lengths(core::BondLengthMap{{{"Si", "Si"}, 2.0}});
  Printed printed;
  BondAngleAnalysis ba(atoms, 10);
  ba.run();
  // After a run without triplets the results are set but empty, unlike those of an analysis that
  // has not run.
  EXPECT_TRUE(ba.trios->empty());
  EXPECT_EQ(ba.ncth->rows, 0u);
  EXPECT_EQ(printed.lines.back(), "There is no triplet! Check the bond setting.");
}

}  // namespace
}  // namespace vitrel::computation
