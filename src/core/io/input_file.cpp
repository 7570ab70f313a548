#include "core/io/input_file.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::core::io {

namespace fs = std::filesystem;

namespace {

// Relative paths are resolved against the directory the program started in,
// even if the process changes directory later.
const fs::path& search_directory() {
  static const fs::path dir = [] {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? fs::path("/") : p;
  }();
  return dir;
}
// Capture it while the program starts.
[[maybe_unused]] const fs::path& search_directory_at_start = search_directory();

std::string open_error(const std::string& path, int err) {
  return fmt::format("Cannot open file '{}': {}", path, std::strerror(err));
}

}  // namespace

std::string InputFile::get_abspath(const std::string& path) {
  fs::path p(path);
  if (p.is_relative()) p = search_directory() / p;
  return p.lexically_normal().string();
}

InputFile::InputFile(const std::string& path_, NoOpen) : path(get_abspath(path_)) {}

InputFile::InputFile(const std::string& path_) : path(get_abspath(path_)) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw FileSystemError(open_error(path, EISDIR));
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FileSystemError(open_error(path, errno ? errno : ENOENT));
}

std::string InputFile::read_text() const {
  std::error_code ec;
  if (fs::is_directory(path, ec)) throw FileSystemError(open_error(path, EISDIR));
  errno = 0;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw FileSystemError(open_error(path, errno ? errno : ENOENT));
  // One allocation of the file's size, then chunks until the end (the size is
  // only a hint: the file may change or be a pipe).
  std::string text;
  const auto size = fs::file_size(path, ec);
  if (!ec) text.reserve(static_cast<std::size_t>(size));
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, n);
  if (std::ferror(file.get())) throw FileSystemError(fmt::format("Cannot read file '{}'", path));
  return text;
}

FileInfo& InputFile::info() {
  // While the info is being filled (the cell guess reads frames), readers see
  // the partial info: no cell yet, so frames are read without wrapping.
  if (inforead_ || in_info_) return info_;
  in_info_ = true;
  try {
    try {
      readinfo();
    } catch (const FileSystemError&) {
    }
    if (!info_.volume()) guess_cell();
  } catch (...) {
    in_info_ = false;
    throw;
  }
  in_info_ = false;
  inforead_ = true;
  return info_;
}

void InputFile::guess_cell() {
  if (!info_.num_frames) throw FileError("Cannot read file info.");
  info_.volume_guessed = true;
  auto box = extents();
  Vec3 size = box ? Vec3(box->second - box->first) : Vec3::Zero();
  if (box && size.allFinite() && (size.array() > 0).all()) {
    info_.volumestr = fmt::format("ORT {:f} {:f} {:f}", size.x(), size.y(), size.z());
  } else {
    // No atoms, or all of them in a plane or on a line: a box of zero width
    // has no inverse, so the structure is treated as non-periodic instead.
    info_.volumestr = "NON";
  }
}

std::optional<std::pair<Vec3, Vec3>> InputFile::extents() {
  std::optional<std::pair<Vec3, Vec3>> box;
  for (int frame = 0; frame < info_.num_frames.value_or(0); ++frame) {
    Atoms atoms = getatoms(frame);
    if (atoms.number == 0) continue;
    Vec3 lo = atoms.positions.colwise().minCoeff().transpose();
    Vec3 hi = atoms.positions.colwise().maxCoeff().transpose();
    if (!box) box.emplace(lo, hi);
    else box->first = box->first.cwiseMin(lo), box->second = box->second.cwiseMax(hi);
  }
  return box;
}

Atoms InputFile::getatoms(int frame, const Symbols& symbols) {
  info();
  return readatoms(frame, symbols);
}

void InputFile::readinfo() { throw std::logic_error("InputFile::readinfo is not implemented"); }

Atoms InputFile::readatoms(int, const Symbols&) { throw std::logic_error("InputFile::readatoms is not implemented"); }

void InputFile::check_frame(int frame) const {
  if (frame < 0 || !info_.num_frames || frame >= *info_.num_frames)
    throw IndexError(fmt::format("Frame {} not found", frame));
}

CellPtr InputFile::cell_copy() {
  CellPtr cell = info().volume();
  return cell ? cell->clone() : nullptr;
}

}  // namespace vitrel::core::io
