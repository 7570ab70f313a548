// Bond-angle triplets on structures whose angles are known by construction:
// the tetrahedral angle in open space, across the cell boundary of a cubic and
// a triclinic cell, and without a cell; the order of mixed-type ends; the bin
// rule; normalisation with and without division by the bins' solid angle.
#include "computation/bond_angles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "computation/geometry.hpp"
#include "computation/neighbours.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "local_fixtures.hpp"
#include "supercell_fixture.hpp"
#include "test_support.hpp"

namespace vitrel::computation {
namespace {

using test::rows;
using test::tetrahedron;

std::size_t trio_index(const core::Atoms& atoms, const std::string& name) {
  for (std::size_t t = 0; t < atoms.trios.size(); ++t)
    if (atoms.trios[t] == name) return t;
  ADD_FAILURE() << "no triplet " << name;
  return 0;
}

TEST(AngleBin, NearestMultipleWithHalfwayGoingDown) {
  struct Case {
    double theta;
    int nth, bin;
  };
  // nth 10: bins of 18 degrees centred at 0, 18, ..., 180.
  for (const Case c : {Case{0.0, 10, 0}, Case{9.0, 10, 0}, Case{9.0001, 10, 1}, Case{27.0, 10, 1},
                       Case{109.47, 10, 6}, Case{171.0, 10, 9}, Case{171.1, 10, 10}, Case{180.0, 10, 10},
                       Case{1.8, 100, 1}, Case{0.9, 100, 0}, Case{90.0, 1, 0}, Case{90.1, 1, 1}})
    EXPECT_EQ(angle_bin(c.theta, c.nth), c.bin) << c.theta << " with " << c.nth << " bins";
}

TEST(SineCorrection, DividesByTheSolidAngleOfTheBin) {
  // Shares (cos low - cos high) / 2 by hand. nth 2: bins [0, 45], (45, 135],
  // (135, 180]; nth 1: [0, 90], (90, 180]; nth 4: bin 2 is (67.5, 112.5].
  const double c45 = std::sqrt(0.5), c67 = std::cos(67.5 * std::numbers::pi / 180);
  const struct {
    int k, nth;
    double share;
  } cases[] = {{0, 2, (1 - c45) / 2}, {1, 2, c45}, {2, 2, (1 - c45) / 2}, {0, 1, 0.5}, {1, 1, 0.5}, {2, 4, c67}};
  for (const auto& c : cases) {
    EXPECT_NEAR(solid_angle_share(c.k, c.nth), c.share, 1e-14) << c.k << " of " << c.nth;
    EXPECT_NEAR(sine_corrected(0.3, c.k, c.nth), 0.3 / c.share, 1e-12) << c.k << " of " << c.nth;
  }
  // The end bins stay finite however fine the grid, and the shares cover the sphere.
  for (const int nth : {1, 7, 180, max_angle_bins}) {
    double sum = 0;
    for (int k = 0; k <= nth; ++k) sum += solid_angle_share(k, nth);
    EXPECT_NEAR(sum, 1.0, 1e-12) << nth;
    EXPECT_GT(solid_angle_share(nth, nth), 0.0) << nth;
    EXPECT_NEAR(solid_angle_share(0, nth), solid_angle_share(nth, nth), 1e-15) << nth;
  }
}

// Bonds in directions spread evenly over the sphere: the angle between two of
// them is distributed as the solid angle, so the sine-normalised rows are flat
// at 1 up to counting noise, end bins included.
TEST(SineCorrection, IsotropicDirectionsGiveAFlatDistribution) {
  std::mt19937 rng(30);
  std::normal_distribution<double> gauss;
  std::vector<std::array<double, 3>> points;
  std::vector<std::string> elements;
  // Stars of one Si and 12 O at 1.6 A, 10 A apart in a 100 A cell: no bonds between stars.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (int l = 0; l < 5; ++l) {
        const core::Vec3 c(-45 + 10.0 * i, -45 + 10.0 * j, -45 + 10.0 * l);
        points.push_back({c.x(), c.y(), c.z()});
        elements.push_back("Si");
        for (int n = 0; n < 12; ++n) {
          const core::Vec3 d = core::Vec3(gauss(rng), gauss(rng), gauss(rng)).normalized();
          const core::Vec3 p = c + 1.6 * d;
          points.push_back({p.x(), p.y(), p.z()});
          elements.push_back("O");
        }
      }
  const core::Atoms atoms(rows(points), 1.0, elements, std::string_view("CUB 100.0"));
  core::BondLengths lengths;
  lengths.entries.push_back({"O", "Si", 1.7});
  lengths.entries.push_back({"O", "O", -1.0});
  lengths.entries.push_back({"Si", "Si", -1.0});
  const int nth = 18;
  const AngleDistribution d = triplets(atoms, nth, true, &lengths);
  const std::size_t t = trio_index(atoms, "O-Si-O");
  ASSERT_EQ(d.totals[t], 500 * 66);
  // Bin k holds about N * share counts, so its normalised value has a
  // standard error of 1 / sqrt(N * share).
  double chi2 = 0;
  for (int k = 0; k <= nth; ++k) {
    const double sigma = 1.0 / std::sqrt(static_cast<double>(d.totals[t]) * solid_angle_share(k, nth));
    const double value = d.rows(t, static_cast<std::size_t>(k));
    EXPECT_NEAR(value, 1.0, 4.5 * sigma) << "bin " << k;
    chi2 += (value - 1) * (value - 1) / (sigma * sigma);
  }
  // 19 bins: chi2 above 45 has a chance below 1e-3 for a flat distribution.
  EXPECT_LT(chi2, 45.0);
  // Without the division the end bins are the emptiest.
  const AngleDistribution plain = triplets(atoms, nth, false, &lengths);
  EXPECT_LT(plain.rows(t, 0), 0.2 * plain.rows(t, nth / 2));
}

TEST(Geometry, AnglesFromPoints) {
  const core::Vec3 o(0, 0, 0), x(1, 0, 0), y(0, 2, 0), xy(1, 1, 0);
  EXPECT_NEAR(angle(x, o, y), 90.0, 1e-12);
  EXPECT_NEAR(angle(x, o, xy), 45.0, 1e-12);
  EXPECT_NEAR(angle(x, o, xy, false), std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(angle(x, o, -x), 180.0, 1e-12);
  EXPECT_DOUBLE_EQ(ceil_multiple(7.0, 5.0), 10.0);
  EXPECT_DOUBLE_EQ(floor_multiple(7.0, 5.0), 5.0);
  EXPECT_DOUBLE_EQ(floor_multiple(-7.0, 5.0), -10.0);
}

TEST(Geometry, MinimumImageAcrossTheBoundary) {
  // Cube of 10 A: atoms at x = -4.9 and 4.9 are 0.2 A apart through the face.
  core::Atoms atoms(rows({{-4.9, 0, 0}, {4.9, 0, 0}}), 1.0, {"Si", "O"}, std::string_view("CUB 10.0"));
  const auto* grid = atoms.grid();
  ASSERT_NE(grid, nullptr);
  const MinimumImage m = coords(atoms, grid->metric, 0, 1);
  EXPECT_NEAR(m.d, 0.2, 1e-12);
  EXPECT_NEAR(m.s.x(), -0.04, 1e-12);  // 0.2 A back through the face, in half-edge units of 5 A
}

// The six O-Si-O angles of a regular tetrahedron, wherever it sits and in any cell.
TEST(Triplets, TetrahedralAnglesInAnyCell) {
  const double a = 4.9, c = 5.4;
  const std::string trigonal = "TRI " + std::to_string(3 * a) + " 0 0 " + std::to_string(-1.5 * a) + " " +
                               std::to_string(1.5 * a * std::sqrt(3.0)) + " 0 0 0 " + std::to_string(2 * c);
  struct Case {
    const char* what;
    core::Vec3 centre;
    std::string cell;
  };
  for (const Case& k : {Case{"middle of a cube", {0.3, 0.2, 0.1}, "CUB 20.0"},
                        Case{"corner of a cube", {9.9, 9.8, -9.9}, "CUB 20.0"},
                        // The cell spans 0 ... 1 or -1/2 ... 1/2 in fractions: one of these is at its boundary.
                        Case{"origin of a trigonal cell", {0.5, 0.5, 0.4}, trigonal},
                        Case{"half-diagonal of a trigonal cell", {0.75 * a + 0.1, 0.75 * a * std::sqrt(3.0), c}, trigonal},
                        Case{"no cell", {0, 0, 0}, "NONE"}}) {
    SCOPED_TRACE(k.what);
    const core::Atoms atoms = tetrahedron(k.centre, k.cell);
    const AngleDistribution plain = triplets(atoms, 10, false);
    ASSERT_EQ(plain.cth.size(), 11u);
    EXPECT_DOUBLE_EQ(plain.cth[6], 108.0);
    const std::size_t osio = trio_index(atoms, "O-Si-O");
    for (std::size_t t = 0; t < atoms.trios.size(); ++t) {
      EXPECT_EQ(plain.totals[t], t == osio ? 6 : 0) << atoms.trios[t];
      for (std::size_t b = 0; b < 11; ++b)
        EXPECT_DOUBLE_EQ(plain.rows(t, b), t == osio && b == 6 ? 1.0 : 0.0) << atoms.trios[t] << " bin " << b;
    }
    const AngleDistribution sine = triplets(atoms, 10, true);
    // All in the bin of 99 ... 117 degrees, which holds (cos 99 - cos 117) / 2 of the sphere.
    const double share = (std::cos(99.0 * std::numbers::pi / 180.0) - std::cos(117.0 * std::numbers::pi / 180.0)) / 2;
    EXPECT_NEAR(sine.rows(osio, 6), 1.0 / share, 1e-12);
  }
}

// The quartz unit cell reaches its bonds through images: its angles are those
// of a supercell wide enough for minimum images (27 times the counts, the same
// distribution), which needs each bond's own image, not the nearest one.
TEST(Triplets, UnitCellNarrowerThanItsBondsEqualsASupercell) {
  const core::Atoms unit = core::File::open(test::test_data("alpha_quartz.cif").string())->getatoms();
  const core::Atoms big = test::supercell(unit, 3, 3, 3);
  const AngleDistribution mine = triplets(unit, 180, false);
  const AngleDistribution reference = triplets(big, 180, false);
  ASSERT_EQ(mine.totals.size(), reference.totals.size());
  std::int64_t angles = 0;
  for (std::size_t t = 0; t < mine.totals.size(); ++t) {
    EXPECT_EQ(mine.totals[t] * 27, reference.totals[t]) << unit.trios[t];
    angles += mine.totals[t];
  }
  EXPECT_EQ(angles, 3 * 6 + 6 * 1);  // six O-Si-O at each Si, one Si-O-Si at each O
  ASSERT_EQ(mine.rows.values.size(), reference.rows.values.size());
  for (std::size_t k = 0; k < mine.rows.values.size(); ++k)
    EXPECT_NEAR(mine.rows.values[k], reference.rows.values[k], 1e-12) << k;

  // One Si in a 2 A cube (Si-Si 2.22 A) is bonded to its six face images
  // only, none of them its minimum image: 12 right angles and 3 straight ones.
  const core::Atoms cubic(core::Positions::Zero(1, 3), {}, {"Si"}, "CUB 2.0");
  const AngleDistribution simple = triplets(cubic, 180, false);
  ASSERT_EQ(simple.totals.size(), 1u);
  EXPECT_EQ(simple.totals[0], 15);
  EXPECT_DOUBLE_EQ(simple.rows(0, 90), 12.0 / 15.0);
  EXPECT_DOUBLE_EQ(simple.rows(0, 180), 3.0 / 15.0);
}

TEST(Triplets, MixedEndsCountUnderLargerTypeFirst) {
  // O centre bonded to H (O-H 0.97 by default) and Si (O-Si 1.77), the nearer
  // neighbour either one; H and Si stay farther apart than their 1.42.
  struct Case {
    std::array<double, 3> h, si;
    std::size_t bin;
  };
  for (const Case k : {Case{{0.9, 0, 0}, {0, 1.6, 0}, 5}, Case{{0.95, 0, 0}, {-0.8, 0, 0}, 10}}) {
    const core::Atoms atoms(rows({{0, 0, 0}, k.h, k.si}), 1.0, {"O", "H", "Si"}, std::string_view("CUB 20.0"));
    const AngleDistribution d = triplets(atoms, 10, false);
    const std::size_t sioh = trio_index(atoms, "Si-O-H");
    for (std::size_t t = 0; t < atoms.trios.size(); ++t) EXPECT_EQ(d.totals[t], t == sioh ? 1 : 0) << atoms.trios[t];
    EXPECT_DOUBLE_EQ(d.rows(sioh, k.bin), 1.0);
  }
}

TEST(Triplets, KeptGroupDropsAbsentTriplets) {
  const core::Atoms atoms = tetrahedron({0, 0, 0}, "CUB 20.0");
  const core::BondAngleGroup group = bond_angle_group(atoms, 50, false);
  EXPECT_EQ(group.nth, 50);
  ASSERT_EQ(group.trios, std::vector<std::string>{"O-Si-O"});
  ASSERT_EQ(group.ncth.rows, 1u);
  ASSERT_EQ(group.ncth.columns, 51u);
  EXPECT_DOUBLE_EQ(group.cth[30], 108.0);
  EXPECT_DOUBLE_EQ(group.ncth(0, 30), 1.0);  // 109.47 is nearest to 108 (bins of 3.6)
  EXPECT_EQ(triplet_names_text({"O-Si-O", "Si-O-Si"}), "['O-Si-O' 'Si-O-Si']");
}

TEST(Triplets, BondTableDecidesTheNeighbours) {
  core::Atoms atoms = tetrahedron({0, 0, 0}, "CUB 20.0");
  core::BondLengths short_bonds = *atoms.bond_lengths;
  *short_bonds.find("O", "Si") = 1.5;  // shorter than every Si-O distance
  EXPECT_EQ(triplets(atoms, 10, false, &short_bonds).totals[trio_index(atoms, "O-Si-O")], 0);
  core::BondLengths incomplete;
  incomplete.entries.push_back({"O", "Si", 2.0});
  EXPECT_THROW(triplets(atoms, 10, false, &incomplete), core::KeyError);
  EXPECT_THROW(triplets(atoms, 0), core::ValueError);
}

TEST(Neighbours, NearestFirstTiesByIndexWithoutCell) {
  // Atoms 1 and 2 both 1 A from atom 0, atom 3 at 0.5 A, atom 4 too far.
  const core::Atoms atoms(rows({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0.5}, {3, 0, 0}}), 1.0,
                          {"Si", "Si", "Si", "Si", "Si"}, std::make_shared<core::NonVolume>());
  core::BondLengths lengths;
  lengths.entries.push_back({"Si", "Si", 1.0});
  const BondedNeighbours n = neighbor(atoms, 0, lengths);
  EXPECT_EQ(n.indices, (std::vector<int>{3, 1, 2}));
  EXPECT_EQ(n.distances, (std::vector<double>{0.5, 1.0, 1.0}));
  // A negative length never bonds.
  lengths.entries[0].length = -1.0;
  EXPECT_TRUE(neighbor(atoms, 0, lengths).indices.empty());
}

// Processes that each count the angles of one share of the centre atoms and
// sum the counts must get the distribution of the whole structure.
TEST(Triplets, SharesSumToTheWholeCount) {
  // Jittered tetrahedra: many different angles over several work chunks.
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> jitter(-0.25, 0.25);
  std::vector<std::array<double, 3>> points;
  std::vector<std::string> elements;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      for (int k = 0; k < 8; ++k) {
        const core::Vec3 c(-16 + 4.0 * i, -16 + 4.0 * j, -16 + 4.0 * k);
        points.push_back({c.x(), c.y(), c.z()});
        elements.push_back("Si");
        for (const auto& d : test::tetrahedron_directions()) {
          const core::Vec3 p = c + 1.6 * d;
          points.push_back({p.x() + jitter(rng), p.y() + jitter(rng), p.z() + jitter(rng)});
          elements.push_back("O");
        }
      }
  const core::Atoms atoms(rows(points), 1.0, elements, std::string_view("CUB 32.0"));
  const int nth = 36;
  const std::vector<std::int64_t> whole = triplet_counts(atoms, nth, nullptr, {});
  for (int parts : {2, 3, 5000}) {
    SCOPED_TRACE(::testing::Message() << parts << " shares");
    std::vector<std::int64_t> sum(whole.size(), 0);
    for (int part = 0; part < parts; ++part) {
      const auto share = triplet_counts(atoms, nth, nullptr, {part, parts});
      ASSERT_EQ(share.size(), sum.size());
      for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += share[k];
    }
    EXPECT_EQ(sum, whole);
  }
  const AngleDistribution direct = triplets(atoms, nth, true);
  const AngleDistribution summed = triplets_from_counts(atoms, nth, true, whole);
  EXPECT_EQ(summed.rows.values, direct.rows.values);
  EXPECT_EQ(summed.totals, direct.totals);
  EXPECT_GT(direct.totals[0] + direct.totals[1] + direct.totals[2], 1000);
  EXPECT_THROW(triplet_counts(atoms, nth, nullptr, {3, 3}), core::ValueError);
  EXPECT_THROW(triplets_from_counts(atoms, nth, true, std::vector<std::int64_t>(5, 0)), core::ValueError);
}

TEST(Triplets, StopsWhenAsked) {
  // Enough atoms for several work chunks: a grid of tetrahedra.
  std::vector<std::array<double, 3>> points;
  std::vector<std::string> elements;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 12; ++j)
      for (int k = 0; k < 12; ++k) {
        const core::Vec3 c(-24 + 4.0 * i, -24 + 4.0 * j, -24 + 4.0 * k);
        points.push_back({c.x(), c.y(), c.z()});
        elements.push_back("Si");
        for (const auto& d : test::tetrahedron_directions()) {
          const core::Vec3 p = c + 1.6 * d;
          points.push_back({p.x(), p.y(), p.z()});
          elements.push_back("O");
        }
      }
  const core::Atoms atoms(rows(points), 1.0, elements, std::string_view("CUB 48.0"));
  // A stop requested during the work (here: at the first report) ends it with
  // Cancelled, however far the other workers got.
  struct StopAtFirstReport : util::Progress {
    int reports = 0;
    void report(double) override {
      ++reports;
      request_stop();
    }
  } progress;
  EXPECT_THROW(triplets(atoms, 10, false, nullptr, progress), util::Cancelled);
  EXPECT_GE(progress.reports, 1);
  const AngleDistribution all = triplets(atoms, 10, false);
  EXPECT_EQ(all.totals[trio_index(atoms, "O-Si-O")], 6 * 12 * 12 * 12);
}

}  // namespace
}  // namespace vitrel::computation
