// LAMMPS data files: atom styles, tilted boxes, masses -> elements, the writer
// and refusals.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/lammps_data_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::core::io::LammpsDataFile;
using vitrel::test::read_file;
using vitrel::test::TempDir;
using vitrel::test::write_file;

namespace {

const std::vector<std::string> si_o{"Si", "O"};

std::string data_text(const std::string& atoms_section, const std::string& extra_header = "") {
  return "LAMMPS data file\n\n2 atoms\n2 atom types\n" + extra_header +
         "\n0 10 xlo xhi\n0 10 ylo yhi\n0 10 zlo zhi\n\nMasses\n\n1 28.086 # Si\n2 15.999\n\n" + atoms_section;
}

// Positions are compared as fractions of the cell with whole cells removed, so a reader may shift
// an atom by a lattice vector without failing a test. M turns a Cartesian position into fractions,
// and the columns of its inverse Minv are the cell vectors.
Vec3 fractional(const CellInfo& cell, const Vec3& p) {
  Vec3 f = cell.parallelepiped()->M * p;
  // The 1e-12 keeps rounding noise at a cell face from wrapping: -1e-13 stays where it is instead
  // of becoming 0.9999..., which would no longer match 0.
  for (int k = 0; k < 3; ++k) f[k] -= std::floor(f[k] + 1e-12);
  return f;
}

}  // namespace

// Each section spells the same two atoms, so one set of expectations serves every case. Without a
// style comment the column count decides: 8 columns can only be atomic (5) plus three image flags,
// and 7 only full.
TEST(LammpsData, AtomStylesByCommentOrColumnCount) {
  // Atom id 2 (type 2 at 1 2 3) is listed before id 1 (type 1 at 4 5 6).
  struct Case {
    const char* name;
    const char* section;
  };
  const Case cases[] = {
      {"atomic", "Atoms # atomic\n\n2 2 1 2 3\n1 1 4 5 6\n"},
      {"atomic with image flags", "Atoms\n\n2 2 1 2 3 0 0 1\n1 1 4 5 6 0 -1 0\n"},
      {"charge", "Atoms # charge\n\n2 2 -1.2 1 2 3\n1 1 2.4 4 5 6\n"},
      {"molecular", "Atoms # molecular\n\n2 7 2 1 2 3 0 0 0\n1 7 1 4 5 6 0 0 0\n"},
      {"full", "Atoms # full\n\n2 7 2 -1.2 1 2 3\n1 7 1 2.4 4 5 6\n"},
      {"full by count", "Atoms\n\n2 7 2 -1.2 1 2 3\n1 7 1 2.4 4 5 6\n"},
      {"sections after", "Atoms # atomic\n\n2 2 1 2 3\n1 1 4 5 6\n\nVelocities\n\n1 0 0 0\n2 0 0 0\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "m.data", data_text(c.section));
    auto reader = File::open((dir / "m.data").string());
    EXPECT_EQ(reader->format(), "lammps-data");
    EXPECT_EQ(reader->info().ni, (std::vector<int>{1, 1}));
    // Symbols are looked up by type, with entry 0 standing for type 1. Since the file lists type 2
    // first, getting Si before O shows that the atoms were sorted by id.
    const Atoms atoms = reader->getatoms(0, si_o);
    ASSERT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O"}));
    // The box is 10 long on each axis, so id 1 at (4, 5, 6) has fractions (0.4, 0.5, 0.6). The
    // nonzero image flags move atoms by whole cells and vanish in the wrapping.
    EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(0).transpose()).isApprox(Vec3(0.4, 0.5, 0.6)));
    EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(1).transpose()).isApprox(Vec3(0.1, 0.2, 0.3)));
  }
}

TEST(LammpsData, TiltAndMassGuess) {
  TempDir dir;
  // The extra header line and the trailing Bonds section check that content the reader has no use
  // for does not disturb the atoms before it.
  write_file(dir / "m.data", data_text("Atoms # atomic\n\n1 1 0 0 0\n2 2 1 1 1\n", "2 bonds\n") +
                                 "\nBonds\n\n1 1 1 2\n");
  std::string text = read_file(dir / "m.data");
  // The tilt line has to join the box lines of the header, so it is spliced in after the z bounds.
  // The 13 is the length of that line with its newline.
  text.replace(text.find("0 10 zlo zhi\n"), 13, "0 10 zlo zhi\n2 -1 0.5 xy xz yz\n");
  write_file(dir / "m.data", text);
  auto reader = File::open((dir / "m.data").string());
  const auto guess = reader->guess_type_symbols();
  ASSERT_TRUE(guess);
  EXPECT_EQ(guess->symbols, si_o);
  EXPECT_EQ(guess->note, "m.data: the elements of the atom types are guessed from their masses: 1=Si (28.086), 2=O (15.999)");
  const Atoms atoms = reader->getatoms(0, guess->symbols);
  // Tilts xy 2, xz -1 and yz 0.5 give b = (xy, ly, 0) = (2, 10, 0) and c = (xz, yz, lz) = (-1,
  // 0.5, 10).
  const Mat3& m = atoms.volume->parallelepiped()->Minv;
  EXPECT_TRUE(m.col(1).isApprox(Vec3(2, 10, 0)));
  EXPECT_TRUE(m.col(2).isApprox(Vec3(-1, 0.5, 10)));
}

// A mass must lie close to an element's, not merely nearest to it: 30.0 is only 0.97 away from P
// and still gets no answer.
TEST(LammpsData, ElementOfMass) {
  EXPECT_EQ(io::element_of_mass(28.0855), "Si");
  EXPECT_EQ(io::element_of_mass(16.0), "O");
  EXPECT_EQ(io::element_of_mass(1.008), "H");
  EXPECT_EQ(io::element_of_mass(207.2), "Pb");
  EXPECT_EQ(io::element_of_mass(30.0), std::nullopt);  // between P (30.97) and Si (28.09)
  EXPECT_EQ(io::element_of_mass(1.0e4), std::nullopt);
}

TEST(LammpsData, WriterGivesTheRestrictedFormAndReadsBack) {
  // A general lattice (b not in the xy plane): the file holds the same
  // lengths and angles with a along x, and the atoms at the same fractions.
  TempDir dir;
  // The comma initialiser fills row by row while the cell vectors are the columns, so a = (9, 0.5,
  // 1), b = (1, 8, -0.5) and c = (0.5, 1, 7).
  const Mat3 lattice = (Mat3() << 9, 1, 0.5, 0.5, 8, 1, 1, -0.5, 7).finished();
  std::string cell = "TRI";
  // The cell text takes a, b and c in turn, hence the column in the outer loop. std::to_string
  // keeps six decimals, which is enough to hold these entries exactly.
  for (int col = 0; col < 3; ++col)
    for (int k = 0; k < 3; ++k) cell += " " + std::to_string(lattice(k, col));
  Positions p(3, 3);
  p << 0.1, 0.2, 0.3, 4, 4, 4, -2, 3, 1;
  const Atoms atoms(p, RadiiInput(2.0), {"Si", "O", "O"}, std::string_view(cell));
  LammpsDataFile::write(atoms, (dir / "out.data").string(), "src.xyz");
  auto reader = File::open((dir / "out.data").string());
  // The elements come back only through the masses in the written file, so this also checks that
  // the writer's masses are recognised by the guess.
  const auto guess = reader->guess_type_symbols();
  ASSERT_TRUE(guess);
  const Atoms back = reader->getatoms(0, guess->symbols);
  EXPECT_EQ(back.elements, atoms.elements);
  const Mat3& L = back.volume->parallelepiped()->Minv;
  EXPECT_EQ(L(1, 0), 0);
  EXPECT_EQ(L(2, 0), 0);
  EXPECT_EQ(L(2, 1), 0);
  // The product L^T L holds the dot products of the cell vectors, which a rotation leaves alone,
  // for example a.a = 82.25 and a.b = 12.5. Equal products therefore mean equal lengths and
  // angles, although the vectors themselves differ.
  EXPECT_TRUE((L.transpose() * L).isApprox(atoms.volume->parallelepiped()->Minv.transpose() *
                                           atoms.volume->parallelepiped()->Minv, 1e-12));
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(fractional(*back.volume, back.positions.row(i).transpose())
                    .isApprox(fractional(*atoms.volume, atoms.positions.row(i).transpose()), 1e-12));
  // Without a cell there are no box bounds to write, so the writer has to refuse.
  const Atoms no_cell(p, RadiiInput(2.0), {"Si", "O", "O"}, std::string_view("NON"));
  EXPECT_THROW(LammpsDataFile::write(no_cell, (dir / "x.data").string()), ValueError);
}

TEST(LammpsData, MalformedFilesNameFileAndLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const std::string atoms = "Atoms # atomic\n\n1 1 0 0 0\n2 2 1 1 1\n";
  const Case cases[] = {
      {"no box", "title\n\n2 atoms\n1 atom types\n\nAtoms\n\n",
       "Cannot read file info. (caused by: bad.data: the header has no 'xlo xhi' line)"},
      {"bounds with one number", "title\n\n1 atoms\n1 atom types\n5 xlo xhi\n",
       "Cannot read file info. (caused by: bad.data: line 5: expected two numbers before 'xlo xhi', got '5 xlo xhi')"},
      {"atom count", data_text("Atoms # atomic\n\n1 1 0 0 0\n"),
       "Cannot read file info. (caused by: bad.data: line 15: the Atoms section holds 1 atoms, the header says 2)"},
      {"unknown style", data_text("Atoms # ellipsoid\n\n1 1 1 1 0 0 0\n"),
       "Cannot read file info. (caused by: bad.data: line 17: atom style 'ellipsoid' is not read (atomic, charge, molecular or full)"},
      {"ambiguous columns", data_text("Atoms\n\n1 1 1 0 0 0\n2 1 1 1 1 1\n"),
       "Cannot read file info. (caused by: bad.data: line 17: 6 columns may be atom style charge or molecular"},
      {"type beyond the types", data_text("Atoms # atomic\n\n1 1 0 0 0\n2 3 1 1 1\n"),
       "Cannot read file info. (caused by: bad.data: line 18: expected an atom type from 1 to 2, got 3)"},
      {"coordinate", data_text("Atoms # atomic\n\n1 1 0 0 0\n2 2 1 x 1\n"),
       "Cannot read file info. (caused by: bad.data: line 18: expected numbers x y z, got '2 2 1 x 1')"},
      {"mass of type 5", "title\n\n0 atoms\n1 atom types\n0 1 xlo xhi\n0 1 ylo yhi\n0 1 zlo zhi\n\nMasses\n\n5 1.0\n",
       "Cannot read file info. (caused by: bad.data: line 11: expected a type from 1 to 1, got '5 1.0')"},
      {"no atoms section", "title\n\n2 atoms\n1 atom types\n0 1 xlo xhi\n0 1 ylo yhi\n0 1 zlo zhi\n",
       "Cannot read file info. (caused by: bad.data: no Atoms section)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "bad.data", c.text);
    // Opening stands outside the try block, so a malformed file must still open; the error is due
    // only when the atoms are asked for.
    auto reader = File::open((dir / "bad.data").string());
    try {
      reader->getatoms(0, si_o);
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      // rfind with position 0 can match only at the start, so this is a prefix test. It lets a
      // case give just the beginning of a long message, as the one with ambiguous columns does.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("FileError: ") + c.error, 0), 0u) << e.what();
    }
  }
}
