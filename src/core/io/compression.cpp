/*
 * Unpacks gzip, bzip2 and xz data held in memory, with the format chosen from the file name's
 * suffix, not from the content. The three unpackers share one loop: grow the output by a chunk,
 * let the library write into it, then cut the string back to the bytes produced. They differ in
 * how each library reports the end of a stream and input that stops too soon. Failures go through
 * corrupt, which throws a FileError naming the file.
 */
#include "core/io/compression.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>

#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::core::io {

namespace {

constexpr std::size_t chunk = 1 << 18;

// Only the text is folded to lower case, so the suffix must be given in lower case: "A.GZ" ends
// with ".gz".
bool ends_with_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char s, char t) { return std::tolower(static_cast<unsigned char>(t)) == s; });
}

// Does not return, so callers release their library state first. A message reads "a.gz: not
// readable as gzip data: the data ends early".
[[noreturn]] void corrupt(const std::string& path, std::string_view kind, std::string_view why) {
  throw FileError("Cannot read file info.", fmt::format("{}: not readable as {} data: {}",
                                                        std::filesystem::path(path).filename().string(), kind, why));
}

// Concatenated members (as `cat a.gz b.gz` or pbzip2 make them) are one
// stream to the unpacking tools, and so they are here.
std::string gunzip(std::string_view data, const std::string& path) {
  std::string out;
  z_stream s{};
  // 15 is zlib's largest window; adding 32 makes it detect a gzip or zlib header by itself.
  if (inflateInit2(&s, 15 + 32) != Z_OK) corrupt(path, "gzip", "zlib cannot start");
  std::size_t pos = 0;
  for (;;) {
    if (s.avail_in == 0 && pos < data.size()) {
      // avail_in is narrower than size_t on common 64-bit platforms, so very large input is fed in
      // pieces.
      const auto feed = static_cast<uInt>(std::min<std::size_t>(data.size() - pos, UINT_MAX));
      s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + pos));
      s.avail_in = feed;
      pos += feed;
    }
    const std::size_t old = out.size();
    out.resize(old + chunk);
    // Set anew in each round because resize may move the buffer.
    s.next_out = reinterpret_cast<Bytef*>(out.data() + old);
    s.avail_out = chunk;
    const int rc = inflate(&s, Z_NO_FLUSH);
    out.resize(old + chunk - s.avail_out);
    const bool input_done = s.avail_in == 0 && pos == data.size();
    if (rc == Z_STREAM_END) {
      if (input_done) break;
      // The reset keeps next_in and avail_in, so the next member starts right where this one
      // ended.
      inflateReset(&s);
    } else if (rc == Z_BUF_ERROR && input_done) {
      inflateEnd(&s);
      corrupt(path, "gzip", "the data ends early");
    } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
      const std::string why = s.msg ? s.msg : "corrupt data";
      inflateEnd(&s);
      corrupt(path, "gzip", why);
    }
  }
  inflateEnd(&s);
  return out;
}

std::string bunzip(std::string_view data, const std::string& path) {
  std::string out;
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) corrupt(path, "bzip2", "libbz2 cannot start");
  std::size_t pos = 0;
  for (;;) {
    if (s.avail_in == 0 && pos < data.size()) {
      const auto feed = static_cast<unsigned>(std::min<std::size_t>(data.size() - pos, UINT_MAX));
      s.next_in = const_cast<char*>(data.data() + pos);
      s.avail_in = feed;
      pos += feed;
    }
    const std::size_t old = out.size();
    out.resize(old + chunk);
    s.next_out = out.data() + old;
    s.avail_out = chunk;
    const int rc = BZ2_bzDecompress(&s);
    // libbz2 returns BZ_OK even for truncated input, so the end shows only as a call that had no
    // input left and wrote nothing. Spent input alone proves nothing: a decoded block of 900,000
    // bytes needs four chunks of 262,144, and the later ones come out after the input is used up.
    const bool stalled = s.avail_out == chunk;
    out.resize(old + chunk - s.avail_out);
    const bool input_done = s.avail_in == 0 && pos == data.size();
    if (rc == BZ_STREAM_END) {
      if (input_done) break;
      // libbz2 has no reset, so the state is rebuilt and the unread input carried over by hand.
      char* next = s.next_in;
      const unsigned avail = s.avail_in;
      BZ2_bzDecompressEnd(&s);
      s = bz_stream{};
      if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) corrupt(path, "bzip2", "libbz2 cannot start");
      s.next_in = next;
      s.avail_in = avail;
    } else if (rc != BZ_OK) {
      BZ2_bzDecompressEnd(&s);
      corrupt(path, "bzip2", rc == BZ_DATA_ERROR_MAGIC ? "no bzip2 header" : fmt::format("libbz2 error {}", rc));
    } else if (input_done && stalled) {
      BZ2_bzDecompressEnd(&s);
      corrupt(path, "bzip2", "the data ends early");
    }
  }
  BZ2_bzDecompressEnd(&s);
  return out;
}

std::string unxz(std::string_view data, const std::string& path) {
  std::string out;
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) corrupt(path, "xz", "liblzma cannot start");
  s.next_in = reinterpret_cast<const uint8_t*>(data.data());
  s.avail_in = data.size();
  lzma_ret rc = LZMA_OK;
  while (rc == LZMA_OK) {
    const std::size_t old = out.size();
    out.resize(old + chunk);
    s.next_out = reinterpret_cast<uint8_t*>(out.data() + old);
    s.avail_out = chunk;
    // With LZMA_CONCATENATED the decoder reports the end of the stream only after LZMA_FINISH,
    // since another stream could follow until then.
    rc = lzma_code(&s, s.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
    out.resize(old + chunk - s.avail_out);
  }
  lzma_end(&s);
  if (rc == LZMA_BUF_ERROR) corrupt(path, "xz", "the data ends early");
  if (rc == LZMA_FORMAT_ERROR) corrupt(path, "xz", "no xz header");
  if (rc != LZMA_STREAM_END) corrupt(path, "xz", fmt::format("liblzma error {}", static_cast<int>(rc)));
  return out;
}

}  // namespace

// compression_of pairs these with its kinds by index, so a new suffix needs its kind at the same
// place.
const std::vector<std::string>& compression_suffixes() {
  static const std::vector<std::string> suffixes{".gz", ".bz2", ".xz"};
  return suffixes;
}

Compression compression_of(std::string_view path) {
  // In the order of compression_suffixes().
  constexpr Compression kinds[] = {Compression::Gzip, Compression::Bzip2, Compression::Xz};
  for (std::size_t i = 0; i < compression_suffixes().size(); ++i)
    if (ends_with_nocase(path, compression_suffixes()[i])) return kinds[i];
  return Compression::None;
}

// Removes one suffix only: "run.cfg.gz" becomes "run.cfg", and "a.gz.gz" becomes "a.gz".
std::string without_compression_suffix(const std::string& path) {
  if (compression_of(path) == Compression::None) return path;
  return path.substr(0, path.rfind('.'));
}

std::string decompress(std::string_view data, Compression compression, const std::string& path) {
  switch (compression) {
    case Compression::Gzip: return gunzip(data, path);
    case Compression::Bzip2: return bunzip(data, path);
    case Compression::Xz: return unxz(data, path);
    case Compression::None: break;
  }
  return std::string(data);
}

}  // namespace vitrel::core::io
