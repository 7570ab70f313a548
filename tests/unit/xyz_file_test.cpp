// Plain xyz reading and writing on small files whose answers are known by hand.
#include <cmath>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/io/xyz_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::core::io::XYZFile;
using vitrel::test::TempDir;
using vitrel::test::test_data;
using vitrel::test::write_file;

TEST(XYZFile, CubeTenIsCentredAndAtomsWrapped) {
  XYZFile file(test_data("cube10_three_atoms.xyz").string());
  EXPECT_EQ(file.info().num_frames, 1);
  EXPECT_FALSE(file.info().volume_guessed);
  Atoms atoms = file.getatoms(0);
  ASSERT_EQ(atoms.number, 3);
  ASSERT_TRUE(atoms.volume);
  EXPECT_EQ(atoms.volume->to_string(), "CUB 10.000000");
  // The origin is the cell's lower corner, so a cube of edge 10 centred on the Cartesian origin
  // starts at -5 on each axis.
  EXPECT_TRUE(atoms.volume->origin.isApprox(Vec3(-5, -5, -5)));
  EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O", "O"}));
  EXPECT_NEAR(atoms.positions(0, 0), 0.0, 1e-12);
  EXPECT_NEAR(atoms.positions(1, 0), -4.0, 1e-12);  // x = 6 wrapped into -5 ... 5
  EXPECT_NEAR(atoms.positions(2, 0), 1.0, 1e-12);
  ASSERT_TRUE(atoms.original_file_data);
  EXPECT_EQ(atoms.original_file_data->file_name, "cube10_three_atoms.xyz");
  // The text kept with the atoms must equal the whole file, unchanged by centring or wrapping.
  EXPECT_EQ(atoms.original_file_data->structure_text, vitrel::test::read_file(test_data("cube10_three_atoms.xyz")));
  // origin = -Minv (1/2, 1/2, 1/2): the atom at the Cartesian origin is the cell centre.
  const auto& norm = atoms.norm_positions();
  ASSERT_TRUE(norm);
  EXPECT_TRUE(norm->row(0).isZero(1e-12));
  // Normalised coordinates run from -1 to 1 across the cell: x = -4 with a half edge of 5 gives
  // -0.8.
  EXPECT_NEAR((*norm)(1, 0), -0.8, 1e-12);
}

TEST(XYZFile, LatticeCommentGivesTheLatticesCell) {
  // Lattice="10 0 0 0 10 0 0 0 10": the plain cube, centred and wrapped like "CUB 10".
  XYZFile file(test_data("lattice_comment.xyz").string());
  Atoms atoms = file.getatoms();
  ASSERT_TRUE(atoms.volume);
  // The nine lattice numbers are reduced to the shape they describe, so equal, perpendicular edges
  // give a cube and not a general triclinic cell.
  EXPECT_EQ(atoms.volume->shape(), CellShape::Cubic);
  EXPECT_EQ(atoms.volume->to_string(), "CUB 10.000000");
  EXPECT_FALSE(file.info().volume_guessed);
  EXPECT_TRUE(atoms.volume->origin.isApprox(Vec3(-5, -5, -5)));
  EXPECT_NEAR(atoms.positions(1, 0), -3.0, 1e-12);  // x = 7 wrapped into -5 ... 5
}

// Comment lines written by ASE, OVITO and LAMMPS tools: the lattice and the
// species/pos columns are read wherever they are among the Properties.
TEST(XYZFile, ExtendedXYZCommentLines) {
  struct Case {
    const char* name;
    const char* comment;
    const char* atom_lines;  // two atoms, Si then O
    CellShape shape;
    const char* cell;
    Vec3 o_position;  // after wrapping
  };
  // The O positions show the wrapping into a centred cell: z = 5 with c = 9 becomes -4, and x = 3
  // with a = 4 becomes -1. With pbc="F F F" the lattice is dropped, so x = 7 stays 7 where a cube
  // of edge 10 would make it -3. In the OVITO case the species is the third column, so reading by
  // fixed position would take the id for the element.
  const Case cases[] = {
      {"cube", R"(Lattice="8.5 0.0 0.0 0.0 8.5 0.0 0.0 0.0 8.5" Properties=species:S:1:pos:R:3 pbc="T T T")",
       "Si 0 0 0\nO 1 2 3\n", CellShape::Cubic, "CUB 8.500000", {1, 2, 3}},
      {"tetragonal, lattice key last", R"(Properties=species:S:1:pos:R:3 energy=-3.5 Lattice="6 0 0 0 6 0 0 0 9")",
       "Si 0 0 0\nO 1 2 5\n", CellShape::Tetragonal, "TET 6.000000 9.000000", {1, 2, -4}},
      {"orthorhombic, lower-case keys", R"(lattice="4 0 0 0 5 0 0 0 6" properties=species:S:1:pos:R:3)",
       "Si 0 0 0\nO 3 0 0\n", CellShape::Orthorhombic, "ORT 4.000000 5.000000 6.000000", {-1, 0, 0}},
      {"columns after others (OVITO)",
       R"(Lattice="10 0 0 0 10 0 0 0 10" Properties=id:I:1:type:I:1:species:S:1:pos:R:3:velo:R:3)",
       "1 14 Si 0 0 0 0.1 0.2 0.3\n2 8 O 4 0 0 0 0 0\n", CellShape::Cubic, "CUB 10.000000", {4, 0, 0}},
      {"sheared lattice", R"(Lattice="10 0 0 2 10 0 0 0 10" Properties=species:S:1:pos:R:3)",
       "Si 0 0 0\nO 1 1 1\n", CellShape::Triclinic, "TRI 10.0 0.0 0.0 2.0 10.0 0.0 0.0 0.0 10.0", {1, 1, 1}},
      {"no periodic boundaries", R"(Lattice="10 0 0 0 10 0 0 0 10" Properties=species:S:1:pos:R:3 pbc="F F F")",
       "Si 0 0 0\nO 7 0 0\n", CellShape::None, "NON", {7, 0, 0}},
      {"no lattice", R"(Properties=species:S:1:pos:R:3:charge:R:1)", "Si 0 0 0 1.2\nO 7 0 0 -0.6\n",
       CellShape::None, "NON", {7, 0, 0}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "a.xyz", fmt::format("2\n{}\n{}", c.comment, c.atom_lines));
    XYZFile file((dir / "a.xyz").string());
    Atoms atoms = file.getatoms();
    // A structure without periodic boundaries still has a volume object here, with shape None and
    // the text "NON"; it is not a null pointer.
    ASSERT_TRUE(atoms.volume);
    EXPECT_EQ(atoms.volume->shape(), c.shape);
    EXPECT_EQ(atoms.volume->to_string(), c.cell);
    // This holds for the case without a lattice too: a readable extended header that gives no
    // lattice means no cell, whereas an empty comment line leads to a guessed box.
    EXPECT_FALSE(file.info().volume_guessed);
    EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O"}));
    EXPECT_TRUE(atoms.positions.row(1).transpose().isApprox(c.o_position, 1e-12)) << atoms.positions.row(1);
  }
  // A header that names the keys but cannot be read is an error, not a comment.
  write_file(dir / "a.xyz", "1\nLattice=\"10 0 0 0 10 0 0 0 10 Properties=species:S:1:pos:R:3\nSi 0 0 0\n");
  try {
    // The header is parsed by info() already, so the error appears before atoms are requested.
    XYZFile((dir / "a.xyz").string()).info();
    FAIL() << "unclosed quote accepted";
  } catch (const FileError& e) {
    EXPECT_EQ(e.message(), "Cannot read file info.");
    // value_or turns an absent cause into an empty string, which fails the match instead of
    // reading an empty optional.
    EXPECT_THAT(e.cause().value_or(""), ::testing::StartsWith("a.xyz, line 2: extended xyz header:"));
  }
}

TEST(XYZFile, EmptyCellLineGuessesBoxOverAllFrames) {
  XYZFile file(test_data("two_frames_nocell.xyz").string());
  // x: -1 ... 1, y: 0 ... 2, z: 0 ... 4 over both frames.
  EXPECT_EQ(file.info().num_frames, 2);
  EXPECT_TRUE(file.info().volume_guessed);
  // The edges are the extents over both frames: 1 - (-1) = 2, 2 - 0 = 2 and 4 - 0 = 4. Taking them
  // over the whole file gives each frame the same box.
  EXPECT_EQ(file.info().volumestr, "ORT 2.000000 2.000000 4.000000");
  Atoms second = file.getatoms(1);
  EXPECT_EQ(second.volume->shape(), CellShape::Orthorhombic);
  EXPECT_EQ(second.number, 2);
}

TEST(XYZFile, SecondFrameUsesFirstFramesCell) {
  XYZFile file(test_data("two_frames.xyz").string());
  EXPECT_EQ(file.info().num_frames, 2);
  Atoms atoms = file.getatoms(1);
  // The cell belongs to the file and not to the frame: reading frame 1 directly must still give
  // the cell of frame 0.
  EXPECT_EQ(atoms.volume->to_string(), "ORT 10.000000 12.000000 14.000000");
  EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O"}));
  EXPECT_TRUE(atoms.positions.row(1).isApprox(Eigen::RowVector3d(1, 1, -2.5)));
  try {
    // Frames count from 0, so index 2 is the first one past the end of a two-frame file.
    file.getatoms(2);
    FAIL() << "frame 2 read";
  } catch (const IndexError& e) {
    EXPECT_STREQ(e.what(), "Frame 2 not found in two_frames.xyz");
  }
}

TEST(XYZFile, BlankLineCountsAsOneOfTheAtomLines) {
  TempDir dir;
  write_file(dir / "a.xyz", "3\nCUB 10\nSi 0 0 0\n\nO 1 0 0\n");
  XYZFile file((dir / "a.xyz").string());
  Atoms atoms = file.getatoms();
  // The count of 3 covers the Si line, the blank line and the O line. The blank one uses up its
  // place but gives no atom, so the structure has 2 atoms and not the announced 3.
  EXPECT_EQ(atoms.number, 2);
  EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O"}));
}

// A frame with fewer atom lines than its count line says is refused, with both
// numbers, instead of being read short.
TEST(XYZFile, TruncatedFramesAreRefused) {
  struct Case {
    const char* text;
    int frame;
    const char* cause;
  };
  const Case cases[] = {
      {"4\nCUB 10\nSi 0 0 0\n\nO 1 0 0\n", 0, "a.xyz, frame 0: line 1 announces 4 atoms, but the file ends after 3 atom lines"},
      {"1000000000000\nCUB 10\nSi 0 0 0\n", 0,
       "a.xyz, frame 0: line 1 announces 1000000000000 atoms, but the file ends after 1 atom line"},
      {"1\nCUB 10\nSi 0 0 0\n2\n\nO 1 0 0\n", 1, "a.xyz, frame 1: line 4 announces 2 atoms, but the file ends after 1 atom line"},
      {"2\nCUB 10\n", 0, "a.xyz, frame 0: line 1 announces 2 atoms, but the file ends after 0 atom lines"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(dir / "a.xyz", c.text);
    // The constructor is outside the try block, so a truncated file can be opened and is refused
    // only when the frame is read.
    XYZFile file((dir / "a.xyz").string());
    try {
      file.getatoms(c.frame);
      FAIL() << "truncated frame read";
    } catch (const FileError& e) {
      EXPECT_EQ(e.message(), "Cannot read atom data.");
      // The cause is compared as a whole, so the frame number, the line number, both counts and
      // the singular "1 atom line" are all fixed by the test.
      EXPECT_EQ(e.cause(), c.cause);
    }
  }
  // Without a cell the guess reads every frame and meets the same refusal.
  write_file(dir / "b.xyz", "1\n\nSi 0 0 0\n3\n\nO 1 0 0\n");
  // The first frame is complete; the second announces 3 atoms and has one line. info() needs the
  // extents of both frames for the box, so it already throws here, without a call to getatoms.
  EXPECT_THROW(XYZFile((dir / "b.xyz").string()).info(), FileError);
}

TEST(XYZFile, WrittenFileHasExactLayoutAndKeepsItsCell) {
  XYZFile source(test_data("cube10_three_atoms.xyz").string());
  Atoms atoms = source.getatoms();
  TempDir dir;
  const std::string out = (dir / "out.xyz").string();
  XYZFile::write(atoms, out, source.path);
  // The count is padded to ten characters, the symbol to two, and each coordinate takes twelve
  // with seven decimals. The second atom is written at its wrapped x = -4, not at the 6 of the
  // source file.
  EXPECT_EQ(vitrel::test::read_file(out),
            "3         \n"
            "CUB 10.000000\n"
            "Si   0.0000000   0.0000000   0.0000000\n"
            "O   -4.0000000   0.0000000   0.0000000\n"
            "O    1.0000000   0.0000000   0.0000000\n");
  XYZFile back(out);
  EXPECT_FALSE(back.info().volume_guessed);
  Atoms again = back.getatoms();
  EXPECT_EQ(again.volume->to_string(), "CUB 10.000000");
  // The round trip loses nothing that matters here because these coordinates need fewer than seven
  // decimals.
  EXPECT_TRUE(again.positions.isApprox(atoms.positions));

  // A structure without a cell is written with an empty comment line.
  Atoms free(atoms.positions, RadiiInput{}, atoms.elements, CellPtr{});
  XYZFile::write(free, out, source.path);
  // Twelve characters are the ten of the padded count, its newline and the newline of the empty
  // comment line.
  EXPECT_EQ(vitrel::test::read_file(out).substr(0, 12), "3         \n\n");
}

TEST(XYZFile, ExportedSampleReadsBackWithItsCellAndDensity) {
  // The amorphous silica sample: exported and read again, it keeps its cube of
  // edge 50 (not a guessed box of the atom extents) and so its density.
  XYZFile source(vitrel::test::sample_data("a-SiO2_8268_mbuild.xyz").string());
  Atoms atoms = source.getatoms();
  TempDir dir;
  XYZFile::write(atoms, (dir / "copy.xyz").string(), source.path);
  XYZFile back((dir / "copy.xyz").string());
  Atoms again = back.getatoms();
  // The cell must come from the written cell line. A box guessed from the atom extents would
  // change the volume, and with it the density checked below.
  EXPECT_FALSE(back.info().volume_guessed);
  EXPECT_EQ(again.volume->to_string(), "CUB 50.000000");
  // The density is a number density, atoms per volume: 8268 / 125000 = 0.066144.
  EXPECT_DOUBLE_EQ(again.rho(), 8268.0 / (50.0 * 50.0 * 50.0));
  EXPECT_EQ(again.elements, atoms.elements);
  // Rounding to seven decimals moves a coordinate by at most 5e-8, so 1e-7 leaves room for that
  // error but not for a lost digit.
  EXPECT_LT((again.positions - atoms.positions).cwiseAbs().maxCoeff(), 1e-7);  // 7 decimals written
}

TEST(XYZFile, WrittenThreeDimensionalModelKeepsItsCubicCell) {
  XYZFile source(test_data("beta-cristobalite_ideal_3x3x3.xyz").string());
  Atoms atoms = source.getatoms();
  TempDir dir;
  const std::string out = (dir / "out.xyz").string();
  XYZFile::write(atoms, out, source.path);
  XYZFile back(out);
  EXPECT_FALSE(back.info().volume_guessed);
  // The guessed boxes in the other tests read "ORT", so a cubic cell here shows that the written
  // line was used.
  EXPECT_EQ(back.info().volumestr, "CUB 21.480000");
  Atoms again = back.getatoms();
  EXPECT_EQ(again.number, 648);
  EXPECT_EQ(again.volume->shape(), CellShape::Cubic);
}

// A cell line that names a cell but cannot be used leaves the structure
// without its cell; the user is told in the log, not only on standard output.
TEST(XYZFile, UnusableCellLinesAreReportedInTheLog) {
  struct Case {
    const char* cell;
    const char* reason;
  };
  // The reasons are only the start of what is logged, so they may stop early. Of the two TRI
  // lines, the one with six numbers gives edges and angles in radians, two of about 90 degrees and
  // one just under 180, which flattens the cell; the one with nine gives vectors, of which the
  // third repeats the first.
  const Case cases[] = {
      {"CUB 0", "Cell edge lengths must be numbers from 0.001 to 1e+06 A"},
      {"CUB -5", "Cell edge lengths must be numbers"},
      {"CUB nan", "Cell edge lengths must be numbers"},
      {"CUB 1e300", "Cell edge lengths must be numbers"},
      {"TRI 10 10 10 1.5707963 1.5707963 3.1415925", "Cell angles do not span a volume"},
      {"TRI 10 0 0 0 10 0 10 0 0", "Cell vectors are linearly dependent"},
      {"CUB abc", "'abc' is not a number"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    write_file(dir / "a.xyz", fmt::format("3\n{}\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 2\n", c.cell));
    XYZFile file((dir / "a.xyz").string());
    // The capture has to exist before info() runs, since lines logged earlier are not kept.
    vitrel::test::LogCapture log;
    testing::internal::CaptureStdout();
    file.info();
    // Standard output must hold this one line and nothing else; the warning itself goes to the
    // log.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not found volume type : volumes.fromstring\n");
    EXPECT_TRUE(file.info().volume_guessed);
    // The three atoms span 0 to 1.6 in x, 0 to 1.6 in y and 0 to 2 in z, and these extents are the
    // edges of the guessed box.
    EXPECT_EQ(file.info().volumestr, "ORT 1.600000 1.600000 2.000000");
    // info() has been called three times by now, so one warning also means that later calls do not
    // report the cell again. The assertion stops the test before element 0 of an empty list could
    // be read.
    ASSERT_EQ(log.warnings().size(), 1u);
    // The quotation marks around the cell arrive as HTML entities, while the apostrophes in the
    // reason stay plain. The parenthesis is left open because only the beginning is matched.
    EXPECT_THAT(log.warnings()[0], ::testing::StartsWith(fmt::format("a.xyz: the cell &quot;{}&quot; cannot be used ({}",
                                                                     c.cell, c.reason)));
    EXPECT_THAT(log.warnings()[0], ::testing::EndsWith("the cell is guessed from the atom extents: ORT 1.600000 "
                                                       "1.600000 2.000000."));
  }
  // Atoms in a plane span no volume: the structure is read without a cell.
  write_file(dir / "b.xyz", "2\nCUB 0\nSi 0 0 0\nO 1.6 0 0\n");
  XYZFile flat((dir / "b.xyz").string());
  vitrel::test::LogCapture log;
  // Captured and thrown away below, only to keep the parser's message out of the test output.
  testing::internal::CaptureStdout();
  // Both atoms lie on the x axis, so the extents in y and z are 0 and no box can be guessed; the
  // result is a structure without a cell, not an error.
  EXPECT_EQ(flat.getatoms().volume->shape(), CellShape::None);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_THAT(log.warnings()[0], ::testing::EndsWith("the structure is read without a cell (not periodic)."));
  // A free comment or an empty line is no cell description: no warning.
  for (const char* comment : {"generated by hand", ""}) {
    // The atoms are those of the unusable cells above, so only the comment line differs and
    // decides whether a warning is logged.
    write_file(dir / "c.xyz", fmt::format("3\n{}\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 2\n", comment));
    vitrel::test::LogCapture quiet;
    XYZFile((dir / "c.xyz").string()).info();
    EXPECT_TRUE(quiet.warnings().empty()) << comment;
  }
}

TEST(XYZFile, TriclinicSampleCell) {
  XYZFile file(test_data("alpha-quartz_unitcell.xyz").string());
  Atoms atoms = file.getatoms();
  EXPECT_EQ(atoms.number, 9);
  const auto* box = atoms.volume->parallelepiped();
  // The box is dereferenced below, so a missing parallelepiped must end the test here.
  ASSERT_NE(box, nullptr);
  EXPECT_NEAR(box->a, 4.916, 1e-6);
  EXPECT_NEAR(box->c, 5.4054, 1e-6);
  // Angles are kept in radians: 2 pi / 3 is 120 degrees.
  EXPECT_NEAR(box->gamma, 2.0 * M_PI / 3.0, 1e-6);
  // Minv times (1/2, 1/2, 1/2) is half the sum of the three lattice vectors, so this is the
  // centring rule of the cubes in its general form; for edge 10 it gives (-5, -5, -5).
  EXPECT_TRUE(box->origin.isApprox(-box->Minv * Vec3(0.5, 0.5, 0.5)));
}
