#pragma once
// Reads of a file layout we do not trust: every dataset is checked for its kind
// and its extents against what the layout says before its values are read, and
// the errors name the dataset and what was wrong with it.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/hdf5.hpp"

namespace vitrel::core::h5 {

// An extent of an expected shape that may take any value.
inline constexpr hsize_t any = std::numeric_limits<hsize_t>::max();

// The dataset's extents when it exists, holds `kind` and has the rank and the
// fixed extents of `shape`; Error otherwise.
Dims expect(const Group& group, const std::string& name, ElementKind kind, const Dims& shape);

// Numbers as doubles; integers are accepted and converted.
std::vector<double> read_floats(const Group& group, const std::string& name, const Dims& shape,
                                Dims* dims = nullptr);
// Integers only. A one-dimensional list also accepts the empty f64 (0) dataset
// that stands for an empty list.
std::vector<std::int64_t> read_integers(const Group& group, const std::string& name, const Dims& shape,
                                        Dims* dims = nullptr);
std::vector<std::string> read_texts(const Group& group, const std::string& name, const Dims& shape,
                                    Dims* dims = nullptr);
// A scalar or a one-element dataset.
double read_float_scalar(const Group& group, const std::string& name);
std::int64_t read_integer_scalar(const Group& group, const std::string& name);

// Error unless lowest <= value <= highest; `what` says whose value it is.
void check_range(std::int64_t value, std::int64_t lowest, std::int64_t highest, const std::string& what);

}  // namespace vitrel::core::h5
