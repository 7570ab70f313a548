// Ring kinds' names and keys, and the per-size table of counts and mean
// shapes the ring pages and histograms show.
#include "computation/ring_summary.hpp"

#include <cmath>

#include "core/cell.hpp"

#include <gtest/gtest.h>

namespace vitrel::computation {
namespace {

TEST(RingSummary, NamesAndKeysRoundTrip) {
  const struct {
    RingType type;
    const char *name, *key;
  } cases[] = {{RingType::GUTTMAN, "Guttman", "guttman"},
               {RingType::KING, "King", "king"},
               {RingType::PRIMITIVE, "Primitive", "primitive"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ring_type_name(c.type), c.name);
    EXPECT_EQ(ring_type_key(c.type), c.key);
    EXPECT_EQ(ring_type_of_key(c.key), c.type);
  }
  EXPECT_FALSE(ring_type_of_key("Guttman"));
  EXPECT_FALSE(ring_type_of_key("primitive_king"));  // not offered
}

// Four atoms in a cube; the rings' singular values are set by hand, so that
// roundness s2/s1 and roughness s3/sqrt(s1 s2) are known.
struct Fixture {
  core::Atoms atoms;
  std::vector<Ring> rings;
  explicit Fixture(core::CellPtr cell) : atoms(core::Positions::Zero(4, 3), {}, {"Si", "Si", "Si", "Si"}, cell) {
    rings = {Ring(atoms, {0, 1, 2}), Ring(atoms, {0, 1, 2, 3}), Ring(atoms, {1, 2, 3})};
  }
};

TEST(RingSummary, SizeTableCountsFirstRingsAndMeanShapes) {
  Fixture f(core::Volume::fromstring("CUB 20.0"));
  f.rings[0].ellipsoid_lengths = std::array<double, 3>{2, 1, 0};  // 0.5, 0
  f.rings[1].ellipsoid_lengths = std::array<double, 3>{1, 1, 1};  // 1, 1
  f.rings[2].ellipsoid_lengths = std::array<double, 3>{4, 2, 1};  // 0.5, 1/sqrt(8)
  const RingSizeTable t = ring_size_table(f.rings);
  ASSERT_TRUE(t.shapes);
  ASSERT_EQ(t.sizes.size(), 2u);
  const RingSizeRow& three = t.sizes.at(3);
  EXPECT_EQ(three.count, 2);
  EXPECT_EQ(three.first, 1);
  EXPECT_DOUBLE_EQ(three.mean_roundness, 0.5);
  EXPECT_DOUBLE_EQ(three.mean_roughness, 1 / std::sqrt(8.0) / 2);
  const RingSizeRow& four = t.sizes.at(4);
  EXPECT_EQ(four.count, 1);
  EXPECT_EQ(four.first, 2);
  EXPECT_DOUBLE_EQ(four.mean_roundness, 1.0);
  EXPECT_DOUBLE_EQ(t.mean_roundness, 2.0 / 3);
  EXPECT_DOUBLE_EQ(t.mean_roughness, (1 + 1 / std::sqrt(8.0)) / 3);
}

TEST(RingSummary, NoLatticeVectorsNoShapes) {
  Fixture f(core::CellPtr{});
  const RingSizeTable t = ring_size_table(f.rings);
  EXPECT_FALSE(t.shapes);
  EXPECT_EQ(t.sizes.at(3).count, 2);
  EXPECT_FALSE(ring_shape(f.rings[0]));
  std::vector<Ring> none;
  EXPECT_TRUE(ring_size_table(none).sizes.empty());
}

}  // namespace
}  // namespace vitrel::computation
