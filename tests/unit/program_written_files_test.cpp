// The small fixtures written by the real programs (LAMMPS: small_sio2.lammpstrj
// and .data; ASE: .rmc6f, .poscar, .xdatcar), all of one 24-atom cristobalite
// cell with tilts xy 1, xz 0.5, yz -0.8 (Angstrom; edges 7.16): every reader
// gives that cell and the same atoms in the same order.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::core::io::Symbols;
using vitrel::test::test_data;

TEST(ProgramWrittenFiles, EveryFormatGivesTheSameCellAndAtoms) {
  const Mat3 lattice = (Mat3() << 7.16, 1.0, 0.5, 0, 7.16, -0.8, 0, 0, 7.16).finished();
  std::optional<Positions> first;
  for (const char* name : {"small_sio2.lammpstrj", "small_sio2.data", "small_sio2.rmc6f", "small_sio2.poscar",
                           "small_sio2.xdatcar"}) {
    SCOPED_TRACE(name);
    auto reader = File::open(test_data(name).string());
    const auto guess = reader->guess_type_symbols();  // the data file's masses
    const Symbols symbols = guess ? Symbols(guess->symbols) : Symbols(std::vector<std::string>{"Si", "O"});
    const Atoms atoms = reader->getatoms(0, symbols);
    ASSERT_EQ(atoms.number, 24);
    EXPECT_EQ(atoms.elements_count, (std::vector<int>{16, 8}));  // O, Si
    const auto* box = atoms.volume->parallelepiped();
    // ASE writes 16 digits (rmc6f: 6 of the cell parameters), LAMMPS 17.
    EXPECT_TRUE(box->Minv.isApprox(lattice, 1e-6)) << box->Minv;
    // Fractional positions of the same atom agree modulo 1 across the files.
    Positions f(24, 3);
    for (int i = 0; i < 24; ++i) f.row(i) = (box->M * atoms.positions.row(i).transpose()).transpose();
    if (!first) {
      first = f;
      continue;
    }
    for (int i = 0; i < 24; ++i)
      for (int k = 0; k < 3; ++k) {
        const double d = f(i, k) - (*first)(i, k);
        EXPECT_NEAR(d - std::round(d), 0.0, 1e-6) << "atom " << i;
      }
  }
}
