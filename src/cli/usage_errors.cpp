/*
 * Turns a CLI11 parse failure into a single message on stderr and an exit code. The reporter finds
 * the command that was being read, picks a description from the leftover arguments and the type of
 * the error, and passes it through two rewriters that tidy range and set refusals. Several
 * descriptions are recovered by matching CLI11's English wording, so each of those falls back to
 * the original text when the pattern is absent. Spelling hints for commands, options and set
 * values share one edit distance search.
 */
#include "cli/usage_errors.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace vitrel::cli {

namespace {

// A lone "-" does not count as an option, but a negative number such as "-5" does.
bool is_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// "--frmae=3" names the option "--frmae".
std::string option_name(const std::string& arg) { return arg.substr(0, arg.find('=')); }

// CLI11 keeps names without their dashes, so they are put back here. Positional arguments have
// neither long nor short names and add nothing.
std::vector<std::string> option_spellings(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
    for (const auto& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::vector<std::string> command_names(const CLI::App& app) {
  std::vector<std::string> names;
  // Passing a filter, even one that accepts everything, makes CLI11 list all defined subcommands.
  // The call without arguments gives only those that were parsed, which is what report_parse_error
  // uses.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
    names.push_back(command->get_name());
  return names;
}

// Returns a ready suffix, or nothing when no candidate is close, so callers can append it
// unconditionally.
std::string did_you_mean(std::string_view word, const std::vector<std::string>& candidates) {
  const std::string nearest = nearest_spelling(word, candidates);
  return nearest.empty() ? std::string() : fmt::format("; did you mean '{}'?", nearest);
}

std::string upper(std::string text) {
  // The cast to unsigned char is required: toupper is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// What an option's value must be, from its CLI11 type name ("INT:NONNEGATIVE").
std::string value_kind(const CLI::Option* option) {
  // A null option gives an empty type name and so ends at "a value". The rfind(..., 0) == 0 tests
  // check prefixes, which is why "INT:NONNEGATIVE" still counts as a whole number.
  const std::string type = option ? upper(option->get_type_name()) : std::string();
  if (type.rfind("INT", 0) == 0 || type.rfind("UINT", 0) == 0) return "a whole number";
  if (type.rfind("FLOAT", 0) == 0) return "a number";
  return "a value";
}

// What a person needs to hear, for the command that was being read (null: the
// program itself, before any command).
std::string describe(const CLI::App& app, const CLI::App* command, const CLI::ParseError& error) {
  // `true` also collects the leftovers of subcommands, so arguments the command could not place
  // are seen here.
  const std::vector<std::string> left = app.remaining(true);
  const auto unknown_option = std::find_if(left.begin(), left.end(), is_option);
  if (!command) {
    // The first word without a dash is taken for the command and outranks unknown options: "rigns
    // --type king" complains about "rigns" and suggests "rings".
    const auto word = std::find_if_not(left.begin(), left.end(), is_option);
    if (word != left.end())
      return fmt::format("unknown command '{}'{}", *word, did_you_mean(*word, command_names(app)));
    if (unknown_option != left.end()) {
      const std::string name = option_name(*unknown_option);
      return fmt::format("unknown option '{}'{}", name, did_you_mean(name, option_spellings(app)));
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error))
      return fmt::format("a command is required: {}", fmt::join(command_names(app), ", "));
    return error.what();
  }
  // An unknown option first: it is often why something else seems missing
  // (CLI11 checks required arguments before leftovers).
  if (unknown_option != left.end()) {
    const std::string name = option_name(*unknown_option);
    return fmt::format("unknown option '{}'{}", name, did_you_mean(name, option_spellings(*command)));
  }
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    // Unknown options were handled above, so what is left here are plain words. The separator
    // closes and reopens the quotes: 'b' 'c'.
    return fmt::format("unexpected argument{} '{}'", left.size() == 1 ? "" : "s", fmt::join(left, "' '"));
  }
  if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    // "file is required": a missing positional argument, named as the usage line shows it.
    const std::string text = error.what();
    const auto end = text.find(" is required");
    if (end != std::string::npos) {
      const CLI::Option* option = command->get_option_no_throw(text.substr(0, end));
      // No long and no short name means the argument is positional. A missing named option, such
      // as --type, keeps CLI11's own sentence.
      if (option && option->get_lnames().empty() && option->get_snames().empty())
        return fmt::format("missing {} ({})", upper(text.substr(0, end)), option->get_description());
    }
    return text;
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error)) {
    // "Could not convert: --dr = abc" -> "--dr must be a number, got 'abc'".
    const std::string text = error.what();
    const std::string head = "Could not convert: ";
    // The first " = " splits name from value, so a value that contains " = " itself stays whole.
    const auto equals = text.find(" = ");
    if (text.rfind(head, 0) == 0 && equals != std::string::npos) {
      const std::string name = text.substr(head.size(), equals - head.size());
      const std::string value = text.substr(equals + 3);
      return fmt::format("{} must be {}, got '{}'", name, value_kind(command->get_option_no_throw(name)), value);
    }
    return text;
  }
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    // "--frame: 1 required INT:NONNEGATIVE missing", "--frame: At Most 1 required but received 2".
    const std::string text = error.what();
    const auto colon = text.find(": ");
    if (colon == std::string::npos) return text;
    const std::string name = text.substr(0, colon), rest = text.substr(colon + 2);
    const std::string missing = " missing";
    // Tests for the ending " missing": "1 required INT:NONNEGATIVE missing" becomes "--frame needs
    // a whole number".
    if (rest.size() > missing.size() && rest.compare(rest.size() - missing.size(), missing.size(), missing) == 0)
      return fmt::format("{} needs {}", name, value_kind(command->get_option_no_throw(name)));
    unsigned most = 0, received = 0;
    // Both numbers must be read for the sentence to match; with 1 and 2 the result is "--frame
    // takes 1 value, got 2 (given more than once?)".
    if (std::sscanf(rest.c_str(), "At Most %u required but received %u", &most, &received) == 2)
      return fmt::format("{} takes {} value{}, got {} (given more than once?)", name, most, most == 1 ? "" : "s",
                         received);
    return text;
  }
  return error.what();
}

}  // namespace

std::string readable_range(const std::string& text) {
  const std::string value_word = "Value ", range_word = " not in range ";
  const auto range = text.find(range_word);
  // Searches backwards from the range words, so the nearest "Value " is used and any text before
  // it, such as "--dr: ", is kept as the prefix of the result.
  const auto value = range == std::string::npos ? std::string::npos : text.rfind(value_word, range);
  if (value == std::string::npos) return text;
  const std::string input = text.substr(value + value_word.size(), range - value - value_word.size());
  const char* bounds = text.c_str() + range + range_word.size();
  char* end = nullptr;
  const double low = std::strtod(bounds, &end);
  // `end` equal to the start means strtod read no number. After the second strtod it points just
  // past the upper bound, and whatever follows is appended to the result.
  if (end == bounds || std::string_view(end).substr(0, 4) != " to ") return text;
  const char* high_start = end + 4;
  const double high = std::strtod(high_start, &end);
  if (end == high_start) return text;
  // The limits of a double stand for "no limit on that side".
  const bool no_low = low <= -1e300, no_high = high >= 1e300;
  const std::string rule = no_low && no_high ? std::string("must be a number")
                           : no_high         ? fmt::format("must be a number of at least {:g}", low)
                           : no_low          ? fmt::format("must be a number of at most {:g}", high)
                                             : fmt::format("must be a number from {:g} to {:g}", low, high);
  return text.substr(0, value) + fmt::format("{}, got '{}'", rule, input) + end;
}

std::string readable_choice(const std::string& text) {
  // CLI11's IsMember: "--type: gutman not in {guttman,king}".
  const std::string word = " not in {";
  const auto at = text.find(word);
  const auto colon = at == std::string::npos ? std::string::npos : text.rfind(": ", at);
  // The middle test covers ": not in {", where the colon touches the searched words and no value
  // lies between them; the length computed next would wrap around as an unsigned number.
  if (colon == std::string::npos || at < colon + 2 || text.back() != '}') return text;
  const std::string value = text.substr(colon + 2, at - colon - 2);
  std::vector<std::string> choices;
  const std::string list = text.substr(at + word.size(), text.size() - at - word.size() - 1);
  // The comma position is capped at the list's length, so the last choice is taken too and the
  // loop then ends. For "guttman,king" (12 characters) start goes 0, 8, 13.
  for (std::size_t start = 0; start <= list.size();) {
    const auto comma = std::min(list.find(',', start), list.size());
    choices.push_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return fmt::format("{}: '{}' is not one of {}{}", text.substr(0, colon), value, fmt::join(choices, ", "),
                     did_you_mean(value, choices));
}

std::string exit_code_help() {
  // The 130 is written out in the text, so it has to be kept equal to interrupted_exit_code by
  // hand.
  return fmt::format(
      "Exit codes: {} success; {} failure (the message says what went wrong, a refused value included); {} usage "
      "error (unknown command or option, missing argument, value not of the option's type); 130 interrupted "
      "(Ctrl+C).",
      success_exit_code, failure_exit_code, usage_exit_code);
}

int report_parse_error(CLI::App& app, const CLI::ParseError& error) {
  // --help and --help-all arrive as parse "errors" with the success code.
  if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(error);
  const CLI::App* command = nullptr;
  // Follows the first parsed subcommand down to the deepest one; `command` stays null if parsing
  // failed before any command was recognised.
  for (auto parsed = app.get_subcommands(); !parsed.empty(); parsed = parsed.front()->get_subcommands())
    command = parsed.front();
  const std::string program = command ? "vitrel-cli " + command->get_name() : std::string("vitrel-cli");
  // Pushes out pending normal output first, so it appears ahead of the message when both streams
  // go to one terminal.
  std::fflush(stdout);
  const std::string text = readable_choice(readable_range(describe(app, command, error)));
  fmt::print(stderr, "{}: {}\nRun '{} --help' for {}.\n", program, text, program,
             command ? "its arguments and options" : "the commands");
  return usage_exit_code;
}

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the dynamic programme: the transposition looks two back.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  // The row for an empty `a`: reaching the first j letters of `b` takes j insertions.
  std::iota(previous.begin(), previous.end(), std::size_t{0});
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      // Exchanged neighbours cost one step from two rows back, so "frmae" to "frame" is 1 where
      // substitutions alone give 2. The bounds on i and j keep `before` from being read until it
      // holds a real row.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    // The two swaps rotate the rows without copying. The finished row ends up in `previous`, which
    // is why the result is read from there, and `current` gets an old row that the next pass
    // overwrites.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::string nearest_spelling(std::string_view word, const std::vector<std::string>& candidates) {
  // Leading dashes are not letters the user mistyped: "--frmae" is one edit from "--frame".
  const auto letters = [](std::string_view s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); };
  const std::string_view typed = letters(word);
  if (typed.size() < 2) return {};  // one letter is no spelling: "-x" is not a mistyped "-h"
  // One edit for up to 5 letters, two for 6 to 8, three for 9 to 11.
  const std::size_t allowed = std::max<std::size_t>(1, typed.size() / 3);
  std::string best;
  // Starting one above the limit lets the strict comparison below reject anything too far away;
  // among equally close candidates the first one wins.
  std::size_t best_distance = allowed + 1;
  for (const auto& candidate : candidates) {
    const std::size_t distance = edit_distance(typed, letters(candidate));
    if (distance < best_distance) best = candidate, best_distance = distance;
  }
  return best;
}

}  // namespace vitrel::cli
