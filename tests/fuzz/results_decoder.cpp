/*
 * Turns raw fuzz bytes into an HDF5 file with hostile content. The first byte chooses an empty
 * file or a copy of the template; then each operation takes a byte that selects it and more bytes
 * for its path, element type, shape and values. All of them draw from one shared Bytes cursor, so
 * the order of reads and the table sizes form the input format: changing either makes saved inputs
 * decode differently. A failed HDF5 call ends at most its own operation, and the next one carries
 * on.
 */
#include "results_decoder.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <hdf5.h>

#include "core/analysis_groups.hpp"
#include "core/hdf5.hpp"
#include "results_template.hpp"

namespace vitrel::fuzz {

namespace {

using core::h5::Handle;

// Reads the input front to back; past the end every read gives zero.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  bool empty() const { return position_ >= data_.size(); }
  std::uint8_t u8() { return empty() ? 0 : static_cast<std::uint8_t>(data_[position_++]); }
  std::uint64_t u64() {
    std::uint64_t value = 0;
    // Assembles the value lowest byte first on any host: the bytes 01 02 followed by the end of
    // the input give 0x0201, or 513.
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{u8()} << (8 * i);
    return value;
  }
  // Consumes eight bytes, not four, and keeps the low half.
  std::uint32_t u32() { return static_cast<std::uint32_t>(u64() & 0xffffffffu); }
  // Stops at the end of the input, so the result can be shorter than n; it is not padded with
  // zeros.
  std::string take(std::size_t n) {
    std::string out;
    while (n-- > 0 && !empty()) out.push_back(static_cast<char>(u8()));
    return out;
  }

 private:
  std::string_view data_;
  std::size_t position_ = 0;
};

// ---------------------------------------------------------------------------
// Where: the groups the readers open and the names they look for in each.

struct Place {
  // Path without a leading slash; an empty string is the root group.
  std::string group;
  // Must not be empty once the table is built, since member_path takes a byte modulo its size.
  std::vector<std::string> members;
};

const std::vector<std::string>& cavity_members() {
  static const std::vector<std::string> names = {
      "volumes",      "surface_areas",       "triangles0",      "triangles1",    "triangles2",
      "mass_centers", "squared_gyration_radii", "asphericities", "acylindricities", "anisotropies",
      "characteristic_radii", "cyclic_area_indices", "centers", "multicavities0", "multicavities1"};
  return names;
}

// The structure, ring, cavity and cache places name extra members on purpose
// (a third triangle list, centres in a cavity group); the groups of the other
// analyses come from the table, with the members the template holds.
std::vector<Place> make_places() {
  // Collected apart from the table because the analysis loop below adds one name per analysis to
  // it.
  std::vector<std::string> root = {"name", "version", "critical_domains", "atoms", "original_data", "rings_guttman",
                                   "rings_king", "rings_primitive", "cavity_setting", "domains", "surface_cavities",
                                   "center_cavities"};
  std::vector<Place> all = {
      {"", {}},
      {"atoms",
       {"positions", "radii", "elements", "volume", "volume_origin", "periodic_boundary", "bond_lengths", "frame0",
        "frame1"}},
      {"original_data", {"file_name", "structure_text"}},
      {"rings_guttman", {"indexes"}},
      {"rings_king", {"indexes"}},
      {"rings_primitive", {"indexes"}},
      {"cavity_setting", {"resolution", "cutoff_radii"}},
      {"domains", cavity_members()},
      {"surface_cavities", cavity_members()},
      {"center_cavities", cavity_members()},
  };
  // Calls the lambda once per analysis with a tag whose nested type carries the name, so an
  // analysis added to RecordAnalyses gets its place here without an edit.
  core::RecordAnalyses::for_each([&](auto a) {
    using A = typename decltype(a)::type;
    root.push_back(A::name);
    all.push_back({A::name, analysis_group_members(A::name)});
  });
  root.insert(root.end(), {"info", "results"});
  // The root entry was created with no members as a placeholder; it must stay first in the list
  // for this assignment to reach it.
  all.front().members = std::move(root);
  all.insert(all.end(), {
      {"info", {"resolution64", "resolution0"}},
      {"info/resolution64", {"domains", "surface_cavities", "center_cavities"}},
      {"atoms/frame0", {"positions", "radii", "elements", "bond_lengths"}},
      {"results/frame0/resolution64", {"domains", "surface_cavities", "center_cavities"}},
      {"results/frame0/resolution64/domains", cavity_members()},
      {"results/frame0/resolution64/surface_cavities", cavity_members()},
  });
  return all;
}

const std::vector<Place>& places() {
  static const std::vector<Place> all = make_places();
  return all;
}

const std::vector<std::string> attribute_groups = {
    "",        "atoms",           "atoms/frame0", "info", "domains", "surface_cavities", "center_cavities",
    "results/frame0/resolution64/domains", "results/frame0/resolution64/center_cavities"};
const std::vector<std::string> attribute_names = {"timestamp", "number",      "num_frames", "volume",
                                                  "sourcefile", "spheres",     "step_length", "grid_radii"};

// A member path; names that end in a number (triangles0, frame0, resolution64)
// sometimes get another one, negative or huge.
std::string member_path(Bytes& in) {
  // Three bytes are always used: place, member and the chance of a new number.
  const Place& place = places()[in.u8() % places().size()];
  std::string name = place.members[in.u8() % place.members.size()];
  // A byte of 0xe0 or more, 32 values in 256, swaps the number. The loop relies on a non-digit
  // ahead of it, since back() on an empty string is undefined.
  if (in.u8() >= 0xe0 && std::isdigit(static_cast<unsigned char>(name.back()))) {
    while (std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
    // The signed cast gives negative numbers: resolution64 with 0xffffffff becomes resolution-1.
    name += std::to_string(static_cast<std::int32_t>(in.u32()));
  }
  return place.group.empty() ? name : place.group + "/" + name;
}

// ---------------------------------------------------------------------------
// What: element types, shapes and values.

enum class Kind { F64, F32, F64BE, I64, I32, I16BE, I8, U64, U8, VarUtf8, VarAscii, Fixed, Enum, Compound, Opaque, Bitfield };
// Must equal the number of enumerators in Kind, because make_type casts a byte modulo this count
// to Kind.
constexpr int kind_count = 16;

// Owns the HDF5 type that is stored in the file. For strings and the non-numeric kinds,
// write_values also uses it as the memory type.
struct ElementType {
  Kind kind;
  Handle type;
};

// Predefined types can be neither changed nor closed, so each element type gets its own copy,
// which the handle closes.
Handle copy_type(hid_t type) { return Handle(H5Tcopy(type), H5Tclose); }

ElementType make_type(Bytes& in) {
  const auto kind = static_cast<Kind>(in.u8() % kind_count);
  switch (kind) {
    case Kind::F64: return {kind, copy_type(H5T_IEEE_F64LE)};
    case Kind::F32: return {kind, copy_type(H5T_IEEE_F32LE)};
    case Kind::F64BE: return {kind, copy_type(H5T_IEEE_F64BE)};
    case Kind::I64: return {kind, copy_type(H5T_STD_I64LE)};
    case Kind::I32: return {kind, copy_type(H5T_STD_I32LE)};
    case Kind::I16BE: return {kind, copy_type(H5T_STD_I16BE)};
    case Kind::I8: return {kind, copy_type(H5T_STD_I8LE)};
    case Kind::U64: return {kind, copy_type(H5T_STD_U64LE)};
    case Kind::U8: return {kind, copy_type(H5T_STD_U8LE)};
    case Kind::VarUtf8:
    case Kind::VarAscii: {
      Handle type = copy_type(H5T_C_S1);
      // Makes each element a pointer to a C string, which is why write_values passes an array of
      // pointers for these kinds.
      H5Tset_size(type.id(), H5T_VARIABLE);
      H5Tset_cset(type.id(), kind == Kind::VarUtf8 ? H5T_CSET_UTF8 : H5T_CSET_ASCII);
      return {kind, std::move(type)};
    }
    case Kind::Fixed: {
      Handle type = copy_type(H5T_C_S1);
      // Gives 1 to 40 bytes, as HDF5 refuses a string size of 0. The byte after it picks the
      // padding.
      H5Tset_size(type.id(), 1 + in.u8() % 40);
      const H5T_str_t pads[] = {H5T_STR_NULLTERM, H5T_STR_NULLPAD, H5T_STR_SPACEPAD};
      H5Tset_strpad(type.id(), pads[in.u8() % 3]);
      return {kind, std::move(type)};
    }
    case Kind::Enum: {
      Handle type(H5Tenum_create(H5T_NATIVE_INT), H5Tclose);
      const int a = 0, b = 1;
      H5Tenum_insert(type.id(), "A", &a);
      H5Tenum_insert(type.id(), "B", &b);
      return {kind, std::move(type)};
    }
    case Kind::Compound: {
      // An 8-byte double at offset 0 and an 8-byte integer at offset 8 fill the 16 bytes without a
      // gap.
      Handle type(H5Tcreate(H5T_COMPOUND, 16), H5Tclose);
      H5Tinsert(type.id(), "value", 0, H5T_NATIVE_DOUBLE);
      H5Tinsert(type.id(), "index", 8, H5T_NATIVE_INT64);
      return {kind, std::move(type)};
    }
    case Kind::Opaque: return {kind, Handle(H5Tcreate(H5T_OPAQUE, 4), H5Tclose)};
    case Kind::Bitfield: return {kind, copy_type(H5T_STD_B8LE)};
  }
  // The switch returns for each Kind; this gives the function a return value on the remaining
  // path.
  return {Kind::F64, copy_type(H5T_IEEE_F64LE)};
}

// Depends on the order of Kind: the numeric types come first and U8 is the last of them.
bool is_numeric(Kind kind) { return kind <= Kind::U8; }
bool is_variable_string(Kind kind) { return kind == Kind::VarUtf8 || kind == Kind::VarAscii; }

struct Shape {
  bool null = false;  // H5S_NULL: a dataset without any element
  core::h5::Dims dims;
  bool absurd = false;         // too large to write; left unallocated
  // Product of the dimensions, 1 for a scalar and 0 for a null space. It may have wrapped when
  // absurd is set, so check that flag first.
  hsize_t elements = 1;
};

// Largest element count that gets values. At 8 bytes per number this caps a numeric buffer at 32
// KiB.
constexpr hsize_t written_limit = 4096;

// A first byte of 0xf8 or more gives a null space; otherwise it gives a rank of 0 to 4. Each
// dimension is 0 to 9, or one of the huge sizes from 0xe8 up. For the bytes 2, 3, 0xe8 the rank is
// 2 and the dimensions are 3 and 65536 (232 % 8 is 0), so 196608 elements make the shape absurd.
Shape make_shape(Bytes& in) {
  static constexpr hsize_t absurd_sizes[] = {hsize_t{1} << 16, hsize_t{1} << 24, (hsize_t{1} << 31) - 1,
                                             hsize_t{1} << 31, (hsize_t{1} << 32) + 1, hsize_t{1} << 40,
                                             hsize_t{1} << 50, hsize_t{1} << 62};
  Shape shape;
  const std::uint8_t r = in.u8();
  if (r >= 0xf8) {
    shape.null = true;
    shape.elements = 0;
    return shape;
  }
  const int rank = r % 5;
  for (int k = 0; k < rank; ++k) {
    const std::uint8_t d = in.u8();
    const hsize_t dim = d >= 0xe8 ? absurd_sizes[d % 8] : d % 10;
    shape.dims.push_back(dim);
    // Tested by division before multiplying, because a wrapped product can look small: 2^62 times
    // 2^62 wraps to 0 and would pass the limit below. The zero check avoids dividing by 0.
    if (dim != 0 && shape.elements > std::numeric_limits<hsize_t>::max() / dim) shape.absurd = true;
    shape.elements *= dim;
  }
  if (shape.elements > written_limit) shape.absurd = true;
  return shape;
}

Handle make_space(const Shape& shape) {
  // Has to come before the scalar case, as a null shape has no dimensions either.
  if (shape.null) return Handle(H5Screate(H5S_NULL), H5Sclose);
  if (shape.dims.empty()) return Handle(H5Screate(H5S_SCALAR), H5Sclose);
  return Handle(H5Screate_simple(static_cast<int>(shape.dims.size()), shape.dims.data(), nullptr), H5Sclose);
}

// Mixes ordinary values with ones that strain conversions: infinities, NaN, negative zero, a
// subnormal, the limits of a 32-bit integer, and 1e19, which no signed 64-bit integer can hold.
const double special_values[] = {0.0,
                                 -1.0,
                                 1.0,
                                 2.0,
                                 3.0,
                                 6.0,
                                 64.0,
                                 -0.0,
                                 0.5,
                                 1.8,
                                 10.0,
                                 1e308,
                                 -1e308,
                                 1e-308,
                                 5e-324,
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN(),
                                 2147483647.0,
                                 -2147483648.0,
                                 4294967296.0,
                                 9.2233720368547758e18,
                                 -9.2233720368547758e18,
                                 1e19,
                                 1e9,
                                 1e12};

double special_value(Bytes& in) { return special_values[in.u8() % std::size(special_values)]; }

// Holds plausible texts next to broken ones. The last has 300 characters, more than the 40 bytes a
// Fixed type can have, so it is cut there and stays whole in variable strings.
const std::vector<std::string>& text_values() {
  static const std::vector<std::string> texts = {
      "",
      "Si",
      "O",
      "H",
      "Xx",
      "atom",
      "CUB 10.0",
      "ORT 10 12 14",
      "TRI 10 10 10 1.5707963 1.5707963 1.5707963",
      "MON 10 11 12 1.7",
      "TET 10 12",
      "RHO 10 1.2",
      "HEX 10 12",
      "NON",
      "CUB 1e308",
      "CUB 0",
      "CUB -5",
      "CUB nan",
      "TRI 1e-300 1e-300 1e-300 0 0 0",
      "ORT 1e-320 1 1",
      "1.8",
      "-1",
      "nan",
      "inf",
      "1e308",
      "2024-01-02 03:04:05",
      "2024-01-02 03:04:05.250000",
      "9999-99-99 99:99:99",
      "Si-O-Si",
      "Si-O",
      "---",
      "vitrelkit",
      "0.7.1",
      "ring.xyz",
      std::string(300, 'A'),
  };
  return texts;
}

std::string text_value(Bytes& in) {
  const std::uint8_t k = in.u8();
  // Three quarters of the byte values choose from the list. From 0xc0 up, the low six bits are a
  // length of 0 to 63: 0xc5 takes the next 5 bytes.
  if (k < 0xc0) return text_values()[k % text_values().size()];
  return in.take(k & 0x3f);  // raw bytes: invalid UTF-8, embedded NULs
}

// Fills `count` elements of the type and hands the memory type and buffer to
// `write` (H5Dwrite or H5Awrite).
bool write_values(Bytes& in, const ElementType& element, hsize_t count,
                  const std::function<herr_t(hid_t, const void*)>& write) {
  // Takes no bytes from the input, so the next operation starts right after the shape and storage
  // choices.
  if (count == 0) return true;
  if (is_numeric(element.kind)) {
    // One mode for all elements: small integers from -128 to 127, special values, raw double bits,
    // or 64-bit integers. HDF5 converts from the memory type to the stored type during the write.
    const std::uint8_t mode = in.u8() % 4;
    // Kept apart from the double modes because a double cannot represent each integer above 2^53.
    if (mode == 3) {  // exact 64-bit integers
      std::vector<std::int64_t> values(count);
      for (auto& v : values) v = static_cast<std::int64_t>(in.u64());
      return write(H5T_NATIVE_INT64, values.data()) >= 0;
    }
    std::vector<double> values(count);
    for (auto& v : values) {
      if (mode == 0) {
        v = static_cast<std::int8_t>(in.u8());
      } else if (mode == 1) {
        v = special_value(in);
      } else {
        const std::uint64_t bits = in.u64();
        // Copying the bits reaches any double, NaNs with odd payloads included, without breaking
        // the aliasing rules.
        std::memcpy(&v, &bits, sizeof v);
      }
    }
    return write(H5T_NATIVE_DOUBLE, values.data()) >= 0;
  }
  if (is_variable_string(element.kind)) {
    // Sized in advance and never resized, so the pointers from c_str() stay valid until the write.
    // HDF5 reads these as C strings, so an embedded NUL ends the stored text.
    std::vector<std::string> texts(count);
    std::vector<const char*> pointers(count);
    for (hsize_t i = 0; i < count; ++i) {
      texts[i] = text_value(in);
      pointers[i] = texts[i].c_str();
    }
    return write(element.type.id(), pointers.data()) >= 0;
  }
  // Fixed strings and the types our readers never expect: bytes as they come.
  const std::size_t size = H5Tget_size(element.type.id());
  // Starts as zeros so that short texts are padded: Si in a 5-byte type is followed by three NULs.
  // A longer text is cut to the size and then has no terminator.
  std::string buffer(count * size, '\0');
  if (element.kind == Kind::Fixed) {
    for (hsize_t i = 0; i < count; ++i) {
      const std::string text = text_value(in);
      std::memcpy(buffer.data() + i * size, text.data(), std::min(size, text.size()));
    }
  } else {
    for (char& c : buffer) c = static_cast<char>(in.u8());
  }
  return write(element.type.id(), buffer.data()) >= 0;
}

// ---------------------------------------------------------------------------
// The operations.

bool link_exists(hid_t file, const std::string& path) {
  // H5Lexists fails when a parent is missing, so each prefix is tested in turn: atoms,
  // atoms/frame0, atoms/frame0/radii. Absence and failure both count as missing. Only the link
  // itself is tested at the end, so a soft link with no target still exists.
  std::string prefix;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    prefix += path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (H5Lexists(file, prefix.c_str(), H5P_DEFAULT) <= 0) return false;
    if (slash == std::string::npos) return true;
    prefix += '/';
    start = slash + 1;
  }
}

void remove_link(hid_t file, const std::string& path) {
  // The put operations need this first, as HDF5 refuses to create a link under a name already
  // taken.
  if (link_exists(file, path)) H5Ldelete(file, path.c_str(), H5P_DEFAULT);
}

// Lets one create call make the missing parents too, for example results/frame0/resolution64 in a
// file that began empty.
Handle intermediate_groups() {
  Handle lcpl(H5Pcreate(H5P_LINK_CREATE), H5Pclose);
  H5Pset_create_intermediate_group(lcpl.id(), 1);
  return lcpl;
}

void put_dataset(hid_t file, Bytes& in) {
  const std::string path = member_path(in);
  const ElementType element = make_type(in);
  const Shape shape = make_shape(in);
  // Bit 1 asks for chunks, bit 2 for compression of those chunks, and bit 4 for a fill value on
  // numeric types.
  const std::uint8_t storage = in.u8();
  Handle space = make_space(shape);
  Handle dcpl(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
  // Keeps times out of the object header, so the dataset does not depend on when the input runs.
  H5Pset_obj_track_times(dcpl.id(), false);
  // Null and scalar spaces have no dimensions to split into chunks, so they are excluded even when
  // the bit is set.
  const bool chunked = !shape.null && !shape.dims.empty() && (shape.absurd || (storage & 1));
  if (chunked) {
    // Unlimited maximum sizes let a dimension of 0 have chunks; the declared
    // size is never allocated, reads see the fill value.
    std::vector<hsize_t> chunk, maximum(shape.dims.size(), H5S_UNLIMITED);
    // A chunk side must be at least 1: dimensions of 0, 5 and 65536 give sides of 1, 5 and 8. At
    // rank 4 a chunk thus has at most 4096 elements.
    for (hsize_t d : shape.dims) chunk.push_back(std::clamp<hsize_t>(d, 1, 8));
    space = Handle(H5Screate_simple(static_cast<int>(shape.dims.size()), shape.dims.data(), maximum.data()),
                   H5Sclose);
    H5Pset_chunk(dcpl.id(), static_cast<int>(chunk.size()), chunk.data());
    if (storage & 2) H5Pset_deflate(dcpl.id(), 1);
  }
  // Limited to numbers because the fill is passed as a double, which HDF5 converts to the element
  // type.
  if (is_numeric(element.kind) && (storage & 4)) {
    const double fill = special_value(in);
    H5Pset_fill_value(dcpl.id(), H5T_NATIVE_DOUBLE, &fill);
  }
  // The old member goes before the new one is created, so it stays missing if the creation fails.
  remove_link(file, path);
  Handle lcpl = intermediate_groups();
  Handle dataset(H5Dcreate2(file, path.c_str(), element.type.id(), space.id(), lcpl.id(), dcpl.id(), H5P_DEFAULT),
                 H5Dclose);
  // Nothing is written for these shapes, so no value bytes are consumed.
  if (!dataset.valid() || shape.absurd || shape.null) return;
  write_values(in, element, shape.elements, [&](hid_t memory, const void* buffer) {
    return H5Dwrite(dataset.id(), memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer);
  });
}

void put_attribute(hid_t file, Bytes& in) {
  const std::string& group = attribute_groups[in.u8() % attribute_groups.size()];
  const std::string& name = attribute_names[in.u8() % attribute_names.size()];
  const ElementType element = make_type(in);
  const Shape shape = make_shape(in);
  if (shape.absurd) return;  // attributes are stored whole; HDF5 refuses such sizes
  const std::string object_path = group.empty() ? "/" : group;
  // Creates a missing group so that the attribute has an object to sit on, even in a file that
  // began empty.
  if (!group.empty() && !link_exists(file, group)) {
    Handle lcpl = intermediate_groups();
    Handle created(H5Gcreate2(file, group.c_str(), lcpl.id(), H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
  }
  // Opens an object of any kind, because an earlier operation may have put a dataset where the
  // group was. A soft link without a target gives an invalid handle.
  Handle object(H5Oopen(file, object_path.c_str(), H5P_DEFAULT), H5Oclose);
  if (!object.valid()) return;
  // An attribute cannot be created over one of the same name, so the template's or an earlier one
  // is deleted first.
  if (H5Aexists(object.id(), name.c_str()) > 0) H5Adelete(object.id(), name.c_str());
  Handle space = make_space(shape);
  Handle attribute(H5Acreate2(object.id(), name.c_str(), element.type.id(), space.id(), H5P_DEFAULT, H5P_DEFAULT),
                   H5Aclose);
  // A null space holds no value to write, but the attribute itself remains.
  if (!attribute.valid() || shape.null) return;
  write_values(in, element, shape.elements,
               [&](hid_t memory, const void* buffer) { return H5Awrite(attribute.id(), memory, buffer); });
}

// Puts an empty group at any member path, including those where a reader looks for a dataset.
void put_group(hid_t file, Bytes& in) {
  const std::string path = member_path(in);
  remove_link(file, path);
  Handle lcpl = intermediate_groups();
  Handle group(H5Gcreate2(file, path.c_str(), lcpl.id(), H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
}

void put_soft_link(hid_t file, Bytes& in) {
  // The link's own path is read before its target; both come from the same tables, so links often
  // lead to names the readers know.
  const std::string path = member_path(in);
  // The target may be missing, a dataset where a group is expected, or the link itself.
  const std::string target = "/" + member_path(in);
  remove_link(file, path);
  Handle lcpl = intermediate_groups();
  H5Lcreate_soft(target.c_str(), file, path.c_str(), lcpl.id(), H5P_DEFAULT);
}

// Does nothing when the member is absent, but its path bytes are consumed all the same.
void delete_member(hid_t file, Bytes& in) { remove_link(file, member_path(in)); }

// Bounds the work per input; bytes left after the last operation are ignored.
constexpr int operation_limit = 64;

}  // namespace

void decode_results_file(std::string_view bytes, const std::filesystem::path& path) {
  Bytes in(bytes);
  const std::uint8_t flags = in.u8();
  Handle file;
  if (flags & 1) {
    file = Handle(H5Fcreate(path.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
  } else {
    const std::string& base = results_template();
    {
      // The inner scope closes and flushes the stream before HDF5 opens the file; without it the
      // library could see an incomplete template.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(base.data(), static_cast<std::streamsize>(base.size()));
    }
    file = Handle(H5Fopen(path.c_str(), H5F_ACC_RDWR, H5P_DEFAULT), H5Fclose);
  }
  if (!file.valid()) return;
  // An operation begun on the last byte still completes, with zeros for the rest. A final byte of
  // 0 calls put_dataset, which picks the root member name, a 64-bit float, a scalar shape and the
  // value 0.
  for (int n = 0; n < operation_limit && !in.empty(); ++n) {
    // The remainders 0 to 3 fall to the default case. The file handle is local, so the file is
    // closed on return, before a target reads it.
    switch (in.u8() % 8) {  // half of the operations write a dataset
      case 4: delete_member(file.id(), in); break;
      case 5: put_attribute(file.id(), in); break;
      case 6: put_group(file.id(), in); break;
      case 7: put_soft_link(file.id(), in); break;
      default: put_dataset(file.id(), in); break;
    }
  }
}

}  // namespace vitrel::fuzz
