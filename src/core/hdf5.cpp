#include "core/hdf5.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

#include <unistd.h>

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <libdeflate.h>

#include "core/file_vetting.hpp"

namespace vitrel::core::h5 {

namespace {

// HDF5 prints its error stack to stderr by default; our callers get exceptions.
const bool silenced = [] {
  // Runs during static initialisation; the constant exists only to give this call a place. A null
  // handler turns off the automatic printing, while return codes still report the failure.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  return true;
}();

// Passes a valid identifier through, so calls can be wrapped in place. Ranks and name lengths also
// go through it, since HDF5 marks failure with a negative value there too. The text in `what`
// continues the words "HDF5: cannot".
hid_t check(hid_t id, const std::string& what) {
  if (id < 0) throw Error("HDF5: cannot " + what);
  return id;
}

void check_status(herr_t status, const std::string& what) {
  if (status < 0) throw Error("HDF5: cannot " + what);
}

// Empty dims mean a scalar, which holds one value; an extent of 0 instead gives a dataspace with
// no values. The null maximum extents fix the dataset at its initial shape.
Handle make_space(const Dims& dims) {
  if (dims.empty()) return Handle(check(H5Screate(H5S_SCALAR), "create a dataspace"), H5Sclose);
  return Handle(check(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr), "create a dataspace"),
                H5Sclose);
}

// One hook for the whole process; null means that nothing is called.
WriteHook write_hook = nullptr;

// How far the filters of a dataset can shrink its data at most: deflate reaches
// about 1030:1 on constant data; scale-offset and n-bit pack to a bit per value.
// Shuffle and checksums do not shrink. An unknown filter is given deflate's
// bound (HDF5 cannot decode it anyway).
std::uint64_t largest_compression(hid_t create_plist) {
  const int filters = H5Pget_nfilters(create_plist);
  // Starts at 1, so a dataset without filters has to store its full size.
  std::uint64_t ratio = 1;
  for (int i = 0; i < filters; ++i) {
    unsigned flags = 0;
    std::size_t values = 0;
    const H5Z_filter_t filter = H5Pget_filter2(create_plist, static_cast<unsigned>(i), &flags, &values, nullptr, 0,
                                               nullptr, nullptr);
    // The bounds of chained filters multiply: shuffle followed by deflate gives 1 * 1100,
    // scale-offset followed by deflate 64 * 1100 = 70400.
    std::uint64_t factor = 1100;
    if (filter == H5Z_FILTER_SHUFFLE || filter == H5Z_FILTER_FLETCHER32) factor = 1;
    else if (filter == H5Z_FILTER_SCALEOFFSET || filter == H5Z_FILTER_NBIT) factor = 64;
    // The cap keeps a long filter chain from overflowing: the product before the cap is at most
    // 2^30 * 1100, well within 64 bits.
    ratio = std::min<std::uint64_t>(ratio * factor, std::uint64_t{1} << 30);
  }
  return ratio;
}

// Accepts a dataset or an attribute. H5Iget_file_id hands out a new reference to the file, so the
// handle must close it, or the file would stay open.
hsize_t file_size_of(hid_t object) {
  Handle file(check(H5Iget_file_id(object), "get the file of an object"), H5Fclose);
  hsize_t size = 0;
  check_status(H5Fget_filesize(file.id(), &size), "get the size of a file");
  return size;
}

// A dataset cannot hold more values than the bytes stored for it (times what its
// filters can compress), and it cannot store more bytes than the file has.
// Checked before allocating, so a small file cannot make us reserve gigabytes.
void check_stored_size(hid_t dataset, const std::string& name, std::size_t count, std::size_t element_size) {
  // An empty dataset needs no stored bytes and no allocation.
  if (count == 0) return;
  const hsize_t file_size = file_size_of(dataset);
  const hsize_t stored = H5Dget_storage_size(dataset);
  Handle plist(check(H5Dget_create_plist(dataset), "get the creation properties of '" + name + "'"), H5Pclose);
  const std::uint64_t ratio = largest_compression(plist.id());
  const std::uint64_t size = std::max<std::size_t>(element_size, 1);
  // Tested by division, because the product below could wrap around to a small number and pass the
  // later checks.
  if (count > std::numeric_limits<std::uint64_t>::max() / size)
    throw Error(fmt::format("HDF5: dataset '{}' declares {} values, too many to hold", name, count));
  const std::uint64_t needed = count * size;
  if (stored > file_size)
    throw Error(fmt::format("HDF5: dataset '{}' claims {} stored bytes in a file of {} bytes", name, stored,
                            file_size));
  // Dividing the need, rather than multiplying the stored size, cannot overflow, and rounding down
  // errs towards accepting. For 3000 doubles the need is 24000 bytes: without filters all 24000
  // must be stored, with deflate 24000 / 1100 = 21 are enough.
  if (needed / ratio > stored)
    throw Error(fmt::format("HDF5: dataset '{}' declares {} values ({} bytes) but the file stores only {} bytes "
                            "for it",
                            name, count, needed, stored));
}

// Attributes live in their object's header: their values cannot exceed the file.
void check_attribute_size(hid_t attribute, const std::string& name, std::size_t count, std::size_t element_size) {
  if (count == 0) return;
  const hsize_t file_size = file_size_of(attribute);
  const std::uint64_t size = std::max<std::size_t>(element_size, 1);
  // Division again avoids overflow: in a file of 800 bytes an attribute of 8-byte values may
  // declare at most 100 of them.
  if (count > file_size / size)
    throw Error(fmt::format("HDF5: attribute '{}' declares {} values, more than its file of {} bytes can hold", name,
                            count, file_size));
}

// Builds the full path of a member for messages: "x" in the group "/atoms" becomes "/atoms/x", in
// the root "/x". A group without a name leaves the member name alone.
std::string object_name(hid_t object, const std::string& name) {
  const ssize_t length = H5Iget_name(object, nullptr, 0);
  if (length <= 0) return name;
  std::string path(static_cast<std::size_t>(length), '\0');
  // The first call returned the length without the terminator. HDF5 writes one, hence the size +
  // 1; it lands on the string's own closing null.
  H5Iget_name(object, path.data(), path.size() + 1);
  return path == "/" ? "/" + name : path + "/" + name;
}

// Numeric datasets from this size on are stored chunked and deflated: h5py and
// every HDF5 build read that without plugins. Smaller ones stay contiguous (a
// chunk index costs more than it saves there).
constexpr std::size_t compress_from_bytes = 64 * 1024;
// About this many bytes per chunk: large enough for deflate, small enough that
// reading part of a dataset does not inflate much beyond it.
constexpr std::size_t chunk_bytes = 1024 * 1024;
// Level 1 deflate without shuffle: cavity meshes repeat each vertex in the
// triangles around it, whole 8-byte values that deflate finds and shuffle
// would scatter (6.6x plain against 2.6x shuffled on the sample's largest
// mesh, bench/results_size_bench.py --levels). Levels 3 and 6 shrink the
// sample's cavities at 512 by a further 8 and 18 % for 20 and 35 % more time
// of the whole save.
constexpr unsigned large_level = 1;

// Chunk extents of about chunk_bytes: trailing axes whole while they fit, then
// part of the next axis, 1 along the axes before it. Each chunk is then one
// contiguous run of the row-major data.
Dims chunk_extents(const Dims& dims, std::size_t element_size) {
  Dims chunk(dims.size(), 1);
  std::size_t bytes = std::max<std::size_t>(element_size, 1);
  for (std::size_t a = dims.size(); a-- > 0;) {
    const std::size_t extent = std::max<hsize_t>(dims[a], 1);
    if (bytes * extent <= chunk_bytes) {
      chunk[a] = extent;
      bytes *= extent;
    } else {
      chunk[a] = std::max<std::size_t>(1, chunk_bytes / bytes);
      break;
    }
  }
  return chunk;
}

Dims dataset_dims(hid_t dataset);

// The chunks of a dataset whose chunk extents have that shape: `axis` the one
// axis cut into pieces (1 before it, whole after it).
struct ChunkGrid {
  Dims dims, chunk;
  std::size_t axis = 0;
  std::size_t element_size = 0;
  std::size_t outer = 1;   // product of dims before axis
  std::size_t pieces = 1;  // chunks along axis
  std::size_t inner = 1;   // elements per index of axis (product of dims after it)

  std::size_t count() const { return outer * pieces; }
  std::size_t chunk_bytes() const { return chunk[axis] * inner * element_size; }
  // First element (row-major) and number of elements of chunk c in the data.
  std::size_t first(std::size_t c) const { return ((c / pieces) * dims[axis] + (c % pieces) * chunk[axis]) * inner; }
  std::size_t length(std::size_t c) const {
    const std::size_t start = (c % pieces) * chunk[axis];
    return std::min<std::size_t>(chunk[axis], dims[axis] - start) * inner;
  }
  Dims offset(std::size_t c) const {
    Dims at(dims.size(), 0);
    std::size_t o = c / pieces;
    for (std::size_t a = axis; a-- > 0;) {
      at[a] = o % dims[a];
      o /= dims[a];
    }
    at[axis] = (c % pieces) * chunk[axis];
    return at;
  }
};

// The grid of `chunk` over `dims`, if its chunks are contiguous runs (always for
// chunk_extents; other writers' chunking may not be).
std::optional<ChunkGrid> chunk_grid(const Dims& dims, const Dims& chunk, std::size_t element_size) {
  if (dims.empty() || chunk.size() != dims.size() || element_count(dims) == 0) return std::nullopt;
  // The last axis the chunks do not span; every axis before it must be cut to 1.
  std::size_t axis = 0;
  for (std::size_t a = 0; a < dims.size(); ++a)
    if (chunk[a] != dims[a]) axis = a;
  for (std::size_t a = 0; a < axis; ++a)
    if (chunk[a] != 1) return std::nullopt;
  if (chunk[axis] == 0 || chunk[axis] > dims[axis]) return std::nullopt;
  ChunkGrid grid{dims, chunk, axis, element_size};
  for (std::size_t a = 0; a < axis; ++a) grid.outer *= dims[a];
  for (std::size_t a = axis + 1; a < dims.size(); ++a) grid.inner *= dims[a];
  grid.pieces = (dims[axis] + chunk[axis] - 1) / chunk[axis];
  return grid;
}

// One compressor per thread and level, one decompressor per thread; made on
// first use, freed with the thread.
libdeflate_compressor* compressor(int level) {
  struct Owned {
    int level = -1;
    libdeflate_compressor* c = nullptr;
    ~Owned() {
      if (c) libdeflate_free_compressor(c);
    }
  };
  thread_local Owned owned;
  if (owned.level != level) {
    if (owned.c) libdeflate_free_compressor(owned.c);
    owned.c = libdeflate_alloc_compressor(level);
    owned.level = owned.c ? level : -1;
  }
  return owned.c;
}

libdeflate_decompressor* decompressor() {
  struct Owned {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~Owned() {
      if (d) libdeflate_free_decompressor(d);
    }
  };
  thread_local Owned owned;
  return owned.d;
}

// Chunks are deflated on all cores in batches of this many (bounded buffers),
// then handed to HDF5 in order on the calling thread (the library is serial).
constexpr std::size_t chunk_batch = 64;

// Writes the chunks of a dataset created with the deflate filter as the filter
// would: zlib streams (libdeflate at `level`), a chunk that does not shrink
// stored as it is with the filter marked skipped. Edge chunks are padded with zeros (the fill
// value) as HDF5 pads them.
void write_chunks(hid_t dataset, const std::string& name, const ChunkGrid& grid, const void* data, int level) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t size = grid.chunk_bytes();
  struct Packed {
    std::vector<unsigned char> data;
    bool compressed = true;
  };
  std::vector<Packed> packed(chunk_batch);
  for (std::size_t begin = 0; begin < grid.count(); begin += chunk_batch) {
    const std::size_t end = std::min(grid.count(), begin + chunk_batch);
    std::atomic<bool> failed{false};
    tbb::parallel_for(begin, end, [&](std::size_t c) {
      Packed& out = packed[c - begin];
      const unsigned char* source = bytes + grid.first(c) * grid.element_size;
      const std::size_t used = grid.length(c) * grid.element_size;
      std::vector<unsigned char> padded;
      if (used < size) {
        padded.assign(size, 0);
        std::memcpy(padded.data(), source, used);
        source = padded.data();
      }
      libdeflate_compressor* codec = compressor(level);
      if (!codec) {
        failed = true;
        return;
      }
      // Output that would not shrink the chunk is not wanted: 0 then.
      out.data.resize(size);
      const std::size_t length = libdeflate_zlib_compress(codec, source, size, out.data.data(), size - 1);
      out.compressed = length > 0;
      if (out.compressed) out.data.resize(length);
      else out.data.assign(source, source + size);
    });
    if (failed) throw Error("HDF5: cannot compress dataset '" + name + "'");
    for (std::size_t c = begin; c < end; ++c) {
      const Packed& chunk = packed[c - begin];
      const Dims offset = grid.offset(c);
      check_status(H5Dwrite_chunk(dataset, H5P_DEFAULT, chunk.compressed ? 0u : 1u, offset.data(), chunk.data.size(),
                                  chunk.data.data()),
                   "write dataset '" + name + "'");
    }
  }
}

// Reads a dataset written by write_chunks (or any file with the same chunk
// shape and deflate as its only filter) with the chunks inflated on all
// cores. False when the dataset is laid out otherwise: the caller reads it the
// ordinary way. A chunk that does not inflate to its size is an Error.
bool read_chunks(hid_t dataset, const std::string& name, hid_t mem_type, std::size_t count, void* out) {
  Handle plist(check(H5Dget_create_plist(dataset), "get the creation properties of '" + name + "'"), H5Pclose);
  if (H5Pget_layout(plist.id()) != H5D_CHUNKED || H5Pget_nfilters(plist.id()) != 1) return false;
  unsigned flags = 0;
  std::size_t values = 0;
  if (H5Pget_filter2(plist.id(), 0, &flags, &values, nullptr, 0, nullptr, nullptr) != H5Z_FILTER_DEFLATE) return false;
  Handle type(check(H5Dget_type(dataset), "get the type of '" + name + "'"), H5Tclose);
  if (H5Tequal(type.id(), mem_type) <= 0) return false;  // conversions go through HDF5
  const Dims dims = dataset_dims(dataset);
  const int rank = H5Pget_chunk(plist.id(), 0, nullptr);
  if (rank != static_cast<int>(dims.size())) return false;
  Dims chunk(dims.size());
  H5Pget_chunk(plist.id(), rank, chunk.data());
  const std::size_t element_size = H5Tget_size(type.id());
  const auto grid = chunk_grid(dims, chunk, element_size);
  if (!grid || element_count(dims) != count) return false;
  const std::size_t size = grid->chunk_bytes();
  const hsize_t file_size = file_size_of(dataset);
  auto* bytes = static_cast<unsigned char*>(out);
  std::vector<std::vector<unsigned char>> raw(chunk_batch);
  std::vector<std::uint32_t> masks(chunk_batch);
  for (std::size_t begin = 0; begin < grid->count(); begin += chunk_batch) {
    const std::size_t end = std::min(grid->count(), begin + chunk_batch);
    for (std::size_t c = begin; c < end; ++c) {
      const Dims offset = grid->offset(c);
      hsize_t stored = 0;
      // An unwritten chunk (fill values) or a size beyond the file: the ordinary read decides.
      if (H5Dget_chunk_storage_size(dataset, offset.data(), &stored) < 0 || stored == 0 || stored > file_size)
        return false;
      raw[c - begin].resize(stored);
      check_status(H5Dread_chunk(dataset, H5P_DEFAULT, offset.data(), &masks[c - begin], raw[c - begin].data()),
                   "read dataset '" + name + "'");
    }
    std::atomic<bool> damaged{false};
    tbb::parallel_for(begin, end, [&](std::size_t c) {
      const auto& in = raw[c - begin];
      unsigned char* target = bytes + grid->first(c) * element_size;
      const std::size_t used = grid->length(c) * element_size;
      if (masks[c - begin] & 1u) {  // stored without deflate
        if (in.size() < used) damaged = true;
        else std::memcpy(target, in.data(), used);
        return;
      }
      std::vector<unsigned char> padded;
      unsigned char* into = target;
      if (used < size) {
        padded.resize(size);
        into = padded.data();
      }
      libdeflate_decompressor* codec = decompressor();
      std::size_t length = 0;
      if (!codec || libdeflate_zlib_decompress(codec, in.data(), in.size(), into, size, &length) != LIBDEFLATE_SUCCESS ||
          length != size) {
        damaged = true;
        return;
      }
      if (into != target) std::memcpy(target, into, used);
    });
    if (damaged) throw Error("HDF5: dataset '" + name + "' holds a damaged chunk");
  }
  return true;
}

// Numeric data of compress_from_bytes or more is compressed in any case;
// `gzip` asks for deflate level 4 in one chunk (small texts).
bool large_numeric(const Dims& dims, std::size_t element_size, bool numeric) {
  return numeric && !dims.empty() && element_count(dims) * element_size >= compress_from_bytes;
}

Handle make_create_plist(const Dims& dims, bool gzip, std::size_t element_size, bool numeric) {
  Handle plist(check(H5Pcreate(H5P_DATASET_CREATE), "create a property list"), H5Pclose);
  if (dims.empty() || element_count(dims) == 0) return plist;
  if (large_numeric(dims, element_size, numeric)) {
    const Dims chunk = chunk_extents(dims, element_size);
    check_status(H5Pset_chunk(plist.id(), static_cast<int>(chunk.size()), chunk.data()), "set chunking");
    check_status(H5Pset_deflate(plist.id(), large_level), "set gzip compression");
  } else if (gzip) {
    check_status(H5Pset_chunk(plist.id(), static_cast<int>(dims.size()), dims.data()), "set chunking");
    check_status(H5Pset_deflate(plist.id(), 4), "set gzip compression");
  }
  return plist;
}

// A variable-length string is a char pointer in memory, so buffers used with this type are arrays
// of char*, not of characters.
Handle utf8_string_type() {
  Handle type(check(H5Tcopy(H5T_C_S1), "copy the string type"), H5Tclose);
  check_status(H5Tset_size(type.id(), H5T_VARIABLE), "set a variable string size");
  check_status(H5Tset_cset(type.id(), H5T_CSET_UTF8), "set UTF-8");
  return type;
}

void write_dataset(hid_t group, const std::string& name, hid_t file_type, hid_t mem_type, const void* data,
                   const Dims& dims, bool gzip) {
  if (element_count(dims) != 0 && data == nullptr) throw Error("HDF5: no data for dataset '" + name + "'");
  Handle space = make_space(dims);
  const bool numeric = H5Tget_class(file_type) == H5T_INTEGER || H5Tget_class(file_type) == H5T_FLOAT;
  Handle plist = make_create_plist(dims, gzip, H5Tget_size(file_type), numeric);
  Handle dataset(check(H5Dcreate2(group, name.c_str(), file_type, space.id(), H5P_DEFAULT, plist.id(), H5P_DEFAULT),
                       "create dataset '" + name + "'"),
                 H5Dclose);
  const auto grid = large_numeric(dims, H5Tget_size(file_type), numeric) && H5Tequal(file_type, mem_type) > 0
                        ? chunk_grid(dims, chunk_extents(dims, H5Tget_size(file_type)), H5Tget_size(file_type))
                        : std::nullopt;
  if (grid) write_chunks(dataset.id(), name, *grid, data, static_cast<int>(large_level));
  else if (element_count(dims) > 0)
    check_status(H5Dwrite(dataset.id(), mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data),
                 "write dataset '" + name + "'");
  notify_write();
}

Handle open_dataset(hid_t group, const std::string& name) {
  return Handle(check(H5Dopen2(group, name.c_str(), H5P_DEFAULT), "open dataset '" + name + "'"), H5Dclose);
}

// The rank comes first because it sizes the vector that HDF5 fills. A scalar has rank 0 and yields
// empty dims, the same convention as in make_space.
Dims dataset_dims(hid_t dataset) {
  Handle space(check(H5Dget_space(dataset), "get a dataspace"), H5Sclose);
  const int rank = H5Sget_simple_extent_ndims(space.id());
  check(rank, "get the rank of a dataspace");
  Dims dims(static_cast<std::size_t>(rank));
  if (rank > 0) check(H5Sget_simple_extent_dims(space.id(), dims.data(), nullptr), "get the extents of a dataspace");
  return dims;
}

template <typename T>
Array<T> read_numeric(hid_t group, const std::string& name, hid_t mem_type) {
  Handle dataset = open_dataset(group, name);
  Handle type(check(H5Dget_type(dataset.id()), "get the type of '" + name + "'"), H5Tclose);
  const auto cls = H5Tget_class(type.id());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT) throw Error("HDF5: dataset '" + name + "' is not numeric");
  Array<T> out;
  out.dims = dataset_dims(dataset.id());
  const std::size_t count = element_count(out.dims);
  check_stored_size(dataset.id(), object_name(group, name), count, H5Tget_size(type.id()));
  out.data.resize(count);
  if (!out.data.empty() && !read_chunks(dataset.id(), name, mem_type, count, out.data.data()))
    check_status(H5Dread(dataset.id(), mem_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, out.data.data()),
                 "read dataset '" + name + "'");
  return out;
}

// The raw bytes of a file through its own driver (a file descriptor, or the
// image of an in-memory file); false when neither is available.
class RawFile {
 public:
  explicit RawFile(hid_t object) {
    file_ = H5Iget_file_id(object);
    if (file_ < 0) return;
    // A file open for writing may hold parts not yet in its bytes (they are
    // in the library's cache); only files read as they are can be checked.
    unsigned intent = 0;
    if (H5Fget_intent(file_, &intent) < 0 || intent != H5F_ACC_RDONLY) return;
    hid_t fapl = H5Fget_access_plist(file_);
    if (fapl < 0) return;
    const hid_t driver = H5Pget_driver(fapl);
    void* handle = nullptr;
    if (H5Fget_vfd_handle(file_, fapl, &handle) >= 0 && handle) {
      if (driver == H5FD_SEC2) fd_ = *static_cast<int*>(handle);
      else if (driver == H5FD_CORE) memory_ = static_cast<const unsigned char*>(handle);
    }
    H5Pclose(fapl);
    hsize_t size = 0;
    if (H5Fget_filesize(file_, &size) >= 0) size_ = size;
    hid_t fcpl = H5Fget_create_plist(file_);
    if (fcpl >= 0) {
      H5Pget_sizes(fcpl, &address_size_, &length_size_);
      hsize_t userblock = 0;
      if (H5Pget_userblock(fcpl, &userblock) >= 0) base_ = userblock;
      H5Pclose(fcpl);
    }
  }
  ~RawFile() {
    if (file_ >= 0) H5Fclose(file_);
  }
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  bool usable() const { return (fd_ >= 0 || memory_) && size_ > 0 && address_size_ <= 8 && length_size_ <= 8; }
  std::size_t address_size() const { return address_size_; }
  std::size_t length_size() const { return length_size_; }
  // `n` bytes at file address `address`; false when they lie outside the file.
  bool read(std::uint64_t address, std::size_t n, unsigned char* out) const {
    const std::uint64_t at = address + base_;
    if (at < address || at > size_ || n > size_ - at) return false;
    if (memory_) {
      std::memcpy(out, memory_ + at, n);
      return true;
    }
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(at + done));
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  hid_t file_ = -1;
  int fd_ = -1;
  const unsigned char* memory_ = nullptr;
  std::uint64_t size_ = 0, base_ = 0;
  std::size_t address_size_ = 8, length_size_ = 8;
};

std::uint64_t little_endian(const unsigned char* p, std::size_t n) {
  std::uint64_t v = 0;
  for (std::size_t k = n; k > 0; --k) v = (v << 8) | p[k - 1];
  return v;
}

// HDF5 1.10 copies a variable-length string from its global heap object with
// the object's own size into a buffer sized by the string's stored length: a
// damaged file where they differ makes the read write past that buffer. The
// stored references of a contiguous dataset are read and every heap object
// they name is checked against the length first (other layouts, and files
// open for writing, are read as they are; they cannot be checked this way).
void check_variable_strings(hid_t dataset, const std::string& name, std::size_t count) {
  if (count == 0) return;
  const haddr_t offset = H5Dget_offset(dataset);
  if (offset == HADDR_UNDEF) return;
  const RawFile raw(dataset);
  if (!raw.usable()) return;
  const std::size_t a = raw.address_size(), l = raw.length_size();
  const std::size_t element = 4 + a + 4;
  auto damaged = [&](const std::string& what) {
    return Error(fmt::format("HDF5: the variable-length strings of '{}' are damaged ({})", name, what));
  };
  std::vector<unsigned char> refs(count * element);
  if (count > std::numeric_limits<std::size_t>::max() / element || !raw.read(offset, refs.size(), refs.data()))
    throw damaged("their references lie outside the file");
  std::map<std::uint64_t, std::map<std::uint64_t, std::uint64_t>> collections;  // address -> index -> size
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* r = refs.data() + i * element;
    const std::uint64_t length = little_endian(r, 4);
    const std::uint64_t address = little_endian(r + 4, a);
    const std::uint64_t index = little_endian(r + 4 + a, 4);
    if (length == 0) continue;  // an empty string reads no heap object
    auto found = collections.find(address);
    if (found == collections.end()) {
      // The collection: "GCOL", version 1, three reserved bytes, its size;
      // then its objects (index, reference count, reserved, size, data
      // padded to eight bytes) up to the free-space object of index 0.
      std::vector<unsigned char> head(8 + l);
      if (!raw.read(address, head.size(), head.data()) || std::memcmp(head.data(), "GCOL", 4) != 0 || head[4] != 1)
        throw damaged(fmt::format("string {} names no heap collection", i));
      const std::uint64_t size = little_endian(head.data() + 8, l);
      if (size < head.size() || size > (std::uint64_t{1} << 32)) throw damaged("a heap collection's size is impossible");
      std::vector<unsigned char> heap(size);
      if (!raw.read(address, heap.size(), heap.data())) throw damaged("a heap collection lies outside the file");
      std::map<std::uint64_t, std::uint64_t> objects;
      std::uint64_t at = head.size();
      while (at + 8 + l <= size) {
        const std::uint64_t object = little_endian(heap.data() + at, 2);
        const std::uint64_t object_size = little_endian(heap.data() + at + 8, l);
        if (object == 0) break;
        const std::uint64_t padded = (object_size + 7) / 8 * 8;
        if (object_size > size || at + 8 + l + padded > size) throw damaged("a heap object runs past its collection");
        objects[object] = object_size;
        at += 8 + l + padded;
      }
      found = collections.emplace(address, std::move(objects)).first;
    }
    const auto object = found->second.find(index);
    if (object == found->second.end()) throw damaged(fmt::format("string {} names a missing heap object", i));
    if (object->second != length)
      throw damaged(fmt::format("string {} is {} bytes long but its heap object holds {}", i, length, object->second));
  }
}

// Reads n strings of a variable- or fixed-length string type from a dataset or attribute.
template <typename ReadFn>
std::vector<std::string> read_string_values(hid_t file_type, std::size_t n, hid_t space, ReadFn read) {
  std::vector<std::string> out;
  out.reserve(n);
  if (H5Tis_variable_str(file_type) > 0) {
    Handle mem = utf8_string_type();
    std::vector<char*> pointers(n, nullptr);
    if (n > 0) {
      check_status(read(mem.id(), pointers.data()), "read variable-length strings");
      // A null pointer stands for a string without a value and becomes an empty one.
      for (char* p : pointers) out.emplace_back(p ? p : "");
      // The characters were allocated by HDF5 during the read; they are copied by now and can be
      // given back. The memory type and the dataspace tell HDF5 where the pointers lie.
      H5Dvlen_reclaim(mem.id(), space, H5P_DEFAULT, pointers.data());
    }
  } else {
    const std::size_t size = H5Tget_size(file_type);
    Handle mem(check(H5Tcopy(H5T_C_S1), "copy the string type"), H5Tclose);
    check_status(H5Tset_size(mem.id(), size), "set a string size");
    // Null padding keeps every byte; a null-terminated memory type of the same
    // size would cut the last character of a full-width value.
    check_status(H5Tset_strpad(mem.id(), H5T_STR_NULLPAD), "set string padding");
    // Takes over the character set of the file type, so the memory type describes the same bytes.
    H5Tset_cset(mem.id(), H5Tget_cset(file_type));
    // The values lie back to back without terminators: with size 4, value 2 occupies bytes 8 to
    // 11.
    std::vector<char> buffer(n * size);
    if (n > 0) check_status(read(mem.id(), buffer.data()), "read fixed-length strings");
    for (std::size_t i = 0; i < n; ++i) {
      std::string s(buffer.data() + i * size, size);
      // Cuts the padding at the first null: "ab" stored in 4 bytes comes back as 2 characters,
      // while "abcd" fills its width and stays whole.
      const auto end = s.find('\0');
      if (end != std::string::npos) s.resize(end);
      out.push_back(std::move(s));
    }
  }
  return out;
}

// A test that answers false instead of throwing. The link is looked up first, but it may still
// point nowhere, as a dangling soft link does; then opening fails and the answer is false as well.
bool object_is(hid_t group, const std::string& name, H5I_type_t type) {
  if (H5Lexists(group, name.c_str(), H5P_DEFAULT) <= 0) return false;
  hid_t object = H5Oopen(group, name.c_str(), H5P_DEFAULT);
  if (object < 0) return false;
  const bool result = H5Iget_type(object) == type;
  H5Oclose(object);
  return result;
}

}  // namespace

// Starts from 1, so empty dims count as one value, the scalar; a single zero extent makes the
// product 0.
std::size_t element_count(const Dims& dims) {
  std::size_t n = 1;
  for (const hsize_t d : dims) {
    // Checks before multiplying. For (2^32, 2^32) the second step finds n = 2^32 above (2^64 - 1)
    // / 2^32 = 2^32 - 1 with a 64-bit size_t, and throws. Zero is excluded from the division.
    if (d != 0 && n > std::numeric_limits<std::size_t>::max() / d)
      throw Error("HDF5: the extents " + dims_text(dims) + " overflow the element count");
    n *= static_cast<std::size_t>(d);
  }
  return n;
}

std::string dims_text(const Dims& dims) {
  std::string text = "(";
  for (std::size_t i = 0; i < dims.size(); ++i) text += (i ? ", " : "") + std::to_string(dims[i]);
  return text + ")";
}

const char* kind_text(ElementKind kind) {
  // There is no default, so a compiler can warn when a new kind lacks its text.
  switch (kind) {
    case ElementKind::Float: return "floats";
    case ElementKind::Integer: return "integers";
    case ElementKind::String: return "texts";
    case ElementKind::Other: break;
  }
  return "other data";
}

void set_write_hook(WriteHook hook) { write_hook = hook; }

void notify_write() {
  if (write_hook) write_hook();
}

// Closes the identifier held so far before taking the other one. The source is marked invalid so
// that only one handle closes it; a self-move must be skipped, or reset would close the very
// identifier being moved.
Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = other.id_;
    closer_ = other.closer_;
    other.id_ = H5I_INVALID_HID;
  }
  return *this;
}

// The result of the close call is ignored, because the destructor runs this and must not throw.
// File::close closes its file itself for that reason and reports the failure. A second reset does
// nothing.
void Handle::reset() {
  if (id_ >= 0 && closer_) closer_(id_);
  id_ = H5I_INVALID_HID;
}

// The name may be a path relative to this group: "a/b" is looked up as "a", then "a/b", and the
// first missing step ends the search. HDF5 errors count as absent.
bool Group::has(const std::string& name) const {
  // H5Lexists needs every intermediate link to exist, so walk a path step by step.
  std::string prefix;
  std::size_t start = 0;
  while (start <= name.size()) {
    const auto slash = name.find('/', start);
    prefix += name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (H5Lexists(id(), prefix.c_str(), H5P_DEFAULT) <= 0) return false;
    if (slash == std::string::npos) return true;
    prefix += '/';
    start = slash + 1;
  }
  return true;
}

// Returns "?" instead of throwing when HDF5 knows no name, so that building a message does not
// raise an error of its own.
std::string Group::path() const {
  const ssize_t length = H5Iget_name(id(), nullptr, 0);
  if (length <= 0) return "?";
  std::string text(static_cast<std::size_t>(length), '\0');
  H5Iget_name(id(), text.data(), text.size() + 1);
  return text;
}

bool Group::has_group(const std::string& name) const { return object_is(id(), name, H5I_GROUP); }
bool Group::has_dataset(const std::string& name) const { return object_is(id(), name, H5I_DATASET); }

// Returns the names in increasing name order, not in order of creation. The list is a copy, so a
// caller may remove members while going through it.
std::vector<std::string> Group::members() const {
  H5G_info_t info;
  check_status(H5Gget_info(id(), &info), "list a group");
  std::vector<std::string> names;
  for (hsize_t i = 0; i < info.nlinks; ++i) {
    // Each name takes two calls: one without a buffer for the length, one to fill a string of that
    // size.
    const ssize_t length = H5Lget_name_by_idx(id(), ".", H5_INDEX_NAME, H5_ITER_INC, i, nullptr, 0, H5P_DEFAULT);
    check(static_cast<hid_t>(length), "read a member name");
    std::string name(static_cast<std::size_t>(length), '\0');
    H5Lget_name_by_idx(id(), ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(), name.size() + 1, H5P_DEFAULT);
    names.push_back(std::move(name));
  }
  return names;
}

Group Group::open_group(const std::string& name) const {
  return Group(Handle(check(H5Gopen2(id(), name.c_str(), H5P_DEFAULT), "open group '" + name + "'"), H5Gclose));
}

// Works on the path text: "/atoms/pos" gives "/atoms", "/atoms" has its only slash at 0 and gives
// "/", and so does "/" itself. The result is opened from the file, as the path is absolute.
Group Group::parent() const {
  const ssize_t length = H5Iget_name(id(), nullptr, 0);
  check(static_cast<hid_t>(length), "get a group name");
  std::string path(static_cast<std::size_t>(length), '\0');
  H5Iget_name(id(), path.data(), path.size() + 1);
  const auto slash = path.rfind('/');
  const std::string parent_path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  Handle file(check(H5Iget_file_id(id()), "get the file of a group"), H5Fclose);
  return Group(Handle(check(H5Gopen2(file.id(), parent_path.c_str(), H5P_DEFAULT), "open group '" + parent_path + "'"),
                      H5Gclose));
}

// Fails when the name is taken. Missing intermediate groups are not created, so a nested path has
// to be built one level at a time.
Group Group::create_group(const std::string& name) {
  Group group(Handle(
      check(H5Gcreate2(id(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT), "create group '" + name + "'"),
      H5Gclose));
  notify_write();
  return group;
}

// If a dataset already has this name, has_group is false and create_group throws; the dataset is
// left untouched.
Group Group::require_group(const std::string& name) {
  return has_group(name) ? open_group(name) : create_group(name);
}

// Deletes the link; the object itself goes when no other link refers to it. The file does not
// necessarily become smaller.
void Group::remove(const std::string& name) {
  if (H5Lexists(id(), name.c_str(), H5P_DEFAULT) > 0) {
    check_status(H5Ldelete(id(), name.c_str(), H5P_DEFAULT), "delete '" + name + "'");
    notify_write();
  }
}

// The destination may belong to another file. It must not yet have a member of this name, or
// H5Ocopy fails.
void Group::copy_member(const std::string& name, Group& destination) const {
  check_status(H5Ocopy(id(), name.c_str(), destination.id(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT),
               "copy '" + name + "'");
  notify_write();
}

// Replaces attributes of the same name on `destination` and leaves its others alone. The copy is
// made one attribute at a time, so an error midway keeps those already written.
void Group::copy_attributes(Group& destination) const {
  H5O_info_t info;
  check_status(H5Oget_info2(id(), &info, H5O_INFO_NUM_ATTRS), "list the attributes of a group");
  for (hsize_t i = 0; i < info.num_attrs; ++i) {
    Handle attribute(check(H5Aopen_by_idx(id(), ".", H5_INDEX_NAME, H5_ITER_INC, i, H5P_DEFAULT, H5P_DEFAULT),
                           "open an attribute"),
                     H5Aclose);
    if (!attribute.valid()) continue;
    const ssize_t length = H5Aget_name(attribute.id(), 0, nullptr);
    check(static_cast<hid_t>(length), "read an attribute name");
    std::string name(static_cast<std::size_t>(length), '\0');
    H5Aget_name(attribute.id(), name.size() + 1, name.data());
    Handle type(check(H5Aget_type(attribute.id()), "get the type of attribute '" + name + "'"), H5Tclose);
    Handle space(check(H5Aget_space(attribute.id()), "get a dataspace"), H5Sclose);
    // Values travel in the machine's native form, while the new attribute is created with the
    // stored type, so its type in the file stays the same.
    Handle memory(check(H5Tget_native_type(type.id(), H5T_DIR_DEFAULT), "get a memory type"), H5Tclose);
    const hssize_t count = H5Sget_simple_extent_npoints(space.id());
    check(static_cast<hid_t>(count), "count the values of attribute '" + name + "'");
    check_attribute_size(attribute.id(), name, static_cast<std::size_t>(count), H5Tget_size(type.id()));
    // Sized by the memory type, whose elements may differ in size from the stored ones.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(count) * H5Tget_size(memory.id()));
    check_status(H5Aread(attribute.id(), memory.id(), buffer.data()), "read attribute '" + name + "'");
    // Variable-length values point into memory HDF5 allocated; give it back
    // whatever the write does.
    struct Reclaim {
      hid_t type, space;
      void* data;
      // This object is declared after the type and dataspace handles and so is destroyed before
      // them, while both identifiers are still open.
      ~Reclaim() { H5Dvlen_reclaim(type, space, H5P_DEFAULT, data); }
    } reclaim{memory.id(), space.id(), buffer.data()};
    // HDF5 cannot create an attribute over an existing one. Removing it only after the read
    // succeeded keeps the old value if the source is unreadable.
    destination.remove_attribute(name);
    Handle copy(check(H5Acreate2(destination.id(), name.c_str(), type.id(), space.id(), H5P_DEFAULT, H5P_DEFAULT),
                      "create attribute '" + name + "'"),
                H5Aclose);
    check_status(H5Awrite(copy.id(), memory.id(), buffer.data()), "write attribute '" + name + "'");
    notify_write();
  }
}

// The span must match the shape exactly: (2, 3) takes 6 values, and empty dims take one. Storage
// is little-endian on any machine, with HDF5 converting from the native layout.
void Group::write(const std::string& name, std::span<const double> data, const Dims& dims, bool gzip) {
  if (data.size() != element_count(dims)) throw Error("HDF5: shape does not match data for '" + name + "'");
  write_dataset(id(), name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, data.data(), dims, gzip);
}

void Group::write(const std::string& name, std::span<const std::int64_t> data, const Dims& dims, bool gzip) {
  if (data.size() != element_count(dims)) throw Error("HDF5: shape does not match data for '" + name + "'");
  write_dataset(id(), name, H5T_STD_I64LE, H5T_NATIVE_INT64, data.data(), dims, gzip);
}

void Group::write(const std::string& name, std::span<const std::int32_t> data, const Dims& dims, bool gzip) {
  if (data.size() != element_count(dims)) throw Error("HDF5: shape does not match data for '" + name + "'");
  write_dataset(id(), name, H5T_STD_I32LE, H5T_NATIVE_INT32, data.data(), dims, gzip);
}

// HDF5 receives pointers into the caller's strings, which must stay unchanged until the write
// returns. Text ends at its first null character, because only the pointer is passed.
void Group::write(const std::string& name, const std::vector<std::string>& data, const Dims& dims, bool gzip) {
  if (data.size() != element_count(dims)) throw Error("HDF5: shape does not match data for '" + name + "'");
  std::vector<const char*> pointers;
  pointers.reserve(data.size());
  for (const auto& s : data) pointers.push_back(s.c_str());
  Handle type = utf8_string_type();
  write_dataset(id(), name, type.id(), type.id(), pointers.empty() ? nullptr : pointers.data(), dims, gzip);
}

// Empty dims select the scalar dataspace, so one value is read from the address.
void Group::write_scalar(const std::string& name, double value) {
  write_dataset(id(), name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, &value, {}, false);
}

void Group::write_scalar(const std::string& name, std::int64_t value) {
  write_dataset(id(), name, H5T_STD_I64LE, H5T_NATIVE_INT64, &value, {}, false);
}

Array<double> Group::read_f64(const std::string& name) const { return read_numeric<double>(id(), name, H5T_NATIVE_DOUBLE); }
// Stored floats are accepted too, and the conversion drops their fraction: 2.7 is read as 2.
Array<std::int64_t> Group::read_i64(const std::string& name) const {
  return read_numeric<std::int64_t>(id(), name, H5T_NATIVE_INT64);
}
Array<std::int32_t> Group::read_i32(const std::string& name) const {
  return read_numeric<std::int32_t>(id(), name, H5T_NATIVE_INT32);
}

Array<std::string> Group::read_strings(const std::string& name) const {
  Handle dataset = open_dataset(id(), name);
  Handle type(check(H5Dget_type(dataset.id()), "get the type of '" + name + "'"), H5Tclose);
  if (H5Tget_class(type.id()) != H5T_STRING) throw Error("HDF5: dataset '" + name + "' does not hold text");
  Handle space(check(H5Dget_space(dataset.id()), "get a dataspace"), H5Sclose);
  Array<std::string> out;
  out.dims = dataset_dims(dataset.id());
  const std::size_t count = element_count(out.dims);
  check_stored_size(dataset.id(), object_name(id(), name), count, H5Tget_size(type.id()));
  if (H5Tis_variable_str(type.id()) > 0) check_variable_strings(dataset.id(), object_name(id(), name), count);
  const hid_t ds = dataset.id();
  out.data = read_string_values(type.id(), count, space.id(), [ds](hid_t mem, void* buffer) {
    return H5Dread(ds, mem, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer);
  });
  return out;
}

// Looks only at the type class and reads no values, so a caller can choose the matching read
// method first. A missing name throws.
ElementKind Group::kind(const std::string& name) const {
  Handle dataset = open_dataset(id(), name);
  Handle type(check(H5Dget_type(dataset.id()), "get the type of '" + name + "'"), H5Tclose);
  switch (H5Tget_class(type.id())) {
    case H5T_FLOAT: return ElementKind::Float;
    case H5T_INTEGER: return ElementKind::Integer;
    case H5T_STRING: return ElementKind::String;
    default: return ElementKind::Other;
  }
}

Dims Group::dims(const std::string& name) const {
  Handle dataset = open_dataset(id(), name);
  return dataset_dims(dataset.id());
}

bool Group::has_attribute(const std::string& name) const { return H5Aexists(id(), name.c_str()) > 0; }

// Does nothing for an absent name, which lets the setters call it unconditionally.
void Group::remove_attribute(const std::string& name) {
  if (has_attribute(name)) check_status(H5Adelete(id(), name.c_str()), "delete attribute '" + name + "'");
}

void Group::set_attribute(const std::string& name, const std::string& value) {
  // The old attribute goes first because its name must be free and its type may differ. If a later
  // step throws, the attribute is missing.
  remove_attribute(name);
  Handle type = utf8_string_type();
  Handle space = make_space({});
  Handle attribute(check(H5Acreate2(id(), name.c_str(), type.id(), space.id(), H5P_DEFAULT, H5P_DEFAULT),
                         "create attribute '" + name + "'"),
                   H5Aclose);
  const char* pointer = value.c_str();
  // For a variable-length string HDF5 expects the address of the char pointer, not the pointer
  // itself.
  check_status(H5Awrite(attribute.id(), type.id(), &pointer), "write attribute '" + name + "'");
  notify_write();
}

void Group::set_attribute(const std::string& name, std::int64_t value) {
  remove_attribute(name);
  Handle space = make_space({});
  Handle attribute(check(H5Acreate2(id(), name.c_str(), H5T_STD_I64LE, space.id(), H5P_DEFAULT, H5P_DEFAULT),
                         "create attribute '" + name + "'"),
                   H5Aclose);
  check_status(H5Awrite(attribute.id(), H5T_NATIVE_INT64, &value), "write attribute '" + name + "'");
  notify_write();
}

void Group::set_attribute(const std::string& name, double value) {
  remove_attribute(name);
  Handle space = make_space({});
  Handle attribute(check(H5Acreate2(id(), name.c_str(), H5T_IEEE_F64LE, space.id(), H5P_DEFAULT, H5P_DEFAULT),
                         "create attribute '" + name + "'"),
                   H5Aclose);
  check_status(H5Awrite(attribute.id(), H5T_NATIVE_DOUBLE, &value), "write attribute '" + name + "'");
  notify_write();
}

std::string Group::string_attribute(const std::string& name) const {
  Handle attribute(check(H5Aopen(id(), name.c_str(), H5P_DEFAULT), "open attribute '" + name + "'"), H5Aclose);
  Handle type(check(H5Aget_type(attribute.id()), "get the type of attribute '" + name + "'"), H5Tclose);
  if (H5Tget_class(type.id()) != H5T_STRING) throw Error("HDF5: attribute '" + name + "' does not hold text");
  Handle space(check(H5Aget_space(attribute.id()), "get a dataspace"), H5Sclose);
  const hssize_t n = H5Sget_simple_extent_npoints(space.id());
  // An attribute without values has no front element to return below.
  if (n < 1) throw Error("HDF5: attribute '" + name + "' is empty");
  check_attribute_size(attribute.id(), name, static_cast<std::size_t>(n), H5Tget_size(type.id()));
  const hid_t attr = attribute.id();
  auto values = read_string_values(type.id(), static_cast<std::size_t>(n), space.id(),
                                   [attr](hid_t mem, void* buffer) { return H5Aread(attr, mem, buffer); });
  // An attribute with several strings yields its first.
  return values.front();
}

std::int64_t Group::integer_attribute(const std::string& name) const {
  Handle attribute(check(H5Aopen(id(), name.c_str(), H5P_DEFAULT), "open attribute '" + name + "'"), H5Aclose);
  Handle type(check(H5Aget_type(attribute.id()), "get the type of attribute '" + name + "'"), H5Tclose);
  const auto cls = H5Tget_class(type.id());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT) throw Error("HDF5: attribute '" + name + "' is not numeric");
  Handle space(check(H5Aget_space(attribute.id()), "get a dataspace"), H5Sclose);
  // Counts values, not dimensions, so an array of one element passes as well. This bounds the read
  // to the single variable below; a stored float is converted to an integer.
  if (H5Sget_simple_extent_npoints(space.id()) != 1) throw Error("HDF5: attribute '" + name + "' is not a scalar");
  std::int64_t value = 0;
  check_status(H5Aread(attribute.id(), H5T_NATIVE_INT64, &value), "read attribute '" + name + "'");
  return value;
}

double Group::double_attribute(const std::string& name) const {
  Handle attribute(check(H5Aopen(id(), name.c_str(), H5P_DEFAULT), "open attribute '" + name + "'"), H5Aclose);
  Handle type(check(H5Aget_type(attribute.id()), "get the type of attribute '" + name + "'"), H5Tclose);
  const auto cls = H5Tget_class(type.id());
  if (cls != H5T_INTEGER && cls != H5T_FLOAT) throw Error("HDF5: attribute '" + name + "' is not numeric");
  Handle space(check(H5Aget_space(attribute.id()), "get a dataspace"), H5Sclose);
  if (H5Sget_simple_extent_npoints(space.id()) != 1) throw Error("HDF5: attribute '" + name + "' is not a scalar");
  double value = 0;
  check_status(H5Aread(attribute.id(), H5T_NATIVE_DOUBLE, &value), "read attribute '" + name + "'");
  return value;
}

File File::create(const std::filesystem::path& path) {
  File file;
  file.file_ = Handle(check(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT),
                            "create file '" + path.string() + "'"),
                      H5Fclose);
  file.root_ = Group(Handle(check(H5Gopen2(file.file_.id(), "/", H5P_DEFAULT), "open the root group"), H5Gclose));
  file.written_ = path;
  return file;
}

File File::create_in_memory(const std::string& name) {
  Handle access(check(H5Pcreate(H5P_FILE_ACCESS), "create file access properties"), H5Pclose);
  check_status(H5Pset_fapl_core(access.id(), 1 << 20, 0), "keep a file in memory");
  File file;
  file.file_ = Handle(check(H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.id()),
                            "create the in-memory file '" + name + "'"),
                      H5Fclose);
  file.root_ = Group(Handle(check(H5Gopen2(file.file_.id(), "/", H5P_DEFAULT), "open the root group"), H5Gclose));
  return file;
}

File File::open(const std::filesystem::path& path, Mode mode) {
  if (!std::filesystem::is_regular_file(path)) throw Error("HDF5: no file '" + path.string() + "'");
  File file;
  file.file_ = Handle(check(H5Fopen(path.c_str(), mode == Mode::ReadOnly ? H5F_ACC_RDONLY : H5F_ACC_RDWR, H5P_DEFAULT),
                            "open file '" + path.string() + "'"),
                      H5Fclose);
  file.root_ = Group(Handle(check(H5Gopen2(file.file_.id(), "/", H5P_DEFAULT), "open the root group"), H5Gclose));
  if (mode == Mode::ReadWrite) file.written_ = path;
  return file;
}

File File::create_in_memory() {
  Handle access(check(H5Pcreate(H5P_FILE_ACCESS), "create a property list"), H5Pclose);
  check_status(H5Pset_fapl_core(access.id(), 64 << 10, false), "set the in-memory file driver");
  // HDF5 takes two files of one name for the same file: each gets its own.
  static std::atomic<unsigned long> count{0};
  const std::string name = fmt::format("in-memory-{}.hdf5", count++);
  File file;
  file.file_ = Handle(check(H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.id()),
                            "create an in-memory file"),
                      H5Fclose);
  file.root_ = Group(Handle(check(H5Gopen2(file.file_.id(), "/", H5P_DEFAULT), "open the root group"), H5Gclose));
  return file;
}

std::uintmax_t File::size() const {
  hsize_t size = 0;
  check_status(H5Fget_filesize(file_.id(), &size), "get the size of a file");
  return size;
}

bool File::is_hdf5(const std::filesystem::path& path) {
  // With the error code, a path that cannot be examined gives false instead of an exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  return H5Fis_hdf5(path.c_str()) > 0;
}

// Pushes buffered changes out while the file stays open; after close it does nothing.
void File::flush() {
  if (file_.valid()) check_status(H5Fflush(file_.id(), H5F_SCOPE_GLOBAL), "flush a file");
}

void File::close() {
  root_ = Group();
  if (file_.valid()) {
    // The handle is spent whatever the outcome; do not close it twice.
    const herr_t status = H5Fclose(file_.release());
    check_status(status, "close a file");
    if (!written_.empty()) remember_sound_file(written_);
  }
}

}  // namespace vitrel::core::h5
