// Network connectivity on hand-made fragments: an isolated tetrahedron is Q0,
// a chain of corner-sharing tetrahedra Q1 at its ends and Q2 inside (Q2
// everywhere once it closes through the periodic boundary), pairs of tetrahedra
// and octahedra sharing one, two or three anions are corner-, edge- and
// face-sharing; ring sizes in formers; the errors.
#include "computation/network_connectivity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>

#include "core/errors.hpp"
#include "local_fixtures.hpp"

namespace vitrel::computation {
namespace {

using test::rows;

core::Atoms make(const std::vector<std::array<double, 3>>& points, const std::vector<std::string>& elements,
                 const std::string& cell) {
  return core::Atoms(rows(points), 1.0, elements, std::string_view(cell));
}

// k SiO4 units along x, Si 3.2 A apart, each pair joined by one O half way;
// every Si gets terminal O along +y, -y and (ends only) +z so that it has four
// O. With `closed` the cell is exactly k * 3.2 long, and the last Si bonds to
// the first through the boundary.
core::Atoms chain(int k, bool closed) {
  std::vector<std::array<double, 3>> p;
  std::vector<std::string> e;
  const double step = 3.2, b = 1.6;
  for (int i = 0; i < k; ++i) {
    const double x = i * step;
    p.push_back({x, 0, 0}), e.push_back("Si");
    p.push_back({x, b, 0}), e.push_back("O");
    p.push_back({x, -b, 0}), e.push_back("O");
    const bool end = !closed && (i == 0 || i == k - 1);
    if (end) p.push_back({x, 0, b}), e.push_back("O");
    if (i + 1 < k || closed) p.push_back({x + b, 0, 0}), e.push_back("O");
  }
  const std::string cell = closed ? fmt::format("ORT {} 20 20", k * step) : std::string("CUB 40");
  return make(p, e, cell);
}

TEST(NetworkConnectivity, IsolatedTetrahedronIsQ0) {
  const core::Atoms atoms = test::tetrahedron(core::Vec3(0.5, 0.5, 0.5), "CUB 20");
  const auto net = network_connectivity(atoms);
  EXPECT_EQ(net.formers, std::vector<std::string>{"Si"});
  EXPECT_EQ(net.anions, std::vector<std::string>{"O"});
  EXPECT_EQ(net.q_counts[0], (std::vector<std::int64_t>{1, 0, 0, 0, 0}));
  EXPECT_EQ(net.q[0], 0);
  EXPECT_EQ(net.corners[0], 4);
  EXPECT_EQ(net.anions_total, 4);
  EXPECT_EQ(net.non_bridging, 4);
  EXPECT_EQ(net.bridging, 0);
  EXPECT_EQ(net.free_anions, 0);
  EXPECT_DOUBLE_EQ(net.non_bridging_fraction(0), 1.0);
  EXPECT_TRUE(net.linkage.empty());
}

TEST(NetworkConnectivity, CornerSharingChain) {
  struct Case {
    const char* what;
    int k;
    bool closed;
    std::vector<std::int64_t> q;
    std::int64_t bridging, non_bridging, corner;
  };
  // Open chain of 4: ends Q1 (3 terminal O each), inner Q2 (2 terminal O);
  // 3 bridging O, 3 + 2 + 2 + 3 terminal. Closed ring of 3 through the
  // boundary: all Q2, 3 bridging, 6 terminal.
  for (const Case& c : {Case{"open chain", 4, false, {0, 2, 2, 0, 0}, 3, 10, 3},
                        Case{"chain closed through the boundary", 3, true, {0, 0, 3, 0, 0}, 3, 6, 3}}) {
    SCOPED_TRACE(c.what);
    const auto net = network_connectivity(chain(c.k, c.closed));
    EXPECT_EQ(net.q_counts[0], c.q);
    EXPECT_EQ(net.bridging, c.bridging);
    EXPECT_EQ(net.non_bridging, c.non_bridging);
    EXPECT_DOUBLE_EQ(net.bridging_fraction(0), static_cast<double>(c.bridging) / (c.bridging + c.non_bridging));
    EXPECT_DOUBLE_EQ(net.q_fraction(0, 2), static_cast<double>(c.q[2]) / c.k);
    ASSERT_EQ(net.linkage.size(), 1u);
    EXPECT_EQ(net.linkage[0].corner, c.corner);
    EXPECT_EQ(net.linkage[0].edge, 0);
    EXPECT_EQ(net.linkage[0].face, 0);
  }
  // The per-atom Q of the open chain: the first and last Si are the ends.
  const core::Atoms open = chain(4, false);
  const auto net = network_connectivity(open);
  std::vector<int> q_of_si;
  for (int i = 0; i < open.number; ++i)
    if (open.elements[static_cast<std::size_t>(i)] == "Si") q_of_si.push_back(net.q[static_cast<std::size_t>(i)]);
  EXPECT_EQ(q_of_si, (std::vector<int>{1, 2, 2, 1}));
}

// Two polyhedra (centres `a` and `b`, `cn` anions each) at (-d, 0, 0) and
// (d, 0, 0) sharing `shared` anions on a circle of radius 1 in the x = 0
// plane; the other corners point away from the partner at 1.6 A.
core::Atoms pair_of_polyhedra(const std::string& a, const std::string& b, int cn, int shared) {
  const double d = 1.2;
  std::vector<std::array<double, 3>> p{{10 - d, 10, 10}, {10 + d, 10, 10}};
  std::vector<std::string> e{a, b};
  for (int k = 0; k < shared; ++k) {
    const double t = 2 * M_PI * k / 3 + 0.3;
    p.push_back({10, 10 + std::cos(t), 10 + std::sin(t)}), e.push_back("O");
  }
  // Directions with x <= 0 (mirrored for b), all at least 60 degrees apart.
  const std::vector<core::Vec3> away{{-1, 0, 0}, {-0.5, 0.866, 0}, {-0.5, -0.866, 0}, {-0.5, 0, 0.866},
                                     {-0.5, 0, -0.866}, {0, 0.707, 0.707}};
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < cn - shared; ++k) {
      core::Vec3 v = away[static_cast<std::size_t>(k)].normalized() * 1.6;
      if (side == 1) v.x() = -v.x();
      const double cx = side == 0 ? 10 - d : 10 + d;
      p.push_back({cx + v.x(), 10 + v.y(), 10 + v.z()}), e.push_back("O");
    }
  core::Atoms atoms = make(p, e, "CUB 20");
  // Shared anions sit at sqrt(1.2^2 + 1) = 1.56 A; centres 2.4 A apart never count.
  atoms.set_bond_lengths(core::BondLengthMap{{{a, "O"}, 1.7}, {{b, "O"}, 1.7}});
  return atoms;
}

TEST(NetworkConnectivity, CornerEdgeFaceSharing) {
  struct Case {
    const char* a;
    const char* b;
    int cn, shared;
  };
  for (const Case& c : {Case{"Si", "Si", 4, 1}, Case{"Si", "Si", 4, 2}, Case{"Si", "Si", 4, 3},
                        Case{"Al", "Al", 6, 1}, Case{"Al", "Al", 6, 2}, Case{"Al", "Al", 6, 3},
                        Case{"Si", "Al", 4, 1}}) {
    SCOPED_TRACE(fmt::format("{}-{}, {} corners, {} shared", c.a, c.b, c.cn, c.shared));
    const core::Atoms atoms = pair_of_polyhedra(c.a, c.b, c.cn, c.shared);
    const auto net = network_connectivity(atoms);
    ASSERT_EQ(net.linkage.size(), 1u);
    const auto& l = net.linkage[0];
    EXPECT_EQ(l.corner, c.shared == 1);
    EXPECT_EQ(l.edge, c.shared == 2);
    EXPECT_EQ(l.face, c.shared == 3);
    EXPECT_EQ(net.q[0], c.shared);
    EXPECT_EQ(net.q[1], c.shared);
    EXPECT_EQ(net.corners[0], c.cn);
    EXPECT_EQ(net.bridging, c.shared);
    EXPECT_EQ(net.non_bridging, 2 * (c.cn - c.shared));
    // Pairs are named in the order of the former list (Si before Al).
    const int sa = net.former_kind[0], sb = net.former_kind[1];
    EXPECT_EQ(l.former_a, std::min(sa, sb));
    EXPECT_EQ(l.former_b, std::max(sa, sb));
    EXPECT_EQ(net.linkage_of(sa).corner + net.linkage_of(sa).edge + net.linkage_of(sa).face, 1);
  }
}

TEST(NetworkConnectivity, ThreeFormersOnOneAnionBridgeAndFreeAnions) {
  // O at the centre bonded to three Si 1.6 A away in a plane, an extra O far
  // from everything; no Na is a former, so Na-bonded O stays free.
  const double s = 1.6 * std::sqrt(3.0) / 2;
  core::Atoms atoms = make({{10, 10, 10}, {11.6, 10, 10}, {9.2, 10 + s, 10}, {9.2, 10 - s, 10}, {2, 2, 2},
                            {2, 2, 4.2}},
                           {"O", "Si", "Si", "Si", "O", "Na"}, "CUB 20");
  atoms.set_bond_lengths(core::BondLengthMap{{{"Na", "O"}, 2.4}});
  const auto net = network_connectivity(atoms);
  EXPECT_EQ(net.anion_former_count[0], 3);
  EXPECT_EQ(net.bridging, 1);
  EXPECT_EQ(net.free_anions, 1);
  EXPECT_EQ(net.non_bridging, 0);
  EXPECT_EQ(net.q_counts[0], (std::vector<std::int64_t>{0, 3}));
  // Each of the three pairs shares the one anion: three corners.
  ASSERT_EQ(net.linkage.size(), 1u);
  EXPECT_EQ(net.linkage[0].corner, 3);
  EXPECT_EQ(net.former_kind[5], -1);
  EXPECT_EQ(net.q[5], -1);
}

// Elements with different largest n share one stored table: each row padded
// with zeros after its own n, per-atom entries and linkage as computed.
TEST(NetworkConnectivity, StoredRecordPadsTheQnCounts) {
  // Two corner-sharing SiO4 (Q1 each) and, far away, an isolated BO3 triangle (Q0 of at most Q3).
  const double s = 1.6 * std::sqrt(3.0) / 2;
  core::Atoms atoms = make({{0, 0, 0}, {0, 1.6, 0}, {0, -1.6, 0}, {0, 0, 1.6}, {1.6, 0, 0}, {3.2, 0, 0},
                            {3.2, 1.6, 0}, {3.2, -1.6, 0}, {3.2, 0, 1.6}, {20, 20, 20}, {21.6, 20, 20},
                            {19.2, 20 + s, 20}, {19.2, 20 - s, 20}},
                           {"Si", "O", "O", "O", "O", "Si", "O", "O", "O", "B", "O", "O", "O"}, "CUB 40");
  atoms.set_bond_lengths(core::BondLengthMap{{{"Si", "O"}, 1.7}, {{"B", "O"}, 1.7}});
  const core::NetworkGroup g = network_group(network_connectivity(atoms));
  EXPECT_EQ(g.formers, (std::vector<std::string>{"Si", "B"}));
  EXPECT_EQ(g.anions, (std::vector<std::string>{"O"}));
  EXPECT_EQ(g.q_counts, (core::CountTable{2, 5, {0, 2, 0, 0, 0, 1, 0, 0, 0, 0}}));
  EXPECT_EQ(g.q, (std::vector<std::int64_t>{1, -1, -1, -1, -1, 1, -1, -1, -1, 0, -1, -1, -1}));
  EXPECT_EQ(g.anion_formers, (std::vector<std::int64_t>{-1, 1, 1, 1, 2, -1, 1, 1, 1, -1, 1, 1, 1}));
  EXPECT_EQ(g.anions_around, (std::vector<std::int64_t>{7, 3}));
  EXPECT_EQ(g.bridging_around, (std::vector<std::int64_t>{1, 0}));
  EXPECT_EQ(g.linkage, (core::CountTable{1, 5, {0, 0, 1, 0, 0}}));
}

TEST(NetworkConnectivity, ChosenFormersAndAnions) {
  // Treating O as former and Si as anion is allowed (the lists are the user's):
  // every Si of the open chain is then bonded to O "formers".
  const core::Atoms atoms = chain(2, false);
  NetworkSettings settings;
  settings.formers = {"O"};
  settings.anions = {"Si"};
  settings.formers_given = settings.anions_given = true;
  const auto net = network_connectivity(atoms, settings);
  EXPECT_EQ(net.anions_total, 2);
  EXPECT_EQ(net.bridging, 2);  // each Si bonded to 4 O
}

TEST(NetworkConnectivity, Errors) {
  const core::Atoms atoms = chain(2, false);
  NetworkSettings both;
  both.formers = {"Si"};
  both.anions = {"Si", "O"};
  EXPECT_THROW(network_connectivity(atoms, both), core::ValueError);
  NetworkSettings absent;
  absent.formers = {"Si", "B"};
  absent.formers_given = true;
  EXPECT_THROW(network_connectivity(atoms, absent), core::KeyError);
  absent.formers_given = false;  // a default list skips what is missing
  EXPECT_EQ(network_connectivity(atoms, absent).formers, std::vector<std::string>{"Si"});
  NetworkSettings none;
  none.formers = {"B", "P"};
  EXPECT_THROW(network_connectivity(atoms, none), core::ValueError);
  NetworkSettings no_anion;
  no_anion.anions = {"F"};
  EXPECT_THROW(network_connectivity(atoms, no_anion), core::ValueError);
  // A cell narrower than twice the Si-Si bond length gets its bonds through
  // every image: the O 1.5 A away on both sides is one corner of the Si.
  const core::Atoms tiny = make({{0, 0, 0}, {1.5, 0, 0}}, {"Si", "O"}, "CUB 3");
  ASSERT_TRUE(tiny.bonds());
  EXPECT_EQ((*tiny.bonds())[0], (std::vector<int>{1, 1}));
  EXPECT_EQ(network_connectivity(tiny).corners[0], 1);
}

TEST(NetworkConnectivity, RingSizesInFormers) {
  const core::Atoms atoms = chain(3, true);
  const auto net = network_connectivity(atoms);
  // Atom order per unit: Si, O(+y), O(-y), O(bridge); the ring through the
  // boundary is Si0 O3 Si4 O7 Si8 O11 (6 atoms, 3 formers).
  const std::vector<std::vector<int>> rings{{0, 3, 4, 7, 8, 11}, {0, 3, 4}, {}};
  EXPECT_EQ(former_ring_sizes(net, rings), (std::vector<int>{3, 2, 0}));
  const std::vector<std::vector<int>> bad{{0, 99}};
  EXPECT_THROW(former_ring_sizes(net, bad), core::IndexError);
}

}  // namespace
}  // namespace vitrel::computation
