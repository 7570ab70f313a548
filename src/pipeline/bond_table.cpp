/*
 * Reads bond lengths from text, checks them against a structure's elements and sets them on it.
 * Parsing looks only at syntax and number; whether the elements exist is settled in
 * check_bond_lengths. apply_bond_lengths checks the whole map before touching the structure, so
 * one bad entry leaves it unchanged.
 */
#include "pipeline/bond_table.hpp"

#include <cctype>
#include <cmath>
#include <fmt/format.h>

#include "core/errors.hpp"
#include "util/number_text.hpp"

namespace vitrel::pipeline {

namespace {

// The result points into the caller's text; blank input gives an empty view.
std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool same_symbol(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(a[k])) != std::toupper(static_cast<unsigned char>(b[k]))) return false;
  return true;
}

// Returns the structure's own spelling, so "si" finds "Si". The pointer is valid only while
// atoms.symbols is unchanged.
const std::string* structure_symbol(const core::Atoms& atoms, std::string_view symbol) {
  for (const auto& s : atoms.symbols)
    if (same_symbol(s, symbol)) return &s;
  return nullptr;
}

}  // namespace

double parse_bond_length(std::string_view pair_name, std::string_view text) {
  const auto value = util::parse_double(text);
  // Unreadable text, zero, negatives, infinities and NaN all fail here.
  if (!value || !std::isfinite(*value) || *value <= 0)
    throw core::ValueError(
        fmt::format("Bond length of {} must be a positive number, not '{}'.", pair_name, trim(text)));
  return *value;
}

std::pair<core::SymbolPair, double> parse_bond_override(std::string_view text) {
  auto malformed = [&] {
    return core::ValueError(fmt::format("Cannot read bond '{}': expected A-B=LENGTH, e.g. Si-O=2.0.", text));
  };
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) throw malformed();
  const std::string_view pair = text.substr(0, equals);
  const auto dash = pair.find('-');
  if (dash == std::string_view::npos) throw malformed();
  const std::string_view first = trim(pair.substr(0, dash)), second = trim(pair.substr(dash + 1));
  // "Si-O-H=2" fails on its second dash. In "Si-O=-1" the minus is not part of the pair, so
  // parse_bond_length rejects it instead.
  if (first.empty() || second.empty() || second.find('-') != std::string_view::npos) throw malformed();
  const std::string pair_name = fmt::format("{}-{}", first, second);
  const double length = parse_bond_length(pair_name, text.substr(equals + 1));
  return {core::SymbolPair(std::string(first), std::string(second)), length};
}

core::BondLengthMap check_bond_lengths(const core::Atoms& atoms, const core::BondLengthMap& lengths) {
  core::BondLengthMap checked;
  for (const auto& [pair, length] : lengths) {
    const std::string* a = structure_symbol(atoms, pair.first);
    const std::string* b = structure_symbol(atoms, pair.second);
    if (a == nullptr || b == nullptr) {
      std::string known;
      for (const auto& name : atoms.pairs) known += (known.empty() ? "" : ", ") + name;
      throw core::KeyError(
          fmt::format("Unknown element pair {}-{}: the structure has {}.", pair.first, pair.second, known));
    }
    const std::string name = fmt::format("{}-{}", *a, *b);
    if (!std::isfinite(length) || length <= 0)
      throw core::ValueError(
          fmt::format("Bond length of {} must be a positive number, not '{}'.", name, util::repr_double(length)));
    // Keys take the structure's spelling; entries that become equal this way collapse into one,
    // the last visited winning.
    checked[core::SymbolPair(*a, *b)] = length;
  }
  return checked;
}

void apply_bond_lengths(core::Atoms& atoms, const core::BondLengthMap& lengths) {
  const core::BondLengthMap checked = check_bond_lengths(atoms, lengths);
  // An empty map leaves the structure's present bond lengths alone.
  if (checked.empty()) return;
  atoms.set_bond_lengths(checked);
}

std::vector<core::BondLength> bond_table(const core::Atoms& atoms) {
  // A structure without bond lengths gives an empty table, not an error.
  if (!atoms.bond_lengths) return {};
  return atoms.bond_lengths->entries;
}

}  // namespace vitrel::pipeline
