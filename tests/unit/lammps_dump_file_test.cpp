// LAMMPS text dumps: boxes (orthogonal, tilted from the bounding box, general),
// the choice of position columns, id order, elements, frames and refusals.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/lammps_dump_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::test::TempDir;
using vitrel::test::write_file;

namespace {

// Fractional coordinates in [0, 1) of a position in a cell.
Vec3 fractional(const CellInfo& cell, const Vec3& p) {
  // Both sides of a comparison go through this function, or the expected value is already a
  // wrapped fraction, so the tests do not depend on which periodic image the reader returns.
  Vec3 f = cell.parallelepiped()->M * p;
  // Subtracting the floor also brings negative fractions into the cell: -0.7 becomes -0.7 + 1 =
  // 0.3. Values less than 1e-12 below zero are left alone, so that noise around 0 does not turn
  // into almost 1.
  for (int k = 0; k < 3; ++k) f[k] -= std::floor(f[k] + 1e-12);
  return f;
}

// Indexed by atom type less one: type 1 is Si, type 2 is O.
const std::vector<std::string> si_o{"Si", "O"};

}  // namespace

// Box lx 10, ly 8, lz 6 from lo (1, 2, 3), tilts xy 1, xz -0.5, yz 0.25. By
// hand: the bounding box is x 1 + min(0, 1, -0.5, 0.5) = 0.5 ... 11 + 1 = 12,
// y 2 ... 10.25, z 3 ... 9; an atom at s = (0.5, 0.5, 0.5) sits at
// lo + 0.5 (a + b + c) = (6.25, 6.125, 6).
TEST(LammpsDump, TiltedBoxFromBoundingBoxScaledColumnsSortedById) {
  TempDir dir;
  // Each bounds line ends with a tilt, in the order xy, xz, yz. The reader has to take the tilts
  // off the bounding box again: x runs from 0.5 + 0.5 = 1 to 12 - 1 = 11, which gives lx = 10 and
  // not 11.5.
  write_file(dir / "m.lammpstrj",
             "ITEM: TIMESTEP\n100\nITEM: NUMBER OF ATOMS\n2\n"
             "ITEM: BOX BOUNDS xy xz yz pp pp pp\n0.5 12 1\n2 10.25 -0.5\n3 9 0.25\n"
             "ITEM: ATOMS id type xs ys zs\n2 2 0.5 0.5 0.5\n1 1 0 0 0\n");
  auto reader = File::open((dir / "m.lammpstrj").string());
  EXPECT_EQ(reader->format(), "lammps-dump");
  // The columns hold a type but no element, so the caller has to supply the symbols.
  EXPECT_TRUE(reader->needs_type_symbols());
  EXPECT_EQ(reader->info().nmol_types, 2);
  EXPECT_EQ(reader->info().ni, (std::vector<int>{1, 1}));
  const Atoms atoms = reader->getatoms(0, si_o);
  const auto* box = atoms.volume->parallelepiped();
  // A fatal assertion, because the lines below dereference the pointer.
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->Minv.col(0).isApprox(Vec3(10, 0, 0)));
  EXPECT_TRUE(box->Minv.col(1).isApprox(Vec3(1, 8, 0)));
  EXPECT_TRUE(box->Minv.col(2).isApprox(Vec3(-0.5, 0.25, 6)));
  // The tilts shear the box without changing its volume, so it stays 10 * 8 * 6.
  EXPECT_NEAR(*atoms.volume->cell_volume(), 480, 1e-9);
  ASSERT_EQ(atoms.elements, (std::vector<std::string>{"Si", "O"}));  // id 1 first
  // Scaled coordinates count from the low corner, so atom 1 at s = 0 belongs at (1, 2, 3) and not
  // at the origin. Wrapping the expected point as well allows for any shift by whole cells.
  EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(0).transpose())
                  .isApprox(fractional(*atoms.volume, Vec3(1, 2, 3)), 1e-12));
  EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(1).transpose())
                  .isApprox(fractional(*atoms.volume, Vec3(6.25, 6.125, 6)), 1e-12));
}

TEST(LammpsDump, BestPositionColumnsAndElementColumn) {
  // One atom at (2, 3, 4) in a 10 x 10 x 10 box from the origin, written in
  // each column set; a set further down the list is ignored when a better
  // one is present (its values here are wrong on purpose).
  struct Case {
    const char* columns;
    const char* values;
  };
  const Case cases[] = {
      {"x y z", "2 3 4"},
      {"xu yu zu", "12 -7 4"},  // unwrapped: the same point one cell away
      {"xs ys zs", "0.2 0.3 0.4"},
      {"xsu ysu zsu", "1.2 0.3 -0.6"},
      {"xs ys zs x y z", "0.9 0.9 0.9 2 3 4"},
      {"xsu ysu zsu xu yu zu", "0.9 0.9 0.9 2 3 4"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    // The element column makes the file complete in itself, which is why getatoms is called below
    // without symbols.
    write_file(dir / "a.dump", std::string("ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\n"
                                           "ITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n0 10\nITEM: ATOMS id element ") +
                                   c.columns + "\n1 Si " + c.values + "\n");
    auto reader = File::open((dir / "a.dump").string());
    EXPECT_FALSE(reader->needs_type_symbols());
    const Atoms atoms = reader->getatoms(0);
    EXPECT_EQ(atoms.elements, std::vector<std::string>{"Si"});
    // The unwrapped rows reduce to the same fractions: 12 / 10 = 1.2 gives 0.2, and -7 / 10 = -0.7
    // gives 0.3. Had a scaled set been preferred in the last two cases, the result would be 0.9 on
    // each axis.
    EXPECT_TRUE(fractional(*atoms.volume, atoms.positions.row(0).transpose()).isApprox(Vec3(0.2, 0.3, 0.4), 1e-12));
  }
}

TEST(LammpsDump, FramesKeepTheirOwnBoxAndOtherItemsAreSkipped) {
  TempDir dir;
  // The first frame follows two items the reader must skip, and a blank line separates the frames.
  // In the second frame each box line is one cell vector followed by one component of the origin:
  // a = (12, 0, 0), b = (0, 11, 0), c = (1, 0, 10), origin (-1, -2, -3).
  write_file(dir / "t.lammpstrj",
             "ITEM: UNITS\nmetal\nITEM: TIME\n0.0\nITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\n"
             "ITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n0 10\nITEM: ATOMS id type x y z\n1 1 1 1 1\n"
             "\n"
             "ITEM: TIMESTEP\n10\nITEM: NUMBER OF ATOMS\n2\n"
             "ITEM: BOX BOUNDS abc origin pp pp pp\n12 0 0 -1\n0 11 0 -2\n1 0 10 -3\nITEM: ATOMS id type x y z\n"
             "5 2 0 0 0\n3 1 1 1 1\n");
  auto reader = File::open((dir / "t.lammpstrj").string());
  EXPECT_EQ(reader->info().num_frames, 2);
  // The file info describes the first frame's box; the second frame's different cell shows up only
  // in the atoms read from it.
  EXPECT_EQ(reader->info().volumestr, "CUB 10.0");
  EXPECT_EQ(reader->getatoms(0, si_o).number, 1);
  const Atoms second = reader->getatoms(1, si_o);
  EXPECT_EQ(second.elements, (std::vector<std::string>{"Si", "O"}));  // id 3 before id 5
  EXPECT_NEAR(*second.volume->cell_volume(), 12 * 11 * 10, 1e-9);
  EXPECT_TRUE(second.volume->parallelepiped()->Minv.col(2).isApprox(Vec3(1, 0, 10)));
  // Frames count from zero, so index 2 is the first one past the end of a file with two.
  EXPECT_THROW(reader->getatoms(2, si_o), IndexError);
  // Frames of a trajectory are read alone; their text is not kept.
  EXPECT_FALSE(second.original_file_data);

  // An atom line of a later frame is checked when that frame is read, and
  // named by its line in the whole file.
  std::string text = vitrel::test::read_file(dir / "t.lammpstrj");
  // The replacement has the same length and touches a coordinate only, so the frame structure
  // stays valid and the damage can be noticed only by parsing that atom line.
  text.replace(text.rfind("3 1 1 1 1"), 9, "3 1 1 x 1");
  write_file(dir / "t.lammpstrj", text);
  auto changed = File::open((dir / "t.lammpstrj").string());
  // Opening the file and reading frame 0 must still succeed with the bad line in frame 1.
  EXPECT_EQ(changed->getatoms(0, si_o).number, 1);
  try {
    changed->getatoms(1, si_o);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "FileError: Cannot read atom data. (caused by: t.lammpstrj: line 26: expected a number in "
                           "each position column, got '3 1 1 x 1')");
  }
}

TEST(LammpsDump, MalformedFilesNameFileAndLine) {
  const std::string head = "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n2\nITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n0 10\n";
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  // All of these fail as file info, even with the fault in the first frame's atom lines or in a
  // second frame that is cut short. The extent of every frame is thus checked up front, while bad
  // values in a later frame surface only when it is read. A coordinate of nan is refused although
  // number parsers commonly accept it.
  const Case cases[] = {
      {"not a dump", "hello\n", "Cannot read file info. (caused by: bad.dump: line 1: expected an 'ITEM:' line, got 'hello')"},
      {"count not a number",
       "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\nmany\n",
       "Cannot read file info. (caused by: bad.dump: line 4: expected the number of atoms, got 'many')"},
      {"box line short", "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\nITEM: BOX BOUNDS xy xz yz pp pp pp\n0 10\n",
       "Cannot read file info. (caused by: bad.dump: line 6: expected three numbers 'lo hi tilt', got '0 10')"},
      {"flat box", "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\nITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n5 5\n",
       "Cannot read file info. (caused by: bad.dump: line 6: the box makes no cell: "},
      {"atoms before the box", "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\nITEM: ATOMS id type x y z\n",
       "Cannot read file info. (caused by: bad.dump: line 5: 'ITEM: BOX BOUNDS' before the atoms)"},
      {"no positions", head + "ITEM: ATOMS id type vx vy vz\n",
       "Cannot read file info. (caused by: bad.dump: line 9: the atom columns have no positions"},
      {"file ends early", head + "ITEM: ATOMS id type x y z\n1 1 0 0 0\n",
       "Cannot read file info. (caused by: bad.dump: line 10: frame 0: line 9 announces 2 atoms, but the file ends after 1)"},
      {"field missing", head + "ITEM: ATOMS id type x y z\n1 1 0 0 0\n2 1 0 0\n",
       "Cannot read file info. (caused by: bad.dump: line 11: expected 5 fields (id type x y z), got 4)"},
      {"coordinate not a number", head + "ITEM: ATOMS id type x y z\n1 1 0 0 0\n2 1 0 nan 0\n",
       "Cannot read file info. (caused by: bad.dump: line 11: expected a number in each position column, got '2 1 0 nan 0')"},
      {"type 0", head + "ITEM: ATOMS id type x y z\n1 1 0 0 0\n2 0 0 0 0\n",
       "Cannot read file info. (caused by: bad.dump: line 11: expected an atom type of at least 1)"},
      {"id twice", head + "ITEM: ATOMS id type x y z\n1 1 0 0 0\n1 1 1 1 1\n",
       "Cannot read file info. (caused by: bad.dump: line 9: frame 0: atom id 1 appears twice)"},
      {"second frame cut", head + "ITEM: ATOMS id type x y z\n1 1 0 0 0\n2 1 1 1 1\n" + head +
                               "ITEM: ATOMS id type x y z\n1 1 0 0 0\n",
       "Cannot read file info. (caused by: bad.dump: line 21: frame 1: line 20 announces 2 atoms, but the file ends after 1)"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "bad.dump", c.text);
    auto reader = File::open((dir / "bad.dump").string());
    try {
      reader->getatoms(0, si_o);
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      // Only the start of the message is compared; the flat box and missing position cases leave
      // the rest open.
      EXPECT_EQ(std::string(e.what()).rfind(std::string("FileError: ") + c.error, 0), 0u) << e.what();
    }
  }
}

TEST(LammpsDump, TypesWithoutSymbolsAreRefused) {
  TempDir dir;
  // Type 3 lies beyond the two symbols in si_o, so the same file serves both refusals below.
  write_file(dir / "m.dump",
             "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\nITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n0 10\n"
             "ITEM: ATOMS id type x y z\n1 3 0 0 0\n");
  auto reader = File::open((dir / "m.dump").string());
  try {
    // The dump itself is well formed; what fails is naming the elements, with no symbols given and
    // no element column to take them from.
    reader->getatoms(0);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "FileError: Cannot read atom data. (caused by: m.dump: no element symbols for the atom "
                           "types (the dump has no 'element' column))");
  }
  try {
    // The same reader is used again, so the first refusal must not leave it unusable. This time
    // symbols are given but end at type 2, and the message has to name the type that lacks one.
    reader->getatoms(0, si_o);
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "FileError: Cannot read atom data. (caused by: m.dump: no element symbol for atom type 3 "
                           "(give one per type, e.g. --types 1=Si,2=O))");
  }
}
