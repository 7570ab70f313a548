// The comparison graphs' overlay arithmetic on tiny records whose answer is
// known by hand.
#include "gui/dialogs/comparison/diff_graph_data.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace vitrel::gui::dialogs::diff {
namespace {

TEST(DiffGraphData, OffsetsAndUnion) {
  EXPECT_EQ(bar_offsets(1, 0.11), (std::vector<double>{0}));
  EXPECT_EQ(bar_offsets(3, 0.2), (std::vector<double>{-0.2, 0, 0.2}));
  EXPECT_EQ(union_of({{"Si", "O"}, {"O", "Na"}}), (std::vector<std::string>{"Si", "O", "Na"}));
}

TEST(DiffGraphData, CoordinationOnOneAxis) {
  // Counts of Si and O at coordination numbers 2..4, and a structure with O
  // only at 1..2: axis 0..4; rows normalised; an absent element gives zeros.
  core::CoordinationNumberGroup a{{"Si", "O"}, {2, 3, 4}, {2, 3, {1, 1, 2, 0, 3, 1}}};
  core::CoordinationNumberGroup b{{"O"}, {1, 2}, {1, 2, {1, 3}}};
  auto cn = coordination_overlay({&a, &b}, "O");
  EXPECT_EQ(cn.x, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(cn.rows[0], (std::vector<double>{0, 0, 0, 0.75, 0.25}));
  EXPECT_EQ(cn.rows[1], (std::vector<double>{0, 0.25, 0.75, 0, 0}));
  cn = coordination_overlay({&a, &b}, "Si");
  EXPECT_EQ(cn.rows[0], (std::vector<double>{0, 0, 0.25, 0.25, 0.5}));
  EXPECT_EQ(cn.rows[1], (std::vector<double>(5, 0.0)));
}

TEST(DiffGraphData, BondAnglesWithAndWithoutSine) {
  // Counts 1, 2, 1 in three bins -> 0.25, 0.5, 0.25; the bins [0, 45],
  // (45, 135], (135, 180] hold the solid-angle shares (1 - sqrt 1/2) / 2,
  // sqrt 1/2, (1 - sqrt 1/2) / 2 of the sphere.
  core::BondAngleGroup angles{2, {30, 90, 150}, {1, 3, {1, 2, 1}}, {"Si-O-Si"}};
  EXPECT_EQ(bond_angle_overlay({&angles}, "Si-O-Si", false).rows[0], (std::vector<double>{0.25, 0.5, 0.25}));
  const auto sine = bond_angle_overlay({&angles, &angles}, "Si-O-Si", true);
  const double h = std::sqrt(0.5);
  const std::vector<double> expected{0.5 / (1 - h), 0.5 / h, 0.5 / (1 - h)};
  for (const auto& row : sine.rows)
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(row[k], expected[k], 1e-12) << k;
  EXPECT_EQ(bond_angle_overlay({&angles}, "O-Si-O", true).rows[0], (std::vector<double>(3, 0.0)));
}

TEST(DiffGraphData, NetworkSpeciationAndVoronoiVolumes) {
  // Si Q0..Q2 counts 1, 1, 2 and B Q0..Q2 3, 1, 0 in one structure; Si Q0..Q4
  // 0, 0, 0, 1, 3 in another: axis 0..4, an absent former gives zeros.
  core::NetworkGroup a, b;
  a.formers = {"Si", "B"};
  a.q_counts = core::CountTable{2, 3, {1, 1, 2, 3, 1, 0}};
  b.formers = {"Si"};
  b.q_counts = core::CountTable{1, 5, {0, 0, 0, 1, 3}};
  auto q = q_speciation_overlay({&a, &b}, "Si");
  EXPECT_EQ(q.x, (std::vector<double>{0, 1, 2, 3, 4}));
  EXPECT_EQ(q.rows[0], (std::vector<double>{0.25, 0.25, 0.5, 0, 0}));
  EXPECT_EQ(q.rows[1], (std::vector<double>{0, 0, 0, 0.25, 0.75}));
  q = q_speciation_overlay({&a, &b}, "B");
  EXPECT_EQ(q.rows[0], (std::vector<double>{0.75, 0.25, 0, 0, 0}));
  EXPECT_EQ(q.rows[1], (std::vector<double>(5, 0.0)));

  core::VoronoiGroup v{{10, 1, 14, 3}, {1, 1, 1, 1}};
  EXPECT_EQ(volumes_of_element(v, {"O", "Si", "O", "Si"}, "O"), (std::vector<double>{10, 14}));
  EXPECT_TRUE(volumes_of_element(v, {"O", "Si", "O", "Si"}, "Na").empty());
}

TEST(DiffGraphData, Histograms) {
  // q in 4 bins of 0.25: 0 and 0.1 in bin 0, 0.5 in bin 2, 1.0 in the last;
  // -0.1 and 1.2 have no bin.
  const auto q = q_value_histogram({0, 0.1, 0.5, 1.0, -0.1, 1.2}, 4);
  EXPECT_EQ(q.x, (std::vector<double>{0.125, 0.375, 0.625, 0.875}));
  EXPECT_EQ(q.rows[0], (std::vector<double>{0.5, 0, 0.25, 0.25}));

  // Ring sizes 6, 6, 8 and 4, 6: axis 4..8.
  const auto rings = ring_size_overlay({{6, 6, 8}, {4, 6}});
  EXPECT_EQ(rings.x, (std::vector<double>{4, 5, 6, 7, 8}));
  EXPECT_EQ(rings.rows[0], (std::vector<double>{0, 0, 2.0 / 3, 0, 1.0 / 3}));
  EXPECT_EQ(rings.rows[1], (std::vector<double>{0.5, 0, 0.5, 0, 0}));

  // Fixed range: 0.35 lies just below the 35th edge of 100 bins (numpy puts
  // it in bin 34), 0.7 in bin 69; the upper end closes the last bin.
  const auto fixed = value_histogram_overlay({{0.35, 0.7, 1.0}}, 100, 0.0, 1.0);
  EXPECT_EQ(fixed.rows[0][34], 1.0 / 3);
  EXPECT_EQ(fixed.rows[0][69], 1.0 / 3);
  EXPECT_EQ(fixed.rows[0][99], 1.0 / 3);
  EXPECT_THROW(value_histogram_overlay({{0.5}}, 0, 0, 1), core::ValueError);

  // One value repeated everywhere: the range is the value +- 0.5.
  const auto same = common_range_histograms({{2, 2}, {2}}, 2, false);
  EXPECT_EQ(same.overlay.x, (std::vector<double>{1.5, 2}));
  EXPECT_EQ(same.bin_width, 0.5);
  EXPECT_EQ(same.overlay.rows[1], (std::vector<double>{0, 1}));
  // The common range spans both structures; an edge value opens its bin and
  // the weights are magnitudes.
  const auto weighted = common_range_histograms({{1, 2}, {3, 4}}, 3, true);
  EXPECT_EQ(weighted.overlay.x, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(weighted.overlay.rows[0], (std::vector<double>{1.0 / 3, 2.0 / 3, 0}));
  EXPECT_EQ(weighted.overlay.rows[1], (std::vector<double>{0, 0, 1}));
  EXPECT_TRUE(common_range_histograms({{}, {}}, 3, false).overlay.x.empty());
}

TEST(DiffGraphData, PoreSizesOnTheNarrowestBins) {
  // Bins of 0.5 A (two) and 0.25 A (three): common bins of 0.25 A up to 1 A;
  // the wide bins' volumes go to the narrow bins at their centres (0.25, 0.75).
  core::PoresGroup wide, narrow;
  wide.psd_edges = {0, 0.5, 1.0};
  wide.psd_volumes = {1, 3};
  narrow.psd_edges = {0, 0.25, 0.5, 0.75};
  narrow.psd_volumes = {2, 0, 2};
  const auto o = pore_size_overlay({&wide, &narrow});
  EXPECT_EQ(o.x, (std::vector<double>{0.125, 0.375, 0.625, 0.875}));
  EXPECT_EQ(o.rows[0], (std::vector<double>{0, 0.25, 0, 0.75}));
  EXPECT_EQ(o.rows[1], (std::vector<double>{0.5, 0, 0.5, 0}));
  // No free space anywhere: no axis, an empty row each.
  const core::PoresGroup none;
  const auto empty = pore_size_overlay({&none});
  EXPECT_TRUE(empty.x.empty());
  EXPECT_EQ(empty.rows.size(), 1u);
}

}  // namespace
}  // namespace vitrel::gui::dialogs::diff
