// RMCProfile rmc6f: the cell from parameters or vectors, atom lines, the writer
// and refusals.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/rmc6f_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::test::TempDir;
using vitrel::test::write_file;

namespace {

// Writes small rmc6f texts to a temporary directory, reads them through File::open and getatoms,
// and compares the resulting cell and atoms with known values. One test reads hand-written files,
// one sends a structure through the writer and back, and one matches error texts. Positions are
// compared as fractions of the cell, so neither a shift by whole cell vectors nor another
// orientation of the cell counts as a difference.
Vec3 fractional(const CellInfo& cell, const Vec3& p) {
  Vec3 f = cell.parallelepiped()->M * p;
  // Wraps into one cell; the 1e-12 keeps rounding noise from jumping a whole cell. A fraction of
  // -1e-15 stays as it is instead of becoming almost 1, which would fail against an expected 0.
  for (int k = 0; k < 3; ++k) f[k] -= std::floor(f[k] + 1e-12);
  return f;
}

const std::string header =
    "(Version 6f format configuration file)\n(title)\nNumber of types of atoms:   2\n"
    "Atom types present:          Si O\nNumber of atoms:     2\nSupercell dimensions:   2 2 2\n";

}  // namespace

TEST(Rmc6f, CellFromParametersOrVectors) {
  // a = 10, b = 12, c = 14, gamma = 60: b = (6, 10.392..., 0). The atom at
  // fractions (0.5, 0.5, 0.5) of the whole configuration.
  struct Case {
    const char* name;
    std::string cell;
  };
  // In the matrix-row form the cell vectors are the columns: b is (6, 10.392..., 0), since 12 cos
  // 60 = 6 and 12 sin 60 = 10.392. The last case adds unit vectors that would give b = (0, 1, 0)
  // if they were used.
  const Case cases[] = {
      {"parameters", "Cell (Ang/deg): 10 12 14 90 90 60\n"},
      {"vectors as matrix rows", "Lattice vectors (Ang):\n10 6 0\n0 10.392304845413264 0\n0 0 14\n"},
      {"parameters win", "Cell (Ang/deg): 10 12 14 90 90 60\nLattice vectors (Ang):\n1 0 0\n0 1 0\n0 0 1\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One atom line carries the bracketed label and the other leaves it out, so both layouts must
    // yield the same coordinate columns.
    write_file(dir / "m.rmc6f", header + c.cell +
                                    "Atoms:\n     1   Si  [1]   0.5 0.5 0.5     1   0   0   0\n"
                                    "     2   O      0.0 0.0 0.25     1   0   0   0\n");
    auto reader = File::open((dir / "m.rmc6f").string());
    EXPECT_EQ(reader->format(), "rmc6f");
    const Atoms atoms = reader->getatoms(0);
    EXPECT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O"}));
    const Mat3& m = atoms.volume->parallelepiped()->Minv;
    EXPECT_TRUE(m.col(1).isApprox(Vec3(6, 12 * std::sqrt(0.75), 0), 1e-12));
    EXPECT_TRUE(m.col(2).isApprox(Vec3(0, 0, 14), 1e-12));
    EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(0).transpose()).isApprox(Vec3(0.5, 0.5, 0.5), 1e-12));
    EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(1).transpose()).isApprox(Vec3(0, 0, 0.25), 1e-12));
  }
}

TEST(Rmc6f, WriterReadsBack) {
  TempDir dir;
  Positions p(3, 3);
  p << 0.1, 0.2, 0.3, 4, 4, 4, -2, 3, 1;
  const Atoms atoms(p, RadiiInput(2.0), {"O", "Si", "O"}, std::string_view("TRI 9.0 0.5 1.0 1.0 8.0 -0.5 0.5 1.0 7.0"));
  io::Rmc6fFile::write(atoms, (dir / "out.rmc6f").string(), "in.xyz");
  const Atoms back = File::open((dir / "out.rmc6f").string())->getatoms(0);
  EXPECT_EQ(back.elements, (std::vector<std::string>{"O", "O", "Si"}));
  const Mat3 &L = back.volume->parallelepiped()->Minv, &L0 = atoms.volume->parallelepiped()->Minv;
  // The products of the cell vectors with each other do not change under rotation, so the cell may
  // come back in another orientation.
  EXPECT_TRUE((L.transpose() * L).isApprox(L0.transpose() * L0, 1e-12));  // same lengths and angles
  // The file groups atoms by element, so the atoms read back as 0, 1, 2 were 0, 2, 1 before
  // writing.
  const int order[] = {0, 2, 1};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(fractional(*back.volume, back.positions.row(i).transpose())
                    .isApprox(fractional(*atoms.volume, atoms.positions.row(order[i]).transpose()), 1e-12));
}

TEST(Rmc6f, MalformedFilesNameFileAndLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const std::string cell = "Cell (Ang/deg): 10 10 10 90 90 90\nAtoms:\n";
  const Case cases[] = {
      {"no Atoms line", header, "Cannot read file info. (caused by: m.rmc6f: line 7: expected the line 'Atoms:', but the file ends)"},
      {"no cell", header + "Atoms:\n", "Cannot read file info. (caused by: m.rmc6f: the header has neither 'Cell (Ang/deg):' nor 'Lattice vectors (Ang):')"},
      {"five parameters", header + "Cell (Ang/deg): 10 10 10 90 90\n", "Cannot read file info. (caused by: m.rmc6f: line 7: expected six cell parameters 'a b c alpha beta gamma', got '10 10 10 90 90')"},
      {"angles make no cell", header + "Cell (Ang/deg): 10 10 10 90 90 180\n", "Cannot read file info. (caused by: m.rmc6f: line 7: the cell parameters make no cell: "},
      {"supercell", "Supercell dimensions: 2 0 2\n", "Cannot read file info. (caused by: m.rmc6f: line 1: expected three whole numbers of supercell dimensions, got '2 0 2')"},
      {"atom line short", header + cell + "1 Si 0.5 0.5\n", "Cannot read file info. (caused by: m.rmc6f: line 9: expected an atom line 'index element x y z ...', got '1 Si 0.5 0.5')"},
      {"coordinate", header + cell + "1 Si [1] 0.5 x 0.5\n", "Cannot read file info. (caused by: m.rmc6f: line 9: expected an atom line 'index element x y z ...', got '1 Si [1] 0.5 x 0.5')"},
      {"count", header + cell + "1 Si 0 0 0\n", "Cannot read file info. (caused by: m.rmc6f: line 5: 2 atoms announced, but the file holds 1)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "m.rmc6f", c.text);
    auto reader = File::open((dir / "m.rmc6f").string());
    try {
      reader->getatoms(0);
      // Without this, a malformed file that reads without an exception would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      // rfind with position 0 tests for a prefix, so a case may leave the end of its message open,
      // as the 180 degree one does.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("FileError: ") + c.error, 0), 0u) << e.what();
    }
  }
}
