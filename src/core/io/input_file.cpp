/*
 * Gives the structure file readers their common ground: checked file access, unpacking, metadata
 * on first use, a guessed cell and errors that name the file. getatoms calls info() first, which
 * runs the reader's readinfo and, without a usable cell, guess_cell. That guess reads frames
 * through getatoms and so re-enters info(), where in_info_ makes it return the partly filled
 * info_. Text comes from RegularFile, which holds its file open just for the duration of one call.
 */
#include "core/io/input_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/io/compression.hpp"
#include "core/io/text_lines.hpp"
#include "util/messages.hpp"

namespace vitrel::core::io {

namespace fs = std::filesystem;

namespace {

// Relative paths are resolved against the directory the program started in,
// even if the process changes directory later.
const fs::path& search_directory() {
  static const fs::path dir = [] {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    // Falling back to "/" keeps the results of get_abspath absolute when the working directory
    // cannot be determined.
    return ec ? fs::path("/") : p;
  }();
  return dir;
}
// Capture it while the program starts.
[[maybe_unused]] const fs::path& search_directory_at_start = search_directory();

std::string open_error(const std::string& path, int err) {
  return fmt::format("Cannot open file '{}': {}", path, std::strerror(err));
}

#ifndef _WIN32
// An open descriptor of a regular file; the check runs on the opened file, so
// nothing can be swapped in between. O_NONBLOCK keeps the open of a FIFO from
// waiting for a writer.
class RegularFile {
 public:
  explicit RegularFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) throw FileSystemError(open_error(path, errno ? errno : ENOENT));
    struct stat st {};
    // A destructor does not run for an object whose constructor throws, so each failure from here
    // on closes the descriptor itself.
    if (::fstat(fd_, &st) != 0) {
      // Saved first, because close may change errno.
      const int err = errno;
      ::close(fd_);
      throw FileSystemError(open_error(path, err));
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(fd_);
      if (S_ISDIR(st.st_mode)) throw FileSystemError(open_error(path, EISDIR));
      throw FileSystemError(fmt::format("Cannot open file '{}': not a regular file", path));
    }
    // The size at opening: a reservation hint for read_all, but a hard limit for read_range.
    size_ = static_cast<std::size_t>(st.st_size);
  }
  ~RegularFile() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // Reads until the end of the file instead of trusting size_, so a file that has grown since it
  // was opened is still read to its end. It moves the descriptor's position, so a second call
  // would start where this one stopped.
  std::string read_all(const std::string& path) const {
    std::string text;
    text.reserve(size_);
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        // A signal interrupted the call before any data arrived; the read is simply repeated.
        if (errno == EINTR) continue;
        throw FileSystemError(fmt::format("Cannot read file '{}': {}", path, std::strerror(errno)));
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  // At most `length` bytes from `offset` (fewer at the end of the file).
  std::string read_range(const std::string& path, std::size_t offset, std::size_t length) const {
    std::string text;
    // Also keeps the unsigned `size_ - offset` below from wrapping around.
    if (offset >= size_) return text;
    // With a size of 100, offset 90 and length 50 ask for 10 bytes.
    text.resize(std::min(length, size_ - offset));
    std::size_t done = 0;
    while (done < text.size()) {
      // pread takes its position as an argument and leaves the descriptor's own one alone. It may
      // deliver less than asked, so the loop goes on from `done`.
      const ssize_t n = ::pread(fd_, text.data() + done, text.size() - done, static_cast<off_t>(offset + done));
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        throw FileSystemError(fmt::format("Cannot read file '{}': {}", path, std::strerror(errno)));
      }
      done += static_cast<std::size_t>(n);
    }
    // Reached with fewer bytes than planned when the file has shrunk since it was opened; the
    // unread zero bytes are cut off.
    text.resize(done);
    return text;
  }

 private:
  int fd_ = -1;
  std::size_t size_ = 0;
};
#else
// The same interface built on the standard library; the stream closes itself, so no destructor is
// needed.
class RegularFile {
 public:
  explicit RegularFile(const std::string& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) throw FileSystemError(open_error(path, ENOENT));
    if (fs::is_directory(status)) throw FileSystemError(open_error(path, EISDIR));
    if (!fs::is_regular_file(status)) throw FileSystemError(fmt::format("Cannot open file '{}': not a regular file", path));
    // Binary mode keeps Windows from translating line ends, which would shift the byte offsets
    // used by read_range.
    in_.open(path, std::ios::binary);
    if (!in_) throw FileSystemError(open_error(path, errno ? errno : ENOENT));
  }
  std::string read_all(const std::string& path) {
    std::string text((std::istreambuf_iterator<char>(in_)), std::istreambuf_iterator<char>());
    if (in_.bad()) throw FileSystemError(fmt::format("Cannot read file '{}'", path));
    return text;
  }
  std::string read_range(const std::string& path, std::size_t offset, std::size_t length) {
    // Reads the whole file and cuts the range out of it; substr shortens a length that runs past
    // the end, but throws for an offset beyond it, hence the test.
    const std::string all = read_all(path);
    return offset >= all.size() ? std::string() : all.substr(offset, length);
  }

 private:
  std::ifstream in_;
};
#endif

}  // namespace

std::string read_regular_file(const std::string& path) {
  // Cleared so that an old error code cannot be reported when a failing open sets none; the
  // constructor then falls back to ENOENT.
  errno = 0;
  RegularFile file(path);
  return file.read_all(path);
}

void check_regular_file(const std::string& path) {
  errno = 0;
  // Constructing the object performs the checks, and leaving the function closes the file again.
  RegularFile file(path);
}

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// "model.xyz, line 12: ..." when the detail starts with its own place in the
// file (line, lines, frame), else "model.xyz: ...".
std::string locate(const std::string& name, const std::optional<std::string>& detail) {
  if (!detail || detail->empty()) return name;
  // A detail that names the file already comes back unchanged. rethrow_naming_file relies on this
  // to recognise a text it has nothing to add to.
  if (*detail == name || starts_with(*detail, name + ",") || starts_with(*detail, name + ":")) return *detail;
  for (std::string_view place : {"line ", "lines ", "frame "}) {
    std::string capitalised(place);
    capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
    if (starts_with(*detail, place) || starts_with(*detail, capitalised))
      return name + ", " + std::string(place) + detail->substr(place.size());
  }
  return name + ": " + *detail;
}

}  // namespace

// Throws the current exception again just to sort it by type. Types without a handler here leave
// through that first throw, and a bare `throw` in a handler passes the original object on.
void rethrow_naming_file(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  try {
    throw;
  } catch (const FileError& e) {
    // The message stays as it is and the location goes into the cause; an error without a cause
    // gets the bare file name as its cause.
    if (e.cause() && locate(name, e.cause()) == *e.cause()) throw;
    throw FileError(e.message(), locate(name, e.cause()));
  } catch (const ConversionError& e) {
    const std::string text = locate(name, std::string(e.what()));
    if (text == e.what()) throw;
    throw ConversionError(text);
  } catch (const KeyError& e) {
    const std::string text = locate(name, std::string(e.what()));
    if (text == e.what()) throw;
    throw KeyError(text);
  } catch (const IndexError& e) {
    const std::string suffix = " in " + name;
    const std::string_view text = e.what();
    // Here the file name is at the end, so the end is compared. The size test comes first because
    // the subtraction would wrap around for a shorter text.
    if (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix) throw;
    throw IndexError(std::string(text) + suffix);
  }
}

void standardise_symbols(std::vector<std::string>& symbols) {
  // Few distinct symbols per file: remember each one's standard form.
  std::vector<std::pair<std::string, std::string>> seen;
  for (std::string& symbol : symbols) {
    auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& entry) { return entry.first == symbol; });
    if (it == seen.end()) {
      // Once 65 distinct symbols are remembered, further ones are converted without being stored,
      // so the linear search stays short even for a file full of different names.
      if (seen.size() > 64) {
        symbol = elements::standard_symbol(symbol);
        continue;
      }
      // The original spelling is copied as the key before the symbol itself is overwritten below.
      it = seen.emplace(seen.end(), symbol, elements::standard_symbol(symbol));
    }
    symbol = it->second;
  }
}

std::string InputFile::get_abspath(const std::string& path) {
  fs::path p(path);
  if (p.is_relative()) p = search_directory() / p;
  // Works on the text alone, without looking at the disk: started in /data, "runs/../a.xyz"
  // becomes "/data/a.xyz", and links are not resolved.
  return p.lexically_normal().string();
}

InputFile::InputFile(const std::string& path_, NoOpen) : path(get_abspath(path_)) {}

InputFile::InputFile(const std::string& path_) : path(get_abspath(path_)) { check_regular_file(path); }

std::string InputFile::read_text_range(std::size_t offset, std::size_t length) const {
  if (compression_of(path) != Compression::None) {
    const std::string text = read_text();
    // Offsets count unpacked bytes. The test is needed because substr throws when the offset lies
    // beyond the end.
    return offset >= text.size() ? std::string() : text.substr(offset, length);
  }
  errno = 0;
  RegularFile file(path);
  return file.read_range(path, offset, length);
}

std::string InputFile::read_text() const {
  std::string raw = read_regular_file(path);
  const Compression compression = compression_of(path);
  if (compression == Compression::None) return raw;
  return decompress(raw, compression, path);
}

FileInfo& InputFile::info() {
  // While the info is being filled (the cell guess reads frames), readers see
  // the partial info: no cell yet, so frames are read without wrapping.
  if (inforead_ || in_info_) return info_;
  // Without this flag the cell guess would recurse without end: guess_cell, extents, getatoms and
  // back to info().
  in_info_ = true;
  try {
    try {
      readinfo();
    } catch (const FileSystemError&) {
    }
    if (!info_.volume()) {
      // Copied now, because guess_cell overwrites volumestr; the warning needs the old text as
      // well as the new outcome.
      const std::optional<std::string> rejected = info_.volumestr;
      guess_cell();
      if (rejected) warn_unusable_cell(*rejected);
    }
  } catch (...) {
    // With the flag reset and inforead_ still false, the next call tries again from the start.
    in_info_ = false;
    rethrow_naming_file(path);
  }
  in_info_ = false;
  inforead_ = true;
  return info_;
}

// Has to run after guess_cell, since it reads the outcome from info_.volumestr. The rejected text
// is parsed once more to obtain the reason.
void InputFile::warn_unusable_cell(const std::string& rejected) const {
  const std::string outcome =
      info_.volumestr == "NON"
          ? std::string("the atoms span no volume, so the structure is read without a cell (not periodic)")
          : fmt::format("the cell is guessed from the atom extents: {}", info_.volumestr.value_or(""));
  const std::string text = fmt::format("{}: the cell \"{}\" cannot be used ({}); {}.",
                                       fs::path(path).filename().string(), excerpt(rejected),
                                       excerpt(Volume::parse(rejected).problem, 200), outcome);
  util::messages::log(html_escape(text), util::messages::LEVEL_WARNING);
}

void InputFile::guess_cell() {
  // An absent frame count is an error, but a count of zero is not: it gives no box and ends in
  // "NON".
  if (!info_.num_frames) throw FileError("Cannot read file info.", "the file has no frames");
  info_.volume_guessed = true;
  auto box = extents();
  Vec3 size = box ? Vec3(box->second - box->first) : Vec3::Zero();
  // All three edges must be finite and above zero. Extents from (0, 0, 0) to (10, 8, 6) give "ORT
  // 10.000000 8.000000 6.000000"; a single atom has zero width and gives "NON".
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
    // An empty frame has no minimum or maximum to take, so it must not reach the reductions below.
    if (atoms.number == 0) continue;
    // Each row is an atom, so the column-wise minimum is the lowest x, y and z of the frame; later
    // frames can widen the box but not shrink it.
    Vec3 lo = atoms.positions.colwise().minCoeff().transpose();
    Vec3 hi = atoms.positions.colwise().maxCoeff().transpose();
    if (!box) box.emplace(lo, hi);
    else box->first = box->first.cwiseMin(lo), box->second = box->second.cwiseMax(hi);
  }
  return box;
}

Atoms InputFile::getatoms(int frame, const Symbols& symbols) {
  // Stands outside the try block because info() names the file in its own errors. Its metadata
  // must be there before readatoms runs.
  info();
  try {
    return readatoms(frame, symbols);
  } catch (...) {
    rethrow_naming_file(path);
  }
}

void InputFile::readinfo() { throw std::logic_error("InputFile::readinfo is not implemented"); }

Atoms InputFile::readatoms(int, const Symbols&) { throw std::logic_error("InputFile::readatoms is not implemented"); }

// Looks at info_ directly and does not trigger reading, so the metadata must have been loaded.
// With 3 frames, 0 to 2 pass; without a count every frame is refused.
void InputFile::check_frame(int frame) const {
  if (frame < 0 || !info_.num_frames || frame >= *info_.num_frames)
    throw IndexError(fmt::format("Frame {} not found", frame));
}

CellPtr InputFile::cell_copy() {
  // The clone keeps a reader's changes to origin and boundary out of the shared info; null means
  // there is no cell.
  CellPtr cell = info().volume();
  return cell ? cell->clone() : nullptr;
}

}  // namespace vitrel::core::io
