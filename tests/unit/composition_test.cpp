// Molar masses and atom counts of formulas, worked out by hand from the mass
// table (H 1.00794, B 10.811, C 12.0107, O 15.9994, F 18.9984032, Na
// 22.98976928, Si 28.0855, S 32.065, Ca 40.078, Fe 55.845), density
// conversions, and the errors of formulas that do not parse.
#include "computation/composition.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace vitrel::computation {
namespace {

// Checks mass and atom count together. A number after a separator multiplies the whole part behind
// it: Na2O·2SiO2 has 3 + 2 * 3 = 9 atoms. Nested group counts multiply, so Ca((OH)2)3 has 1 + 6 *
// 2 = 13.
TEST(MolarMass, Formulas) {
  struct Case {
    const char* formula;
    double mass;
    int atoms;
  };
  for (const Case c : {
           Case{"", 0.0, 0},
           Case{"H", 1.00794, 1},
           Case{"H2O", 2 * 1.00794 + 15.9994, 3},                       // 18.01528
           Case{"SiO2", 28.0855 + 2 * 15.9994, 3},                      // 60.0843
           Case{"B2O3", 2 * 10.811 + 3 * 15.9994, 5},                   // 69.6202
           Case{"Na2O·2SiO2", 2 * 22.98976928 + 15.9994 + 2 * (28.0855 + 2 * 15.9994), 9},
           Case{"Na2O.2SiO2", 2 * 22.98976928 + 15.9994 + 2 * (28.0855 + 2 * 15.9994), 9},
           Case{"Na2Si2O5", 2 * 22.98976928 + 2 * 28.0855 + 5 * 15.9994, 9},  // the same glass
           Case{"Ca(OH)2", 40.078 + 2 * (15.9994 + 1.00794), 5},        // 74.09268
           Case{"Fe2O3", 2 * 55.845 + 3 * 15.9994, 5},                  // 159.6882
           Case{"H2SO4", 2 * 1.00794 + 32.065 + 4 * 15.9994, 7},        // 98.07848
           Case{"C12H22O11", 12 * 12.0107 + 22 * 1.00794 + 11 * 15.9994, 45},  // counts of two digits
           Case{"Ca((OH)2)3", 40.078 + 6 * (15.9994 + 1.00794), 13},   // nested groups
           Case{"SI", 32.065 + 126.90447, 2},                           // sulfur and iodine, not silicon
       }) {
    const FormulaUnit unit = molar_mass(c.formula);
    EXPECT_NEAR(unit.molar_mass, c.mass, 1e-9) << c.formula;
    EXPECT_EQ(unit.atoms, c.atoms) << c.formula;
  }
  const double fluorinated = molar_mass("CF3OCF(CF3)CF2OCF2OCF3").molar_mass;
  // The formula adds up to C6F14O3, about 386.04, with a group in parentheses that has no count
  // and so counts once.
  EXPECT_GT(fluorinated, 386.0);
  EXPECT_LT(fluorinated, 386.1);
  // The second argument is the number of decimals to round to: 98.07848 becomes 98.08.
  EXPECT_DOUBLE_EQ(molar_mass("H2SO4", 2).molar_mass, 98.08);
}

// Positions count from 1, and an error found at the end of the text points one past it, as
// position 6 does for the five characters of 'Si(O2'. In the last case the inner group already
// holds 1000000 * 1000000 atoms, so parsing stops at position 19, before the outermost count is
// read.
TEST(MolarMass, FormulasThatDoNotParse) {
  struct Case {
    const char* formula;
    const char* message;
  };
  for (const Case c : {Case{"Si(O2", "Cannot parse formula 'Si(O2': '(' without ')' at position 6"},
                       Case{"SiO2)", "Cannot parse formula 'SiO2)': ')' without '(' at position 5"},
                       Case{"Si O2", "Cannot parse formula 'Si O2': unexpected character at position 3"},
                       Case{"2", "Cannot parse formula '2': no element at position 2"},
                       Case{"()", "Cannot parse formula '()': empty parentheses at position 2"},
                       Case{"SiO0", "Cannot parse formula 'SiO0': a count of zero at position 5"},
                       Case{"Na2O.", "Cannot parse formula 'Na2O.': nothing after the separator at position 6"},
                       Case{"((H1000000)1000000)1000000",
                            "Cannot parse formula '((H1000000)1000000)1000000': too many atoms at position 19"}}) {
    try {
      molar_mass(c.formula);
      // Records the failure without leaving the test, so the remaining formulas are still tried.
      ADD_FAILURE() << c.formula << " parsed";
    } catch (const core::ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // An unknown symbol is a KeyError, apart from the ValueError for bad syntax. Sx is taken as one
  // symbol, not as sulfur followed by a stray letter.
  for (const char* unknown : {"Xx2", "si", "Sx", "Q"}) EXPECT_THROW(molar_mass(unknown), core::KeyError) << unknown;
  try {
    molar_mass("SiXq2");
  } catch (const core::KeyError& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown element 'Xq' in formula 'SiXq2'");
  }
}

TEST(Density, ConversionsBothWays) {
  const FormulaUnit silica = molar_mass("SiO2");
  // 6.02214076e23 / 60.0843 * 2.2e-24 * 3 = 0.066151...
  const double n = dens2num(silica.molar_mass, silica.atoms, 2.2);
  // The number density is Avogadro's number * density * atoms / molar mass, times 1e-24 to go from
  // cubic centimetres to cubic ångströms; 6.02214076e23 * 1e-24 is the 6.02214076 / 10 written
  // here.
  EXPECT_NEAR(n, 6.02214076 * 2.2 * 3 / 60.0843 / 10, 1e-12);
  EXPECT_NEAR(n, 0.0662, 1e-4);
  EXPECT_NEAR(num2dense(silica.molar_mass, silica.atoms, n), 2.2, 1e-12);
  // Zero mass and zero atoms are rejected in both directions, since num2dense would divide by the
  // atom count and dens2num by the mass.
  EXPECT_THROW(num2dense(0.0, 0, 0.07), core::ValueError);
  EXPECT_THROW(dens2num(0.0, 0, 2.2), core::ValueError);
  EXPECT_EQ(element_molar_mass("Si"), 28.0855);
  EXPECT_EQ(element_molar_mass(""), 0.0);
  // A single symbol is matched with its case, so SI is not silicon, and unlike in a formula it is
  // not split into S and I.
  EXPECT_FALSE(element_molar_mass("SI"));
}

}  // namespace
}  // namespace vitrel::computation
