/*
 * Parses the X-ray and neutron scattering tables and turns them into weights for pairs of
 * elements. The X-ray dictionary is seeded with elements 1 to 109 and its read then fills in
 * coefficients; the neutron dictionary creates its records from the file and goes over the file a
 * second time for the numbers. Xray() and Neutron() load their table on first use and share it
 * across the process. ncoeff and xcoeff draw on these tables and list the pairs i <= j in the same
 * order, with mixed pairs counted twice.
 */
#include "computation/scattering_data.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "util/number_text.hpp"

namespace vitrel::computation {

namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // The cast matters: std::toupper is undefined for negative values, which a plain char may hold.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "SI" -> "Si": the element table keeps symbols upper case.
std::string proper_symbol(std::string_view text) {
  std::string out(text);
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto c = static_cast<unsigned char>(out[k]);
    out[k] = static_cast<char>(k == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  // Extraction skips runs of whitespace, so a blank line gives an empty vector, which both readers
  // use to pass over it.
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

double number_field(const std::string& text, const std::filesystem::path& path, int line) {
  auto value = util::parse_double(text);
  if (!value)
    throw core::ValueError(fmt::format("{}:{}: '{}' is not a number", path.string(), line, text));
  return *value;
}

std::ifstream open(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw core::FileSystemError(fmt::format("Cannot open scattering data file '{}'", path.string()));
  return in;
}

}  // namespace

double XrayData::form_factor(double s2) const {
  double f = 0;
  // Five Gaussians in s2 plus a constant; at s2 = 0 the result is the sum of the a values plus c.
  for (int n = 0; n < 5; ++n) f += a[n] * std::exp(-b[n] * s2);
  return f + c;
}

// ---------------------------------------------------------------------------
// ElementsDict

template <class Record>
void ElementsDict<Record>::add(Record record) {
  const int n = record.number;
  // Record n lives at index n - 1, so numbers may not leave gaps. With 3 records stored, 1 to 3
  // replace an entry, 4 appends, and 0 or 5 throws.
  if (n < 1 || n > static_cast<int>(records_.size()) + 1) throw core::ValueError("Elements must be added in order");
  if (n <= static_cast<int>(records_.size())) {
    const Record& old = records_[n - 1];
    // The old keys must go before the record is overwritten, or a former symbol or name would
    // still lead to this slot.
    for (const auto& key : {old.symbol, upper(old.symbol), old.name}) by_key_.erase(key);
    records_[n - 1] = std::move(record);
  } else {
    records_.push_back(std::move(record));
  }
  const Record& stored = records_[n - 1];
  // One record answers to its symbol as spelled, the symbol in upper case and its name; an empty
  // string is not made a key.
  for (const auto& key : {stored.symbol, upper(stored.symbol), stored.name})
    if (!key.empty()) by_key_[key] = n - 1;
}

template <class Record>
const Record& ElementsDict<Record>::operator[](int number) const {
  if (number < 1 || number > static_cast<int>(records_.size()))
    throw core::KeyError(fmt::format("No element with atomic number {}", number));
  return records_[number - 1];
}

template <class Record>
const Record& ElementsDict<Record>::operator[](std::string_view key) const {
  auto it = by_key_.find(std::string(key));
  // The exact key goes first because names are stored as spelled. The upper-case retry then finds
  // symbols in any letter case: "sI" becomes "SI", which add has stored.
  if (it == by_key_.end()) it = by_key_.find(upper(key));
  if (it == by_key_.end()) throw core::KeyError(fmt::format("Unknown element '{}'", key));
  return records_[it->second];
}

template <class Record>
Record& ElementsDict<Record>::at(std::string_view key) {
  // Reuses the const lookup, KeyError included. Casting const away is valid because this method is
  // non-const, so the record itself is modifiable. Changing symbol or name through the reference
  // would not update the keys.
  return const_cast<Record&>(std::as_const(*this)[key]);
}

template <class Record>
bool ElementsDict<Record>::contains(std::string_view key) const {
  return by_key_.count(std::string(key)) || by_key_.count(upper(key));
}

template <class Record>
std::vector<Record> ElementsDict<Record>::range(int a, int b) const {
  std::vector<Record> out;
  // Half-open and clamped to the stored records: range(0, 3) gives elements 1 and 2, and an end
  // past the table stops at the last record.
  for (int k = std::max(a, 1); k < b && k <= static_cast<int>(records_.size()); ++k) out.push_back(records_[k - 1]);
  return out;
}

// The member templates are defined in this source file, so other translation units rely on these
// two instantiations to link.
template class ElementsDict<XrayData>;
template class ElementsDict<NeutronData>;

// ---------------------------------------------------------------------------
// X-ray table

XrayDict::XrayDict() {
  // Ascending order is required by add. These entries carry identity alone; read fills in
  // coefficients and does not create elements.
  for (int n = 1; n <= 109; ++n) {
    XrayData record;
    record.number = n;
    record.symbol = proper_symbol(core::elements::symbol(n));
    record.name = core::elements::name(n);
    add(std::move(record));
  }
}

void XrayDict::read(const std::filesystem::path& path) {
  auto in = open(path);
  int line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    // A comment needs '#' as its very first character; after leading blanks it would be parsed as
    // data.
    if (!line.empty() && line[0] == '#') continue;
    const auto fields = split(line);
    if (fields.empty()) continue;
    // One symbol, five a/b pairs and the constant: 1 + 2 * 5 + 1 = 12.
    if (fields.size() != 12)
      throw core::ValueError(
          fmt::format("{}:{}: expected 12 fields (symbol, a1 b1 ... a5 b5, c)", path.string(), line_number));
    const std::string symbol = upper(fields[0]);
    // Checked ahead of at() so that the error can name the file. An exception here leaves the rows
    // read so far applied.
    auto by_key = std::as_const(*this).contains(symbol);
    if (!by_key) throw core::KeyError(fmt::format("Unknown element '{}' in {}", fields[0], path.string()));
    XrayData& record = at(symbol);
    for (int i = 0; i < 5; ++i) {
      // The a and b values alternate after the symbol: i = 2 takes fields 5 and 6.
      record.a[i] = number_field(fields[1 + 2 * i], path, line_number);
      record.b[i] = number_field(fields[2 + 2 * i], path, line_number);
    }
    record.c = number_field(fields.back(), path, line_number);
    record.has_data = true;
  }
}

// ---------------------------------------------------------------------------
// Neutron table

std::string NeutronDict::key(std::string_view symbol, int mass, std::string_view complex) {
  // Letter case of the symbol and the sign of the mass do not count: "si", -28 and "Re" give
  // "SI/28/Re". The last part is used as given.
  return fmt::format("{}/{}/{}", upper(symbol), std::abs(mass), complex);
}

void NeutronDict::append(NeutronData record) {
  // The key has to be built before the record is moved from. If the key exists already, it passes
  // to the new record, while the earlier one stays in the list for first and range.
  const std::string k = key(record.symbol, record.mass, record.complex);
  records_.push_back(std::move(record));
  by_key_[k] = records_.size() - 1;
}

const NeutronData& NeutronDict::operator[](std::string_view k) const {
  auto it = by_key_.find(std::string(k));
  if (it == by_key_.end()) throw core::KeyError(fmt::format("No neutron scattering record '{}'", k));
  return records_[it->second];
}

std::vector<NeutronData> NeutronDict::range(int a, int b) const {
  std::vector<NeutronData> out;
  // The bounds are 1-based positions in order of appending, not atomic numbers, since an element
  // may have several records.
  for (int k = std::max(a, 1); k < b && k <= static_cast<int>(records_.size()); ++k) out.push_back(records_[k - 1]);
  return out;
}

const NeutronData* NeutronDict::first(std::string_view symbol) const {
  const std::string wanted = upper(symbol);
  // Takes the earliest record of the symbol, so the order of the file decides which one stands for
  // an element. The pointer refers to the dictionary's own storage; null means no match.
  for (const auto& record : records_)
    if (upper(record.symbol) == wanted) return &record;
  return nullptr;
}

namespace {

struct NeutronLine {
  std::string symbol;
  int mass = 0;
  std::string complex;
  double bc = 0, S_t = 0, S_a = 0;
};

template <class Visit>
void each_neutron_line(const std::filesystem::path& path, Visit visit) {
  auto in = open(path);
  int line_number = 0;
  for (std::string line; std::getline(in, line);) {
    ++line_number;
    const auto fields = split(line);
    if (fields.empty()) continue;
    // Seven is the least that keeps the leading symbol, mass and bc apart from the last four
    // fields: with n = 7 those are fields 3 to 6.
    if (fields.size() < 7)
      throw core::ValueError(fmt::format("{}:{}: too few fields for a neutron record", path.string(), line_number));
    NeutronLine entry;
    entry.symbol = fields[0];
    const auto mass = util::parse_integer(fields[1]);
    if (!mass) throw core::ValueError(fmt::format("{}:{}: '{}' is not a mass number", path.string(), line_number, fields[1]));
    entry.mass = static_cast<int>(*mass);
    const std::size_t n = fields.size();
    bool imaginary = true;
    // One non-zero value among the last four fields makes the line "Re"; four zeros make it "Im".
    // S_t and S_a are two of these four, so both are zero on an "Im" line.
    for (std::size_t k = n - 4; k < n; ++k)
      if (number_field(fields[k], path, line_number) != 0.0) imaginary = false;
    entry.complex = imaginary ? "Im" : "Re";
    entry.bc = number_field(fields[2], path, line_number);
    // Counted from the end, because a line may hold more than seven fields.
    entry.S_t = number_field(fields[n - 2], path, line_number);
    entry.S_a = number_field(fields[n - 1], path, line_number);
    visit(entry);
  }
}

}  // namespace

void NeutronDict::load(const std::filesystem::path& path) {
  // The first pass creates the records with their identity and keys. The numbers come from the
  // read below, which needs those keys to exist.
  each_neutron_line(path, [this](const NeutronLine& line) {
    const auto number = core::elements::find_number(line.symbol);
    if (!number) throw core::KeyError(fmt::format("Unknown element '{}' in the neutron table", line.symbol));
    NeutronData record;
    record.number = *number;
    record.symbol = proper_symbol(line.symbol);
    record.name = core::elements::name(*number);
    record.mass = line.mass;
    record.complex = line.complex;
    append(std::move(record));
  });
  read(path);
}

void NeutronDict::read(const std::filesystem::path& path) {
  each_neutron_line(path, [this](const NeutronLine& line) {
    // The same line parser and key rule as in load lead back to the matching record. A line
    // without one throws, after earlier lines have already been applied.
    const std::string k = key(line.symbol, line.mass, line.complex);
    auto it = by_key_.find(k);
    if (it == by_key_.end()) throw core::KeyError(fmt::format("No neutron scattering record '{}'", k));
    NeutronData& record = records_[it->second];
    record.bc = line.bc;
    record.S_t = line.S_t;
    record.S_a = line.S_a;
  });
}

// ---------------------------------------------------------------------------
// Data files and the process-wide tables

std::filesystem::path scattering_data_dir() {
  namespace fs = std::filesystem;
  // A non-empty variable wins outright, without a check that the directory exists.
  if (const char* env = std::getenv("VITREL_DATA_DIR"); env && *env) return fs::path(env);
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two levels up from the executable: /opt/app/bin/tool leads to /opt/app/share/vitrel. The
    // directory counts as found when the X-ray table is in it.
    const fs::path share = exe.parent_path().parent_path() / "share" / "vitrel";
    if (fs::exists(share / "xparm_ff.txt", ec)) return share;
  }
#ifdef VITREL_SOURCE_DATA_DIR
  return fs::path(VITREL_SOURCE_DATA_DIR);
#else
  // If the link could not be read, exe is empty and this becomes the relative path share/vitrel.
  return exe.parent_path().parent_path() / "share" / "vitrel";
#endif
}

const XrayDict& Xray() {
  // A function-local static is initialised once, even with concurrent first calls. If loading
  // throws, it stays uninitialised and the next call tries again.
  static const XrayDict table = [] {
    XrayDict dict;
    dict.read(scattering_data_dir() / "xparm_ff.txt");
    return dict;
  }();
  return table;
}

const NeutronDict& Neutron() {
  static const NeutronDict table = [] {
    NeutronDict dict;
    dict.load(scattering_data_dir() / "nparma_bb.txt");
    return dict;
  }();
  return table;
}

// ---------------------------------------------------------------------------
// Weights

std::vector<double> ncoeff(const std::vector<std::string>& symbols, const std::vector<double>& frac, bool norm) {
  if (frac.size() != symbols.size()) throw core::ValueError("ncoeff: one fraction per element is needed");
  const std::size_t n = symbols.size();
  std::vector<double> b(n);
  for (std::size_t a = 0; a < n; ++a) {
    const NeutronData* record = Neutron().first(symbols[a]);
    if (!record) throw core::KeyError(fmt::format("No neutron scattering length for element {}", symbols[a]));
    b[a] = record->bc;
  }
  std::vector<double> c;
  // Upper triangle, row by row: three elements give 6 weights in the order 11, 12, 13, 22, 23, 33.
  c.reserve(n * (n + 1) / 2);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      double w = frac[i] * frac[j] * b[i] * b[j] / 100.0;
      // A mixed pair appears once in the list but stands for both ij and ji. Fractions 0.5 and 0.5
      // with b of 4 and 6 give 0.04, 0.12 and 0.09; norm divides by their sum 0.25, giving 0.16,
      // 0.48 and 0.36.
      if (i != j) w *= 2.0;
      c.push_back(w);
    }
  if (norm) {
    double sum = 0;
    for (double w : c) sum += w;
    for (double& w : c) w /= sum;
  }
  return c;
}

core::Table xcoeff(const std::vector<std::string>& symbols, const std::vector<double>& frac,
                   const std::vector<double>& q, int option) {
  if (frac.size() != symbols.size()) throw core::ValueError("xcoeff: one fraction per element is needed");
  const std::size_t n = symbols.size();
  std::vector<const XrayData*> records(n);
  for (std::size_t a = 0; a < n; ++a) {
    if (!Xray().contains(symbols[a]))
      throw core::KeyError(fmt::format("No X-ray form factor for element {}", symbols[a]));
    // Keeping pointers is fine, as the table is a constant that lives until the program ends.
    records[a] = &Xray()[symbols[a]];
    // Elements seeded without a row in the file are known but have no coefficients, so contains
    // alone is not enough.
    if (!records[a]->has_data)
      throw core::KeyError(fmt::format("No X-ray form factor for element {}", symbols[a]));
  }
  core::Table out;
  out.rows = q.size();
  out.columns = n * (n + 1) / 2;
  out.values.resize(out.rows * out.columns);
  std::vector<double> f(n);
  const double pi = 3.14159265358979323846;
  for (std::size_t row = 0; row < q.size(); ++row) {
    // This is (q / 4 pi) squared, the argument form_factor expects; q = 4 pi gives 1.
    const double s2 = q[row] * q[row] / (16.0 * pi * pi);
    double mean = 0, mean_sq = 0;
    for (std::size_t a = 0; a < n; ++a) {
      f[a] = records[a]->form_factor(s2);
      mean += frac[a] * f[a];
      mean_sq += frac[a] * f[a] * f[a];
    }
    // One row per q value, stored back to back; w steps through the row's columns in the pair
    // order of ncoeff.
    double* w = &out.values[row * out.columns];
    for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i; j < n; ++j) {
        double v = frac[i] * frac[j] * f[i] * f[j];
        if (i != j) v *= 2.0;
        // Option 2 divides by the mean of f squared, option 3 by the square of the mean f, which
        // makes each row sum to 1. Other values leave the products unscaled.
        if (option == 2) v /= mean_sq;
        else if (option == 3) v /= mean * mean;
        *w++ = v;
      }
  }
  return out;
}

}  // namespace vitrel::computation
