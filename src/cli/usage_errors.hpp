#pragma once
// Command-line mistakes reported as one line that names what was wrong (the
// unknown command or option, with the nearest valid spelling), and the exit
// codes every command follows.
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace vitrel::cli {

inline constexpr int success_exit_code = 0;
inline constexpr int failure_exit_code = 1;
inline constexpr int usage_exit_code = 2;

// Footer of every --help page.
std::string exit_code_help();

// Prints the parse failure (or the help page CLI11 signals as an "error") and
// returns the exit code: 0 for --help, usage_exit_code for every mistake.
int report_parse_error(CLI::App& app, const CLI::ParseError& error);

// CLI11 prints a range's bounds with std::to_string, so the limits of a double
// come out as 309 digits: "Value x not in range LO to HI" becomes "must be a
// number from LO to HI, got 'x'" (bounds as %g; a side without limit is left
// out). Any other text is returned as it is.
std::string readable_range(const std::string& text);

// CLI11's refusal of a value outside a set ("--type: gutman not in {guttman,king}")
// as "--type: 'gutman' is not one of guttman, king; did you mean 'guttman'?".
std::string readable_choice(const std::string& text);

// Edit distance counting an exchange of two neighbouring letters as one edit.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The candidate closest to `word` when it is close enough to be a typing
// mistake (about one edit in three letters), else "".
std::string nearest_spelling(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace vitrel::cli
