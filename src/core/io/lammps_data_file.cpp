/*
 * Reads and writes single-frame LAMMPS data files. parse turns the whole text into a Data record,
 * header first and then section by section, and reports bad input as Malformed, which the reader
 * methods turn into FileError. readinfo keeps the cell, the atom count per type and the masses;
 * readatoms parses the text again, sorts the atoms by id and gives each an element symbol.
 * guess_type_symbols works from masses_, so readinfo has to have run before it. write goes the
 * other way: it rotates the cell with lammps_lattice and places the atoms in it.
 */
#include "core/io/lammps_data_file.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>

#include <fmt/format.h>

#include "core/atomic_masses.hpp"
#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/io/reader_support.hpp"
#include "core/io/xyz_file.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

namespace {

using Vec2 = Eigen::Vector2d;

std::string_view strip_comment(std::string_view line) {
  const auto hash = line.find('#');
  return trim(hash == std::string_view::npos ? line : line.substr(0, hash));
}

bool is_number(std::string_view token) { return util::parse_double(token).has_value(); }

// ids and atom_types run parallel in file order, coords holds three values per atom, and masses
// has a slot per type, left empty when no mass was given. Nothing here points into the text, so it
// may be moved away after parsing.
struct Data {
  long long atoms = 0, types = 0;
  Mat3 lattice = Mat3::Zero();
  std::vector<std::optional<double>> masses;
  std::vector<long long> ids, atom_types;
  std::vector<double> coords;
};

// Column of type and of x in each style; the image flags may follow.
struct Style {
  std::string_view name;
  std::size_t type, x;
};
// Indexes count from 0 and y and z follow x, so a line has x + 3 tokens, or x + 6 with three image
// flags: 5 or 8 for atomic, 7 or 10 for full, 6 or 9 for both charge and molecular.
constexpr std::array<Style, 4> styles{{{"atomic", 1, 2}, {"charge", 1, 3}, {"molecular", 2, 3}, {"full", 2, 4}}};

// A style named in the section comment wins over the column count, and an unknown name fails
// instead of falling back to counting. The reference points into the static table, so parse can
// keep it for the whole section.
const Style& style_of(std::string_view comment, std::size_t columns, FileLines& lines, std::string_view line) {
  const auto words = split_tokens(comment);
  if (!words.empty()) {
    for (const auto& s : styles)
      if (words[0] == s.name) return s;
    lines.fail(fmt::format("atom style '{}' is not read (atomic, charge, molecular or full)", excerpt(words[0])));
  }
  for (const auto& s : styles)
    if (s.name != "charge" && s.name != "molecular" && (columns == s.x + 3 || columns == s.x + 6)) return s;
  if (columns == 6 || columns == 9)
    lines.fail("6 columns may be atom style charge or molecular: name it in the section line ('Atoms # charge')");
  lines.fail("an atom line 'id type x y z' (or of style charge, molecular or full)", line);
}

// Works with one line of lookahead: the header loop ends with line holding the first section name,
// and each section ends with line holding the next one, or nothing at the end of the text.
Data parse(const std::string& text, const std::string& path, bool with_atoms) {
  FileLines lines(text, path);
  Data d;
  lines.next("the title line");
  std::array<std::optional<Vec2>, 3> bounds;
  Vec3 tilt = Vec3::Zero();
  std::array<std::optional<Vec3>, 3> general;
  std::optional<std::string_view> line;
  // Header: "<numbers> <keyword>" lines up to the first section name.
  while ((line = lines.next_or_end())) {
    const std::string_view body = strip_comment(*line);
    if (body.empty()) continue;
    const auto tokens = split_tokens(body);
    if (!is_number(tokens[0])) break;
    // n counts the leading numbers and the rest is joined as the keyword: '0 10.5 xlo xhi' gives n
    // = 2 and 'xlo xhi', '3 atom types' gives n = 1 and 'atom types'.
    std::size_t n = 0;
    while (n < tokens.size() && is_number(tokens[n])) ++n;
    std::string keyword;
    for (std::size_t k = n; k < tokens.size(); ++k) keyword += (keyword.empty() ? "" : " ") + std::string(tokens[k]);
    auto value = [&](std::size_t k) { return lines.number(tokens[k], "a number", *line); };
    auto count = [&] {
      const long long v = lines.integer(tokens[0], fmt::format("an integer number of {}", keyword), *line);
      if (v < 0 || v > INT_MAX) lines.fail(fmt::format("expected a number of {} from 0 to 2147483647", keyword));
      return v;
    };
    if (keyword == "atoms") d.atoms = count();
    else if (keyword == "atom types") d.types = count();
    else if (keyword == "xlo xhi" || keyword == "ylo yhi" || keyword == "zlo zhi") {
      if (n != 2) lines.fail(fmt::format("two numbers before '{}'", keyword), *line);
      bounds[keyword[0] - 'x'] = Vec2(value(0), value(1));
    } else if (keyword == "xy xz yz") {
      if (n != 3) lines.fail("three numbers before 'xy xz yz'", *line);
      tilt = Vec3(value(0), value(1), value(2));
    } else if (keyword == "avec" || keyword == "bvec" || keyword == "cvec") {
      if (n != 3) lines.fail(fmt::format("three numbers before '{}'", keyword), *line);
      general[keyword[0] - 'a'] = Vec3(value(0), value(1), value(2));
    }
    // bonds, angles, "extra ... per atom", "abc origin", ...: not needed
  }
  // Checked before the masses here and the counts in readinfo are sized from this number, which
  // comes straight from the header.
  if (d.types > 10000) throw Malformed{fmt::format("{}: {} atom types are more than 10000", lines.name(), d.types)};
  if (general[0] && general[1] && general[2]) {
    for (int k = 0; k < 3; ++k) d.lattice.col(k) = *general[k];
  } else {
    for (int k = 0; k < 3; ++k)
      if (!bounds[k])
        throw Malformed{fmt::format("{}: the header has no '{}lo {}hi' line", lines.name(), char('x' + k), char('x' + k))};
    // Filled row by row, so the vectors end up as columns: lengths 10, 8, 6 with xy = 2 give a =
    // (10, 0, 0), b = (2, 8, 0), c = (0, 0, 6). The lower bounds count only through the
    // differences.
    d.lattice << (*bounds[0])[1] - (*bounds[0])[0], tilt[0], tilt[1], 0, (*bounds[1])[1] - (*bounds[1])[0], tilt[2], 0,
        0, (*bounds[2])[1] - (*bounds[2])[0];
  }
  if (auto problem = lattice_problem(d.lattice))
    throw Malformed{fmt::format("{}: the box makes no cell: {}", lines.name(), *problem)};
  d.masses.assign(static_cast<std::size_t>(d.types), std::nullopt);

  bool atoms_seen = false;
  // Only body() advances line from here on, so each branch has to call it until it returns
  // nothing; a branch that did not would loop forever on the same section.
  while (line) {
    const std::string_view section = strip_comment(*line);
    const auto hash = line->find('#');
    const std::string_view comment = hash == std::string_view::npos ? std::string_view{} : line->substr(hash + 1);
    const long long section_line = lines.line_number();
    auto body = [&]() -> std::optional<std::string_view> {  // the next non-blank line of the section
      while ((line = lines.next_or_end())) {
        const auto b = strip_comment(*line);
        if (b.empty()) continue;
        if (!is_number(split_tokens(b)[0])) return std::nullopt;  // the next section
        return b;
      }
      return std::nullopt;
    };
    if (section == "Masses") {
      while (auto b = body()) {
        const auto tokens = split_tokens(*b);
        if (tokens.size() < 2) lines.fail("a line 'type mass'", *b);
        const long long t = lines.integer(tokens[0], "a line 'type mass'", *b);
        if (t < 1 || t > d.types) lines.fail(fmt::format("a type from 1 to {}", d.types), *b);
        const double m = lines.number(tokens[1], "a line 'type mass'", *b);
        // A repeated type keeps the last mass; a type without a line stays empty, which later
        // stops guess_type_symbols from guessing.
        d.masses[t - 1] = m;
      }
    } else if (section == "Atoms") {
      atoms_seen = true;
      if (!with_atoms) {
        while (body()) {
        }
        continue;
      }
      const Style* style = nullptr;
      while (auto b = body()) {
        const auto tokens = split_tokens(*b);
        // Settled on the first atom line and kept, so a later line of another width fails the
        // check below rather than being read under a different style.
        if (!style) style = &style_of(comment, tokens.size(), lines, *b);
        if (tokens.size() != style->x + 3 && tokens.size() != style->x + 6)
          lines.fail(fmt::format("expected {} or {} columns of atom style {}, got {}", style->x + 3, style->x + 6,
                                 style->name, tokens.size()));
        d.ids.push_back(lines.integer(tokens[0], "an integer atom id", *b));
        const long long t = lines.integer(tokens[style->type], "an integer atom type", *b);
        // readinfo uses t - 1 as an index without a check of its own, so the range is enforced
        // here.
        if (t < 1 || t > d.types) lines.fail(fmt::format("expected an atom type from 1 to {}, got {}", d.types, t));
        d.atom_types.push_back(t);
        Vec3 r;
        for (int k = 0; k < 3; ++k) r[k] = lines.number(tokens[style->x + k], "numbers x y z", *b);
        check_position(r, lines);
        d.coords.insert(d.coords.end(), {r.x(), r.y(), r.z()});
      }
      if (static_cast<long long>(d.ids.size()) != d.atoms)
        lines.fail_at(section_line, fmt::format("the Atoms section holds {} atoms, the header says {}", d.ids.size(),
                                                d.atoms));
    } else {
      while (body()) {  // Velocities, Bonds, Pair Coeffs, ...: skipped
      }
    }
  }
  if (!atoms_seen && d.atoms > 0) throw Malformed{fmt::format("{}: no Atoms section", lines.name())};
  return d;
}

}  // namespace

// Scans for the smallest difference, a tie going to the lower atomic number, then applies the
// tolerance. That is 0.1 up to mass 10 and 1 % above: a mass of 28 allows 0.28, so silicon at
// about 28.085 is accepted.
std::optional<std::string> element_of_mass(double mass) {
  std::optional<int> best;
  double best_diff = 0;
  for (int z = 1; z <= 118; ++z) {
    const auto m = atomic_mass(z);
    if (!m) continue;
    const double diff = std::abs(*m - mass);
    if (!best || diff < best_diff) best = z, best_diff = diff;
  }
  if (!best || best_diff > std::max(0.1, 0.01 * mass)) return std::nullopt;
  return elements::standard_symbol(elements::symbol(*best));
}

// Solves for the new components from dot products, which a rotation leaves unchanged: xy and xz
// are projections on a, yz follows from b.c = xy * xz + ly * yz, and ly and lz are what remains of
// the lengths. For a = (0, 2, 0), b = (-3, 1, 0), c = (0, 0, 4) this gives lx = 2, xy = 1, ly = 3,
// lz = 4 and xz = yz = 0. a must not be zero nor b parallel to a, as lx and ly are divisors.
Mat3 lammps_lattice(const Mat3& L) {
  const Vec3 a = L.col(0), b = L.col(1), c = L.col(2);
  const double lx = a.norm();
  const double xy = b.dot(a) / lx, xz = c.dot(a) / lx;
  // Rounding can push the difference slightly below zero, where sqrt would give NaN.
  const double ly = std::sqrt(std::max(0.0, b.squaredNorm() - xy * xy));
  const double yz = (b.dot(c) - xy * xz) / ly;
  const double lz = std::sqrt(std::max(0.0, c.squaredNorm() - xz * xz - yz * yz));
  Mat3 out;
  out << lx, xy, xz, 0, ly, yz, 0, 0, lz;
  return out;
}

void LammpsDataFile::readinfo() {
  const std::string text = read_text();
  Data d;
  try {
    d = parse(text, path, true);
  } catch (const Malformed& e) {
    throw FileError("Cannot read file info.", e.cause);
  }
  info_.num_frames = 1;
  info_.volumestr = lattice_cell_string(d.lattice);
  info_.nmol_types = static_cast<int>(d.types);
  // One slot per declared type, so a type without atoms is reported with a count of 0.
  info_.ni.assign(static_cast<std::size_t>(d.types), 0);
  for (long long t : d.atom_types) ++info_.ni[t - 1];
  masses_ = d.masses;
}

std::optional<InputFile::TypeGuess> LammpsDataFile::guess_type_symbols() {
  info();
  // All or nothing: one missing or unrecognised mass drops the whole guess, so a returned guess
  // has a symbol for each type.
  if (masses_.empty() || std::any_of(masses_.begin(), masses_.end(), [](auto& m) { return !m; })) return std::nullopt;
  TypeGuess guess;
  std::vector<std::string> parts;
  for (std::size_t t = 0; t < masses_.size(); ++t) {
    auto symbol = element_of_mass(*masses_[t]);
    if (!symbol) return std::nullopt;
    parts.push_back(fmt::format("{}={} ({:g})", t + 1, *symbol, *masses_[t]));
    guess.symbols.push_back(*symbol);
  }
  guess.note = fmt::format("{}: the elements of the atom types are guessed from their masses: {}",
                           std::filesystem::path(path).filename().string(), fmt::join(parts, ", "));
  return guess;
}

Atoms LammpsDataFile::readatoms(int frame, const Symbols& symbols) {
  info();
  check_frame(frame);
  std::string text = read_text();
  try {
    Data d = parse(text, path, true);
    const FileLines names(text, path);
    if (!symbols) throw Malformed{names.name() + ": no element symbols for the atom types"};
    const std::size_t n = d.ids.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Sorts indexes, so ids, types and coordinates stay matched: ids 3, 1, 2 give the order 1, 2,
    // 0. Equal ids become neighbours, which is what the duplicate check below relies on.
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return d.ids[a] < d.ids[b]; });
    std::vector<double> coords;
    std::vector<std::string> elements;
    coords.reserve(3 * n);
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t i = order[k];
      if (k > 0 && d.ids[i] == d.ids[order[k - 1]])
        throw Malformed{fmt::format("{}: atom id {} appears twice", names.name(), d.ids[i])};
      coords.insert(coords.end(), d.coords.begin() + 3 * i, d.coords.begin() + 3 * i + 3);
      elements.push_back(type_symbol(*symbols, d.atom_types[i], names));
    }
    Atoms atoms = frame_atoms(d.lattice, coords, std::move(elements), default_radius);
    atoms.original_file_data.emplace(path, std::move(text));
    return atoms;
  } catch (const Malformed& e) {
    throw FileError("Cannot read atom data.", e.cause);
  } catch (const KeyError& e) {
    throw FileError("Cannot read atom data.", excerpt(e.what(), 200));
  }
}

void LammpsDataFile::write(const Atoms& atoms, const std::string& path, const std::string& source_filepath) {
  const TriclinicVolume* box = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (!box) throw ValueError("A LAMMPS data file needs a cell with lattice vectors");
  const Mat3 L = lammps_lattice(box->Minv);
  std::vector<std::string> types;
  std::vector<int> type_of(atoms.number);
  for (int i = 0; i < atoms.number; ++i) {
    auto it = std::find(types.begin(), types.end(), atoms.elements[i]);
    // Computed before push_back, while the position of a new element equals types.size(): Si, O,
    // O, Si gives types 1, 2, 2, 1.
    type_of[i] = static_cast<int>(it - types.begin()) + 1;
    if (it == types.end()) types.push_back(atoms.elements[i]);
  }
  // The whole text is built in memory before the file is opened, so an error while formatting
  // leaves an existing file as it was.
  fmt::memory_buffer out;
  auto put = [&out]<typename... T>(fmt::format_string<T...> format, T&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<T>(args)...);
  };
  put("LAMMPS data file written by VITREL{}{}\n\n", source_filepath.empty() ? "" : " from ", source_filepath);
  put("{} atoms\n{} atom types\n\n", atoms.number, types.size());
  put("0 {} xlo xhi\n0 {} ylo yhi\n0 {} zlo zhi\n", L(0, 0), L(1, 1), L(2, 2));
  if (L(0, 1) != 0 || L(0, 2) != 0 || L(1, 2) != 0) put("{} {} {} xy xz yz\n", L(0, 1), L(0, 2), L(1, 2));
  put("\nMasses\n\n");
  for (std::size_t t = 0; t < types.size(); ++t)
    put("{} {} # {}\n", t + 1, atomic_mass(types[t]).value_or(1.0), types[t]);
  put("\nAtoms # atomic\n\n");
  for (int i = 0; i < atoms.number; ++i) {
    // Fractional coordinates in the old cell; applying L to them below puts the atom at the
    // matching place in the rotated one.
    Vec3 f = box->M * atoms.positions.row(i).transpose();
    for (int k = 0; k < 3; ++k) {
      // Maps 1.25 to 0.25 and -0.25 to 0.75. A tiny negative value such as -1e-20 rounds to
      // exactly 1.0, which the next line folds back to 0.
      f[k] -= std::floor(f[k]);
      if (f[k] >= 1.0) f[k] = 0.0;  // LAMMPS counts x = xhi as outside
    }
    const Vec3 r = L * f;
    put("{} {} {} {} {}\n", i + 1, type_of[i], r.x(), r.y(), r.z());
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw FileSystemError(fmt::format("Cannot open file '{}' for writing", path));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw FileSystemError(fmt::format("Cannot write file '{}'", path));
}

}  // namespace vitrel::core::io
