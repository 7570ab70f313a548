// Coordination numbers on hand-built structures: the histogram of the bond
// network, the neighbour tally within distance windows and its printed table
// (worked out by hand), counts beyond 20, and the refusals.
#include "computation/coordination.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/errors.hpp"
#include "local_fixtures.hpp"
#include "util/messages.hpp"

namespace vitrel::computation {
namespace {

using test::rows;
using test::tetrahedron;

TEST(CoordinationNumbers, HistogramOfTheBondNetwork) {
  // SiO4 and a lone O far away: O has 0 or 1 bond, Si 4.
  core::Atoms base = tetrahedron({0, 0, 0}, "CUB 20.0");
  core::Positions p(6, 3);
  p.topRows(5) = base.positions;
  p.row(5) << 6.0, 6.0, 6.0;
  const core::Atoms atoms(p, 1.0, {"Si", "O", "O", "O", "O", "O"}, std::string_view("CUB 20.0"));
  const core::CoordinationNumberGroup cn = coordination_numbers(atoms);
  EXPECT_EQ(cn.elements, (std::vector<std::string>{"O", "Si"}));
  EXPECT_EQ(cn.coord_num, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
  ASSERT_EQ(cn.list_counts.rows, 2u);
  ASSERT_EQ(cn.list_counts.columns, 5u);
  EXPECT_EQ(cn.list_counts.values, (std::vector<double>{1, 4, 0, 0, 0,  //
                                                        0, 0, 0, 0, 1}));
}

// Rows of counts summed entry by entry, the shorter ones read as zeros.
void add_rows(std::vector<std::vector<std::int64_t>>& sum, const std::vector<std::vector<std::int64_t>>& part) {
  ASSERT_EQ(sum.size(), part.size());
  for (std::size_t r = 0; r < sum.size(); ++r) {
    if (sum[r].size() < part[r].size()) sum[r].resize(part[r].size(), 0);
    for (std::size_t c = 0; c < part[r].size(); ++c) sum[r][c] += part[r][c];
  }
}

// Processes that each count a share of the atoms and sum the rows get the
// whole structure's numbers, also with more shares than atoms.
TEST(CoordinationNumbers, SharesSumToTheWholeStructure) {
  core::Atoms base = tetrahedron({0, 0, 0}, "CUB 20.0");
  core::Positions p(6, 3);
  p.topRows(5) = base.positions;
  p.row(5) << 6.0, 6.0, 6.0;
  const core::Atoms atoms(p, 1.0, {"Si", "O", "O", "O", "O", "O"}, std::string_view("CUB 20.0"));
  const std::vector<double> rmin{0, 0, 0}, rmax{1.8, 1.8, 1.8};
  const NeighbourTally whole_tally = tally_neighbours(atoms, rmin, rmax);
  for (int parts : {1, 2, 4, 9}) {
    SCOPED_TRACE(::testing::Message() << parts << " shares");
    std::vector<std::vector<std::int64_t>> counts(2), tally(4);
    for (int part = 0; part < parts; ++part) {
      add_rows(counts, coordination_counts(atoms, {part, parts}));
      add_rows(tally, tally_neighbours(atoms, rmin, rmax, {part, parts}).counts);
    }
    const core::CoordinationNumberGroup cn = coordination_numbers_from_counts(atoms, counts);
    EXPECT_EQ(cn.coord_num, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(cn.list_counts.values, (std::vector<double>{1, 4, 0, 0, 0,  //
                                                          0, 0, 0, 0, 1}));
    EXPECT_EQ(tally, whole_tally.counts);
  }
  EXPECT_THROW(coordination_counts(atoms, {2, 2}), core::ValueError);
  EXPECT_THROW(tally_neighbours(atoms, rmin, rmax, {0, 0}), core::ValueError);
}

TEST(CoordinationNumbers, CellNarrowerThanTheBondsCountsImages) {
  // A 3 A cube is narrower than twice Si-Si 2.22 A: the other Si at 1.73 A is
  // bonded, its next images (2.45 A) and each atom's own (3 A) are not.
  const core::Atoms pair(rows({{0, 0, 0}, {1, 1, 1}}), 1.0, {"Si", "Si"}, std::string_view("CUB 3.0"));
  const auto both = coordination_numbers(pair);
  EXPECT_EQ(both.coord_num, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(both.list_counts.values, (std::vector<double>{2}));
  // One Si in a 2 A cube: bonded to its six face images.
  const core::Atoms cubic(rows({{0, 0, 0}}), 1.0, {"Si"}, std::string_view("CUB 2.0"));
  const auto cn = coordination_numbers(cubic);
  ASSERT_EQ(cn.coord_num.back(), 6);
  EXPECT_EQ(cn.list_counts.values.back(), 1.0);
}

// SiO4 + lone O: 4 Si-O bonds over 1 Si, 4 O-Si bonds over 5 O. The Si-Si
// pair 1.73 A apart in a 3 A cube: one bond each (the images are farther).
TEST(CoordinationNumbers, MeanPerElementPair) {
  core::Atoms base = tetrahedron({0, 0, 0}, "CUB 20.0");
  core::Positions p(6, 3);
  p.topRows(5) = base.positions;
  p.row(5) << 6.0, 6.0, 6.0;
  const core::Atoms atoms(p, 1.0, {"Si", "O", "O", "O", "O", "O"}, std::string_view("CUB 20.0"));
  const PairCoordination pairs = mean_pair_coordination(atoms);
  EXPECT_EQ(pairs.elements, (std::vector<std::string>{"O", "Si"}));
  EXPECT_EQ(pairs.mean, (std::vector<std::vector<double>>{{0.0, 0.8}, {4.0, 0.0}}));

  const core::Atoms pair(rows({{0, 0, 0}, {1, 1, 1}}), 1.0, {"Si", "Si"}, std::string_view("CUB 3.0"));
  EXPECT_EQ(mean_pair_coordination(pair).mean, (std::vector<std::vector<double>>{{1.0}}));
}

TEST(NeighbourTally, TableOfATetrahedron) {
  const core::Atoms atoms = tetrahedron({0, 0, 0}, "CUB 20.0");
  const std::vector<double> rmin{0, 0, 0}, rmax{1.32, 1.77, 2.22};
  const NeighbourTally tally = tally_neighbours(atoms, rmin, rmax);
  EXPECT_EQ(tally.count(1, 0, 4), 1);  // Si with 4 O
  EXPECT_EQ(tally.count(0, 1, 1), 4);  // each O with 1 Si
  EXPECT_EQ(tally.count(0, 0, 1), 0);  // O-O 2.61 A is outside its window
  const std::vector<std::string> expected{
      "Calculation of neighbours", "", "No. of atom types = 2", "",
      "Minimum bond lengths =  0.0 0.0 0.0", "Maximum bond lengths =  1.32 1.77 2.22", "",
      "O - O neighbours :", "", "", " Average coordination   0.00", "---------------------------", "",
      "O - Si neighbours :", "", "          1          4    100.000", "", " Average coordination   1.00",
      "---------------------------", "",
      "Si - O neighbours :", "", "          4          1    100.000", "", " Average coordination   4.00",
      "---------------------------", "",
      "Si - Si neighbours :", "", "", " Average coordination   0.00", "---------------------------", ""};
  EXPECT_EQ(format_neighbour_table(tally), expected);

  // The lower end of a window counts too: O-O from 2.5 A finds the other three O.
  const NeighbourTally shell = tally_neighbours(atoms, std::vector<double>{2.5, 0, 0}, std::vector<double>{2.7, 1.77, 2.22});
  EXPECT_EQ(shell.count(0, 0, 3), 4);
}

TEST(NeighbourTally, MoreThanTwentyNeighboursAreKept) {
  // 24 O on a circle of 1.5 A around Si (O-O windows kept empty).
  std::vector<std::array<double, 3>> points{{0, 0, 0}};
  std::vector<std::string> elements{"Si"};
  for (int k = 0; k < 24; ++k) {
    const double phi = 2 * std::numbers::pi * k / 24;
    points.push_back({1.5 * std::cos(phi), 1.5 * std::sin(phi), 0});
    elements.push_back("O");
  }
  const core::Atoms atoms(rows(points), 1.0, elements, std::string_view("CUB 20.0"));
  const NeighbourTally tally = tally_neighbours(atoms, std::vector<double>{0, 0, 0}, std::vector<double>{0.1, 1.6, 0.1});
  EXPECT_EQ(tally.count(1, 0, 24), 1);
  const auto lines = format_neighbour_table(tally);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "         24          1    100.000"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), " Average coordination  24.00"), lines.end());
}

TEST(NeighbourTally, Refusals) {
  const std::vector<double> three{0, 0, 0}, two{0, 0};
  EXPECT_THROW(tally_neighbours(tetrahedron({0, 0, 0}, "NONE"), three, three), core::ValueError);
  EXPECT_THROW(tally_neighbours(tetrahedron({0, 0, 0}, "CUB 20.0"), two, three), core::ValueError);
  std::vector<std::string> printed;
  util::messages::set_text_receiver([&](const std::string& line, bool) { printed.push_back(line); });
  neighbors(nullptr, three, three);
  util::messages::set_text_receiver({});
  EXPECT_EQ(printed, std::vector<std::string>{"Not found Atoms data"});
}

}  // namespace
}  // namespace vitrel::computation
