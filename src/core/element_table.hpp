#pragma once
// The compiled-in table of chemical elements: symbol -> element number, and per
// number the name, display colour and covalent radius. Number 119 ("CV") is the
// cavity-centre pseudo-element. Symbols are looked up case-insensitively.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vitrel::core::elements {

inline constexpr int max_number = 119;
using Rgb = std::array<std::uint8_t, 3>;

// Element number of a symbol ("Si", "SI", "si" -> 14); absent when unknown.
std::optional<int> find_number(std::string_view symbol);
// Element number of a symbol; throws KeyError naming the symbol when unknown.
int number(std::string_view symbol);

// Lookups by element number 0 ... 119 (slot 0 holds no element); they throw
// IndexError outside that range.
const std::string& name(int number);      // "" for slot 0
const Rgb& color(int number);
double radius(int number);                  // covalent radius, Angstrom
const std::string& symbol(int number);     // upper case; "UUB" for 112, "" for 0

// A known symbol in its standard capitalisation ("SI", "si" -> "Si", "UUB" ->
// "Uub"), so that one element never becomes two kinds; unknown symbols are
// returned unchanged (building a record from them fails later, naming them).
std::string standard_symbol(std::string_view symbol);

// Convenience: covalent radius of a symbol (throws KeyError when unknown).
double covalent_radius(std::string_view symbol);

// The bond length a pair gets until the user sets one: the sum of the two
// covalent radii (KeyError for an unknown symbol).
double default_bond_length(std::string_view a, std::string_view b);

}  // namespace vitrel::core::elements
