// Extended xyz: own parser, spglib standardisation, cell strings.
#include <cmath>

#include <fmt/format.h>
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
    EXPECT_STREQ(e.what(), "FileError: Cannot read file info.");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "trigonal\n");
}
