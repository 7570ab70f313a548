/*
 * Turns an option's text into a pass or a worded refusal; CLI11 takes an empty string as a pass.
 */
#include "cli/validators.hpp"

#include <charconv>
#include <climits>
#include <string>

#include <fmt/format.h>

namespace vitrel::cli {

const CLI::Validator& non_negative_integer() {
  static const CLI::Validator validator(
      [](std::string& text) -> std::string {
        long long value = -1;
        const char* end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        // `stop == end` refuses trailing characters, as in "3x". The wider long long lets
        // 2147483648 parse and then fail the INT_MAX bound.
        if (error == std::errc() && stop == end && value >= 0 && value <= INT_MAX) return {};
        return fmt::format("must be a whole number from 0 to {}, got '{}'", INT_MAX, text);
      },
      "NONNEGATIVE");
  return validator;
}

}  // namespace vitrel::cli
