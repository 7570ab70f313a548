// Bond lengths suggested from g(r): on curves of known shape, and on generated
// structures whose gap between the first two shells of every pair is measured
// here by brute force over all atom pairs (the suggestion must fall into it);
// an ideal gas has no clear minimum anywhere.
#include "computation/bond_suggestion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/errors.hpp"
#include "local_fixtures.hpp"

namespace vitrel::computation {
namespace {

std::vector<double> grid(double dr, double rmax) {
  std::vector<double> r;
  for (int k = 0; k * dr <= rmax; ++k) r.push_back(k * dr);
  return r;
}

// Gaussian shells (centre, width, height) on a zero background, plus a level.
std::vector<double> curve(const std::vector<double>& r, std::initializer_list<std::array<double, 3>> shells,
                          double background = 0.0) {
  std::vector<double> g(r.size(), background);
  for (std::size_t k = 0; k < r.size(); ++k)
    for (const auto& [centre, width, height] : shells)
      g[k] += height * std::exp(-0.5 * std::pow((r[k] - centre) / width, 2));
  return g;
}

TEST(FirstMinimum, CurvesOfKnownShape) {
  const auto r = grid(0.01, 8.0);
  const BondSuggestionParameters p;
  struct Case {
    const char* what;
    std::vector<double> g;
    std::optional<double> expected;  // within 0.05
    std::optional<double> peak;
    const char* reason;
  };
  const std::vector<Case> cases{
      // A zero gap between shells at 1.6 and 3.1 (each 0.05 wide): the middle of the gap.
      {"gap", curve(r, {{1.6, 0.05, 20}, {3.1, 0.05, 5}}), 2.35, 1.6, ""},
      // A dip to 0.3 between 2.35 and 3.8 (a-Si like): the dip's lowest point.
      {"dip", curve(r, {{2.35, 0.1, 5}, {3.8, 0.25, 1.5}}, 0.3), std::nullopt, 2.35, ""},
      {"low peak", curve(r, {{2.0, 0.1, 1.2}, {3.2, 0.3, 1.8}}, 0.0), std::nullopt, std::nullopt, "no peak"},
      {"flat", std::vector<double>(r.size(), 1.0), std::nullopt, std::nullopt, "no peak"},
      {"no end", curve(r, {{1.6, 0.05, 20}}, 1.0), std::nullopt, 1.6, "no minimum inside the cell"},
      {"one shell", curve(r, {{1.6, 0.05, 20}}), std::nullopt, 1.6, "no second shell inside the cell"},
      {"empty", std::vector<double>(r.size(), 0.0), std::nullopt, std::nullopt, "no peak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<double> peak;
    std::string reason;
    const auto found = first_minimum_after_first_peak(r, c.g, p, &peak, &reason);
    EXPECT_EQ(reason, c.reason);
    if (c.peak) {
      ASSERT_TRUE(peak);
      EXPECT_NEAR(*peak, *c.peak, 0.02);
    }
    if (c.expected) {
      ASSERT_TRUE(found);
      EXPECT_NEAR(*found, *c.expected, 0.05);
    }
    if (std::string(c.what) == "dip") {
      // The two Gaussians' sum is lowest between them; find it on the raw curve.
      std::size_t low = 235;
      for (std::size_t k = 235; k < 380; ++k)
        if (c.g[k] < c.g[low]) low = k;
      ASSERT_TRUE(found);
      EXPECT_NEAR(*found, r[low], 0.05);
    }
    if (*c.reason) EXPECT_FALSE(found);
  }
}

TEST(FirstMinimum, ShallowDipWithAStricterRatio) {
  // Peaks of 2.5 over a background of 0.7: the dip to about 0.7 is deeper than
  // half the peak, but not than a fifth of it.
  const auto r = grid(0.01, 8.0);
  const auto g = curve(r, {{2.0, 0.1, 1.8}, {3.6, 0.1, 1.8}}, 0.7);
  BondSuggestionParameters p;
  EXPECT_TRUE(first_minimum_after_first_peak(r, g, p));
  p.max_depth_ratio = 0.2;
  std::string reason;
  EXPECT_FALSE(first_minimum_after_first_peak(r, g, p, nullptr, &reason));
  EXPECT_EQ(reason, "the minimum is too shallow");
}

TEST(FirstMinimum, StrayPairsBeforeTheShellAreNoise) {
  const auto r = grid(0.01, 8.0);
  auto g = curve(r, {{2.35, 0.1, 5}, {3.8, 0.25, 1.5}});
  g[50] = 400;  // one stray pair at 0.5 A gives a spike far above 1
  std::vector<double> counts(r.size());
  for (std::size_t k = 0; k < r.size(); ++k) counts[k] = 100 * g[k] * r[k] * r[k];  // pairs ~ g r^2
  counts[50] = 1;
  std::optional<double> peak;
  const BondSuggestionParameters p;
  const auto found = first_minimum_after_first_peak(r, g, p, &peak, nullptr, &counts);
  ASSERT_TRUE(peak);
  EXPECT_NEAR(*peak, 2.35, 0.02);
  ASSERT_TRUE(found);
  EXPECT_GT(*found, 2.6);
  // Without counts the spike is taken for the first shell.
  first_minimum_after_first_peak(r, g, p, &peak);
  EXPECT_NEAR(*peak, 0.5, 0.05);
}

// Rock salt (Na-Cl 2.5 A) with every atom displaced by up to 0.1 A per axis.
core::Atoms rock_salt(int cells, double a, double jitter, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> shake(-jitter, jitter);
  std::vector<std::array<double, 3>> points;
  std::vector<std::string> elements;
  for (int i = 0; i < 2 * cells; ++i)
    for (int j = 0; j < 2 * cells; ++j)
      for (int k = 0; k < 2 * cells; ++k) {
        points.push_back({i * a / 2 + shake(random), j * a / 2 + shake(random), k * a / 2 + shake(random)});
        elements.push_back((i + j + k) % 2 ? "Cl" : "Na");
      }
  return core::Atoms(test::rows(points), 1.0, elements, std::string_view("CUB " + std::to_string(cells * a)));
}

TEST(SuggestBondLengths, GeneratedStructureWithKnownGaps) {
  const core::Atoms atoms = rock_salt(8, 5.0, 0.1, 7);
  ASSERT_EQ(atoms.symbols, (std::vector<std::string>{"Na", "Cl"}));
  // Brute force over all pairs: the largest distance of the first shell and the
  // smallest of the second, per pair (ideal shells: Na-Cl 2.5 / 4.33, like 3.54 / 5.0).
  const double edge = 40.0;
  const double split[3] = {4.25, 3.0, 4.25};  // Na-Na, Na-Cl, Cl-Cl: between the ideal shells
  double first_max[3] = {0, 0, 0}, second_min[3] = {1e9, 1e9, 1e9};
  for (int i = 0; i < atoms.number; ++i)
    for (int j = i + 1; j < atoms.number; ++j) {
      core::Vec3 d = atoms.positions.row(j) - atoms.positions.row(i);
      for (int c = 0; c < 3; ++c) d[c] -= edge * std::round(d[c] / edge);
      const double dist = d.norm();
      const bool na_i = atoms.elements[i] == "Na", na_j = atoms.elements[j] == "Na";
      const int pair = na_i && na_j ? 0 : (na_i != na_j ? 1 : 2);
      if (dist < split[pair]) first_max[pair] = std::max(first_max[pair], dist);
      else second_min[pair] = std::min(second_min[pair], dist);
    }
  const auto suggestions = suggest_bond_lengths(atoms);
  ASSERT_EQ(suggestions.size(), 3u);
  const char* names[3] = {"Na-Na", "Na-Cl", "Cl-Cl"};
  for (int p = 0; p < 3; ++p) {
    const auto& s = suggestions[p];
    EXPECT_EQ(s.first + "-" + s.second, names[p]);
    ASSERT_TRUE(s.length) << names[p] << ": " << s.reason;
    EXPECT_GT(*s.length, first_max[p]) << names[p];
    EXPECT_LT(*s.length, second_min[p]) << names[p];
  }
  EXPECT_DOUBLE_EQ(suggestions[1].covalent, 1.66 + 1.02);
}

TEST(SuggestBondLengths, IdealGasHasNoClearMinimum) {
  std::mt19937 random(11);
  std::uniform_real_distribution<double> place(0.0, 30.0);
  std::vector<std::array<double, 3>> points(3000);
  for (auto& p : points) p = {place(random), place(random), place(random)};
  std::vector<std::string> elements(points.size(), "Si");
  for (std::size_t k = 0; k < points.size(); k += 3) elements[k] = "O";
  const core::Atoms atoms(test::rows(points), 1.0, elements, std::string_view("CUB 30.0"));
  for (const auto& s : suggest_bond_lengths(atoms))
    EXPECT_FALSE(s.length) << s.first << "-" << s.second << " at " << *s.length;
}

TEST(SuggestBondLengths, NeedsACell) {
  EXPECT_THROW(suggest_bond_lengths(test::tetrahedron({0, 0, 0}, "NONE")), core::ValueError);
}

}  // namespace
}  // namespace vitrel::computation
