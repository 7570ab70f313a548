/*
 * Reads LAMMPS trajectories one frame at a time from an index of byte offsets. readinfo walks the
 * file once, records in frames_ where each frame starts and ends, and takes the cell and the atom
 * counts per type from the first frame. readatoms then goes to one recorded range and decodes it.
 * Both use parse_header, find_columns and read_atoms in that order, though readinfo only counts
 * the atom lines of later frames. frames_ and has_element_column_ are set by readinfo, so it has
 * to run before they are used.
 */
#include "core/io/lammps_dump_file.hpp"

#include <algorithm>
#include <climits>
#include <numeric>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/io/reader_support.hpp"
#include "core/io/xyz_file.hpp"

namespace vitrel::core::io {

namespace {

struct Box {
  Mat3 lattice;  // vectors as columns
  Vec3 lo;       // the corner the vectors start from
};

struct Header {
  long long atoms = 0;
  long long atoms_line = 0;  // line of "ITEM: ATOMS"
  Box box;
  std::vector<std::string> columns;
};

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// item is what follows 'BOX BOUNDS'. The flags are looked up anywhere in it, so 'xy xz yz pp pp
// pp' is tilted and a plain 'pp pp pp' is orthogonal.
Box parse_box(FileLines& lines, std::string_view item) {
  const auto flags = split_tokens(item);
  const bool general = std::find(flags.begin(), flags.end(), "abc") != flags.end();
  const bool tilted = std::find(flags.begin(), flags.end(), "xy") != flags.end();
  const long long first = lines.line_number() + 1;
  Box box;
  if (general) {
    for (int k = 0; k < 3; ++k) {
      const auto line = lines.next("a box line 'vx vy vz origin'");
      const auto v = lines.numbers(line, 4, "four numbers (a box vector and an origin component)");
      box.lattice.col(k) = Vec3(v[0], v[1], v[2]);
      box.lo[k] = v[3];
    }
  } else {
    std::array<std::vector<double>, 3> b;
    for (int k = 0; k < 3; ++k) {
      const auto line = lines.next("a box bounds line");
      b[k] = lines.numbers(line, tilted ? 3 : 2, tilted ? "three numbers 'lo hi tilt'" : "two numbers 'lo hi'");
    }
    const double xy = tilted ? b[0][2] : 0, xz = tilted ? b[1][2] : 0, yz = tilted ? b[2][2] : 0;
    // The lines give the bounding box of the tilted cell; its own bounds lie
    // inside by the tilts that stick out.
    const double xlo = b[0][0] - std::min({0.0, xy, xz, xy + xz});
    // With true bounds 0 to 10, xy = 2 and xz = -1, the file says -1 to 12: the smallest of 0, 2,
    // -1 and 1 is -1 and the largest is 2, so this gives back 0 and 10. In y only yz shifts the
    // bounds, and z needs no correction.
    const double xhi = b[0][1] - std::max({0.0, xy, xz, xy + xz});
    const double ylo = b[1][0] - std::min(0.0, yz), yhi = b[1][1] - std::max(0.0, yz);
    box.lo = Vec3(xlo, ylo, b[2][0]);
    box.lattice << xhi - xlo, xy, xz, 0, yhi - ylo, yz, 0, 0, b[2][1] - b[2][0];
  }
  if (auto problem = lattice_problem(box.lattice))
    lines.fail_at(first, fmt::format("the box makes no cell: {}", *problem));
  return box;
}

// From the frame's first "ITEM:" line up to and including "ITEM: ATOMS".
Header parse_header(FileLines& lines) {
  // count and box stay empty until their items are met, so the ATOMS branch can insist on both.
  // These two may come in either order, and a repeated one replaces the earlier value.
  Header h;
  std::optional<long long> count;
  std::optional<Box> box;
  std::string_view line = lines.next_nonblank("an 'ITEM: TIMESTEP' line");
  for (;;) {
    const std::string_view item = trim(line);
    if (!starts_with(item, "ITEM:")) lines.fail("an 'ITEM:' line", line);
    const std::string_view name = trim(item.substr(5));
    if (name == "NUMBER OF ATOMS") {
      const auto value = lines.next("the number of atoms");
      const auto tokens = split_tokens(value);
      if (tokens.size() != 1) lines.fail("the number of atoms", value);
      count = lines.integer(tokens[0], "the number of atoms", value);
      if (*count < 0 || *count > INT_MAX) lines.fail("a number of atoms from 0 to 2147483647", value);
    } else if (starts_with(name, "BOX BOUNDS")) {
      box = parse_box(lines, name.substr(10));
    } else if (starts_with(name, "ATOMS")) {
      if (!count) lines.fail("'ITEM: NUMBER OF ATOMS' before the atoms");
      if (!box) lines.fail("'ITEM: BOX BOUNDS' before the atoms");
      h.atoms = *count;
      h.box = *box;
      h.atoms_line = lines.line_number();
      for (auto token : split_tokens(name.substr(5))) h.columns.emplace_back(token);
      return h;
    }
    // TIMESTEP, TIME, UNITS and other items: their values are not needed.
    do {
      // Steps over the values of an item that is not needed, and moves on from one already
      // handled; next fails if the text ends before 'ITEM: ATOMS' is found.
      line = lines.next("'ITEM: ATOMS'");
    } while (!starts_with(trim(line), "ITEM:"));
  }
}

struct Columns {
  std::optional<std::size_t> id, type, element;
  std::array<std::size_t, 3> position{};
  bool scaled = false;
  std::size_t needed = 0;  // tokens an atom line needs
};

// Turns column names into token indexes: 'id type xs ys zs' gives id 0, type 1, positions 2, 3, 4
// and scaled set. The first set with all three of its names wins, so a lone x does not block xs ys
// zs.
Columns find_columns(const Header& h, const FileLines& lines) {
  Columns c;
  auto find = [&](std::string_view name) -> std::optional<std::size_t> {
    auto it = std::find(h.columns.begin(), h.columns.end(), name);
    if (it == h.columns.end()) return std::nullopt;
    return static_cast<std::size_t>(it - h.columns.begin());
  };
  c.id = find("id");
  c.type = find("type");
  c.element = find("element");
  // Unscaled wrapped positions keep every digit LAMMPS wrote; the others follow.
  static constexpr std::array<std::array<const char*, 3>, 4> sets{
      {{"x", "y", "z"}, {"xu", "yu", "zu"}, {"xs", "ys", "zs"}, {"xsu", "ysu", "zsu"}}};
  bool found = false;
  for (std::size_t s = 0; s < sets.size() && !found; ++s) {
    auto x = find(sets[s][0]), y = find(sets[s][1]), z = find(sets[s][2]);
    if (x && y && z) {
      c.position = {*x, *y, *z};
      c.scaled = s >= 2;
      found = true;
    }
  }
  if (!found) lines.fail_at(h.atoms_line, "the atom columns have no positions (x y z, xu yu zu, xs ys zs or xsu ysu zsu)");
  if (!c.element && !c.type) lines.fail_at(h.atoms_line, "the atom columns have neither 'element' nor 'type'");
  // Requiring a field for each named column keeps the indexes found above in range; read_atoms
  // lets surplus fields through.
  c.needed = h.columns.size();
  return c;
}

struct FrameAtoms {
  std::vector<long long> types;
  std::vector<std::string> elements;
  std::vector<double> coords;  // Cartesian
};

// lines must stand just after 'ITEM: ATOMS'. Exactly h.atoms lines are consumed on success, and a
// blank line among them is taken as an atom line and fails for too few fields.
FrameAtoms read_atoms(FileLines& lines, const Header& h, const Columns& c, int frame) {
  FrameAtoms out;
  std::vector<long long> ids;
  const auto n = static_cast<std::size_t>(h.atoms);
  for (std::size_t i = 0; i < n; ++i) {
    const auto line = lines.next_or_end();
    if (!line)
      lines.fail(fmt::format("frame {}: line {} announces {} atoms, but the file ends after {}", frame, h.atoms_line,
                             h.atoms, i));
    const auto tokens = split_tokens(*line);
    if (tokens.size() < c.needed)
      lines.fail(fmt::format("expected {} fields ({}), got {}", c.needed, fmt::join(h.columns, " "), tokens.size()));
    Vec3 r;
    for (int k = 0; k < 3; ++k) r[k] = lines.number(tokens[c.position[k]], "a number in each position column", *line);
    // Fractions of the box become Cartesian before the range check: in a 10 x 8 x 6 box starting
    // at (-5, 0, 0), (0.5, 0.25, 0) becomes (0, 2, 0).
    if (c.scaled) r = h.box.lo + h.box.lattice * r;
    check_position(r, lines);
    out.coords.insert(out.coords.end(), {r.x(), r.y(), r.z()});
    if (c.id) ids.push_back(lines.integer(tokens[*c.id], "an integer atom id", *line));
    if (c.element) out.elements.emplace_back(tokens[*c.element]);
    if (c.type) {
      out.types.push_back(lines.integer(tokens[*c.type], "an integer atom type", *line));
      if (out.types.back() < 1 || out.types.back() > INT_MAX) lines.fail("expected an atom type of at least 1");
    }
  }
  // Without ids there is nothing to sort by, so the file order stands.
  if (!c.id) return out;
  // LAMMPS writes the atoms of a parallel run in no fixed order.
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return ids[a] < ids[b]; });
  for (std::size_t k = 1; k < n; ++k)
    if (ids[order[k]] == ids[order[k - 1]])
      lines.fail_at(h.atoms_line, fmt::format("frame {}: atom id {} appears twice", frame, ids[order[k]]));
  FrameAtoms sorted;
  for (std::size_t k : order) {
    sorted.coords.insert(sorted.coords.end(), out.coords.begin() + 3 * k, out.coords.begin() + 3 * k + 3);
    if (c.element) sorted.elements.push_back(out.elements[k]);
    if (c.type) sorted.types.push_back(out.types[k]);
  }
  return sorted;
}

}  // namespace

// lines looks for the next frame while a second reader, frame_lines, consumes it; lines is then
// rebuilt where frame_lines stopped. Atom values are decoded for the first frame only, so a bad
// number in a later frame shows up in readatoms.
void LammpsDumpFile::readinfo() {
  const std::string text = read_text();
  frames_.clear();
  try {
    FileLines lines(text, path);
    for (;;) {
      // Blank lines between frames are allowed; the text may end after any frame.
      FrameStart start{lines.offset(), lines.line_number()};
      // start moves only past blank lines, so when the loop stops on a frame it still points at
      // the beginning of the line just read.
      std::optional<std::string_view> line;
      while ((line = lines.next_or_end()) && trim(*line).empty()) start = {lines.offset(), lines.line_number()};
      if (!line) break;
      FileLines frame_lines(text, path, start.offset, start.lines_before);
      const Header h = parse_header(frame_lines);
      const Columns c = find_columns(h, frame_lines);
      if (frames_.empty()) {
        const FrameAtoms atoms = read_atoms(frame_lines, h, c, 0);
        has_element_column_ = c.element.has_value();
        info_.volumestr = lattice_cell_string(h.box.lattice);
        info_.ni.clear();
        for (long long t : atoms.types) {
          // The list grows to the highest type seen: types 1, 3, 3 give counts 1, 0, 2 and three
          // types. The cap keeps one huge type number from forcing a huge allocation.
          if (t > static_cast<long long>(info_.ni.size())) {
            if (t > 10000) frame_lines.fail_at(h.atoms_line, fmt::format("atom type {} is beyond 10000 types", t));
            info_.ni.resize(static_cast<std::size_t>(t), 0);
          }
          ++info_.ni[t - 1];
        }
        info_.nmol_types = static_cast<int>(info_.ni.size());
      } else {
        for (long long i = 0; i < h.atoms; ++i)
          if (!frame_lines.next_or_end())
            frame_lines.fail(fmt::format("frame {}: line {} announces {} atoms, but the file ends after {}",
                                         frames_.size(), h.atoms_line, h.atoms, i));
      }
      // Runs before push_back, while back() is still the previous frame; the last frame gets its
      // end after the loop.
      if (!frames_.empty()) frames_.back().end = start.offset;
      frames_.push_back(start);
      if (frames_.size() == static_cast<std::size_t>(INT_MAX)) throw Malformed{"too many frames"};
      lines = FileLines(text, path, frame_lines.offset(), frame_lines.line_number());
    }
  } catch (const Malformed& e) {
    throw FileError("Cannot read file info.", e.cause);
  }
  if (frames_.empty()) throw FileError("Cannot read file info.", FileLines(text, path).name() + ": no frames");
  frames_.back().end = text.size();
  info_.num_frames = static_cast<int>(frames_.size());
}

bool LammpsDumpFile::needs_type_symbols() {
  info();
  return !has_element_column_;
}

Atoms LammpsDumpFile::readatoms(int frame, const Symbols& symbols) {
  info();
  check_frame(frame);
  // A trajectory is read one frame at a time; only a single frame keeps the
  // file's text (stored in the results file, from which it can be restored).
  const FrameStart start = frames_.at(static_cast<std::size_t>(frame));
  const bool single = frames_.size() == 1;
  std::string text = single ? read_text() : read_text_range(start.offset, start.end - start.offset);
  try {
    // A range read starts at the frame itself, hence offset 0, while the whole text of a single
    // frame may still have leading blank lines to skip. lines_before keeps the line numbers in
    // messages those of the file.
    FileLines lines(text, path, single ? start.offset : 0, start.lines_before);
    const Header h = parse_header(lines);
    const Columns c = find_columns(h, lines);
    FrameAtoms atoms = read_atoms(lines, h, c, frame);
    // Decided from this frame's own columns; symbols is ignored when there is an element column.
    // Otherwise find_columns has made sure of a type column.
    if (!c.element) {
      if (!symbols)
        throw Malformed{fmt::format("{}: no element symbols for the atom types (the dump has no 'element' column)",
                                    lines.name())};
      for (long long t : atoms.types) atoms.elements.push_back(type_symbol(*symbols, t, lines));
    }
    Atoms result = frame_atoms(h.box.lattice, atoms.coords, std::move(atoms.elements), default_radius);
    // lines reads from text, so the text is moved only after its last use.
    if (single) result.original_file_data.emplace(path, std::move(text));
    return result;
  } catch (const Malformed& e) {
    throw FileError("Cannot read atom data.", e.cause);
  } catch (const KeyError& e) {
    throw FileError("Cannot read atom data.", excerpt(e.what(), 200));
  }
}

}  // namespace vitrel::core::io
