#include "core/io/xyz_file.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <fmt/format.h>

#include "core/errors.hpp"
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
  if (line.empty()) return std::nullopt;
  auto count = util::parse_integer(line);
  if (!count || *count < 0) throw FileError("Cannot read file info.");
  return count;
}

// One atom line; false for a blank line. Conversion errors name the line.
bool parse_atom(std::string_view line, long long line_number, std::string_view& symbol, Vec3& position) {
  Tokens tokens(line);
  if (!tokens.next(symbol)) return false;
  std::string_view fields[3];
  for (int k = 0; k < 3; ++k) {
    if (!tokens.next(fields[k]))
      throw ConversionError(fmt::format("Line {}: expected 'symbol x y z', got '{}'", line_number, excerpt(line)));
  }
  for (int k = 0; k < 3; ++k) {
    auto value = util::parse_double(fields[k]);
    if (!value || !std::isfinite(*value))
      throw ConversionError(fmt::format("Line {}: could not convert string to float: '{}'", line_number,
                                        excerpt(fields[k])));
    position[k] = *value;
  }
  return true;
}

}  // namespace

void XYZFile::readinfo() {
  const std::string text = read_text();
  LineReader lines(text);
  int frames = 0;
  std::optional<std::string> cell_line;
  while (auto count = read_count(lines)) {
    if (frames == std::numeric_limits<int>::max()) throw FileError("Cannot read file info.");
    ++frames;
    std::string_view line;
    if (lines.next(line) && frames == 1) {
      line = trim(line);
      if (!line.empty()) cell_line = std::string(line);
    }
    lines.skip(*count);
  }
  info_.num_frames = frames;
  info_.volumestr = cell_line;
}

Atoms XYZFile::readatoms(int frame, const Symbols&) {
  info();
  check_frame(frame);
  std::string text = read_text();
  LineReader lines(text);
  for (int f = 0; f < frame; ++f) {
    auto count = read_count(lines);
    if (!count) throw IndexError(fmt::format("Frame {} not found", frame));
    lines.skip(1 + *count);
  }
  auto count = read_count(lines);
  if (!count) throw IndexError(fmt::format("Frame {} not found", frame));
  lines.skip(1);

  // Never reserve from the count alone: an atom line takes at least 8 bytes.
  std::vector<double> coords;
  std::vector<std::string> symbols;
  const auto bound = static_cast<std::size_t>(std::min<long long>(*count, static_cast<long long>(text.size() / 8)));
  coords.reserve(3 * bound);
  symbols.reserve(bound);
  std::string_view line, symbol;
  Vec3 p;
  for (long long i = 0; i < *count && lines.next(line); ++i) {
    if (!parse_atom(line, lines.line_number(), symbol, p)) continue;
    symbols.emplace_back(symbol);
    coords.insert(coords.end(), {p.x(), p.y(), p.z()});
  }

  Positions positions = Eigen::Map<const Positions>(coords.data(), static_cast<Eigen::Index>(symbols.size()), 3);
  CellPtr cell = cell_copy();
  if (cell) {
    if (auto* box = cell->parallelepiped()) cell->origin = -box->Minv * Vec3(0.5, 0.5, 0.5);
  }
  Atoms atoms(std::move(positions), RadiiSpec{}, std::move(symbols), cell);
  atoms.original_file_data.emplace(path, std::move(text));
  return atoms;
}

std::optional<std::pair<Vec3, Vec3>> XYZFile::extents() {
  // One pass over all frames instead of re-reading the file per frame.
  const std::string text = read_text();
  LineReader lines(text);
  std::optional<std::pair<Vec3, Vec3>> box;
  std::string_view line, symbol;
  Vec3 p;
  while (auto count = read_count(lines)) {
    lines.skip(1);
    for (long long i = 0; i < *count && lines.next(line); ++i) {
      if (!parse_atom(line, lines.line_number(), symbol, p)) continue;
      if (!box) box.emplace(p, p);
      else box->first = box->first.cwiseMin(p), box->second = box->second.cwiseMax(p);
    }
  }
  return box;
}

void XYZFile::write(const Atoms& atoms, const std::string& path, const std::string&) {
  fmt::memory_buffer out;
  fmt::format_to(std::back_inserter(out), "{:<10d}\n\n", atoms.number);
  for (int i = 0; i < atoms.number; ++i) {
    fmt::format_to(std::back_inserter(out), "{:<2s}{:12.07f}{:12.07f}{:12.07f}\n", atoms.elements[i],
                   atoms.positions(i, 0), atoms.positions(i, 1), atoms.positions(i, 2));
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw FileSystemError(fmt::format("Cannot open file '{}' for writing", path));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (!file) throw FileSystemError(fmt::format("Cannot write file '{}'", path));
}

}  // namespace vitrel::core::io
