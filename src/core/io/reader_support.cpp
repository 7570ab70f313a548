/*
 * Shared helpers of the text readers. FileLines steps through a text line by line and keeps the
 * byte offset and line number, so a reader can resume in mid-file and still name the right line;
 * its checks throw Malformed. The free functions split lines, look up symbols and convert between
 * cell parameters and lattice vectors, and frame_atoms finally builds the Atoms object from a
 * lattice, coordinates and symbols.
 */
#include "core/io/reader_support.hpp"

#include <cmath>
#include <filesystem>
#include <numbers>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/io/xyz_file.hpp"
#include "util/number_text.hpp"

namespace vitrel::core::io {

FileLines::FileLines(std::string_view text, const std::string& path) : FileLines(text, path, 0, 0) {}

// An offset past the end is clamped, because substr would throw; the reader then has no lines.
// base_ remembers how much was cut off, so offset_ counts from the start of the whole text.
FileLines::FileLines(std::string_view text, const std::string& path, std::size_t offset, long long lines_before)
    : text_(text.substr(std::min(offset, text.size()))),
      lines_(text_),
      name_(std::filesystem::path(path).filename().string()),
      base_(std::min(offset, text.size())),
      offset_(base_),
      lines_before_(lines_before) {}

// The returned view points into the caller's text, which must outlive it. For 'ab\r\ncd' the line
// 'ab' ends at 2, the loop steps to the '\n' at 3, and the next line starts at 4.
std::optional<std::string_view> FileLines::next_or_end() {
  std::string_view line;
  if (!lines_.next(line)) return std::nullopt;
  // The line points into text_; the next one starts after its line break.
  std::size_t end = static_cast<std::size_t>(line.data() - text_.data()) + line.size();
  while (end < text_.size() && text_[end] != '\n') ++end;  // a "\r" the reader dropped
  if (end < text_.size()) ++end;
  offset_ = base_ + end;
  return line;
}

std::string_view FileLines::next(std::string_view expected) {
  auto line = next_or_end();
  if (!line)
    throw Malformed{fmt::format("{}: line {}: expected {}, but the file ends", name_, line_number() + 1, expected)};
  return *line;
}

std::string_view FileLines::next_nonblank(std::string_view expected) {
  for (;;) {
    const std::string_view line = next(expected);
    if (!trim(line).empty()) return line;
  }
}

std::vector<std::string_view> split_tokens(std::string_view line) {
  std::vector<std::string_view> out;
  Tokens tokens(line);
  std::string_view token;
  while (tokens.next(token)) out.push_back(token);
  return out;
}

// Infinities and NaN count as bad input, even if they parse.
double FileLines::number(std::string_view token, std::string_view expected, std::string_view line) const {
  const auto value = util::parse_double(token);
  if (!value || !std::isfinite(*value)) fail(expected, line);
  return *value;
}

long long FileLines::integer(std::string_view token, std::string_view expected, std::string_view line) const {
  const auto value = util::parse_integer(token);
  if (!value) fail(expected, line);
  return *value;
}

std::vector<double> FileLines::numbers(std::string_view line, std::size_t count, std::string_view expected,
                                       bool more_allowed) const {
  const auto tokens = split_tokens(line);
  if (tokens.size() < count || (!more_allowed && tokens.size() > count)) fail(expected, line);
  std::vector<double> out;
  for (std::size_t k = 0; k < count; ++k) out.push_back(number(tokens[k], expected, line));
  return out;
}

void FileLines::fail(std::string_view expected, std::string_view got) const {
  throw Malformed{
      fmt::format("{}: line {}: expected {}, got '{}'", name_, line_number(), expected, excerpt(trim(got)))};
}

void FileLines::fail(const std::string& what) const {
  throw Malformed{fmt::format("{}: line {}: {}", name_, line_number(), what)};
}

// For errors noticed after the reader has moved on from the line at fault.
void FileLines::fail_at(long long line, const std::string& what) const {
  throw Malformed{fmt::format("{}: line {}: {}", name_, line, what)};
}

// The symbol of type t sits at t - 1, and an empty entry counts as missing. The reference points
// into symbols.
const std::string& type_symbol(const std::vector<std::string>& symbols, long long type, const FileLines& lines) {
  if (type < 1 || type > static_cast<long long>(symbols.size()) || symbols[type - 1].empty())
    throw Malformed{fmt::format("{}: no element symbol for atom type {} (give one per type, e.g. --types 1=Si,2=O)",
                                lines.name(), type)};
  return symbols[type - 1];
}

std::optional<Mat3> lattice_from_parameters(const std::array<double, 6>& p, std::string* problem) {
  const double rad = std::numbers::pi / 180.0;
  if (auto why = cell_parameters_problem(p[0], p[1], p[2], p[3] * rad, p[4] * rad, p[5] * rad)) {
    if (problem) *problem = *why;
    return std::nullopt;
  }
  const double ca = std::cos(p[3] * rad), cb = std::cos(p[4] * rad), cg = std::cos(p[5] * rad);
  const double sg = std::sin(p[5] * rad);
  Mat3 L = Mat3::Zero();
  L.col(0) = Vec3(p[0], 0, 0);
  L.col(1) = Vec3(p[1] * cg, p[1] * sg, 0);
  // Solves ca = cb * cg + sg * cy, the dot product of the unit vectors along b and c. For angles
  // 90, 90, 120 both ca and cb vanish, so cy is 0 and c lies along z.
  const double cy = (ca - cb * cg) / sg;
  L.col(2) = Vec3(p[2] * cb, p[2] * cy, p[2] * std::sqrt(std::max(0.0, 1 - cb * cb - cy * cy)));
  // Exact right angles give exact zeros, so an orthogonal cell stays axis-aligned.
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      if (std::abs(L(k, j)) < 1e-12 * p[j]) L(k, j) = 0;
  if (auto why = lattice_problem(L)) {
    if (problem) *problem = *why;
    return std::nullopt;
  }
  return L;
}

// Angles come as b-c, c-a, a-b, the order lattice_from_parameters takes. atan2 stays accurate near
// 0 and 180 degrees, where acos loses digits.
std::array<double, 6> lattice_parameters(const Mat3& L) {
  const double a = L.col(0).norm(), b = L.col(1).norm(), c = L.col(2).norm();
  auto angle = [](const Vec3& u, const Vec3& v) {
    return std::atan2(u.cross(v).norm(), u.dot(v)) * 180.0 / std::numbers::pi;
  };
  return {a, b, c, angle(L.col(1), L.col(2)), angle(L.col(2), L.col(0)), angle(L.col(0), L.col(1))};
}

Atoms frame_atoms(const Mat3& lattice, const std::vector<double>& coords, std::vector<std::string> symbols,
                  double radius) {
  standardise_symbols(symbols);
  // Built from the same kind of string that the readers store as volumestr, so both describe the
  // same cell.
  CellPtr cell = Volume::fromstring(lattice_cell_string(lattice));
  if (!cell || !cell->parallelepiped()) throw Malformed{"the cell vectors make no cell"};
  // Puts the corner half a cell diagonal before zero, which centres the cell there: a cube of side
  // 10 starts at (-5, -5, -5).
  cell->origin = -cell->parallelepiped()->Minv * Vec3(0.5, 0.5, 0.5);
  // coords must hold three values per symbol; the size is read here, before symbols is moved away.
  Positions positions = Eigen::Map<const Positions>(coords.data(), static_cast<Eigen::Index>(symbols.size()), 3);
  return Atoms(std::move(positions), RadiiInput(radius), std::move(symbols), cell);
}

void check_position(const Vec3& p, const FileLines& lines) {
  // The negated comparison also rejects a NaN maximum, which compares false.
  if (!(p.cwiseAbs().maxCoeff() <= max_coordinate))
    lines.fail(fmt::format("the atom lies beyond +-{:g} A, too far to place in the cell", max_coordinate));
}

}  // namespace vitrel::core::io
