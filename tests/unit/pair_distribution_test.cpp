#include "computation/pair_distribution.hpp"

#include <algorithm>
#include <cmath>
#include <random>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/neighbour_grid.hpp"
#include "supercell_fixture.hpp"
#include "test_support.hpp"

namespace vitrel::computation {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using core::Atoms;
using core::Positions;

constexpr double pi = 3.14159265358979323846;

// Builds the three-column position matrix from a list of points, one row per atom in the given
// order, so that atom numbers follow the list.
Positions rows(std::initializer_list<std::array<double, 3>> points) {
  Positions p(static_cast<Eigen::Index>(points.size()), 3);
  Eigen::Index i = 0;
  for (const auto& q : points) p.row(i++) << q[0], q[1], q[2];
  return p;
}

// The argument is the full edge length: cube(10) has volume 1000, and its histograms reach r = 5,
// half the edge.
core::CellPtr cube(double a) { return std::make_shared<core::CubicVolume>(a); }

TEST(AtomPairHist, TwoAtomsByHand) {
  Atoms atoms(rows({{0, 0, 0}, {0, 0, 1.0}}), 1.0, {"Si", "O"}, cube(10));
  auto [r, histogram] = atom_pair_hist(atoms, 0.05);
  ASSERT_EQ(r.size(), 101u);  // floor(5 / 0.05) + 1
  EXPECT_DOUBLE_EQ(r[100], 5.0);
  ASSERT_EQ(histogram.columns, 3u);  // O-O, O-Si, Si-Si
  std::int64_t total = 0;
  for (auto c : histogram.values) total += c;
  // The pair is counted once, not once from each atom; the normalisation below relies on this.
  EXPECT_EQ(total, 1);
  // Bin 20 is 1.0 / 0.05 and column 1 is O-Si.
  EXPECT_EQ(histogram(20, 1), 1);

  auto [r2, gr] = pair_dist_func(atoms, histogram, 0.05);
  // g = H / (m N_a N_b 2 pi r^2 dr / V) with m = 2, N_a = N_b = 1, r = 1, V = 1000.
  EXPECT_NEAR(gr(20, 1), 1000.0 / (2 * 2 * pi * 0.05), 1e-9);
  EXPECT_EQ(gr(20, 0), 0.0);
  // At r = 0 the shell volume in the denominator vanishes, so the first row must be set to 0
  // rather than divided.
  for (std::size_t p = 0; p < 3; ++p) EXPECT_EQ(gr(0, p), 0.0);
}

TEST(AtomPairHist, WithoutCellUsesCartesianDistancesAndSmallestExtent) {
  // Extents 2, 2, 2: nr = floor(2 / 2 / 0.1) + 1 = 11, bins up to 1.05.
  Atoms atoms(rows({{0, 0, 0}, {2, 2, 2}, {1, 0, 0}}), 1.0, {"Si", "Si", "Si"}, core::CellPtr());
  auto [r, histogram] = atom_pair_hist(atoms, 0.1);
  ASSERT_EQ(r.size(), 11u);
  std::int64_t total = 0;
  for (auto c : histogram.values) total += c;
  EXPECT_EQ(total, 1);  // only the pair at 1.0; 3.0 and 3.46 are beyond the last bin
  // Bin k is centred on k dr, so bin 10 spans 0.95 to 1.05. With a single element there is one
  // column.
  EXPECT_EQ(histogram(10, 0), 1);
}

// Returns the same 300 atoms, 100 of each element, either grouped by element or in random order.
// The seed is fixed and the coordinates are drawn before the shuffle uses the generator, so both
// variants contain identical points. Drawing them after the shuffle would give two different
// structures.
Atoms three_elements(bool shuffled) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> coordinate(-6, 6);
  std::vector<std::array<double, 3>> points(300);
  std::vector<std::string> elements(300);
  const char* kinds[] = {"Na", "O", "Si"};
  for (int i = 0; i < 300; ++i) {
    points[i] = {coordinate(rng), coordinate(rng), coordinate(rng)};
    elements[i] = kinds[i % 3];
  }
  std::vector<int> order(300);
  for (int i = 0; i < 300; ++i) order[i] = i;
  if (shuffled) std::shuffle(order.begin(), order.end(), rng);
  else std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return elements[a] < elements[b]; });
  // Positions and elements are rearranged by the same index list, so each atom keeps its own
  // element.
  Positions p(300, 3);
  std::vector<std::string> e(300);
  for (int i = 0; i < 300; ++i) {
    p.row(i) << points[order[i]][0], points[order[i]][1], points[order[i]][2];
    e[i] = elements[order[i]];
  }
  return Atoms(p, 1.0, e, cube(12));
}

TEST(AtomPairHist, FileOrderDoesNotMatter) {
  Atoms sorted = three_elements(false), shuffled = three_elements(true);
  // The file lists Na first, yet O leads here: the columns follow neither the order of appearance
  // nor the alphabet. Both variants therefore share one column order, and their tables can be
  // compared directly.
  EXPECT_THAT(sorted.symbols, ElementsAre("O", "Na", "Si"));
  EXPECT_EQ(atom_pair_hist(sorted, 0.05).second, atom_pair_hist(shuffled, 0.05).second);
}

TEST(AtomPairHist, ExplicitSymbolOrderReordersColumnsNotTheStructure) {
  const Atoms atoms = three_elements(false);
  const CountTable a = atom_pair_hist(atoms, 0.1).second;  // O, Na, Si
  // The order given here applies to this call's columns; the checks below confirm that the
  // structure keeps its own symbols and pairs.
  const CountTable b = atom_pair_hist(atoms, 0.1, std::vector<std::string>{"Si", "O", "Na"}).second;
  EXPECT_THAT(atoms.symbols, ElementsAre("O", "Na", "Si"));
  EXPECT_THAT(atoms.pairs, ElementsAre("O-O", "O-Na", "O-Si", "Na-Na", "Na-Si", "Si-Si"));
  // Column of (x, y) in each order: O=0 Na=1 Si=2 versus Si=0 O=1 Na=2.
  const int from[6] = {5, 2, 4, 0, 1, 3};
  // Example: column 1 of b is Si-O, and from[1] = 2 points to O-Si in a. A pair is the same
  // whichever element is named first.
  for (std::size_t k = 0; k < a.rows; ++k)
    for (int p = 0; p < 6; ++p) ASSERT_EQ(b(k, p), a(k, from[p])) << k << " " << p;
}

TEST(PartialStructureFactor, GridAndRectangleRule) {
  Atoms atoms(rows({{0, 0, 0}, {1, 1, 1}}), 1.0, {"Si", "Si"}, cube(10));
  const double dr = 0.05;
  // With g = 1 in every bin the integrand g - 1 is zero, so S(Q) must be exactly 1 whatever the
  // grid.
  core::Table flat{100, 1, std::vector<double>(100, 1.0)};
  auto [q, sq] = partial_structure_factor(atoms, flat, 0.3, 25.0, dr, 0.05);
  // (25 - 0.3) / 0.05 = 494 steps, and both ends are included, which makes 495 points.
  ASSERT_EQ(q.size(), 495u);
  EXPECT_DOUBLE_EQ(q.front(), 0.3);
  EXPECT_NEAR(q.back(), 25.0, 1e-12);
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_EQ(sq(i, 0), 1.0);

  // 24.72 / 0.05 is not whole: one more point, above qmax.
  EXPECT_EQ(partial_structure_factor(atoms, flat, 0.3, 25.02, dr, 0.05).first.size(), 496u);

  // g - 1 nonzero in one bin k: S(Q) = 1 + 4 pi rho r_k sin(Q r_k) / Q dr.
  core::Table peak = flat;
  peak.values[40] = 3.0;  // r = 2.0
  // Q takes the values 0.5, 1.0 and 1.5. The raised bin has g - 1 = 2, which is the leading factor
  // 2.0 in the expected value below.
  auto [q2, sq2] = partial_structure_factor(atoms, peak, 0.5, 1.5, dr, 0.5);
  ASSERT_EQ(q2.size(), 3u);
  const double rho = 2.0 / 1000.0;
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_NEAR(sq2(i, 0), 1 + 2.0 * 4 * pi * rho * 2.0 * std::sin(q2[i] * 2.0) / q2[i] * dr, 1e-14);

  // Q = 0 gives 0/0 at that point only.
  auto [q0, sq0] = partial_structure_factor(atoms, peak, 0.0, 1.0, dr, 0.5);
  EXPECT_TRUE(std::isnan(sq0(0, 0)));
  EXPECT_FALSE(std::isnan(sq0(1, 0)));
}

TEST(Totals, WeightsAndRealSpaceFunctions) {
  // Rows are grid points and columns are element pairs. The middle row gives 0.25 * 2 + 0.5 * 4 +
  // 0.25 * 6 = 4.
  core::Table gr{3, 3, {0, 0, 0, /**/ 2, 4, 6, /**/ 1, 1, 1}};
  const std::vector<double> w{0.25, 0.5, 0.25};
  EXPECT_THAT(atomc_pair_dist_func_neutron(gr, w), ElementsAre(0.0, 4.0, 1.0));
  EXPECT_THAT(structure_factor_neutron(gr, w), ElementsAre(0.0, 4.0, 1.0));
  // X-ray weights differ from row to row. This identity table makes each row pick out one column:
  // 0, then 4, then 1.
  core::Table wx{3, 3, {1, 0, 0, /**/ 0, 1, 0, /**/ 0, 0, 1}};
  EXPECT_THAT(structure_factor_xray(gr, wx), ElementsAre(0.0, 4.0, 1.0));

  const std::vector<double> r{0.0, 0.5, 2.0}, g{0.0, 3.0, 1.0};
  const double rho = 0.1;
  const auto G = reduced_pair_dist_func(r, g, rho);
  const auto T = total_corr_fun(r, g, rho);
  const auto N = radial_dist_fun(r, g, rho);
  EXPECT_EQ(G[0], 0.0);
  EXPECT_EQ(T[0], 0.0);
  EXPECT_EQ(N[0], 0.0);
  // G uses g - 1, here 3 - 1 = 2, while T uses g itself and N is r times T. At r = 2, where g = 1,
  // G is therefore zero but T is not.
  EXPECT_NEAR(G[1], 4 * pi * 0.1 * 0.5 * 2.0, 1e-15);
  EXPECT_NEAR(T[2], 4 * pi * 0.1 * 2.0, 1e-15);
  EXPECT_NEAR(N[1], 0.5 * T[1], 1e-15);
  EXPECT_EQ(G[2], 0.0);
}

TEST(CalculatePdf, OneElementTotalsEqualThePartial) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coordinate(0, 15);
  Positions p(400, 3);
  for (int i = 0; i < 400; ++i) p.row(i) << coordinate(rng), coordinate(rng), coordinate(rng);
  Atoms atoms(p, 1.0, std::vector<std::string>(400, "Si"), cube(15));
  // With one element the weights of the single pair must come to 1, so the neutron and X-ray
  // totals have to reproduce the partial functions. The sizes below follow from the default
  // parameters: 7.5 / 0.05 + 1 = 151 distances.
  const core::PdfGroup pdf = calculate_pdf(atoms);
  ASSERT_EQ(pdf.partial_gr.columns, 1u);
  EXPECT_EQ(pdf.r.size(), 151u);
  EXPECT_EQ(pdf.q.size(), 495u);
  EXPECT_EQ(pdf.gr_neutron[0], 0.0);
  for (std::size_t k = 0; k < pdf.r.size(); ++k) EXPECT_NEAR(pdf.gr_neutron[k], pdf.partial_gr(k, 0), 1e-12);
  for (std::size_t i = 0; i < pdf.q.size(); ++i) {
    EXPECT_NEAR(pdf.sq_neutron[i], pdf.partial_sq(i, 0), 1e-12);
    EXPECT_NEAR(pdf.sq_xray[i], pdf.partial_sq(i, 0), 1e-12);
  }
  for (const auto* f : {&pdf.Gr_neutron, &pdf.Tr_neutron, &pdf.Nr_neutron}) EXPECT_EQ((*f)[0], 0.0);
}

// Uniform random points (an ideal gas): g(r) is 1 up to counting noise, and
// the running integral of N(r) = 4 pi rho r^2 g(r) is the number of partners
// per atom within r, 2 H(<= r) / N, from the pair counts themselves.
TEST(CalculatePdf, IdealGasHasFlatPairDistribution) {
  const int n = 6000;
  const double edge = 24, dr = 0.1;
  std::mt19937 rng(2024);
  std::uniform_real_distribution<double> coordinate(0, edge);
  Positions p(n, 3);
  for (int i = 0; i < n; ++i) p.row(i) << coordinate(rng), coordinate(rng), coordinate(rng);
  const Atoms atoms(p, 1.0, std::vector<std::string>(n, "Si"), cube(edge));
  PDFParameters parameters;
  parameters.dr = dr;
  const core::PdfGroup pdf = calculate_pdf(atoms, parameters);
  // Counted separately with the same dr, so that its rows line up with the r grid of the full
  // calculation.
  const CountTable histogram = atom_pair_hist(atoms, dr).second;
  ASSERT_EQ(histogram.rows, pdf.r.size());

  // Expected pairs per bin near r = 2 A: N^2/2 4 pi r^2 dr / V = 6500, a
  // relative noise of 1.2 %; beyond, more.
  double sum = 0;
  int bins = 0;
  for (std::size_t k = 0; k < pdf.r.size(); ++k) {
    // Small shells hold few pairs, so their g(r) scatters too much for the tolerance below.
    if (pdf.r[k] < 2.0) continue;
    EXPECT_NEAR(pdf.gr_neutron[k], 1.0, 0.06) << "r = " << pdf.r[k];
    sum += pdf.gr_neutron[k];
    ++bins;
  }
  // Guards the average: if the loop had skipped nearly every bin, the mean would prove little.
  ASSERT_GT(bins, 80);
  EXPECT_NEAR(sum / bins, 1.0, 0.01);

  double integral = 0;
  std::int64_t pairs = 0;
  // Bin 0 is left out of both sums: N(r) is zero at r = 0, whereas the histogram may hold very
  // close pairs there.
  for (std::size_t k = 1; k < pdf.r.size(); ++k) {
    integral += pdf.Nr_neutron[k] * dr;
    pairs += histogram(k, 0);
    // The shell volume cancels between g(r) and N(r), leaving N(r) dr = 2 H / N for each bin. This
    // holds for any counts, so the tolerance covers rounding alone and not noise.
    EXPECT_NEAR(integral, 2.0 * static_cast<double>(pairs) / n, 1e-9 * (1.0 + integral)) << "r = " << pdf.r[k];
  }
}

// Pairs only up to rmax: the same bins and g(r) values as the full
// calculation below rmax, and the result says its S(Q) comes from a cut g(r).
// An rmax beyond the half box is the full calculation.
TEST(CalculatePdf, RmaxGivesTheFullValuesBelowIt) {
  const int n = 3000;
  const double edge = 30;
  std::mt19937 rng(77);
  std::uniform_real_distribution<double> coordinate(0, edge);
  Positions p(n, 3);
  std::vector<std::string> elements(n);
  for (int i = 0; i < n; ++i) {
    p.row(i) << coordinate(rng), coordinate(rng), coordinate(rng);
    elements[i] = i % 3 ? "O" : "Si";
  }
  const Atoms atoms(p, 1.0, elements, cube(edge));
  const core::PdfGroup full = calculate_pdf(atoms);
  EXPECT_FALSE(full.rmax);
  struct Case {
    double rmax;
    std::size_t nr;  // floor(rmax / 0.05) + 1; past the half box the images extend it, within a budget
    bool cut;
  };
  for (const Case c : {Case{4.0, 81, true}, Case{4.02, 81, true}, Case{14.99, 300, true}, Case{15.0, 301, false},
                       Case{16.0, 321, false}, Case{1e4, 301, false}}) {
    SCOPED_TRACE(c.rmax);
    PDFParameters parameters;
    parameters.rmax = c.rmax;
    const core::PdfGroup cut = calculate_pdf(atoms, parameters);
    ASSERT_EQ(cut.r.size(), c.nr);
    EXPECT_EQ(cut.rmax.has_value(), c.cut);
    if (c.cut) {
      EXPECT_EQ(*cut.rmax, c.rmax);
    }
    ASSERT_EQ(cut.partial_gr.columns, 3u);
    // Past the half box the full grid's last bin misses the second images
    // that reach into it; below it both count the same pairs.
    const std::size_t same = c.nr > full.r.size() ? full.r.size() - 1 : c.nr;
    for (std::size_t k = 0; k < same; ++k) {
      EXPECT_EQ(cut.r[k], full.r[k]);
      EXPECT_EQ(cut.gr_neutron[k], full.gr_neutron[k]);
      for (std::size_t col = 0; col < 3; ++col) EXPECT_EQ(cut.partial_gr(k, col), full.partial_gr(k, col));
    }
    const auto h_cut = atom_pair_hist(atoms, 0.05, std::nullopt, false, util::no_progress(), c.rmax).second;
    const auto h_full = atom_pair_hist(atoms, 0.05).second;
    for (std::size_t k = 0; k < same; ++k)
      for (std::size_t col = 0; col < 3; ++col) EXPECT_EQ(h_cut(k, col), h_full(k, col));
    EXPECT_EQ(cut.q, full.q);
  }
}

// The quartz unit cell (2.13 A half width) to 6 A counts per cell what its
// 3x3x3 supercell (half width 6.38 A, minimum images) counts, and so gives the
// same g(r).
TEST(AtomPairHist, RangeBeyondHalfTheCellEqualsASupercell) {
  const Atoms unit = core::File::open(test::test_data("alpha_quartz.cif").string())->getatoms();
  const int r = 3;
  const Atoms big = test::supercell(unit, r, r, r);
  const double rmax = 6.0;
  ASSERT_GT(core::d(big.volume->parallelepiped()->vectors()), rmax);
  ASSERT_LT(core::d(unit.volume->parallelepiped()->vectors()), 2.2);

  const auto [r_unit, h_unit] = atom_pair_hist(unit, 0.05, std::nullopt, false, util::no_progress(), rmax);
  const auto [r_big, h_big] = atom_pair_hist(big, 0.05, std::nullopt, false, util::no_progress(), rmax);
  ASSERT_EQ(r_unit.size(), 121u);
  ASSERT_EQ(r_unit, r_big);
  ASSERT_EQ(h_unit.columns, h_big.columns);
  std::int64_t pairs = 0;
  for (std::size_t q = 0; q < h_unit.values.size(); ++q) {
    EXPECT_EQ(h_unit.values[q] * r * r * r, h_big.values[q]) << q;
    pairs += h_unit.values[q];
  }
  EXPECT_GT(pairs, 9 * 8 / 2);  // far more than the minimum image would give

  const auto gr_unit = pair_dist_func(unit, h_unit, 0.05).second;
  const auto gr_big = pair_dist_func(big, h_big, 0.05).second;
  for (std::size_t q = 0; q < gr_unit.values.size(); ++q) EXPECT_NEAR(gr_unit.values[q], gr_big.values[q], 1e-9);
}

TEST(CalculatePdf, RefusesBadInputBeforeComputing) {
  auto silica = [](core::CellPtr cell) { return Atoms(rows({{0, 0, 0}, {1, 1, 1}}), 1.0, {"Si", "O"}, cell); };
  struct Case {
    const char* name;
    core::CellPtr cell;
    PDFParameters parameters;
  };
  const Case value_errors[] = {
      {"dr zero", cube(10), {0.0, 0.05, 0.3, 25.0, std::nullopt}},
      {"dq negative", cube(10), {0.05, -0.05, 0.3, 25.0, std::nullopt}},
      {"qmax below qmin", cube(10), {0.05, 0.05, 3.0, 1.0, std::nullopt}},
      {"rmax zero", cube(10), {0.05, 0.05, 0.3, 25.0, 0.0}},
      {"rmax not a number", cube(10), {0.05, 0.05, 0.3, 25.0, std::nan("")}},
      {"no cell", nullptr, {}},
      {"NonVolume", std::make_shared<core::NonVolume>(), {}},
      {"hexagonal prism", std::make_shared<core::HexagonalVolume>(10.0, 10.0), {}},
  };
  for (const Case& c : value_errors) {
    Atoms atoms = silica(c.cell);
    EXPECT_THROW(calculate_pdf(atoms, c.parameters), core::ValueError) << c.name;
  }
  Atoms polonium(rows({{0, 0, 0}, {1, 1, 1}}), 1.0, {"Po", "O"}, cube(10));
  try {
    calculate_pdf(polonium);
    FAIL() << "no error for polonium";
  } catch (const core::KeyError& e) {
    EXPECT_THAT(e.what(), HasSubstr("Po"));
  }
}

}  // namespace
}  // namespace vitrel::computation
