// The ring driver on real structures: crystal ring counts known from their
// topology, the igraph reference on a cut of the a-SiO2 sample, serial against
// parallel, progress lines, refusals and bad input.
#include "computation/rings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <fmt/format.h>

#include "computation/ring_search.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "ring_oracle.hpp"
#include "stop_support.hpp"
#include "supercell_fixture.hpp"
#include "test_support.hpp"
#include "util/messages.hpp"

namespace vitrel::computation {
namespace {

namespace oracle = vitrel::test::oracle;
using core::Atoms;

Atoms read(const std::filesystem::path& path) { return core::File::open(path.string())->getatoms(); }

using test::supercell;

std::map<int, int> histogram(const std::vector<Ring>& rings) {
  std::map<int, int> h;
  for (const auto& ring : rings) ++h[ring.number()];
  return h;
}

// How many rings each Si atom lies on, as a set of distinct values.
std::set<int> memberships_per_si(const Atoms& atoms, const std::vector<Ring>& rings, int size) {
  std::vector<int> count(atoms.number, 0);
  for (const auto& ring : rings)
    if (ring.number() == size)
      for (const int v : ring.indexes) ++count[v];
  std::set<int> values;
  for (int v = 0; v < atoms.number; ++v)
    if (atoms.elements[v] == "Si") values.insert(count[v]);
  return values;
}

// Ideal beta-cristobalite: Si on the diamond net, O halfway along every Si-Si
// link; 3x3x3 cells = 216 Si + 432 O. In the diamond net the smallest rings are
// the chair 6-rings and each of the 6 Si-Si-Si angles at a Si lies on exactly
// two of them, so every Si is on 12 six-rings and there are 216 * 12 / 6 = 432
// of them, each of 6 Si + 6 O = 12 atoms. They are the shortest cycle through
// every bond and around every angle, and no larger ring is free of shortcuts
// (the cell wraps only after 12 Si-Si links, i.e. 24-atom cycles, beyond cutoff 20).
TEST(RINGs, BetaCristobaliteHasOnly432TwelveAtomRings) {
  Atoms atoms = read(test::test_data("beta-cristobalite_ideal_3x3x3.xyz"));
  ASSERT_EQ(atoms.number, 648);
  for (const RingType type : {RingType::GUTTMAN, RingType::KING, RingType::PRIMITIVE, RingType::PRIMITIVE_KING}) {
    SCOPED_TRACE(to_string(type));
    RINGs rings(atoms);
    rings.calculate(type, {.cutoff_size = 20});
    EXPECT_EQ(rings.ring_type, type);
    EXPECT_EQ(histogram(rings.rings), (std::map<int, int>{{12, 432}}));
    EXPECT_EQ(memberships_per_si(atoms, rings.rings, 12), (std::set<int>{12}));
    for (const auto& ring : rings.rings) {
      int si = 0;
      for (const int v : ring.indexes) si += atoms.elements[v] == "Si";
      EXPECT_EQ(si, 6);
      EXPECT_TRUE(ring.close());
    }
  }
}

// Alpha-quartz (6 x 6 x 5 cells of 3 SiO2 = 540 Si). Its Si net (qtz) has
// primitive rings of 6 and 8 Si only; ring-statistics studies of the silica
// polymorphs (e.g. Marians & Hobbs, J. Non-Cryst. Solids 124 (1990) 242) give
// 6 six-rings and 40 eight-rings on every Si. All Si are symmetry-equivalent, so
// there are 540 * 6 / 6 = 540 rings of 12 atoms and 540 * 40 / 8 = 2700 of 16;
// no 10-Si ring is primitive, so cutoff 20 gives the same list. (The igraph
// reference gives the same counts on this block; too slow to run here.) The
// block is large enough that no cycle around the periodic cell is this short:
// every ring closes in space.
TEST(RINGs, AlphaQuartzPrimitiveRingsOfSixAndEightSi) {
  Atoms atoms = supercell(read(test::test_data("alpha-quartz_unitcell.xyz")), 6, 6, 5);
  ASSERT_EQ(atoms.number, 1620);
  for (const int cutoff : {16, 20}) {
    RINGs rings(atoms);
    rings.calculate(RingType::PRIMITIVE, {.cutoff_size = cutoff, .num_parallel = 2});
    EXPECT_EQ(histogram(rings.rings), (std::map<int, int>{{12, 540}, {16, 2700}})) << cutoff;
    EXPECT_EQ(memberships_per_si(atoms, rings.rings, 12), (std::set<int>{6}));
    EXPECT_EQ(memberships_per_si(atoms, rings.rings, 16), (std::set<int>{40}));
    for (const auto& ring : rings.rings) ASSERT_TRUE(ring.close());
  }
}

// The quartz unit cell from its CIF (2.13 A half width, below the Si-Si bond
// length of 2.22 A) is searched through every image: each Si four-fold, each O
// two-fold, and per cell the rings of the 6x6x5 supercell divided by its 180
// cells, for every definition. That division is exact because no ring of up
// to the cutoff closes around either cell (the 6x6x5 test above), so each
// ring of the crystal has exactly 180 translates in the supercell. The shapes
// agree too, which needs the rings unwrapped along their bonds.
TEST(RINGs, QuartzUnitCellHasTheRingsOfItsSupercellPerCell) {
  const Atoms unit = read(test::test_data("alpha_quartz.cif"));
  ASSERT_EQ(unit.number, 9);
  const Atoms big = supercell(unit, 6, 6, 5);
  ASSERT_TRUE(unit.bonds());
  for (int a = 0; a < unit.number; ++a) {
    EXPECT_EQ((*unit.bonds())[a].size(), unit.elements[a] == "Si" ? 4u : 2u) << a;
    std::vector<double> mine = unit.lengths()[a], reference = big.lengths()[a];
    std::sort(mine.begin(), mine.end());
    std::sort(reference.begin(), reference.end());
    ASSERT_EQ(mine.size(), reference.size());
    for (std::size_t k = 0; k < mine.size(); ++k) EXPECT_NEAR(mine[k], reference[k], 1e-9);
  }
  auto shapes = [](std::vector<Ring>& rings, int copies) {
    std::vector<std::pair<int, double>> result;
    for (auto& ring : rings)
      for (int c = 0; c < copies; ++c) result.emplace_back(ring.number(), ring.roundness());
    std::sort(result.begin(), result.end());
    return result;
  };
  for (const RingType type : {RingType::GUTTMAN, RingType::KING, RingType::PRIMITIVE, RingType::PRIMITIVE_KING}) {
    SCOPED_TRACE(to_string(type));
    const int parallel = type == RingType::PRIMITIVE_KING ? 0 : 2;
    RINGs small(unit), reference(big);
    small.calculate(type, {.cutoff_size = 16, .num_parallel = parallel});
    reference.calculate(type, {.cutoff_size = 16, .num_parallel = parallel});
    std::map<int, int> per_cell;
    for (const auto& [size, count] : histogram(reference.rings)) {
      EXPECT_EQ(count % 180, 0) << size;
      per_cell[size] = count / 180;
    }
    EXPECT_EQ(histogram(small.rings), per_cell);
    EXPECT_FALSE(per_cell.empty());
    for (const auto& ring : small.rings) {
      EXPECT_TRUE(ring.close());
      EXPECT_TRUE(ring.over_boundary());  // every quartz ring is wider than the cell
    }
    if (type == RingType::PRIMITIVE) {
      const auto mine = shapes(small.rings, 180), expected = shapes(reference.rings, 1);
      ASSERT_EQ(mine.size(), expected.size());
      for (std::size_t k = 0; k < mine.size(); ++k) {
        EXPECT_EQ(mine[k].first, expected[k].first);
        EXPECT_NEAR(mine[k].second, expected[k].second, 1e-4);
      }
    }
  }
}

// One atom bonded to its own images: the simple cubic net. Per atom it has 3
// squares (12 through each atom, 4 atoms each) and 4 skew hexagons (around
// the body diagonals of each cube, one cube per atom); a 6-cycle is otherwise
// a 2 x 1 rectangle, cut short by its middle bond.
TEST(RINGs, AtomBondedToItsOwnImages) {
  const Atoms unit(core::Positions::Zero(1, 3), {}, {"Si"}, "TRI 2 0 0 0 2 0 0 0 2");
  ASSERT_TRUE(unit.bonds());
  ASSERT_EQ((*unit.bonds())[0].size(), 6u);
  RINGs rings(unit);
  rings.calculate(RingType::PRIMITIVE, {.cutoff_size = 6});
  EXPECT_EQ(histogram(rings.rings), (std::map<int, int>{{4, 3}, {6, 4}}));
  for (const auto& ring : rings.rings) {
    EXPECT_EQ(ring.indexes, std::vector<int>(ring.number(), 0));
    EXPECT_TRUE(ring.close());
  }
}

// A smaller quartz block (its cycles around the cell are part of the answer)
// against the literal reference.
TEST(RINGs, AlphaQuartzBlockEqualsIgraphReference) {
  Atoms atoms = supercell(read(test::test_data("alpha-quartz_unitcell.xyz")), 2, 2, 2);
  RINGs rings(atoms);
  rings.calculate(RingType::PRIMITIVE, {.cutoff_size = 16});
  const int n = atoms.number;
  const auto& edges = rings.chemical_bond_index_atoms;
  std::set<std::vector<int>> ours;
  for (const auto& ring : rings.rings) ours.insert(ring.indexes);
  EXPECT_EQ(ours, oracle::primitive_rings(n, edges, 8, oracle::all_atoms(n)));
  rings.calculate(RingType::KING);
  ours.clear();
  for (const auto& ring : rings.rings) ours.insert(ring.indexes);
  EXPECT_EQ(ours, oracle::king(n, edges));
}

// A block of the a-SiO2 sample (its bonds among the atoms of one corner of the
// cell), all four definitions against the reference.
TEST(RINGs, CutOfTheGlassSampleEqualsIgraphReference) {
  Atoms atoms = read(test::sample_data("a-SiO2_8268_mbuild.xyz"));
  RINGs full(atoms);
  full.calculate(RingType::GUTTMAN);  // builds the edge list
  const auto& norm = *atoms.norm_positions();
  std::vector<int> index(atoms.number, -1);
  int n = 0;
  for (int v = 0; v < atoms.number; ++v)
    if ((norm.row(v).array() < norm.colwise().minCoeff().array() + 0.75).all()) index[v] = n++;
  std::vector<Edge> edges;
  for (const auto& [a, b] : full.chemical_bond_index_atoms)
    if (index[a] >= 0 && index[b] >= 0) edges.emplace_back(index[a], index[b]);
  ASSERT_GT(n, 300);
  const BondGraph graph(n, edges);
  auto set_of = [](const std::vector<RingIndexes>& rings) { return std::set<std::vector<int>>(rings.begin(), rings.end()); };
  const auto guttman = set_of(guttman_rings(graph, edges, std::nullopt));
  EXPECT_GT(guttman.size(), 20u);
  EXPECT_EQ(guttman, oracle::guttman(n, edges));
  EXPECT_EQ(set_of(king_rings(graph, std::nullopt, false)), oracle::king(n, edges));
  EXPECT_EQ(set_of(king_rings(graph, std::nullopt, true)), oracle::king(n, edges, true));
  EXPECT_EQ(set_of(primitive_rings(graph, 8, std::nullopt)), oracle::primitive_rings(n, edges, 8, oracle::all_atoms(n)));
}

TEST(RINGs, SerialAndParallelGiveTheSameListOnTheGlassSample) {
  Atoms atoms = read(test::sample_data("a-SiO2_8268_mbuild.xyz"));
  for (const RingType type : {RingType::GUTTMAN, RingType::KING, RingType::PRIMITIVE}) {
    RINGs serial(atoms), parallel(atoms);
    serial.calculate(type, {.cutoff_size = 16});
    parallel.calculate(type, {.cutoff_size = 16, .num_parallel = 2});
    ASSERT_EQ(serial.rings.size(), parallel.rings.size()) << to_string(type);
    EXPECT_GT(serial.rings.size(), 500u);
    for (std::size_t k = 0; k < serial.rings.size(); ++k)
      ASSERT_EQ(serial.rings[k].indexes, parallel.rings[k].indexes) << to_string(type) << " ring " << k;
  }
}

// The command line enumerates in parallel by default: the list (order
// included) must be the serial one on disordered networks too.
TEST(RINGs, SerialAndParallelGiveTheSameListOnRandomStructures) {
  for (const unsigned seed : {3u, 4u, 5u}) {
    std::mt19937 rng(seed);
    const int n = 3000;
    const double box = std::cbrt(n / 0.09);  // denser than silica glass: more bonds, many rings
    std::uniform_real_distribution<double> coordinate(-box / 2, box / 2);
    core::Positions positions(n, 3);
    std::vector<std::string> elements;
    for (int i = 0; i < n; ++i) {
      for (int a = 0; a < 3; ++a) positions(i, a) = coordinate(rng);
      elements.push_back(i % 3 == 0 ? "Si" : "O");
    }
    const Atoms atoms(positions, 1.0, elements, fmt::format("CUB {}", box));
    for (const RingType type : {RingType::GUTTMAN, RingType::KING, RingType::PRIMITIVE}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << to_string(type));
      RINGs serial(atoms), parallel(atoms);
      serial.calculate(type, {.cutoff_size = 12});
      parallel.calculate(type, {.cutoff_size = 12, .num_parallel = 4});
      EXPECT_GT(serial.rings.size(), 500u);
      ASSERT_EQ(serial.rings.size(), parallel.rings.size());
      for (std::size_t k = 0; k < serial.rings.size(); ++k)
        ASSERT_EQ(serial.rings[k].indexes, parallel.rings[k].indexes) << "ring " << k;
    }
  }
}

TEST(RINGs, PairSymbolsChooseTheBonds) {
  Atoms atoms = read(test::test_data("beta-cristobalite_ideal_3x3x3.xyz"));
  RINGs rings(atoms);
  rings.calculate(RingType::KING, {.pair_atom_symbols = std::vector<std::pair<std::string, std::string>>{{"O", "Si"}}});
  EXPECT_EQ(rings.chemical_bond_index_atoms.size(), 864u);  // 216 Si x 4
  EXPECT_EQ(rings.rings.size(), 432u);
  rings.calculate(RingType::KING, {.pair_atom_symbols = std::vector<std::pair<std::string, std::string>>{{"Si", "Si"}}});
  EXPECT_TRUE(rings.chemical_bond_index_atoms.empty());
  EXPECT_TRUE(rings.rings.empty());
  EXPECT_EQ(rings.ring_type, RingType::KING);
}

TEST(RINGs, EdgeListFollowsTheBondLists) {
  Atoms atoms = read(test::test_data("beta-cristobalite_ideal_3x3x3.xyz"));
  RINGs rings(atoms);
  rings.calculate(RingType::GUTTMAN);
  std::vector<Edge> expected;
  const auto& bonds = *atoms.bonds();
  for (int i = 0; i < atoms.number; ++i)
    for (const int j : bonds[i])
      if (i < j) expected.emplace_back(i, j);
  EXPECT_EQ(rings.chemical_bond_index_atoms, expected);
  EXPECT_EQ(rings.num_atoms, 648);
  EXPECT_EQ(rings.atom_symbols, atoms.elements);
}

TEST(RINGs, StructureWithoutBondsHasNoRings) {
  core::Positions p(3, 3);
  p << 0, 0, 0, 5, 0, 0, 0, 5, 0;
  Atoms atoms(p, {}, {"Si", "O", "Si"}, "CUB 20.0");
  RINGs rings(atoms);
  for (const RingType type : {RingType::GUTTMAN, RingType::KING, RingType::PRIMITIVE, RingType::PRIMITIVE_KING}) {
    EXPECT_TRUE(rings.calculate(type).empty());
    EXPECT_EQ(rings.ring_type, type);
  }
}

TEST(RINGs, CutoffMustBePositive) {
  Atoms atoms = read(test::test_data("beta-cristobalite_ideal_3x3x3.xyz"));
  RINGs rings(atoms);
  for (const int cutoff : {0, -4})
    EXPECT_THROW(rings.calculate(RingType::PRIMITIVE, {.cutoff_size = cutoff}), core::ValueError);
  EXPECT_FALSE(rings.ring_type.has_value());
  EXPECT_THROW(rings.calculate(RingType::KING, {.atoms_extracted = std::vector<int>{648}}), core::IndexError);
}

TEST(RINGs, RefusedCombinationsPrintTwoLinesAndChangeNothing) {
  Atoms atoms = read(test::test_data("beta-cristobalite_ideal_3x3x3.xyz"));
  RINGs rings(atoms);
  const std::string refusal =
      "The indicated ring type is incorrect.\nChoose a ring type from Primitive, King, Primitive_King, and Guttman.\n";
  testing::internal::CaptureStdout();
  rings.calculate(RingType::PRIMITIVE_KING, {.num_parallel = 1});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), refusal);
  EXPECT_TRUE(rings.rings.empty());
  EXPECT_FALSE(rings.ring_type.has_value());

  rings.calculate(RingType::GUTTMAN);
  ASSERT_EQ(rings.rings.size(), 432u);
  testing::internal::CaptureStdout();
  rings.calculate(static_cast<RingType>(7));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), refusal);
  EXPECT_EQ(rings.rings.size(), 432u);
  EXPECT_EQ(rings.ring_type, RingType::GUTTMAN);
}

// Four start atoms, step 1: a line before items 1, 2 and 3 at 25, 50 and 75 %,
// rounded to tens with halves to even: 20, 50, 80.
TEST(RINGs, MessengerGetsTheProgressLines) {
  Atoms atoms = read(test::test_data("beta-cristobalite_ideal_3x3x3.xyz"));
  std::vector<std::pair<std::string, int>> lines;
  RingOptions options;
  options.atoms_extracted = std::vector<int>{0, 1, 2, 3};
  options.messenger = [&](const std::string& text, int level) { lines.emplace_back(text, level); };
  const std::vector<std::pair<std::string, int>> expected{{"20% complete.", util::messages::LEVEL_INFO},
                                                          {"50% complete.", util::messages::LEVEL_INFO},
                                                          {"80% complete.", util::messages::LEVEL_INFO}};
  for (const RingType type : {RingType::KING, RingType::PRIMITIVE}) {
    lines.clear();
    RINGs(atoms).calculate(type, options);
    EXPECT_EQ(lines, expected) << to_string(type);
  }
  // Guttman: the items are the 864 edges, step 86; lines at 86, 172, ... 860.
  lines.clear();
  RINGs(atoms).calculate(RingType::GUTTMAN, options);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.front().first, "10% complete.");  // 86 / 864 = 9.95 %
  EXPECT_EQ(lines.back().first, "100% complete.");  // 860 / 864 = 99.5 %
  // Not for primitive King rings, nor in parallel.
  lines.clear();
  RINGs(atoms).calculate(RingType::PRIMITIVE_KING, options);
  options.num_parallel = 2;
  RINGs(atoms).calculate(RingType::KING, options);
  EXPECT_TRUE(lines.empty());
}

TEST(RINGs, ParallelWorkerCount) {
  const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(parallel_workers(-1), std::max(1, processors - 2));
  EXPECT_EQ(parallel_workers(processors + 1), std::max(1, processors - 2));
  EXPECT_EQ(parallel_workers(1), 1);
  EXPECT_EQ(parallel_workers(processors), processors);
}

// A long ring search stopped from another thread after its first progress
// report ends with util::Cancelled within a second, serially and in parallel,
// and the driver keeps no rings.
TEST(RINGs, StopsSoonWhenAskedAndKeepsNoRings) {
  const Atoms atoms = supercell(read(test::test_data("beta-cristobalite_ideal_3x3x3.xyz")), 3, 3, 3);
  for (const int parallel : {0, 2}) {
    SCOPED_TRACE(parallel);
    RINGs rings(atoms);
    const auto outcome = test::stop_after_first_report([&](util::Progress& progress) {
      rings.calculate(RingType::PRIMITIVE, {.cutoff_size = 20, .num_parallel = parallel, .progress = &progress});
    });
    EXPECT_TRUE(outcome.cancelled) << "the search ended before the stop";
    EXPECT_LT(outcome.seconds, 1.0);
    EXPECT_TRUE(rings.rings.empty());
    EXPECT_FALSE(rings.ring_type);
  }
}

}  // namespace
}  // namespace vitrel::computation
