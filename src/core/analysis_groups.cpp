/*
 * Converts analysis results between in-memory records and groups of an HDF5 results file. For the
 * group-based analyses, write lays a record out as datasets, read rebuilds it and tests the
 * datasets against one another, and check compares the result with the structure's atoms. The save
 * and load functions only pick the Stored type and hand over to shared templates. Rings and
 * cavities work on the root group instead, since cavities span several sibling groups. The summary
 * and results_lines methods produce text for printing, and the example methods build small records
 * whose sizes follow the given atoms.
 */
#include "core/analysis_groups.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string_view>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/errors.hpp"
#include "core/hdf5_layout.hpp"
#include "core/results_file.hpp"
#include "util/number_text.hpp"

namespace vitrel::core {

namespace {

// Stores a one-dimensional dataset whose only dimension is the vector length, so an empty vector
// becomes a dataset of shape (0).
void write_vector(h5::Group& g, const std::string& name, const std::vector<double>& v) {
  g.write(name, std::span<const double>(v), {v.size()});
}

// The shape is compared before writing because the values are one flat array and the dimensions
// are passed separately: a 2 x 3 table must hold exactly 6 values, row after row. A mismatch
// throws ValueError and leaves the dataset unwritten.
void write_table(h5::Group& g, const std::string& name, const Table& t) {
  if (t.values.size() != t.rows * t.columns) throw ValueError("table '" + name + "' does not match its shape");
  g.write(name, std::span<const double>(t.values), {t.rows, t.columns});
}

// Quoted full path of a dataset, used in error messages so that the reader can find the offending
// item in the file.
std::string where(const h5::Group& g, const std::string& name) { return "'" + g.path() + "/" + name + "'"; }

// A table of rows x any columns; an empty table may also be a flat (0) dataset.
Table read_table(const h5::Group& g, const std::string& name, hsize_t rows, std::optional<hsize_t> columns) {
  // With no column count given, h5::any accepts any width and the actual shape comes back through
  // dims. That is how the PDF tables learn their number of pairs.
  Table t;
  // The flat form is accepted only when the caller expects no rows. It carries no column count, so
  // the table is returned with its default shape, and callers must not compare the columns of a
  // table without rows.
  if (rows == 0 && g.has_dataset(name) && g.dims(name) == h5::Dims{0}) {
    h5::read_floats(g, name, {0});
    return t;
  }
  h5::Dims dims;
  t.values = h5::read_floats(g, name, {rows, columns.value_or(h5::any)}, &dims);
  t.rows = dims[0];
  t.columns = dims[1];
  return t;
}

// Throws at the first symbol missing from the structure, with what naming the dataset in the
// message. An empty list passes.
void check_symbols(const std::vector<std::string>& symbols, const Atoms& atoms, const std::string& what) {
  for (const auto& symbol : symbols)
    if (std::find(atoms.symbols.begin(), atoms.symbols.end(), symbol) == atoms.symbols.end())
      throw h5::Error("HDF5: " + what + " names the element '" + symbol + "', which the structure does not have");
}

}  // namespace

// Writes the required datasets first, then the optional ones only when they hold something. A
// missing dataset is how read recognises an absent part, so an unset rmax or a table without
// columns must leave no trace in the group. Names such as gr_neutron and Gr_neutron are separate
// datasets, as HDF5 names are case-sensitive.
void StoredPdf::write(h5::Group& g, const PdfGroup& pdf) {
  g.write_scalar("dr", pdf.dr);
  g.write_scalar("dq", pdf.dq);
  g.write_scalar("qmin", pdf.qmin);
  g.write_scalar("qmax", pdf.qmax);
  write_vector(g, "r", pdf.r);
  write_vector(g, "q", pdf.q);
  write_table(g, "partial_gr", pdf.partial_gr);
  write_vector(g, "gr_neutron", pdf.gr_neutron);
  write_vector(g, "Gr_neutron", pdf.Gr_neutron);
  write_vector(g, "Tr_neutron", pdf.Tr_neutron);
  write_vector(g, "Nr_neutron", pdf.Nr_neutron);
  write_table(g, "partial_sq", pdf.partial_sq);
  write_vector(g, "sq_neutron", pdf.sq_neutron);
  write_vector(g, "sq_xray", pdf.sq_xray);
  if (pdf.rmax) g.write_scalar("rmax", *pdf.rmax);
  if (pdf.partial_sq_ashcroft_langreth.columns > 0)
    write_table(g, "partial_sq_ashcroft_langreth", pdf.partial_sq_ashcroft_langreth);
  if (pdf.sq_bhatia_thornton.columns > 0) write_table(g, "sq_bhatia_thornton", pdf.sq_bhatia_thornton);
  if (!pdf.weights_neutron.empty()) write_vector(g, "weights_neutron", pdf.weights_neutron);
  if (pdf.weights_xray.columns > 0) write_table(g, "weights_xray", pdf.weights_xray);
}

// The r and q axes are read first because their lengths fix the expected size of everything after
// them: r-space curves need nr values, Q-space curves nq, and the tables one row per axis point.
PdfGroup StoredPdf::read(const h5::Group& g) {
  PdfGroup pdf;
  pdf.dr = h5::read_float_scalar(g, "dr");
  pdf.dq = h5::read_float_scalar(g, "dq");
  pdf.qmin = h5::read_float_scalar(g, "qmin");
  pdf.qmax = h5::read_float_scalar(g, "qmax");
  pdf.r = h5::read_floats(g, "r", {h5::any});
  pdf.q = h5::read_floats(g, "q", {h5::any});
  const hsize_t nr = pdf.r.size(), nq = pdf.q.size();
  pdf.partial_gr = read_table(g, "partial_gr", nr, std::nullopt);
  pdf.gr_neutron = h5::read_floats(g, "gr_neutron", {nr});
  pdf.Gr_neutron = h5::read_floats(g, "Gr_neutron", {nr});
  pdf.Tr_neutron = h5::read_floats(g, "Tr_neutron", {nr});
  pdf.Nr_neutron = h5::read_floats(g, "Nr_neutron", {nr});
  pdf.partial_sq = read_table(g, "partial_sq", nq, std::nullopt);
  // Both tables have one column per element pair, so their widths must agree. The test is skipped
  // when either axis is empty, since an empty table may have been stored flat and then has no
  // width to compare.
  if (nr > 0 && nq > 0 && pdf.partial_gr.columns != pdf.partial_sq.columns)
    throw h5::Error(fmt::format("HDF5: {} has {} pair columns but {} has {}", where(g, "partial_gr"),
                                pdf.partial_gr.columns, where(g, "partial_sq"), pdf.partial_sq.columns));
  pdf.sq_neutron = h5::read_floats(g, "sq_neutron", {nq});
  pdf.sq_xray = h5::read_floats(g, "sq_xray", {nq});
  if (g.has_dataset("rmax")) pdf.rmax = h5::read_float_scalar(g, "rmax");
  // Files written before the formalisms were stored lack these.
  const hsize_t pairs = pdf.partial_sq.columns;
  // The pair count taken from partial_sq fixes the width of the optional pair tables and the
  // length of weights_neutron. The Bhatia-Thornton table has 3 columns whatever the number of
  // pairs.
  if (g.has_dataset("partial_sq_ashcroft_langreth"))
    pdf.partial_sq_ashcroft_langreth = read_table(g, "partial_sq_ashcroft_langreth", nq, pairs);
  if (g.has_dataset("sq_bhatia_thornton")) pdf.sq_bhatia_thornton = read_table(g, "sq_bhatia_thornton", nq, 3);
  if (g.has_dataset("weights_neutron")) pdf.weights_neutron = h5::read_floats(g, "weights_neutron", {pairs});
  if (g.has_dataset("weights_xray")) pdf.weights_xray = read_table(g, "weights_xray", nq, pairs);
  return pdf;
}

// The table is expected to have one row per element and one column per coordination number. Only
// its own shape is tested here; read is what ties it to the two lists.
void StoredCoordinationNumber::write(h5::Group& g, const CoordinationNumberGroup& cn) {
  g.write("elements", cn.elements, {cn.elements.size()});
  g.write("coord_num", std::span<const std::int64_t>(cn.coord_num), {cn.coord_num.size()});
  write_table(g, "list_counts", cn.list_counts);
}

CoordinationNumberGroup StoredCoordinationNumber::read(const h5::Group& g) {
  CoordinationNumberGroup cn;
  cn.elements = h5::read_texts(g, "elements", {h5::any});
  cn.coord_num = h5::read_integers(g, "coord_num", {h5::any});
  // The two lists must be read before the table, as their lengths are its required shape: 2
  // elements and 5 coordination numbers need a 2 x 5 table.
  cn.list_counts = read_table(g, "list_counts", cn.elements.size(), cn.coord_num.size());
  return cn;
}

// Triplet names are split into three text columns: "O-Si-O" is stored as the row "O", "Si", "O",
// and read joins them again with dashes.
void StoredBondAngle::write(h5::Group& g, const BondAngleGroup& ba) {
  g.write_scalar("nth", ba.nth);
  write_vector(g, "cth", ba.cth);
  write_table(g, "ncth", ba.ncth);
  std::vector<std::string> parts;
  for (const auto& trio : ba.trios) {
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
      // Only the first two parts are ended by a dash; the third takes the rest of the name. A name
      // with fewer than two dashes throws ValueError, which keeps parts at exactly three entries
      // per triplet, as the shape given to the write below requires.
      const auto dash = k < 2 ? trio.find('-', start) : std::string::npos;
      if (k < 2 && dash == std::string::npos) throw ValueError("not a triplet name: " + trio);
      parts.push_back(trio.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
      // After the third part dash is npos and this wraps round to 0, which is harmless because the
      // loop ends there.
      start = dash + 1;
    }
  }
  g.write("trios", parts, {ba.trios.size(), 3});
}

BondAngleGroup StoredBondAngle::read(const h5::Group& g) {
  BondAngleGroup ba;
  ba.nth = h5::read_integer_scalar(g, "nth");
  // The range is tested before the cast to an unsigned type, where a negative count would turn
  // into a huge size. The upper limit also leaves room for the added 1.
  h5::check_range(ba.nth, 0, INT32_MAX, "the bin count in " + where(g, "nth"));
  // The axis includes both ends, so it has one point more than nth: nth = 2 goes with three
  // values, such as 0, 90 and 180.
  const hsize_t bins = static_cast<hsize_t>(ba.nth) + 1;
  ba.cth = h5::read_floats(g, "cth", {bins});
  h5::Dims dims;
  const auto parts = h5::read_texts(g, "trios", {h5::any, 3}, &dims);
  // The number of triplets comes from the first dimension of trios, so the names have to be read
  // before the table that has one row for each of them.
  ba.ncth = read_table(g, "ncth", dims[0], bins);
  for (std::size_t i = 0; i + 2 < parts.size(); i += 3)
    ba.trios.push_back(parts[i] + "-" + parts[i + 1] + "-" + parts[i + 2]);
  return ba;
}

// The lists differ in length from row to row, but a dataset is rectangular, so short rows are
// padded: -1 for a missing atom index and 10.0 for a missing q. For example, rows of 3 and 1
// centres give a 2 x 3 dataset whose second row ends in -1, -1. read uses the same two markers to
// drop the padding, so they have to change together.
void StoredTetrahedra::write(h5::Group& g, const TetrahedraGroup& t) {
  // The width covers the longest list of either kind, so that centres and q values can share one
  // shape and the copies below stay inside their row.
  std::size_t longest = 0;
  for (const auto& list : t.list_idx_center) longest = std::max(longest, list.size());
  for (const auto& list : t.list_q) longest = std::max(longest, list.size());
  const std::size_t rows = t.list_idx_center.size();
  std::vector<std::int64_t> centres(rows * longest, -1);
  std::vector<double> q(rows * longest, 10.0);
  for (std::size_t r = 0; r < rows; ++r) {
    std::copy(t.list_idx_center[r].begin(), t.list_idx_center[r].end(), centres.begin() + r * longest);
    // A row without a q list keeps the padding value throughout, and read then returns an empty
    // list for it.
    if (r < t.list_q.size()) std::copy(t.list_q[r].begin(), t.list_q[r].end(), q.begin() + r * longest);
  }
  g.write("list_idx_center", std::span<const std::int64_t>(centres), {rows, longest});
  g.write("list_q", std::span<const double>(q), {rows, longest});
  std::vector<std::string> cc;
  for (const auto& entry : t.list_cc_dist) {
    cc.push_back(entry.center);
    cc.push_back(entry.corner);
    // The text form of the distance takes precedence, so a value that came from a file is written
    // back with the same characters. The number is formatted only when there is no text.
    cc.push_back(entry.distance_text.empty() ? util::repr_double(entry.max_distance) : entry.distance_text);
  }
  g.write("list_cc_dist", cc, {t.list_cc_dist.size(), 3});
}

// The centre-corner table is read first because its row count is required of the two padded
// datasets: row r of each belongs to entry r of list_cc_dist.
TetrahedraGroup StoredTetrahedra::read(const h5::Group& g) {
  TetrahedraGroup t;
  h5::Dims dims;
  const auto cc = h5::read_texts(g, "list_cc_dist", {h5::any, 3}, &dims);
  const hsize_t rows = dims[0];
  const auto centres = h5::read_integers(g, "list_idx_center", {rows, h5::any}, &dims);
  // The width found in the index dataset is then demanded of list_q, so one offset, r * columns +
  // k, is valid in both arrays.
  const hsize_t columns = dims.size() == 2 ? dims[1] : 0;
  const auto q = h5::read_floats(g, "list_q", {rows, columns});
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<std::int64_t> c;
    std::vector<double> v;
    for (std::size_t k = 0; k < columns; ++k) {
      const auto centre = centres[r * columns + k];
      // -1 is the padding marker and is skipped below; anything lower cannot come from write and
      // is an error. The upper limit is left to check, which knows the number of atoms.
      if (centre < -1) throw h5::Error(fmt::format("HDF5: {} holds the atom index {}", where(g, "list_idx_center"), centre));
      if (centre >= 0) c.push_back(centre);
      // Padding in list_q is recognised by size: values below 1.1 are kept, so the 10.0 that write
      // fills in is dropped. A q of 1.1 or more would therefore not survive a write and a read.
      if (q[r * columns + k] < 1.1) v.push_back(q[r * columns + k]);
    }
    t.list_idx_center.push_back(std::move(c));
    t.list_q.push_back(std::move(v));
  }
  for (std::size_t i = 0; i + 2 < cc.size(); i += 3) {
    // Text and number are both kept: the number is for use, the text lets write reproduce the
    // entry. Text that does not parse is an error rather than a zero distance.
    const auto distance = util::parse_double(cc[i + 2]);
    if (!distance) throw h5::Error("HDF5: a tetrahedron distance in " + where(g, "list_cc_dist") + " is not a number: " + cc[i + 2]);
    t.list_cc_dist.push_back({cc[i], cc[i + 1], cc[i + 2], *distance});
  }
  return t;
}

// Compares the stored tables with the structure, which read cannot do. Tables without rows are
// passed over because their column count may be missing.
void StoredPdf::check(const PdfGroup& pdf, const Atoms& atoms) {
  const std::size_t pairs = atoms.pairs.size();
  for (const auto* table : {&pdf.partial_gr, &pdf.partial_sq})
    if (table->rows > 0 && table->columns != pairs)
      throw h5::Error(fmt::format("HDF5: the pdf group has {} pair columns but the structure has {} element pairs",
                                  table->columns, pairs));
  // The Bhatia-Thornton partials describe a two-component system, so they are refused for a
  // structure with one element or with three or more.
  if (pdf.sq_bhatia_thornton.columns > 0 && atoms.symbols.size() != 2)
    throw h5::Error(fmt::format("HDF5: the pdf group has Bhatia-Thornton partials but the structure has {} elements",
                                atoms.symbols.size()));
}

void StoredCoordinationNumber::check(const CoordinationNumberGroup& cn, const Atoms& atoms) {
  check_symbols(cn.elements, atoms, "'/coordination_number/elements'");
}

// Splits each name at every dash and looks up all the parts, so "O-Si-O" tests O, Si and O. The
// part after the last dash is added once the loop has ended.
void StoredBondAngle::check(const BondAngleGroup& ba, const Atoms& atoms) {
  for (const auto& trio : ba.trios) {
    std::vector<std::string> symbols;
    std::size_t start = 0;
    for (std::size_t dash; (dash = trio.find('-', start)) != std::string::npos; start = dash + 1)
      symbols.push_back(trio.substr(start, dash - start));
    symbols.push_back(trio.substr(start));
    check_symbols(symbols, atoms, "'/bond_angle/trios'");
  }
}

// Completes the index test begun in read: a centre must lie between 0 and the atom count less one,
// so 5 atoms allow 0 to 4. Both ends of each centre-corner entry must also be elements of the
// structure.
void StoredTetrahedra::check(const TetrahedraGroup& t, const Atoms& atoms) {
  for (const auto& list : t.list_idx_center)
    for (const auto centre : list)
      h5::check_range(centre, 0, atoms.number - 1, "a centre atom in '/tetrahedra/list_idx_center'");
  for (const auto& entry : t.list_cc_dist)
    check_symbols({entry.center, entry.corner}, atoms, "'/tetrahedra/list_cc_dist'");
}

// The four save functions differ only in the Stored type they pass to save_analysis. That type
// selects the layout and the tests, so a new analysis group needs its own type and a wrapper like
// these.
UpdateOutcome save_pdf(const std::filesystem::path& path, const Atoms& atoms, const PdfGroup& pdf) {
  return save_analysis<StoredPdf>(path, atoms, pdf);
}
UpdateOutcome save_coordination_number(const std::filesystem::path& path, const Atoms& atoms,
                                       const CoordinationNumberGroup& cn) {
  return save_analysis<StoredCoordinationNumber>(path, atoms, cn);
}
UpdateOutcome save_bond_angle(const std::filesystem::path& path, const Atoms& atoms, const BondAngleGroup& ba) {
  return save_analysis<StoredBondAngle>(path, atoms, ba);
}
UpdateOutcome save_tetrahedra(const std::filesystem::path& path, const Atoms& atoms,
                              const TetrahedraGroup& tetra) {
  return save_analysis<StoredTetrahedra>(path, atoms, tetra);
}

// Counterparts of the save functions. The structure is passed as a pointer and the result is
// optional, so callers have to handle an empty result before using the group.
std::optional<PdfGroup> load_pdf(const std::filesystem::path& path, const Atoms* atoms) {
  return load_analysis<StoredPdf>(path, atoms);
}
std::optional<CoordinationNumberGroup> load_coordination_number(const std::filesystem::path& path,
                                                                const Atoms* atoms) {
  return load_analysis<StoredCoordinationNumber>(path, atoms);
}
std::optional<BondAngleGroup> load_bond_angle(const std::filesystem::path& path, const Atoms* atoms) {
  return load_analysis<StoredBondAngle>(path, atoms);
}
std::optional<TetrahedraGroup> load_tetrahedra(const std::filesystem::path& path, const Atoms* atoms) {
  return load_analysis<StoredTetrahedra>(path, atoms);
}

// ---------------------------------------------------------------------------
// Printout and examples of the declarations.

std::string StoredPdf::summary(const Record& pdf) {
  // The rmax note appears only when a value is stored, so that a reader of the printout can tell
  // that S(Q) came from a truncated g(r).
  return fmt::format("{} r points (dr {}), {} Q points ({} ... {}){}", pdf.r.size(), pdf.dr, pdf.q.size(), pdf.qmin,
                     pdf.qmax,
                     pdf.rmax ? fmt::format(", pairs up to rmax {} (S(Q) from a truncated g(r))", *pdf.rmax) : "");
}

// Two r points and two Q points go with tables of two rows and one column per element pair, which
// satisfies both the shape rules of read and the pair count in check.
PdfGroup StoredPdf::example(const Atoms& atoms) {
  PdfGroup pdf;
  pdf.dr = 0.05;
  pdf.dq = 0.05;
  pdf.qmin = 0.3;
  pdf.qmax = 25;
  pdf.r = {0.05, 0.1};
  pdf.q = {0.3, 0.35};
  const std::size_t pairs = atoms.pairs.size();
  pdf.partial_gr = Table{2, pairs, std::vector<double>(2 * pairs)};
  // Every cell gets a different value, so a mix-up of rows and columns would show: with 3 pairs
  // the first row is 0, 1, 2 and the second 3, 4, 5.
  for (std::size_t k = 0; k < pdf.partial_gr.values.size(); ++k) pdf.partial_gr.values[k] = static_cast<double>(k);
  pdf.partial_sq = Table{2, pairs, std::vector<double>(2 * pairs, 1.0)};
  pdf.gr_neutron = pdf.Gr_neutron = pdf.Tr_neutron = pdf.Nr_neutron = {0.5, 1.5};
  pdf.sq_neutron = pdf.sq_xray = {1.0, 1.1};
  return pdf;
}

// Shows the first and last entries of coord_num as the range, which is the true span only if the
// list is in ascending order. An empty list prints 0 for both.
std::string StoredCoordinationNumber::summary(const Record& cn) {
  return fmt::format("{} elements, coordination {} ... {}", cn.elements.size(),
                     cn.coord_num.empty() ? 0 : cn.coord_num.front(), cn.coord_num.empty() ? 0 : cn.coord_num.back());
}

CoordinationNumberGroup StoredCoordinationNumber::example(const Atoms& atoms) {
  CoordinationNumberGroup cn;
  cn.elements = atoms.symbols;
  cn.coord_num = {2, 3};
  const std::size_t e = cn.elements.size();
  cn.list_counts = Table{e, 2, std::vector<double>(2 * e, 0.0)};
  // Row k starts at k * 2, and k % 2 alternates the column. Two elements give the rows 3, 0 and 0,
  // 3.
  for (std::size_t k = 0; k < e; ++k) cn.list_counts.values[k * 2 + k % 2] = 3;
  return cn;
}

std::string StoredBondAngle::summary(const Record& ba) {
  return fmt::format("{} triplets, {} bins", ba.trios.size(), ba.nth);
}

// Builds a single triplet from the last and first symbols: the symbols Si and O give "O-Si-O".
// Without symbols there are no triplets, and the table has no rows but still three columns,
// matching nth + 1.
BondAngleGroup StoredBondAngle::example(const Atoms& atoms) {
  BondAngleGroup ba;
  ba.nth = 2;
  ba.cth = {0, 90, 180};
  const auto& s = atoms.symbols;
  if (!s.empty()) ba.trios = {s.back() + "-" + s.front() + "-" + s.back()};
  ba.ncth = Table{ba.trios.size(), 3, std::vector<double>(3 * ba.trios.size(), 0.0)};
  // Puts the single count in the second of the three bins, at 90 degrees. The guard is needed
  // because the table has no values when there are no triplets.
  if (!ba.trios.empty()) ba.ncth.values[1] = 1;
  return ba;
}

// Counts tetrahedra from the q lists, not from the centre lists, so a centre without a q value is
// not included.
std::string StoredTetrahedra::summary(const Record& t) {
  std::size_t count = 0;
  for (const auto& list : t.list_q) count += list.size();
  return fmt::format("{} centre-corner pairs, {} tetrahedra", t.list_cc_dist.size(), count);
}

// With 5 atoms the first row holds atoms 0, 2 and 4 with q of 0.9, 0.8 and 0.7, and the second row
// only atom 2 with 0.5. The unequal lengths make write pad the second row.
TetrahedraGroup StoredTetrahedra::example(const Atoms& atoms) {
  TetrahedraGroup t;
  std::vector<std::int64_t> every_other;
  std::vector<double> q;
  for (int i = 0; i < atoms.number; i += 2) {
    every_other.push_back(i);
    q.push_back(0.9 - 0.1 * static_cast<double>(every_other.size() - 1));
  }
  t.list_idx_center = {every_other};
  t.list_q = {q};
  if (atoms.number > 2) {
    t.list_idx_center.push_back({2});
    t.list_q.push_back({0.5});
  }
  const auto& s = atoms.symbols;
  if (!s.empty()) t.list_cc_dist = {{s.back(), s.front(), "1.8", 1.8}, {s.back(), s.back(), "3.2", 3.2}};
  return t;
}

// ---------------------------------------------------------------------------
// Network connectivity and Voronoi volumes.

namespace {

// Integer counterpart of write_table, with the same rule that rows times columns must equal the
// number of values.
void write_counts(h5::Group& g, const std::string& name, const CountTable& t) {
  if (t.values.size() != t.rows * t.columns) throw ValueError("table '" + name + "' does not match its shape");
  g.write(name, std::span<const std::int64_t>(t.values), {t.rows, t.columns});
}

// Reads a two-dimensional integer table and takes its shape from the file. Unlike read_table it
// has no special case for a flat empty dataset, so the table must have two dimensions even without
// rows. The caller may pass h5::any for the rows, as is done for linkage.
CountTable read_counts(const h5::Group& g, const std::string& name, hsize_t rows, std::optional<hsize_t> columns) {
  CountTable t;
  h5::Dims dims;
  t.values = h5::read_integers(g, name, {rows, columns.value_or(h5::any)}, &dims);
  t.rows = dims[0];
  t.columns = dims[1];
  return t;
}

void write_integers(h5::Group& g, const std::string& name, const std::vector<std::int64_t>& v) {
  g.write(name, std::span<const std::int64_t>(v), {v.size()});
}

// Per-atom lists are matched to atoms by position alone, so a list of any other length cannot
// belong to this structure and is refused.
void check_atom_count(std::size_t size, const Atoms& atoms, const std::string& what) {
  if (size != static_cast<std::size_t>(atoms.number))
    throw h5::Error(fmt::format("HDF5: {} has {} entries but the structure has {} atoms", what, size, atoms.number));
}

}  // namespace

void StoredNetwork::write(h5::Group& g, const NetworkGroup& n) {
  g.write("formers", n.formers, {n.formers.size()});
  g.write("anions", n.anions, {n.anions.size()});
  write_integers(g, "q", n.q);
  write_integers(g, "anion_formers", n.anion_formers);
  write_counts(g, "q_counts", n.q_counts);
  write_integers(g, "anions_around", n.anions_around);
  write_integers(g, "bridging_around", n.bridging_around);
  write_counts(g, "linkage", n.linkage);
}

// Lengths are tied together as the datasets are read: anion_formers must be as long as q, while
// q_counts, anions_around and bridging_around need one entry or row per former. The value ranges
// are tested afterwards, once the sizes they depend on are known.
NetworkGroup StoredNetwork::read(const h5::Group& g) {
  NetworkGroup n;
  n.formers = h5::read_texts(g, "formers", {h5::any});
  n.anions = h5::read_texts(g, "anions", {h5::any});
  const hsize_t formers = n.formers.size();
  n.q = h5::read_integers(g, "q", {h5::any});
  n.anion_formers = h5::read_integers(g, "anion_formers", {n.q.size()});
  n.q_counts = read_counts(g, "q_counts", formers, std::nullopt);
  n.anions_around = h5::read_integers(g, "anions_around", {formers});
  n.bridging_around = h5::read_integers(g, "bridging_around", {formers});
  n.linkage = read_counts(g, "linkage", h5::any, 5);
  // The columns of q_counts stand for n = 0, 1, 2 and so on, so the highest n is one less than
  // their number: 5 columns allow Q^0 to Q^4. An entry of -1 marks an atom that is not a former.
  // The limit is held at 0 or above so that the range stays valid when there are no columns.
  const std::int64_t highest_q = static_cast<std::int64_t>(n.q_counts.columns) - 1;
  for (const auto q : n.q)
    h5::check_range(q, -1, std::max<std::int64_t>(highest_q, 0), "an n of Q^n in " + where(g, "q"));
  for (const auto c : n.anion_formers)
    h5::check_range(c, -1, INT32_MAX, "a former count in " + where(g, "anion_formers"));
  for (const auto c : n.q_counts.values) h5::check_range(c, 0, INT64_MAX, "a count in " + where(g, "q_counts"));
  for (std::size_t f = 0; f < formers; ++f) {
    h5::check_range(n.anions_around[f], 0, INT64_MAX, "an anion count in " + where(g, "anions_around"));
    // Bridging anions are a subset of the anions around a former, so their count may not exceed
    // the count tested just before.
    h5::check_range(n.bridging_around[f], 0, n.anions_around[f], "a bridging count in " + where(g, "bridging_around"));
  }
  for (std::size_t row = 0; row < n.linkage.rows; ++row) {
    // A linkage row is two former indexes followed by three sharing counts. The second index may
    // not be below the first, so a pair of formers is stored in one order only: 0, 1 is accepted
    // and 1, 0 is refused. Without formers last is -1, and any row at all is an error.
    const std::int64_t* l = &n.linkage.values[row * 5];
    const std::int64_t last = static_cast<std::int64_t>(formers) - 1;
    h5::check_range(l[0], 0, last, "a former index in " + where(g, "linkage"));
    h5::check_range(l[1], l[0], last, "a former index in " + where(g, "linkage"));
    for (int k = 2; k < 5; ++k) h5::check_range(l[k], 0, INT64_MAX, "a sharing count in " + where(g, "linkage"));
  }
  return n;
}

// Only q is compared with the atom count, because read has already required anion_formers to have
// the same length.
void StoredNetwork::check(const NetworkGroup& n, const Atoms& atoms) {
  check_symbols(n.formers, atoms, "'/network/formers'");
  check_symbols(n.anions, atoms, "'/network/anions'");
  check_atom_count(n.q.size(), atoms, "'/network/q'");
}

std::string StoredNetwork::summary(const Record& n) {
  std::int64_t formers = 0, anions = 0, bridging = 0;
  // Entries of -1 are atoms of other kinds and are not counted. An anion counts as bridging when
  // it has at least two formers, so the anion_formers values -1, 0, 1, 2 give three anions, one of
  // them bridging.
  for (const auto q : n.q) formers += q >= 0;
  for (const auto c : n.anion_formers) anions += c >= 0, bridging += c >= 2;
  const auto join = [](const std::vector<std::string>& v) {
    return v.empty() ? std::string("-") : fmt::format("{}", fmt::join(v, ","));
  };
  return fmt::format("formers {} ({} atoms), anions {} ({} atoms, {} bridging)", join(n.formers), formers,
                     join(n.anions), anions, bridging);
}

NetworkGroup StoredNetwork::example(const Atoms& atoms) {
  // The first element a former of Q^0 ... Q^1, the last an anion, bridging or not.
  NetworkGroup n;
  const auto& s = atoms.symbols;
  // A former and an anion need two different elements, so a structure with fewer gives an empty
  // record.
  if (s.size() < 2) return n;
  n.formers = {s.front()};
  n.anions = {s.back()};
  for (int i = 0; i < atoms.number; ++i) {
    const auto& e = atoms.elements[static_cast<std::size_t>(i)];
    // For the symbols Si and O and the atoms Si, O, O, Si this gives q = 0, -1, -1, 1 and
    // anion_formers = -1, 1, 2, -1. Each atom adds one entry to both lists, which keeps them at
    // the length check expects.
    n.q.push_back(e == s.front() ? i % 2 : -1);
    n.anion_formers.push_back(e == s.back() ? i % 3 : -1);
  }
  // One former and two columns, enough because q above is at most 1. The counts are taken from q
  // itself so that the two agree; the four atoms of the example above give 1, 1.
  n.q_counts = CountTable{1, 2, {0, 0}};
  for (const auto q : n.q)
    if (q >= 0) ++n.q_counts.values[static_cast<std::size_t>(q)];
  n.anions_around = {2};
  n.bridging_around = {1};
  n.linkage = CountTable{1, 5, {0, 0, 3, 1, 0}};
  return n;
}

void StoredVoronoi::write(h5::Group& g, const VoronoiGroup& v) {
  write_vector(g, "volumes", v.volumes);
  write_vector(g, "radii", v.radii);
}

// The number of volumes sets the required number of radii, which is why check needs to compare
// only the volumes with the atoms. Both lists must hold finite values of zero or more; NaN fails
// the test as well.
VoronoiGroup StoredVoronoi::read(const h5::Group& g) {
  VoronoiGroup v;
  v.volumes = h5::read_floats(g, "volumes", {h5::any});
  v.radii = h5::read_floats(g, "radii", {v.volumes.size()});
  for (const double x : v.volumes)
    if (!(std::isfinite(x) && x >= 0))
      throw h5::Error(fmt::format("HDF5: {} holds the volume {}", where(g, "volumes"), x));
  for (const double x : v.radii)
    if (!(std::isfinite(x) && x >= 0))
      throw h5::Error(fmt::format("HDF5: {} holds the radius {}", where(g, "radii"), x));
  return v;
}

void StoredVoronoi::check(const VoronoiGroup& v, const Atoms& atoms) {
  check_atom_count(v.volumes.size(), atoms, "'/voronoi/volumes'");
}

// The total is a plain sum over the atoms, printed with six significant digits; three atoms of the
// example record give 10 + 11 + 12 = 33.
std::string StoredVoronoi::summary(const Record& v) {
  double total = 0;
  for (const double x : v.volumes) total += x;
  return fmt::format("{} atoms, volumes summing to {:.6g} A^3", v.volumes.size(), total);
}

VoronoiGroup StoredVoronoi::example(const Atoms& atoms) {
  VoronoiGroup v;
  for (int i = 0; i < atoms.number; ++i) {
    v.volumes.push_back(10.0 + i);
    v.radii.push_back(1.0);
  }
  return v;
}

// Stores scalars, three-entry lists and the pore size distribution. The lengths are not tested
// here, but read accepts grid, percolates and largest_free_sphere_axes only with three entries,
// and psd_volumes only with one entry fewer than psd_edges, so the record has to meet this before
// it is saved.
void StoredPores::write(h5::Group& g, const PoresGroup& p) {
  g.write_scalar("probe_radius", p.probe_radius);
  g.write_scalar("resolution", p.resolution);
  write_integers(g, "grid", p.grid);
  write_vector(g, "radii", p.radii);
  g.write_scalar("cell_volume", p.cell_volume);
  g.write_scalar("free_volume", p.free_volume);
  g.write_scalar("probe_centre_volume", p.probe_centre_volume);
  g.write_scalar("accessible_volume", p.accessible_volume);
  g.write_scalar("non_accessible_volume", p.non_accessible_volume);
  g.write_scalar("probe_occupiable_volume", p.probe_occupiable_volume);
  g.write_scalar("accessible_surface_area", p.accessible_surface_area);
  g.write_scalar("non_accessible_surface_area", p.non_accessible_surface_area);
  write_integers(g, "percolates", p.percolates);
  g.write_scalar("largest_included_sphere", p.largest_included_sphere);
  g.write_scalar("largest_free_sphere", p.largest_free_sphere);
  write_vector(g, "largest_free_sphere_axes", p.largest_free_sphere_axes);
  write_vector(g, "psd_edges", p.psd_edges);
  write_vector(g, "psd_volumes", p.psd_volumes);
}

PoresGroup StoredPores::read(const h5::Group& g) {
  PoresGroup p;
  // Reads one scalar and refuses NaN, infinity and negative values with the dataset path in the
  // message, so that all the volumes, areas and radii below obey one rule.
  const auto non_negative = [&](const char* name) {
    const double x = h5::read_float_scalar(g, name);
    if (!(std::isfinite(x) && x >= 0)) throw h5::Error(fmt::format("HDF5: {} holds {}", where(g, name), x));
    return x;
  };
  p.probe_radius = non_negative("probe_radius");
  p.resolution = h5::read_integer_scalar(g, "resolution");
  h5::check_range(p.resolution, 1, INT32_MAX, "the resolution in " + where(g, "resolution"));
  p.grid = h5::read_integers(g, "grid", {3});
  // A grid direction needs at least one point, so zero is refused here, unlike in the volumes and
  // radii.
  for (const auto n : p.grid) h5::check_range(n, 1, INT32_MAX, "a point count in " + where(g, "grid"));
  p.radii = h5::read_floats(g, "radii", {h5::any});
  for (const double r : p.radii)
    if (!(std::isfinite(r) && r >= 0)) throw h5::Error(fmt::format("HDF5: {} holds the radius {}", where(g, "radii"), r));
  p.cell_volume = non_negative("cell_volume");
  p.free_volume = non_negative("free_volume");
  p.probe_centre_volume = non_negative("probe_centre_volume");
  p.accessible_volume = non_negative("accessible_volume");
  p.non_accessible_volume = non_negative("non_accessible_volume");
  p.probe_occupiable_volume = non_negative("probe_occupiable_volume");
  p.accessible_surface_area = non_negative("accessible_surface_area");
  p.non_accessible_surface_area = non_negative("non_accessible_surface_area");
  p.percolates = h5::read_integers(g, "percolates", {3});
  // The flags are stored as integers, one per direction, and only 0 and 1 are accepted.
  for (const auto b : p.percolates) h5::check_range(b, 0, 1, "a percolation flag in " + where(g, "percolates"));
  p.largest_included_sphere = non_negative("largest_included_sphere");
  p.largest_free_sphere = non_negative("largest_free_sphere");
  p.largest_free_sphere_axes = h5::read_floats(g, "largest_free_sphere_axes", {3});
  p.psd_edges = h5::read_floats(g, "psd_edges", {h5::any});
  // Edges enclose the bins, so 4 edges go with 3 volumes. The case of no edges is handled apart
  // because 0 - 1 would wrap round to a huge unsigned length.
  p.psd_volumes = h5::read_floats(g, "psd_volumes", {p.psd_edges.empty() ? 0 : p.psd_edges.size() - 1});
  // Edges must rise strictly, so that no bin has zero or negative width. Writing the test as a
  // negated comparison also refuses an edge that is NaN next to another.
  for (std::size_t k = 1; k < p.psd_edges.size(); ++k)
    if (!(p.psd_edges[k] > p.psd_edges[k - 1]))
      throw h5::Error(fmt::format("HDF5: {} does not increase", where(g, "psd_edges")));
  for (const double v : p.psd_volumes)
    if (!(std::isfinite(v) && v >= 0)) throw h5::Error(fmt::format("HDF5: {} holds the volume {}", where(g, "psd_volumes"), v));
  return p;
}

// The radii are the only per-atom data in this record, so their number is what links it to the
// structure.
void StoredPores::check(const PoresGroup& p, const Atoms& atoms) {
  check_atom_count(p.radii.size(), atoms, "'/pores/radii'");
}

std::string StoredPores::summary(const Record& p) {
  return fmt::format("probe {} A, accessible {:.6g} A^3, non-accessible {:.6g} A^3, largest free sphere {:.4g} A",
                     util::repr_double(p.probe_radius), p.accessible_volume, p.non_accessible_volume,
                     p.largest_free_sphere);
}

// The numbers agree with one another: accessible 100 and non-accessible 20 add up to the probe
// centre volume of 120, and the three distribution volumes 100, 150 and 50 add up to the free
// volume of 300. Only the radii depend on the atoms.
PoresGroup StoredPores::example(const Atoms& atoms) {
  PoresGroup p;
  p.probe_radius = 0.5;
  p.resolution = 16;
  p.grid = {16, 16, 16};
  p.radii.assign(static_cast<std::size_t>(atoms.number), 1.0);
  p.cell_volume = 1000;
  p.free_volume = 300;
  p.probe_centre_volume = 120;
  p.accessible_volume = 100;
  p.non_accessible_volume = 20;
  p.probe_occupiable_volume = 250;
  p.accessible_surface_area = 80;
  p.non_accessible_surface_area = 10;
  p.percolates = {1, 0, 0};
  p.largest_included_sphere = 3.0;
  p.largest_free_sphere = 2.0;
  p.largest_free_sphere_axes = {2.0, 0.0, 0.0};
  p.psd_edges = {0, 1, 2, 3};
  p.psd_volumes = {100, 150, 50};
  return p;
}

// One template serves the three ring kinds; Kind selects the dataset name and the label, and the
// layout itself is shared.
template <int Kind>
void StoredRings<Kind>::write_root(h5::Group& root, const Record& rings) {
  write_ring_indexes(root, name, rings);
}

// Returns nothing when this kind of ring is not stored. Rings are lists of atom indexes, so they
// cannot be tested without the atom count; a null atoms pointer is therefore an error, but only
// once rings are found.
template <int Kind>
std::optional<std::vector<RingIndices>> StoredRings<Kind>::read_root(const h5::Group& root, const Atoms* atoms) {
  if (!root.has(name)) return std::nullopt;
  if (!atoms) throw h5::Error("HDF5: rings are stored without the atoms they refer to");
  return read_ring_indexes(root, name, atoms->number);
}

// The order of the array must follow the values of Kind: 0 Guttman, 1 King, 2 primitive. Rings
// that were never computed print "-", while a computed but empty list prints "0 rings" without the
// histogram note. Sizes come out in ascending order because they are map keys: rings of 6, 5 and 6
// atoms print 5:1 6:2.
template <int Kind>
std::vector<std::string> StoredRings<Kind>::results_lines(const ResultsFile& file) {
  const std::optional<Record>* kinds[] = {&file.rings_guttman, &file.rings_king, &file.rings_primitive};
  const auto& rings = *kinds[Kind];
  if (!rings) return {fmt::format("  {:<10} -", labels[Kind])};
  std::map<std::size_t, std::size_t> sizes;
  for (const auto& ring : *rings) ++sizes[ring.size()];
  std::string histogram;
  for (const auto& [size, count] : sizes) histogram += fmt::format(" {}:{}", size, count);
  return {fmt::format("  {:<10} {} rings{}{}", labels[Kind], rings->size(), sizes.empty() ? "" : " (size:count)",
                      histogram)};
}

// Kind 1 gives an empty list, which covers rings that were computed but not found. The others give
// one ring through all atoms in index order, provided there are at least three.
template <int Kind>
std::vector<RingIndices> StoredRings<Kind>::example(const Atoms& atoms) {
  if (Kind == 1 || atoms.number < 3) return {};
  RingIndices ring(static_cast<std::size_t>(atoms.number));
  for (int i = 0; i < atoms.number; ++i) ring[static_cast<std::size_t>(i)] = i;
  return {ring};
}

// The member templates are defined in this source file, so the kinds used elsewhere have to be
// instantiated here. Another kind would also need an entry in the array of results_lines.
template struct StoredRings<0>;
template struct StoredRings<1>;
template struct StoredRings<2>;

namespace {

// The resolution is read as a 64-bit integer and tested against the int range before it is
// narrowed, so that a large value cannot be cut down to a wrong but plausible one.
CavitySetting read_cavity_setting(const h5::Group& root) {
  const auto group = root.open_group("cavity_setting");
  CavitySetting setting;
  const auto resolution = h5::read_integer_scalar(group, "resolution");
  h5::check_range(resolution, 1, INT32_MAX, "the resolution in '/cavity_setting/resolution'");
  setting.resolution = static_cast<int>(resolution);
  setting.cutoff_radii = read_cutoff_radii(group, "cutoff_radii");
  return setting;
}

// A multicavity is a list of domain indexes, so each must be below the number of domains read from
// the same file. The message gives the cavity and the group.
void check_member_domains(const Cavities& cavities, int domains, const std::string& group) {
  for (std::size_t i = 0; i < cavities.multicavities.size(); ++i)
    for (const auto domain : cavities.multicavities[i])
      h5::check_range(domain, 0, domains - 1, fmt::format("a domain of cavity {} in '/{}'", i, group));
}

// The setting has three forms: unset prints "default", a single number prints as it is, and a map
// prints its entries in symbol order, for example "O: 1.35, Si: 2.1".
std::string radii_text(const CutoffRadiiSetting& radii) {
  if (std::holds_alternative<std::monostate>(radii)) return "default";
  if (const auto* value = std::get_if<double>(&radii)) return fmt::format("{}", *value);
  std::string text;
  for (const auto& [symbol, radius] : std::get<std::map<std::string, double>>(radii))
    text += fmt::format("{}{}: {}", text.empty() ? "" : ", ", symbol, radius);
  return text;
}

// Adds to the line only what the grid holds, so a domain record without spheres, step length or
// radii still gives a valid line with its mode.
std::string grid_line(const SphereGrid& grid) {
  std::string text = fmt::format("  spheres          {}", to_string(grid.mode()));
  if (!grid.spheres) text += " (not recorded)";
  if (grid.step_length) text += fmt::format(", step {:.6f} A", *grid.step_length);
  if (!grid.radii.empty()) text += ", radii on the grid " + core::radii_text(grid.radii);
  return text;
}

// A fixed time instead of the clock, so that example records come out equal on every call.
util::DateTime example_time() { return util::DateTime{2024, 1, 2, 3, 4, 5, 250000}; }

// Fills the part shared by domains and cavities. Every per-item list gets number entries, and the
// centres one row of three coordinates per item, so the lists stay parallel. The one cyclic area
// index is 0, which needs number to be at least 1.
void fill_example(CavitiesBase& record, int number) {
  record.timestamp = example_time();
  record.number = number;
  for (int i = 0; i < number; ++i) {
    record.volumes.push_back(1.5 + i);
    record.surface_areas.push_back(6.0 + i);
    TriangleMesh mesh;
    for (int v = 0; v < 18; ++v) mesh.values.push_back(0.25 * v);
    record.triangles.push_back(mesh);
  }
  Positions centres(number, 3);
  centres.setConstant(0.5);
  record.mass_centers = centres;
  record.squared_gyration_radii = std::vector<double>(number, 0.3);
  record.asphericities = std::vector<double>(number, 0.1);
  record.acylindricities = std::vector<double>(number, 0.05);
  record.anisotropies = std::vector<double>(number, 0.02);
  record.characteristic_radii = std::vector<double>(number, 0.7);
  record.cyclic_area_indices = {0};
}

}  // namespace

// Replaces all cavity data as one unit. Each group is removed before it is created again, so
// nothing of an earlier result is mixed with the new one.
void StoredCavities::write_parts(h5::Group& root, const CavitySetting& setting, const Domains& domains,
                                 const std::optional<Cavities>& surface, const std::optional<Cavities>& center,
                                 bool overwrite) {
  root.remove("cavity_setting");
  auto setting_group = root.create_group("cavity_setting");
  setting_group.write_scalar("resolution", static_cast<std::int64_t>(setting.resolution));
  write_cutoff_radii(setting_group, "cutoff_radii", setting.cutoff_radii);
  root.remove("critical_domains");
  // The critical domains are stored beside the domains group, not in it, which is why read_root
  // has to put them back into the Domains object itself.
  root.write("critical_domains", std::span<const std::int64_t>(domains.critical_domains),
             {domains.critical_domains.size()});
  root.remove("domains");
  auto domains_group = root.create_group("domains");
  domains.tohdf(domains_group, overwrite);
  // Both cavity groups are removed even when no replacement is given. Their multicavities refer to
  // domains by index, and old ones would point into the new list of domains.
  root.remove("surface_cavities");
  root.remove("center_cavities");
  if (surface) {
    auto g = root.create_group("surface_cavities");
    surface->tohdf(g, overwrite);
  }
  if (center) {
    auto g = root.create_group("center_cavities");
    center->tohdf(g, overwrite);
  }
}

// Each part depends on an earlier one: cavities need domains, and domains need their setting. A
// file that breaks this chain is an error, whereas a file without domains and cavities simply has
// no result.
std::optional<CavityGroups> StoredCavities::read_root(const h5::Group& root, const Atoms*) {
  const bool any_cavities = root.has("surface_cavities") || root.has("center_cavities");
  if (any_cavities && !root.has("domains")) throw h5::Error("HDF5: cavities without domains");
  if (!root.has("domains")) return std::nullopt;
  if (!root.has("cavity_setting")) throw h5::Error("HDF5: domains without 'cavity_setting'");
  CavityGroups record;
  // Meshes are read when drawn or written: reopening reads only what is shown.
  record.domains = Domains(root.open_group("domains"), false);
  if (root.has("critical_domains")) {
    record.domains.critical_domains = h5::read_integers(root, "critical_domains", {h5::any});
    // The indexes must fall within the domains just read; if there are none, the upper limit is -1
    // and any index is refused.
    for (const auto index : record.domains.critical_domains)
      h5::check_range(index, 0, record.domains.number - 1, "a domain index in '/critical_domains'");
  }
  record.setting = read_cavity_setting(root);
  for (const char* group : {"surface_cavities", "center_cavities"}) {
    if (!root.has(group)) continue;
    // The same steps serve both groups, with the name selecting the target. A group that is absent
    // leaves its optional empty, which differs from a group holding zero cavities.
    auto& cavities = std::string_view(group) == "surface_cavities" ? record.surface_cavities : record.center_cavities;
    cavities.emplace(root.open_group(group), false);
    check_member_domains(*cavities, record.domains.number, group);
  }
  return record;
}

// Needs both the domains and the setting; with either missing a single line with "-" is printed. A
// cavity kind that was not computed prints "-", while one computed without finding any prints 0.
std::vector<std::string> StoredCavities::results_lines(const ResultsFile& file) {
  if (!file.domains || !file.cavity_setting) return {"Cavities:        -"};
  const auto count = [](const std::optional<Cavities>& c) { return c ? std::to_string(c->number) : "-"; };
  return {fmt::format("Cavities:        resolution {}, cutoff radii {}", file.cavity_setting->resolution,
                      radii_text(file.cavity_setting->cutoff_radii)),
          grid_line(file.domains->sphere_grid),
          fmt::format("  domains          {}", file.domains->number),
          fmt::format("  critical domains {}", file.domains->critical_domains.size()),
          fmt::format("  surface cavities {}", count(file.surface_cavities)),
          fmt::format("  center cavities  {}", count(file.center_cavities))};
}

CavityGroups StoredCavities::example(const Atoms& atoms) {
  CavityGroups record;
  std::map<std::string, double> radii;
  // Radii start at 1.5 and rise by 0.5 per element in symbol order, so three elements get 1.5, 2.0
  // and 2.5.
  for (std::size_t k = 0; k < atoms.symbols.size(); ++k) radii[atoms.symbols[k]] = 1.5 + 0.5 * static_cast<double>(k);
  record.setting = {64, radii};
  fill_example(record.domains, 2);
  record.domains.centers = {{{1, 2, 3}}, {{4, 5, 6}}};
  record.domains.critical_domains = {1};
  Cavities cavities;
  fill_example(cavities, 1);
  // The single cavity joins both domains, so its indexes 0 and 1 are valid for the two domains
  // filled in above, as is the critical domain 1.
  cavities.multicavities = {{0, 1}};
  // The surface cavities take a copy first; only then may the object be moved into the center
  // cavities.
  record.surface_cavities = cavities;
  record.center_cavities = std::move(cavities);
  return record;
}

}  // namespace vitrel::core
