#pragma once
// Checks of option values whose refusals read as a person would say them
// (CLI11's own ranges print the limits of a double: 309 digits).
#include <CLI/CLI.hpp>

namespace vitrel::cli {

// A whole number that fits an int, 0 or more (--frame): "must be a whole number
// from 0 to 2147483647, got 'abc'".
const CLI::Validator& non_negative_integer();

}  // namespace vitrel::cli
