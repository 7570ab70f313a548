// Input that no analysis can answer is refused before any work, and the
// message names the rule with the allowed range: empty structures, steps and
// bin counts without a representable grid, coincident atoms where a distance
// divides, absurd bond graphs for ring searches, and cavity grids that do not
// fit or are far finer than the radii need. Limits are computed by hand here.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "computation/bond_angles.hpp"
#include "computation/bond_suggestion.hpp"
#include "computation/cavity/cavity.hpp"
#include "computation/cavity/grid_budget.hpp"
#include "computation/histogram.hpp"
#include "computation/network_connectivity.hpp"
#include "computation/pair_distribution.hpp"
#include "computation/polyhedra.hpp"
#include "computation/rings.hpp"
#include "core/errors.hpp"
#include "local_fixtures.hpp"

namespace vitrel::computation {
namespace {

using test::rows;
using ::testing::HasSubstr;

core::Atoms empty_structure() { return core::Atoms(core::Positions(0, 3), 1.0, {}, std::string_view("CUB 10.0")); }

// Si at the centre of a 10 A cube with a second atom `offset` away along x,
// and a third O 1.6 A along y: one O-Si-O angle.
core::Atoms pair_at(double offset) {
  return core::Atoms(rows({{5, 5, 5}, {5 + offset, 5, 5}, {5, 6.6, 5}}), 1.0, {"Si", "O", "O"},
                     std::string_view("CUB 10.0"));
}

// n Si atoms on a sphere of radius 1 A (Fibonacci points, all closer than the
// Si-Si bond length of 2.22 A): every atom bonded to every other.
core::Atoms bonded_cluster(int n) {
  std::vector<std::array<double, 3>> points;
  const double golden = std::numbers::pi * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < n; ++i) {
    const double z = 1.0 - 2.0 * (i + 0.5) / n, r = std::sqrt(1.0 - z * z);
    points.push_back({10 + r * std::cos(golden * i), 10 + r * std::sin(golden * i), 10 + z});
  }
  return core::Atoms(rows(points), 1.0, std::vector<std::string>(static_cast<std::size_t>(n), "Si"),
                     std::string_view("CUB 20.0"));
}

struct Refusal {
  const char* what;
  std::function<void()> run;
  const char* message;
};

void expect_refusals(const std::vector<Refusal>& cases) {
  for (const Refusal& c : cases) {
    try {
      c.run();
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const core::ValueError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.what;
    }
  }
}

TEST(DegenerateInput, EmptyStructureIsRefusedByEveryAnalysis) {
  const core::Atoms atoms = empty_structure();
  expect_refusals({
      {"pdf", [&] { calculate_pdf(atoms, {}); }, "The pair distribution functions need a structure with atoms"},
      {"bond angles", [&] { triplets(atoms, 10); }, "Bond-angle distributions need a structure with atoms"},
      {"polyhedra", [&] { polyhedra(atoms, "Si", "O", 2.0); }, "Coordination polyhedra need a structure with atoms"},
      {"tetrahedra", [&] { tetrahedral_order(atoms, {{"Si", "O", "2.0", 2.0}}); },
       "Coordination polyhedra need a structure with atoms"},
      {"rings", [&] { RINGs(atoms).calculate(RingType::GUTTMAN); }, "Ring searches need a structure with atoms"},
      {"cavities", [&] { cavity::check_cavity_input(atoms, 64, 2.8, 2.8, false); },
       "Cavity calculations need a structure with atoms"},
      {"bond suggestion", [&] { suggest_bond_lengths(atoms, BondSuggestionParameters{}); },
       "Bond-length suggestions need a structure with atoms"},
      {"network", [&] { network_connectivity(atoms, NetworkSettings{}); },
       "Network connectivity analyses need a structure with atoms"},
  });
}

TEST(DegenerateInput, PdfStepsAndRangesNeedARepresentableGrid) {
  // A 10 A cube: r runs to the half width 5 A; at most 1e7 points on each grid.
  const core::Atoms atoms = pair_at(1.6);
  const auto pdf = [&](double dr, double dq, double qmin, double qmax) {
    return [&atoms, dr, dq, qmin, qmax] { calculate_pdf(atoms, {dr, dq, qmin, qmax}); };
  };
  expect_refusals({
      {"dr beyond the r range", pdf(1e10, 0.05, 0.3, 25), "dr must be between 5e-07 and 5 A for this cell (got 1e+10)"},
      {"dr just beyond it", pdf(5.01, 0.05, 0.3, 25), "dr must be between 5e-07 and 5 A for this cell (got 5.01)"},
      {"dr finer than 1e7 points", pdf(1e-7, 0.05, 0.3, 25), "(got 1e-07)"},
      {"dq beyond the Q range", pdf(0.05, 30, 0.3, 25), "dq must be between 2.47e-06 and 24.7 1/A"},
      {"Q = 0 has no sin(Qr)/Q", pdf(0.05, 0.05, 0, 25), "qmin must be a positive number of 1/A (got 0)"},
      {"empty Q range", pdf(0.05, 0.05, 2, 2), "qmax must be a number above qmin = 2 1/A (got 2)"},
      {"infinite qmax", pdf(0.05, 0.05, 0.3, INFINITY), "qmax must be a number above qmin"},
  });
  // The widest steps still give two points per grid.
  const auto widest = calculate_pdf(atoms, {5.0, 24.0, 1.0, 25.0});
  EXPECT_EQ(widest.r.size(), 2u);
  EXPECT_EQ(widest.q.size(), 2u);
}

TEST(DegenerateInput, BinCountsAndHistogramRanges) {
  const core::Atoms atoms = pair_at(1.6);
  expect_refusals({
      {"no angle bins", [&] { triplets(atoms, 0); }, "The number of angle bins must be between 1 and 10000 (got 0)"},
      {"too many angle bins", [&] { triplets(atoms, max_angle_bins + 1); }, "(got 10001)"},
      {"NaN range end", [] { histogram_range(0, NAN, 10); }, "must be finite numbers"},
      {"bins finer than the doubles", [] { histogram_range(1e15, 1e15 + 1, 10); },
       "narrower than the numbers can resolve"},
  });
  EXPECT_EQ(triplets(atoms, max_angle_bins).cth.size(), 10001u);
}

TEST(DegenerateInput, CoincidentAtomsWhereADistanceDivides) {
  // Atom 2 on the Si centre: no bond direction, no corner direction.
  const core::Atoms on_centre = pair_at(0.0);
  const core::Atoms almost = pair_at(0.005);
  expect_refusals({
      {"angle with a zero-length bond", [&] { triplets(on_centre, 10); }, "Atoms 1 and 2 (bonded) are 0 A apart"},
      {"angle with a 0.005 A bond", [&] { triplets(almost, 10); }, "Atoms 1 and 2 (bonded) are 0.005 A apart"},
      {"corner on its centre", [&] { polyhedra(on_centre, "Si", "O", 2.0); },
       "Atoms 1 and 2 (centre and corner) are 0 A apart"},
  });
  // Just beyond the limit the angle is an ordinary one.
  EXPECT_NO_THROW(triplets(pair_at(0.011), 10));
}

TEST(DegenerateInput, RingSearchesRefuseAbsurdBondGraphsUnlessForced) {
  // 20 atoms all bonded to each other: 19 bonds each.
  const core::Atoms cluster = bonded_cluster(20);
  RINGs driver(cluster);
  RingOptions options;
  options.progress = &util::no_progress();
  expect_refusals({
      {"guttman", [&] { driver.calculate(RingType::GUTTMAN, options); },
       "Atom 1 has 19 bonds (20 atoms have more than 16): ring searches refuse more than 16 bonds per atom"},
      {"primitive", [&] { driver.calculate(RingType::PRIMITIVE, options); }, "insist with rings --force"},
  });
  EXPECT_FALSE(driver.ring_type);
  // Forced, the complete graph's shortest rings are its C(20, 3) = 1140 triangles.
  options.force = true;
  EXPECT_EQ(driver.calculate(RingType::GUTTMAN, options).size(), 1140u);
  // 17 bonds per atom is the first count refused, 16 still passes.
  options.force = false;
  EXPECT_THROW(RINGs(bonded_cluster(18)).calculate(RingType::GUTTMAN, options), core::ValueError);
  EXPECT_NO_THROW(RINGs(bonded_cluster(17)).calculate(RingType::GUTTMAN, options));
}

TEST(DegenerateInput, RingCutoffLimitIsTheOneEnforced) {
  const core::Atoms atoms = test::tetrahedron(core::Vec3(5, 5, 5), "CUB 10.0");
  RINGs driver(atoms);
  RingOptions options;
  options.progress = &util::no_progress();
  options.cutoff_size = max_ring_cutoff_size + 1;
  expect_refusals({{"511", [&] { driver.calculate(RingType::PRIMITIVE, options); },
                    "The ring size cutoff must be at most 510 atoms (got 511)."}});
  options.cutoff_size = max_ring_cutoff_size;
  EXPECT_NO_THROW(driver.calculate(RingType::PRIMITIVE, options));
}

TEST(DegenerateInput, CavityGridMemoryIsEstimatedBeforeAllocating) {
  // A 3 A cube at resolution 1024: step 3 / 1020, 1020 + 4 points per axis.
  const core::CubicVolume cube(3.0);
  EXPECT_EQ(cavity::cavity_grid_bytes(cube, 1024), 1024ull * 1024 * 1024 * 11);
  const util::AvailableMemory four_gb{4'040'000'000, "a test limit"};
  struct Case {
    std::uint64_t needed;
    std::optional<util::AvailableMemory> available;
    const char* refused;  // null: goes ahead
  };
  for (const Case& c : {Case{11'811'160'064, four_gb,
                             "The cavity grids at resolution 1024 need at least 11.8 GB, but only 4.04 GB is available "
                             "(a test limit): choose a lower resolution."},
                        Case{4'040'000'000, four_gb, nullptr}, Case{11'811'160'064, std::nullopt, nullptr}}) {
    if (c.refused) {
      try {
        cavity::check_grid_memory(c.needed, c.available, 1024);
        ADD_FAILURE() << c.needed << " accepted";
      } catch (const core::ValueError& e) {
        EXPECT_STREQ(e.what(), c.refused);
      }
    } else {
      EXPECT_NO_THROW(cavity::check_grid_memory(c.needed, c.available, 1024)) << c.needed;
    }
  }
}

TEST(DegenerateInput, CavityResolutionFarFinerThanTheRadiiIsRefusedUnlessForced) {
  // 3 A cube, radius 2.8 A: step >= 2.8 / 200 means resolution <= 4 + 200 * 3 / 2.8 = 218.3.
  const core::CubicVolume cube(3.0);
  EXPECT_EQ(cavity::finest_sensible_resolution(cube, 2.8), 218);
  EXPECT_NO_THROW(cavity::check_resolution_fineness(cube, 218, 2.8));
  EXPECT_NO_THROW(cavity::check_resolution_fineness(cube, 219, 2.8));  // an odd resolution is the even one below
  const core::Atoms atoms(rows({{0, 0, 0}, {1.5, 0, 0}, {0, 1.5, 0}}), 1.0, {"Si", "O", "O"},
                          std::string_view("CUB 3.0"));
  // The smallest radius of a per-element setting decides: O at 1.4 A allows
  // resolutions up to 4 + 200 * 3 / 1.4 = 432.6.
  const core::CutoffRadiiSetting radii = std::map<std::string, double>{{"Si", 2.8}, {"O", 1.4}};
  expect_refusals({
      {"one radius", [&] { cavity::check_cavity_input(atoms, 220, 2.8, 2.8, false); },
       "Resolution 220 gives a grid step of 0.0139 A, below 1/200 of the smallest cutoff radius (2.8 A)"},
      {"per element", [&] { cavity::check_cavity_input(atoms, 434, radii, 2.8, false); },
       "The finest sensible resolution for this cell is 432"},
  });
  EXPECT_NO_THROW(cavity::check_cavity_input(atoms, 432, radii, 2.8, false));
  EXPECT_NO_THROW(cavity::check_cavity_input(atoms, 220, 2.8, 2.8, true));
}

}  // namespace
}  // namespace vitrel::computation
