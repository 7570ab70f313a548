/*
 * Builds an atom record from positions, radii, symbols and a cell, and serves the values derived
 * from it. Both main constructors end in `init`, which checks and folds the positions, counts the
 * kinds, then sets radii, symbol order and default bond lengths, in that order because the later
 * steps read what the earlier ones stored. Normalised positions, colours, the grid, the
 * element-sorted copy and bonds are computed on first request and kept until `clear_caches`. Bonds
 * have their own cache with a lock and a ready flag, which new bond lengths reset. The original
 * file text and the bond length table are small helper types implemented here too.
 */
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

#include "core/bonds.hpp"
#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/io/compression.hpp"
#include "core/neighbour_grid.hpp"
#include "util/messages.hpp"

namespace vitrel::core {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char is needed because `std::toupper` is undefined for negative values,
// which a plain char above 127 can hold.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return result;
}

// Python's print of a pair of texts: ('Si', 'Ge').
std::string tuple_text(std::string_view a, std::string_view b) { return fmt::format("('{}', '{}')", a, b); }

// Replaces a file that already exists. Binary mode keeps line ends exactly as they are in `text`
// on every platform.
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
    // A text handed over is what the reader read: a compressed file's is unpacked,
    // so it is kept under the uncompressed name (restored as a plain file).
    : file_name(fs::path(text ? io::without_compression_suffix(filepath) : filepath).filename().string()),
      structure_text(std::move(text)) {
  // With the text at hand the path is not opened; it has only served to derive `file_name`.
  if (structure_text) return;
  std::error_code ec;
  // A missing file is reported, not thrown: `structure_text` stays absent, and only a later
  // `export_txt` fails on it. The error_code form keeps the test itself from throwing.
  if (!fs::is_regular_file(filepath, ec)) {
    util::messages::print_text(fmt::format("{:} does NOT exist!", filepath));
    return;
  }
  // Read in binary so that an export gives back the same bytes, line ends included.
  std::ifstream in(filepath, std::ios::binary);
  if (!in) throw FileSystemError(fmt::format("Cannot read {}", filepath));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  structure_text = buffer.str();
}

// Writes the kept text to `output_path`, or to the original name in the current directory. An
// existing file is never replaced: the call reports it and returns without an error, so a caller
// cannot tell from the return that nothing was written.
void OriginalStructureData::export_txt(std::optional<std::string> output_path) const {
  fs::path path(output_path.value_or(file_name));
  const std::string extension = fs::path(file_name).extension().string();
  // The original extension wins: with `file_name` "a.xyz", an output path "b.txt" becomes "b.xyz",
  // and so does a bare "b".
  if (path.extension().string() != extension) {
    util::messages::print_text(fmt::format("Extension is changed to \"{:}\" according to the original file.", extension));
    path.replace_extension(extension);
  }
  std::error_code ec;
  // Tested only after the extension was settled, so the name checked is the one that would be
  // written.
  if (fs::exists(path, ec)) {
    util::messages::print_text(fmt::format("{:} already exists! Choose another file name.", path.string()));
    return;
  }
  if (!structure_text) throw ValueError("No structure text to export: the original file was not read.");
  write_text(path, *structure_text);
  util::messages::print_text(fmt::format("Structure data has exported to {:}.", path.string()));
}

// ---------------------------------------------------------------------------
// BondLengths

double* BondLengths::find(std::string_view first, std::string_view second) {
  // Matches the pair in the given order only; callers that accept either order search twice. The
  // pointer goes into `entries` and is lost when that vector grows or is replaced.
  for (auto& e : entries)
    if (e.first == first && e.second == second) return &e.length;
  return nullptr;
}

const double* BondLengths::find(std::string_view first, std::string_view second) const {
  for (const auto& e : entries)
    if (e.first == first && e.second == second) return &e.length;
  return nullptr;
}

// The default table holds each pair once, as first-second in symbol order, so the reversed order
// has to be tried before the pair counts as unknown. Throws KeyError naming the pair as it was
// asked for.
double BondLengths::at_either(std::string_view first, std::string_view second) const {
  if (const double* v = find(first, second)) return *v;
  if (const double* v = find(second, first)) return *v;
  throw KeyError(tuple_text(first, second));
}

// 0 for an empty table. The flag makes the first entry the starting value, so the result is always
// a length from the table when there is one.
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

Atoms::Atoms(Positions positions_, RadiiInput radii_input, std::vector<std::string> elements_, CellPtr volume_,
             bool is_norm_)
    : volume(std::move(volume_)) {
  // `volume` is already set by the initialiser list, which `init` relies on to fold the positions
  // into the cell.
  init(std::move(positions_), radii_input, std::move(elements_), is_norm_);
}

Atoms::Atoms(Positions positions_, RadiiInput radii_input, std::vector<std::string> elements_,
             std::string_view volume_, bool is_norm_)
    : volume(Volume::fromstring(volume_)) {
  init(std::move(positions_), radii_input, std::move(elements_), is_norm_);
}

Atoms::~Atoms() = default;
Atoms::Atoms(const Atoms&) = default;
Atoms& Atoms::operator=(const Atoms&) = default;
Atoms::Atoms(Atoms&&) noexcept = default;
Atoms& Atoms::operator=(Atoms&&) noexcept = default;

// Holds the source's lock so that bonds, lengths and shifts come from the same search even while
// another thread is filling them. The mutex is not copied; the new cache has its own. Relaxed
// loads are enough for the flags, since the lock already orders the data.
Atoms::BondCache::BondCache(const BondCache& other) {
  std::lock_guard lock(other.mutex);
  bonds = other.bonds;
  lengths = other.lengths;
  shifts = other.shifts;
  ready.store(other.ready.load(std::memory_order_relaxed), std::memory_order_relaxed);
  stale.store(other.stale.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

// Copies into a temporary first, then moves. If the copy throws, this cache is unchanged, and only
// the source's lock is taken, so two caches assigned to each other cannot deadlock.
Atoms::BondCache& Atoms::BondCache::operator=(const BondCache& other) {
  if (this != &other) {
    BondCache copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// Takes no lock, so no other thread may be using the source.
Atoms::BondCache::BondCache(BondCache&& other) noexcept
    : bonds(std::move(other.bonds)), lengths(std::move(other.lengths)), shifts(std::move(other.shifts)),
      ready(other.ready.load(std::memory_order_relaxed)), stale(other.stale.load(std::memory_order_relaxed)) {
  // The source's lists are gone; with its flag cleared, a later `bonds()` on it searches again
  // instead of serving the emptied lists.
  other.ready.store(false, std::memory_order_relaxed);
}

Atoms::BondCache& Atoms::BondCache::operator=(BondCache&& other) noexcept {
  if (this != &other) {
    bonds = std::move(other.bonds);
    lengths = std::move(other.lengths);
    shifts = std::move(other.shifts);
    ready.store(other.ready.load(std::memory_order_relaxed), std::memory_order_relaxed);
    stale.store(other.stale.load(std::memory_order_relaxed), std::memory_order_relaxed);
    other.ready.store(false, std::memory_order_relaxed);
  }
  return *this;
}

void Atoms::init(Positions positions_, const RadiiInput& radii_input, std::vector<std::string> elements_,
                 bool is_norm_) {
  // Must come first: the loops below and in `set_radii` index positions and elements by the same
  // atom number.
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
  // Symbols are cut to four characters before counting, so two that differ only later become one
  // kind: "Type1" and "Type2" both end as "Type".
  for (auto& e : elements)
    if (e.size() > 4) e.resize(4);
  // Counts in order of first appearance, with `slot` giving each symbol's place in `numbers`. O,
  // Si, O gives (O, 2), (Si, 1).
  numbers.clear();
  std::unordered_map<std::string, int> slot;
  for (const auto& e : elements) {
    auto [it, inserted] = slot.try_emplace(e, static_cast<int>(numbers.size()));
    if (inserted) numbers.emplace_back(e, 0);
    ++numbers[it->second].second;
  }
  // The same counts sorted by symbol text. `bonds_by_dist` finds kinds by binary search in
  // `elements_kind`, so this order must be kept.
  std::vector<std::pair<std::string, int>> by_code(numbers);
  std::sort(by_code.begin(), by_code.end());
  elements_kind.clear();
  elements_count.clear();
  for (const auto& [symbol, count] : by_code) {
    elements_kind.push_back(symbol);
    elements_count.push_back(count);
  }

  // The order matters: radii need the positions and elements stored above, and the default bond
  // lengths are built from the `symbols` that `symbol_order` sets. The old length table is dropped
  // first so that pairs of a previous set of elements cannot remain.
  set_radii(radii_input);
  clear_caches();
  symbol_order();
  bond_lengths.reset();
  set_bond_lengths();
}

void Atoms::clear_caches() {
  covalence_radii_.reset();
  colors_.reset();
  norm_positions_.reset();
  elementsorted_.reset();
  grid_.reset();
  // Assigning a fresh cache drops the bonds, lengths and shifts together with their flags.
  // References handed out earlier by the cached getters must not be used after this.
  bonds_ = BondCache();
}

// ---------------------------------------------------------------------------
// Radii

void Atoms::set_radii(const RadiiInput& radii_input) {
  // The input is turned into one radius per atom in a local vector, and every check on it comes
  // before the first member is written, so a rejected input leaves the previous radii in place.
  const std::size_t n = elements.size();
  std::vector<double> r;
  if (std::holds_alternative<std::monostate>(radii_input)) {
    r.assign(n, default_cutoff_radius);
  } else if (const double* value = std::get_if<double>(&radii_input)) {
    r.assign(n, *value);
  } else if (const auto* list = std::get_if<std::vector<double>>(&radii_input)) {
    if (list->size() != n)
      throw ValueError(fmt::format("{} radii were given for {} atoms.", list->size(), n));
    r = *list;
  } else {
    // The map must have every element of the structure; entries for other elements are ignored.
    const auto& map = std::get<std::map<std::string, double>>(radii_input);
    r.reserve(n);
    for (const auto& e : elements) {
      auto it = map.find(e);
      if (it == map.end()) throw KeyError(fmt::format("'{}'", e));
      r.push_back(it->second);
    }
  }
  // NaN has to be refused before sorting: it breaks the ordering `std::stable_sort` requires, and
  // since it is unequal to itself it would also break the grouping below.
  for (std::size_t i = 0; i < n; ++i)
    if (std::isnan(r[i])) throw ValueError(fmt::format("The radius of atom {} is not a number.", i));

  // Atoms are ordered from largest to smallest radius, and equal radii share one entry of
  // `sorted_radii`. Radii 1.5, 2.0, 1.5 give the order 1, 0, 2, `sorted_radii` {2.0, 1.5} and
  // `radii_as_indices` {0, 1, 1}. That last list follows the rows of `sorted_positions`, not the
  // atom numbers.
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

SymbolOrder order_symbols(const std::vector<std::pair<std::string, int>>& numbers,
                          const std::optional<std::vector<std::string>>& order) {
  // Each symbol gets a sort key: its place in the given order, or its element number when no order
  // is given. The position in `numbers` travels along to fetch symbol and count after sorting.
  std::vector<std::pair<int, std::size_t>> keyed;  // (key, position in numbers)
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    const std::string& symbol = numbers[k].first;
    int key = 0;
    if (order) {
      // Compared without regard to case, but the result keeps the spelling in `numbers`. Every
      // symbol present must be listed; extra names in the order do no harm.
      const std::string wanted = upper(symbol);
      auto it = std::find_if(order->begin(), order->end(), [&](const std::string& s) { return upper(s) == wanted; });
      if (it == order->end()) throw ValueError(fmt::format("Symbol {} is not in the given order.", symbol));
      key = static_cast<int>(it - order->begin()) + 1;
    } else {
      key = elements::number(symbol);
    }
    keyed.emplace_back(key, k);
  }
  // Stable, so symbols with equal keys keep their order of first appearance.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  SymbolOrder result;
  int total = 0;
  for (const auto& [key, k] : keyed) {
    result.symbols.push_back(numbers[k].first);
    result.ni.push_back(numbers[k].second);
    total += numbers[k].second;
  }
  for (int count : result.ni) result.frac.push_back(static_cast<double>(count) / total);
  const auto& symbols = result.symbols;
  const std::size_t n = symbols.size();
  // Each unordered pair once: O, Si gives O-O, O-Si, Si-Si.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) result.pairs.push_back(symbols[i] + "-" + symbols[j]);
  // The middle symbol runs over all kinds, while the ends are limited to i3 <= i1 so that a trio
  // and its mirror image are not both listed. For O, Si this gives O-O-O, O-Si-O, Si-O-O, Si-O-Si,
  // Si-Si-O, Si-Si-Si.
  for (std::size_t i1 = 0; i1 < n; ++i1)
    for (std::size_t i2 = 0; i2 < n; ++i2)
      for (std::size_t i3 = 0; i3 <= i1; ++i3)
        result.trios.push_back(symbols[i1] + "-" + symbols[i2] + "-" + symbols[i3]);
  return result;
}

void Atoms::symbol_order(const std::optional<std::vector<std::string>>& order) {
  // Computed in full before any member changes, so an order that lacks a symbol throws and leaves
  // the record as it was. The bond length table is not rebuilt; lookups there try both orders of a
  // pair.
  SymbolOrder result = order_symbols(numbers, order);
  symbols = std::move(result.symbols);
  ni = std::move(result.ni);
  frac = std::move(result.frac);
  pairs = std::move(result.pairs);
  trios = std::move(result.trios);
}

// ---------------------------------------------------------------------------
// Bond lengths

void Atoms::set_bond_lengths(const std::optional<BondLengthMap>& lengths_) {
  if (!bond_lengths || !lengths_) {
    BondLengths defaults;
    for (std::size_t i = 0; i < symbols.size(); ++i)
      for (std::size_t j = i; j < symbols.size(); ++j)
        defaults.entries.push_back(
            BondLength{symbols[i], symbols[j], elements::default_bond_length(symbols[i], symbols[j])});
    bond_lengths = std::move(defaults);
    // Lengths given to a record without a table yet are applied on top of the
    // defaults rather than dropped.
    if (!lengths_) return;
  }
  // Changes only the pairs given, in either order of the two symbols; the others keep their
  // length. A pair not in the table is reported and skipped, not added.
  for (const auto& [pair, length] : *lengths_) {
    if (double* v = bond_lengths->find(pair.first, pair.second)) *v = length;
    else if (double* w = bond_lengths->find(pair.second, pair.first)) *w = length;
    else util::messages::print_text(fmt::format("Not found bond pair : {}", tuple_text(pair.first, pair.second)));
  }
  // The ready flag must drop before `bonds()` is called, which would otherwise return the list
  // found with the old lengths.
  bonds_.stale.store(true, std::memory_order_release);
  bonds_.ready.store(false, std::memory_order_release);
  bonds();
}

std::string Atoms::bond_summary() const {
  std::string text = "bond lengths : \n";
  if (bond_lengths)
    for (const auto& e : bond_lengths->entries) text += fmt::format("{:<2} - {:<2} : {:.2f}\n", e.first, e.second, e.length);
  return text;
}

void Atoms::print_bond_summary() const {
  std::string text = bond_summary();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  util::messages::print_text(text);
}

// ---------------------------------------------------------------------------
// Cached per-atom values

const std::vector<double>& Atoms::covalence_radii() const {
  return covalence_radii_.get([&] {
    // Looks each distinct symbol up once, then spreads the values over the atoms. `at` cannot
    // miss, because `numbers` was counted from these same elements.
    std::unordered_map<std::string, double> by_symbol;
    for (const auto& [symbol, count] : numbers) by_symbol[symbol] = elements::covalent_radius(symbol);
    std::vector<double> r;
    r.reserve(elements.size());
    for (const auto& e : elements) r.push_back(by_symbol.at(e));
    return r;
  });
}

std::map<std::string, double> Atoms::covalence_radii_by_element() const {
  std::map<std::string, double> result;
  for (const auto& [symbol, count] : numbers) result[symbol] = elements::covalent_radius(symbol);
  return result;
}

const std::optional<Positions>& Atoms::norm_positions() const {
  // Set on each call, outside the cached part, so it happens even when the positions are already
  // there or turn out absent.
  is_norm.set(true);
  return norm_positions_.get([&]() -> std::optional<Positions> {
    const TriclinicVolume* cell = volume ? volume->parallelepiped() : nullptr;
    if (cell == nullptr) return std::nullopt;
    // The cell origin and this centre are subtracted before the inverse cell vectors are applied,
    // so a point at origin + centre maps to (0, 0, 0). Without a parallelepiped cell the result is
    // absent, and that absence is cached too.
    const Vec3 centre = cell->Minv * Vec3(0.5, 0.5, 0.5);
    const Mat3 inverse = cell->vectors().inverse();
    Positions n(positions.rows(), 3);
    for (Eigen::Index i = 0; i < positions.rows(); ++i)
      n.row(i) = (inverse * (positions.row(i).transpose() - cell->origin - centre)).transpose();
    return n;
  });
}

// Taken per axis, so the three values may come from different atoms. Eigen's reduction needs at
// least one row, hence the check.
Vec3 Atoms::maximum() const {
  if (positions.rows() == 0) throw ValueError("maximum of a structure without atoms");
  return positions.colwise().maxCoeff().transpose();
}

Vec3 Atoms::minimum() const {
  if (positions.rows() == 0) throw ValueError("minimum of a structure without atoms");
  return positions.colwise().minCoeff().transpose();
}

const ElementSorted& Atoms::element_sorted() const {
  return elementsorted_.get([&] {
    const auto& norm = norm_positions();
    if (!norm) throw ValueError("Normalised positions need a cell with a lattice matrix.");
    // Sorted by symbol text, with file order kept within an element. `indexes` leads from a sorted
    // row back to its atom: for Si, O, O it is {1, 2, 0}.
    std::vector<int> order(elements.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return elements[a] < elements[b]; });
    ElementSorted sorted;
    sorted.positions.resize(norm->rows(), 3);
    for (std::size_t k = 0; k < order.size(); ++k) {
      sorted.positions.row(static_cast<Eigen::Index>(k)) = norm->row(order[k]);
      sorted.elements.push_back(elements[order[k]]);
    }
    sorted.indexes = std::move(order);
    return sorted;
  });
}

const Positions& Atoms::elementsorted_positions() const { return element_sorted().positions; }
const std::vector<std::string>& Atoms::sorted_elements() const { return element_sorted().elements; }
const std::vector<int>& Atoms::sorted_indexes() const { return element_sorted().indexes; }

const Positions& Atoms::colors() const {
  return colors_.get([&] {
    Positions c(positions.rows(), 3);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      // Colour channels are scaled by 255, so 255 becomes 1.0.
      const auto& rgb = elements::color(elements::number(elements[i]));
      for (int k = 0; k < 3; ++k) c(static_cast<Eigen::Index>(i), k) = rgb[k] / 255.0;
    }
    return c;
  });
}

// Null when there is no parallelepiped cell. The grid belongs to the cache, so the pointer must
// not be kept past `clear_caches`.
const Grid* Atoms::grid() const {
  const auto& grid = grid_.get([&]() -> std::optional<Grid> {
    const TriclinicVolume* cell = volume ? volume->parallelepiped() : nullptr;
    if (cell == nullptr) return std::nullopt;
    const auto& norm = norm_positions();
    if (!norm) return std::nullopt;
    return Grid(*norm, cell->vectors());
  });
  return grid ? &*grid : nullptr;
}

Grid* Atoms::grid() {
  // A record changed by its owner alone: the cached grid may be changed too.
  return const_cast<Grid*>(std::as_const(*this).grid());
}

// Atoms per unit volume. The cell vectors are preferred; other shapes are asked for their own
// volume, and a cell that has none is an error.
double Atoms::rho() const {
  if (volume) {
    if (const TriclinicVolume* cell = volume->parallelepiped()) return number / core::volume(cell->vectors());
    if (auto v = volume->cell_volume()) return number / *v;
  }
  throw ValueError("The number density needs a cell with a volume.");
}

// ---------------------------------------------------------------------------
// Bonds

const std::optional<BondList>& Atoms::bonds() const {
  // The fast path takes no lock. The acquire load pairs with the release store made after a
  // search, so a thread that sees the flag set also sees the complete lists.
  if (bonds_.ready.load(std::memory_order_acquire)) return bonds_.bonds;
  std::lock_guard lock(bonds_.mutex);
  // Checked again under the lock, since another thread may have finished the search while this one
  // waited. The search runs with the lock held, so it must not ask this record for its bonds.
  if (!bonds_.ready.load(std::memory_order_relaxed)) {
    // Only a stale or absent list gets here; an absent one is searched again
    // (and the reason reported again) for as long as the search finds none.
    std::optional<BondSet> found = get_bonds_with_radii(*this, 1.0);
    if (found) {
      bonds_.bonds = std::move(found->bonds);
      bonds_.lengths = std::move(found->lengths);
      bonds_.shifts = std::move(found->shifts);
      bonds_.ready.store(true, std::memory_order_release);
    } else if (bonds_.bonds) {
      // Drops a list found with earlier lengths. The ready flag stays off, so the next call
      // searches again.
      bonds_.bonds.reset();
    }
    bonds_.stale.store(false, std::memory_order_release);
  }
  return bonds_.bonds;
}

const std::vector<std::vector<double>>& Atoms::lengths() const {
  // Called for its effect: it makes sure the search has run before the lengths are handed out.
  bonds();
  return bonds_.lengths;
}

const std::vector<std::vector<Shift>>& Atoms::shifts() const {
  bonds();
  return bonds_.shifts;
}

BondList Atoms::bonds_by_dist(const std::map<int, double>& minimum_, const std::map<int, double>& maximum_) {
  // Each atom's kind is the place of its symbol in the sorted `elements_kind`. Every symbol is in
  // that list, so the lower bound is an exact match.
  std::vector<int> kinds(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i)
    kinds[i] = static_cast<int>(std::lower_bound(elements_kind.begin(), elements_kind.end(), elements[i]) -
                                elements_kind.begin());
  indices = std::move(kinds);
  BondList found = get_bonds_with_element_pair(*this, minimum_, maximum_, 1.0);
  // Replaces the cached list; the lengths and shifts stay those of the last search.
  bonds_.bonds = found;
  // Marks this list as current, so `bonds()` returns it until new bond lengths are set or the
  // caches are cleared. The cache is written without its lock, so no other thread may use the
  // record during the call.
  bonds_.stale.store(false, std::memory_order_release);
  bonds_.ready.store(true, std::memory_order_release);
  return found;
}

// For each atom, every pair of its bonded neighbours once, with that atom as the vertex:
// neighbours 3, 5, 8 give (3, 5), (3, 8), (5, 8). When no bond list exists the result still has
// one empty list per atom.
std::vector<std::vector<std::pair<int, int>>> Atoms::angles() const {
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

void Atoms::totxt(std::string_view name_pattern) const {
  const std::string placeholder = "{property}";
  const std::string pattern(name_pattern);
  // Without the placeholder all three outputs would have the same name and overwrite each other.
  if (pattern.find(placeholder) == std::string::npos)
    throw ValueError(fmt::format("The file name pattern \"{}\" has no {} placeholder.", pattern, placeholder));
  const auto& b = bonds();
  if (!b) throw ValueError("No bonds to export: the cell is too small for the bond lengths.");
  auto name = [&](std::string_view property) {
    std::string result = pattern;
    // Replaces every occurrence, so "out_{property}.txt" becomes "out_bonds.txt". The loop ends
    // because the inserted names do not contain the placeholder.
    for (std::size_t pos; (pos = result.find(placeholder)) != std::string::npos;)
      result.replace(pos, placeholder.size(), property);
    return result;
  };
  // Angles are computed before the first file is written, so a failure there leaves no output. A
  // failed write later does leave the files already written.
  const auto [angle_map, dihedral_map] = calculate_bond_angles(*this, *b);
  write_text(name("bonds"), format_bonds(*b, 1));
  write_text(name("bond_angles"), format_bond_angles(angle_map, 1));
  write_text(name("bond_dihedral_angles"), format_bond_dihedral_angles(dihedral_map, 1));
}

}  // namespace vitrel::core
