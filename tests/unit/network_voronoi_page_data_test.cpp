// What the network and Voronoi volume pages show and export, read from the
// stored records: Q^n fractions, bridging fractions and sharing counts of a
// chain of tetrahedra counted by hand, sharing sums of mixed former pairs,
// per-element volume statistics and histograms on shared bins.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "computation/network_connectivity.hpp"
#include "core/errors.hpp"
#include "gui/plots/pages/network_page_data.hpp"
#include "gui/plots/pages/voronoi_page_data.hpp"
#include "local_fixtures.hpp"

namespace vitrel::gui {
namespace {

using test::rows;

bool has_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

// Four SiO4 along x joined by one O each (three bridging O), two terminal O
// per Si and one more at each end: 13 O, Si Q1 at the ends and Q2 inside.
core::Atoms open_chain() {
  std::vector<std::array<double, 3>> p;
  std::vector<std::string> e;
  for (int i = 0; i < 4; ++i) {
    const double x = 3.2 * i;
    p.push_back({x, 0, 0}), e.push_back("Si");
    p.push_back({x, 1.6, 0}), e.push_back("O");
    p.push_back({x, -1.6, 0}), e.push_back("O");
    if (i == 0 || i == 3) p.push_back({x, 0, 1.6}), e.push_back("O");
    if (i < 3) p.push_back({x + 1.6, 0, 0}), e.push_back("O");
  }
  return core::Atoms(rows(p), 1.0, e, std::string_view("CUB 40"));
}

TEST(NetworkPageData, ChainOfTetrahedraReadFromTheStoredRecord) {
  const core::Atoms atoms = open_chain();
  const auto record = computation::network_group(computation::network_connectivity(atoms));
  const NetworkSummary s = network_summary(record);
  ASSERT_EQ(s.formers.size(), 1u);
  const auto& si = s.formers[0];
  EXPECT_EQ(si.former, "Si");
  ASSERT_GE(si.q_counts.size(), 3u);
  EXPECT_EQ(si.q_counts[0], 0);
  EXPECT_EQ(si.q_counts[1], 2);
  EXPECT_EQ(si.q_counts[2], 2);
  EXPECT_DOUBLE_EQ(si.q_fractions[1], 0.5);
  EXPECT_DOUBLE_EQ(si.q_fractions[2], 0.5);
  EXPECT_DOUBLE_EQ(si.bridging, 3.0 / 13.0);
  EXPECT_DOUBLE_EQ(si.non_bridging, 10.0 / 13.0);
  EXPECT_EQ(si.corner, 3);
  EXPECT_EQ(si.edge, 0);
  EXPECT_EQ(si.face, 0);
  EXPECT_EQ(s.anions, 13);
  EXPECT_EQ(s.bridging, 3);
  EXPECT_EQ(s.non_bridging, 10);
  EXPECT_EQ(s.free_anions, 0);

  const std::string text = network_export_text(record, "chain.xyz", "{}");
  EXPECT_NE(text.find("Data file name: chain.xyz"), std::string::npos);
  EXPECT_NE(text.find(q_convention), std::string::npos);
  for (const char* line : {"Si", "Q1, 2, 0.500000", "Q2, 2, 0.500000", "Bridging anions (fraction): 0.230769",
                           "Non-bridging anions (fraction): 0.769231", "Corner-sharing polyhedron pairs: 3",
                           "Si-Si, 3, 0, 0"})
    EXPECT_TRUE(has_line(text, line)) << line;
}

TEST(NetworkPageData, MixedPairsCountForBothFormersAndSamePairsOnce) {
  core::NetworkGroup n;
  n.formers = {"Si", "B"};
  n.anions = {"O"};
  n.q_counts = core::CountTable{2, 4, {1, 0, 2, 1, 3, 1, 0, 0}};  // padded to Q3 for both
  n.anions_around = {8, 4};
  n.bridging_around = {6, 0};
  n.anion_formers = {-1, 0, 1, 2, 3, 2};
  // Rows Si-Si, Si-B, B-B: indices a, b, then corner, edge, face.
  n.linkage = core::CountTable{3, 5, {0, 0, 5, 1, 0, 0, 1, 2, 0, 1, 1, 1, 0, 3, 4}};
  const NetworkSummary s = network_summary(n);
  ASSERT_EQ(s.formers.size(), 2u);
  struct Expected {
    std::vector<std::int64_t> q;
    double bridging, non_bridging;
    std::int64_t corner, edge, face;
  };
  const Expected expected[] = {{{1, 0, 2, 1}, 0.75, 0.25, 7, 1, 1}, {{3, 1, 0, 0}, 0.0, 1.0, 2, 3, 5}};
  for (std::size_t f = 0; f < 2; ++f) {
    const auto& got = s.formers[f];
    EXPECT_EQ(got.q_counts, expected[f].q) << got.former;
    EXPECT_DOUBLE_EQ(got.bridging, expected[f].bridging) << got.former;
    EXPECT_DOUBLE_EQ(got.non_bridging, expected[f].non_bridging) << got.former;
    EXPECT_EQ(got.corner, expected[f].corner) << got.former;
    EXPECT_EQ(got.edge, expected[f].edge) << got.former;
    EXPECT_EQ(got.face, expected[f].face) << got.former;
  }
  EXPECT_DOUBLE_EQ(s.formers[0].q_fractions[2], 0.5);
  EXPECT_DOUBLE_EQ(s.formers[1].q_fractions[0], 0.75);
  // Three-fold anions bridge too.
  EXPECT_EQ(s.anions, 5);
  EXPECT_EQ(s.free_anions, 1);
  EXPECT_EQ(s.non_bridging, 1);
  EXPECT_EQ(s.bridging, 3);
  ASSERT_EQ(s.pairs.size(), 3u);
  EXPECT_EQ(s.pairs[1].a, "Si");
  EXPECT_EQ(s.pairs[1].b, "B");
  const std::string text = network_export_text(n, "mixed.xyz", "{}");
  EXPECT_TRUE(has_line(text, "Si-B, 2, 0, 1"));
  EXPECT_TRUE(has_line(text, "B-B, 0, 3, 4"));
  EXPECT_TRUE(has_line(text, "All anions: 5 (bridging 0.600000, non-bridging 0.200000, bonded to no former 0.200000)"));
}

// Two Si and three O; the O are listed first so that the record's order is the atoms' and not the symbols'.
core::Atoms five_atoms() {
  const std::vector<std::array<double, 3>> p{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
  return core::Atoms(rows(p), 1.0, {"O", "Si", "O", "Si", "O"}, std::string_view("CUB 10"));
}

TEST(VoronoiPageData, PerElementStatisticsAndSharedBins) {
  const core::Atoms atoms = five_atoms();
  core::VoronoiGroup v;
  v.volumes = {10, 1, 14, 3, 12};
  v.radii = {0.7, 1.1, 0.7, 1.1, 0.7};
  const VoronoiPageData data = voronoi_page_data(v, atoms, 2);
  // One range for all: 1 ... 14 in two bins of 6.5.
  EXPECT_DOUBLE_EQ(data.range.low, 1);
  EXPECT_DOUBLE_EQ(data.range.high, 14);
  ASSERT_EQ(data.elements.size(), 2u);
  std::map<std::string, std::size_t> at;
  for (std::size_t e = 0; e < 2; ++e) at[data.elements[e].element] = e;
  const auto& si = data.elements[at.at("Si")];
  const auto& o = data.elements[at.at("O")];
  EXPECT_EQ(si.atoms, 2);
  EXPECT_DOUBLE_EQ(si.mean, 2);
  EXPECT_DOUBLE_EQ(si.stddev, 1);
  EXPECT_DOUBLE_EQ(si.radius, 1.1);
  EXPECT_EQ(o.atoms, 3);
  EXPECT_DOUBLE_EQ(o.mean, 12);
  EXPECT_NEAR(o.stddev, std::sqrt(8.0 / 3.0), 1e-12);
  EXPECT_DOUBLE_EQ(o.min, 10);
  EXPECT_DOUBLE_EQ(o.max, 14);
  EXPECT_EQ(data.counts[at.at("Si")], (std::vector<double>{2, 0}));
  EXPECT_EQ(data.counts[at.at("O")], (std::vector<double>{0, 3}));

  const std::string text = voronoi_export_text(data, "five.xyz");
  EXPECT_TRUE(has_line(text, "Si, 2, 1.100000, 2.000000, 1.000000, 1.000000, 3.000000"));
  EXPECT_NE(text.find("Bin centre volume (A^3)"), std::string::npos);
  EXPECT_NE(text.find(fmt::format("{:>12.6f}", 4.25)), std::string::npos);
}

TEST(VoronoiPageData, RecordOfAnotherStructureOrNoBinsIsRefused) {
  const core::Atoms atoms = five_atoms();
  core::VoronoiGroup v;
  v.volumes = {1, 2, 3};
  v.radii = {1, 1, 1};
  EXPECT_THROW(voronoi_page_data(v, atoms, 10), core::ValueError);
  v.volumes = {1, 2, 3, 4, 5};
  v.radii = {1, 1, 1, 1, 1};
  EXPECT_THROW(voronoi_page_data(v, atoms, 0), core::ValueError);
}

}  // namespace
}  // namespace vitrel::gui
