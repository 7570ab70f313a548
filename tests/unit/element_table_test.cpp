/*
 * Checks the element table in both directions: from symbol to number without regard to case, and
 * from number to symbol, name, colour and radius. Unknown symbols must give KeyError, or an empty
 * result from find_number, while numbers outside the table give IndexError. Fixed rows pin known
 * entries, and a loop over the numbers confirms that the two directions agree.
 */
#include "core/element_table.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace elements = vitrel::core::elements;
using vitrel::core::IndexError;
using vitrel::core::KeyError;

TEST(ElementTable, SymbolLookupIgnoresCase) {
  // Several keys may share a number: cn and UUB both lead to 112.
  const std::pair<const char*, int> cases[] = {
      {"H", 1},    {"he", 2},  {"Si", 14}, {"SI", 14}, {"si", 14}, {"O", 8},   {"Fe", 26},
      {"cn", 112}, {"UUB", 112}, {"Uuo", 118}, {"CV", 119}, {"cv", 119}, {"U", 92},
  };
  for (const auto& [symbol, number] : cases) {
    EXPECT_EQ(elements::number(symbol), number) << symbol;
    EXPECT_EQ(elements::find_number(symbol), number) << symbol;
  }
}

TEST(ElementTable, UnknownSymbolsHaveNoEntry) {
  // "Si " shows that blanks are not trimmed, and the empty string must not match the empty symbol
  // of row 0.
  for (const char* symbol : {"X1", "atom", "", "Si ", "XX"}) {
    EXPECT_FALSE(elements::find_number(symbol)) << symbol;
    // A try block rather than EXPECT_THROW, because the message is examined too; ADD_FAILURE is
    // reached only if nothing was thrown.
    try {
      elements::number(symbol);
      ADD_FAILURE() << "no KeyError for '" << symbol << "'";
    } catch (const KeyError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + symbol + "'"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(elements::covalent_radius("X1"), KeyError);
}

TEST(ElementTable, RowsByNumber) {
  struct Row {
    int number;
    const char* symbol;
    const char* name;
    elements::Rgb color;
    double radius;
  };
  // Row 0 is a valid placeholder with empty text and zero radius, so looking it up must not throw.
  // Symbols come back in upper case.
  const Row rows[] = {
      {0, "", "", {0, 0, 0}, 0.0},
      {1, "H", "Hydrogen", {255, 255, 255}, 0.31},
      {8, "O", "Oxygen", {255, 13, 13}, 0.66},
      {14, "SI", "Silicon", {240, 200, 160}, 1.11},
      {20, "CA", "Calcium", {61, 225, 0}, 1.76},
      {55, "CS", "Caesium", {87, 23, 143}, 2.44},
      {87, "FR", "Francium", {66, 0, 102}, 2.6},
      {112, "UUB", "Copernicium", {255, 0, 255}, 1.6},  // the later of its two keys
      {118, "UUO", "Ununoctium", {255, 0, 255}, 1.6},
      {119, "CV", "Cavity center", {0, 0, 0}, 1.6},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(elements::symbol(row.number), row.symbol);
    EXPECT_EQ(elements::name(row.number), row.name);
    EXPECT_EQ(elements::color(row.number), row.color);
    EXPECT_EQ(elements::radius(row.number), row.radius);
  }
}

TEST(ElementTable, EverySymbolLeadsBackToItsNumber) {
  // Starts at 1 because the empty symbol of row 0 cannot be looked up.
  for (int n = 1; n <= elements::max_number; ++n) {
    EXPECT_EQ(elements::number(elements::symbol(n)), n);
    EXPECT_FALSE(elements::name(n).empty()) << n;
    EXPECT_GT(elements::radius(n), 0.0) << n;
  }
}

TEST(ElementTable, DefaultBondLengthIsSumOfCovalentRadii) {
  // 1.11 + 0.66 = 1.77, whatever the order or case of the symbols.
  EXPECT_DOUBLE_EQ(elements::default_bond_length("Si", "o"), 1.11 + 0.66);
  EXPECT_DOUBLE_EQ(elements::default_bond_length("O", "Si"), 1.11 + 0.66);
  EXPECT_DOUBLE_EQ(elements::default_bond_length("O", "O"), 2 * 0.66);
  EXPECT_THROW(elements::default_bond_length("Si", "X1"), KeyError);
}

TEST(ElementTable, NumbersOutsideTheTableAreIndexErrors) {
  // The valid numbers are 0 to 119, so -1 and 120 are the nearest ones outside.
  for (int n : {-1, 120, 1000}) {
    EXPECT_THROW(elements::name(n), IndexError) << n;
    EXPECT_THROW(elements::color(n), IndexError) << n;
    EXPECT_THROW(elements::radius(n), IndexError) << n;
    EXPECT_THROW(elements::symbol(n), IndexError) << n;
  }
}
