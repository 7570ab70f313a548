// RMC cfg reading, cell classification, element file and the writer layout.
#include <array>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/io/cfg_file.hpp"
#include "core/io/xyz_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::core::io::CFGFile;
using vitrel::test::read_file;
using vitrel::test::TempDir;
using vitrel::test::test_data;
using vitrel::test::write_file;

namespace {

// A cfg text with the given defining-vector lines and one Si atom at the centre.
std::string cfg_text(const std::array<std::array<double, 3>, 3>& rows) {
  // The counts in this header have to agree with what follows it: one molecule of one type with
  // one atomic site, so exactly one coordinate line closes the text. Only the defining vectors
  // differ between the callers' cases.
  std::string text =
      "(Version 3 format configuration file)\n title\n\n"
      "          0         0         0 moves generated, tried, accepted\n"
      "          0                     configurations saved\n\n"
      "          1 molecules (of all types)\n"
      "          1 types of molecule\n"
      "          1 is the largest number of atoms in a molecule\n"
      "          0 Euler angles are provided\n\n"
      "          F (Box is not truncated octahedral)\n"
      "            Defining vectors are:\n";
  // Each number takes 11 columns with six decimals after an 11-space indent, the same layout the
  // writer test expects, so 5 becomes three spaces and 5.000000.
  for (const auto& r : rows) text += fmt::format("           {:11.06f}{:11.06f}{:11.06f}\n", r[0], r[1], r[2]);
  // The coordinates are fractions of the defining vectors measured from the centre of the cell, so
  // three zeros place the atom in the middle whatever vectors were passed in.
  text += "\n          1 molecules of type  1\n          1 atomic sites\n"
          "             0.000000   0.000000   0.000000\n\n"
          "  0.0000000  0.0000000  0.0000000\n";
  return text;
}

// Reads the cell string while keeping whatever the reader prints out of the test output. The
// capture has to be closed on both ways out, because googletest allows only one stdout capture at
// a time and the next case would abort on an open one.
std::string captured_info(CFGFile& file) {
  testing::internal::CaptureStdout();
  std::optional<std::string> cell;
  try {
    // Copied out while the capture is still running, so that the comparison happens after stdout
    // is restored.
    cell = file.info().volumestr;
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  testing::internal::GetCapturedStdout();
  // A reader that found no cell yields a readable placeholder, which shows up as an ordinary
  // string mismatch in the caller.
  return cell.value_or("<none>");
}

}  // namespace

TEST(CFGFile, CubeReadsCellCountsAndAtoms) {
  CFGFile file(test_data("cube5.cfg").string());
  // The defining vectors run from the centre to the faces, so the cell edge is twice their length:
  // 5 gives 10.
  EXPECT_EQ(file.info().volumestr, "CUB 10.000000");
  EXPECT_EQ(file.info().num_frames, 1);
  EXPECT_EQ(file.info().nmol_types, 2);
  EXPECT_EQ(file.info().ni, (std::vector<int>{1, 2}));
  // The argument is the number of atom types. On success the symbols land in file.elements, which
  // is then handed to getatoms; the cfg text itself only numbers its types.
  ASSERT_TRUE(file.readelements(2));
  EXPECT_EQ(*file.elements, (std::vector<std::string>{"Si", "O"}));

  Atoms atoms = file.getatoms(0, file.elements);
  ASSERT_EQ(atoms.number, 3);
  EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O", "O"}));
  // The origin is the corner from which the lattice vectors start. With edges of 10 and the centre
  // at zero it lies at -5 on each axis.
  EXPECT_TRUE(atoms.volume->origin.isApprox(Vec3(-5, -5, -5)));
  EXPECT_TRUE(atoms.volume->parallelepiped()->vectors().isApprox(Mat3(Vec3(5, 5, 5).asDiagonal())));
  // Positions are the file's fractions times the defining vectors: 0.32 * 5 = 1.6. The normalised
  // values checked below are those same fractions, ranging from -1 to 1 across the cell.
  EXPECT_NEAR(atoms.positions(1, 0), 1.6, 1e-12);
  EXPECT_NEAR(atoms.positions(2, 0), -1.6, 1e-12);
  const auto& norm = atoms.norm_positions();
  ASSERT_TRUE(norm);
  EXPECT_NEAR((*norm)(1, 0), 0.32, 1e-12);
  EXPECT_NEAR((*norm)(2, 0), -0.32, 1e-12);
}

// Each case writes three defining vectors and names the cell string they must lead to. For the
// monoclinic one, |(1, 0, 7)| = 7.071068 doubles to 14.142136, and the angle to (5, 0, 0) is
// acos(1 / 7.071068) = 1.428899 radians. In the case a = b = c, the vector (3, 0, 4) has length 5
// like the others, so equal lengths alone must not make a cell cubic.
TEST(CFGFile, ClassificationOfDefiningVectors) {
  struct Case {
    const char* name;
    std::array<std::array<double, 3>, 3> rows;
    const char* cell;
  };
  // Expected strings by hand (a = 2 |d1| ...) and, for MON/TRI, from the
  // lattice formulas evaluated in numpy.
  const Case cases[] = {
      {"cubic", {{{5, 0, 0}, {0, 5, 0}, {0, 0, 5}}}, "CUB 10.000000"},
      {"orthorhombic", {{{5, 0, 0}, {0, 6, 0}, {0, 0, 7}}}, "ORT 10.000000 12.000000 14.000000"},
      {"tetragonal", {{{5, 0, 0}, {0, 5, 0}, {0, 0, 6}}}, "TET 10.000000 12.000000"},
      // No rule fits: the general cell of the vectors, in the exact vector form.
      {"a = c != b matches no rule", {{{5, 0, 0}, {0, 6, 0}, {0, 0, 5}}}, "TRI 10.0 0.0 0.0 0.0 12.0 0.0 0.0 0.0 10.0"},
      {"a = b = c, beta != 90", {{{5, 0, 0}, {0, 5, 0}, {3, 0, 4}}},
       "TRI 10.0 0.0 0.0 0.0 10.0 0.0 6.0 0.0 8.0"},
      {"monoclinic", {{{5, 0, 0}, {0, 6, 0}, {1, 0, 7}}}, "MON 10.000000 12.000000 14.142136 1.428899"},
      {"triclinic", {{{5, 0, 0}, {1, 6, 0}, {0.5, 1, 7}}}, "TRI 10.000000 12.165525 14.177447 1.419474 1.500203 1.405648"},
  };
  TempDir dir;
  // The same file name is overwritten for each case, so a fresh CFGFile is made each time and
  // nothing read for an earlier case can carry over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "a.cfg", cfg_text(c.rows));
    CFGFile file((dir / "a.cfg").string());
    EXPECT_EQ(captured_info(file), c.cell);
  }
}

TEST(CFGFile, FixturesWithFiveAndSixEdges) {
  CFGFile tet(test_data("tetragonal.cfg").string());
  EXPECT_EQ(tet.info().volumestr, "TET 10.000000 12.000000");
  // diag(5, 6, 5) fits none of the six rules and opens with the triclinic cell
  // of its vectors, atoms placed as in any cfg cell.
  CFGFile general(test_data("unclassifiable.cfg").string());
  // The nine numbers are the three lattice vectors one after another, each twice its defining
  // vector: (5, 0, 0), (0, 6, 0), (0, 0, 5) become 10, 12 and 10 on the diagonal.
  EXPECT_EQ(general.info().volumestr, "TRI 10.0 0.0 0.0 0.0 12.0 0.0 0.0 0.0 10.0");
  // Falling back to the general cell does not count as guessing, since the vectors still come from
  // the file.
  EXPECT_FALSE(general.info().volume_guessed);
  Atoms atoms = general.getatoms(0, std::vector<std::string>{"Si", "O"});
  EXPECT_EQ(atoms.volume->shape(), CellShape::Triclinic);
  // Minus half the sum of the lattice vectors (10, 0, 0), (0, 12, 0) and (0, 0, 10), which puts
  // the centre of the cell at zero.
  EXPECT_TRUE(atoms.volume->origin.isApprox(Vec3(-5, -6, -5)));
  ASSERT_EQ(atoms.number, 3);
  EXPECT_TRUE(atoms.positions.row(1).isApprox(Eigen::RowVector3d(1.6, 0, 0)));  // 0.32 * d1
}

TEST(CFGFile, MissingSymbolsOrElementFile) {
  TempDir dir;
  // The fixture is copied alone under a new name, so there is no b.elm beside it and the element
  // lookup has to fail.
  write_file(dir / "b.cfg", read_file(test_data("cube5.cfg")));
  CFGFile file((dir / "b.cfg").string());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(file.readelements(2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "File Not Found : " + (dir / "b.elm").string() + "\n");
  // A try block instead of EXPECT_THROW, because both the general message and the specific cause
  // are compared. The cause carries the bare file name, not the path in the temporary directory.
  try {
    file.getatoms(0);
    FAIL() << "atoms without symbols";
  } catch (const FileError& e) {
    EXPECT_EQ(e.message(), "Cannot read atom data.");
    EXPECT_EQ(e.cause(), "b.cfg: no element symbols for the atom types");
  }
  // Too few symbols, or one the element table does not know.
  EXPECT_THROW(file.getatoms(0, std::vector<std::string>{"Si"}), FileError);
  // The count is right here, two symbols for two types, so it is the unknown Qq alone that causes
  // the error.
  EXPECT_THROW(file.getatoms(0, std::vector<std::string>{"Si", "Qq"}), FileError);
  // The symbols are valid and the file holds a single frame, so frame 1 is out of range and
  // reported as an IndexError, not as a file error.
  EXPECT_THROW(file.getatoms(1, std::vector<std::string>{"Si", "O"}), IndexError);
}

// The two elements are interleaved on purpose: the writer has to gather them by type, in order of
// first appearance, and keep the input order within each type.
TEST(CFGFile, WriterGroupsByTypeWithExactLayout) {
  Positions p(6, 3);
  p << 0, 0, 0,  // Si
      1.6, 0, 0,  // O
      -1.6, 0, 0,  // O
      2.5, 2.5, 2.5,  // Si
      2.5, 0, 0,  // O
      0, 0, -2.5;  // O
  Atoms atoms(p, RadiiInput{}, {"Si", "O", "O", "Si", "O", "O"}, "CUB 10.0");
  // Moves the cell so that its centre is at zero; the fractions expected below are measured from
  // that centre.
  atoms.volume->origin = Vec3(-5, -5, -5);
  TempDir dir;
  const std::string out = (dir / "w.cfg").string();
  CFGFile::write(atoms, out, "/data/source.xyz");
  // Coordinates are divided by the half edge of 5, so 2.5 becomes 0.5 and 1.6 becomes 0.32. The
  // two Si lines come first, then the four O lines, matching the counts in the two type blocks.
  const std::string expected =
      "(Version 3 format configuration file)\n"
      " From /data/source.xyz\n"
      "\n"
      "          0         0         0 moves generated, tried, accepted\n"
      "          0                     configurations saved\n"
      "\n"
      "          6 molecules (of all types)\n"
      "          2 types of molecule\n"
      "          0 is the largest number of atoms in a molecule\n"
      "          0 Euler angles are provided\n"
      "\n"
      "          F (Box is not truncated octahedral)\n"
      "            Defining vectors are:\n"
      "              5.000000   0.000000   0.000000\n"
      "              0.000000   5.000000   0.000000\n"
      "              0.000000   0.000000   5.000000\n"
      "\n"
      "          2 molecules of type  1\n"
      "          1 atomic sites\n"
      "              0.000000   0.000000   0.000000\n"
      "\n"
      "          4 molecules of type  2\n"
      "          1 atomic sites\n"
      "              0.000000   0.000000   0.000000\n"
      "\n"
      "  0.0000000  0.0000000  0.0000000\n"
      "  0.5000000  0.5000000  0.5000000\n"
      "  0.3200000  0.0000000  0.0000000\n"
      " -0.3200000  0.0000000  0.0000000\n"
      "  0.5000000  0.0000000  0.0000000\n"
      "  0.0000000  0.0000000 -0.5000000\n";
  EXPECT_EQ(read_file(out), expected);

  CFGFile back(out);
  EXPECT_EQ(back.info().volumestr, "CUB 10.000000");
  EXPECT_EQ(back.info().ni, (std::vector<int>{2, 4}));
  Atoms again = back.getatoms(0, std::vector<std::string>{"Si", "O"});
  EXPECT_EQ(again.elements, (std::vector<std::string>{"Si", "Si", "O", "O", "O", "O"}));
  // Entry i is the index in the original atoms of the i-th atom read back, following the grouping
  // by type: Si 0 and 3, then O 1, 2, 4 and 5.
  const int order[] = {0, 3, 1, 2, 4, 5};
  for (int i = 0; i < 6; ++i) {
    // Seven decimals of a fraction times 5 leave at most 2.5e-7 of rounding per coordinate, which
    // stays below the bound.
    EXPECT_LT((again.positions.row(i) - atoms.positions.row(order[i])).norm(), 1e-6) << i;
  }
}

TEST(CFGFile, NonSymmetricTriclinicCellRoundTrips) {
  // Lattice vectors as columns of an upper triangular matrix: the defining
  // vectors are not a symmetric matrix.
  Positions p(2, 3);
  p << 0.3, 0.2, 0.1, 4.0, -3.0, 2.0;
  // The vectors are (10, 0, 0), (2, 12, 0) and (1, 2, 14). Swapping rows and columns anywhere in
  // writing or reading would change this cell, while a diagonal one would hide the mistake.
  Atoms atoms(p, RadiiInput{}, {"Si", "O"}, "TRI 10.0 0.0 0.0 2.0 12.0 0.0 1.0 2.0 14.0");
  ASSERT_EQ(atoms.volume->shape(), CellShape::Triclinic);
  // Minv turns fractions into Cartesian coordinates, so this is minus the middle of the cell, here
  // (-6.5, -7, -7).
  atoms.volume->origin = -atoms.volume->parallelepiped()->Minv * Vec3(0.5, 0.5, 0.5);
  TempDir dir;
  const std::string out = (dir / "t.cfg").string();
  CFGFile::write(atoms, out, "src");
  CFGFile back(out);
  EXPECT_EQ(back.info().volumestr, "TRI 10.000000 12.165525 14.177447 1.419474 1.500203 1.405648");
  Atoms again = back.getatoms(0, std::vector<std::string>{"Si", "O"});
  const auto* box = again.volume->parallelepiped();
  ASSERT_NE(box, nullptr);
  // The halved vectors are exact in six decimals, so the matrix survives the file. A cell rebuilt
  // from the rounded lengths and angles of the string could miss this tight bound.
  EXPECT_TRUE(box->Minv.isApprox(atoms.volume->parallelepiped()->Minv, 1e-9));
  for (int i = 0; i < 2; ++i) EXPECT_LT((again.positions.row(i) - atoms.positions.row(i)).norm(), 1e-5) << i;
  // Written again, the file is the same.
  const std::string out2 = (dir / "t2.cfg").string();
  // The second pass starts from values already rounded to the file's decimals, so it must not
  // drift any further.
  CFGFile::write(again, out2, "src");
  EXPECT_EQ(read_file(out2), read_file(out));
}

TEST(CFGFile, WriterNeedsLatticeCell) {
  Positions p(1, 3);
  p << 0, 0, 0;
  // The constructor accepts a text that describes no cell; only the writer, which needs defining
  // vectors, refuses the atoms.
  Atoms atoms(p, RadiiInput{}, {"Si"}, "some comment");
  TempDir dir;
  EXPECT_THROW(CFGFile::write(atoms, (dir / "x.cfg").string(), "src"), ValueError);
}
