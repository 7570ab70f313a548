// Compressed structure files: unpacking, the names the facade and the files
// beside a structure take from the uncompressed stem, and broken data.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <string>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/compression.hpp"
#include "core/io/element_file.hpp"
#include "core/results_file.hpp"
#include "test_support.hpp"

using namespace vitrel::core;
using vitrel::test::read_file;
using vitrel::test::TempDir;
using vitrel::test::test_data;
using vitrel::test::write_file;

namespace {

// gzip members written by zlib itself (windowBits 15 + 16 = gzip wrapper).
std::string gzip(const std::string& text) {
  // Zeroed fields matter: null allocator pointers make zlib use its own defaults.
  z_stream s{};
  deflateInit2(&s, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound needs the initialised stream, as the bound depends on its settings. With room for
  // the worst case, the single deflate call with Z_FINISH can complete the member.
  std::string out(deflateBound(&s, text.size()) + 32, '\0');
  // zlib declares the input pointer without const but only reads through it.
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

std::string bzip2(const std::string& text) {
  // The bzip2 library asks for one percent plus 600 bytes of extra room to guarantee that any
  // input fits, even one that grows.
  std::string out(text.size() + text.size() / 100 + 600, '\0');
  // Goes in as the capacity of the buffer and comes back as the number of bytes written.
  auto size = static_cast<unsigned>(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(text.data()), static_cast<unsigned>(text.size()), 9,
                           0, 0);
  out.resize(size);
  return out;
}

std::string xz(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  // Here the size is a write position: it starts at 0 and is advanced by the encoder, while the
  // capacity is passed separately as the last argument.
  std::size_t size = 0;
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                          reinterpret_cast<uint8_t*>(out.data()), &size, out.size());
  out.resize(size);
  return out;
}

}  // namespace

TEST(Compression, EveryFormatReadsLikeThePlainFile) {
  const std::string plain = read_file(test_data("two_frames.xyz"));
  struct Case {
    const char* suffix;
    std::string bytes;
  };
  // The suffix must be recognised in either case. The split inputs put the first 40 bytes in one
  // compressed member and the rest in another; a reader that stopped after the first would lose
  // nearly the whole file.
  const Case cases[] = {
      {".gz", gzip(plain)},
      {".GZ", gzip(plain)},
      {".gz", gzip(plain.substr(0, 40)) + gzip(plain.substr(40))},  // two members, as cat a.gz b.gz gives
      {".bz2", bzip2(plain)},
      {".bz2", bzip2(plain.substr(0, 40)) + bzip2(plain.substr(40))},
      {".xz", xz(plain)},
      {".xz", xz(plain.substr(0, 40)) + xz(plain.substr(40))},
  };
  TempDir dir;
  // The second frame of the plain file is the reference, so the whole text has to be unpacked to
  // reach it.
  const auto expected = File::open(test_data("two_frames.xyz").string())->getatoms(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    const auto path = dir / (std::string("model.xyz") + c.suffix);
    write_file(path, c.bytes);
    EXPECT_TRUE(File::exists(path.string()));
    auto reader = File::open(path.string());
    EXPECT_EQ(reader->format(), "xyz");
    EXPECT_EQ(reader->info().num_frames, 2);
    const Atoms atoms = reader->getatoms(1);
    EXPECT_EQ(atoms.elements, expected.elements);
    // Compared without a tolerance: the same text goes through the same parser, so the numbers
    // must be identical.
    EXPECT_EQ(atoms.positions, expected.positions);
    // The results file keeps the unpacked text under the plain name, so a
    // structure restored from it is a readable plain file.
    ASSERT_TRUE(atoms.original_file_data);
    EXPECT_EQ(atoms.original_file_data->file_name, "model.xyz");
    // The stored text is the unpacked one, joined again where the case used two members.
    EXPECT_EQ(atoms.original_file_data->structure_text, plain);
  }
}

TEST(Compression, NamesComeFromTheUncompressedStem) {
  EXPECT_EQ(results_path_for("/d/model.xyz.gz"), std::filesystem::path("/d/model.hdf5"));
  EXPECT_EQ(results_path_for("/d/model.xyz"), std::filesystem::path("/d/model.hdf5"));
  EXPECT_EQ(io::element_file_path("/d/run.lammpstrj.xz"), "/d/run.elm");
  EXPECT_EQ(io::without_compression_suffix("/d/POSCAR.bz2"), "/d/POSCAR");
  // Only the known compression suffixes are removed; .gzip is not among them and stays part of the
  // name.
  EXPECT_EQ(io::without_compression_suffix("/d/model.gzip"), "/d/model.gzip");
  TempDir dir;
  // The contents are a dummy, since listing and choosing a reader go by the name alone.
  for (const char* name : {"POSCAR.gz", "POSCAR.hdf5", "results.hdf5.gz", "model.gz", "notes.txt.xz"})
    write_file(dir / name, "x");
  // A results file is never read compressed; a bare "model.gz" names no format.
  EXPECT_EQ(File::listdir(dir.path().string()), (std::vector<std::string>{"POSCAR.gz", "POSCAR.hdf5"}));
  // The .hdf5 ending takes precedence over the POSCAR stem, which would otherwise name a structure
  // format.
  EXPECT_EQ(File::open((dir / "POSCAR.hdf5").string())->format(), "hdf5");
  EXPECT_THROW(File::open((dir / "results.hdf5.gz").string()), ValueError);
  EXPECT_THROW(File::open((dir / "model.gz").string()), ValueError);
}

TEST(Compression, BrokenDataIsRefusedNamingTheFile) {
  const std::string plain = read_file(test_data("two_frames.xyz"));
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  // Half of each stream is used below: its header is intact, so the error has to come from the
  // missing end.
  const std::string gz = gzip(plain), bz = bzip2(plain), x = xz(plain);
  // An empty file counts as data that ends early, not as a wrong header. The text posing as xz is
  // 23 bytes long, more than the 12 bytes of an xz stream header, so it is refused for its content
  // and not for its length.
  const Case cases[] = {
      {"b.xyz.gz", gz.substr(0, gz.size() / 2), "b.xyz.gz: not readable as gzip data: the data ends early"},
      {"b.xyz.gz", "plain text", "b.xyz.gz: not readable as gzip data: incorrect header check"},
      {"b.xyz.gz", "", "b.xyz.gz: not readable as gzip data: the data ends early"},
      {"b.xyz.bz2", bz.substr(0, bz.size() / 2), "b.xyz.bz2: not readable as bzip2 data: the data ends early"},
      {"b.xyz.bz2", "plain text", "b.xyz.bz2: not readable as bzip2 data: no bzip2 header"},
      {"b.xyz.xz", x.substr(0, x.size() / 2), "b.xyz.xz: not readable as xz data: the data ends early"},
      {"b.xyz.xz", "plain text, not xz data", "b.xyz.xz: not readable as xz data: no xz header"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    write_file(dir / c.name, c.bytes);
    // Stands outside the try block because opening must succeed even for broken data; unpacking
    // happens when the atoms are read.
    auto reader = File::open((dir / c.name).string());
    try {
      reader->getatoms(0);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.cause(), c.error);
    }
  }
}
