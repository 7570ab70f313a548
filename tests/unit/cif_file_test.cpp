// CIF reading through gemmi: cell string, symmetry expansion, failures.
#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/io/cif_file.hpp"
#include "core/io/xyz_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::core::io::CIFFile;
using vitrel::test::TempDir;
using vitrel::test::test_data;
using vitrel::test::write_file;

TEST(CIFFile, AlphaQuartzConventionalCell) {
  CIFFile file(test_data("alpha_quartz.cif").string());
  // The cell string holds its angles in radians, while CIF gives degrees: 90 becomes 1.570796 and
  // 120 becomes 2.094395.
  const double rad = std::numbers::pi / 180;
  EXPECT_EQ(file.info().volumestr,
            fmt::format("TRI 4.916000 4.916000 5.405400 {:f} {:f} {:f}", 90 * rad, 90 * rad, 120 * rad));
  EXPECT_EQ(file.info().num_frames, 1);

  Atoms atoms = file.getatoms();
  // Three SiO2 units fill the conventional cell, hence nine atoms once the symmetry is applied.
  // The counts in ni run parallel to symbols: six O, three Si.
  ASSERT_EQ(atoms.number, 9);
  EXPECT_EQ(atoms.symbols, (std::vector<std::string>{"O", "Si"}));
  EXPECT_EQ(atoms.ni, (std::vector<int>{6, 3}));
  const CellInfo& cell = *atoms.volume;
  EXPECT_EQ(cell.space_group_number, 154);
  EXPECT_EQ(cell.crystal_system, "trigonal");
  EXPECT_EQ(cell.Hermann_Mauguin_symbol, "P 32 2 1");
  // Only the presence of a Hall symbol is required, not its exact spelling.
  EXPECT_TRUE(cell.Hall_symbol && !cell.Hall_symbol->empty());
  // The cell is described by fractions from 0 to 1, the range the positions are tested against at
  // the end.
  EXPECT_EQ(cell.periodic_boundary[0], 0.0);
  EXPECT_EQ(cell.periodic_boundary[1], 1.0);
  ASSERT_TRUE(atoms.original_file_data);
  EXPECT_EQ(atoms.original_file_data->file_name, "alpha_quartz.cif");

  // Every atom matches one of the sample unit cell made independently (ASE's
  // CIF reader), up to lattice translations.
  io::XYZFile reference(test_data("alpha-quartz_unitcell.xyz").string());
  Atoms ref = reference.getatoms();
  ASSERT_EQ(ref.number, 9);
  // The two readers may list atoms in different orders and in different periodic images. So each
  // atom looks for the closest reference atom of its own element, with the distance taken through
  // the cell. The start value of 1e9 makes an element absent from the reference fail the bound.
  for (int i = 0; i < atoms.number; ++i) {
    double best = 1e9;
    for (int j = 0; j < ref.number; ++j) {
      if (ref.elements[j] != atoms.elements[i]) continue;
      const Vec3 d = cell.get_distance(Vec3(atoms.positions.row(i).transpose()), Vec3(ref.positions.row(j).transpose()));
      best = std::min(best, d.norm());
    }
    EXPECT_LT(best, 1e-3) << "atom " << i;
  }
  // Positions lie in the 0 ... 1 cell.
  const auto* box = cell.parallelepiped();
  for (int i = 0; i < atoms.number; ++i) {
    // M is the inverse of Minv and turns a Cartesian position back into fractions of the cell
    // edges.
    const Vec3 f = box->M * atoms.positions.row(i).transpose();
    // The small slack lets an atom on a cell face pass although the conversion rounds, for example
    // to just below 0.
    EXPECT_TRUE((f.array() >= -1e-9).all() && (f.array() <= 1 + 1e-9).all()) << f.transpose();
  }
}

// The text names no space group, so the atoms can only be multiplied by means of the listed
// operations.
TEST(CIFFile, SymmetryFromOperationListWhenNameIsMissing) {
  // Rock salt with only the F-centring and inversion given as operations.
  const char* text = R"(data_test
_cell_length_a 5.64
_cell_length_b 5.64
_cell_length_c 5.64
_cell_angle_alpha 90
_cell_angle_beta 90
_cell_angle_gamma 90
loop_
_symmetry_equiv_pos_as_xyz
'x,y,z'
'x,y+1/2,z+1/2'
'x+1/2,y,z+1/2'
'x+1/2,y+1/2,z'
loop_
_atom_site_label
_atom_site_type_symbol
_atom_site_fract_x
_atom_site_fract_y
_atom_site_fract_z
Na1 Na 0 0 0
Cl1 Cl 0.5 0 0
)";
  TempDir dir;
  write_file(dir / "nacl.cif", text);
  CIFFile file((dir / "nacl.cif").string());
  Atoms atoms = file.getatoms();
  // Four operations on two sites give eight distinct atoms. Cl at (0.5, 0, 0), for instance, also
  // lands at (0.5, 0.5, 0.5), at (1, 0, 0.5), which is the same as (0, 0, 0.5), and at (0, 0.5,
  // 0).
  EXPECT_EQ(atoms.number, 8);
  EXPECT_EQ(atoms.ni, (std::vector<int>{4, 4}));  // Na, Cl by element number
}

TEST(CIFFile, MissingCellPrintsAndFails) {
  TempDir dir;
  // One cell length is given but the other two and the angles are absent, so a partly described
  // cell has to be refused like a missing one.
  write_file(dir / "nocell.cif", "data_x\n_cell_length_a 5\nloop_\n_atom_site_label\n_atom_site_fract_x\n"
                                 "_atom_site_fract_y\n_atom_site_fract_z\nSi 0 0 0\n");
  // Opening succeeds; the missing cell is noticed only when info() is asked for.
  CIFFile file((dir / "nocell.cif").string());
  // The reader both prints a line and throws, so the capture spans the try block and its text is
  // compared after the error.
  testing::internal::CaptureStdout();
  try {
    file.info();
    FAIL() << "cell accepted";
  } catch (const FileError& e) {
    EXPECT_EQ(e.message(), "Cannot read file info.");
    EXPECT_EQ(e.cause(), "nocell.cif: the first data block has no numeric _cell_length_a ... _cell_angle_gamma");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not found Cell info : cif_file.readinfo\n");
}

TEST(CIFFile, UnknownElementIsAtomDataError) {
  TempDir dir;
  // There is no type symbol column, so the element has to come from the label Q1, which matches
  // none. The cell is complete, which makes the atoms the only thing that can fail.
  write_file(dir / "x.cif", "data_x\n_cell_length_a 5\n_cell_length_b 5\n_cell_length_c 5\n_cell_angle_alpha 90\n"
                            "_cell_angle_beta 90\n_cell_angle_gamma 90\nloop_\n_atom_site_label\n_atom_site_fract_x\n"
                            "_atom_site_fract_y\n_atom_site_fract_z\nQ1 0 0 0\n");
  CIFFile file((dir / "x.cif").string());
  try {
    file.getatoms();
    FAIL() << "unknown element accepted";
  } catch (const FileError& e) {
    // The message tells this failure apart from a bad cell, which is reported as unreadable file
    // info.
    EXPECT_EQ(e.message(), "Cannot read atom data.");
  }
}
