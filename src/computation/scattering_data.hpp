#pragma once
// Per-element scattering data and the weights built on them: free-atom X-ray
// form factors (five Gaussians plus a constant) and bound coherent neutron
// scattering lengths, read once from "xparm_ff.txt" and "nparma_bb.txt".
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis_groups.hpp"

namespace vitrel::computation {

struct ElementData {
  int number = 0;
  std::string symbol;
  std::string name;
  int mass = 0;             // mass number of an isotope; 0 for the natural mixture
  std::string spin = "-";  // nuclear spin and parity, e.g. "1/2(+)"
};

struct XrayData : ElementData {
  std::array<double, 5> a{};
  std::array<double, 5> b{};
  double c = 0;
  bool has_data = false;  // set when the data file had a line for the element

  // Form factor at s^2 = (sin(theta)/lambda)^2.
  double form_factor(double s2) const;
};

struct NeutronData : ElementData {
  std::string complex = "Re";  // "Re" or "Im": which part of the scattering length
  double bc = 0;               // bound coherent scattering length, fm
  double S_t = 0;              // total scattering cross section, barn
  double S_a = 0;              // absorption cross section, barn
  double c = 0, d = 0, e = 0;
};

// Element records kept in order of atomic number, found by number, symbol (any
// case) or name.
template <class Record>
class ElementsDict {
 public:
  // Number n <= size() replaces slot n; n == size() + 1 appends; anything else
  // is refused with ValueError "Elements must be added in order".
  void add(Record record);

  const Record& operator[](int number) const;            // KeyError when absent
  const Record& operator[](std::string_view key) const;  // symbol, upper-case symbol or name
  Record& at(std::string_view key);
  bool contains(std::string_view key) const;
  // Records at 1-based positions a ... b-1.
  std::vector<Record> range(int a, int b) const;
  std::size_t size() const { return records_.size(); }
  const std::vector<Record>& records() const { return records_; }

 private:
  std::vector<Record> records_;
  std::map<std::string, std::size_t> by_key_;  // symbol, upper-case symbol, name
};

class XrayDict : public ElementsDict<XrayData> {
 public:
  // One zero record for each element from hydrogen (1) to meitnerium (109).
  XrayDict();
  // Fills the coefficients from "xparm_ff.txt"-style text.
  void read(const std::filesystem::path& path);
};

// Neutron records in insertion order, found by "SYMBOL/MASS/COMPLEX" (e.g. "H/0/Re").
class NeutronDict {
 public:
  static std::string key(std::string_view symbol, int mass, std::string_view complex);

  // A later record with the same key replaces the earlier one in the lookup;
  // both stay in the list.
  void append(NeutronData record);
  const NeutronData& operator[](std::string_view key) const;  // KeyError when absent
  bool contains(std::string_view key) const { return by_key_.count(std::string(key)) != 0; }
  std::vector<NeutronData> range(int a, int b) const;
  std::size_t size() const { return records_.size(); }
  const std::vector<NeutronData>& records() const { return records_; }

  // First record in list order of that element (case-insensitive); absent when none.
  const NeutronData* first(std::string_view symbol) const;

  // Creates one record per line of "nparma_bb.txt"-style text (the published
  // table's rows), then reads the values into them.
  void load(const std::filesystem::path& path);
  // Fills the values of existing records; a line without record is an error.
  void read(const std::filesystem::path& path);

 private:
  std::vector<NeutronData> records_;
  std::map<std::string, std::size_t> by_key_;
};

// Directory of the two data files: $VITREL_DATA_DIR when set, else
// <executable>/../share/vitrel, else the source tree's data/.
std::filesystem::path scattering_data_dir();

// The process-wide tables, read on first use (thread-safe); a missing or
// malformed data file makes that first use throw.
const XrayDict& Xray();
const NeutronDict& Neutron();

// Neutron weight per element pair (pairs a <= b in row order); with `norm` the
// weights sum to 1. An element without neutron record throws KeyError naming it.
std::vector<double> ncoeff(const std::vector<std::string>& symbols, const std::vector<double>& frac,
                           bool norm = true);

// X-ray weights: one row of pair weights per Q value. option 2 divides by
// <f^2>, option 3 (the default) by <f>^2, any other value leaves them as they
// are. An element without form-factor data throws KeyError naming it.
core::Table xcoeff(const std::vector<std::string>& symbols, const std::vector<double>& frac,
                   const std::vector<double>& q, int option = 3);

}  // namespace vitrel::computation
