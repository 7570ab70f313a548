/*
 * Reads and writes the line-oriented cfg layout of cells and atoms. Reading first parses the
 * header into counts and half cell vectors, from which readinfo derives a cell string. readatoms
 * needs that information first, then parses the header again from the text and goes on with the
 * atom lines from where the header parser stopped. Parse errors travel as an internal exception
 * that both readers turn into FileError. Writing does the reverse: it groups atoms by type and
 * expresses their positions in half cell vectors measured from the cell centre.
 */
#include "core/io/cfg_file.hpp"

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/io/element_file.hpp"
#include "core/io/text_lines.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

namespace {

// Filled by parse_header. The entries of per_type are not negative and add up to molecules, which
// lets readatoms use them directly as loop bounds.
struct Header {
  long long molecules = 0;
  std::vector<long long> per_type;  // atoms per type
  Mat3 D;                           // defining vectors, one per row as in the file
  long long vectors_line = 0;       // line of the first defining vector
};

// A malformed file: the line and what was expected there.
struct Malformed {
  std::string cause;
};

// The cfg layout read line by line; every failure names the line and what the
// layout has there.
class CfgLines {
 public:
  // Keeps a reference, not a copy, so the position in the text belongs to the LineReader. A second
  // CfgLines on the same reader carries on where the first one stopped.
  explicit CfgLines(LineReader& lines) : lines_(lines) {}

  long long line_number() const { return lines_.line_number(); }

  std::string_view next(std::string_view expected) {
    std::string_view line;
    if (!lines_.next(line))
      throw Malformed{fmt::format("line {}: expected {}, but the file ends", lines_.line_number() + 1, expected)};
    return line;
  }
  // Only the first word of the line counts; whatever follows it, such as "molecules (of all
  // types)", is ignored. A line without a word is an error.
  std::string_view first_token(std::string_view expected) {
    const std::string_view line = next(expected);
    std::string_view token;
    if (!Tokens(line).next(token)) fail(expected, line);
    return token;
  }
  long long first_integer(std::string_view expected) {
    const std::string_view token = first_token(expected);
    auto value = util::parse_integer(token);
    if (!value) fail(expected, token);
    return *value;
  }
  // The loop ends early through the exception in next when the text runs out, so a huge count in
  // the file costs no more than the lines that exist.
  void skip(long long n, std::string_view expected) {
    for (long long k = 0; k < n; ++k) next(expected);
  }
  [[noreturn]] void fail(std::string_view expected, std::string_view got) const {
    throw Malformed{fmt::format("line {}: expected {}, got '{}'", lines_.line_number(), expected, excerpt(trim(got)))};
  }
  [[noreturn]] void fail(const std::string& what) const {
    throw Malformed{fmt::format("line {}: {}", lines_.line_number(), what)};
  }

 private:
  LineReader& lines_;
};

// Items up to and including the per-type blocks; `lines` is left at the first
// atom line.
Header parse_header(LineReader& reader) {
  CfgLines lines(reader);
  Header h;
  lines.next("the version line");
  lines.next("the title line");
  std::string_view line = lines.next("the numbers of moves generated, tried and accepted");
  while (trim(line).empty()) line = lines.next("the numbers of moves generated, tried and accepted");
  {
    // Only the first three words must be integers; the descriptive text after them is not looked
    // at. Blank lines before this one have been skipped, since write puts one after the title.
    Tokens tokens(line);
    std::string_view token;
    for (int k = 0; k < 3; ++k)
      if (!tokens.next(token) || !util::parse_integer(token))
        lines.fail("three integers (moves generated, tried, accepted)", line);
  }
  lines.first_integer("the number of configurations saved");
  lines.next("a separator line");
  h.molecules = lines.first_integer("the number of molecules");
  // Remembered so that a wrong sum over the types can point back to the line that stated the
  // total.
  const long long molecules_line = lines.line_number();
  if (h.molecules < 0) lines.fail("expected a number of molecules of at least 0");
  const long long types = lines.first_integer("the number of molecule types");
  // The upper limit lets readinfo store the number of types in an int.
  if (types < 1 || types > INT_MAX) lines.fail("expected a number of molecule types of at least 1");
  lines.first_integer("the largest number of sites in a molecule");
  lines.first_integer("the Euler-angle flag");
  lines.next("a separator line");
  lines.first_token("the truncated-octahedron flag (F or T)");
  lines.next("the line \"Defining vectors are:\"");
  h.vectors_line = lines.line_number() + 1;
  for (int row = 0; row < 3; ++row) {
    const std::string_view vector_line = lines.next("three numbers of a defining vector");
    Tokens tokens(vector_line);
    std::string_view token;
    for (int col = 0; col < 3; ++col) {
      std::optional<double> value;
      if (tokens.next(token)) value = util::parse_double(token);
      if (!value || !std::isfinite(*value)) lines.fail("three numbers of a defining vector", vector_line);
      h.D(row, col) = *value;
    }
  }
  // The file holds half vectors as rows, while the check wants the full cell with vectors as
  // columns, hence the transpose and the factor 2. Rejecting a degenerate cell here means that
  // neither reader goes on to classify or build it.
  if (auto problem = lattice_problem(2.0 * h.D.transpose()))
    throw Malformed{fmt::format("lines {}-{}: the defining vectors make no cell: {}", h.vectors_line,
                                h.vectors_line + 2, *problem)};
  lines.next("a separator line");
  long long total = 0;
  for (long long t = 1; t <= types; ++t) {  // stops at the end of the text, whatever the count says
    const long long count = lines.first_integer(fmt::format("the number of molecules of type {}", t));
    if (count < 0) lines.fail(fmt::format("expected a number of molecules of type {} of at least 0", t));
    const long long sites = lines.first_integer(fmt::format("the number of atomic sites of type {}", t));
    if (sites < 0) lines.fail(fmt::format("expected a number of sites of type {} of at least 0", t));
    // Site lines are passed over without being parsed; atoms are placed from the molecule
    // positions alone.
    lines.skip(sites, fmt::format("a site of type {}", t));
    lines.next("a separator line");
    h.per_type.push_back(count);
    total += count;
    // Checked inside the loop so that the error names the block that went too far. With 10
    // molecules stated and types of 6 and 5, the second block brings the sum to 11 and fails.
    if (total > h.molecules)
      lines.fail(fmt::format("the molecule types hold more than the {} molecules of line {}", h.molecules,
                             molecules_line));
  }
  // Too large a sum has already failed inside the loop, so what is left to catch here is a sum
  // that is too small.
  if (total != h.molecules)
    lines.fail(fmt::format("the molecule types hold {} molecules, line {} says {}", total, molecules_line,
                           h.molecules));
  return h;
}

// Cell string for twice the defining vectors; exact comparisons, first match
// wins. Vectors that fit none of the six rules make the general triclinic cell
// they define (written in the vector form, so it is rebuilt exactly).
std::string classify(const Mat3& half_vectors) {
  const auto [a, b, c, alpha, beta, gamma] = matrix2lattice(2.0 * half_vectors);
  const double rad = std::numbers::pi / 180.0;
  const bool right = alpha == 90 && beta == 90 && gamma == 90;
  const bool abc_differ = a != b && b != c && a != c;
  if (a == b && b == c && right) return fmt::format("CUB {:f}", a);
  if (abc_differ && right) return fmt::format("ORT {:f} {:f} {:f}", a, b, c);
  if (abc_differ && alpha == 90 && gamma == 90 && beta != 90)
    return fmt::format("MON {:f} {:f} {:f} {:f}", a, b, c, beta * rad);
  // Only a == b counts as tetragonal. A right-angled cell with a == c and a different b fits none
  // of the rules and ends in the vector form below.
  if (a == b && a != c && right) return fmt::format("TET {:f} {:f}", a, c);
  if (abc_differ && alpha != beta && beta != gamma && alpha != gamma)
    return fmt::format("TRI {:f} {:f} {:f} {:f} {:f} {:f}", a, b, c, alpha * rad, beta * rad, gamma * rad);
  if (a == b && b == c && alpha != 90 && alpha == beta && beta == gamma)
    return fmt::format("RHO {:f} {:f}", a, alpha * rad);
  const Mat3 lattice = 2.0 * half_vectors;
  std::string text = "TRI";
  // Nine numbers, one whole vector after the other, in the same order as cell_from_vectors fills
  // its array.
  for (int col = 0; col < 3; ++col)
    for (int k = 0; k < 3; ++k) text += " " + util::repr_double(lattice(k, col));
  return text;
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

// Goes through text on purpose: 0.12345678 becomes "0.1234568" and is parsed back. Scaling by a
// power of ten and rounding could differ in the last place. If the text does not parse, x is
// returned unchanged.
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
  } catch (const Malformed& e) {
    throw FileError("Cannot read file info.", e.cause);
  }
  info_.num_frames = 1;
  info_.nmol_types = static_cast<int>(h.per_type.size());
  // Cleared because the counts are appended; a second call would otherwise add to the old list.
  info_.ni.clear();
  for (std::size_t t = 0; t < h.per_type.size(); ++t) {
    // The header parser accepts counts up to the range of long long, so the limit for the int list
    // is enforced here, before the cast.
    if (h.per_type[t] > INT_MAX)
      throw FileError("Cannot read file info.", fmt::format("type {} has more molecules than fit an int", t + 1));
    info_.ni.push_back(static_cast<int>(h.per_type[t]));
  }
  // The rows of the file become columns, the form classify works with.
  info_.volumestr = classify(h.D.transpose());
}

// The caller's symbols take precedence over the member. Both the classified shape from info() and
// a fresh parse of the header are used: the first decides the kind of cell, the second supplies
// its exact vectors.
Atoms CFGFile::readatoms(int frame, const Symbols& symbols) {
  info();
  check_frame(frame);
  const Symbols& type_symbols = symbols ? symbols : elements;
  if (!type_symbols) throw FileError("Cannot read atom data.", "no element symbols for the atom types");
  CellPtr info_cell = info().volume();
  if (!info_cell || !info_cell->has_lattice_matrix())
    throw FileError("Cannot read atom data.", "the defining vectors make no cell");
  const std::string text = read_text();
  try {
    LineReader reader(text);
    Header h = parse_header(reader);
    // Each type needs a symbol because the loop below indexes the list by type. Surplus symbols
    // are accepted and stay unused.
    if (type_symbols->size() < h.per_type.size())
      throw Malformed{fmt::format("{} element symbols for {} atom types", type_symbols->size(), h.per_type.size())};
    const Mat3 half = h.D.transpose();  // columns d1, d2, d3

    std::vector<std::string> names;
    std::vector<double> coords;
    // An atom line takes at least six bytes ("0 0 0" and a line end), so the size of the text
    // limits how many atoms it can hold. A 6000-byte file that claims a billion molecules reserves
    // room for 1000.
    const auto bound = static_cast<std::size_t>(std::min<long long>(h.molecules, static_cast<long long>(text.size() / 6)));
    names.reserve(bound);
    coords.reserve(3 * bound);
    // Starts at the first atom line, because parse_header has moved the shared reader past the
    // last type block.
    CfgLines lines(reader);
    // Atom lines carry no type of their own; the type follows from the position in the file. The
    // first per_type[0] lines belong to type 1, the next per_type[1] lines to type 2, and so on.
    for (std::size_t t = 0; t < h.per_type.size(); ++t) {
      for (long long i = 0; i < h.per_type[t]; ++i) {
        const std::string expected = fmt::format("three numbers x y z of atom {} of type {}", i + 1, t + 1);
        const std::string_view line = lines.next(expected);
        Tokens tokens(line);
        std::string_view token;
        Vec3 x;
        for (int k = 0; k < 3; ++k) {
          std::optional<double> value;
          if (tokens.next(token)) value = util::parse_double(token);
          if (!value || !std::isfinite(*value)) lines.fail(expected, line);
          x[k] = *value;
        }
        // A fourth word makes the line invalid, which exposes a file whose columns are not the
        // plain x y z expected here.
        if (tokens.next(token)) lines.fail(expected, line);
        // Coordinates are multiples of the half vectors: with half vectors of length 10 along the
        // axes, (0.5, 0, -1) lies at (5, 0, -10).
        const Vec3 p = half * x;
        // The negated comparison also rejects NaN, for which <= is false. The product can overflow
        // even though each factor was finite.
        if (!(p.cwiseAbs().maxCoeff() <= max_coordinate))
          lines.fail(fmt::format("atom {} of type {} lies beyond +-{:g} A, too far to place in the cell", i + 1, t + 1,
                                 max_coordinate));
        coords.insert(coords.end(), {p.x(), p.y(), p.z()});
        names.push_back((*type_symbols)[t]);
      }
    }
    standardise_symbols(names);
    Positions positions = Eigen::Map<const Positions>(coords.data(), static_cast<Eigen::Index>(names.size()), 3);
    // The shape comes from the cell string, the numbers from the file. Taking the numbers from the
    // string as well would bring in its six-decimal rounding.
    CellPtr cell = cell_from_vectors(info_cell->shape(), 2.0 * half);
    if (!cell) throw Malformed{"the defining vectors make no cell"};
    auto* box = cell->parallelepiped();
    box->set_vectors(half);
    // Puts the cell centre at zero, to match coordinates that run from -1 to 1. A cube with half
    // vectors of length 10 gets the origin (-10, -10, -10) and reaches to +10.
    cell->origin = -(half.col(0) + half.col(1) + half.col(2));
    Atoms atoms(std::move(positions), RadiiInput(default_radius), std::move(names), cell, true);
    atoms.original_file_data.emplace(path, text);
    return atoms;
  } catch (const Malformed& e) {
    throw FileError("Cannot read atom data.", e.cause);
  } catch (const KeyError& e) {
    throw FileError("Cannot read atom data.", excerpt(e.what(), 200));
  }
}

std::string CFGFile::elements_path() const { return element_file_path(path); }

// Returns a reference to the member, so a later call changes what the caller sees. A file that
// cannot be opened clears earlier symbols; other errors pass through and leave them as they were.
const Symbols& CFGFile::readelements(int num_types) {
  const std::string elm = elements_path();
  try {
    elements = read_element_file(elm, num_types);
  } catch (const FileSystemError&) {
    util::messages::print_text(fmt::format("File Not Found : {}", elm));
    elements.reset();
  }
  return elements;
}

void CFGFile::write(const Atoms& atoms, const std::string& path, const std::string& source_filepath) {
  const TriclinicVolume* box = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (!box) throw ValueError("A cfg file needs a cell with lattice vectors");
  // These are half vectors, so the inverse below maps offsets from the centre to the -1 to 1 range
  // of the file.
  const Mat3& half = box->vectors();
  const Mat3 inverse = half.inverse();
  // Minv turns fractional coordinates into an offset from the origin, so (0.5, 0.5, 0.5) gives the
  // middle of the cell wherever its origin lies.
  const Vec3 centre = box->origin + box->Minv * Vec3(0.5, 0.5, 0.5);

  // Types in order of first appearance; atoms grouped by type.
  std::vector<std::string> types;
  std::vector<int> type_of(atoms.number);
  for (int i = 0; i < atoms.number; ++i) {
    auto it = std::find(types.begin(), types.end(), atoms.elements[i]);
    // For a new element this is the index the entry gets in the next statement. The iterator must
    // be used before push_back, which may invalidate it. Elements Si, O, O, Si give types 0, 1, 1,
    // 0.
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
    // Each atom is written as a molecule with a single site at its centre, so the molecule counts
    // are atom counts. The blank line after the site is the separator that parse_header reads at
    // the end of each block.
    put("{:>11d} atomic sites\n", 1);
    put("{}{:11.06f}{:11.06f}{:11.06f}\n\n", std::string(11, ' '), 0.0, 0.0, 0.0);
  }
  // Must follow the order of the type blocks above, since the reader assigns types by position
  // alone. Within a type the atoms keep their original order.
  for (std::size_t t = 0; t < types.size(); ++t) {
    for (int i = 0; i < atoms.number; ++i) {
      if (type_of[i] != static_cast<int>(t)) continue;
      // The offset from the centre in half vectors. With a cube of half-length 10 centred at zero,
      // an atom at (5, 0, -10) is written as 0.5, 0, -1. Atoms outside the cell are not wrapped.
      const Vec3 n = inverse * (atoms.positions.row(i).transpose() - centre);
      put("{:11.07f}{:11.07f}{:11.07f}\n", n.x(), n.y(), n.z());
    }
  }
  // Opened only after the whole text has been built, so an error while formatting leaves an
  // existing file untouched.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw FileSystemError(fmt::format("Cannot open file '{}' for writing", path));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw FileSystemError(fmt::format("Cannot write file '{}'", path));
}

}  // namespace vitrel::core::io
