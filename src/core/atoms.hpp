#pragma once
// One structure frame in memory: positions (wrapped into the cell), element
// symbols, per-atom cutoff radii, the cell, per-element-pair bond lengths, and
// lazily computed bonds, colours, normalised positions and the neighbour grid.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/cell.hpp"

namespace vitrel::core {

class Grid;
namespace h5 {
class Group;
}

// Name and full text of the structure file an `Atoms` came from.
struct OriginalStructureData {
  std::string file_name;                      // base name, no directory
  std::optional<std::string> structure_text;  // whole file text

  // text absent: the file is read; a missing file prints "{path} does NOT exist!".
  OriginalStructureData(const std::string& filepath, std::optional<std::string> text = std::nullopt);
  // Writes the text beside the working directory (see the .cpp for the messages).
  void export_txt(std::optional<std::string> output_path = std::nullopt) const;
};

using BondList = std::vector<std::vector<int>>;
using SymbolPair = std::pair<std::string, std::string>;
// A requested change of bond lengths: (symbol, symbol) -> maximum length.
using BondLengthMap = std::map<SymbolPair, double>;
// Periodic image of a bond partner: whole cell translations per axis.
using Shift = std::array<int, 3>;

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

// Cutoff radii given to the constructor: absent (configuration default), one
// number, one per atom, or per element symbol.
using RadiiSpec = std::variant<std::monostate, double, std::vector<double>, std::map<std::string, double>>;

class Atoms {
 public:
  Atoms(Positions positions, RadiiSpec radii, std::vector<std::string> elements, CellPtr volume,
        bool is_norm = false);
  // The cell given as a cell string (parsed with Volume::fromstring).
  Atoms(Positions positions, RadiiSpec radii, std::vector<std::string> elements, std::string_view volume,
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
  bool change_bond_lengths = false;
  Positions sorted_positions;
  std::vector<double> sorted_radii;
  std::vector<int> radii_as_indices;
  bool is_norm = false;
  std::optional<std::vector<int>> indices;
  std::vector<std::vector<double>> lengths;  // parallel to the bond list
  std::vector<std::vector<Shift>> shifts;    // parallel to the bond list
  std::vector<std::string> sorted_elements;
  std::vector<int> sorted_indexes;
  std::optional<OriginalStructureData> original_file_data;

  const std::vector<double>& radii() const { return radii_; }
  void set_radii(const RadiiSpec& radii);

  void symbol_order(const std::optional<std::vector<std::string>>& order = std::nullopt);
  const std::vector<double>& covalence_radii();
  std::map<std::string, double> covalence_radii_by_element() const;
  // Absent for a cell without lattice matrix (NonVolume, hexagonal prism).
  const std::optional<Positions>& norm_positions();
  Vec3 maximum() const;
  Vec3 minimum() const;
  const Positions& elementsorted_positions();
  // Symmetric bond list; absent when the cell is too small for the bond lengths.
  const std::optional<BondList>& bonds();
  BondList bonds_by_dist(const std::map<int, double>& minimum, const std::map<int, double>& maximum);
  void set_bond_lengths(const std::optional<BondLengthMap>& lengths = std::nullopt);
  std::string bond_summary() const;  // also printed by print_bond_summary
  void print_bond_summary() const;
  std::vector<std::vector<std::pair<int, int>>> angles();
  const Positions& colors();  // N x 3, 0 ... 1
  // Absent for a hexagonal cell or a NonVolume.
  Grid* grid();
  double rho();  // atoms per cubic Angstrom
  void totxt(std::string_view name_pattern);
  // Writes this frame into a frame group; the cell string goes to the parent.
  void tohdf(h5::Group& group, bool overwrite = true) const;

 private:
  void init(Positions positions, const RadiiSpec& radii, std::vector<std::string> elements, bool is_norm);
  void clear_caches();

  std::vector<double> radii_;
  std::optional<std::vector<double>> covalence_radii_;
  std::optional<Positions> colors_;
  std::optional<Positions> norm_positions_;
  bool norm_positions_done_ = false;
  std::optional<Positions> elementsorted_positions_;
  std::optional<BondList> bonds_;
  std::unique_ptr<Grid> grid_;
};

}  // namespace vitrel::core
