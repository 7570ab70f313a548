/*
 * Reads and writes RMCProfile configurations of a single frame. Both readinfo and readatoms run
 * the whole text through parse, which walks the header up to 'Atoms:', settles the lattice and
 * turns each atom line into a symbol and a Cartesian position. readinfo keeps just the cell, yet a
 * malformed atom line already fails there. parse reports trouble as Malformed, which the two
 * methods turn into FileError. write builds header and atom lines in memory from an Atoms with
 * lattice vectors, then puts them in the file in one go.
 */
#include "core/io/rmc6f_file.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/io/reader_support.hpp"
#include "core/io/xyz_file.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

namespace {

// coords holds three numbers per atom, so symbols[i] belongs to coords[3 * i] up to coords[3 * i +
// 2].
struct Parsed {
  Mat3 lattice;
  std::vector<std::string> symbols;
  std::vector<double> coords;  // Cartesian
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Header keys may come in any order before 'Atoms:', and keys without a branch below are skipped.
Parsed parse(const std::string& text, const std::string& path) {
  FileLines lines(text, path);
  std::optional<Mat3> from_parameters, from_vectors;
  std::optional<long long> atoms_expected;
  long long atoms_line = 0;
  for (;;) {
    const std::string_view line = trim(lines.next("the line 'Atoms:'"));
    if (starts_with(line, "Atoms:")) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;  // the version and title lines
    const std::string_view key = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
    if (key == "Cell (Ang/deg)") {
      const auto v = lines.numbers(value, 6, "six cell parameters 'a b c alpha beta gamma'");
      std::string problem;
      from_parameters = lattice_from_parameters({v[0], v[1], v[2], v[3], v[4], v[5]}, &problem);
      if (!from_parameters) lines.fail(fmt::format("the cell parameters make no cell: {}", problem));
    } else if (starts_with(key, "Lattice vectors")) {
      Mat3 m;
      // The rows stand on the lines after the key, so reading them moves the cursor and the outer
      // loop goes on behind them.
      for (int row = 0; row < 3; ++row) {
        const auto v = lines.numbers(lines.next("a row of lattice vectors"), 3, "three numbers of a lattice row");
        m.row(row) = Eigen::RowVector3d(v[0], v[1], v[2]);
      }
      if (auto problem = lattice_problem(m)) lines.fail(fmt::format("the lattice vectors make no cell: {}", *problem));
      from_vectors = m;
    } else if (key == "Supercell dimensions") {
      const auto v = lines.numbers(value, 3, "three whole numbers of supercell dimensions");
      for (double n : v)
        if (!(n >= 1) || n != std::floor(n)) lines.fail("three whole numbers of supercell dimensions", value);
    } else if (key == "Number of atoms") {
      const auto tokens = split_tokens(value);
      if (tokens.size() != 1) lines.fail("the number of atoms", value);
      atoms_expected = lines.integer(tokens[0], "the number of atoms", value);
      if (*atoms_expected < 0 || *atoms_expected > INT_MAX) lines.fail("a number of atoms from 0 to 2147483647");
      // Kept for the count check at the end, when the cursor has already moved on to the end of
      // the text.
      atoms_line = lines.line_number();
    }
  }
  if (!from_parameters && !from_vectors)
    throw Malformed{fmt::format("{}: the header has neither 'Cell (Ang/deg):' nor 'Lattice vectors (Ang):'", lines.name())};
  Parsed p;
  // The parameters win when the header has both forms, whichever came first.
  p.lattice = from_parameters ? *from_parameters : *from_vectors;
  while (auto line = lines.next_or_end()) {
    const auto tokens = split_tokens(*line);
    if (tokens.empty()) continue;
    constexpr std::string_view expected = "an atom line 'index element x y z ...'";
    if (tokens.size() < 5) lines.fail(expected, *line);
    lines.integer(tokens[0], expected, *line);
    std::size_t x = 2;
    // With a label, as in '1 Si [1] 0.1 0.2 0.3', the position starts at token 3 and six tokens
    // are needed; without it the position starts at token 2 and five are enough.
    if (!tokens[2].empty() && tokens[2].front() == '[') ++x;
    if (tokens.size() < x + 3) lines.fail(expected, *line);
    Vec3 f;
    for (int k = 0; k < 3; ++k) f[k] = lines.number(tokens[x + k], expected, *line);
    // In a cubic cell of edge 10 the fractions (0.5, 0, 0.25) become (5, 0, 2.5).
    const Vec3 r = p.lattice * f;
    check_position(r, lines);
    p.coords.insert(p.coords.end(), {r.x(), r.y(), r.z()});
    p.symbols.emplace_back(tokens[1]);
  }
  if (atoms_expected && *atoms_expected != static_cast<long long>(p.symbols.size()))
    lines.fail_at(atoms_line, fmt::format("{} atoms announced, but the file holds {}", *atoms_expected, p.symbols.size()));
  return p;
}

}  // namespace

void Rmc6fFile::readinfo() {
  const std::string text = read_text();
  try {
    const Parsed p = parse(text, path);
    info_.num_frames = 1;
    info_.volumestr = lattice_cell_string(p.lattice);
  } catch (const Malformed& e) {
    throw FileError("Cannot read file info.", e.cause);
  }
}

// The symbols argument is not used, as each atom line names its own element.
Atoms Rmc6fFile::readatoms(int frame, const Symbols&) {
  info();
  check_frame(frame);
  std::string text = read_text();
  try {
    Parsed p = parse(text, path);
    Atoms atoms = frame_atoms(p.lattice, p.coords, std::move(p.symbols), default_radius);
    // The text can be moved away here because Parsed holds copies of the symbols and no views into
    // it.
    atoms.original_file_data.emplace(path, std::move(text));
    return atoms;
  } catch (const Malformed& e) {
    throw FileError("Cannot read atom data.", e.cause);
  } catch (const KeyError& e) {
    // The message is cut to 200 bytes, with bytes outside printable ASCII escaped.
    throw FileError("Cannot read atom data.", excerpt(e.what(), 200));
  }
}

void Rmc6fFile::write(const Atoms& atoms, const std::string& path, const std::string& source_filepath) {
  const TriclinicVolume* box = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (!box) throw ValueError("An rmc6f file needs a cell with lattice vectors");
  std::vector<std::string> types;
  for (const auto& e : atoms.elements)
    if (std::find(types.begin(), types.end(), e) == types.end()) types.push_back(e);
  std::vector<int> counts;
  // counts[i] belongs to types[i]; the two header lines and the atom groups below all follow the
  // order of types.
  for (const auto& t : types) counts.push_back(static_cast<int>(std::count(atoms.elements.begin(), atoms.elements.end(), t)));
  const auto [a, b, c, alpha, beta, gamma] = lattice_parameters(box->Minv);
  // The vectors of the parameters (a along x), so both header forms agree.
  std::string problem;
  const auto parameters_lattice = lattice_from_parameters({a, b, c, alpha, beta, gamma}, &problem);
  if (!parameters_lattice) throw ValueError("The cell cannot be written as rmc6f parameters: " + problem);
  const Mat3& L = *parameters_lattice;
  fmt::memory_buffer out;
  auto put = [&out]<typename... T>(fmt::format_string<T...> format, T&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<T>(args)...);
  };
  put("(Version 6f format configuration file)\n");
  put("(Written by VITREL{}{})\n", source_filepath.empty() ? "" : " from ", source_filepath);
  put("Number of types of atoms:   {}\n", types.size());
  put("Atom types present:          {}\n", fmt::join(types, " "));
  put("Number of each atom type:   {}\n", fmt::join(counts, " "));
  put("Number of moves generated:           0\nNumber of moves tried:               0\n");
  put("Number of moves accepted:            0\nNumber of prior configuration saves: 0\n");
  put("Number of atoms:                     {}\n", atoms.number);
  put("Supercell dimensions:                1 1 1\n");
  put("Number density (Ang^-3):              {}\n", atoms.number / box->volume);
  put("Cell (Ang/deg): {} {} {} {} {} {}\n", a, b, c, alpha, beta, gamma);
  put("Lattice vectors (Ang):\n");
  for (int row = 0; row < 3; ++row) put("  {} {} {}\n", L(row, 0), L(row, 1), L(row, 2));
  put("Atoms:\n");
  int index = 0;
  for (const auto& t : types)
    for (int i = 0; i < atoms.number; ++i) {
      if (atoms.elements[i] != t) continue;
      // Fractions are measured along the cell vectors, so they hold for the lattice rebuilt from
      // the parameters too, although that one may be oriented differently from the original cell.
      Vec3 f = box->M * atoms.positions.row(i).transpose();
      for (int k = 0; k < 3; ++k) {
        // -0.25 becomes 0.75. A tiny negative such as -1e-20 is rounded to exactly 1.0 by the
        // subtraction, and the next line sends that to 0 to keep the range [0, 1).
        f[k] -= std::floor(f[k]);
        if (f[k] >= 1.0) f[k] = 0.0;
      }
      // index counts lines in output order, not atoms in the Atoms object. A plain {} prints the
      // shortest text that reads back as the same double.
      put("{:>6d}   {:<2s} [1] {} {} {}   1   0   0   0\n", ++index, t, f.x(), f.y(), f.z());
    }
  // Opening truncates the file, so it comes after the checks that throw ValueError: a cell that
  // cannot be written leaves an existing file as it was.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw FileSystemError(fmt::format("Cannot open file '{}' for writing", path));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw FileSystemError(fmt::format("Cannot write file '{}'", path));
}

}  // namespace vitrel::core::io
