#include "core/io/exyz_file.hpp"

#include <cctype>
#include <cmath>
#include <memory>

#include <fmt/format.h>
#include <gemmi/elem.hpp>
extern "C" {
#include <spglib.h>
}

#include "core/errors.hpp"
#include "core/io/text_lines.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

namespace {

[[noreturn]] void fail() { throw FileError("Cannot read file info."); }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// key=value pairs of the comment line; values may be quoted with "" or {}.
std::vector<std::pair<std::string_view, std::string_view>> key_values(std::string_view line) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  std::size_t i = 0;
  auto skip_blank = [&] {
    while (i < line.size() && is_blank_char(line[i])) ++i;
  };
  while (true) {
    skip_blank();
    if (i >= line.size()) break;
    std::size_t start = i;
    while (i < line.size() && line[i] != '=' && !is_blank_char(line[i])) ++i;
    std::string_view key = line.substr(start, i - start);
    skip_blank();
    if (i >= line.size() || line[i] != '=') {  // a bare flag
      out.emplace_back(key, std::string_view{});
      continue;
    }
    ++i;
    skip_blank();
    std::string_view value;
    if (i < line.size() && (line[i] == '"' || line[i] == '{')) {
      const char close = line[i] == '"' ? '"' : '}';
      std::size_t end = line.find(close, i + 1);
      if (end == std::string_view::npos) fail();
      value = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      start = i;
      while (i < line.size() && !is_blank_char(line[i])) ++i;
      value = line.substr(start, i - start);
    }
    out.emplace_back(key, value);
  }
  return out;
}

struct Standardised {
  int number = 0;
  Mat3 lattice;  // standardised vectors as columns
  std::vector<int> types;
  std::vector<Vec3> fractional;
};

Standardised standardise(const ExtendedXYZ& xyz) {
  const int n = static_cast<int>(xyz.positions.size());
  if (n == 0 || std::abs(xyz.lattice.determinant()) < 1e-12) fail();
  const Mat3 to_fractional = xyz.lattice.inverse();
  double lattice[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) lattice[r][c] = xyz.lattice(r, c);  // spglib: vectors as columns
  std::vector<double> positions(3 * static_cast<std::size_t>(n));
  std::vector<int> types(n);
  for (int i = 0; i < n; ++i) {
    const Vec3 f = to_fractional * xyz.positions[i];
    for (int k = 0; k < 3; ++k) positions[3 * i + k] = f[k];
    const gemmi::Element el(xyz.species[i]);
    if (el.elem == gemmi::El::X) fail();
    types[i] = el.atomic_number();
  }
  std::unique_ptr<SpglibDataset, void (*)(SpglibDataset*)> data(
      spgat_get_dataset_with_hall_number(lattice, reinterpret_cast<double(*)[3]>(positions.data()), types.data(), n, 0,
                                         1e-5, -1.0),
      spg_free_dataset);
  if (!data || data->spacegroup_number <= 0 || data->n_std_atoms <= 0) fail();
  Standardised s;
  s.number = data->spacegroup_number;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) s.lattice(r, c) = data->std_lattice[r][c];
  for (int i = 0; i < data->n_std_atoms; ++i) {
    s.types.push_back(data->std_types[i]);
    s.fractional.emplace_back(data->std_positions[i][0], data->std_positions[i][1], data->std_positions[i][2]);
  }
  return s;
}

std::string crystal_system(int number) {
  if (number <= 2) return "triclinic";
  if (number <= 15) return "monoclinic";
  if (number <= 74) return "orthorhombic";
  if (number <= 142) return "tetragonal";
  if (number <= 167) return "trigonal";
  if (number <= 194) return "hexagonal";
  return "cubic";
}

double angle(const Vec3& u, const Vec3& v) {
  return std::acos(std::clamp(u.dot(v) / (u.norm() * v.norm()), -1.0, 1.0));
}

}  // namespace

ExtendedXYZ parse_extended_xyz(std::string_view text) {
  LineReader lines(text);
  std::string_view line;
  if (!lines.next(line)) fail();
  auto count = util::parse_integer(line);
  if (!count || *count < 1) fail();
  if (!lines.next(line)) fail();

  ExtendedXYZ xyz;
  bool have_lattice = false;
  std::string_view properties = "species:S:1:pos:R:3";
  for (auto [key, value] : key_values(line)) {
    if (iequals(key, "Lattice")) {
      Tokens tokens(value);
      std::string_view token;
      for (int k = 0; k < 9; ++k) {
        if (!tokens.next(token)) fail();
        auto v = util::parse_double(token);
        if (!v || !std::isfinite(*v)) fail();
        xyz.lattice(k % 3, k / 3) = *v;  // vector k / 3, component k % 3
      }
      if (tokens.next(token)) fail();
      have_lattice = true;
    } else if (iequals(key, "Properties")) {
      properties = value;
    }
  }
  if (!have_lattice) fail();

  // Column of the species and of the first position component.
  int species_col = -1, pos_col = -1, columns = 0;
  {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
      std::size_t end = properties.find(':', start);
      parts.push_back(properties.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    if (parts.size() % 3 != 0) fail();
    for (std::size_t p = 0; p < parts.size(); p += 3) {
      auto width = util::parse_integer(parts[p + 2]);
      if (!width || *width < 1 || *width > 1000) fail();
      if (iequals(parts[p], "species") && iequals(parts[p + 1], "S") && *width == 1) species_col = columns;
      if (iequals(parts[p], "pos") && iequals(parts[p + 1], "R") && *width == 3) pos_col = columns;
      columns += static_cast<int>(*width);
    }
  }
  if (species_col < 0 || pos_col < 0) fail();

  std::vector<std::string_view> fields;
  for (long long i = 0; i < *count; ++i) {
    if (!lines.next(line)) fail();
    fields.clear();
    Tokens tokens(line);
    std::string_view token;
    while (static_cast<int>(fields.size()) < columns && tokens.next(token)) fields.push_back(token);
    if (static_cast<int>(fields.size()) < columns) fail();
    Vec3 p;
    for (int k = 0; k < 3; ++k) {
      auto v = util::parse_double(fields[pos_col + k]);
      if (!v || !std::isfinite(*v)) fail();
      p[k] = *v;
    }
    xyz.species.emplace_back(fields[species_col]);
    xyz.positions.push_back(p);
  }
  return xyz;
}

void EXYZFile::readinfo() {
  const std::string text = read_text();
  Standardised s;
  try {
    s = standardise(parse_extended_xyz(text));
  } catch (const FileError&) {
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read file info.", e.what());
  }
  const std::string system = crystal_system(s.number);
  const Vec3 va = s.lattice.col(0), vb = s.lattice.col(1), vc = s.lattice.col(2);
  const double a = va.norm(), b = vb.norm(), c = vc.norm();
  const double alpha = angle(vb, vc), beta = angle(vc, va), gamma = angle(va, vb);
  if (system == "trigonal" || system == "hexagonal") {
    fmt::print("{}\n", system);
    fail();
  }
  info_.num_frames = 1;
  if (system == "cubic") info_.volumestr = fmt::format("CUB {:f}", a);
  else if (system == "orthorhombic") info_.volumestr = fmt::format("ORT {:f} {:f} {:f}", a, b, c);
  else if (system == "monoclinic") info_.volumestr = fmt::format("MON {:f} {:f} {:f} {:f}", a, b, c, beta);
  else if (system == "tetragonal") info_.volumestr = fmt::format("TET {:f} {:f}", a, c);
  else info_.volumestr = fmt::format("TRI {:f} {:f} {:f} {:f} {:f} {:f}", a, b, c, alpha, beta, gamma);
}

Atoms EXYZFile::readatoms(int frame, const Symbols&) {
  info();
  check_frame(frame);
  std::string text = read_text();
  try {
    const Standardised s = standardise(parse_extended_xyz(text));
    CellPtr cell = cell_copy();
    const TriclinicVolume* box = cell ? cell->parallelepiped() : nullptr;
    if (!box) fail();
    cell->periodic_boundary = {0.0, 1.0};
    Positions positions(static_cast<Eigen::Index>(s.types.size()), 3);
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < s.types.size(); ++i) {
      positions.row(static_cast<Eigen::Index>(i)) = (box->Minv * s.fractional[i]).transpose();
      symbols.emplace_back(gemmi::Element(s.types[i]).name());
    }
    Atoms atoms(std::move(positions), RadiiSpec{}, std::move(symbols), cell);
    atoms.original_file_data.emplace(path, std::move(text));
    return atoms;
  } catch (const FileError&) {
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read file info.", e.what());
  }
}

}  // namespace vitrel::core::io
