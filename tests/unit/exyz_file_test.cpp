// Extended xyz: own parser, spglib standardisation, cell strings.
#include <array>
#include <cmath>
#include <random>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/io/exyz_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::core::io::EXYZFile;
using vitrel::test::TempDir;
using vitrel::test::test_data;
using vitrel::test::write_file;

TEST(EXYZFile, RockSaltIsCubic) {
  EXYZFile file(test_data("nacl.exyz").string());
  EXPECT_EQ(file.info().volumestr, "CUB 5.640000");
  EXPECT_EQ(file.info().num_frames, 1);
  Atoms atoms = file.getatoms();
  EXPECT_EQ(atoms.number, 8);
  EXPECT_EQ(atoms.symbols, (std::vector<std::string>{"Na", "Cl"}));
  EXPECT_EQ(atoms.ni, (std::vector<int>{4, 4}));
  EXPECT_EQ(atoms.volume->periodic_boundary[1], 1.0);
  // Nearest Na-Cl distance a/2 under the minimum image.
  double nearest = 1e9;
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j)
      if (atoms.elements[i] == "Na" && atoms.elements[j] == "Cl")
        nearest = std::min(nearest, atoms.volume->get_distance(Vec3(atoms.positions.row(i).transpose()),
                                                               Vec3(atoms.positions.row(j).transpose())).norm());
  EXPECT_NEAR(nearest, 2.82, 1e-6);
}

TEST(EXYZFile, ParserFindsColumnsAfterOtherProperties) {
  auto xyz = io::parse_extended_xyz(
      "2\nenergy=-1.5 Properties=id:I:1:species:S:1:pos:R:3:forces:R:3 pbc=\"T T T\" "
      "Lattice=\"4 0 0 0 5 0 1 0 6\"\n"
      "7 Si 0.5 1.5 2.5 0 0 0\n8 O 1 2 3 0.1 0.2 0.3\n");
  ASSERT_EQ(xyz.species.size(), 2u);
  EXPECT_EQ(xyz.species[1], "O");
  EXPECT_TRUE(xyz.positions[0].isApprox(Vec3(0.5, 1.5, 2.5)));
  EXPECT_TRUE(xyz.lattice.col(2).isApprox(Vec3(1, 0, 6)));
}

TEST(EXYZFile, OrthorhombicAndTetragonal) {
  struct Case {
    const char* lattice;
    const char* cell;
  };
  // One atom per cell: a primitive orthorhombic or tetragonal lattice.
  const Case cases[] = {{"3 0 0 0 4 0 0 0 5", "ORT 3.000000 4.000000 5.000000"},
                        {"3 0 0 0 3 0 0 0 5", "TET 3.000000 5.000000"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    write_file(dir / "a.exyz", fmt::format("1\nLattice=\"{}\" Properties=species:S:1:pos:R:3\nAr 0 0 0\n", c.lattice));
    EXYZFile file((dir / "a.exyz").string());
    EXPECT_EQ(file.info().volumestr, c.cell);
    EXPECT_EQ(file.getatoms().number, 1);
  }
}

TEST(EXYZFile, TrigonalCrystalIsRefused) {
  // The quartz unit cell (space group 154) as extended xyz.
  std::string text = "9\nLattice=\"4.916 0 0 -2.458 4.257381 0 0 0 5.4054\" Properties=species:S:1:pos:R:3\n";
  std::string xyz = vitrel::test::read_file(test_data("alpha-quartz_unitcell.xyz"));
  text += xyz.substr(xyz.find('\n', xyz.find('\n') + 1) + 1);
  TempDir dir;
  write_file(dir / "q.exyz", text);
  EXYZFile file((dir / "q.exyz").string());
  testing::internal::CaptureStdout();
  try {
    file.info();
    FAIL() << "trigonal accepted";
  } catch (const FileError& e) {
    EXPECT_EQ(e.message(), "Cannot read file info.");
    EXPECT_EQ(e.cause(), "q.exyz: space group 154 is trigonal; such cells are not supported");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "trigonal\n");
}

namespace {

// Random atoms (a third Si, the rest O) at fractional positions in -0.3 ... 1.3.
io::ExtendedXYZ random_structure(const Mat3& lattice, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> f(-0.3, 1.3);
  io::ExtendedXYZ xyz;
  xyz.lattice = lattice;
  for (int i = 0; i < n; ++i) {
    xyz.positions.push_back(lattice * Vec3(f(rng), f(rng), f(rng)));
    xyz.species.push_back(i % 3 ? "O" : "Si");
    xyz.numbers.push_back(i % 3 ? 8 : 14);
  }
  return xyz;
}

Mat3 columns(std::initializer_list<std::array<double, 3>> vectors) {
  Mat3 m;
  int c = 0;
  for (const auto& v : vectors) m.col(c++) = Vec3(v[0], v[1], v[2]);
  return m;
}

}  // namespace

// The proof of "no symmetry" and the P1 standardisation in slices give what
// spglib's full search gives, bit for bit, including lattices that spglib
// reorders, flips or reduces.
TEST(EXYZSymmetry, FastPathEqualsTheFullSearch) {
  const Mat3 lattices[] = {
      columns({{20, 0, 0}, {0, 20, 0}, {0, 0, 20}}),
      columns({{20, 0, 0}, {0, 18, 0}, {0, 0, 16}}),     // reversed order: a signed permutation
      columns({{20, 0, 0}, {0, 16, 0}, {0, 0, 18}}),
      columns({{20, 0, 2}, {0, 20, 0}, {0, 0, 20}}),     // monoclinic-like shear
      columns({{20, 0, 0}, {12, 20, 0}, {-8, 4, 18}}),  // needs a Niggli reduction
  };
  unsigned seed = 1;
  for (const Mat3& lattice : lattices) {
    SCOPED_TRACE(::testing::Message() << lattice);
    const io::ExtendedXYZ xyz = random_structure(lattice, 700, seed++);
    std::vector<Vec3> fractional;
    for (const Vec3& p : xyz.positions) fractional.push_back(lattice.inverse() * p);
    EXPECT_TRUE(io::provably_without_symmetry(lattice, fractional, xyz.numbers));
    const auto fast = io::standardise(xyz, io::SymmetrySearch::automatic);
    const auto full = io::standardise(xyz, io::SymmetrySearch::full);
    EXPECT_EQ(fast.space_group, 1);
    EXPECT_EQ(fast.space_group, full.space_group);
    EXPECT_EQ(fast.lattice, full.lattice);
    EXPECT_EQ(fast.types, full.types);
    ASSERT_EQ(fast.fractional.size(), full.fractional.size());
    for (std::size_t i = 0; i < fast.fractional.size(); ++i) ASSERT_EQ(fast.fractional[i], full.fractional[i]) << i;
  }
}

// Whatever has or may have symmetry is left to the full search.
TEST(EXYZSymmetry, NoProofForStructuresWithSymmetry) {
  const Mat3 cube = columns({{20, 0, 0}, {0, 20, 0}, {0, 0, 20}});
  auto fractional_of = [](const io::ExtendedXYZ& xyz) {
    std::vector<Vec3> f;
    for (const Vec3& p : xyz.positions) f.push_back(xyz.lattice.inverse() * p);
    return f;
  };
  // Rock salt, 4 x 4 x 4 conventional cells: 512 atoms.
  io::ExtendedXYZ salt;
  salt.lattice = cube * (22.56 / 20.0);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y)
      for (int z = 0; z < 8; ++z) {
        const bool sodium = (x + y + z) % 2 == 0;
        salt.positions.push_back(Vec3(x, y, z) * 2.82);
        salt.species.push_back(sodium ? "Na" : "Cl");
        salt.numbers.push_back(sodium ? 11 : 17);
      }
  EXPECT_FALSE(io::provably_without_symmetry(salt.lattice, fractional_of(salt), salt.numbers));
  const auto standard = io::standardise(salt);
  EXPECT_EQ(standard.space_group, 225);
  EXPECT_EQ(standard.types.size(), 8u);  // the conventional cell of the supercell's primitive lattice

  // Two copies of one random half: a pure translation by half a cell.
  io::ExtendedXYZ doubled = random_structure(columns({{10, 0, 0}, {0, 20, 0}, {0, 0, 20}}), 200, 5);
  doubled.lattice = cube;
  const std::size_t half = doubled.positions.size();
  for (std::size_t i = 0; i < half; ++i) {
    doubled.positions.push_back(doubled.positions[i] + Vec3(10, 0, 0));
    doubled.species.push_back(doubled.species[i]);
    doubled.numbers.push_back(doubled.numbers[i]);
  }
  EXPECT_FALSE(io::provably_without_symmetry(doubled.lattice, fractional_of(doubled), doubled.numbers));

  // Two atoms on one spot, and a structure too small to bother.
  io::ExtendedXYZ overlapping = random_structure(cube, 300, 6);
  overlapping.positions[7] = overlapping.positions[4];
  EXPECT_FALSE(io::provably_without_symmetry(cube, fractional_of(overlapping), overlapping.numbers));
  const io::ExtendedXYZ tiny = random_structure(cube, 20, 7);
  EXPECT_FALSE(io::provably_without_symmetry(cube, fractional_of(tiny), tiny.numbers));
}
