/*
 * Builds structures of one to four atoms whose distances, radii and fractions can be worked out by
 * hand, and compares them with what Atoms derives. The constructor sorts out kinds, radii and
 * wrapping, so a cell must be set up before it is handed over. Bonds, normalised positions and the
 * grid are asked for afterwards, and several tests change an input such as the bond table to see
 * that the derived data follow. The last tests cover the record of the original structure text and
 * its export.
 */
#include "core/atoms.hpp"

#include <cmath>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/neighbour_grid.hpp"
#include "test_support.hpp"

namespace vitrel::core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Gives one row per point in the order listed, so atom indices in the expectations can be read
// straight off the call.
Positions rows(std::initializer_list<std::array<double, 3>> points) {
  Positions p(static_cast<Eigen::Index>(points.size()), 3);
  Eigen::Index i = 0;
  for (const auto& q : points) p.row(i++) << q[0], q[1], q[2];
  return p;
}

CellPtr cube(double a) { return std::make_shared<CubicVolume>(a); }
CellPtr none() { return std::make_shared<NonVolume>(); }

TEST(Atoms, KindsPairsAndTriosOfSiOO) {
  Atoms atoms(rows({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 1.0, {"Si", "O", "O"}, none());
  EXPECT_EQ(atoms.number, 3);
  EXPECT_THAT(atoms.numbers, ElementsAre(std::pair<std::string, int>{"Si", 1}, std::pair<std::string, int>{"O", 2}));
  // Two orders are in play. Si comes first in the input, yet both lists start with O, and every
  // count or fraction beside them follows that order: 2 O and 1 Si of 3 atoms give 2/3 and 1/3.
  EXPECT_THAT(atoms.elements_kind, ElementsAre("O", "Si"));
  EXPECT_THAT(atoms.elements_count, ElementsAre(2, 1));
  EXPECT_THAT(atoms.symbols, ElementsAre("O", "Si"));
  EXPECT_THAT(atoms.ni, ElementsAre(2, 1));
  EXPECT_THAT(atoms.frac, ElementsAre(2.0 / 3.0, 1.0 / 3.0));
  EXPECT_THAT(atoms.pairs, ElementsAre("O-O", "O-Si", "Si-Si"));
  // The middle name is the centre. The two ends have no order, so each mixed pair appears once
  // with the later kind first: three end pairs times two centres give six names, and O-Si-Si is
  // absent because Si-Si-O stands for it.
  EXPECT_THAT(atoms.trios, ElementsAre("O-O-O", "O-Si-O", "Si-O-O", "Si-O-Si", "Si-Si-O", "Si-Si-Si"));
  ASSERT_TRUE(atoms.bond_lengths);
  ASSERT_EQ(atoms.bond_lengths->entries.size(), 3u);
  EXPECT_EQ(atoms.bond_lengths->entries[1].first, "O");
  EXPECT_EQ(atoms.bond_lengths->entries[1].second, "Si");
  // A default bond length is the sum of the two covalent radii, 0.66 for O and 1.11 for Si, which
  // makes 1.77.
  EXPECT_DOUBLE_EQ(atoms.bond_lengths->entries[1].length, 0.66 + 1.11);
  EXPECT_DOUBLE_EQ(atoms.bond_lengths->entries[0].length, 0.66 + 0.66);
  // The table holds this pair as O-Si only; at_either also accepts the reversed names, and throws
  // when neither order is there.
  EXPECT_DOUBLE_EQ(atoms.bond_lengths->at_either("Si", "O"), 0.66 + 1.11);
  EXPECT_THROW(atoms.bond_lengths->at_either("Si", "Ge"), KeyError);
  EXPECT_DOUBLE_EQ(atoms.bond_lengths->largest(), 2.22);
  EXPECT_FALSE(atoms.change_bond_lengths());

  EXPECT_EQ(atoms.bond_summary(),
            "bond lengths : \n"
            "O  - O  : 1.32\n"
            "O  - Si : 1.77\n"
            "Si - Si : 2.22\n");
  const auto by_element = atoms.covalence_radii_by_element();
  EXPECT_DOUBLE_EQ(by_element.at("Si"), 1.11);
  // One radius per atom in input order (Si, O, O), unlike the map above, which has one per
  // element.
  EXPECT_THAT(atoms.covalence_radii(), ElementsAre(1.11, 0.66, 0.66));
}

TEST(Atoms, KindOrders) {
  // Character codes for elements_kind, element numbers (stable) for symbols.
  Atoms mixed(rows({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), 1.0, {"Si", "Na", "O"}, none());
  EXPECT_THAT(mixed.elements_kind, ElementsAre("Na", "O", "Si"));
  EXPECT_THAT(mixed.symbols, ElementsAre("O", "Na", "Si"));

  Atoms spelled(rows({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}), 1.0, {"SI", "O", "Si", "O"}, none());
  EXPECT_THAT(spelled.symbols, ElementsAre("O", "SI", "Si"));  // SI and Si share 14: first seen first
  // Spellings that differ in case stay separate kinds with their own counts, although they share
  // an element number.
  EXPECT_THAT(spelled.ni, ElementsAre(2, 1, 1));

  // Names are matched without regard to case, but the stored spelling is kept. The counts and pair
  // names are rebuilt in the new order, so Si-Si now leads, and a list that leaves out a kind is
  // refused.
  mixed.symbol_order(std::vector<std::string>{"si", "NA", "o"});
  EXPECT_THAT(mixed.symbols, ElementsAre("Si", "Na", "O"));
  EXPECT_THAT(mixed.ni, ElementsAre(1, 1, 1));
  EXPECT_EQ(mixed.pairs.front(), "Si-Si");
  EXPECT_THROW(mixed.symbol_order(std::vector<std::string>{"Si", "O"}), ValueError);
}

TEST(Atoms, RefusesBadInput) {
  EXPECT_THROW(Atoms(rows({{0, 0, 0}}), 1.0, {"Xx"}, none()), KeyError);
  try {
    // Caught by hand instead of with EXPECT_THROW because the text of the message matters here.
    Atoms(rows({{0, 0, 0}}), 1.0, {"Oxygen"}, none());
    FAIL() << "an unknown symbol was accepted";
  } catch (const KeyError& e) {
    // The symbol is cut to four characters before the lookup.
    EXPECT_THAT(e.what(), HasSubstr("Oxyg"));
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("Oxygen")));
  }
  // The next cases break one agreement each: two positions with one element, two radii for one
  // atom, a radius map without the element present, and a radius that is not a number.
  EXPECT_THROW(Atoms(rows({{0, 0, 0}, {1, 1, 1}}), 1.0, {"O"}, none()), ValueError);
  EXPECT_THROW(Atoms(rows({{0, 0, 0}}), std::vector<double>{1.0, 2.0}, {"O"}, none()), ValueError);
  EXPECT_THROW(Atoms(rows({{0, 0, 0}}), std::map<std::string, double>{{"Si", 1.0}}, {"O"}, none()), KeyError);
  EXPECT_THROW(Atoms(rows({{0, 0, 0}}), NAN, {"O"}, none()), ValueError);
}

TEST(Atoms, Radii) {
  const Positions p = rows({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  Atoms atoms(p, std::map<std::string, double>{{"Si", 2.0}, {"O", 1.5}}, {"O", "Si", "O"}, none());
  EXPECT_THAT(atoms.radii(), ElementsAre(1.5, 2.0, 1.5));
  // Distinct radii are kept once, largest first. The indices point into that list and follow the
  // sorted atoms, not the input: radii 1.5, 2.0, 1.5 put atom 1 first, then 0 and 2 in their old
  // order, which gives 0, 1, 1.
  EXPECT_THAT(atoms.sorted_radii, ElementsAre(2.0, 1.5));
  EXPECT_THAT(atoms.radii_as_indices, ElementsAre(0, 1, 1));
  EXPECT_EQ(atoms.sorted_positions.row(0), p.row(1));
  EXPECT_EQ(atoms.sorted_positions.row(1), p.row(0));
  EXPECT_EQ(atoms.sorted_positions.row(2), p.row(2));

  // New radii must redo the whole sort; 1, 3, 2 now order the atoms 1, 2, 0.
  atoms.set_radii(std::vector<double>{1.0, 3.0, 2.0});
  EXPECT_THAT(atoms.sorted_radii, ElementsAre(3.0, 2.0, 1.0));
  EXPECT_THAT(atoms.radii_as_indices, ElementsAre(0, 1, 2));
  EXPECT_EQ(atoms.sorted_positions.row(0), p.row(1));
  EXPECT_EQ(atoms.sorted_positions.row(2), p.row(0));

  atoms.set_radii(1.25);
  EXPECT_THAT(atoms.radii(), ElementsAre(1.25, 1.25, 1.25));
  EXPECT_THAT(atoms.sorted_radii, ElementsAre(1.25));
  EXPECT_THAT(atoms.radii_as_indices, ElementsAre(0, 0, 0));
  // With equal radii the sort has nothing to decide, so it must leave the input order alone.
  EXPECT_EQ(atoms.sorted_positions, p);

  // Absent radii take the built-in default; a user configuration is neither
  // read nor created (callers pass its value in).
  test::TempHome home;
  std::filesystem::create_directories(home.path() / ".riredur");
  // The value 3.1 differs from the built-in 2.8, so reading this file would show in the radii
  // below.
  test::write_file(home.path() / ".riredur" / "config.cfg", "[Computation]\nstd_cutoff_radius = 3.1\n");
  test::write_file(home.path() / ".riredur" / "config.spec", "[Computation]\nstd_cutoff_radius = float\n");
  atoms.set_radii(std::monostate{});
  EXPECT_THAT(atoms.radii(), ElementsAre(2.8, 2.8, 2.8));
  Atoms fresh(p, RadiiInput{}, {"O", "Si", "O"}, none());
  EXPECT_THAT(fresh.radii(), ElementsAre(2.8, 2.8, 2.8));

  test::TempHome empty;
  Atoms again(p, RadiiInput{}, {"O", "Si", "O"}, none());
  EXPECT_TRUE(std::filesystem::is_empty(empty.path()));
}

TEST(Atoms, WrapsPositionsIntoTheCell) {
  struct Case {
    double boundary;
    double fraction, expected;
  };
  // The lower bound belongs to the other side. With boundary 0.5, -0.6 moves up to 0.4 and 0.7
  // down to -0.3, while -0.5 itself becomes 0.5. With boundary 1.0, -1.0 has to climb two edges to
  // 1.0, because 0 is the excluded bound.
  const Case cases[] = {
      {0.5, -0.6, 0.4}, {0.5, 0.7, -0.3}, {0.5, -0.5, 0.5}, {0.5, 0.5, 0.5},
      {1.0, -0.3, 0.7}, {1.0, -1.0, 1.0}, {1.0, 1.3, 1.3},
  };
  for (const auto& c : cases) {
    auto cell = std::make_shared<CubicVolume>(10.0);
    // Set before the atoms are built, since wrapping happens during construction. The edge is 10,
    // so a fraction times 10 is the coordinate.
    cell->periodic_boundary = {c.boundary - 1.0, c.boundary};
    Atoms atoms(rows({{10 * c.fraction, 1, 2}}), 1.0, {"O"}, cell);
    EXPECT_NEAR(atoms.positions(0, 0), 10 * c.expected, 1e-12) << c.boundary << " " << c.fraction;
    EXPECT_NEAR(atoms.positions(0, 1), 1.0, 1e-12);
  }
  // No cell or no periodicity: positions as given.
  Atoms loose(rows({{-6, 0, 0}}), 1.0, {"O"}, none());
  EXPECT_EQ(loose.positions(0, 0), -6.0);
  Atoms cellless(rows({{-6, 0, 0}}), 1.0, {"O"}, CellPtr{});
  EXPECT_EQ(cellless.positions(0, 0), -6.0);
  Atoms from_text(rows({{-6, 0, 0}}), 1.0, {"O"}, "CUB 10");
  // The cell given as text wraps as well: -6 is fraction -0.6 of the edge, which becomes 0.4, or
  // 4.
  EXPECT_NEAR(from_text.positions(0, 0), 4.0, 1e-12);
}

TEST(Atoms, NormalisedPositions) {
  auto cell = std::make_shared<TriclinicVolume>(8.0, 9.0, 10.0, 1.4, 1.6, 1.9);
  // Minv turns fractions into positions, so this origin puts the centre of the skewed cell at
  // zero.
  cell->origin = -(cell->Minv * Vec3(0.5, 0.5, 0.5));
  const Vec3 inside = cell->Minv * Vec3(0.25, -0.25, 0.4);
  Positions p(2, 3);
  p.row(0) << 0, 0, 0;
  p.row(1) = inside.transpose();
  Atoms atoms(p, 1.0, {"O", "Si"}, cell);
  const auto& norm = atoms.norm_positions();
  ASSERT_TRUE(norm);
  EXPECT_LT(norm->row(0).norm(), 1e-12);
  // Normalised coordinates count half edges from the centre, so they are twice the fractions:
  // (0.25, -0.25, 0.4) becomes (0.5, -0.5, 0.8).
  EXPECT_TRUE(norm->row(1).isApprox(Eigen::RowVector3d(0.5, -0.5, 0.8), 1e-12));
  EXPECT_TRUE(atoms.is_norm);

  // The corner Minv (1/2, 1/2, 1/2) of a cube is (1, 1, 1).
  auto box = std::make_shared<CubicVolume>(10.0);
  box->origin = Vec3(-5, -5, -5);
  Atoms corner(rows({{5, 5, 5}, {-2.5, 0, 2.5}}), 1.0, {"O", "O"}, box);
  EXPECT_TRUE(corner.norm_positions()->row(0).isApprox(Eigen::RowVector3d(1, 1, 1)));
  EXPECT_TRUE(corner.norm_positions()->row(1).isApprox(Eigen::RowVector3d(-0.5, 0, 0.5)));

  // Without a lattice matrix there are neither normalised positions nor a grid.
  Atoms loose(rows({{1, 2, 3}}), 1.0, {"O"}, none());
  EXPECT_FALSE(loose.norm_positions());
  EXPECT_EQ(loose.grid(), nullptr);
  // Having a cell is not enough: this volume type yields no normalised positions and no grid
  // either.
  Atoms hexagonal(rows({{1, 2, 3}}), 1.0, {"O"}, std::make_shared<HexagonalVolume>(10.0, 10.0));
  EXPECT_FALSE(hexagonal.norm_positions());
  EXPECT_EQ(hexagonal.grid(), nullptr);
  // Where the getters above return nothing, these two throw, so callers must check for a lattice
  // first.
  EXPECT_THROW(loose.elementsorted_positions(), ValueError);
  EXPECT_THROW(loose.rho(), ValueError);
}

TEST(Atoms, ExtremaSortedPositionsGridAndDensity) {
  auto box = std::make_shared<CubicVolume>(10.0);
  box->origin = Vec3(-5, -5, -5);
  Atoms atoms(rows({{1, -2, 3}, {-1, 4, 0}, {2, 0, -3}, {0, 0, 0}}), 1.0, {"O", "Si", "O", "Na"}, box);
  EXPECT_LT((atoms.maximum() - Vec3(2, 4, 3)).norm(), 1e-12);  // wrapping may round
  EXPECT_LT((atoms.minimum() - Vec3(-1, -2, -3)).norm(), 1e-12);

  const Positions& sorted = atoms.elementsorted_positions();
  // Na leads, so the order is by character code and not by element number. Atoms 0 and 2, both O,
  // keep their input order.
  EXPECT_THAT(atoms.sorted_indexes(), ElementsAre(3, 0, 2, 1));
  EXPECT_THAT(atoms.sorted_elements(), ElementsAre("Na", "O", "O", "Si"));
  // The sorted rows are normalised, not plain positions: atom 0 at (1, -2, 3) divided by the half
  // edge 5 gives (0.2, -0.4, 0.6).
  EXPECT_TRUE(sorted.row(1).isApprox(Eigen::RowVector3d(0.2, -0.4, 0.6)));
  EXPECT_TRUE(sorted.row(3).isApprox(Eigen::RowVector3d(-0.2, 0.8, 0.0)));

  Grid* grid = atoms.grid();
  ASSERT_NE(grid, nullptr);
  EXPECT_DOUBLE_EQ(grid->rmax, 5.0);
  EXPECT_EQ(grid->nmol, 4);
  EXPECT_EQ(atoms.grid(), grid);  // cached
  // Density is atoms per volume, 4 in a cube of 10 by 10 by 10.
  EXPECT_DOUBLE_EQ(atoms.rho(), 4.0 / 1000.0);

  const Positions& colors = atoms.colors();
  const auto& oxygen = elements::color(8);
  // Colours keep the input order, so rows 0 and 2 are the two O atoms; the table holds 0 ... 255
  // and the result is scaled to 0 ... 1.
  EXPECT_DOUBLE_EQ(colors(0, 0), oxygen[0] / 255.0);
  EXPECT_DOUBLE_EQ(colors(2, 2), oxygen[2] / 255.0);

  // Copies own their caches.
  Atoms copy = atoms;
  ASSERT_NE(copy.grid(), nullptr);
  // A different address with equal contents: a copy that merely shared the pointer would pass the
  // next check and fail this one.
  EXPECT_NE(copy.grid(), grid);
  EXPECT_EQ(copy.grid()->grid_co, grid->grid_co);
}

TEST(Atoms, SetBondLengths) {
  // Si-O 1.9 apart in a large cube: bonded only once the pair length allows it.
  Atoms atoms(rows({{0, 0, 0}, {1.9, 0, 0}}), 1.0, {"Si", "O"}, cube(20.0));
  // The default Si-O length of 1.77 is below the distance of 1.9. Asking now also fills the bond
  // cache, so the later check proves that a new length replaces it.
  ASSERT_TRUE(atoms.bonds());
  EXPECT_THAT(*atoms.bonds(), ElementsAre(ElementsAre(), ElementsAre()));

  ::testing::internal::CaptureStdout();
  atoms.set_bond_lengths(BondLengthMap{{{"Si", "O"}, 2.0}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The length was given as Si-O but must land in the existing O-Si entry; find takes the stored
  // order only, so the reversed lookup stays null and no second entry appears.
  EXPECT_DOUBLE_EQ(*atoms.bond_lengths->find("O", "Si"), 2.0);
  EXPECT_EQ(atoms.bond_lengths->find("Si", "O"), nullptr);
  EXPECT_FALSE(atoms.change_bond_lengths());  // bonds were recomputed at once
  EXPECT_THAT(*atoms.bonds(), ElementsAre(ElementsAre(1), ElementsAre(0)));

  ::testing::internal::CaptureStdout();
  atoms.set_bond_lengths(BondLengthMap{{{"Si", "Ge"}, 2.5}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Not found bond pair : ('Si', 'Ge')\n");
  // An unknown pair is reported and skipped: nothing is added, and the 2.0 set earlier survives.
  ASSERT_EQ(atoms.bond_lengths->entries.size(), 3u);
  EXPECT_DOUBLE_EQ(atoms.bond_lengths->entries[0].length, 1.32);
  EXPECT_DOUBLE_EQ(atoms.bond_lengths->entries[1].length, 2.0);
  EXPECT_DOUBLE_EQ(atoms.bond_lengths->entries[2].length, 2.22);

  // Without lengths: the covalent defaults again.
  atoms.set_bond_lengths();
  EXPECT_DOUBLE_EQ(*atoms.bond_lengths->find("O", "Si"), 1.77);

  // Lengths given to a record without a table: defaults, then the given ones.
  atoms.bond_lengths.reset();
  atoms.set_bond_lengths(BondLengthMap{{{"Si", "O"}, 2.0}});
  ASSERT_TRUE(atoms.bond_lengths);
  EXPECT_DOUBLE_EQ(*atoms.bond_lengths->find("O", "Si"), 2.0);
  EXPECT_DOUBLE_EQ(*atoms.bond_lengths->find("Si", "Si"), 2.22);
}

TEST(Atoms, BondsAnglesAndBondsByDistance) {
  // O-Si-O chain without a cell: covalent radii decide.
  Atoms atoms(rows({{0, 0, 0}, {1.6, 0, 0}, {3.2, 0, 0}}), 1.0, {"O", "Si", "O"}, none());
  ASSERT_TRUE(atoms.bonds());
  // The order inside a list is part of the result: the middle atom names 2 before 0, and the angle
  // pair and the exported lines below repeat it. The two O atoms, 3.2 apart, exceed their 1.32.
  EXPECT_THAT(*atoms.bonds(), ElementsAre(ElementsAre(1), ElementsAre(2, 0), ElementsAre(1)));
  const auto angles = atoms.angles();
  EXPECT_THAT(angles, ElementsAre(ElementsAre(), ElementsAre(std::pair{2, 0}), ElementsAre()));

  // Kinds O (0), Si (1): only the O-O pair (index 0) within 3.5.
  const BondList by_dist = atoms.bonds_by_dist({}, {{0, 3.5}});
  ASSERT_TRUE(atoms.indices);
  EXPECT_THAT(*atoms.indices, ElementsAre(0, 1, 0));
  EXPECT_THAT(by_dist, ElementsAre(ElementsAre(2), ElementsAre(), ElementsAre()));
  EXPECT_EQ(*atoms.bonds(), by_dist);  // replaces the cached bonds
}

TEST(Atoms, TotxtWritesOneBasedExports) {
  test::TempDir dir;
  Atoms atoms(rows({{0, 0, 0}, {1.6, 0, 0}, {3.2, 0, 0}}), 1.0, {"O", "Si", "O"}, none());
  atoms.totxt((dir.path() / "chain_{property}.txt").string());
  // Each bond is written from both ends, with atom numbers starting at 1.
  EXPECT_EQ(test::read_file(dir / "chain_bonds.txt"), "1 2\n2 3\n2 1\n3 2\n");
  // The centre stands between the two ends, and the angle is in radians: a straight chain gives
  // pi. A dihedral angle needs four atoms, so that export has no lines.
  EXPECT_EQ(test::read_file(dir / "chain_bond_angles.txt"), "3 2 1 3.141592653589793\n");
  EXPECT_EQ(test::read_file(dir / "chain_bond_dihedral_angles.txt"), "");
  // Without the placeholder the separate exports would all share one name, so the call is refused.
  EXPECT_THROW(atoms.totxt((dir.path() / "plain.txt").string()), ValueError);
}

TEST(OriginalStructureData, ReadsTheFileOrReportsItMissing) {
  test::TempDir dir;
  test::write_file(dir / "a.xyz", "1\nCUB 10\nO 0 0 0\n");
  const OriginalStructureData read((dir / "a.xyz").string());
  EXPECT_EQ(read.file_name, "a.xyz");
  EXPECT_EQ(read.structure_text, "1\nCUB 10\nO 0 0 0\n");

  // This path was never written, so the text can only come from the argument; only the last part
  // of the path is kept as the name.
  const OriginalStructureData given((dir / "b.cfg").string(), std::string("text"));
  EXPECT_EQ(given.file_name, "b.cfg");
  EXPECT_EQ(given.structure_text, "text");

  const std::string missing = (dir / "missing.xyz").string();
  ::testing::internal::CaptureStdout();
  const OriginalStructureData absent(missing);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), missing + " does NOT exist!\n");
  // A missing file is no exception: it is printed, and callers must test for the text before using
  // it.
  EXPECT_FALSE(absent.structure_text);
}

TEST(OriginalStructureData, ExportTxt) {
  test::TempDir dir;
  // The directory need not exist, because the text is passed in and the path only supplies the
  // name and extension.
  const OriginalStructureData data("/somewhere/a.xyz", std::string("TEXT\n"));
  const std::string wanted = (dir / "out.txt").string();
  const std::string written = (dir / "out.xyz").string();

  ::testing::internal::CaptureStdout();
  data.export_txt(wanted);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Extension is changed to \".xyz\" according to the original file.\n"
            "Structure data has exported to " + written + ".\n");
  EXPECT_EQ(test::read_file(written), "TEXT\n");
  EXPECT_FALSE(std::filesystem::exists(wanted));

  ::testing::internal::CaptureStdout();
  // The extension already matches this time, so the refusal is the only message.
  data.export_txt(written);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), written + " already exists! Choose another file name.\n");
}

}  // namespace
}  // namespace vitrel::core
