#pragma once
// A small RAII layer over the HDF5 C API. Every HDF5 access of the program goes
// through it: files, groups, datasets (scalar or N-D; f64, i64, i32 and
// variable-length UTF-8 text; optional gzip) and attributes. Failures throw
// h5::Error; the library's own error stack printing is switched off.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <hdf5.h>

namespace vitrel::core::h5 {

class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Owns one HDF5 identifier and closes it with the matching H5*close.
class Handle {
 public:
  using Closer = herr_t (*)(hid_t);
  Handle() = default;
  Handle(hid_t id, Closer closer) : id_(id), closer_(closer) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : id_(other.id_), closer_(other.closer_) { other.id_ = H5I_INVALID_HID; }
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  hid_t id() const { return id_; }
  bool valid() const { return id_ >= 0; }
  void reset();
  hid_t release() {  // gives up ownership without closing
    const hid_t id = id_;
    id_ = H5I_INVALID_HID;
    return id;
  }

 private:
  hid_t id_ = H5I_INVALID_HID;
  Closer closer_ = nullptr;
};

using Dims = std::vector<hsize_t>;  // empty = scalar

// Product of the extents; Error when it does not fit in memory's address range
// (a damaged or hostile file can declare (2^32, 2^32)).
std::size_t element_count(const Dims& dims);
// "(2, 3)", "()" for a scalar.
std::string dims_text(const Dims& dims);

// Called after every change this layer makes to a file (dataset, group,
// attribute, copy, deletion). Tests install one to stop a process at a chosen
// moment of a save; nothing else sets it.
using WriteHook = void (*)();
void set_write_hook(WriteHook hook);
void notify_write();

template <typename T>
struct Array {
  std::vector<T> data;  // row-major
  Dims dims;            // empty for a scalar
  std::size_t size() const { return data.size(); }
  bool is_scalar() const { return dims.empty(); }
};

enum class ElementKind { Float, Integer, String, Other };
const char* kind_text(ElementKind kind);  // "floats", "integers", "texts", "other data"

class Group {
 public:
  Group() = default;
  explicit Group(Handle handle) : handle_(std::move(handle)) {}
  hid_t id() const { return handle_.id(); }
  std::string path() const;  // "/atoms", for messages

  bool has(const std::string& name) const;  // a direct member (group or dataset)
  bool has_group(const std::string& name) const;
  bool has_dataset(const std::string& name) const;
  std::vector<std::string> members() const;

  Group open_group(const std::string& name) const;
  // The group this one is a member of (the root is its own parent).
  Group parent() const;
  Group create_group(const std::string& name);
  Group require_group(const std::string& name);  // open or create
  void remove(const std::string& name);          // no-op when absent
  // Copies a member (with everything below it and its attributes) into
  // `destination` under the same name, as stored: types, chunks, compression.
  void copy_member(const std::string& name, Group& destination) const;
  // Copies this group's own attributes onto `destination`.
  void copy_attributes(Group& destination) const;

  // Datasets. Reads check the declared size against the bytes the file stores
  // for the dataset (and the file's size) before anything is allocated.
  // Numbers of 64 KiB or more are stored deflated in chunks of about 1 MiB
  // (names, types, shapes and values as without). `gzip` compresses
  // with deflate level 4 whatever the size (chunked).
  void write(const std::string& name, std::span<const double> data, const Dims& dims, bool gzip = false);
  void write(const std::string& name, std::span<const std::int64_t> data, const Dims& dims, bool gzip = false);
  void write(const std::string& name, std::span<const std::int32_t> data, const Dims& dims, bool gzip = false);
  void write(const std::string& name, const std::vector<std::string>& data, const Dims& dims, bool gzip = false);
  void write_scalar(const std::string& name, double value);
  void write_scalar(const std::string& name, std::int64_t value);

  Array<double> read_f64(const std::string& name) const;  // converts from any numeric type
  Array<std::int64_t> read_i64(const std::string& name) const;
  Array<std::int32_t> read_i32(const std::string& name) const;
  Array<std::string> read_strings(const std::string& name) const;  // variable or fixed length
  ElementKind kind(const std::string& name) const;
  Dims dims(const std::string& name) const;

  // Attributes of this group.
  bool has_attribute(const std::string& name) const;
  void remove_attribute(const std::string& name);
  void set_attribute(const std::string& name, const std::string& value);
  void set_attribute(const std::string& name, std::int64_t value);
  void set_attribute(const std::string& name, double value);
  std::string string_attribute(const std::string& name) const;
  std::int64_t integer_attribute(const std::string& name) const;
  double double_attribute(const std::string& name) const;

 private:
  Handle handle_;
};

class File {
 public:
  enum class Mode { ReadOnly, ReadWrite };
  // Creates (truncating any existing file) or opens a file.
  static File create(const std::filesystem::path& path);
  static File open(const std::filesystem::path& path, Mode mode);
  // A file that lives in memory only (nothing is written to disk): to learn
  // how many bytes some content takes before writing it to a real file.
  static File create_in_memory();
  // A file held in memory only under that name, gone when closed.
  static File create_in_memory(const std::string& name);
  // True when the path is a readable HDF5 file.
  static bool is_hdf5(const std::filesystem::path& path);

  Group& root() { return root_; }
  const Group& root() const { return root_; }
  void flush();
  // A file created or opened for writing is remembered as sound once closed
  // (core/file_vetting.hpp): this process wrote it.
  void close();
  // Bytes the file takes (for one in memory: would take on disk).
  std::uintmax_t size() const;

 private:
  Handle file_;
  Group root_;
  std::filesystem::path written_;
};

}  // namespace vitrel::core::h5
