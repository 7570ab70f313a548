/*
 * Turns the "atoms", "bonds" and "poly" sections of an ini file into the optional parts of
 * ParameterConfiguration and back again. Text goes through small converters that throw on bad
 * input: read() runs them inside read_part, which prints the error and goes on to the next
 * section, while write() lets errors reach the caller. A section absent from the file leaves its
 * part as it was, possibly empty, yet write() needs the three parts present, so a caller may have
 * to run the init methods between the two. The bond table is also searched here for the distance
 * limits of a pair.
 */
#include "config/parameter_configuration.hpp"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "config/ini_file.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::config {

namespace {

// Error texts in the form users of the original tools know (Python's wording).
[[noreturn]] void missing(const std::string& key) { throw std::out_of_range(fmt::format("'{}'", key)); }

// The reference points into the section's own storage, so the section must outlive it and stay
// unchanged while it is in use.
const IniValue& value_of(const IniSection& section, const std::string& key) {
  const IniValue* value = section.find(key);
  if (!value) missing(key);
  return *value;
}

// A single text becomes a list of one, so callers that accept lists need no separate case for a
// lone value.
std::vector<std::string> as_list(const IniValue& value) {
  if (const auto* list = std::get_if<std::vector<std::string>>(&value)) return *list;
  return {std::get<std::string>(value)};
}

// A list is refused even when it has one element; the key is passed along purely for the error
// text.
const std::string& as_text(const IniValue& value, const std::string& key) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  throw std::invalid_argument(fmt::format("'{}' holds a list, a single value was expected", key));
}

double to_number(const std::string& text) {
  auto number = util::parse_double(text);
  if (!number) throw std::invalid_argument(fmt::format("could not convert string to float: '{}'", text));
  return *number;
}

// The range test comes before the cast because narrowing an oversized number would change it
// without notice. 2147483648 therefore fails with the same message as text that is no integer.
int to_integer(const std::string& text) {
  auto number = util::parse_integer(text);
  if (!number || *number < std::numeric_limits<int>::min() || *number > std::numeric_limits<int>::max())
    throw std::invalid_argument(fmt::format("invalid literal for int() with base 10: '{}'", text));
  return static_cast<int>(*number);
}

// Exactly three entries are required; a lone text arrives as a list of one and fails with "got 1".
Rgb255 to_rgb(const IniValue& value) {
  const auto list = as_list(value);
  if (list.size() != 3) throw std::invalid_argument(fmt::format("expected 3 values (r, g, b), got {}", list.size()));
  return {to_integer(list[0]), to_integer(list[1]), to_integer(list[2])};
}

double number_of(const IniSection& section, const std::string& key) {
  return to_number(as_text(value_of(section, key), key));
}

IniValue rgb_value(const Rgb255& rgb) {
  return std::vector<std::string>{std::to_string(rgb[0]), std::to_string(rgb[1]), std::to_string(rgb[2])};
}

// Returns a reference to a static string, so it stays valid after the call. parse_boolean_word
// ignores case and so reads both words back.
const std::string& bool_text(bool value) {
  static const std::string yes = "True", no = "False";
  return value ? yes : no;
}

// The number of values decides their meaning: ("1.2", "2.0", "True") gives minimum 1.2 and maximum
// 2.0, while ("2.0", "False") gives maximum 2.0 and leaves the minimum unset rather than zero.
BondParameter to_bond_parameter(const IniValue& value) {
  const auto list = as_list(value);
  BondParameter p;
  if (list.size() == 3) {  // minimum, maximum, enabled
    p.minimum = to_number(list[0]);
    p.maximum = to_number(list[1]);
    p.enabled = parse_boolean_word(list[2]);
  } else if (list.size() == 2) {  // maximum, enabled
    p.maximum = to_number(list[0]);
    p.enabled = parse_boolean_word(list[1]);
  } else {
    throw std::invalid_argument(
        fmt::format("a bond entry needs (maximum, enabled) or (minimum, maximum, enabled), got {} values", list.size()));
  }
  return p;
}

// Runs one part of the reading; an error ends that part with a printed line.
template <typename Step>
void read_part(const char* label, Step&& step) {
  // Nothing is rolled back: values assigned before the error keep their new content, and those
  // after it keep their old one.
  try {
    step();
  } catch (const std::exception& e) {
    util::messages::print_text(fmt::format("param ini. {} : {}", label, e.what()));
  }
}

}  // namespace

// The whole word has to match, with no trimming, so "TRUE" is accepted but " true" throws.
bool parse_boolean_word(const std::string& word) {
  std::string lower = word;
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold for non-ASCII text.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* t : {"y", "yes", "t", "true", "on", "1"})
    if (lower == t) return true;
  for (const char* f : {"n", "no", "f", "false", "off", "0"})
    if (lower == f) return false;
  throw std::invalid_argument(fmt::format("Not a boolean: '{}'", word));
}

// The given order is tried first, so ("O", "Si") finds "Si-O" when there is no "O-Si"; if both
// exist, "O-Si" wins.
double BondParameters::get_max_length(const std::string& s1, const std::string& s2) const {
  auto it = elems_param.find(s1 + "-" + s2);
  if (it == elems_param.end()) it = elems_param.find(s2 + "-" + s1);
  if (it == elems_param.end()) {
    util::messages::print_text(fmt::format("Warning : wrong bond pair (max) {} {}", s1, s2));
    throw std::out_of_range(fmt::format("no bond entry for {}-{}", s1, s2));
  }
  return it->second.maximum;
}

double BondParameters::get_min_length(const std::string& s1, const std::string& s2) const {
  auto it = elems_param.find(s1 + "-" + s2);
  if (it == elems_param.end()) it = elems_param.find(s2 + "-" + s1);
  if (it == elems_param.end()) {
    util::messages::print_text(fmt::format("Warning : wrong bond pair (min) {} {}", s1, s2));
    throw std::out_of_range(fmt::format("no bond entry for {}-{}", s1, s2));
  }
  // An entry stored without a minimum puts no lower limit on the pair, hence 0.
  return it->second.minimum.value_or(0.0);
}

// Disabled entries count too, and an empty table gives 0.
double BondParameters::get_maximum_length() const {
  double best = 0.0;
  bool first = true;
  for (const auto& [name, p] : elems_param) {
    best = first ? p.maximum : std::max(best, p.maximum);
    first = false;
  }
  return best;
}

// The first flag matters here: starting the comparison from 0.0 would hide every positive minimum.
// An entry without a minimum counts as 0, so minima of 1.2 and unset give 0.
double BondParameters::get_minimum_length() const {
  double best = 0.0;
  bool first = true;
  for (const auto& [name, p] : elems_param) {
    const double m = p.minimum.value_or(0.0);
    best = first ? m : std::min(best, m);
    first = false;
  }
  return best;
}

void ParameterConfiguration::read() {
  IniFile file;
  // If loading fails, file stays empty, no section is found below and the parts keep their present
  // values.
  try {
    if (std::filesystem::exists(path)) file = IniFile::load(path);
  } catch (const std::exception& e) {
    util::messages::print_text(fmt::format("param ini. : {}", e.what()));
  }
  is_exist = true;

  if (const IniSection* section = file.find_section("atoms")) {
    // An existing part is kept and written over, so colours already in memory for symbols the file
    // does not list remain. The bond table behaves in the same way.
    if (!atoms) atoms.emplace();
    // The order decides what survives an error: the colours come first, so a missing "color"
    // subsection also leaves opacity and factor unread.
    read_part("atoms", [&] {
      if (const IniSection* colors = section->find_section("color"))
        for (const auto& symbol : colors->scalars()) atoms->elems_color[symbol] = to_rgb(*colors->find(symbol));
      else missing("color");
      atoms->opacity = number_of(*section, "opacity");
      atoms->scale_factor = number_of(*section, "factor");
    });
  }
  if (const IniSection* section = file.find_section("bonds")) {
    if (!bonds) bonds.emplace();
    read_part("bonds", [&] {
      if (const IniSection* elems = section->find_section("elems"))
        for (const auto& pair : elems->scalars()) bonds->elems_param[pair] = to_bond_parameter(*elems->find(pair));
      else missing("elems");
      bonds->opacity = number_of(*section, "opacity");
      bonds->scale_factor = number_of(*section, "factor");
      bonds->color_mode = parse_boolean_word(as_text(value_of(*section, "mode"), "mode"));
      bonds->color = to_rgb(value_of(*section, "color"));
    });
  }
  if (const IniSection* section = file.find_section("poly")) {
    if (!polyhedron) polyhedron.emplace();
    read_part("poly", [&] {
      polyhedron->pairs = as_list(value_of(*section, "pairs"));
      // An empty value reads as a list holding one empty text, which stands for no pairs at all.
      if (polyhedron->pairs.size() == 1 && polyhedron->pairs[0].empty()) polyhedron->pairs.clear();
      polyhedron->opacity = number_of(*section, "opacity");
      polyhedron->color = to_rgb(value_of(*section, "color"));
    });
  }
}

void ParameterConfiguration::write() const {
  if (!atoms || !bonds || !polyhedron)
    throw std::logic_error("The atom, bond and polyhedron parameters must all be present to write " + path.string());
  IniFile file;
  // A load error leaves write() at this point, before anything is saved, so a file that cannot be
  // parsed is not overwritten.
  if (std::filesystem::exists(path)) file = IniFile::load(path);

  // Sections are rebuilt from scratch so that no stale entry survives.
  IniSection atoms_section("atoms", 1);
  atoms_section.set("opacity", util::repr_double(atoms->opacity));
  atoms_section.set("factor", util::repr_double(atoms->scale_factor));
  auto& colors = atoms_section.section("color");
  for (const auto& [symbol, rgb] : atoms->elems_color) colors.set(symbol, rgb_value(rgb));

  IniSection bonds_section("bonds", 1);
  bonds_section.set("opacity", util::repr_double(bonds->opacity));
  bonds_section.set("factor", util::repr_double(bonds->scale_factor));
  bonds_section.set("mode", bool_text(bonds->color_mode));
  bonds_section.set("color", rgb_value(bonds->color));
  auto& elems = bonds_section.section("elems");
  for (const auto& [pair, p] : bonds->elems_param) {
    std::vector<std::string> values;
    // The minimum is written when it is set, giving the three-value form, and otherwise the
    // two-value form; to_bond_parameter tells them apart by that count, so this order must match
    // it.
    if (p.minimum) values.push_back(util::repr_double(*p.minimum));
    values.push_back(util::repr_double(p.maximum));
    values.push_back(bool_text(p.enabled));
    elems.set(pair, values);
  }

  IniSection poly_section("poly", 1);
  poly_section.set("pairs", polyhedron->pairs);
  poly_section.set("opacity", util::repr_double(polyhedron->opacity));
  poly_section.set("color", rgb_value(polyhedron->color));

  for (auto* replacement : {&atoms_section, &bonds_section, &poly_section}) {
    // Assigning the whole section drops its old keys and subsections together, while the other
    // sections loaded from the file go back out with it.
    IniSection& target = file.section(replacement->name());
    target = *replacement;
  }
  file.write(path);
}

}  // namespace vitrel::config
