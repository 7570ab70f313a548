/*
 * Checks the kind and the extents of an HDF5 dataset before its values are loaded, and turns
 * mismatches into errors that name the dataset by its full path. The typed readers go through one
 * helper, which looks at existence, then kind, then shape; only after that are the values fetched.
 * The scalar readers pick a shape first and then use the list readers, so they report the same
 * errors.
 */
#include "core/hdf5_layout.hpp"

#include <fmt/format.h>

namespace vitrel::core::h5 {

namespace {

// Extents in parentheses for error messages, with the wildcard spelled out: {any, 3} gives "(any,
// 3)".
std::string shape_text(const Dims& shape) {
  std::string text = "(";
  for (std::size_t i = 0; i < shape.size(); ++i)
    text += (i ? ", " : "") + (shape[i] == any ? std::string("any") : std::to_string(shape[i]));
  return text + ")";
}

// The root group's path already ends in a slash, so it is handled apart; otherwise the name would
// come out as "//name".
std::string full_name(const Group& group, const std::string& name) {
  const std::string path = group.path();
  return path == "/" ? "/" + name : path + "/" + name;
}

// The rank must agree before extents are compared, which also keeps the indexing of shape in
// range. With shape {any, 3}, dims {5, 3} match while {5, 4} and {5} do not.
bool matches(const Dims& dims, const Dims& shape) {
  if (dims.size() != shape.size()) return false;
  for (std::size_t i = 0; i < dims.size(); ++i)
    if (shape[i] != any && dims[i] != shape[i]) return false;
  return true;
}

Dims checked(const Group& group, const std::string& name, ElementKind kind, bool numbers_accepted,
             const Dims& shape) {
  if (!group.has_dataset(name)) throw Error(fmt::format("HDF5: dataset '{}' is missing", full_name(group, name)));
  const ElementKind found = group.kind(name);
  // Integers pass in place of the wanted kind only when the caller can convert them, as
  // read_floats does.
  const bool kind_ok = found == kind || (numbers_accepted && found == ElementKind::Integer);
  if (!kind_ok)
    throw Error(fmt::format("HDF5: dataset '{}' holds {} where {} are expected", full_name(group, name),
                            kind_text(found), kind_text(kind)));
  Dims dims = group.dims(name);
  if (!matches(dims, shape))
    throw Error(fmt::format("HDF5: dataset '{}' has the shape {} where {} is expected", full_name(group, name),
                            dims_text(dims), shape_text(shape)));
  element_count(dims);  // refuses extents whose product overflows
  return dims;
}

}  // namespace

Dims expect(const Group& group, const std::string& name, ElementKind kind, const Dims& shape) {
  return checked(group, name, kind, false, shape);
}

std::vector<double> read_floats(const Group& group, const std::string& name, const Dims& shape, Dims* dims) {
  const Dims found = checked(group, name, ElementKind::Float, true, shape);
  if (dims) *dims = found;
  return group.read_f64(name).data;
}

std::vector<std::int64_t> read_integers(const Group& group, const std::string& name, const Dims& shape,
                                        Dims* dims) {
  // An empty list has no values whose kind could matter, so a Float dataset of extent 0 is taken
  // as no integers. This applies only if the caller allows length 0; with shape {3} the same
  // dataset goes on to checked and fails there on its kind.
  if (shape.size() == 1 && group.has_dataset(name) && group.kind(name) == ElementKind::Float &&
      group.dims(name) == Dims{0} && (shape[0] == any || shape[0] == 0)) {
    if (dims) *dims = Dims{0};
    return {};
  }
  const Dims found = checked(group, name, ElementKind::Integer, false, shape);
  if (dims) *dims = found;
  return group.read_i64(name).data;
}

std::vector<std::string> read_texts(const Group& group, const std::string& name, const Dims& shape, Dims* dims) {
  const Dims found = checked(group, name, ElementKind::String, false, shape);
  if (dims) *dims = found;
  return group.read_strings(name).data;
}

double read_float_scalar(const Group& group, const std::string& name) {
  // Rank 0 is asked for only when the dataset has it. Otherwise {1} is expected, so a missing
  // dataset or a longer list is reported by checked, and at(0) has one value to return.
  const Dims shape = group.has_dataset(name) && group.dims(name).empty() ? Dims{} : Dims{1};
  return read_floats(group, name, shape).at(0);
}

std::int64_t read_integer_scalar(const Group& group, const std::string& name) {
  const Dims shape = group.has_dataset(name) && group.dims(name).empty() ? Dims{} : Dims{1};
  return read_integers(group, name, shape).at(0);
}

void check_range(std::int64_t value, std::int64_t lowest, std::int64_t highest, const std::string& what) {
  if (value < lowest || value > highest)
    throw Error(fmt::format("HDF5: {} is {}, outside {} ... {}", what, value, lowest, highest));
}

}  // namespace vitrel::core::h5
