/*
 * Turns the text of a chemical formula into a total molar mass and atom count, and converts
 * between number density and mass density. The parser's methods share one cursor: the formula is
 * cut into parts at separators, each part is an optional multiplier and a run of items, and a
 * parenthesised group re-enters the same item loop. Each level folds its result into the one above
 * through one checked addition. Malformed text and unusable numbers raise a ValueError, an unknown
 * symbol in a formula a KeyError. The density conversions do no parsing; the caller passes in the
 * mass and atom count.
 */
#include "computation/composition.hpp"

#include <cmath>
#include <fmt/format.h>
#include <string>
#include <unordered_map>

#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

// Molar masses in g/mol, the table the program has always used.
const std::unordered_map<std::string_view, double>& mass_table() {
  // Built on the first call and shared afterwards; the keys view string literals, which last as
  // long as the program.
  static const std::unordered_map<std::string_view, double> table{
      {"", 0.0},           {"H", 1.00794},      {"He", 4.002602},    {"Li", 6.941},        {"Be", 9.012182},
      {"B", 10.811},       {"C", 12.0107},      {"N", 14.0067},      {"O", 15.9994},       {"F", 18.9984032},
      {"Ne", 20.1797},     {"Na", 22.98976928}, {"Mg", 24.305},      {"Al", 26.9815386},   {"Si", 28.0855},
      {"P", 30.973762},    {"S", 32.065},       {"Cl", 35.453},      {"Ar", 39.948},       {"K", 39.0983},
      {"Ca", 40.078},      {"Sc", 44.955912},   {"Ti", 47.867},      {"V", 50.9415},       {"Cr", 51.9961},
      {"Mn", 54.938045},   {"Fe", 55.845},      {"Co", 58.933195},   {"Ni", 58.6934},      {"Cu", 63.546},
      {"Zn", 65.409},      {"Ga", 69.723},      {"Ge", 72.64},       {"As", 74.9216},      {"Se", 78.96},
      {"Br", 79.904},      {"Kr", 83.798},      {"Rb", 85.4678},     {"Sr", 87.62},        {"Y", 88.90585},
      {"Zr", 91.224},      {"Nb", 92.90638},    {"Mo", 95.94},       {"Tc", 98.9063},      {"Ru", 101.07},
      {"Rh", 102.9055},    {"Pd", 106.42},      {"Ag", 107.8682},    {"Cd", 112.411},      {"In", 114.818},
      {"Sn", 118.71},      {"Sb", 121.76},      {"Te", 127.6},       {"I", 126.90447},     {"Xe", 131.293},
      {"Cs", 132.9054519}, {"Ba", 137.327},     {"La", 138.90547},   {"Ce", 140.116},      {"Pr", 140.90465},
      {"Nd", 144.242},     {"Pm", 146.9151},    {"Sm", 150.36},      {"Eu", 151.964},      {"Gd", 157.25},
      {"Tb", 158.92535},   {"Dy", 162.5},       {"Ho", 164.93032},   {"Er", 167.259},      {"Tm", 168.93421},
      {"Yb", 173.04},      {"Lu", 174.967},     {"Hf", 178.49},      {"Ta", 180.9479},     {"W", 183.84},
      {"Re", 186.207},     {"Os", 190.23},      {"Ir", 192.217},     {"Pt", 195.084},      {"Au", 196.966569},
      {"Hg", 200.59},      {"Tl", 204.3833},    {"Pb", 207.2},       {"Bi", 208.9804},     {"Po", 208.9824},
      {"At", 209.9871},    {"Rn", 222.0176},    {"Fr", 223.0197},    {"Ra", 226.0254},     {"Ac", 227.0278},
      {"Th", 232.03806},   {"Pa", 231.03588},   {"U", 238.02891},    {"Np", 237.0482},     {"Pu", 244.0642},
      {"Am", 243.0614},    {"Cm", 247.0703},    {"Bk", 247.0703},    {"Cf", 251.0796},     {"Es", 252.0829},
      {"Fm", 257.0951},    {"Md", 258.0951},    {"No", 259.1009},    {"Lr", 262},          {"Rf", 267},
      {"Db", 268},         {"Sg", 271},         {"Bh", 270},         {"Hs", 269},          {"Mt", 278},
      {"Ds", 281},         {"Rg", 281},         {"Cn", 285},         {"Nh", 284},          {"Fl", 289},
      {"Mc", 289},         {"Lv", 292},         {"Ts", 294},         {"Og", 294}};
  return table;
}

// Plain ASCII ranges, independent of the locale, so the bytes of a UTF-8 character never count as
// letters or digits.
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Recursive descent over the formula text. Masses are summed in the order the
// atoms appear (a group's total times its count), which for formulas without
// nesting is the plain left-to-right sum.
class FormulaParser {
 public:
  // The text is borrowed, so it must outlive the parser.
  explicit FormulaParser(std::string_view text) : text_(text) {}

  FormulaUnit parse() {
    FormulaUnit total;
    // Empty text yields the default unit, while a lone space fails as an unexpected character.
    if (text_.empty()) return total;
    add(total, part(), 1);
    while (pos_ < text_.size()) {
      if (!separator()) fail("unexpected character");
      if (pos_ >= text_.size()) fail("nothing after the separator");
      add(total, part(), 1);
    }
    return total;
  }

 private:
  void add(FormulaUnit& into, const FormulaUnit& unit, long count) const {
    // Widened before multiplying: at most 1e9 atoms times a count of at most 1e6 fits in 64 bits,
    // and the limit below keeps the cast back to int in range. "(C1000000)1000" just passes; a
    // count of 1001 fails.
    const long long atoms = static_cast<long long>(into.atoms) + static_cast<long long>(unit.atoms) * count;
    if (atoms > 1000000000LL) fail("too many atoms");  // nested counts multiply
    into.molar_mass += unit.molar_mass * static_cast<double>(count);
    into.atoms = static_cast<int>(atoms);
  }

  [[noreturn]] void fail(const char* what) const {
    // The position is the cursor's, counted from 1 in bytes, so a middle dot before it counts
    // twice. "H0" reports position 3 because the digits are already consumed.
    throw core::ValueError(fmt::format("Cannot parse formula '{}': {} at position {}", text_, what, pos_ + 1));
  }

  // "·" (UTF-8 middle dot), "." or "*" between the parts of an adduct.
  bool separator() {
    // Callers make sure the cursor is before the end; substr then shortens itself at the last
    // byte.
    if (text_.substr(pos_, 2) == "\xC2\xB7") {
      pos_ += 2;
      return true;
    }
    if (text_[pos_] == '.' || text_[pos_] == '*') {
      ++pos_;
      return true;
    }
    return false;
  }

  // Digits as a count; absent without digits. Zero and absurd counts are refused.
  std::optional<long> count() {
    if (pos_ >= text_.size() || !is_digit(text_[pos_])) return std::nullopt;
    long value = 0;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      value = value * 10 + (text_[pos_++] - '0');
      // Tested after each digit, so value never exceeds 10000009 and cannot overflow even a 32-bit
      // long.
      if (value > 1000000) fail("count too large");
    }
    if (value == 0) fail("a count of zero");
    return value;
  }

  FormulaUnit part() {
    // A leading count multiplies the whole part: "2H2O" is 2 x 3 = 6 atoms. In "CuSO4.5H2O" the
    // dot is a separator and the 5 a multiplier, giving 6 + 15 = 21 atoms; "H2.5" fails for lack
    // of an element.
    const long multiplier = count().value_or(1);
    FormulaUnit unit = sequence(false);
    FormulaUnit out;
    add(out, unit, multiplier);
    return out;
  }

  // Items up to the end, a separator, or (inside a group) the closing parenthesis.
  FormulaUnit sequence(bool in_group) {
    FormulaUnit unit;
    bool any = false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == ')') {
        if (!in_group) fail("')' without '('");
        // The parenthesis stays unread; the call that opened the group checks and consumes it.
        break;
      }
      if (c == '(') {
        ++pos_;
        FormulaUnit inner = sequence(true);
        if (pos_ >= text_.size() || text_[pos_] != ')') fail("'(' without ')'");
        ++pos_;
        // For "Ca(OH)2" the inner unit has 2 atoms, so this adds 4 to the 1 already counted.
        add(unit, inner, count().value_or(1));
      } else if (is_upper(c) || is_lower(c)) {
        // A lower-case start is read as a symbol too, so that it fails as an
        // unknown element ("si" is not "Si").
        const std::size_t start = pos_++;
        while (pos_ < text_.size() && is_lower(text_[pos_])) ++pos_;
        // Lower-case letters are taken greedily: "Co" is one symbol, "CO" two.
        const std::string_view symbol = text_.substr(start, pos_ - start);
        const auto it = mass_table().find(symbol);
        if (it == mass_table().end())
          throw core::KeyError(fmt::format("Unknown element '{}' in formula '{}'", symbol, text_));
        FormulaUnit atom{it->second, 1};
        add(unit, atom, count().value_or(1));
      } else if (c == '.' || c == '*' || text_.substr(pos_, 2) == "\xC2\xB7") {
        if (in_group) fail("a separator inside parentheses");
        // Left for parse() to consume. A formula that starts with a separator ends here with no
        // item and fails below.
        break;
      } else {
        // Counts after symbols and groups and before parts are already consumed, so a digit gets
        // here only right after '(', as in "(2H)".
        fail(is_digit(c) ? "a count without an element" : "unexpected character");
      }
      any = true;
    }
    if (!any) fail(in_group ? "empty parentheses" : "no element");
    return unit;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

FormulaUnit molar_mass(std::string_view formula, std::optional<int> decimal_places) {
  FormulaUnit unit = FormulaParser(formula).parse();
  if (decimal_places) {
    const double scale = std::pow(10.0, *decimal_places);
    // Only the total is rounded, halves away from zero: with 2 places 18.01528 becomes 1801.528,
    // then 1802, then 18.02.
    unit.molar_mass = std::round(unit.molar_mass * scale) / scale;
  }
  return unit;
}

// The match is exact, including case, and an unknown symbol gives nullopt instead of an exception.
std::optional<double> element_molar_mass(std::string_view symbol) {
  const auto it = mass_table().find(symbol);
  if (it == mass_table().end()) return std::nullopt;
  return it->second;
}

double num2dense(double molar_mass, int atoms, double number_density) {
  if (!(std::isfinite(number_density) && number_density >= 0))
    throw core::ValueError(fmt::format("A number density must be a finite number >= 0, not {}.", number_density));
  if (atoms <= 0) throw core::ValueError("A density conversion needs a formula with at least one atom.");
  // Mass per atom times atoms per volume. A cubic centimetre holds 1e24 cubic ångströms: 18.01528
  // g/mol, 3 atoms and 0.1 atoms per cubic ångström give about 0.997 g/cm³.
  return molar_mass / (avogadro_constant * atoms) * number_density * 1e24;
}

double dens2num(double molar_mass, int atoms, double density) {
  if (!(std::isfinite(density) && density >= 0))
    throw core::ValueError(fmt::format("A density must be a finite number >= 0, not {}.", density));
  // Written as a negation so that NaN is refused too; the mass is a divisor below.
  if (!(molar_mass > 0)) throw core::ValueError("A density conversion needs a formula with a positive molar mass.");
  // The inverse of num2dense for the same mass and atom count.
  return avogadro_constant / molar_mass * density * 1e-24 * atoms;
}

}  // namespace vitrel::computation
