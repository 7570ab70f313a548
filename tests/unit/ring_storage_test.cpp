// Ring lists in the results file groups and the ring analysis that writes them.
#include "computation/ring_storage.hpp"

#include <gtest/gtest.h>

#include "computation/ring_analysis.hpp"
#include "core/errors.hpp"
#include "core/hdf5.hpp"
#include "test_support.hpp"

namespace vitrel::computation {
namespace {

using core::Atoms;
namespace h5 = core::h5;

// Ten Si atoms on a line, 5 A apart (no bonds): enough indices for stored rings.
Atoms line_of_atoms() {
  core::Positions p(10, 3);
  for (int k = 0; k < 10; ++k) p.row(k) << -22.5 + 5.0 * k, 0, 0;
  return Atoms(p, {}, std::vector<std::string>(10, "Si"), "CUB 50.0");
}

TEST(RingStorage, RowsArePaddedAndReadBack) {
  test::TempDir dir;
  Atoms atoms = line_of_atoms();
  const std::vector<Ring> rings{Ring(atoms, {0, 1, 2, 3, 4, 5}), Ring(atoms, {6, 7, 8, 9})};
  {
    auto file = h5::File::create(dir / "r.hdf5");
    write_rings(file.root(), RingType::KING, rings);
    write_rings(file.root(), RingType::PRIMITIVE, {});
    file.close();
  }
  auto file = h5::File::open(dir / "r.hdf5", h5::File::Mode::ReadOnly);
  const auto table = file.root().open_group("rings_king").read_i64("indexes");
  EXPECT_EQ(table.dims, (h5::Dims{2, 6}));
  EXPECT_EQ(table.data, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, -1, -1}));
  const auto back = read_rings(file.root(), RingType::KING, atoms);
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].indexes, rings[0].indexes);
  EXPECT_EQ((*back)[1].indexes, rings[1].indexes);
  EXPECT_EQ((*back)[1].atoms, &atoms);

  // An empty list is an empty f64 dataset and comes back as no rings.
  const auto primitive = file.root().open_group("rings_primitive");
  EXPECT_EQ(primitive.kind("indexes"), h5::ElementKind::Float);
  EXPECT_EQ(primitive.dims("indexes"), (h5::Dims{0}));
  const auto none = read_rings(file.root(), RingType::PRIMITIVE, atoms);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  // A kind that was never written is absent.
  EXPECT_FALSE(read_rings(file.root(), RingType::GUTTMAN, atoms).has_value());
}

TEST(RingStorage, WritingReplacesOnlyItsGroup) {
  test::TempDir dir;
  Atoms atoms = line_of_atoms();
  auto file = h5::File::create(dir / "r.hdf5");
  write_rings(file.root(), RingType::GUTTMAN, {Ring(atoms, {0, 1, 2})});
  write_rings(file.root(), RingType::KING, {Ring(atoms, {3, 4, 5})});
  write_rings(file.root(), RingType::GUTTMAN, {Ring(atoms, {6, 7, 8, 9})});
  EXPECT_EQ(read_rings(file.root(), RingType::GUTTMAN, atoms)->at(0).indexes, (std::vector<int>{6, 7, 8, 9}));
  EXPECT_EQ(read_rings(file.root(), RingType::KING, atoms)->at(0).indexes, (std::vector<int>{3, 4, 5}));
}

TEST(RingStorage, BadFilesAndKindsAreRefused) {
  test::TempDir dir;
  Atoms atoms = line_of_atoms();
  auto file = h5::File::create(dir / "r.hdf5");
  EXPECT_THROW(write_rings(file.root(), RingType::PRIMITIVE_KING, {}), core::ValueError);
  EXPECT_THROW(ring_group_name(RingType::PRIMITIVE_KING), core::ValueError);
  // A ring naming atom 10 of a 10-atom structure.
  auto group = file.root().create_group("rings_guttman");
  const std::vector<std::int64_t> row{8, 9, 10};
  group.write("indexes", std::span<const std::int64_t>(row), {1, 3});
  EXPECT_THROW(read_rings(file.root(), RingType::GUTTMAN, atoms), core::FileError);
}

// Stored rings whose atoms are not bonded in the structure as it is now: reading
// works, asking whether a ring closes is the error of the ring record.
TEST(RingStorage, RingOfAtomsNoLongerBondedFailsOnClose) {
  test::TempDir dir;
  Atoms atoms = line_of_atoms();
  auto file = h5::File::create(dir / "r.hdf5");
  write_rings(file.root(), RingType::KING, {Ring(atoms, {0, 1, 2})});
  const auto rings = read_rings(file.root(), RingType::KING, atoms);
  EXPECT_THROW((void)rings->at(0).close(), core::ValueError);
}

// A 6 A cube holding a closed Si triangle (2 A edges, around the centre) and a
// line of three Si 2 A apart along x that closes only through the boundary.
Atoms triangle_and_winding_line() {
  core::Positions p(6, 3);
  p << 0.0, 1.5, 1.5, 2.0, 1.5, 1.5, 1.0, 1.5 + std::sqrt(3.0), 1.5,  // triangle
      -2.0, -1.5, -1.5, 0.0, -1.5, -1.5, 2.0, -1.5, -1.5;            // winding line
  return Atoms(p, {}, std::vector<std::string>(6, "Si"), "CUB 6.0");
}

TEST(RingAnalysis, RunKeepsClosedRingsWhenAsked) {
  Atoms atoms = triangle_and_winding_line();
  testing::internal::CaptureStdout();
  RingAnalysis closed_only(atoms, true, true, true, 24, 2, true);
  closed_only.run();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Calculating Guttman rings....\nDone.\n\n\n"
            "Calculating King rings....\nDone.\n\n\n"
            "Calculating Primitive rings....\nDone.\n\n\n");
  for (const auto* driver : {&closed_only.guttman_ring, &closed_only.king_ring, &closed_only.primitive_ring}) {
    ASSERT_TRUE(driver->has_value());
    ASSERT_EQ((*driver)->rings.size(), 1u);
    EXPECT_EQ((*driver)->rings[0].indexes, (std::vector<int>{0, 1, 2}));
  }

  testing::internal::CaptureStdout();
  RingAnalysis all(atoms, true, false, false, 24, -1, false);
  all.run();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(all.guttman_ring->rings.size(), 2u);
  EXPECT_FALSE(all.king_ring.has_value());

  test::TempDir dir;
  auto file = h5::File::create(dir / "r.hdf5");
  all.save_rings(file.root());
  EXPECT_TRUE(file.root().has_group("rings_guttman"));
  EXPECT_FALSE(file.root().has_group("rings_king"));
  RingAnalysis loaded(atoms);
  loaded.load_rings(file.root());
  ASSERT_TRUE(loaded.guttman_ring.has_value());
  EXPECT_EQ(loaded.guttman_ring->rings.size(), 2u);
  EXPECT_EQ(loaded.guttman_ring->ring_type, RingType::GUTTMAN);
  EXPECT_FALSE(loaded.primitive_ring.has_value());
}

TEST(RingAnalysis, StatsCountSizesAndCollectShapes) {
  Atoms atoms = triangle_and_winding_line();
  std::vector<Ring> rings{Ring(atoms, {0, 1, 2}), Ring(atoms, {3, 4, 5}), Ring(atoms, {0, 2, 1})};
  const auto stats = calculate_ring_stats(rings);
  EXPECT_EQ(stats.sizes, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(stats.counts, (std::vector<int>{0, 0, 0, 3}));
  ASSERT_EQ(stats.roundness.size(), 3u);
  EXPECT_NEAR(stats.roundness[0], 1.0, 1e-12);  // equilateral triangle
  EXPECT_NEAR(stats.roughness[0], 0.0, 1e-12);
  EXPECT_NEAR(stats.roundness[1], 0.0, 1e-12);  // three points on a line (minimum image: -2, 0, 2)

  std::vector<Ring> none;
  const auto empty = calculate_ring_stats(none);
  EXPECT_EQ(empty.sizes, (std::vector<int>{0}));
  EXPECT_EQ(empty.counts, (std::vector<int>{0}));
  EXPECT_TRUE(empty.roundness.empty());
}

}  // namespace
}  // namespace vitrel::computation
