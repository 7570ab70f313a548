// VASP POSCAR/CONTCAR and XDATCAR: scale factors, symbols lines, coordinate
// modes, frames with fixed and variable cells, the writer and refusals.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/vasp_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::test::TempDir;
using vitrel::test::write_file;

namespace {

// Turns a Cartesian point into fractional coordinates of the cell and drops whole cells, so that
// two periodic images of one atom compare equal. The tests compare atoms this way because a reader
// or writer may shift an atom by a lattice vector without changing the structure.
Vec3 fractional(const CellInfo& cell, const Vec3& p) {
  Vec3 f = cell.parallelepiped()->M * p;
  // The small shift inside floor keeps rounding noise near 0: a component of -1e-13 stays -1e-13
  // and 1 - 1e-13 becomes about -1e-13, where a plain floor would leave values just under 1 that
  // fail a comparison with 0.
  for (int k = 0; k < 3; ++k) f[k] -= std::floor(f[k] + 1e-12);
  return f;
}

}  // namespace

// Lattice 4 x 5 x 6 with c tilted by (1, 0): the atom at direct (0.5, 0.5,
// 0.5) sits at (2.5, 2.5, 3), scaled by the factor of each case.
TEST(Poscar, ScaleSymbolsAndCoordinateModes) {
  struct Case {
    const char* name;
    const char* scale;
    const char* symbols;  // line, or "" for VASP 4
    const char* mode;     // with a selective-dynamics line when needed
    const char* position;
    double factor;
  };
  // The lattice has volume 4 * 5 * 6 = 120 before scaling. A factor of 2 doubles Cartesian
  // positions too: (2.5, 2.5, 3) becomes (5, 5, 6), which is still the middle of the doubled cell,
  // so one fractional position fits each case.
  const Case cases[] = {
      {"VASP 5 direct", "1.0", "Si O\n", "Direct", "0.5 0.5 0.5", 1},
      {"selective dynamics", "1.0", "Si O\n", "Selective dynamics\ndirect", "0.5 0.5 0.5 T T F", 1},
      {"Cartesian, scaled", "2.0", "Si O\n", "Cartesian", "2.5 2.5 3", 2},
      {"K for Cartesian", "1.0", "Si O\n", "K", "2.5 2.5 3", 1},
      {"negative scale is the volume", "-960", "Si O\n", "Direct", "0.5 0.5 0.5", 2},  // 120 * 2^3
      {"POTCAR names", "1.0", "Si_GW O_s/3a2b\n", "Direct", "0.5 0.5 0.5", 1},
      {"VASP 4 with the symbols given", "1.0", "", "Direct", "0.5 0.5 0.5", 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts of 1 and 2 give one Si and two O. The last atom line carries trailing text after its
    // three numbers, and in the selective-dynamics case only the first atom has T/F flags, so both
    // must be accepted.
    write_file(dir / "POSCAR", std::string("comment\n") + c.scale + "\n4 0 0\n0 5 0\n1 0 6\n" + c.symbols + "1 2\n" +
                                   c.mode + "\n" + c.position + "\n0 0 0\n0 0 0 ! O\n");
    auto reader = File::open((dir / "POSCAR").string());
    EXPECT_EQ(reader->format(), "poscar");
    EXPECT_EQ(reader->needs_type_symbols(), std::string(c.symbols).empty());
    // The symbols are handed over in each case, but only the VASP 4 file, which has no symbols
    // line, depends on them.
    const Atoms atoms = reader->getatoms(0, std::vector<std::string>{"Si", "O"});
    EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O", "O"}));
    EXPECT_NEAR(*atoms.volume->cell_volume(), 120 * std::pow(c.factor, 3), 1e-9);
    // Minv holds the lattice vectors as columns, so column 2 is the tilted third vector times the
    // factor.
    EXPECT_TRUE(atoms.volume->parallelepiped()->Minv.col(2).isApprox(c.factor * Vec3(1, 0, 6)));
    EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(0).transpose()).isApprox(Vec3(0.5, 0.5, 0.5), 1e-12));
    EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(2).transpose()).isZero(1e-12));
  }
}

TEST(Poscar, ThreeScaleFactorsAndTheCommentLineGuess) {
  TempDir dir;
  write_file(dir / "CONTCAR_2", "Si O\n1 2 3\n1 0 0\n0 1 0\n0 0 1\n1 1\nCartesian\n0.25 0.5 0.75\n0 0 0\n");
  auto reader = File::open((dir / "CONTCAR_2").string());
  // Three numbers on the scale line act per axis, so the unit cube becomes 1 x 2 x 3 with volume
  // 6.
  EXPECT_EQ(*reader->info().volume()->cell_volume(), 6);
  // The line after the vectors already holds the counts, so the symbols can only come from the
  // comment line "Si O", whose two names match the two counts.
  const auto guess = reader->guess_type_symbols();
  ASSERT_TRUE(guess);
  EXPECT_EQ(guess->symbols, (std::vector<std::string>{"Si", "O"}));
  // Cartesian positions take the factors too: (0.25, 1, 2.25) in a 1 x 2 x 3 cell.
  const Atoms atoms = reader->getatoms(0, guess->symbols);
  EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(0).transpose()).isApprox(Vec3(0.25, 0.5, 0.75)));
}

TEST(Xdatcar, FixedAndVariableCellFrames) {
  TempDir dir;
  // Both files start with this one-atom header. The first file gives it once for two frames, the
  // second follows it with a complete new header before its second frame.
  const std::string header = "run\n1.0\n10 0 0\n0 10 0\n0 0 10\nSi\n1\n";
  write_file(dir / "XDATCAR", header + "Direct configuration=     1\n0.1 0.2 0.3\nDirect configuration=     2\n"
                                       "0.4 0.5 0.6\n");
  auto fixed = File::open((dir / "XDATCAR").string());
  EXPECT_EQ(fixed->format(), "xdatcar");
  EXPECT_EQ(fixed->info().num_frames, 2);
  // Frames are numbered from 0, so index 1 is the block labelled "configuration= 2".
  const Atoms second = fixed->getatoms(1);
  EXPECT_TRUE(fractional(*second.volume, second.positions.row(0).transpose()).isApprox(Vec3(0.4, 0.5, 0.6)));

  write_file(dir / "XDATCAR.npt", header + "Direct configuration=     1\n0.1 0.2 0.3\n" +
                                      "run\n2.0\n10 0 0\n0 10 0\n1 0 10\nSi\n1\nDirect configuration=     2\n"
                                      "0.4 0.5 0.6\n");
  auto variable = File::open((dir / "XDATCAR.npt").string());
  EXPECT_EQ(variable->info().num_frames, 2);
  EXPECT_NEAR(*variable->getatoms(0).volume->cell_volume(), 1000, 1e-9);
  const Atoms grown = variable->getatoms(1);
  // The second header has scale 2 and a tilted c. The tilt leaves the unscaled volume at 1000, so
  // the frame has 1000 * 2^3 = 8000, while frame 0 must keep 1000.
  EXPECT_NEAR(*grown.volume->cell_volume(), 8000, 1e-9);
  EXPECT_TRUE(fractional(*grown.volume, grown.positions.row(0).transpose()).isApprox(Vec3(0.4, 0.5, 0.6)));
  EXPECT_THROW(variable->getatoms(2), IndexError);
}

TEST(Poscar, WriterReadsBack) {
  TempDir dir;
  Positions p(3, 3);
  // Filled row by row: the third atom, (-2, 3, 1), lies outside the cell spanned from the origin,
  // so the comparison below has to go through fractional coordinates.
  p << 0.1, 0.2, 0.3, 4, 4, 4, -2, 3, 1;
  const Atoms atoms(p, RadiiInput(2.0), {"O", "Si", "O"},
                    std::string_view("TRI 9.0 0.5 1.0 1.0 8.0 -0.5 0.5 1.0 7.0"));
  io::VaspFile::write(atoms, (dir / "out.vasp").string());
  auto reader = File::open((dir / "out.vasp").string());
  EXPECT_FALSE(reader->needs_type_symbols());
  const Atoms back = reader->getatoms(0);
  EXPECT_EQ(back.elements, (std::vector<std::string>{"O", "O", "Si"}));  // grouped by element
  // The tolerance is close to double precision, so the writer has to put out nearly all digits of
  // the lattice vectors.
  EXPECT_TRUE(back.volume->parallelepiped()->Minv.isApprox(atoms.volume->parallelepiped()->Minv, 1e-15));
  // Grouping puts both O atoms first: atom i read back is atom order[i] of the input, so the Si
  // from row 1 comes last.
  const int order[] = {0, 2, 1};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(fractional(*back.volume, back.positions.row(i).transpose())
                    .isApprox(fractional(*atoms.volume, atoms.positions.row(order[i]).transpose()), 1e-12));
}

TEST(Poscar, MalformedFilesNameFileAndLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const std::string cell = "c\n1.0\n4 0 0\n0 5 0\n0 0 6\n";
  const Case cases[] = {
      {"no scale", "c\nabc\n", "Cannot read file info. (caused by: POSCAR: line 2: expected one scale factor (or three, one per axis), got 'abc')"},
      {"scale 0", "c\n0\n4 0 0\n0 5 0\n0 0 6\nSi\n1\nDirect\n0 0 0\n", "Cannot read file info. (caused by: POSCAR: line 2: the scale factor is 0)"},
      {"short vector", "c\n1\n4 0\n", "Cannot read file info. (caused by: POSCAR: line 3: expected three numbers of a lattice vector, got '4 0')"},
      {"flat cell", "c\n1\n4 0 0\n8 0 0\n0 0 6\nSi\n1\nDirect\n0 0 0\n", "Cannot read file info. (caused by: POSCAR: line 3: the lattice vectors make no cell: "},
      {"symbols and counts differ", cell + "Si O\n1\nDirect\n0 0 0\n", "Cannot read file info. (caused by: POSCAR: line 7: 2 element symbols on the line before, but 1 counts)"},
      {"negative count", cell + "Si\n-1\nDirect\n", "Cannot read file info. (caused by: POSCAR: line 7: expected whole-number atom counts, got '-1')"},
      {"file ends", cell + "Si\n2\nDirect\n0 0 0\n", "Cannot read file info. (caused by: POSCAR: line 9: the counts announce 2 atoms after line 8, but the file ends after 1)"},
      {"bad coordinate", cell + "Si\n1\nDirect\n0 zero 0\n", "Cannot read file info. (caused by: POSCAR: line 9: expected three numbers of an atom position, got '0 zero 0')"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "POSCAR", c.text);
    // Opening stands outside the try block: a malformed file must still open, and the error has to
    // come from reading it.
    auto reader = File::open((dir / "POSCAR").string());
    try {
      reader->getatoms(0, std::vector<std::string>{"Si"});
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      // rfind with position 0 tests for a prefix. The flat-cell case needs this, since its
      // expected text stops before the details.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("FileError: ") + c.error, 0), 0u) << e.what();
    }
  }
  write_file(dir / "XDATCAR", cell + "Si\n1\nDirect configuration= 1\n0 0 0\nc\n1.0\n4 0 0\n0 5 0\n0 0 6\nSi\n2\n");
  try {
    File::open((dir / "XDATCAR").string())->info();
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "FileError: Cannot read file info. (caused by: XDATCAR: line 16: the atom counts differ "
                           "from those of the first frame)");
  }
}
