#include "core/bonds.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/neighbour_grid.hpp"
#include "test_support.hpp"

namespace vitrel::core {
namespace {

using ::testing::ElementsAre;

// The order of the points fixes the atom indices which the expected lists refer to.
Positions rows(std::initializer_list<std::array<double, 3>> points) {
  Positions p(static_cast<Eigen::Index>(points.size()), 3);
  Eigen::Index i = 0;
  for (const auto& q : points) p.row(i++) << q[0], q[1], q[2];
  return p;
}

CellPtr none() { return std::make_shared<NonVolume>(); }

TEST(Bonds, NonPeriodicUsesCovalentRadii) {
  struct Case {
    double distance;
    bool bonded;
  };
  // Si + O covalent radii: 1.11 + 0.66 = 1.77.
  for (const Case c : {Case{1.7, true}, Case{1.8, false}}) {
    Atoms atoms(rows({{0, 0, 0}, {c.distance, 0, 0}}), 1.0, {"Si", "O"}, none());
    // The custom length contradicts the expected result on purpose: 0.5 would forbid the bond at
    // 1.7 and 5.0 would create one at 1.8. Passing both cases shows that the covalent radii
    // decide.
    atoms.set_bond_lengths(BondLengthMap{{{"O", "Si"}, c.bonded ? 0.5 : 5.0}});  // not consulted
    const auto bonds = get_bonds_with_radii(atoms, 1.0);
    ASSERT_TRUE(bonds);
    if (c.bonded) {
      EXPECT_THAT(bonds->bonds, ElementsAre(ElementsAre(1), ElementsAre(0)));
      EXPECT_THAT(bonds->lengths, ElementsAre(ElementsAre(1.7), ElementsAre(1.7)));
      // Without a cell there are no images, so the shift is zero in both directions.
      EXPECT_THAT(bonds->shifts, ElementsAre(ElementsAre(Shift{0, 0, 0}), ElementsAre(Shift{0, 0, 0})));
    } else {
      EXPECT_THAT(bonds->bonds, ElementsAre(ElementsAre(), ElementsAre()));
    }
  }
  // The factor scales the covalent sum: 1.8 <= 1.77 * 1.1.
  Atoms atoms(rows({{0, 0, 0}, {1.8, 0, 0}}), 1.0, {"Si", "O"}, none());
  EXPECT_THAT(get_bonds_with_radii(atoms, 1.1)->bonds, ElementsAre(ElementsAre(1), ElementsAre(0)));
}

TEST(Bonds, PeriodicBondAcrossTheCellFace) {
  // With the default origin the normalised positions lie outside -1 ... 1; the
  // grid still finds the same minimum image.
  for (bool centred_origin : {false, true}) {
    auto cell = std::make_shared<CubicVolume>(10.0);
    if (centred_origin) cell->origin = Vec3(-5, -5, -5);
    // The atoms are 9.8 apart inside the cell but 0.2 through the face. Seen from atom 0, the
    // image of atom 1 is at 4.9 - 10 = -5.1, which is shift +1 because shifts are subtracted; seen
    // from atom 1 the sign is reversed.
    Atoms atoms(rows({{-4.9, 0, 0}, {4.9, 0, 0}}), 1.0, {"Si", "O"}, cell);
    const auto& bonds = atoms.bonds();
    ASSERT_TRUE(bonds);
    EXPECT_THAT(*bonds, ElementsAre(ElementsAre(1), ElementsAre(0)));
    EXPECT_NEAR(atoms.lengths()[0][0], 0.2, 1e-9);
    // Exact equality is intended: both directions must carry the same double, not two separately
    // rounded distances.
    EXPECT_EQ(atoms.lengths()[1][0], atoms.lengths()[0][0]);
    EXPECT_EQ(atoms.shifts()[0][0], (Shift{1, 0, 0}));
    EXPECT_EQ(atoms.shifts()[1][0], (Shift{-1, 0, 0}));
  }
}

// A pair exactly at its bond length is bonded, just beyond it is not: with the
// periodic search (a cube of edge 8 from the origin: 2 A is 0.5 normalised
// units, every step exact)
// and with covalent radii (Si 1.11 + O 0.66 = 1.77 exactly in doubles).
TEST(Bonds, DistanceEqualToTheBondLengthIsABond) {
  struct Case {
    const char* name;
    double distance;
    bool periodic;
    double length;
    bool bonded;
  };
  // The largest double below 2.0, so the case fails if the comparison has any tolerance.
  const double below_two = std::nextafter(2.0, 0.0);
  const Case cases[] = {
      {"periodic, equal", 2.0, true, 2.0, true},
      {"periodic, length just shorter", 2.0, true, below_two, false},
      {"covalent, equal", 1.77, false, 0, true},
      {"covalent, just farther", std::nextafter(1.77, 2.0), false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellPtr cell = c.periodic ? CellPtr(std::make_shared<CubicVolume>(8.0)) : none();
    if (c.periodic) cell->origin = Vec3(0, 0, 0);
    Atoms atoms(rows({{0, 0, 0}, {c.distance, 0, 0}}), 1.0, {"Si", "O"}, cell);
    // The covalent cases leave length at 0, since it is set only for the periodic search.
    if (c.periodic) atoms.set_bond_lengths(BondLengthMap{{{"O", "Si"}, c.length}});
    const auto found = get_bonds_with_radii(atoms, 1.0);
    ASSERT_TRUE(found);
    if (c.bonded) {
      EXPECT_THAT(found->bonds, ElementsAre(ElementsAre(1), ElementsAre(0)));
      EXPECT_THAT(found->lengths, ElementsAre(ElementsAre(c.distance), ElementsAre(c.distance)));
    } else {
      EXPECT_THAT(found->bonds, ElementsAre(ElementsAre(), ElementsAre()));
    }
  }
}

TEST(Bonds, PeriodicListsAreOrderedByDistanceThenLowerIndices) {
  // Atom 0 sees 2 (1.5) before 1 (1.6); atoms 1 and 2 list their lower partner
  // after their own higher ones.
  Atoms atoms(rows({{0, 0, 0}, {1.6, 0, 0}, {0, 1.5, 0}, {1.6, 1.2, 0}}), 1.0, {"Si", "O", "O", "O"},
              std::make_shared<CubicVolume>(20.0));
  // Only O-O is given, lowered from the covalent 1.32 to 1.3. Si-O is not in the map and keeps its
  // default, as the bonds at 1.5 and 1.6 show.
  atoms.set_bond_lengths(BondLengthMap{{{"O", "O"}, 1.3}});
  const auto& bonds = atoms.bonds();
  ASSERT_TRUE(bonds);
  // 1-3 is 1.2 apart (O-O 1.3); 2-3 is 1.6 apart (no); 0-3 is 2.0 apart (no).
  EXPECT_THAT(*bonds, ElementsAre(ElementsAre(2, 1), ElementsAre(3, 0), ElementsAre(0), ElementsAre(1)));
  EXPECT_NEAR(atoms.lengths()[0][0], 1.5, 1e-12);
  EXPECT_NEAR(atoms.lengths()[0][1], 1.6, 1e-12);
  // Entry 1 of atom 1 is its lower partner 0, placed after the nearer and higher partner 3;
  // lengths follow the order of the bond list.
  EXPECT_NEAR(atoms.lengths()[1][1], 1.6, 1e-12);
}

// A cell narrower than twice a bond length: every image within the length is
// a bond, so one pair may be bonded twice and an atom to its own images.
TEST(Bonds, CellNarrowerThanTwiceABondSearchesAllImages) {
  Atoms atoms(rows({{0, 0, 0}, {1.4, 0, 0}}), 1.0, {"O", "O"}, std::make_shared<CubicVolume>(3.0));
  ASSERT_TRUE(atoms.bonds());  // O-O 1.32 fits into rmax 1.5
  EXPECT_THAT(*atoms.bonds(), ElementsAre(ElementsAre(), ElementsAre()));

  // 1.61 reaches atom 2 at 1.4 A (no shift) and its image at 1.6 A on the other side.
  atoms.set_bond_lengths(BondLengthMap{{{"O", "O"}, 1.61}});
  ASSERT_TRUE(atoms.bonds());
  EXPECT_THAT(*atoms.bonds(), ElementsAre(ElementsAre(1, 1), ElementsAre(0, 0)));
  EXPECT_NEAR(atoms.lengths()[0][0], 1.4, 1e-12);
  EXPECT_NEAR(atoms.lengths()[0][1], 1.6, 1e-12);
  EXPECT_NE(atoms.shifts()[0][0], atoms.shifts()[0][1]);
  for (int k = 0; k < 2; ++k) {  // the reverse entry carries the negated shift
    const Shift s = atoms.shifts()[0][k];
    const Shift back = atoms.shifts()[1][k];
    EXPECT_EQ(back, (Shift{-s[0], -s[1], -s[2]}));
  }

  // One Si in a 2 A cube (Si-Si 2.22): bonded to its six face images, not to
  // the edge images at 2.83 A; no message, nothing refused.
  Atoms silicon(rows({{0, 0, 0}}), 1.0, {"Si"}, std::make_shared<CubicVolume>(2.0));
  test::LogCapture log;
  ::testing::internal::CaptureStdout();
  const auto found = get_bonds_with_radii(silicon, 1.0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_THAT(log.warnings(), ElementsAre());
  ASSERT_TRUE(found);
  ASSERT_THAT(found->bonds, ElementsAre(ElementsAre(0, 0, 0, 0, 0, 0)));
  std::set<Shift> shifts(found->shifts[0].begin(), found->shifts[0].end());
  EXPECT_EQ(shifts, (std::set<Shift>{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}));
  for (double length : found->lengths[0]) EXPECT_NEAR(length, 2.0, 1e-12);
}

// Unit cells against supercells wide enough for the minimum image: per atom,
// the partners (as atoms of the unit cell) and lengths must agree. Skewed
// cells check the bounds on the images searched along each axis.
TEST(Bonds, SmallCellBondsEqualThoseOfASupercell) {
  struct Case {
    const char* name;
    Mat3 lattice;  // lattice vectors as columns
    int repeat;
    double length;
  };
  Mat3 cubic = Mat3::Identity() * 2.6;
  Mat3 skewed;
  skewed << 2.4, 1.5, -0.9, 0.0, 2.2, 1.3, 0.0, 0.0, 2.1;
  Mat3 flat;
  flat << 6.0, 3.1, 0.4, 0.0, 5.5, 0.7, 0.0, 0.0, 1.7;
  const Case cases[] = {{"cubic", cubic, 4, 2.9}, {"skewed", skewed, 5, 3.3}, {"thin slab", flat, 5, 2.6}};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = 3;
    Positions p(n, 3);
    for (int a = 0; a < n; ++a) p.row(a) = (c.lattice * Vec3(unit(random), unit(random), unit(random))).transpose();
    auto cell_text = [](const Mat3& m, int r) {
      std::string text = "TRI";
      for (int col = 0; col < 3; ++col)
        for (int row = 0; row < 3; ++row) text += " " + std::to_string(m(row, col) * r);
      return text;
    };
    const int r = c.repeat;
    Positions big(static_cast<Eigen::Index>(n) * r * r * r, 3);
    Eigen::Index k = 0;
    for (int i = 0; i < r; ++i)
      for (int j = 0; j < r; ++j)
        for (int l = 0; l < r; ++l)
          for (int a = 0; a < n; ++a) big.row(k++) = p.row(a) + (c.lattice * Vec3(i, j, l)).transpose();
    Atoms unit_cell(p, {}, std::vector<std::string>(n, "O"), cell_text(c.lattice, 1));
    Atoms supercell(big, {}, std::vector<std::string>(big.rows(), "O"), cell_text(c.lattice, r));
    for (Atoms* atoms : {&unit_cell, &supercell}) atoms->set_bond_lengths(BondLengthMap{{{"O", "O"}, c.length}});
    ASSERT_TRUE(supercell.grid()->rmax >= c.length);  // the supercell follows the minimum-image rule
    ASSERT_TRUE(unit_cell.grid()->rmax < c.length);
    ASSERT_TRUE(unit_cell.bonds() && supercell.bonds());
    bool several_images = false;  // the case needs more than the minimum image
    for (int a = 0; a < n; ++a) {
      std::multiset<std::pair<int, long>> mine, reference;
      for (std::size_t q = 0; q < (*unit_cell.bonds())[a].size(); ++q)
        mine.emplace((*unit_cell.bonds())[a][q], std::lround(unit_cell.lengths()[a][q] * 1e8));
      for (std::size_t q = 0; q < (*supercell.bonds())[a].size(); ++q)
        reference.emplace((*supercell.bonds())[a][q] % n, std::lround(supercell.lengths()[a][q] * 1e8));
      EXPECT_EQ(mine, reference) << "atom " << a;
      std::set<int> partners;
      for (const auto& entry : mine) partners.insert(entry.first);
      several_images = several_images || partners.count(a) || partners.size() < mine.size();
    }
    EXPECT_TRUE(several_images);
  }
}

TEST(Bonds, HexagonalCellFallsBackToCovalentRadii) {
  Atoms atoms(rows({{0, 0, 0}, {1.7, 0, 0}}), 1.0, {"Si", "O"}, std::make_shared<HexagonalVolume>(10.0, 10.0));
  test::LogCapture log;
  ::testing::internal::CaptureStdout();
  // The fallback still yields a result: 1.7 is within the covalent 1.77, so the pair is bonded and
  // the user gets a warning as well.
  const auto bonds = get_bonds_with_radii(atoms, 1.0);
  EXPECT_THAT(::testing::internal::GetCapturedStdout(), ::testing::HasSubstr("hexagonal cell"));
  EXPECT_THAT(log.warnings(), ElementsAre(::testing::HasSubstr("hexagonal cell")));
  ASSERT_TRUE(bonds);
  EXPECT_THAT(bonds->bonds, ElementsAre(ElementsAre(1), ElementsAre(0)));
}

// Atoms on top of each other: one warning per detection, periodic or not, and
// none for a sound structure.
TEST(Bonds, OverlappingAtomsAreReportedOnce) {
  struct Case {
    const char* name;
    CellPtr cell;
  };
  const Case cases[] = {{"periodic", std::make_shared<CubicVolume>(20.0)}, {"non-periodic", none()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Atoms 2 and 3 (from 1) coincide, 4 sits 0.05 A from 1; 5 is a sound neighbour.
    Atoms atoms(rows({{0, 0, 0}, {3, 3, 3}, {3, 3, 3}, {0.05, 0, 0}, {1.6, 0, 0}}), 1.0, {"Si", "O", "O", "Si", "O"},
                c.cell);
    // Capturing starts after the atoms are built and still sees the warning, so detection runs at
    // the call to bonds(), not in the constructor.
    test::LogCapture log;
    ASSERT_TRUE(atoms.bonds());
    // Both close pairs, 1-4 at 0.05 and 2-3 at zero distance, share one warning. It gives the
    // count and the first pair, numbered from 1.
    ASSERT_EQ(log.warnings().size(), 1u);
    EXPECT_THAT(log.warnings()[0], ::testing::HasSubstr("2 pairs of atoms are closer than 0.1 A (the first: atoms 1 and "
                                                        "4, 0.0500 A apart)"));

    Atoms sound(rows({{0, 0, 0}, {1.6, 0, 0}}), 1.0, {"Si", "O"}, c.cell);
    test::LogCapture quiet;
    ASSERT_TRUE(sound.bonds());
    EXPECT_TRUE(quiet.warnings().empty());
  }
}

// Rounding can push the cosine of two parallel unit vectors slightly past 1, where std::acos
// returns NaN. Such values are clamped to the ends of the range, and values inside it pass through
// unchanged.
TEST(Bonds, ClampingAcos) {
  EXPECT_EQ(clamping_acos(1.0000000002), 0.0);
  EXPECT_EQ(clamping_acos(-1.0000000002), std::numbers::pi);
  EXPECT_EQ(clamping_acos(0.5), std::acos(0.5));
  EXPECT_EQ(clamping_acos(1.0), 0.0);
  EXPECT_TRUE(normalized(Vec3(3, 0, 4)).isApprox(Vec3(0.6, 0, 0.8)));
}

TEST(Bonds, ElementPairCutoffs) {
  // Kinds C (0), O (1), Si (2): only the pair (C, Si), index 2, has a cutoff.
  EXPECT_EQ(pair_index(0, 0, 3), 0);
  // Pairs are numbered along the upper triangle, row by row: with three kinds (0,0), (0,1), (0,2)
  // are 0 to 2, (1,1) and (1,2) are 3 and 4, and (2,2) is 5. The order of the two kinds does not
  // matter.
  EXPECT_EQ(pair_index(0, 2, 3), 2);
  EXPECT_EQ(pair_index(2, 0, 3), 2);
  EXPECT_EQ(pair_index(1, 2, 3), 4);
  EXPECT_EQ(pair_index(2, 2, 3), 5);
  EXPECT_EQ(pair_index(1, 1, 2), 2);
  Atoms atoms(rows({{0, 0, 0}, {0.5, 0, 0}, {0, 0.5, 0}, {0.5, 0.5, 0}, {0, 0.5, 0}}), 1.0,
              {"Si", "C", "O", "Si", "O"}, none());
  const BondList bonds = get_bonds_with_element_pair(atoms, {}, {{2, 1.0}}, 1.0);
  // Si0-C1 and C1-Si3 (the C has the lower index there); O2 and O4 coincide and
  // bond through the missing entry's cutoff 0.
  EXPECT_THAT(bonds, ElementsAre(ElementsAre(1), ElementsAre(3), ElementsAre(4), ElementsAre(), ElementsAre()));
  // The factor scales the cutoff to 1.0 * 0.5 = 0.5, exactly the Si-C distance, and equality still
  // bonds.
  EXPECT_THAT(get_bonds_with_element_pair(atoms, {}, {{2, 1.0}}, 0.5),
              ElementsAre(ElementsAre(1), ElementsAre(3), ElementsAre(4), ElementsAre(), ElementsAre()));
  // At 0.4 both Si-C bonds are lost. The coincident oxygens stay bonded, since their cutoff of 0
  // is unaffected by the factor.
  EXPECT_THAT(get_bonds_with_element_pair(atoms, {}, {{2, 1.0}}, 0.4),
              ElementsAre(ElementsAre(), ElementsAre(), ElementsAre(4), ElementsAre(), ElementsAre()));
}

TEST(Bonds, ConstantDeltaAndSymmetricLists) {
  Atoms atoms(rows({{0, 0, 0}, {1.5, 0, 0}, {3.0, 0, 0}, {0, 2.8, 0}}), 1.0, {"O", "O", "O", "O"}, none());
  const BondList one_sided = get_bonds_with_constant_delta(atoms, 2.8);
  // Pair 0-3 is exactly 2.8 apart and counts, while 0-2 at 3.0 does not. Mirroring then appends
  // lower partners after an atom's own entries, so atom 1 lists 2 before 0.
  EXPECT_THAT(one_sided, ElementsAre(ElementsAre(1, 3), ElementsAre(2), ElementsAre(), ElementsAre()));
  EXPECT_THAT(get_bonds_symetric_indicies(one_sided),
              ElementsAre(ElementsAre(1, 3), ElementsAre(2, 0), ElementsAre(1), ElementsAre(0)));
}

TEST(Bonds, AnglesAndDihedrals) {
  struct Case {
    std::array<double, 3> last;
    double dihedral;
  };
  // Zigzag 0-1-2-3 in the xy plane (trans, cis) and out of it (-90 degrees).
  const Case cases[] = {{{1, -1, 0}, std::numbers::pi}, {{1, 1, 0}, 0.0}, {{1, 0, 1}, -std::numbers::pi / 2}};
  for (const auto& c : cases) {
    Atoms atoms(rows({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, c.last}), 1.0, {"C", "C", "C", "C"}, none());
    // The chain is one-sided, yet angles come out in both directions, so the calculation completes
    // the partners itself.
    const BondList chain{{1}, {2}, {3}, {}};
    const auto [angles, dihedrals] = calculate_bond_angles(atoms, chain);
    ASSERT_EQ(angles.size(), 4u);
    // An angle's key repeats the central atom in the middle. Two angles, each stored in both
    // directions, make the four entries, whereas a dihedral is kept in one direction only.
    EXPECT_EQ(angles.items[0].first, (Quad{0, 1, 1, 2}));
    EXPECT_EQ(angles.items[1].first, (Quad{2, 1, 1, 0}));
    EXPECT_EQ(angles.items[2].first, (Quad{1, 2, 2, 3}));
    EXPECT_NEAR(angles.items[0].second, std::numbers::pi / 2, 1e-15);
    EXPECT_NEAR(angles.items[2].second, std::numbers::pi / 2, 1e-15);
    // (3, 2, 1, 0) is the reverse of the kept chain.
    ASSERT_EQ(dihedrals.size(), 1u);
    EXPECT_EQ(dihedrals.items[0].first, (Quad{0, 1, 2, 3}));
    EXPECT_NEAR(dihedrals.items[0].second, c.dihedral, 1e-15);
  }
}

TEST(Bonds, FindBondChains) {
  // A triangle 0-1-2 with a tail 2-3.
  const PartnerMap map = make_partner_map(4, BondList{{1, 2}, {2}, {3}, {}});
  EXPECT_THAT(map.order, ElementsAre(0, 1, 2, 3));
  EXPECT_THAT(map.partners[2], ElementsAre(0, 1, 3));
  Atoms atoms(rows({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 2, 0}}), 1.0, {"C", "C", "C", "C"}, none());
  // By default a chain has three bonds, and no atom may occur twice. From 0, the walks 0-2-1 and
  // 0-2-3 end too early, which leaves one chain; from 3 the triangle can be entered in two ways.
  EXPECT_THAT(find_bond_chains(atoms, 0, map), ElementsAre(ElementsAre(0, 1, 2, 3)));
  EXPECT_THAT(find_bond_chains(atoms, 3, map), ElementsAre(ElementsAre(3, 2, 0, 1), ElementsAre(3, 2, 1, 0)));
  EXPECT_THAT(find_bond_chains(atoms, 0, map, 2),
              ElementsAre(ElementsAre(0, 1, 2), ElementsAre(0, 2, 1), ElementsAre(0, 2, 3)));
}

TEST(Bonds, TextExports) {
  test::TempDir dir;
  Atoms atoms(rows({{0, 0, 0}, {1.5, 0, 0}, {3.0, 0, 0}}), 1.0, {"O", "O", "O"}, none());
  export_bonds((dir / "b.txt").string(), atoms);
  export_bond_angles((dir / "a.txt").string(), atoms);
  export_bond_dihedral_angles((dir / "d.txt").string(), atoms);
  // The spacing of 1.5 is more than the covalent O-O length of 1.32, so these lines exist only
  // because the exports use the wider constant distance. Pair 0-2, at 3.0, is still left out.
  EXPECT_EQ(test::read_file(dir / "b.txt"), "0 1\n1 2\n");
  EXPECT_EQ(test::read_file(dir / "a.txt"), "2 1 0 3.141592653589793\n");
  // Three atoms cannot form a chain of four, so the file is created but stays empty.
  EXPECT_EQ(test::read_file(dir / "d.txt"), "");

  Atoms square(rows({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), 1.0, {"O", "O", "O", "O"}, none());
  // delta 2.8 bonds all six pairs; each four-chain gets one line.
  export_bond_dihedral_angles((dir / "square.txt").string(), square);
  const std::string text = test::read_file(dir / "square.txt");
  // With all pairs bonded, each of the 4! = 24 orderings of the atoms is a chain; a chain and its
  // reverse share one line, which leaves 12.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
  EXPECT_THAT(text, ::testing::StartsWith("0 1 2 3 0.0\n"));
}

// All pairs over the 27 neighbouring images: the bond and its length are the
// nearest image's, when that is within the pair's bond length.
TEST(Bonds, PeriodicBondsMatchAllPairsOnARandomStructure) {
  auto cell = std::make_shared<TriclinicVolume>(15.0, 16.0, 17.0, 1.45, 1.65, 1.85);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> fraction(-0.5, 0.5);
  const int n = 400;
  Positions p(n, 3);
  std::vector<std::string> elements;
  for (int i = 0; i < n; ++i) {
    // Minv turns cell fractions into Cartesian coordinates, so the atoms fill one skewed cell
    // around the coordinate origin.
    p.row(i) = (cell->Minv * Vec3(fraction(rng), fraction(rng), fraction(rng))).transpose();
    elements.push_back(i % 3 == 0 ? "Si" : "O");
  }
  Atoms atoms(p, 1.0, elements, cell);
  // The largest bond length in use, Si-Si, must fit below rmax; otherwise detection would give up
  // instead of returning bonds.
  ASSERT_LT(2.22, atoms.grid()->rmax);
  const auto bonds = get_bonds_with_radii(atoms, 1.0);
  ASSERT_TRUE(bonds);

  auto limit = [&](int i, int j) {
    if (elements[i] == "Si" && elements[j] == "Si") return 2.22;
    if (elements[i] == "O" && elements[j] == "O") return 1.32;
    return 1.77;
  };
  std::map<std::pair<int, int>, double> expected;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      double best = INFINITY;
      // Fractions of two atoms differ by less than 1, and the bond lengths are small against the
      // cell, so an image within bonding range is at most one cell away along each axis.
      for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b)
          for (int c = -1; c <= 1; ++c) {
            const Vec3 image = atoms.positions.row(j).transpose() + cell->Minv * Vec3(a, b, c);
            best = std::min(best, (image - atoms.positions.row(i).transpose()).norm());
          }
      if (best <= limit(i, j)) expected[{i, j}] = best;
    }
  // Guards against an empty comparison: with few or no bonds the checks below would prove little.
  ASSERT_GT(expected.size(), 50u);

  std::map<std::pair<int, int>, double> found;
  for (int i = 0; i < n; ++i) {
    // Partners, lengths and shifts are parallel lists, read with the same index k.
    ASSERT_EQ(bonds->bonds[i].size(), bonds->lengths[i].size());
    ASSERT_EQ(bonds->bonds[i].size(), bonds->shifts[i].size());
    for (std::size_t k = 0; k < bonds->bonds[i].size(); ++k) {
      const int j = bonds->bonds[i][k];
      const Shift& s = bonds->shifts[i][k];
      // The shift names the image: position of j minus shift lattice vectors.
      const Vec3 image = atoms.positions.row(j).transpose() - cell->Minv * Vec3(s[0], s[1], s[2]);
      EXPECT_NEAR((image - atoms.positions.row(i).transpose()).norm(), bonds->lengths[i][k], 1e-9);
      // Each bond is recorded from its lower atom. From the higher atom, only the matching entry
      // in the partner's list is checked, which proves that the lists are symmetric.
      if (j > i) found[{i, j}] = bonds->lengths[i][k];
      else EXPECT_NE(std::find(bonds->bonds[j].begin(), bonds->bonds[j].end(), i), bonds->bonds[j].end());
    }
  }
  // Equal sizes, together with every expected pair being found, rule out extra bonds as well as
  // missing ones.
  ASSERT_EQ(found.size(), expected.size());
  for (const auto& [pair, length] : expected) {
    ASSERT_TRUE(found.count(pair)) << pair.first << "-" << pair.second;
    EXPECT_NEAR(found[pair], length, 1e-9);
  }
}

// The cell-list shortcuts of the plain searches give exactly the double loop.
TEST(Bonds, PlainSearchesMatchTheDoubleLoop) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> coordinate(-6.0, 6.0);
  const int n = 300;
  Positions p(n, 3);
  std::vector<std::string> elements;
  for (int i = 0; i < n; ++i) {
    p.row(i) << coordinate(rng), coordinate(rng), coordinate(rng);
    elements.push_back(i % 4 == 0 ? "Si" : "O");
  }
  // Atoms 3 and 7 are both O, so this makes a distance of exactly zero and exercises the zero
  // cutoff for O-O below.
  p.row(7) = p.row(3);  // coincident atoms
  Atoms atoms(p, 1.0, elements, none());
  const auto& r = atoms.covalence_radii();

  // The references hold each pair once, at the lower index, with partners ascending. The lists are
  // compared whole, so the searches must reproduce this order too.
  BondList covalent(n), delta(n), pair(n);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double dx = p(j, 0) - p(i, 0), dy = p(j, 1) - p(i, 1), dz = p(j, 2) - p(i, 2);
      const double d2 = dx * dx + dy * dy + dz * dz;
      if (d2 <= (r[i] + r[j]) * (r[i] + r[j])) covalent[i].push_back(j);
      if (std::sqrt(d2) <= 2.8) delta[i].push_back(j);
      const bool si_o = elements[i] != elements[j];  // kinds O (0), Si (1): pair index 1
      if (si_o && d2 <= 1.9 * 1.9) pair[i].push_back(j);
      // Pairs of like elements bond only at zero distance: O-O has an explicit cutoff of 0, and
      // Si-Si, index 0, has no entry and counts as 0.
      if (!si_o && d2 == 0.0) pair[i].push_back(j);
    }
  const auto found = get_bonds_with_radii(atoms, 1.0);
  ASSERT_TRUE(found);
  // The radius search returns symmetric lists, so its reference is mirrored first; the other two
  // searches are one-sided and compared directly.
  EXPECT_EQ(found->bonds, get_bonds_symetric_indicies(covalent));
  EXPECT_EQ(get_bonds_with_constant_delta(atoms, 2.8), delta);
  EXPECT_EQ(get_bonds_with_element_pair(atoms, {}, {{1, 1.9}, {2, 0.0}}, 1.0), pair);
}

}  // namespace
}  // namespace vitrel::core
