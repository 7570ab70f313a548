/*
 * Reads a single-frame extended xyz text into Atoms in a standardised cell, and writes Atoms back
 * as extended xyz. On reading, the comment line is split into key=value pairs, the lattice,
 * columns and atom lines are checked, and the result goes to the symmetry search. readinfo and
 * readatoms share this path through standardised, which keeps the last text with its result. The
 * header helpers report problems as std::invalid_argument, which parse_extended_xyz turns into a
 * FileError with the line number. Writing is static and uses none of that state.
 */
#include "core/io/exyz_file.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gemmi/elem.hpp>

#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/io/text_lines.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

namespace {

// "Cannot read file info." with the line and what was expected there.
[[noreturn]] void fail(long long line, const std::string& expected) {
  throw FileError("Cannot read file info.", fmt::format("line {}: {}", line, expected));
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter: std::tolower is undefined for negative values, which a plain char holding a
  // non-ASCII byte can have.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// key=value pairs of the comment line; values may be quoted with "" or {}.
// Absent when a quote is not closed.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>> key_values(std::string_view line) {
  // Keys and values are views into `line`, so they are valid only as long as its text is.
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
    // Blanks may stand on both sides of the '=', so `pbc = T` reads like `pbc=T`. For a bare flag
    // this already moves i to the next key, and the loop goes on from there.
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
      // There is no escape character: the value ends at the first closing character, and blanks or
      // '=' before it belong to the value.
      std::size_t end = line.find(close, i + 1);
      if (end == std::string_view::npos) return std::nullopt;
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

// Decides whether an unclosed quote is an error: `note="abc` is just a plain comment, while
// `Lattice="1 0 0` was meant as a header. Only the first 65536 characters are searched, which
// bounds the copy made of a very long line.
bool mentions_extended_keys(std::string_view line) {
  std::string lower(line.substr(0, 1 << 16));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("lattice") != std::string::npos || lower.find("properties") != std::string::npos;
}

// Checks only that there are exactly nine numbers; whether they form a usable cell is left to
// lattice_problem in parse_extended_xyz. The numbers come vector by vector, so the sixth one (k =
// 5) lands in row 2, column 1: the z component of the second vector.
Mat3 parse_lattice(std::string_view value) {
  Mat3 lattice;
  Tokens tokens(value);
  std::string_view token;
  for (int k = 0; k < 9; ++k) {
    if (!tokens.next(token)) throw std::invalid_argument("expected nine numbers in Lattice=\"...\"");
    auto v = util::parse_double(token);
    if (!v) throw std::invalid_argument(fmt::format("expected a number in Lattice=\"...\", got '{}'", excerpt(token)));
    lattice(k % 3, k / 3) = *v;  // vector k / 3, component k % 3
  }
  if (tokens.next(token)) throw std::invalid_argument("expected nine numbers in Lattice=\"...\", got more");
  return lattice;
}

// Walks the name:type:count groups, adding up the widths to find where each column starts.
// "species:S:1:pos:R:3:forces:R:3" gives species 0, position 1 and count 7. An empty value splits
// into one part and is refused by the test for groups of three.
XYZColumns parse_properties(std::string_view properties) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = properties.find(':', start);
    parts.push_back(properties.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() % 3 != 0)
    throw std::invalid_argument("expected Properties=name:type:count:... in groups of three");
  int species = -1, position = -1, columns = 0;
  for (std::size_t p = 0; p < parts.size(); p += 3) {
    auto width = util::parse_integer(parts[p + 2]);
    // The range is checked before the cast to int below, so the narrowing cannot change the value.
    if (!width || *width < 1 || *width > 1000)
      throw std::invalid_argument(fmt::format("expected a column count from 1 to 1000 in Properties, got '{}'",
                                              excerpt(parts[p + 2])));
    // Name, type and width must all match; any other group only moves the offset on. If a group is
    // repeated, the last one wins.
    if (iequals(parts[p], "species") && iequals(parts[p + 1], "S") && *width == 1) species = columns;
    if (iequals(parts[p], "pos") && iequals(parts[p + 1], "R") && *width == 3) position = columns;
    columns += static_cast<int>(*width);
  }
  if (species < 0 || position < 0)
    throw std::invalid_argument("expected species:S:1 and pos:R:3 among the Properties");
  return XYZColumns{species, position, columns};
}

}  // namespace

ExtendedXYZHeader parse_extended_xyz_header(std::string_view comment) {
  ExtendedXYZHeader header;
  const auto pairs = key_values(comment);
  if (!pairs) {
    // Nothing has been stored in the header yet, so a plain comment with a stray quote returns the
    // defaults.
    if (mentions_extended_keys(comment)) throw std::invalid_argument("a quoted value is not closed");
    return header;
  }
  // Keys match without regard to case, and a repeated key overwrites the earlier one. A bare
  // `Lattice` or `Properties` has an empty value, which its parser refuses.
  for (auto [key, value] : *pairs) {
    if (iequals(key, "Lattice")) {
      header.extended = true;
      header.lattice = parse_lattice(value);
    } else if (iequals(key, "Properties")) {
      header.extended = true;
      header.columns = parse_properties(value);
    } else if (iequals(key, "pbc")) {
      Tokens tokens(value);
      std::string_view flag;
      // Periodicity is dropped only if there is at least one flag and all of them are false: "F F
      // F" turns it off, while "F F T" or an empty value leaves it on.
      bool any = false, all_false = true;
      while (tokens.next(flag)) {
        any = true;
        if (!(iequals(flag, "F") || iequals(flag, "False") || flag == "0")) all_false = false;
      }
      header.periodic = !(any && all_false);
    }
  }
  return header;
}

ExtendedXYZ parse_extended_xyz(std::string_view text) {
  LineReader lines(text);
  std::string_view line;
  if (!lines.next(line)) fail(1, "expected the number of atoms, the file is empty");
  auto count = util::parse_integer(line);
  if (!count || *count < 1) fail(1, fmt::format("expected the number of atoms, got '{}'", excerpt(trim(line))));
  if (!lines.next(line)) fail(2, "expected the comment line with Lattice=\"...\", the file ends");

  ExtendedXYZHeader header;
  try {
    header = parse_extended_xyz_header(line);
  } catch (const std::invalid_argument& e) {
    fail(2, e.what());
  }
  // A comment line without a lattice is valid for the header parser but not here; this test must
  // come before the dereference below.
  if (!header.lattice) fail(2, "expected a Lattice=\"...\" key with nine numbers");
  if (auto problem = lattice_problem(*header.lattice)) fail(2, *problem);

  ExtendedXYZ xyz;
  xyz.lattice = *header.lattice;
  const XYZColumns& col = header.columns;
  std::vector<std::string_view> fields;
  for (long long i = 0; i < *count; ++i) {
    // line_number() is that of the last line read, so the missing line is one further. Lines after
    // the announced atoms are not read.
    if (!lines.next(line))
      fail(lines.line_number() + 1, fmt::format("the file ends after {} of {} atom lines", i, *count));
    const long long number = lines.line_number();
    // Only the first col.count fields are collected; further ones on the line are ignored.
    fields.clear();
    Tokens tokens(line);
    std::string_view token;
    while (static_cast<int>(fields.size()) < col.count && tokens.next(token)) fields.push_back(token);
    if (static_cast<int>(fields.size()) < col.count)
      fail(number, fmt::format("expected {} fields (the Properties), got {}", col.count, fields.size()));
    Vec3 p;
    for (int k = 0; k < 3; ++k) {
      const std::string_view field = fields[static_cast<std::size_t>(col.position + k)];
      auto v = util::parse_double(field);
      if (!v) fail(number, fmt::format("expected a number for {}, got '{}'", "xyz"[k], excerpt(field)));
      // Written as a negated <= so that NaN is refused too, since every comparison with NaN is
      // false.
      if (!(std::abs(*v) <= max_coordinate))
        fail(number, fmt::format("coordinate {} is not a number within +-{:g} A", excerpt(field), max_coordinate));
      p[k] = *v;
    }
    const std::string_view species = fields[static_cast<std::size_t>(col.species)];
    // The standardised symbol serves only to look up the element; xyz.species keeps the spelling
    // of the file. The three vectors grow together, so one index names the same atom in each.
    const gemmi::Element element{elements::standard_symbol(species)};
    if (element.elem == gemmi::El::X) fail(number, fmt::format("unknown element '{}'", excerpt(species)));
    xyz.species.emplace_back(species);
    xyz.numbers.push_back(element.atomic_number());
    xyz.positions.push_back(p);
  }
  return xyz;
}

namespace {

// The limits are the last space group numbers of each system, tested in rising order: 166 fails <=
// 142 and passes <= 167, so it is trigonal.
std::string crystal_system(int number) {
  if (number <= 2) return "triclinic";
  if (number <= 15) return "monoclinic";
  if (number <= 74) return "orthorhombic";
  if (number <= 142) return "tetragonal";
  if (number <= 167) return "trigonal";
  if (number <= 194) return "hexagonal";
  return "cubic";
}

// The angle in radians. Rounding can push the cosine of nearly parallel vectors just past 1, where
// acos would give NaN, hence the clamp.
double angle(const Vec3& u, const Vec3& v) {
  return std::acos(std::clamp(u.dot(v) / (u.norm() * v.norm()), -1.0, 1.0));
}

}  // namespace

// Returns a reference to the member cached_, so a later call with a different text changes what
// the caller holds.
const StandardisedStructure& EXYZFile::standardised(const std::string& text) {
  if (cached_text_ && *cached_text_ == text) return cached_;
  try {
    cached_ = standardise(parse_extended_xyz(text));
  } catch (const FileError&) {
    // Passed on unchanged, so the line number and cause given by the parser survive; other
    // exceptions are wrapped below.
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read file info.", excerpt(e.what(), 200));
  }
  // Set only after success: if parsing or the search throws, cached_ and cached_text_ still hold
  // the previous matching pair.
  cached_text_ = text;
  return cached_;
}

void EXYZFile::readinfo() {
  const StandardisedStructure& s = standardised(read_text());
  const std::string system = crystal_system(s.space_group);
  const Vec3 va = s.lattice.col(0), vb = s.lattice.col(1), vc = s.lattice.col(2);
  const double a = va.norm(), b = vb.norm(), c = vc.norm();
  // By the usual convention each angle lies between the two other vectors: alpha between b and c,
  // beta between c and a, gamma between a and b.
  const double alpha = angle(vb, vc), beta = angle(vc, va), gamma = angle(va, vb);
  // Refused before info_ is touched; the system name is printed first, then the error is thrown.
  if (system == "trigonal" || system == "hexagonal") {
    util::messages::print_text(system);
    throw FileError("Cannot read file info.",
                    fmt::format("space group {} is {}; such cells are not supported", s.space_group, system));
  }
  info_.num_frames = 1;
  // Each form carries only the lengths and angles its system leaves free, so a cubic cell with a =
  // 5.43 becomes "CUB 5.430000". Angles are written in radians.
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
    // If the file still has the text that readinfo saw, this returns the cached result without a
    // second search.
    const StandardisedStructure& s = standardised(text);
    CellPtr cell = cell_copy();
    const TriclinicVolume* box = cell ? cell->parallelepiped() : nullptr;
    if (!box) throw FileError("Cannot read file info.", "the standardised cell has no lattice vectors");
    cell->periodic_boundary = {0.0, 1.0};
    Positions positions(static_cast<Eigen::Index>(s.types.size()), 3);
    std::vector<std::string> symbols;
    for (std::size_t i = 0; i < s.types.size(); ++i) {
      // The columns of Minv are the cell's lattice vectors. Using them rather than s.lattice puts
      // the atoms into the cell that is returned with them, even if the two are oriented
      // differently.
      positions.row(static_cast<Eigen::Index>(i)) = (box->Minv * s.fractional[i]).transpose();
      symbols.emplace_back(gemmi::Element(s.types[i]).name());
    }
    standardise_symbols(symbols);
    Atoms atoms(std::move(positions), RadiiInput(default_radius), std::move(symbols), cell);
    // The text can be moved away now: standardised keeps its own copy, and s refers to cached_,
    // not to this string.
    atoms.original_file_data.emplace(path, std::move(text));
    return atoms;
  } catch (const FileError&) {
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read file info.", excerpt(e.what(), 200));
  }
}

void EXYZFile::write(const Atoms& atoms, const std::string& path) {
  const TriclinicVolume* box = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  const bool periodic = atoms.volume && atoms.volume->periodic && atoms.volume->shape() != CellShape::None;
  // Checked before the file is opened, so this error leaves an existing file as it was.
  if (periodic && !box) throw ValueError("An extended xyz file needs a cell with lattice vectors");
  fmt::memory_buffer out;
  fmt::format_to(std::back_inserter(out), "{}\n", atoms.number);
  if (periodic) {
    // Written column by column, one vector after another, which is the order parse_lattice
    // expects. The plain {} format gives the shortest digits that read back as the same value.
    const Mat3& m = box->Minv;
    fmt::format_to(std::back_inserter(out), "Lattice=\"{} {} {} {} {} {} {} {} {}\" ", m(0, 0), m(1, 0), m(2, 0),
                   m(0, 1), m(1, 1), m(2, 1), m(0, 2), m(1, 2), m(2, 2));
  }
  fmt::format_to(std::back_inserter(out), "Properties=species:S:1:pos:R:3 pbc=\"{}\"\n",
                 periodic ? "T T T" : "F F F");
  for (int i = 0; i < atoms.number; ++i)
    fmt::format_to(std::back_inserter(out), "{} {} {} {}\n", atoms.elements[i], atoms.positions(i, 0),
                   atoms.positions(i, 1), atoms.positions(i, 2));
  // Opening empties an existing file, so the whole text is built in memory first. Binary mode
  // keeps the line breaks as '\n' on every platform.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw FileSystemError(fmt::format("Cannot open file '{}' for writing", path));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw FileSystemError(fmt::format("Cannot write file '{}'", path));
}

}  // namespace vitrel::core::io
