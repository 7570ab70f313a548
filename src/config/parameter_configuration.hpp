#pragma once
// Per-structure drawing parameters kept in the ".ini" file beside the structure:
// element colours, atom opacity and size, the per-pair bond table, bond and
// polyhedron styles.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vitrel::config {

using Rgb255 = std::array<int, 3>;

struct AtomParameters {
  double opacity = 1.0;
  double scale_factor = 0.0;
  std::map<std::string, Rgb255> elems_color;
  void clear() { elems_color.clear(); }
};

// One bond table entry. The edit page keeps (maximum distance, enabled); files
// from older writers also carry a minimum distance first.
struct BondParameter {
  std::optional<double> minimum;
  double maximum = 0.0;
  bool enabled = true;
  bool operator==(const BondParameter&) const = default;
};

struct BondParameters {
  std::map<std::string, BondParameter> elems_param;  // pair name "Si-O" -> entry
  double opacity = 1.0;
  double scale_factor = 0.0;
  bool color_mode = false;  // single bond colour
  Rgb255 color{0, 0, 0};

  void add_bond(const std::string& pair_name, const BondParameter& parameter) { elems_param[pair_name] = parameter; }
  void clear() { elems_param.clear(); }
  // Entry "s1-s2", else "s2-s1"; otherwise prints
  // "Warning : wrong bond pair (max) s1 s2" and throws std::out_of_range.
  double get_max_length(const std::string& symbol1, const std::string& symbol2) const;
  double get_min_length(const std::string& symbol1, const std::string& symbol2) const;  // 0 when not stored
  double get_maximum_length() const;
  double get_minimum_length() const;
};

struct PolyhedronParameters {
  std::vector<std::string> pairs;
  double opacity = 1.0;
  Rgb255 color{255, 255, 255};
};

class ParameterConfiguration {
 public:
  explicit ParameterConfiguration(std::filesystem::path path) : path(std::move(path)) {}

  std::filesystem::path path;
  bool is_exist = false;
  std::optional<AtomParameters> atoms;
  std::optional<BondParameters> bonds;
  std::optional<PolyhedronParameters> polyhedron;

  void init_atoms() { atoms.emplace(); }
  void init_bonds() { bonds.emplace(); }
  void init_polyhedron() { polyhedron.emplace(); }

  // Each part is read on its own; an error stops that part only and prints
  // "param ini. atoms : " (bonds, poly) with the error.
  void read();
  // Replaces the three sections, keeping every other section of the file.
  // Throws std::logic_error unless all three parts are present.
  void write() const;
};

// "y", "yes", "t", "true", "on", "1" / "n", "no", "f", "false", "off", "0" in any
// letter case; anything else throws std::invalid_argument.
bool parse_boolean_word(const std::string& word);

}  // namespace vitrel::config
