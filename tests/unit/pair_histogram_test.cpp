// The parallel histogram kernel against a plain double loop written from the
// definition: every pair j < i, s = u_i - u_j folded into [-1, 1), optional
// truncated-octahedron image, distance sqrt(s^T G s), bin rounded half to even.
#include "computation/pair_histogram.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/neighbour_grid.hpp"
#include "stop_support.hpp"
#include "test_support.hpp"

namespace vitrel::computation {
namespace {

using core::Mat3;
using core::Positions;

double fold(double x) {
  x = x + 3.0;
  return 2.0 * (x / 2.0 - std::trunc(x / 2.0)) - 1.0;
}

CountTable plain_histogram(const Positions& u, const std::vector<int>& types, int ntypes, const Mat3& G, int nr,
                           double dr, bool periodic, bool truncated) {
  const int npair = ntypes * (ntypes + 1) / 2;
  CountTable table{static_cast<std::size_t>(nr), static_cast<std::size_t>(npair),
                   std::vector<std::int64_t>(static_cast<std::size_t>(nr) * npair, 0)};
  for (int i = 0; i < u.rows(); ++i)
    for (int j = 0; j < i; ++j) {
      double s[3];
      for (int a = 0; a < 3; ++a) s[a] = u(i, a) - u(j, a);
      if (periodic) {
        for (double& x : s) x = fold(x);
        if (truncated && std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2]) > 1.5)
          for (double& x : s) x -= x >= 0 ? 1.0 : -1.0;
      }
      double d2 = 0;
      for (int r = 0; r < 3; ++r) d2 += s[r] * (G(r, 0) * s[0] + G(r, 1) * s[1] + G(r, 2) * s[2]);
      const double k = std::nearbyint(std::sqrt(d2) / dr);
      if (k < nr) {
        int a = types[i], b = types[j];
        if (a > b) std::swap(a, b);
        ++table.values[static_cast<std::size_t>(k) * npair + a * (2 * ntypes - a - 1) / 2 + b];
      }
    }
  return table;
}

struct Structure {
  Positions u;
  std::vector<int> types;
  int ntypes = 1;
  Mat3 V;  // half cell vectors as columns
};

Structure random_structure(int n, int ntypes, const Mat3& V, double spread, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coordinate(-spread, spread);
  std::uniform_int_distribution<int> type(0, ntypes - 1);
  Structure s{Positions(n, 3), std::vector<int>(n), ntypes, V};
  for (int i = 0; i < n; ++i) {
    for (int a = 0; a < 3; ++a) s.u(i, a) = coordinate(rng);
    s.types[i] = type(rng);
  }
  return s;
}

// The distance codes this processor runs; every exact case runs each of them.
std::vector<DistanceCode> codes() {
  std::vector<DistanceCode> out{DistanceCode::scalar};
  if (avx2_available()) out.push_back(DistanceCode::avx2);
  if (avx512_available()) out.push_back(DistanceCode::avx512);
  return out;
}

const char* name(DistanceCode code) {
  return code == DistanceCode::avx512 ? "avx512" : code == DistanceCode::avx2 ? "avx2" : "scalar";
}

CountTable kernel_histogram(const Structure& s, int nr, double dr, bool periodic, bool truncated,
                            DistanceCode code = DistanceCode::automatic) {
  HistogramInput input;
  input.code = code;
  input.positions = &s.u;
  input.types = s.types;
  input.ntypes = s.ntypes;
  input.metric = core::metric(s.V);
  input.nr = nr;
  input.dr = dr;
  input.periodic = periodic;
  input.truncated = truncated;
  return pair_histogram(input);
}

// nr 0: bins to the half box.
void expect_same_as_plain(const Structure& s, double dr, bool periodic, bool truncated,
                          DistanceCode code = DistanceCode::automatic, int nr = 0) {
  const Mat3 G = periodic ? core::metric(s.V) : Mat3::Identity();
  if (nr == 0) nr = static_cast<int>(std::floor(core::d(s.V, truncated) / dr)) + 1;
  const CountTable expected = plain_histogram(s.u, s.types, s.ntypes, G, nr, dr, periodic, truncated);
  const CountTable actual = kernel_histogram(s, nr, dr, periodic, truncated, code);
  ASSERT_EQ(actual.rows, expected.rows);
  ASSERT_EQ(actual.columns, expected.columns);
  std::int64_t total = 0;
  for (std::size_t k = 0; k < expected.values.size(); ++k) {
    EXPECT_EQ(actual.values[k], expected.values[k]) << "bin " << k / expected.columns << " pair "
                                                    << k % expected.columns;
    total += expected.values[k];
  }
  EXPECT_GT(total, 0);
}

Mat3 diagonal(double x, double y, double z) { return Eigen::Vector3d(x, y, z).asDiagonal(); }

Mat3 skewed() {
  Mat3 V;
  V << 6.0, 1.5, -0.8,  //
      0.0, 5.5, 1.1,    //
      0.0, 0.0, 7.0;
  return V;
}

TEST(PairHistogram, MatchesPlainLoopOnRandomStructures) {
  struct Case {
    const char* name;
    int n, ntypes;
    Mat3 V;
    double spread;  // coordinates in -spread ... spread (beyond 1: outside the cell)
    double dr;
    bool periodic, truncated;
    int nr = 0;  // a short cutoff: the cell list visits only the columns within reach
  };
  const Case cases[] = {
      {"cubic, cell list", 1500, 3, diagonal(9, 9, 9), 1.0, 0.05, true, false},
      {"orthorhombic, coarse bins", 900, 2, diagonal(12, 6, 8), 1.0, 0.37, true, false},
      {"triclinic", 1200, 3, skewed(), 1.0, 0.05, true, false},
      {"atoms outside the cell", 700, 2, diagonal(7, 7, 7), 2.7, 0.05, true, false},
      {"truncated octahedron", 800, 2, diagonal(8, 8, 8), 1.0, 0.05, true, true},
      {"truncated, triclinic", 600, 3, skewed(), 1.0, 0.1, true, true},
      {"few atoms (no cell list)", 40, 2, diagonal(5, 5, 5), 1.0, 0.05, true, false},
      {"one type", 1000, 1, diagonal(10, 10, 10), 1.0, 0.02, true, false},
      {"ten types (columns gathered, not permuted)", 1500, 10, diagonal(9, 9, 9), 1.0, 0.05, true, false},
      {"short cutoff", 4000, 2, diagonal(20, 16, 24), 1.0, 0.1, true, false, 31},
      {"short cutoff, triclinic", 3000, 3, 3.0 * skewed(), 1.0, 0.1, true, false, 26},
      {"short cutoff, atoms outside the cell", 3000, 2, diagonal(15, 15, 15), 2.3, 0.05, true, false, 41},
  };
  unsigned seed = 7;
  for (const Case& c : cases) {
    const Structure s = random_structure(c.n, c.ntypes, c.V, c.spread, seed++);
    for (const DistanceCode code : codes()) {
      SCOPED_TRACE(std::string(c.name) + ", " + name(code));
      expect_same_as_plain(s, c.dr, c.periodic, c.truncated, code, c.nr);
    }
  }
}

TEST(PairHistogram, MatchesPlainLoopWithoutCell) {
  Structure s = random_structure(900, 3, diagonal(1, 1, 1), 20.0, 99);
  const int nr = 200;
  const CountTable expected = plain_histogram(s.u, s.types, 3, Mat3::Identity(), nr, 0.1, false, false);
  EXPECT_EQ(kernel_histogram(s, nr, 0.1, false, false), expected);
}

// Beta-cristobalite: a crystal, so many pairs share one distance.
TEST(PairHistogram, MatchesPlainLoopOnCrystal) {
  auto reader = core::File::open(test::test_data("beta-cristobalite_ideal_3x3x3.xyz").string());
  core::Atoms atoms = reader->getatoms(0);
  const auto& norm = atoms.norm_positions();
  ASSERT_TRUE(norm);
  Structure s{*norm, std::vector<int>(atoms.number), 2, atoms.volume->parallelepiped()->vectors()};
  for (int i = 0; i < atoms.number; ++i) s.types[i] = atoms.elements[i] == "O" ? 0 : 1;
  for (double dr : {0.05, 0.01, 0.179})
    for (const DistanceCode code : codes()) {
      SCOPED_TRACE(name(code));
      expect_same_as_plain(s, dr, true, false, code);
    }
}

// Simple cubic lattice of spacing 1.25 in a cube of edge 10, dr = 0.5: every
// value is exact in binary, so distances fall exactly on bin halves.
TEST(PairHistogram, PairsOnBinHalvesRoundToEven) {
  Structure s{Positions(512, 3), std::vector<int>(512, 0), 1, diagonal(5, 5, 5)};
  int i = 0;
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y)
      for (int z = 0; z < 8; ++z, ++i) s.u.row(i) << -1 + 0.25 * x, -1 + 0.25 * y, -1 + 0.25 * z;
  const int nr = 11;  // floor(5 / 0.5) + 1
  const CountTable table = kernel_histogram(s, nr, 0.5, true, false);
  EXPECT_EQ(table, plain_histogram(s.u, s.types, 1, core::metric(s.V), nr, 0.5, true, false));
  const std::int64_t N = 512;
  // 1.25 / 0.5 = 2.5 goes to bin 2: the 3N nearest-neighbour pairs; bin 3 is empty.
  EXPECT_EQ(table(2, 0), 3 * N);
  EXPECT_EQ(table(3, 0), 0);
  // 3.75 / 0.5 = 7.5 goes to bin 8. Bin 7 keeps only the (2,2,0) vectors
  // (6N pairs); bin 8 has (3,0,0) 3N, (2,2,1) 12N, (3,1,0) 12N, (3,1,1) 12N.
  EXPECT_EQ(table(7, 0), 6 * N);
  EXPECT_EQ(table(8, 0), 39 * N);
}

TEST(PairHistogram, TruncatedImageMovesOnlyBeyondOnePointFive) {
  // Half edges 8, 4, 2: G = diag(64, 16, 4).
  struct Case {
    double x, y, z;
    int bin;
  };
  const Case cases[] = {
      {0.75, 0.5, 0.25, 13},   // |s|_1 = 1.5 exactly: kept, sqrt(40.25) = 6.34
      {0.75, 0.5, 0.375, 6},   // 1.625: moved to (-0.25, -0.5, -0.625), sqrt(9.5625) = 3.09
      {-0.75, 0.5, 0.375, 6},  // the sign of each component is kept
  };
  // Four atoms on one spot and the last one at the origin: the last atom's four
  // pairs fill one vector of the AVX2 code (the scalar tail gets none of them);
  // the four atoms' own pairs are at distance 0.
  for (const DistanceCode code : codes())
    for (const Case& c : cases) {
      SCOPED_TRACE(name(code));
      Structure s{Positions(5, 3), {0, 0, 0, 0, 0}, 1, diagonal(8, 4, 2)};
      for (int i = 0; i < 4; ++i) s.u.row(i) << c.x, c.y, c.z;
      s.u.row(4) << 0, 0, 0;
      const CountTable table = kernel_histogram(s, 20, 0.5, true, true, code);
      EXPECT_EQ(table(c.bin, 0), 4) << c.x << " " << c.y << " " << c.z;
      EXPECT_EQ(table(0, 0), 6);
    }
}

TEST(PairHistogram, PairsBeyondTheLastBinAreDropped) {
  // Distance 2.0 with dr 1: bin 2, kept with nr 3 and dropped with nr 2.
  Structure s{Positions(2, 3), {0, 0}, 1, diagonal(4, 4, 4)};
  s.u.row(0) << 0, 0, 0;
  s.u.row(1) << 0.5, 0, 0;
  EXPECT_EQ(kernel_histogram(s, 3, 1.0, true, false)(2, 0), 1);
  const CountTable dropped = kernel_histogram(s, 2, 1.0, true, false);
  EXPECT_EQ(dropped(0, 0) + dropped(1, 0), 0);
}

// Stopped from another thread after its first progress report, a long count
// (all pairs of many atoms) ends with util::Cancelled within a second.
TEST(PairHistogram, StopsSoonWhenAsked) {
  const Structure s = random_structure(150000, 2, diagonal(40, 40, 40), 1.0, 5);
  const auto outcome = test::stop_after_first_report([&](util::Progress& progress) {
    HistogramInput input;
    input.positions = &s.u;
    input.types = s.types;
    input.ntypes = s.ntypes;
    input.metric = core::metric(s.V);
    input.nr = 400;
    input.dr = 0.1;
    input.truncated = true;  // no cell list: every pair
    pair_histogram(input, progress);
  });
  EXPECT_TRUE(outcome.cancelled) << "the count ended before the stop";
  EXPECT_LT(outcome.seconds, 1.0);
}

// Processes that each count one share and sum the tables must get the whole
// table: every pair counted once, on the all-pairs and the cell-list path,
// also with more shares than atoms.
TEST(PairHistogram, SharesSumToTheWholeTable) {
  struct Case {
    const char* what;
    int n;
    double dr;
    int nr;  // 0: to the half box
    bool periodic, truncated;
  };
  const Case cases[] = {
      {"all pairs, periodic", 700, 0.05, 0, true, false},
      {"all pairs, truncated image", 500, 0.05, 0, true, true},
      {"all pairs, no cell", 400, 0.05, 0, false, false},
      {"cell list, short reach", 1500, 0.05, 30, true, false},
      {"fewer atoms than shares", 5, 0.05, 0, true, false},
  };
  unsigned seed = 40;
  for (const Case& c : cases)
    for (int parts : {1, 2, 3, 7}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << parts << " shares");
      const Structure s = random_structure(c.n, 2, skewed(), 1.0, seed++);
      const Mat3 G = c.periodic ? core::metric(s.V) : Mat3::Identity();
      const int nr = c.nr ? c.nr : static_cast<int>(std::floor(core::d(s.V, c.truncated) / c.dr)) + 1;
      const CountTable expected = plain_histogram(s.u, s.types, s.ntypes, G, nr, c.dr, c.periodic, c.truncated);
      std::vector<std::int64_t> sum(expected.values.size(), 0);
      for (int part = 0; part < parts; ++part) {
        HistogramInput input;
        input.positions = &s.u;
        input.types = s.types;
        input.ntypes = s.ntypes;
        input.metric = core::metric(s.V);
        input.nr = nr;
        input.dr = c.dr;
        input.periodic = c.periodic;
        input.truncated = c.truncated;
        input.share = {part, parts};
        const CountTable share = pair_histogram(input);
        ASSERT_EQ(share.values.size(), sum.size());
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += share.values[k];
      }
      EXPECT_EQ(sum, expected.values);
    }
}

TEST(PairHistogram, RefusesBadInput) {
  Structure s = random_structure(10, 2, diagonal(5, 5, 5), 1.0, 3);
  if (!avx2_available()) {
    EXPECT_THROW(kernel_histogram(s, 10, 0.1, true, false, DistanceCode::avx2), core::ValueError);
  }
  if (!avx512_available()) {
    EXPECT_THROW(kernel_histogram(s, 10, 0.1, true, false, DistanceCode::avx512), core::ValueError);
  }
  s.u(4, 1) = std::nan("");
  EXPECT_THROW(kernel_histogram(s, 10, 0.1, true, false), core::ValueError);
  s.u(4, 1) = 0;
  s.types[2] = 5;
  EXPECT_THROW(kernel_histogram(s, 10, 0.1, true, false), core::ValueError);
  s.types[2] = 0;
  EXPECT_THROW(kernel_histogram(s, 10, 0.0, true, false), core::ValueError);
  for (const AtomShare share : {AtomShare{2, 2}, AtomShare{-1, 2}, AtomShare{0, 0}}) {
    HistogramInput input;
    input.positions = &s.u;
    input.types = s.types;
    input.ntypes = s.ntypes;
    input.metric = core::metric(s.V);
    input.nr = 10;
    input.dr = 0.1;
    input.share = share;
    EXPECT_THROW(pair_histogram(input), core::ValueError);
  }
}

}  // namespace
}  // namespace vitrel::computation
