#pragma once
// Composition arithmetic: the molar mass and atom count of a chemical formula,
// and conversions between mass density (g/cm^3) and number density
// (atoms/A^3). Masses come from the program's own table of molar masses (the
// values it has always used; they differ slightly from the current IUPAC
// standard atomic weights of core/atomic_masses.hpp for some elements).
#include <optional>
#include <string_view>

namespace vitrel::computation {

inline constexpr double avogadro_constant = 6.02214076e23;  // per mol

struct FormulaUnit {
  double molar_mass = 0;  // g/mol
  int atoms = 0;          // atoms in one formula unit
};

// Grammar: a formula is parts joined by "·", "." or "*" (Na2O·2SiO2); a part
// is an optional leading multiplier and a sequence of items; an item is an
// element symbol (an upper-case letter and lower-case letters, looked up case
// sensitively) or a parenthesised formula part, either followed by an optional
// count (any number of digits). Blanks are not allowed. The empty formula is
// mass 0 and 0 atoms.
// Failures: ValueError "Cannot parse formula '...': <what> at position <k>"
// for a syntax error (unbalanced parenthesis, stray character, zero count);
// KeyError "Unknown element 'Xx' in formula '...'" for a symbol not in the table.
// With `decimal_places` the mass is rounded to that many decimals.
FormulaUnit molar_mass(std::string_view formula, std::optional<int> decimal_places = std::nullopt);

// Molar mass in g/mol of one element symbol (case sensitive); absent for a
// symbol not in the table. The empty symbol has mass 0.
std::optional<double> element_molar_mass(std::string_view symbol);

// Mass density in g/cm^3 for `number_density` atoms/A^3:
// M / (N_A n) * rho_N * 1e24. ValueError for a non-positive atom count.
double num2dense(double molar_mass, int atoms, double number_density);
// Number density in atoms/A^3 for `density` g/cm^3: N_A / M * rho * 1e-24 * n.
// ValueError for a non-positive molar mass.
double dens2num(double molar_mass, int atoms, double density);

}  // namespace vitrel::computation
