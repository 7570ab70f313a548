/*
 * Reads VASP structure files, either a single structure or a trajectory of many frames, and writes
 * single structures. readinfo walks the whole text once, checks each position and records in
 * frames_ the byte offsets and line counts at which each frame and its header begin. readatoms
 * uses these records to parse again just the header and the positions of the frame asked for. Both
 * rely on parse_header, which leaves the cursor behind the atom counts, and on read_positions,
 * which must follow it because it needs the scaled lattice and the total. Element symbols come
 * from the file or, failing that, from the caller.
 */
#include "core/io/vasp_file.hpp"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/io/reader_support.hpp"
#include "core/io/xyz_file.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

namespace {

struct Header {
  std::string comment;
  Mat3 lattice;      // scaled, vectors as columns
  // A single scale factor is repeated on all three axes; for a negative one this holds the factor
  // worked out from the volume.
  Vec3 cartesian_scale;  // applied to Cartesian positions
  std::vector<std::string> symbols;  // empty without a symbols line (VASP 4)
  // One count per atom type, parallel to symbols when that is not empty; total is their sum.
  std::vector<long long> counts;
  long long total = 0;
};

// The first character that is not blank, in lower case, or '\0' for a blank line, which matches
// none of the letters the callers test for.
char first_char(std::string_view line) {
  line = trim(line);
  return line.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(line.front())));
}

// Only the first letter decides, so 'Cartesian' and 'k' both count. Anything else, a blank line
// included, means fractional positions.
bool is_cartesian(std::string_view mode_line) {
  const char c = first_char(mode_line);
  return c == 'c' || c == 'k';
}

// VASP 6 writes POTCAR names such as "Si_GW" or "O_s/3a2b"; the element is the part before.
std::string element_part(std::string_view token) {
  // Without a '_' or '/' cut is npos, and substr then keeps the whole token.
  const auto cut = token.find_first_of("_/");
  return std::string(token.substr(0, cut));
}

Header parse_header(FileLines& lines) {
  Header h;
  h.comment = std::string(trim(lines.next("the comment line")));
  const std::string_view scale_line = lines.next("the scale factor");
  const auto scale_tokens = split_tokens(scale_line);
  if (scale_tokens.size() != 1 && scale_tokens.size() != 3)
    lines.fail("one scale factor (or three, one per axis)", scale_line);
  const auto scale = lines.numbers(scale_line, scale_tokens.size(), "one scale factor (or three, one per axis)");
  // Remembered because the scale can be judged only after the three vector lines are read, when
  // the cursor no longer stands on it.
  const long long scale_line_number = lines.line_number();
  Mat3 raw;
  for (int k = 0; k < 3; ++k) {
    const auto line = lines.next("a lattice vector");
    const auto v = lines.numbers(line, 3, "three numbers of a lattice vector", true);
    // Each line of the file is one vector and becomes a column, so that lattice * fraction gives a
    // Cartesian position.
    raw.col(k) = Vec3(v[0], v[1], v[2]);
  }
  if (scale.size() == 1) {
    double s = scale[0];
    if (s == 0) lines.fail_at(scale_line_number, "the scale factor is 0");
    if (s < 0) {  // a negative factor is the cell volume wanted
      const double volume = std::abs(raw.determinant());
      if (!(volume > 0)) lines.fail_at(scale_line_number, "a cell volume is given, but the lattice vectors span none");
      // Lengths grow with the cube root of the volume. With a factor of -64 and vectors spanning a
      // volume of 8, s is cbrt(64 / 8) = 2, and the scaled cell has 8 * 2 * 2 * 2 = 64.
      s = std::cbrt(-s / volume);
    }
    h.cartesian_scale = Vec3::Constant(s);
  } else {
    if (std::any_of(scale.begin(), scale.end(), [](double s) { return !(s > 0); }))
      lines.fail_at(scale_line_number, "three scale factors must each be above 0");
    h.cartesian_scale = Vec3(scale[0], scale[1], scale[2]);
  }
  // The diagonal matrix stands on the left, so it scales the x, y and z components and not the
  // vectors one by one: factors 1 1 2 turn the vector (0, 3, 5) into (0, 3, 10).
  h.lattice = h.cartesian_scale.asDiagonal() * raw;
  if (auto problem = lattice_problem(h.lattice))
    lines.fail_at(scale_line_number + 1, fmt::format("the lattice vectors make no cell: {}", *problem));
  std::string_view line = lines.next("the atom counts (or the element symbols)");
  auto tokens = split_tokens(line);
  if (tokens.empty()) lines.fail("the atom counts (or the element symbols)", line);
  // A first token that is no integer marks a symbols line, as in 'Si O' followed by '8 16'. If it
  // is an integer, the line already holds the counts and symbols stays empty.
  if (!util::parse_integer(tokens[0])) {
    for (auto t : tokens) h.symbols.push_back(element_part(t));
    line = lines.next("the atom counts");
    tokens = split_tokens(line);
  }
  for (auto t : tokens) {
    const long long n = lines.integer(t, "whole-number atom counts", line);
    if (n < 0) lines.fail("whole-number atom counts", line);
    h.counts.push_back(n);
    h.total += n;
    if (h.total > INT_MAX) lines.fail("more atoms than 2147483647");
  }
  // Reached when a symbols line is followed by a blank one.
  if (h.counts.empty()) lines.fail("the atom counts", line);
  if (!h.symbols.empty() && h.symbols.size() != h.counts.size())
    lines.fail(fmt::format("{} element symbols on the line before, but {} counts", h.symbols.size(), h.counts.size()));
  if (h.counts.size() > 10000) lines.fail("more than 10000 atom types");
  return h;
}

// The positions after the coordinate-mode line.
std::vector<double> read_positions(FileLines& lines, const Header& h, bool cartesian, long long mode_line) {
  std::vector<double> coords;
  // The announced total is not trusted for memory: at most 1048576 atoms are reserved up front,
  // and the vector grows as further lines really turn up.
  coords.reserve(3 * static_cast<std::size_t>(std::min<long long>(h.total, 1 << 20)));
  for (long long i = 0; i < h.total; ++i) {
    const auto line = lines.next_or_end();
    if (!line)
      lines.fail(fmt::format("the counts announce {} atoms after line {}, but the file ends after {}", h.total,
                             mode_line, i));
    // More tokens may follow the three numbers, such as the T and F flags of selective dynamics.
    const auto v = lines.numbers(*line, 3, "three numbers of an atom position", true);
    const Vec3 p(v[0], v[1], v[2]);
    // Cartesian positions take the scale factors directly; fractional ones get them through the
    // lattice, which is already scaled.
    const Vec3 r = cartesian ? Vec3(h.cartesian_scale.cwiseProduct(p)) : Vec3(h.lattice * p);
    check_position(r, lines);
    coords.insert(coords.end(), {r.x(), r.y(), r.z()});
  }
  return coords;
}

// Tells the start of a frame from a repeated header. A comment line such as 'CaO' passes the test
// of the first letter but lacks the word 'configuration', so it is taken as a header.
bool is_configuration_line(std::string_view line) {
  const char c = first_char(line);
  if (c != 'd' && c != 'c' && c != 'k') return false;
  std::string lower(trim(line).substr(0, 64));
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find("configuration") != std::string::npos;
}

}  // namespace

void VaspFile::readinfo() {
  const std::string text = read_text();
  // Emptied first, so that a second call does not add the frames again.
  frames_.clear();
  try {
    FileLines lines(text, path);
    Header first = parse_header(lines);
    if (!trajectory_) {
      std::string_view mode = lines.next("'Direct' or 'Cartesian'");
      // The 'Selective dynamics' line is optional and stands before the mode line.
      if (first_char(mode) == 's') mode = lines.next("'Direct' or 'Cartesian' after 'Selective dynamics'");
      const long long mode_line = lines.line_number();
      // The result is dropped; the call is made to find malformed positions now and not first in
      // readatoms.
      read_positions(lines, first, is_cartesian(mode), mode_line);
      frames_.push_back({0, 0, 0, 0});
    } else {
      Header current = first;
      // Describes the header in force. Frames that follow without a header of their own all point
      // back to it.
      FrameStart header_at{0, 0, 0, 0, lines.offset()};
      for (;;) {
        // Taken before the line is read, so the recorded frame starts at its configuration line,
        // which readatoms reads again to learn the mode.
        const std::size_t offset = lines.offset();
        const long long before = lines.line_number();
        const auto line = lines.next_or_end();
        // Only a blank line at the very end closes the trajectory; one further up may be the empty
        // comment line of a repeated header.
        if (!line || (trim(*line).empty() && lines.at_end())) break;
        if (is_configuration_line(*line)) {
          read_positions(lines, current, is_cartesian(*line), lines.line_number());
          frames_.push_back({header_at.header_offset, header_at.header_lines_before, offset, before,
                             header_at.header_end, lines.offset()});
          if (frames_.size() == static_cast<std::size_t>(INT_MAX)) throw Malformed{"too many frames"};
          continue;
        }
        // A variable-cell run repeats the header before each frame.
        FileLines header_lines(text, path, offset, before);
        current = parse_header(header_lines);
        // The type counts in info_ are given once for the whole file, so a frame with other counts
        // cannot be described.
        if (current.counts != first.counts)
          header_lines.fail(fmt::format("the atom counts differ from those of the first frame"));
        header_at = {offset, before, 0, 0, header_lines.offset()};
        // Moves the main cursor behind the header, handing over the line number so that later
        // messages still count from the start of the file.
        lines = FileLines(text, path, header_lines.offset(), header_lines.line_number());
      }
      if (frames_.empty()) throw Malformed{lines.name() + ": no 'Direct configuration=' frame"};
    }
    has_symbols_ = !first.symbols.empty();
    comment_ = first.comment;
    // The cell in the info is that of the first frame, even when later headers change it.
    info_.volumestr = lattice_cell_string(first.lattice);
    info_.nmol_types = static_cast<int>(first.counts.size());
    info_.ni.assign(first.counts.begin(), first.counts.end());
  } catch (const Malformed& e) {
    throw FileError("Cannot read file info.", e.cause);
  }
  info_.num_frames = static_cast<int>(frames_.size());
}

// info() comes first because has_symbols_ is set in readinfo.
bool VaspFile::needs_type_symbols() {
  info();
  return !has_symbols_;
}

// Offers the words of the comment line as symbols if there is exactly one per atom type and each
// is a known element other than 'X'. For two types 'Si O' is taken, while 'Si O bulk' has three
// words and gives nothing.
std::optional<InputFile::TypeGuess> VaspFile::guess_type_symbols() {
  info();
  const auto words = split_tokens(comment_);
  if (words.size() != static_cast<std::size_t>(info_.nmol_types.value_or(0))) return std::nullopt;
  TypeGuess guess;
  for (auto w : words) {
    if (!elements::find_number(w) || w == "X") return std::nullopt;
    guess.symbols.emplace_back(w);
  }
  guess.note = fmt::format("{}: the elements of the atom types are taken from the comment line: {}",
                           std::filesystem::path(path).filename().string(), fmt::join(guess.symbols, " "));
  return guess;
}

Atoms VaspFile::readatoms(int frame, const Symbols& symbols) {
  info();
  check_frame(frame);
  // A trajectory is read one frame (and its header) at a time; only a single
  // frame keeps the file's text (stored in the results file).
  const FrameStart start = frames_.at(static_cast<std::size_t>(frame));
  const bool single = frames_.size() == 1;
  std::string text = single ? read_text() : std::string();
  try {
    const std::string header_text =
        single ? std::string() : read_text_range(start.header_offset, start.header_end - start.header_offset);
    // A cursor over the whole text starts at the recorded offset, one over a cut-out range at 0.
    // The lines before are passed in both cases: with 107 of them, the first line read is reported
    // as 108.
    FileLines header_lines = single ? FileLines(text, path, start.header_offset, start.header_lines_before)
                                    : FileLines(header_text, path, 0, start.header_lines_before);
    const Header h = parse_header(header_lines);
    std::vector<double> coords;
    if (!trajectory_) {
      std::string_view mode = header_lines.next("'Direct' or 'Cartesian'");
      if (first_char(mode) == 's') mode = header_lines.next("'Direct' or 'Cartesian'");
      coords = read_positions(header_lines, h, is_cartesian(mode), header_lines.line_number());
    } else {
      const std::string frame_text =
          single ? std::string() : read_text_range(start.offset, start.end - start.offset);
      FileLines lines = single ? FileLines(text, path, start.offset, start.lines_before)
                               : FileLines(frame_text, path, 0, start.lines_before);
      // The mode is taken from the frame's own configuration line, so it may differ from frame to
      // frame.
      const auto mode = lines.next("'Direct configuration='");
      coords = read_positions(lines, h, is_cartesian(mode), lines.line_number());
    }
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(h.total));
    for (std::size_t t = 0; t < h.counts.size(); ++t) {
      const std::string* symbol = nullptr;
      // Symbols in the file take precedence over those passed in, which are looked up by a type
      // number counted from 1.
      if (!h.symbols.empty()) symbol = &h.symbols[t];
      else if (symbols) symbol = &type_symbol(*symbols, static_cast<long long>(t + 1), header_lines);
      else
        throw Malformed{header_lines.name() +
                        ": no element symbols for the atom types (the file has no symbols line, as in VASP 4)"};
      // Positions are listed type by type, so counts 2 1 for Si O become Si, Si, O.
      names.insert(names.end(), static_cast<std::size_t>(h.counts[t]), *symbol);
    }
    Atoms atoms = frame_atoms(h.lattice, coords, std::move(names), default_radius);
    // The cursors view this text, so it is moved away only after their last use; names and coords
    // are copies.
    if (single) atoms.original_file_data.emplace(path, std::move(text));
    return atoms;
  } catch (const Malformed& e) {
    throw FileError("Cannot read atom data.", e.cause);
  } catch (const KeyError& e) {
    throw FileError("Cannot read atom data.", excerpt(e.what(), 200));
  }
}

void VaspFile::write(const Atoms& atoms, const std::string& path, const std::string& source_filepath) {
  const TriclinicVolume* box = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (!box) throw ValueError("A POSCAR file needs a cell with lattice vectors");
  std::vector<std::string> types;
  for (const auto& e : atoms.elements)
    if (std::find(types.begin(), types.end(), e) == types.end()) types.push_back(e);
  fmt::memory_buffer out;
  auto put = [&out]<typename... T>(fmt::format_string<T...> format, T&&... args) {
    fmt::format_to(std::back_inserter(out), format, std::forward<T>(args)...);
  };
  // The comment line names the elements too, so a VASP 4 reader finds them.
  put("{}{}{}\n1.0\n", fmt::join(types, " "), source_filepath.empty() ? "" : "  from ",
      std::filesystem::path(source_filepath).filename().string());
  // Vector k is column k of Minv, the same layout parse_header fills, and the scale of 1.0 above
  // leaves it unchanged.
  for (int k = 0; k < 3; ++k) put("  {} {} {}\n", box->Minv(0, k), box->Minv(1, k), box->Minv(2, k));
  std::vector<int> counts;
  for (const auto& t : types) counts.push_back(static_cast<int>(std::count(atoms.elements.begin(), atoms.elements.end(), t)));
  put("{}\n{}\nDirect\n", fmt::join(types, " "), fmt::join(counts, " "));
  // The format ties atoms to elements only through the counts, so atoms must be written grouped by
  // type, in the order of types. The order in the Atoms object is lost when elements are mixed.
  for (const auto& t : types)
    for (int i = 0; i < atoms.number; ++i) {
      if (atoms.elements[i] != t) continue;
      Vec3 f = box->M * atoms.positions.row(i).transpose();
      for (int k = 0; k < 3; ++k) {
        // Wraps into [0, 1): 1.25 becomes 0.25. The check for 1.0 is needed because a tiny
        // negative value plus 1 can round up to 1.0.
        f[k] -= std::floor(f[k]);
        if (f[k] >= 1.0) f[k] = 0.0;
      }
      put("  {} {} {}\n", f.x(), f.y(), f.z());
    }
  // The text is complete before the file is opened and truncated, so a missing cell throws without
  // touching an existing file.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw FileSystemError(fmt::format("Cannot open file '{}' for writing", path));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw FileSystemError(fmt::format("Cannot write file '{}'", path));
}

}  // namespace vitrel::core::io
