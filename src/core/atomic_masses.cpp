/*
 * Looks up atomic masses in a fixed table indexed directly by atomic number. The symbol overload
 * first turns its text into a number through the element table and then uses the number overload,
 * so the range check sits in one place. Both return nullopt instead of throwing when there is no
 * such element.
 */
#include "core/atomic_masses.hpp"

#include <array>

#include "core/element_table.hpp"

namespace vitrel::core {

namespace {

// IUPAC standard atomic weights (abridged/conventional values, IUPAC CIAAW
// 2021, Pure Appl. Chem. 94 (2022) 573); bracketed mass numbers for elements
// without a standard atomic weight.
constexpr std::array<double, 119> masses{
    0.0,  // no element
    1.008,        4.002602,    6.94,         9.0121831,   10.81,       12.011,      14.007,      15.999,
    18.998403162, 20.1797,     22.98976928,  24.305,      26.9815384,  28.085,      30.973761998, 32.06,
    35.45,        39.95,       39.0983,      40.078,      44.955907,   47.867,      50.9415,     51.9961,
    54.938043,    55.845,      58.933194,    58.6934,     63.546,      65.38,       69.723,      72.630,
    74.921595,    78.971,      79.904,       83.798,      85.4678,     87.62,       88.905838,   91.222,
    92.90637,     95.95,       97.0,         101.07,      102.90549,   106.42,      107.8682,    112.414,
    114.818,      118.710,     121.760,      127.60,      126.90447,   131.293,     132.90545196, 137.327,
    138.90547,    140.116,     140.90766,    144.242,     145.0,       150.36,      151.964,     157.249,
    158.925354,   162.500,     164.930329,   167.259,     168.934219,  173.045,     174.96669,   178.486,
    180.94788,    183.84,      186.207,      190.23,      192.217,     195.084,     196.966570,  200.592,
    204.38,       207.2,       208.98040,    209.0,       210.0,       222.0,       223.0,       226.0,
    227.0,        232.0377,    231.03588,    238.02891,   237.0,       244.0,       243.0,       247.0,
    247.0,        251.0,       252.0,        257.0,       258.0,       259.0,       262.0,       267.0,
    268.0,        269.0,       270.0,        269.0,       278.0,       281.0,       282.0,       285.0,
    286.0,        289.0,       290.0,        293.0,       294.0,       294.0,
};

}  // namespace

// Slot 0 of the table is a filler that makes the index equal the atomic number: 14 gives 28.085.
// The test keeps that 0.0 from being returned as a mass, and it must come before the cast, which
// would turn a negative number into a huge index.
std::optional<double> atomic_mass(int number) {
  if (number < 1 || number > 118) return std::nullopt;
  return masses[static_cast<std::size_t>(number)];
}

std::optional<double> atomic_mass(std::string_view symbol) {
  auto number = elements::find_number(symbol);
  // An unknown symbol ends here, because dereferencing an empty optional is undefined.
  if (!number) return std::nullopt;
  return atomic_mass(*number);
}

}  // namespace vitrel::core
