/*
 * Reads xyz text frame by frame and writes a single frame back. A LineReader walks the text, and
 * each frame takes a count line, a comment line and as many atom lines as counted, so a caller has
 * to consume exactly these to land on the next count. One pass gathers the number of frames and
 * the first frame's cell string without parsing atoms; loading a frame skips to it and parses its
 * atoms, and the extents parse the atoms of all frames. The comment line decides which columns
 * hold the symbol and the position.
 */
#include "core/io/xyz_file.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/io/exyz_file.hpp"
#include "core/io/text_lines.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

namespace {

// Count line of a frame: absent at the end of the file (no line, or a blank
// one); FileError when it is not a non-negative integer.
std::optional<long long> read_count(LineReader& lines) {
  std::string_view line;
  if (!lines.next(line)) return std::nullopt;
  line = trim(line);
  // A blank line where a count is due ends the reading, so text after it is not looked at. A count
  // of 0 is accepted and gives a frame without atoms.
  if (line.empty()) return std::nullopt;
  auto count = util::parse_integer(line);
  if (!count || *count < 0)
    throw FileError("Cannot read file info.", fmt::format("line {}: expected the number of atoms, got '{}'",
                                                          lines.line_number(), excerpt(line)));
  return count;
}

// Compares the first word without regard to case and only at length three: "cub 10" matches,
// "cubic 10" does not.
bool starts_with_cell_keyword(std::string_view comment) {
  std::string_view word;
  if (!Tokens(comment).next(word) || word.size() != 3) return false;
  std::string upper(word);
  // std::toupper is undefined for negative values other than EOF, which a non-ASCII byte becomes
  // where char is signed; hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "NON" ||
         std::find(Volume::VOLUME_TYPES.begin(), Volume::VOLUME_TYPES.end(), upper) != Volume::VOLUME_TYPES.end();
}

// What a frame's comment line says: the cell string (absent for an empty line)
// and the columns of its atom lines.
struct FrameHeader {
  std::optional<std::string> cell;
  XYZColumns columns;
};

// The cell keyword is tested first, so a plain cell string never reaches the extended parser. An
// empty comment leaves the cell absent and the columns at their defaults. The caller passes the
// headline of the FileError in `error`, since the same header is read for the file info and for
// atom data.
FrameHeader read_header(std::string_view comment, long long line_number, const char* error) {
  FrameHeader header;
  comment = trim(comment);
  if (comment.empty()) return header;
  if (!starts_with_cell_keyword(comment)) {
    ExtendedXYZHeader extended;
    try {
      extended = parse_extended_xyz_header(comment);
    } catch (const std::invalid_argument& e) {
      throw FileError(error, fmt::format("line {}: extended xyz header: {}", line_number, e.what()));
    }
    if (extended.extended) {
      header.columns = extended.columns;
      // A lattice counts only together with periodicity; lacking either one, the cell is an
      // explicit "NON", which differs from the absent cell of an empty comment.
      header.cell = extended.periodic && extended.lattice ? lattice_cell_string(*extended.lattice) : "NON";
      return header;
    }
  }
  // Text that is neither a keyword line nor an extended header is still kept as the cell string,
  // unchecked here.
  header.cell = std::string(comment);
  return header;
}

// One atom line; false for a blank line. Conversion errors name the line.
bool parse_atom(std::string_view line, long long line_number, const XYZColumns& columns, std::string_view& symbol,
                Vec3& position) {
  std::string_view token, fields[3];
  int found = 0;
  Tokens tokens(line);
  // Stops after columns.count tokens, so further columns are ignored. With species 0, position 1
  // and count 4, "C 1 2 3 0.5" gives symbol C, fields 1, 2, 3, and drops 0.5. The symbol is a view
  // into the line, not a copy.
  while (found < columns.count && tokens.next(token)) {
    if (found == columns.species) symbol = token;
    if (found >= columns.position && found < columns.position + 3) fields[found - columns.position] = token;
    ++found;
  }
  if (found == 0) return false;
  if (found < columns.count) {
    // The default layout gets a message in terms of 'symbol x y z'; other layouts come from
    // Properties, so the message gives the field count instead.
    if (columns.count == 4 && columns.species == 0 && columns.position == 1)
      throw ConversionError(fmt::format("Line {}: expected 'symbol x y z', got '{}'", line_number, excerpt(line)));
    throw ConversionError(fmt::format("Line {}: expected {} fields (the Properties of the comment line), got {}",
                                      line_number, columns.count, found));
  }
  for (int k = 0; k < 3; ++k) {
    const std::string_view field = fields[k];
    auto value = util::parse_double(field);
    if (!value)
      throw ConversionError(
          fmt::format("Line {}: could not convert string to float: '{}'", line_number, excerpt(field)));
    // Has to come before the range check: NaN compares false with everything and would pass that
    // one.
    if (!std::isfinite(*value))
      throw ConversionError(fmt::format("Line {}: coordinate '{}' is not a finite number", line_number, excerpt(field)));
    if (std::abs(*value) > max_coordinate)
      throw ConversionError(fmt::format("Line {}: coordinate '{}' is beyond +-{:g} A, too far to place in a cell",
                                        line_number, excerpt(field), max_coordinate));
    position[k] = *value;
  }
  return true;
}

// Reads the atom lines of one frame, after its comment line, calling
// atom(symbol, position) for each; a frame with fewer lines than its count is
// refused.
template <class Atom>
void read_frame_atoms(LineReader& lines, int frame, long long count_line, long long count,
                      const XYZColumns& columns, Atom&& atom) {
  std::string_view line, symbol;
  Vec3 p;
  // Counts lines, not atoms: a blank line uses up one of the announced lines without a call to
  // atom, so a frame can yield fewer atoms than its count.
  for (long long i = 0; i < count; ++i) {
    if (!lines.next(line))
      throw FileError("Cannot read atom data.",
                      fmt::format("frame {}: line {} announces {} atoms, but the file ends after {} atom line{}",
                                  frame, count_line, count, i, i == 1 ? "" : "s"));
    if (parse_atom(line, lines.line_number(), columns, symbol, p)) atom(symbol, p);
  }
}

// The count and comment line of the next frame; absent at the end of the file.
struct FrameStart {
  long long count;
  long long count_line;
  FrameHeader header;
};

std::optional<FrameStart> read_frame_start(LineReader& lines) {
  auto count = read_count(lines);
  if (!count) return std::nullopt;
  // The line number is taken before the comment line is read, so that it names the count line in
  // later messages.
  FrameStart start{*count, lines.line_number(), {}};
  std::string_view comment;
  // If the file ends here the header stays at its defaults; a count above 0 is then refused by
  // read_frame_atoms.
  if (lines.next(comment)) start.header = read_header(comment, lines.line_number(), "Cannot read atom data.");
  return start;
}

}  // namespace

std::string lattice_cell_string(const Mat3& L) {
  using util::repr_double;
  // The comparisons are exact, so a tiny off-diagonal value such as 1e-17 already selects TRI, as
  // does a negative or zero diagonal entry.
  const bool axis_aligned = L(0, 1) == 0 && L(0, 2) == 0 && L(1, 0) == 0 && L(1, 2) == 0 && L(2, 0) == 0 &&
                            L(2, 1) == 0 && L(0, 0) > 0 && L(1, 1) > 0 && L(2, 2) > 0;
  if (axis_aligned) {
    const double a = L(0, 0), b = L(1, 1), c = L(2, 2);
    if (a == b && b == c) return "CUB " + repr_double(a);
    // Only the first two edges are compared: 10, 10, 12 gives TET with 10 and 12, whereas 10, 12,
    // 12 goes on to ORT.
    if (a == b) return "TET " + repr_double(a) + " " + repr_double(c);
    return "ORT " + repr_double(a) + " " + repr_double(b) + " " + repr_double(c);
  }
  std::string text = "TRI";
  // Writes one lattice vector after the other, that is column by column.
  for (int col = 0; col < 3; ++col)
    for (int k = 0; k < 3; ++k) text += " " + repr_double(L(k, col));
  return text;
}

void XYZFile::readinfo() {
  const std::string text = read_text();
  LineReader lines(text);
  int frames = 0;
  std::optional<std::string> cell;
  while (auto count = read_count(lines)) {
    if (frames == std::numeric_limits<int>::max()) throw FileError("Cannot read file info.", "too many frames");
    ++frames;
    std::string_view comment;
    // The comment line must be consumed in every frame, so next() stands before the test for the
    // first frame; swapped, later frames would skip one line too few.
    if (lines.next(comment) && frames == 1)
      cell = read_header(comment, lines.line_number(), "Cannot read file info.").cell;
    lines.skip(*count);
  }
  // Stored only after the whole pass, so an exception on the way leaves info_ as it was.
  info_.num_frames = frames;
  info_.volumestr = cell;
}

Atoms XYZFile::readatoms(int frame, const Symbols&) {
  info();
  check_frame(frame);
  std::string text = read_text();
  LineReader lines(text);
  for (int f = 0; f < frame; ++f) {
    auto count = read_count(lines);
    if (!count) throw IndexError(fmt::format("Frame {} not found", frame));
    // The extra 1 is the comment line: a count of 3 skips 4 lines. Frames are numbered from 0, so
    // frame 0 skips nothing.
    lines.skip(1 + *count);
  }
  auto start = read_frame_start(lines);
  if (!start) throw IndexError(fmt::format("Frame {} not found", frame));

  // Never reserve from the count alone: an atom line takes at least 8 bytes.
  std::vector<double> coords;
  std::vector<std::string> symbols;
  // The bound is only a hint for reserve: 800 bytes of text allow for 100 atoms even if the count
  // says a billion, and the vectors still grow if needed.
  const auto bound =
      static_cast<std::size_t>(std::min<long long>(start->count, static_cast<long long>(text.size() / 8)));
  coords.reserve(3 * bound);
  symbols.reserve(bound);
  read_frame_atoms(lines, frame, start->count_line, start->count, start->header.columns,
                   [&](std::string_view symbol, const Vec3& p) {
                     symbols.emplace_back(symbol);
                     coords.insert(coords.end(), {p.x(), p.y(), p.z()});
                   });
  standardise_symbols(symbols);

  // Sized by the symbols actually read, not by the count. The map follows the storage order of
  // Positions, and coords holds x, y, z atom by atom, so Positions must be stored row by row.
  Positions positions = Eigen::Map<const Positions>(coords.data(), static_cast<Eigen::Index>(symbols.size()), 3);
  CellPtr cell = cell_copy();
  if (cell) {
    // Puts the origin at minus half the sum of the columns of Minv; for a diagonal of 10, 10, 10
    // that is (-5, -5, -5).
    if (auto* box = cell->parallelepiped()) cell->origin = -box->Minv * Vec3(0.5, 0.5, 0.5);
  }
  Atoms atoms(std::move(positions), RadiiInput(default_radius), std::move(symbols), cell);
  // The text is moved only now because the line reader works on it until the atoms are parsed.
  atoms.original_file_data.emplace(path, std::move(text));
  return atoms;
}

std::optional<std::pair<Vec3, Vec3>> XYZFile::extents() {
  // One pass over all frames instead of re-reading the file per frame.
  const std::string text = read_text();
  LineReader lines(text);
  std::optional<std::pair<Vec3, Vec3>> box;
  int frame = 0;
  // Each frame's header is parsed, since the columns may differ between frames; a bad header in a
  // later frame therefore throws here, though readinfo passes over it.
  while (auto start = read_frame_start(lines)) {
    read_frame_atoms(lines, frame++, start->count_line, start->count, start->header.columns,
                     [&](std::string_view, const Vec3& p) {
                       // The first atom sets both corners, so no artificial start value is needed
                       // and a file without atoms returns nullopt. Atoms (1, 5, 0) and (3, 2, 0)
                       // give the corners (1, 2, 0) and (3, 5, 0).
                       if (!box) box.emplace(p, p);
                       else box->first = box->first.cwiseMin(p), box->second = box->second.cwiseMax(p);
                     });
  }
  return box;
}

void XYZFile::write(const Atoms& atoms, const std::string& path, const std::string&) {
  fmt::memory_buffer out;
  // The cell string lets the file be read back with its cell (an empty line
  // would make the reader guess one from the atom extents).
  fmt::format_to(std::back_inserter(out), "{:<10d}\n{}\n", atoms.number,
                 atoms.volume ? atoms.volume->to_string() : std::string());
  for (int i = 0; i < atoms.number; ++i) {
    fmt::format_to(std::back_inserter(out), "{:<2s}{:12.07f}{:12.07f}{:12.07f}\n", atoms.elements[i],
                   atoms.positions(i, 0), atoms.positions(i, 1), atoms.positions(i, 2));
  }
  // Opened once the text is complete, so an exception while formatting leaves an existing file
  // untouched. Binary mode keeps "\n" from being translated.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw FileSystemError(fmt::format("Cannot open file '{}' for writing", path));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw FileSystemError(fmt::format("Cannot write file '{}'", path));
}

}  // namespace vitrel::core::io
