#pragma once
// One structure frame in memory: positions (wrapped into the cell), element
// symbols, per-atom cutoff radii, the cell, per-element-pair bond lengths, and
// lazily computed bonds, colours, normalised positions and the neighbour grid.
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/cell.hpp"
#include "core/neighbour_grid.hpp"
#include "util/lazy.hpp"

namespace vitrel::core {

namespace h5 {
class Group;
}

// Name and full text of the structure file an `Atoms` came from.
struct OriginalStructureData {
  std::string file_name;                      // base name, no directory
  std::optional<std::string> structure_text;  // whole file text

  // text absent: the file is read; a missing file prints "{path} does NOT exist!".
  // With a text (unpacked by the reader) a compression suffix leaves the name.
  OriginalStructureData(const std::string& filepath, std::optional<std::string> text = std::nullopt);
  // Writes the text beside the working directory (see the .cpp for the messages).
  void export_txt(std::optional<std::string> output_path = std::nullopt) const;
};

using BondList = std::vector<std::vector<int>>;
using SymbolPair = std::pair<std::string, std::string>;
// A requested change of bond lengths: (symbol, symbol) -> maximum length.
using BondLengthMap = std::map<SymbolPair, double>;

// Per-element-pair maximum bond lengths, kept in `Atoms::pairs` order.
struct BondLength {
  std::string first, second;
  double length = 0;
};
class BondLengths {
 public:
  std::vector<BondLength> entries;
  // Entry for exactly (first, second), or null.
  double* find(std::string_view first, std::string_view second);
  const double* find(std::string_view first, std::string_view second) const;
  // Length for the pair in either order; throws KeyError when neither is a key.
  double at_either(std::string_view first, std::string_view second) const;
  double largest() const;  // 0 when empty
  bool empty() const { return entries.empty(); }
};

// Cutoff radius of every atom when none is given. Callers that own a user
// configuration pass its std_cutoff_radius instead (as a number): the record
// never reads the configuration itself.
inline constexpr double default_cutoff_radius = 2.8;

// Cutoff radii given to the constructor: absent (default_cutoff_radius), one
// number, one per atom, or per element symbol.
using RadiiInput = std::variant<std::monostate, double, std::vector<double>, std::map<std::string, double>>;

// The element kinds of a structure in one order, with everything that follows
// that order (counts, fractions, pair and trio names).
struct SymbolOrder {
  std::vector<std::string> symbols;
  std::vector<int> ni;
  std::vector<double> frac;
  std::vector<std::string> pairs;  // "O-Si"
  std::vector<std::string> trios;  // "Si-O-Si"
};

// Kinds of `numbers` (symbol, count; first-appearance order) sorted by element
// number, or by the 1-based position in `order` (compared upper-cased); the
// sort is stable. ValueError for a symbol missing from `order`.
SymbolOrder order_symbols(const std::vector<std::pair<std::string, int>>& numbers,
                          const std::optional<std::vector<std::string>>& order = std::nullopt);

// Column of the unordered kind pair (a, b) among n kinds in `pairs` order:
// s (2n - s - 1) / 2 + t with s = min, t = max.
inline int pair_index(int a, int b, int n) {
  const int s = a < b ? a : b, t = a < b ? b : a;
  return s * (2 * n - s - 1) / 2 + t;
}

// Element-sorted view of the normalised positions.
struct ElementSorted {
  Positions positions;                // normalised, ordered by (symbol, atom index)
  std::vector<std::string> elements;  // the symbols in that order
  std::vector<int> indexes;           // the atom indices in that order
};

// Reading a record is safe from any number of threads at once: every derived
// value (bonds, normalised positions, grid, colours, ...) is computed once,
// under a lock, by the first caller that needs it. Changing the record
// (assigning fields, set_radii, set_bond_lengths, symbol_order, bonds_by_dist)
// needs the record to itself.
class Atoms {
 public:
  Atoms(Positions positions, RadiiInput radii, std::vector<std::string> elements, CellPtr volume,
        bool is_norm = false);
  // The cell given as a cell string (parsed with Volume::fromstring).
  Atoms(Positions positions, RadiiInput radii, std::vector<std::string> elements, std::string_view volume,
        bool is_norm = false);
  // A frame group of the frame-wise results file: positions as stored, the cell
  // string from the group's or its parent's attribute `volume`.
  explicit Atoms(const h5::Group& group);
  ~Atoms();
  Atoms(const Atoms&);
  Atoms& operator=(const Atoms&);
  Atoms(Atoms&&) noexcept;
  Atoms& operator=(Atoms&&) noexcept;

  CellPtr volume;
  Positions positions;
  int number = 0;
  std::vector<std::string> elements;                // at most 4 characters each
  std::vector<std::pair<std::string, int>> numbers;  // counts, first-appearance order
  std::vector<std::string> elements_kind;            // distinct symbols sorted by character codes
  std::vector<int> elements_count;
  std::vector<std::string> symbols;  // distinct symbols by element number
  std::vector<int> ni;
  std::vector<double> frac;
  std::vector<std::string> pairs;  // "O-Si"
  std::vector<std::string> trios;  // "Si-O-Si"
  std::optional<BondLengths> bond_lengths;
  Positions sorted_positions;
  std::vector<double> sorted_radii;
  std::vector<int> radii_as_indices;
  // The constructor's flag, set by every norm_positions() call; normalised
  // positions are always computed.
  util::SharedFlag is_norm = false;
  std::optional<std::vector<int>> indices;
  std::optional<OriginalStructureData> original_file_data;

  const std::vector<double>& radii() const { return radii_; }
  void set_radii(const RadiiInput& radii_input);

  // Re-sets `symbols`, `ni`, `frac`, `pairs` and `trios` (see order_symbols).
  void symbol_order(const std::optional<std::vector<std::string>>& order = std::nullopt);
  const std::vector<double>& covalence_radii() const;
  std::map<std::string, double> covalence_radii_by_element() const;
  // Absent for a cell without lattice matrix (NonVolume, hexagonal prism).
  const std::optional<Positions>& norm_positions() const;
  Vec3 maximum() const;
  Vec3 minimum() const;
  // Normalised positions ordered by (element symbol, atom index); ValueError
  // without normalised positions. The order itself: sorted_elements, sorted_indexes.
  const Positions& elementsorted_positions() const;
  const std::vector<std::string>& sorted_elements() const;
  const std::vector<int>& sorted_indexes() const;
  // Symmetric bond list; absent when the cell is too small for the bond lengths
  // (then each call tries again and reports why).
  const std::optional<BondList>& bonds() const;
  // Bond length and periodic image shift of every entry of the last bond list
  // found by bonds() (kept as they were when a later search found none).
  const std::vector<std::vector<double>>& lengths() const;
  const std::vector<std::vector<Shift>>& shifts() const;
  // True while bond lengths changed and the bonds were not found again.
  bool change_bond_lengths() const { return bonds_.stale.load(std::memory_order_acquire); }
  BondList bonds_by_dist(const std::map<int, double>& minimum, const std::map<int, double>& maximum);
  void set_bond_lengths(const std::optional<BondLengthMap>& lengths = std::nullopt);
  std::string bond_summary() const;  // also printed by print_bond_summary
  void print_bond_summary() const;
  std::vector<std::vector<std::pair<int, int>>> angles() const;
  const Positions& colors() const;  // N x 3, 0 ... 1
  // Absent for a hexagonal cell or a NonVolume.
  const Grid* grid() const;
  Grid* grid();
  double rho() const;  // atoms per cubic Angstrom
  void totxt(std::string_view name_pattern) const;
  // Writes this frame into a frame group; the cell string goes to the parent.
  void tohdf(h5::Group& group, bool overwrite = true) const;

 private:
  void init(Positions positions, const RadiiInput& radii_input, std::vector<std::string> elements, bool is_norm);
  void clear_caches();
  const ElementSorted& element_sorted() const;

  // The bond list with its parallel lists. Unlike the other caches an absent
  // result is searched again, and changed bond lengths make it stale.
  struct BondCache {
    BondCache() = default;
    BondCache(const BondCache& other);
    BondCache& operator=(const BondCache& other);
    BondCache(BondCache&& other) noexcept;
    BondCache& operator=(BondCache&& other) noexcept;

    mutable std::mutex mutex;
    mutable std::optional<BondList> bonds;
    mutable std::vector<std::vector<double>> lengths;
    mutable std::vector<std::vector<Shift>> shifts;
    mutable std::atomic<bool> ready{false};  // bonds present and not stale
    mutable std::atomic<bool> stale{false};
  };

  std::vector<double> radii_;
  util::Lazy<std::vector<double>> covalence_radii_;
  util::Lazy<Positions> colors_;
  util::Lazy<std::optional<Positions>> norm_positions_;
  util::Lazy<ElementSorted> elementsorted_;
  util::Lazy<std::optional<Grid>> grid_;
  BondCache bonds_;
};

}  // namespace vitrel::core
