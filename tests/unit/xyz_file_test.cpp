// Plain xyz reading and writing on small files whose answers are known by hand.
#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/io/xyz_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::core::io::XYZFile;
using vitrel::test::TempDir;
using vitrel::test::test_data;

TEST(XYZFile, CubeTenIsCentredAndAtomsWrapped) {
  XYZFile file(test_data("cube10_three_atoms.xyz").string());
  EXPECT_EQ(file.info().num_frames, 1);
  EXPECT_FALSE(file.info().volume_guessed);
  Atoms atoms = file.getatoms(0);
  ASSERT_EQ(atoms.number, 3);
  ASSERT_TRUE(atoms.volume);
  EXPECT_EQ(atoms.volume->to_string(), "CUB 10.000000");
  EXPECT_TRUE(atoms.volume->origin.isApprox(Vec3(-5, -5, -5)));
  EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O", "O"}));
  EXPECT_NEAR(atoms.positions(0, 0), 0.0, 1e-12);
  EXPECT_NEAR(atoms.positions(1, 0), -4.0, 1e-12);  // x = 6 wrapped into -5 ... 5
  EXPECT_NEAR(atoms.positions(2, 0), 1.0, 1e-12);
  ASSERT_TRUE(atoms.original_file_data);
  EXPECT_EQ(atoms.original_file_data->file_name, "cube10_three_atoms.xyz");
  EXPECT_EQ(atoms.original_file_data->structure_text, vitrel::test::read_file(test_data("cube10_three_atoms.xyz")));
  // origin = -Minv (1/2, 1/2, 1/2): the atom at the Cartesian origin is the cell centre.
  const auto& norm = atoms.norm_positions();
  ASSERT_TRUE(norm);
  EXPECT_TRUE(norm->row(0).isZero(1e-12));
  EXPECT_NEAR((*norm)(1, 0), -0.8, 1e-12);
}

TEST(XYZFile, LatticeCommentGivesNonVolumeAndNoWrapping) {
  XYZFile file(test_data("lattice_comment.xyz").string());
  Atoms atoms = file.getatoms();
  ASSERT_TRUE(atoms.volume);
  EXPECT_EQ(atoms.volume->shape(), CellShape::None);
  EXPECT_FALSE(file.info().volume_guessed);
  EXPECT_DOUBLE_EQ(atoms.positions(1, 0), 7.0);
}

TEST(XYZFile, EmptyCellLineGuessesBoxOverAllFrames) {
  XYZFile file(test_data("two_frames_nocell.xyz").string());
  // x: -1 ... 1, y: 0 ... 2, z: 0 ... 4 over both frames.
  EXPECT_EQ(file.info().num_frames, 2);
  EXPECT_TRUE(file.info().volume_guessed);
  EXPECT_EQ(file.info().volumestr, "ORT 2.000000 2.000000 4.000000");
  Atoms second = file.getatoms(1);
  EXPECT_EQ(second.volume->shape(), CellShape::Orthorhombic);
  EXPECT_EQ(second.number, 2);
}

TEST(XYZFile, SecondFrameUsesFirstFramesCell) {
  XYZFile file(test_data("two_frames.xyz").string());
  EXPECT_EQ(file.info().num_frames, 2);
  Atoms atoms = file.getatoms(1);
  EXPECT_EQ(atoms.volume->to_string(), "ORT 10.000000 12.000000 14.000000");
  EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O"}));
  EXPECT_TRUE(atoms.positions.row(1).isApprox(Eigen::RowVector3d(1, 1, -2.5)));
  try {
    file.getatoms(2);
    FAIL() << "frame 2 read";
  } catch (const IndexError& e) {
    EXPECT_STREQ(e.what(), "Frame 2 not found");
  }
}

TEST(XYZFile, BlankLineCountsAsAtomAndShortFileYieldsAtomsPresent) {
  TempDir dir;
  vitrel::test::write_file(dir / "a.xyz", "4\nCUB 10\nSi 0 0 0\n\nO 1 0 0\n");
  XYZFile file((dir / "a.xyz").string());
  Atoms atoms = file.getatoms();
  EXPECT_EQ(atoms.number, 2);
  EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O"}));
}

TEST(XYZFile, HugeCountInTinyFileStopsAtEnd) {
  TempDir dir;
  vitrel::test::write_file(dir / "a.xyz", "1000000000000\nCUB 10\nSi 0 0 0\n");
  XYZFile file((dir / "a.xyz").string());
  EXPECT_EQ(file.info().num_frames, 1);
  EXPECT_EQ(file.getatoms().number, 1);
}

TEST(XYZFile, WrittenFileHasExactLayoutAndReadsBackWithGuessedCell) {
  XYZFile source(test_data("cube10_three_atoms.xyz").string());
  Atoms atoms = source.getatoms();
  TempDir dir;
  const std::string out = (dir / "out.xyz").string();
  XYZFile::write(atoms, out, source.path);
  EXPECT_EQ(vitrel::test::read_file(out),
            "3         \n"
            "\n"
            "Si   0.0000000   0.0000000   0.0000000\n"
            "O   -4.0000000   0.0000000   0.0000000\n"
            "O    1.0000000   0.0000000   0.0000000\n");
  XYZFile back(out);
  EXPECT_TRUE(back.info().volume_guessed);
  // Extents over x only: -4 ... 1; y and z have zero width, so no box can be
  // guessed and the structure is read as non-periodic.
  EXPECT_EQ(back.info().volumestr, "NON");
  Atoms again = back.getatoms();
  EXPECT_TRUE(again.positions.isApprox(atoms.positions));
}

TEST(XYZFile, WrittenThreeDimensionalModelGetsGuessedOrthorhombicCell) {
  XYZFile source(test_data("beta-cristobalite_ideal_3x3x3.xyz").string());
  Atoms atoms = source.getatoms();
  TempDir dir;
  const std::string out = (dir / "out.xyz").string();
  XYZFile::write(atoms, out, source.path);
  XYZFile back(out);
  EXPECT_TRUE(back.info().volume_guessed);
  const Vec3 extent = atoms.maximum() - atoms.minimum();
  EXPECT_EQ(back.info().volumestr, fmt::format("ORT {:f} {:f} {:f}", extent.x(), extent.y(), extent.z()));
  Atoms again = back.getatoms();
  EXPECT_EQ(again.number, 648);
  EXPECT_EQ(again.volume->shape(), CellShape::Orthorhombic);
}

TEST(XYZFile, TriclinicSampleCell) {
  XYZFile file(test_data("alpha-quartz_unitcell.xyz").string());
  Atoms atoms = file.getatoms();
  EXPECT_EQ(atoms.number, 9);
  const auto* box = atoms.volume->parallelepiped();
  ASSERT_NE(box, nullptr);
  EXPECT_NEAR(box->a, 4.916, 1e-6);
  EXPECT_NEAR(box->c, 5.4054, 1e-6);
  EXPECT_NEAR(box->gamma, 2.0 * M_PI / 3.0, 1e-6);
  EXPECT_TRUE(box->origin.isApprox(-box->Minv * Vec3(0.5, 0.5, 0.5)));
}
