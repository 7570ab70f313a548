#include "core/analysis_groups.hpp"

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/hdf5_layout.hpp"
#include "core/results_file.hpp"
#include "util/number_text.hpp"

namespace vitrel::core {

namespace {

void write_vector(h5::Group& g, const std::string& name, const std::vector<double>& v) {
  g.write(name, std::span<const double>(v), {v.size()});
}

void write_table(h5::Group& g, const std::string& name, const Table& t) {
  if (t.values.size() != t.rows * t.columns) throw ValueError("table '" + name + "' does not match its shape");
  g.write(name, std::span<const double>(t.values), {t.rows, t.columns});
}

std::string where(const h5::Group& g, const std::string& name) { return "'" + g.path() + "/" + name + "'"; }

// A table of rows x any columns; an empty table may also be a flat (0) dataset.
Table read_table(const h5::Group& g, const std::string& name, hsize_t rows, std::optional<hsize_t> columns) {
  Table t;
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

void check_symbols(const std::vector<std::string>& symbols, const Atoms& atoms, const std::string& what) {
  for (const auto& symbol : symbols)
    if (std::find(atoms.symbols.begin(), atoms.symbols.end(), symbol) == atoms.symbols.end())
      throw h5::Error("HDF5: " + what + " names the element '" + symbol + "', which the structure does not have");
}

template <typename Record, typename Read>
std::optional<Record> load_group(const std::filesystem::path& path, const std::string& name, Read read,
                                 const Atoms* atoms) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    if (!file.root().has(name)) return std::nullopt;
    Record record = read(file.root().open_group(name));
    if (atoms) check_against(record, *atoms);
    return record;
  } catch (const std::exception& e) {
    throw FileError("Cannot read results.", e.what());
  }
}

}  // namespace

void write_pdf_group(h5::Group& g, const PdfGroup& pdf) {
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
}

PdfGroup read_pdf_group(const h5::Group& g) {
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
  if (nr > 0 && nq > 0 && pdf.partial_gr.columns != pdf.partial_sq.columns)
    throw h5::Error(fmt::format("HDF5: {} has {} pair columns but {} has {}", where(g, "partial_gr"),
                                pdf.partial_gr.columns, where(g, "partial_sq"), pdf.partial_sq.columns));
  pdf.sq_neutron = h5::read_floats(g, "sq_neutron", {nq});
  pdf.sq_xray = h5::read_floats(g, "sq_xray", {nq});
  if (g.has_dataset("rmax")) pdf.rmax = h5::read_float_scalar(g, "rmax");
  return pdf;
}

void write_coordination_number_group(h5::Group& g, const CoordinationNumberGroup& cn) {
  g.write("elements", cn.elements, {cn.elements.size()});
  g.write("coord_num", std::span<const std::int64_t>(cn.coord_num), {cn.coord_num.size()});
  write_table(g, "list_counts", cn.list_counts);
}

CoordinationNumberGroup read_coordination_number_group(const h5::Group& g) {
  CoordinationNumberGroup cn;
  cn.elements = h5::read_texts(g, "elements", {h5::any});
  cn.coord_num = h5::read_integers(g, "coord_num", {h5::any});
  cn.list_counts = read_table(g, "list_counts", cn.elements.size(), cn.coord_num.size());
  return cn;
}

void write_bond_angle_group(h5::Group& g, const BondAngleGroup& ba) {
  g.write_scalar("nth", ba.nth);
  write_vector(g, "cth", ba.cth);
  write_table(g, "ncth", ba.ncth);
  std::vector<std::string> parts;
  for (const auto& trio : ba.trios) {
    std::size_t start = 0;
    for (int k = 0; k < 3; ++k) {
      const auto dash = k < 2 ? trio.find('-', start) : std::string::npos;
      if (k < 2 && dash == std::string::npos) throw ValueError("not a triplet name: " + trio);
      parts.push_back(trio.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
      start = dash + 1;
    }
  }
  g.write("trios", parts, {ba.trios.size(), 3});
}

BondAngleGroup read_bond_angle_group(const h5::Group& g) {
  BondAngleGroup ba;
  ba.nth = h5::read_integer_scalar(g, "nth");
  h5::check_range(ba.nth, 0, INT32_MAX, "the bin count in " + where(g, "nth"));
  const hsize_t bins = static_cast<hsize_t>(ba.nth) + 1;
  ba.cth = h5::read_floats(g, "cth", {bins});
  h5::Dims dims;
  const auto parts = h5::read_texts(g, "trios", {h5::any, 3}, &dims);
  ba.ncth = read_table(g, "ncth", dims[0], bins);
  for (std::size_t i = 0; i + 2 < parts.size(); i += 3)
    ba.trios.push_back(parts[i] + "-" + parts[i + 1] + "-" + parts[i + 2]);
  return ba;
}

void write_tetrahedra_group(h5::Group& g, const TetrahedraGroup& t) {
  std::size_t longest = 0;
  for (const auto& list : t.list_idx_center) longest = std::max(longest, list.size());
  for (const auto& list : t.list_q) longest = std::max(longest, list.size());
  const std::size_t rows = t.list_idx_center.size();
  std::vector<std::int64_t> centres(rows * longest, -1);
  std::vector<double> q(rows * longest, 10.0);
  for (std::size_t r = 0; r < rows; ++r) {
    std::copy(t.list_idx_center[r].begin(), t.list_idx_center[r].end(), centres.begin() + r * longest);
    if (r < t.list_q.size()) std::copy(t.list_q[r].begin(), t.list_q[r].end(), q.begin() + r * longest);
  }
  g.write("list_idx_center", std::span<const std::int64_t>(centres), {rows, longest});
  g.write("list_q", std::span<const double>(q), {rows, longest});
  std::vector<std::string> cc;
  for (const auto& entry : t.list_cc_dist) {
    cc.push_back(entry.center);
    cc.push_back(entry.corner);
    cc.push_back(entry.distance_text.empty() ? util::repr_double(entry.max_distance) : entry.distance_text);
  }
  g.write("list_cc_dist", cc, {t.list_cc_dist.size(), 3});
}

TetrahedraGroup read_tetrahedra_group(const h5::Group& g) {
  TetrahedraGroup t;
  h5::Dims dims;
  const auto cc = h5::read_texts(g, "list_cc_dist", {h5::any, 3}, &dims);
  const hsize_t rows = dims[0];
  const auto centres = h5::read_integers(g, "list_idx_center", {rows, h5::any}, &dims);
  const hsize_t columns = dims.size() == 2 ? dims[1] : 0;
  const auto q = h5::read_floats(g, "list_q", {rows, columns});
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<std::int64_t> c;
    std::vector<double> v;
    for (std::size_t k = 0; k < columns; ++k) {
      const auto centre = centres[r * columns + k];
      if (centre < -1) throw h5::Error(fmt::format("HDF5: {} holds the atom index {}", where(g, "list_idx_center"), centre));
      if (centre >= 0) c.push_back(centre);
      if (q[r * columns + k] < 1.1) v.push_back(q[r * columns + k]);
    }
    t.list_idx_center.push_back(std::move(c));
    t.list_q.push_back(std::move(v));
  }
  for (std::size_t i = 0; i + 2 < cc.size(); i += 3) {
    const auto distance = util::parse_double(cc[i + 2]);
    if (!distance) throw h5::Error("HDF5: a tetrahedron distance in " + where(g, "list_cc_dist") + " is not a number: " + cc[i + 2]);
    t.list_cc_dist.push_back({cc[i], cc[i + 1], cc[i + 2], *distance});
  }
  return t;
}

void check_against(const PdfGroup& pdf, const Atoms& atoms) {
  const std::size_t pairs = atoms.pairs.size();
  for (const auto* table : {&pdf.partial_gr, &pdf.partial_sq})
    if (table->rows > 0 && table->columns != pairs)
      throw h5::Error(fmt::format("HDF5: the pdf group has {} pair columns but the structure has {} element pairs",
                                  table->columns, pairs));
}

void check_against(const CoordinationNumberGroup& cn, const Atoms& atoms) {
  check_symbols(cn.elements, atoms, "'/coordination_number/elements'");
}

void check_against(const BondAngleGroup& ba, const Atoms& atoms) {
  for (const auto& trio : ba.trios) {
    std::vector<std::string> symbols;
    std::size_t start = 0;
    for (std::size_t dash; (dash = trio.find('-', start)) != std::string::npos; start = dash + 1)
      symbols.push_back(trio.substr(start, dash - start));
    symbols.push_back(trio.substr(start));
    check_symbols(symbols, atoms, "'/bond_angle/trios'");
  }
}

void check_against(const TetrahedraGroup& t, const Atoms& atoms) {
  for (const auto& list : t.list_idx_center)
    for (const auto centre : list)
      h5::check_range(centre, 0, atoms.number - 1, "a centre atom in '/tetrahedra/list_idx_center'");
  for (const auto& entry : t.list_cc_dist)
    check_symbols({entry.center, entry.corner}, atoms, "'/tetrahedra/list_cc_dist'");
}

UpdateOutcome save_pdf(const std::filesystem::path& path, const Atoms& atoms, const PdfGroup& pdf) {
  return replace_group(path, atoms, "pdf", [&](h5::Group& g) { write_pdf_group(g, pdf); });
}
UpdateOutcome save_coordination_number(const std::filesystem::path& path, const Atoms& atoms,
                                       const CoordinationNumberGroup& cn) {
  return replace_group(path, atoms, "coordination_number", [&](h5::Group& g) { write_coordination_number_group(g, cn); });
}
UpdateOutcome save_bond_angle(const std::filesystem::path& path, const Atoms& atoms, const BondAngleGroup& ba) {
  return replace_group(path, atoms, "bond_angle", [&](h5::Group& g) { write_bond_angle_group(g, ba); });
}
UpdateOutcome save_tetrahedra(const std::filesystem::path& path, const Atoms& atoms,
                              const TetrahedraGroup& tetra) {
  return replace_group(path, atoms, "tetrahedra", [&](h5::Group& g) { write_tetrahedra_group(g, tetra); });
}

std::optional<PdfGroup> load_pdf(const std::filesystem::path& path, const Atoms* atoms) {
  return load_group<PdfGroup>(path, "pdf", read_pdf_group, atoms);
}
std::optional<CoordinationNumberGroup> load_coordination_number(const std::filesystem::path& path,
                                                                const Atoms* atoms) {
  return load_group<CoordinationNumberGroup>(path, "coordination_number", read_coordination_number_group, atoms);
}
std::optional<BondAngleGroup> load_bond_angle(const std::filesystem::path& path, const Atoms* atoms) {
  return load_group<BondAngleGroup>(path, "bond_angle", read_bond_angle_group, atoms);
}
std::optional<TetrahedraGroup> load_tetrahedra(const std::filesystem::path& path, const Atoms* atoms) {
  return load_group<TetrahedraGroup>(path, "tetrahedra", read_tetrahedra_group, atoms);
}

AnalysisGroups read_analysis_groups(const h5::Group& root, const Atoms* atoms) {
  AnalysisGroups groups;
  auto read = [&](auto& field, const char* name, auto reader) {
    if (!root.has(name)) return;
    field = reader(root.open_group(name));
    if (atoms) check_against(*field, *atoms);
  };
  read(groups.pdf, "pdf", read_pdf_group);
  read(groups.coordination_number, "coordination_number", read_coordination_number_group);
  read(groups.bond_angle, "bond_angle", read_bond_angle_group);
  read(groups.tetrahedra, "tetrahedra", read_tetrahedra_group);
  return groups;
}

}  // namespace vitrel::core
