/*
 * Looks up chemical elements by symbol or by number and gives their names, colours and covalent
 * radii. A constant list of rows is turned, on first use, into one shared table with a hash map
 * from upper-case symbol to number and arrays indexed by that number. Symbol queries go through
 * find_number, which reports an unknown symbol as absent, or through number, which throws. Number
 * queries pass a range check before they index the arrays. The table does not change after it is
 * built, so the references handed out stay valid until the program ends.
 */
#include "core/element_table.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::core::elements {

namespace {

// A row does not hold its element number: the number is its position in the list, counted from 1.
// Inserting or removing a row in the middle therefore shifts the number of every later element.
struct Row {
  std::array<std::string_view, 2> keys;  // upper case; the last non-empty one is the symbol
  std::string_view name;
  Rgb color;
  double radius;  // covalent, Angstrom
};

// Element numbers 1 ... 119 in order; 119 is the cavity-centre pseudo-element.
constexpr Row rows[] = {
    {{"H", ""}, "Hydrogen", {255, 255, 255}, 0.31},  // 1
    {{"HE", ""}, "Helium", {217, 255, 255}, 0.28},  // 2
    {{"LI", ""}, "Lithium", {204, 128, 255}, 1.28},  // 3
    {{"BE", ""}, "Beryllium", {194, 255, 0}, 0.96},  // 4
    {{"B", ""}, "Boron", {255, 181, 181}, 0.84},  // 5
    {{"C", ""}, "Carbon", {144, 144, 144}, 0.76},  // 6
    {{"N", ""}, "Nitrogen", {48, 80, 248}, 0.71},  // 7
    {{"O", ""}, "Oxygen", {255, 13, 13}, 0.66},  // 8
    {{"F", ""}, "Fluorine", {144, 224, 80}, 0.57},  // 9
    {{"NE", ""}, "Neon", {179, 227, 245}, 0.58},  // 10
    {{"NA", ""}, "Sodium", {171, 92, 242}, 1.66},  // 11
    {{"MG", ""}, "Magnesium", {138, 255, 0}, 1.41},  // 12
    {{"AL", ""}, "Aluminium", {191, 166, 166}, 1.21},  // 13
    {{"SI", ""}, "Silicon", {240, 200, 160}, 1.11},  // 14
    {{"P", ""}, "Phosphorus", {255, 128, 0}, 1.07},  // 15
    {{"S", ""}, "Sulfur", {255, 255, 48}, 1.05},  // 16
    {{"CL", ""}, "Chlorine", {31, 240, 31}, 1.02},  // 17
    {{"AR", ""}, "Argon", {128, 209, 227}, 1.06},  // 18
    {{"K", ""}, "Potassium", {143, 64, 212}, 2.03},  // 19
    {{"CA", ""}, "Calcium", {61, 225, 0}, 1.76},  // 20
    {{"SC", ""}, "Scandium", {230, 230, 230}, 1.7},  // 21
    {{"TI", ""}, "Titanium", {191, 194, 199}, 1.6},  // 22
    {{"V", ""}, "Vanadium", {166, 166, 171}, 1.53},  // 23
    {{"CR", ""}, "Chromium", {138, 153, 199}, 1.39},  // 24
    {{"MN", ""}, "Manganese", {156, 122, 199}, 1.39},  // 25
    {{"FE", ""}, "Iron", {224, 102, 51}, 1.32},  // 26
    {{"CO", ""}, "Cobalt", {240, 144, 160}, 1.26},  // 27
    {{"NI", ""}, "Nickel", {80, 208, 80}, 1.24},  // 28
    {{"CU", ""}, "Copper", {200, 128, 51}, 1.32},  // 29
    {{"ZN", ""}, "Zinc", {125, 128, 176}, 1.22},  // 30
    {{"GA", ""}, "Gallium", {194, 143, 143}, 1.22},  // 31
    {{"GE", ""}, "Germanium", {102, 143, 143}, 1.2},  // 32
    {{"AS", ""}, "Arsenic", {189, 128, 227}, 1.19},  // 33
    {{"SE", ""}, "Selenium", {225, 161, 0}, 1.2},  // 34
    {{"BR", ""}, "Bromine", {166, 41, 41}, 1.2},  // 35
    {{"KR", ""}, "Krypton", {92, 184, 209}, 1.16},  // 36
    {{"RB", ""}, "Rubidium", {112, 46, 176}, 2.2},  // 37
    {{"SR", ""}, "Strontium", {0, 255, 0}, 1.95},  // 38
    {{"Y", ""}, "Yttrium", {148, 255, 255}, 1.9},  // 39
    {{"ZR", ""}, "Zirconium", {148, 224, 224}, 1.75},  // 40
    {{"NB", ""}, "Niobium", {115, 194, 201}, 1.64},  // 41
    {{"MO", ""}, "Molybdenum", {84, 181, 181}, 1.54},  // 42
    {{"TC", ""}, "Technetium", {59, 158, 158}, 1.47},  // 43
    {{"RU", ""}, "Ruthenium", {36, 143, 143}, 1.46},  // 44
    {{"RH", ""}, "Rhodium", {10, 125, 140}, 1.42},  // 45
    {{"PD", ""}, "Palladium", {0, 105, 133}, 1.39},  // 46
    {{"AG", ""}, "Silver", {192, 192, 192}, 1.45},  // 47
    {{"CD", ""}, "Cadmium", {255, 217, 143}, 1.44},  // 48
    {{"IN", ""}, "Indium", {166, 117, 115}, 1.42},  // 49
    {{"SN", ""}, "Tin", {102, 128, 128}, 1.39},  // 50
    {{"SB", ""}, "Antimony", {158, 99, 181}, 1.39},  // 51
    {{"TE", ""}, "Tellurium", {212, 122, 0}, 1.38},  // 52
    {{"I", ""}, "Iodine", {148, 0, 148}, 1.39},  // 53
    {{"XE", ""}, "Xenon", {66, 158, 176}, 1.4},  // 54
    {{"CS", ""}, "Caesium", {87, 23, 143}, 2.44},  // 55
    {{"BA", ""}, "Barium", {0, 201, 0}, 2.15},  // 56
    {{"LA", ""}, "Lanthanum", {112, 212, 255}, 2.07},  // 57
    {{"CE", ""}, "Cerium", {255, 255, 199}, 2.04},  // 58
    {{"PR", ""}, "Praseodymium", {217, 225, 199}, 2.03},  // 59
    {{"ND", ""}, "Neodymium", {199, 225, 199}, 2.01},  // 60
    {{"PM", ""}, "Promethium", {163, 225, 199}, 1.99},  // 61
    {{"SM", ""}, "Samarium", {143, 225, 199}, 1.98},  // 62
    {{"EU", ""}, "Europium", {97, 225, 199}, 1.98},  // 63
    {{"GD", ""}, "Gadolinium", {69, 225, 199}, 1.96},  // 64
    {{"TB", ""}, "Terbium", {48, 225, 199}, 1.94},  // 65
    {{"DY", ""}, "Dysprosium", {31, 225, 199}, 1.92},  // 66
    {{"HO", ""}, "Holmium", {0, 225, 156}, 1.92},  // 67
    {{"ER", ""}, "Erbium", {0, 230, 117}, 1.89},  // 68
    {{"TM", ""}, "Thulium", {0, 212, 82}, 1.9},  // 69
    {{"YB", ""}, "Ytterbium", {0, 191, 56}, 1.87},  // 70
    {{"LU", ""}, "Lutetium", {0, 171, 36}, 1.87},  // 71
    {{"HF", ""}, "Hafnium", {77, 194, 255}, 1.75},  // 72
    {{"TA", ""}, "Tantalum", {77, 166, 255}, 1.7},  // 73
    {{"W", ""}, "Tungsten", {33, 148, 214}, 1.62},  // 74
    {{"RE", ""}, "Rhenium", {38, 125, 171}, 1.51},  // 75
    {{"OS", ""}, "Osmium", {38, 102, 150}, 1.44},  // 76
    {{"IR", ""}, "Iridium", {23, 84, 135}, 1.41},  // 77
    {{"PT", ""}, "Platinum", {208, 208, 224}, 1.36},  // 78
    {{"AU", ""}, "Gold", {255, 209, 35}, 1.36},  // 79
    {{"HG", ""}, "Mercury", {184, 184, 208}, 1.32},  // 80
    {{"TL", ""}, "Thallium", {166, 84, 77}, 1.45},  // 81
    {{"PB", ""}, "Lead", {87, 89, 97}, 1.46},  // 82
    {{"BI", ""}, "Bismuth", {158, 79, 181}, 1.48},  // 83
    {{"PO", ""}, "Polonium", {171, 92, 0}, 1.4},  // 84
    {{"AT", ""}, "Astatine", {117, 79, 69}, 1.5},  // 85
    {{"RN", ""}, "Radon", {66, 130, 150}, 1.5},  // 86
    {{"FR", ""}, "Francium", {66, 0, 102}, 2.6},  // 87
    {{"RA", ""}, "Radium", {0, 125, 0}, 2.21},  // 88
    {{"AC", ""}, "Actinium", {112, 171, 250}, 2.15},  // 89
    {{"TH", ""}, "Thorium", {0, 186, 255}, 2.06},  // 90
    {{"PA", ""}, "Protactinium", {0, 161, 255}, 2.0},  // 91
    {{"U", ""}, "Uranium", {0, 143, 255}, 1.96},  // 92
    {{"NP", ""}, "Neptunium", {0, 128, 255}, 1.9},  // 93
    {{"PU", ""}, "Plutonium", {0, 107, 255}, 1.87},  // 94
    {{"AM", ""}, "Americium", {84, 92, 242}, 1.8},  // 95
    {{"CM", ""}, "Curium", {120, 92, 227}, 1.69},  // 96
    {{"BK", ""}, "Berkelium", {138, 79, 227}, 1.6},  // 97
    {{"CF", ""}, "Californium", {161, 54, 212}, 1.6},  // 98
    {{"ES", ""}, "Einsteinium", {179, 31, 212}, 1.6},  // 99
    {{"FM", ""}, "Fermium", {179, 31, 186}, 1.6},  // 100
    {{"MD", ""}, "Mendelevium", {179, 13, 166}, 1.6},  // 101
    {{"NO", ""}, "Nobelium", {189, 13, 135}, 1.6},  // 102
    {{"LR", ""}, "Lawrencium", {199, 0, 102}, 1.6},  // 103
    {{"RF", ""}, "Rutherfordium", {204, 0, 89}, 1.6},  // 104
    {{"DB", ""}, "Dubnium", {209, 0, 79}, 1.6},  // 105
    {{"SG", ""}, "Seaborgium", {217, 0, 69}, 1.6},  // 106
    {{"BH", ""}, "Bohrium", {224, 0, 56}, 1.6},  // 107
    {{"HS", ""}, "Hassium", {230, 0, 46}, 1.6},  // 108
    {{"MT", ""}, "Meitnerium", {235, 0, 38}, 1.6},  // 109
    {{"DS", ""}, "Darmstadtium", {255, 0, 255}, 1.6},  // 110
    {{"RG", ""}, "Roentgenium", {255, 0, 255}, 1.6},  // 111
    {{"CN", "UUB"}, "Copernicium", {255, 0, 255}, 1.6},  // 112
    {{"UUT", ""}, "Ununtrium", {255, 0, 255}, 1.6},  // 113
    {{"UUQ", ""}, "Ununquadium", {255, 0, 255}, 1.6},  // 114
    {{"UUP", ""}, "Ununpentium", {255, 0, 255}, 1.6},  // 115
    {{"UUH", ""}, "Ununhexium", {255, 0, 255}, 1.6},  // 116
    {{"UUS", ""}, "Ununseptium", {255, 0, 255}, 1.6},  // 117
    {{"UUO", ""}, "Ununoctium", {255, 0, 255}, 1.6},  // 118
    {{"CV", ""}, "Cavity center", {0, 0, 0}, 1.6},  // 119
};

// The lookup form of the rows. The four arrays run in parallel and share the element number as
// index, so a number found in the map reads the matching entry of each.
struct Table {
  // Holds every key of a row, so both "CN" and "UUB" lead to 112.
  std::unordered_map<std::string, int> numbers;
  std::vector<std::string> names, symbols;
  std::vector<Rgb> colors;
  std::vector<double> radii;

  // One slot more than max_number lets element numbers index directly, without subtracting 1. No
  // row fills slot 0, which keeps an empty name and symbol, black and radius 0. The loop below
  // writes without a range check, so max_number must be at least the number of rows.
  Table() : names(max_number + 1), symbols(max_number + 1), colors(max_number + 1, Rgb{0, 0, 0}),
            radii(max_number + 1, 0.0) {
    int number = 0;
    for (const Row& row : rows) {
      // Incremented before use, so the first row, hydrogen, gets number 1.
      ++number;
      // Registration in number order: a number with two keys keeps the later one as its symbol.
      for (std::string_view key : row.keys) {
        // An unused second key must not be registered: it would make an empty symbol findable and
        // overwrite the real one.
        if (key.empty()) continue;
        // emplace keeps an existing entry, so a key that appeared in two rows would stay with the
        // lower number.
        numbers.emplace(std::string(key), number);
        // Assigned for each key in turn: for 112 this is first "CN" and then "UUB", which remains.
        symbols[static_cast<std::size_t>(number)] = std::string(key);
      }
      names[static_cast<std::size_t>(number)] = std::string(row.name);
      colors[static_cast<std::size_t>(number)] = row.color;
      radii[static_cast<std::size_t>(number)] = row.radius;
    }
  }
};

const Table& table() {
  // Built on the first call; the language guarantees that concurrent first calls construct it only
  // once.
  static const Table instance;
  return instance;
}

// Turns an element number into an array index. The accessors below index with operator[], which
// does not check its range, so this check is what turns a bad number into an IndexError. Number 0
// passes and reads the unfilled slot.
std::size_t slot(int number) {
  if (number < 0 || number > max_number)
    throw IndexError(fmt::format("Element number {} is outside the table (0 ... {})", number, max_number));
  return static_cast<std::size_t>(number);
}

}  // namespace

// Ignores case by raising the symbol to upper case, the form of the keys: "si" and "Si" both
// become "SI" and give 14. Nothing is trimmed, so " Si" with a leading blank is not found, and
// neither is an empty symbol.
std::optional<int> find_number(std::string_view symbol) {
  std::string key(symbol);
  // The unsigned char parameter matters: std::toupper is undefined for negative values, which a
  // plain char may hold for bytes from 0x80 up.
  std::transform(key.begin(), key.end(), key.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  const auto& numbers = table().numbers;
  const auto it = numbers.find(key);
  if (it == numbers.end()) return std::nullopt;
  return it->second;
}

// The throwing counterpart of find_number, for callers that cannot go on without an element.
int number(std::string_view symbol) {
  if (const auto n = find_number(symbol)) return *n;
  // The symbol comes from a file: keep the message printable.
  std::string shown;
  // substr accepts a symbol shorter than 16 characters, even an empty one. The cut bounds the
  // message: with every byte escaped to four characters, at most 64 are shown.
  for (char c : symbol.substr(0, 16)) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes outside printable ASCII appear as hexadecimal escapes: a newline becomes \x0a, and a
    // two-byte UTF-8 letter becomes two escapes.
    shown += (u >= 0x20 && u < 0x7f) ? std::string(1, c) : fmt::format("\\x{:02x}", u);
  }
  throw KeyError(fmt::format("Unknown element symbol '{}'", shown));
}

// The reference points into the shared table, so it stays valid after the call; the same holds for
// color and symbol.
const std::string& name(int number) { return table().names[slot(number)]; }
const Rgb& color(int number) { return table().colors[slot(number)]; }
double radius(int number) { return table().radii[slot(number)]; }
// Gives the stored upper-case key, "SI" for 14 and "UUB" for 112; standard_symbol produces the
// mixed-case spelling.
const std::string& symbol(int number) { return table().symbols[slot(number)]; }

// Goes from symbol to number to radius: "Si" gives 14 and then 1.11. An unknown symbol throws
// KeyError from number.
double covalent_radius(std::string_view symbol) { return radius(number(symbol)); }

// The sum of both covalent radii in Angstrom: Si and O give 1.11 + 0.66 = 1.77. The order of the
// symbols does not matter, and either one being unknown throws KeyError.
double default_bond_length(std::string_view a, std::string_view b) { return covalent_radius(a) + covalent_radius(b); }

// Respells a known symbol with a capital first letter and the rest in lower case: "SI" and "si"
// become "Si". Only the case changes, so an alternative key is kept: "CN" becomes "Cn", not the
// symbol stored for 112.
std::string standard_symbol(std::string_view symbol) {
  std::string result(symbol);
  // Unknown symbols come back exactly as given, so a label that is not an element keeps its
  // spelling.
  if (!find_number(symbol)) return result;
  for (std::size_t k = 0; k < result.size(); ++k) {
    // Converted to unsigned char for the same reason as in find_number, as std::tolower has the
    // same restriction.
    const auto c = static_cast<unsigned char>(result[k]);
    result[k] = static_cast<char>(k == 0 ? std::toupper(c) : std::tolower(c));
  }
  return result;
}

}  // namespace vitrel::core::elements
