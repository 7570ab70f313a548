#pragma once
// Text forms of numbers shared by cell strings, text exports and HDF5 texts.
#include <optional>
#include <string>
#include <string_view>

namespace vitrel::util {

// Shortest decimal text that reads back to the same double, written exactly as
// Python's repr(float): "17.0", "-0.0", "8.5", "1e-05", "1e+16", "inf", "nan".
std::string repr_double(double value);

// Strict parsers for whole tokens (surrounding white space allowed); absent on
// anything else, including overflow and trailing garbage.
std::optional<double> parse_double(std::string_view text);
std::optional<long long> parse_integer(std::string_view text);

}  // namespace vitrel::util
