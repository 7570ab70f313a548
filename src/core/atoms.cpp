#include "core/atoms.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <unordered_map>

#include <fmt/format.h>

#include "config/configuration.hpp"
#include "core/bonds.hpp"
#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/neighbour_grid.hpp"

namespace vitrel::core {

namespace fs = std::filesystem;

namespace {

std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Python's print of a pair of texts: ('Si', 'Ge').
std::string tuple_text(std::string_view a, std::string_view b) { return fmt::format("('{}', '{}')", a, b); }

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw FileSystemError(fmt::format("Cannot write {}", path.string()));
  out << text;
  if (!out) throw FileSystemError(fmt::format("Cannot write {}", path.string()));
}

}  // namespace

// ---------------------------------------------------------------------------
// OriginalStructureData

OriginalStructureData::OriginalStructureData(const std::string& filepath, std::optional<std::string> text)
    : file_name(fs::path(filepath).filename().string()), structure_text(std::move(text)) {
  if (structure_text) return;
  std::error_code ec;
  if (!fs::is_regular_file(filepath, ec)) {
    fmt::print("{:} does NOT exist!\n", filepath);
    std::fflush(stdout);
    return;
  }
  std::ifstream in(filepath, std::ios::binary);
  if (!in) throw FileSystemError(fmt::format("Cannot read {}", filepath));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  structure_text = buffer.str();
}

void OriginalStructureData::export_txt(std::optional<std::string> output_path) const {
  fs::path path(output_path.value_or(file_name));
  const std::string extension = fs::path(file_name).extension().string();
  if (path.extension().string() != extension) {
    fmt::print("Extention is changed to \"{:}\" acoording to the original file.\n", extension);
    path.replace_extension(extension);
  }
  std::error_code ec;
  if (fs::exists(path, ec)) {
    fmt::print("{:} already exists! Choose another file name.\n", path.string());
    std::fflush(stdout);
    return;
  }
  if (!structure_text) throw ValueError("No structure text to export: the original file was not read.");
  write_text(path, *structure_text);
  fmt::print("Structure data has exported to {:}.\n", path.string());
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// BondLengths

double* BondLengths::find(std::string_view first, std::string_view second) {
  for (auto& e : entries)
    if (e.first == first && e.second == second) return &e.length;
  return nullptr;
}

const double* BondLengths::find(std::string_view first, std::string_view second) const {
  for (const auto& e : entries)
    if (e.first == first && e.second == second) return &e.length;
  return nullptr;
}

double BondLengths::at_either(std::string_view first, std::string_view second) const {
  if (const double* v = find(first, second)) return *v;
  if (const double* v = find(second, first)) return *v;
  throw KeyError(tuple_text(first, second));
}

double BondLengths::largest() const {
  double result = 0.0;
  bool any = false;
  for (const auto& e : entries) {
    result = any ? std::max(result, e.length) : e.length;
    any = true;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Atoms: construction and copies

Atoms::Atoms(Positions positions_, RadiiSpec radii_spec, std::vector<std::string> elements_, CellPtr volume_,
             bool is_norm_)
    : volume(std::move(volume_)) {
  init(std::move(positions_), radii_spec, std::move(elements_), is_norm_);
}

Atoms::Atoms(Positions positions_, RadiiSpec radii_spec, std::vector<std::string> elements_,
             std::string_view volume_, bool is_norm_)
    : volume(Volume::fromstring(volume_)) {
  init(std::move(positions_), radii_spec, std::move(elements_), is_norm_);
}

Atoms::~Atoms() = default;
Atoms::Atoms(Atoms&&) noexcept = default;
Atoms& Atoms::operator=(Atoms&&) noexcept = default;

Atoms::Atoms(const Atoms& o)
    : volume(o.volume), positions(o.positions), number(o.number), elements(o.elements), numbers(o.numbers),
      elements_kind(o.elements_kind), elements_count(o.elements_count), symbols(o.symbols), ni(o.ni),
      frac(o.frac), pairs(o.pairs), trios(o.trios), bond_lengths(o.bond_lengths),
      change_bond_lengths(o.change_bond_lengths), sorted_positions(o.sorted_positions),
      sorted_radii(o.sorted_radii), radii_as_indices(o.radii_as_indices), is_norm(o.is_norm), indices(o.indices),
      lengths(o.lengths), shifts(o.shifts), sorted_elements(o.sorted_elements), sorted_indexes(o.sorted_indexes),
      original_file_data(o.original_file_data), radii_(o.radii_), covalence_radii_(o.covalence_radii_),
      colors_(o.colors_), norm_positions_(o.norm_positions_), norm_positions_done_(o.norm_positions_done_),
      elementsorted_positions_(o.elementsorted_positions_), bonds_(o.bonds_),
      grid_(o.grid_ ? std::make_unique<Grid>(*o.grid_) : nullptr) {}

Atoms& Atoms::operator=(const Atoms& o) {
  if (this != &o) {
    Atoms copy(o);
    *this = std::move(copy);
  }
  return *this;
}

void Atoms::init(Positions positions_, const RadiiSpec& radii_spec, std::vector<std::string> elements_,
                 bool is_norm_) {
  if (positions_.rows() != static_cast<Eigen::Index>(elements_.size()))
    throw ValueError(
        fmt::format("{} positions but {} element symbols were given.", positions_.rows(), elements_.size()));
  // Atoms are kept inside the cell (only negative fractions move for a 0 ... 1 cell).
  if (volume && volume->periodic) {
    const double boundary = volume->periodic_boundary[1];
    for (Eigen::Index i = 0; i < positions_.rows(); ++i)
      positions_.row(i) = volume->get_equivalent_point(positions_.row(i).transpose(), boundary).transpose();
  }
  positions = std::move(positions_);
  number = static_cast<int>(positions.rows());
  is_norm = is_norm_;

  elements = std::move(elements_);
  for (auto& e : elements)
    if (e.size() > 4) e.resize(4);
  numbers.clear();
  std::unordered_map<std::string, int> slot;
  for (const auto& e : elements) {
    auto [it, inserted] = slot.try_emplace(e, static_cast<int>(numbers.size()));
    if (inserted) numbers.emplace_back(e, 0);
    ++numbers[it->second].second;
  }
  std::vector<std::pair<std::string, int>> by_code(numbers);
  std::sort(by_code.begin(), by_code.end());
  elements_kind.clear();
  elements_count.clear();
  for (const auto& [symbol, count] : by_code) {
    elements_kind.push_back(symbol);
    elements_count.push_back(count);
  }

  set_radii(radii_spec);
  clear_caches();
  change_bond_lengths = false;
  symbol_order();
  bond_lengths.reset();
  set_bond_lengths();
}

void Atoms::clear_caches() {
  covalence_radii_.reset();
  colors_.reset();
  norm_positions_.reset();
  norm_positions_done_ = false;
  elementsorted_positions_.reset();
  bonds_.reset();
  grid_.reset();
}

// ---------------------------------------------------------------------------
// Radii

void Atoms::set_radii(const RadiiSpec& spec) {
  const std::size_t n = elements.size();
  std::vector<double> r;
  if (std::holds_alternative<std::monostate>(spec)) {
    r.assign(n, config::config().Computation.std_cutoff_radius);
  } else if (const double* value = std::get_if<double>(&spec)) {
    r.assign(n, *value);
  } else if (const auto* list = std::get_if<std::vector<double>>(&spec)) {
    if (list->size() != n)
      throw ValueError(fmt::format("{} radii were given for {} atoms.", list->size(), n));
    r = *list;
  } else {
    const auto& map = std::get<std::map<std::string, double>>(spec);
    r.reserve(n);
    for (const auto& e : elements) {
      auto it = map.find(e);
      if (it == map.end()) throw KeyError(fmt::format("'{}'", e));
      r.push_back(it->second);
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (std::isnan(r[i])) throw ValueError(fmt::format("The radius of atom {} is not a number.", i));

  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return r[a] > r[b]; });
  sorted_positions.resize(static_cast<Eigen::Index>(n), 3);
  sorted_radii.clear();
  radii_as_indices.assign(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const int i = order[k];
    sorted_positions.row(static_cast<Eigen::Index>(k)) = positions.row(i);
    if (sorted_radii.empty() || sorted_radii.back() != r[i]) sorted_radii.push_back(r[i]);
    radii_as_indices[k] = static_cast<int>(sorted_radii.size()) - 1;
  }
  radii_ = std::move(r);
}

// ---------------------------------------------------------------------------
// Kinds, pairs and trios

void Atoms::symbol_order(const std::optional<std::vector<std::string>>& order) {
  std::vector<std::pair<int, std::string>> keyed;
  for (const auto& [symbol, count] : numbers) {
    int key = 0;
    if (order) {
      const std::string wanted = upper(symbol);
      auto it = std::find_if(order->begin(), order->end(), [&](const std::string& s) { return upper(s) == wanted; });
      if (it == order->end()) throw ValueError(fmt::format("Symbol {} is not in the given order.", symbol));
      key = static_cast<int>(it - order->begin()) + 1;
    } else {
      key = elements::number(symbol);
    }
    keyed.emplace_back(key, symbol);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  symbols.clear();
  ni.clear();
  frac.clear();
  pairs.clear();
  trios.clear();
  int total = 0;
  for (const auto& [key, symbol] : keyed) {
    symbols.push_back(symbol);
    for (const auto& [s, count] : numbers)
      if (s == symbol) ni.push_back(count);
    total += ni.back();
  }
  for (int count : ni) frac.push_back(static_cast<double>(count) / total);
  const std::size_t n = symbols.size();
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) pairs.push_back(symbols[i] + "-" + symbols[j]);
  for (std::size_t i1 = 0; i1 < n; ++i1)
    for (std::size_t i2 = 0; i2 < n; ++i2)
      for (std::size_t i3 = 0; i3 <= i1; ++i3) trios.push_back(symbols[i1] + "-" + symbols[i2] + "-" + symbols[i3]);
}

// ---------------------------------------------------------------------------
// Bond lengths

void Atoms::set_bond_lengths(const std::optional<BondLengthMap>& lengths_) {
  if (!bond_lengths || !lengths_) {
    BondLengths defaults;
    for (std::size_t i = 0; i < symbols.size(); ++i)
      for (std::size_t j = i; j < symbols.size(); ++j)
        defaults.entries.push_back(BondLength{symbols[i], symbols[j],
                                              elements::covalent_radius(symbols[i]) +
                                                  elements::covalent_radius(symbols[j])});
    bond_lengths = std::move(defaults);
    // Lengths given to a record without a table yet are applied on top of the
    // defaults rather than dropped.
    if (!lengths_) return;
  }
  for (const auto& [pair, length] : *lengths_) {
    if (double* v = bond_lengths->find(pair.first, pair.second)) *v = length;
    else if (double* w = bond_lengths->find(pair.second, pair.first)) *w = length;
    else fmt::print("Not found bond pair : {}\n", tuple_text(pair.first, pair.second));
  }
  std::fflush(stdout);
  change_bond_lengths = true;
  bonds();
}

std::string Atoms::bond_summary() const {
  std::string text = "bond lengths : \n";
  if (bond_lengths)
    for (const auto& e : bond_lengths->entries) text += fmt::format("{:<2} - {:<2} : {:.2f}\n", e.first, e.second, e.length);
  return text;
}

void Atoms::print_bond_summary() const {
  fmt::print("{}", bond_summary());
  std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Cached per-atom values

const std::vector<double>& Atoms::covalence_radii() {
  if (!covalence_radii_) {
    std::unordered_map<std::string, double> by_symbol;
    for (const auto& [symbol, count] : numbers) by_symbol[symbol] = elements::covalent_radius(symbol);
    std::vector<double> r;
    r.reserve(elements.size());
    for (const auto& e : elements) r.push_back(by_symbol.at(e));
    covalence_radii_ = std::move(r);
  }
  return *covalence_radii_;
}

std::map<std::string, double> Atoms::covalence_radii_by_element() const {
  std::map<std::string, double> result;
  for (const auto& [symbol, count] : numbers) result[symbol] = elements::covalent_radius(symbol);
  return result;
}

const std::optional<Positions>& Atoms::norm_positions() {
  if (!norm_positions_done_) {
    const TriclinicVolume* cell = volume ? volume->parallelepiped() : nullptr;
    if (cell != nullptr) {
      const Vec3 centre = cell->Minv * Vec3(0.5, 0.5, 0.5);
      const Mat3 inverse = cell->vectors().inverse();
      Positions n(positions.rows(), 3);
      for (Eigen::Index i = 0; i < positions.rows(); ++i)
        n.row(i) = (inverse * (positions.row(i).transpose() - cell->origin - centre)).transpose();
      norm_positions_ = std::move(n);
    }
    norm_positions_done_ = true;
  }
  is_norm = true;
  return norm_positions_;
}

Vec3 Atoms::maximum() const {
  if (positions.rows() == 0) throw ValueError("maximum of a structure without atoms");
  return positions.colwise().maxCoeff().transpose();
}

Vec3 Atoms::minimum() const {
  if (positions.rows() == 0) throw ValueError("minimum of a structure without atoms");
  return positions.colwise().minCoeff().transpose();
}

const Positions& Atoms::elementsorted_positions() {
  if (!elementsorted_positions_) {
    const auto& norm = norm_positions();
    if (!norm) throw ValueError("Normalised positions need a cell with a lattice matrix.");
    std::vector<int> order(elements.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return elements[a] < elements[b]; });
    Positions sorted(norm->rows(), 3);
    sorted_elements.clear();
    for (std::size_t k = 0; k < order.size(); ++k) {
      sorted.row(static_cast<Eigen::Index>(k)) = norm->row(order[k]);
      sorted_elements.push_back(elements[order[k]]);
    }
    sorted_indexes = std::move(order);
    elementsorted_positions_ = std::move(sorted);
  }
  return *elementsorted_positions_;
}

const Positions& Atoms::colors() {
  if (!colors_) {
    Positions c(positions.rows(), 3);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const auto& rgb = elements::color(elements::number(elements[i]));
      for (int k = 0; k < 3; ++k) c(static_cast<Eigen::Index>(i), k) = rgb[k] / 255.0;
    }
    colors_ = std::move(c);
  }
  return *colors_;
}

Grid* Atoms::grid() {
  if (!grid_) {
    const TriclinicVolume* cell = volume ? volume->parallelepiped() : nullptr;
    if (cell == nullptr) return nullptr;
    const auto& norm = norm_positions();
    if (!norm) return nullptr;
    grid_ = std::make_unique<Grid>(*norm, cell->vectors());
  }
  return grid_.get();
}

double Atoms::rho() {
  if (volume) {
    if (const TriclinicVolume* cell = volume->parallelepiped()) return number / core::volume(cell->vectors());
    if (auto v = volume->cell_volume()) return number / *v;
  }
  throw ValueError("The number density needs a cell with a volume.");
}

// ---------------------------------------------------------------------------
// Bonds

const std::optional<BondList>& Atoms::bonds() {
  if (!bonds_ || change_bond_lengths) {
    bonds_ = get_bonds_with_radii(*this, 1.0);
    change_bond_lengths = false;
  }
  return bonds_;
}

BondList Atoms::bonds_by_dist(const std::map<int, double>& minimum_, const std::map<int, double>& maximum_) {
  std::vector<int> kinds(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i)
    kinds[i] = static_cast<int>(std::lower_bound(elements_kind.begin(), elements_kind.end(), elements[i]) -
                                elements_kind.begin());
  indices = std::move(kinds);
  bonds_ = get_bonds_with_element_pair(*this, minimum_, maximum_, 1.0);
  return *bonds_;
}

std::vector<std::vector<std::pair<int, int>>> Atoms::angles() {
  std::vector<std::vector<std::pair<int, int>>> result(number);
  const auto& b = bonds();
  if (!b) return result;
  for (int i = 0; i < number; ++i) {
    const auto& list = (*b)[i];
    for (std::size_t j = 0; j < list.size(); ++j)
      for (std::size_t k = j + 1; k < list.size(); ++k) result[i].emplace_back(list[j], list[k]);
  }
  return result;
}

void Atoms::totxt(std::string_view name_pattern) {
  const std::string placeholder = "{property}";
  const std::string pattern(name_pattern);
  if (pattern.find(placeholder) == std::string::npos)
    throw ValueError(fmt::format("The file name pattern \"{}\" has no {} placeholder.", pattern, placeholder));
  const auto& b = bonds();
  if (!b) throw ValueError("No bonds to export: the cell is too small for the bond lengths.");
  auto name = [&](std::string_view property) {
    std::string result = pattern;
    for (std::size_t pos; (pos = result.find(placeholder)) != std::string::npos;)
      result.replace(pos, placeholder.size(), property);
    return result;
  };
  const auto [angle_map, dihedral_map] = calculate_bond_angles(*this, *b);
  write_text(name("bonds"), format_bonds(*b, 1));
  write_text(name("bond_angles"), format_bond_angles(angle_map, 1));
  write_text(name("bond_dihedral_angles"), format_bond_dihedral_angles(dihedral_map, 1));
}

}  // namespace vitrel::core
