#include "core/io/cfg_file.hpp"

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/io/text_lines.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

namespace {

struct Header {
  long long molecules = 0;
  std::vector<long long> per_type;  // atoms per type
  Mat3 D;                           // defining vectors, one per row as in the file
};

struct Malformed {};

std::string_view next_line(LineReader& lines) {
  std::string_view line;
  if (!lines.next(line)) throw Malformed{};
  return line;
}

std::string_view first_token(std::string_view line) {
  std::string_view token;
  if (!Tokens(line).next(token)) throw Malformed{};
  return token;
}

long long first_integer(LineReader& lines) {
  auto value = util::parse_integer(first_token(next_line(lines)));
  if (!value) throw Malformed{};
  return *value;
}

// Items up to and including the per-type blocks; `lines` is left at the first
// atom line.
Header parse_header(LineReader& lines) {
  Header h;
  next_line(lines);  // version
  next_line(lines);  // title
  std::string_view line = next_line(lines);
  while (trim(line).empty()) line = next_line(lines);
  {
    Tokens tokens(line);
    std::string_view token;
    for (int k = 0; k < 3; ++k)  // moves generated, tried, accepted
      if (!tokens.next(token) || !util::parse_integer(token)) throw Malformed{};
  }
  first_integer(lines);  // configurations saved
  next_line(lines);
  h.molecules = first_integer(lines);
  const long long types = first_integer(lines);
  first_integer(lines);  // largest number of sites in a molecule
  first_integer(lines);  // Euler angles flag
  next_line(lines);
  first_token(next_line(lines));  // truncated octahedron flag
  next_line(lines);              // "Defining vectors are:"
  for (int row = 0; row < 3; ++row) {
    Tokens tokens(next_line(lines));
    std::string_view token;
    for (int col = 0; col < 3; ++col) {
      if (!tokens.next(token)) throw Malformed{};
      auto value = util::parse_double(token);
      if (!value || !std::isfinite(*value)) throw Malformed{};
      h.D(row, col) = *value;
    }
  }
  next_line(lines);
  if (h.molecules < 0 || types < 1 || types > INT_MAX) throw Malformed{};
  long long total = 0;
  for (long long t = 0; t < types; ++t) {  // stops at the end of the text, whatever the count says
    const long long count = first_integer(lines);
    const long long sites = first_integer(lines);
    if (count < 0 || sites < 0) throw Malformed{};
    if (lines.skip(sites) != sites) throw Malformed{};
    next_line(lines);
    h.per_type.push_back(count);
    total += count;
    if (total > h.molecules) throw Malformed{};
  }
  if (total != h.molecules) throw Malformed{};
  return h;
}

// Cell string for twice the defining vectors; exact comparisons, first match wins.
std::optional<std::string> classify(const Mat3& half_vectors) {
  const auto [a, b, c, alpha, beta, gamma] = matrix2lattice(2.0 * half_vectors);
  const double rad = std::numbers::pi / 180.0;
  const bool right = alpha == 90 && beta == 90 && gamma == 90;
  const bool abc_differ = a != b && b != c && a != c;
  if (a == b && b == c && right) return fmt::format("CUB {:f}", a);
  if (abc_differ && right) return fmt::format("ORT {:f} {:f} {:f}", a, b, c);
  if (abc_differ && alpha == 90 && gamma == 90 && beta != 90)
    return fmt::format("MON {:f} {:f} {:f} {:f}", a, b, c, beta * rad);
  if (a == b && a != c && right) return fmt::format("TET {:f} {:f}", a, c);
  if (abc_differ && alpha != beta && beta != gamma && alpha != gamma)
    return fmt::format("TRI {:f} {:f} {:f} {:f} {:f} {:f}", a, b, c, alpha * rad, beta * rad, gamma * rad);
  if (a == b && b == c && alpha != 90 && alpha == beta && beta == gamma)
    return fmt::format("RHO {:f} {:f}", a, alpha * rad);
  return std::nullopt;
}

// The cell of the classified kind, built from the file's own vectors so that
// positions and cell agree exactly.
CellPtr cell_from_vectors(CellShape shape, const Mat3& lattice) {
  LatticeVectors v;
  for (int col = 0; col < 3; ++col)
    for (int k = 0; k < 3; ++k) v[3 * col + k] = lattice(k, col);
  switch (shape) {
    case CellShape::Cubic: return std::make_shared<CubicVolume>(v);
    case CellShape::Orthorhombic: return std::make_shared<OrthorhombicVolume>(v);
    case CellShape::Monoclinic: return std::make_shared<MonoclinicVolume>(v);
    case CellShape::Tetragonal: return std::make_shared<TetragonalVolume>(v);
    case CellShape::Rhombohedral: return std::make_shared<RhombohedralVolume>(v);
    case CellShape::Triclinic: return std::make_shared<TriclinicVolume>(v);
    default: return nullptr;
  }
}

double round7(double x) {
  // Decimal rounding of the exact binary value, like Python's round(x, 7).
  return util::parse_double(fmt::format("{:.7f}", x)).value_or(x);
}

}  // namespace

void CFGFile::readinfo() {
  const std::string text = read_text();
  LineReader lines(text);
  Header h;
  try {
    h = parse_header(lines);
  } catch (const Malformed&) {
    throw FileError("Cannot read file info.");
  }
  info_.num_frames = 1;
  info_.nmol_types = static_cast<int>(h.per_type.size());
  info_.ni.clear();
  for (long long n : h.per_type) {
    if (n > INT_MAX) throw FileError("Cannot read file info.");
    info_.ni.push_back(static_cast<int>(n));
  }
  info_.volumestr = classify(h.D.transpose());
}

Atoms CFGFile::readatoms(int frame, const Symbols& symbols) {
  info();
  check_frame(frame);
  const Symbols& type_symbols = symbols ? symbols : elements;
  CellPtr info_cell = info().volume();
  if (!type_symbols || !info_cell || !info_cell->has_lattice_matrix())
    throw FileError("Cannot read atom data.");
  const std::string text = read_text();
  try {
    LineReader lines(text);
    Header h = parse_header(lines);
    if (type_symbols->size() < h.per_type.size()) throw Malformed{};
    const Mat3 half = h.D.transpose();  // columns d1, d2, d3

    std::vector<std::string> names;
    std::vector<double> coords;
    const auto bound = static_cast<std::size_t>(std::min<long long>(h.molecules, static_cast<long long>(text.size() / 6)));
    names.reserve(bound);
    coords.reserve(3 * bound);
    for (std::size_t t = 0; t < h.per_type.size(); ++t) {
      for (long long i = 0; i < h.per_type[t]; ++i) {
        Tokens tokens(next_line(lines));
        std::string_view token;
        Vec3 x;
        for (int k = 0; k < 3; ++k) {
          if (!tokens.next(token)) throw Malformed{};
          auto value = util::parse_double(token);
          if (!value || !std::isfinite(*value)) throw Malformed{};
          x[k] = *value;
        }
        if (tokens.next(token)) throw Malformed{};
        const Vec3 p = half * x;
        coords.insert(coords.end(), {p.x(), p.y(), p.z()});
        names.push_back((*type_symbols)[t]);
      }
    }
    Positions positions = Eigen::Map<const Positions>(coords.data(), static_cast<Eigen::Index>(names.size()), 3);
    CellPtr cell = cell_from_vectors(info_cell->shape(), 2.0 * half);
    if (!cell) throw Malformed{};
    auto* box = cell->parallelepiped();
    box->set_vectors(half);
    cell->origin = -(half.col(0) + half.col(1) + half.col(2));
    Atoms atoms(std::move(positions), RadiiSpec{}, std::move(names), cell, true);
    atoms.original_file_data.emplace(path, text);
    return atoms;
  } catch (const Malformed&) {
    throw FileError("Cannot read atom data.");
  } catch (const KeyError& e) {
    throw FileError("Cannot read atom data.", e.what());
  }
}

std::string CFGFile::elements_path() const {
  return std::filesystem::path(path).replace_extension(".elm").string();
}

const Symbols& CFGFile::readelements(int num_types) {
  const std::string elm = elements_path();
  std::ifstream in(elm, std::ios::binary);
  std::error_code ec;
  if (!in || std::filesystem::is_directory(elm, ec)) {
    fmt::print("File Not Found : {}\n", elm);
    elements.reset();
    return elements;
  }
  std::vector<std::string> symbols;
  std::string line;
  while (static_cast<int>(symbols.size()) < num_types && std::getline(in, line)) {
    std::string_view token;
    symbols.emplace_back(Tokens(line).next(token) ? std::string(token) : std::string());
  }
  elements = std::move(symbols);
  return elements;
}

void CFGFile::write(const Atoms& atoms, const std::string& path, const std::string& source_filepath) {
  const TriclinicVolume* box = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (!box) throw ValueError("A cfg file needs a cell with lattice vectors");
  const Mat3& half = box->vectors();
  const Mat3 inverse = half.inverse();
  const Vec3 centre = box->origin + box->Minv * Vec3(0.5, 0.5, 0.5);

  // Types in order of first appearance; atoms grouped by type.
  std::vector<std::string> types;
  std::vector<int> type_of(atoms.number);
  for (int i = 0; i < atoms.number; ++i) {
    auto it = std::find(types.begin(), types.end(), atoms.elements[i]);
    type_of[i] = static_cast<int>(it - types.begin());
    if (it == types.end()) types.push_back(atoms.elements[i]);
  }
  std::vector<int> count(types.size(), 0);
  for (int t : type_of) ++count[t];

  fmt::memory_buffer out;
  auto put = [&out]<typename... T>(fmt::format_string<T...> format, T&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<T>(args)...);
  };
  put("(Version 3 format configuration file)\n");
  put(" From {}\n\n", source_filepath);
  put(" {:>10d}{:>10d}{:>10d} moves generated, tried, accepted\n", 0, 0, 0);
  put(" {:>10d}{}configurations saved\n\n", 0, std::string(21, ' '));
  put(" {:>10d} molecules (of all types)\n", atoms.number);
  put(" {:>10d} types of molecule\n", types.size());
  put(" {:>10d} is the largest number of atoms in a molecule\n", 0);
  put(" {:>10d} Euler angles are provided\n\n", 0);
  put("{}F (Box is not truncated octahedral)\n", std::string(10, ' '));
  put("{} Defining vectors are:\n", std::string(11, ' '));
  for (int col = 0; col < 3; ++col)
    put("{}{:11.06f}{:11.06f}{:11.06f}\n", std::string(11, ' '), round7(half(0, col)), round7(half(1, col)),
        round7(half(2, col)));
  put("\n");
  for (std::size_t t = 0; t < types.size(); ++t) {
    put("{:>11d} molecules of type{:>3d}\n", count[t], t + 1);
    put("{:>11d} atomic sites\n", 1);
    put("{}{:11.06f}{:11.06f}{:11.06f}\n\n", std::string(11, ' '), 0.0, 0.0, 0.0);
  }
  for (std::size_t t = 0; t < types.size(); ++t) {
    for (int i = 0; i < atoms.number; ++i) {
      if (type_of[i] != static_cast<int>(t)) continue;
      const Vec3 n = inverse * (atoms.positions.row(i).transpose() - centre);
      put("{:11.07f}{:11.07f}{:11.07f}\n", n.x(), n.y(), n.z());
    }
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw FileSystemError(fmt::format("Cannot open file '{}' for writing", path));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw FileSystemError(fmt::format("Cannot write file '{}'", path));
}

}  // namespace vitrel::core::io
