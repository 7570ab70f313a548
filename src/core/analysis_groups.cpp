#include "core/analysis_groups.hpp"

#include "core/errors.hpp"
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

double read_scalar(const h5::Group& g, const std::string& name) {
  const auto values = g.read_f64(name).data;
  if (values.size() != 1) throw h5::Error("HDF5: '" + name + "' is not a scalar");
  return values[0];
}

Table read_table(const h5::Group& g, const std::string& name) {
  auto array = g.read_f64(name);
  Table t;
  if (array.dims.size() == 2) {
    t.rows = array.dims[0];
    t.columns = array.dims[1];
  } else if (array.dims.size() == 1 && array.dims[0] == 0) {
    return t;
  } else {
    throw h5::Error("HDF5: '" + name + "' is not a table");
  }
  t.values = std::move(array.data);
  return t;
}

template <typename Record, typename Read>
std::optional<Record> load_group(const std::filesystem::path& path, const std::string& name, Read read) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    if (!file.root().has_group(name)) return std::nullopt;
    return read(file.root().open_group(name));
  } catch (const h5::Error& e) {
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
}

PdfGroup read_pdf_group(const h5::Group& g) {
  PdfGroup pdf;
  pdf.dr = read_scalar(g, "dr");
  pdf.dq = read_scalar(g, "dq");
  pdf.qmin = read_scalar(g, "qmin");
  pdf.qmax = read_scalar(g, "qmax");
  pdf.r = g.read_f64("r").data;
  pdf.q = g.read_f64("q").data;
  pdf.partial_gr = read_table(g, "partial_gr");
  pdf.gr_neutron = g.read_f64("gr_neutron").data;
  pdf.Gr_neutron = g.read_f64("Gr_neutron").data;
  pdf.Tr_neutron = g.read_f64("Tr_neutron").data;
  pdf.Nr_neutron = g.read_f64("Nr_neutron").data;
  pdf.partial_sq = read_table(g, "partial_sq");
  pdf.sq_neutron = g.read_f64("sq_neutron").data;
  pdf.sq_xray = g.read_f64("sq_xray").data;
  return pdf;
}

void write_coordination_number_group(h5::Group& g, const CoordinationNumberGroup& cn) {
  g.write("elements", cn.elements, {cn.elements.size()});
  g.write("coord_num", std::span<const std::int64_t>(cn.coord_num), {cn.coord_num.size()});
  write_table(g, "list_counts", cn.list_counts);
}

CoordinationNumberGroup read_coordination_number_group(const h5::Group& g) {
  CoordinationNumberGroup cn;
  cn.elements = g.read_strings("elements").data;
  cn.coord_num = g.read_i64("coord_num").data;
  cn.list_counts = read_table(g, "list_counts");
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
  ba.nth = g.read_i64("nth").data.at(0);
  ba.cth = g.read_f64("cth").data;
  ba.ncth = read_table(g, "ncth");
  const auto parts = g.read_strings("trios");
  for (std::size_t i = 0; i + 2 < parts.data.size(); i += 3)
    ba.trios.push_back(parts.data[i] + "-" + parts.data[i + 1] + "-" + parts.data[i + 2]);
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
  const auto centres = g.read_i64("list_idx_center");
  const auto q = g.read_f64("list_q");
  const std::size_t columns = centres.dims.size() == 2 ? centres.dims[1] : 0;
  const std::size_t rows = centres.dims.size() == 2 ? centres.dims[0] : 0;
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<std::int64_t> c;
    std::vector<double> v;
    for (std::size_t k = 0; k < columns; ++k) {
      if (centres.data[r * columns + k] >= 0) c.push_back(centres.data[r * columns + k]);
      if (r * columns + k < q.data.size() && q.data[r * columns + k] < 1.1) v.push_back(q.data[r * columns + k]);
    }
    t.list_idx_center.push_back(std::move(c));
    t.list_q.push_back(std::move(v));
  }
  const auto cc = g.read_strings("list_cc_dist");
  for (std::size_t i = 0; i + 2 < cc.data.size(); i += 3) {
    const auto distance = util::parse_double(cc.data[i + 2]);
    if (!distance) throw h5::Error("HDF5: tetrahedron distance is not a number: " + cc.data[i + 2]);
    t.list_cc_dist.push_back({cc.data[i], cc.data[i + 1], cc.data[i + 2], *distance});
  }
  return t;
}

void save_pdf(const std::filesystem::path& path, const PdfGroup& pdf) {
  replace_group(path, "pdf", [&](h5::Group& g) { write_pdf_group(g, pdf); });
}
void save_coordination_number(const std::filesystem::path& path, const CoordinationNumberGroup& cn) {
  replace_group(path, "coordination_number", [&](h5::Group& g) { write_coordination_number_group(g, cn); });
}
void save_bond_angle(const std::filesystem::path& path, const BondAngleGroup& ba) {
  replace_group(path, "bond_angle", [&](h5::Group& g) { write_bond_angle_group(g, ba); });
}
void save_tetrahedra(const std::filesystem::path& path, const TetrahedraGroup& tetra) {
  replace_group(path, "tetrahedra", [&](h5::Group& g) { write_tetrahedra_group(g, tetra); });
}

std::optional<PdfGroup> load_pdf(const std::filesystem::path& path) {
  return load_group<PdfGroup>(path, "pdf", read_pdf_group);
}
std::optional<CoordinationNumberGroup> load_coordination_number(const std::filesystem::path& path) {
  return load_group<CoordinationNumberGroup>(path, "coordination_number", read_coordination_number_group);
}
std::optional<BondAngleGroup> load_bond_angle(const std::filesystem::path& path) {
  return load_group<BondAngleGroup>(path, "bond_angle", read_bond_angle_group);
}
std::optional<TetrahedraGroup> load_tetrahedra(const std::filesystem::path& path) {
  return load_group<TetrahedraGroup>(path, "tetrahedra", read_tetrahedra_group);
}

}  // namespace vitrel::core
