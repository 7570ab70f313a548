// vitrel-cli's parse failures: the nearest spelling, readable ranges, and the
// one-line report with exit code 2, on a small command line of its own.
#include <CLI/CLI.hpp>

#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/usage_errors.hpp"

using namespace vitrel::cli;

TEST(CliUsageErrors, EditDistanceCountsAnExchangeOfNeighboursAsOneEdit) {
  struct Case {
    const char *a, *b;
    std::size_t distance;
  };
  // Turning frmae into frame exchanges one neighbouring pair, so it costs 1. In the restricted
  // form an exchanged pair may not be edited again: abc to ca would cost 2 by dropping b and
  // swapping the rest, but here it costs 3.
  const Case cases[] = {
      {"", "abc", 3}, {"abc", "abc", 0}, {"kitten", "sitting", 3},  // the textbook pair
      {"frmae", "frame", 1}, {"ab", "ba", 1}, {"abc", "ca", 3},     // restricted: no edit of a moved pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance);
    // The distance must not depend on which word is the typed one, so each pair is measured both
    // ways.
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance);
  }
}

TEST(CliUsageErrors, NearestSpellingOnlyForLikelyTypingMistakes) {
  const std::vector<std::string> commands{"info", "convert", "results", "rings", "cavities", "coord"};
  const std::vector<std::string> options{"--frame", "--elements", "--resolution", "--help", "-h"};
  // An empty nearest means that no suggestion may be made. The candidates are a pointer so that
  // each case can pick the commands or the options.
  struct Case {
    const char* word;
    const std::vector<std::string>* candidates;
    const char* nearest;
  };
  // A suggestion needs more than a small distance: -x is one edit away from -h and still gets
  // none, as a single edit changes half of so short a word. Missing letters, exchanged neighbours
  // and a forgotten dash in longer words are all recognised.
  const Case cases[] = {
      {"infi", &commands, "info"},       {"ifno", &commands, "info"},       {"cavitie", &commands, "cavities"},
      {"ring", &commands, "rings"},      {"frobnicate", &commands, ""},     {"x", &commands, ""},
      {"--frmae", &options, "--frame"},  {"--resolutoin", &options, "--resolution"},
      {"-frame", &options, "--frame"},   {"--colour", &options, ""},        {"--", &options, ""},
      {"-x", &options, ""},              {"--dt", &options, ""},            {"--elemnts", &options, "--elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(nearest_spelling(c.word, *c.candidates), c.nearest);
  }
}

TEST(CliUsageErrors, RangesPrintBoundsAPersonReads) {
  // CLI11 prints an open end of a range as the largest double, written out by to_string with all
  // its digits. Building the text the same way keeps the cases equal to what the library really
  // produces.
  const std::string huge = std::to_string(std::numeric_limits<double>::max());
  struct Case {
    std::string text, expected;
  };
  // A bound of that size means no limit on its side: one of them leaves "at least" or "at most",
  // and two leave just "a number". Trailing zeros go, so 0.001000 reads 0.001. Texts without a
  // complete range pass through unchanged.
  const Case cases[] = {
      {"--frame: Value abc not in range 0.000000 to " + huge, "--frame: must be a number of at least 0, got 'abc'"},
      {"--dr: Value 20 not in range 0.001000 to 10.000000", "--dr: must be a number from 0.001 to 10, got '20'"},
      {"--x: Value 5 not in range -" + huge + " to 2.500000", "--x: must be a number of at most 2.5, got '5'"},
      {"--x: Value 5 not in range -" + huge + " to " + huge, "--x: must be a number, got '5'"},
      {"--type: gutman not in {guttman,king}", "--type: gutman not in {guttman,king}"},
      {"Value 3 not in range of nothing", "Value 3 not in range of nothing"},
  };
  for (const Case& c : cases) EXPECT_EQ(readable_range(c.text), c.expected);
}

TEST(CliUsageErrors, ChoicesAreListedWithTheNearestOne) {
  struct Case {
    std::string text, expected;
  };
  // Between the colon and "not in" stands the typed value. With two spaces it is empty and is
  // shown as ''; with one space there is no place for a value, so the text stays as it is. The
  // same goes for a list without its closing brace.
  const Case cases[] = {
      {"--type: gutman not in {guttman,king,primitive}",
       "--type: 'gutman' is not one of guttman, king, primitive; did you mean 'guttman'?"},
      {"--type: hexagon not in {guttman,king}", "--type: 'hexagon' is not one of guttman, king"},
      {"--type:  not in {a}", "--type: '' is not one of a"},  // an empty value
      {"--type: not in {a}", "--type: not in {a}"},
      {"--frame: must be a whole number", "--frame: must be a whole number"},
      {"--x: y not in {a,b", "--x: y not in {a,b"},
  };
  for (const Case& c : cases) EXPECT_EQ(readable_choice(c.text), c.expected);
}

// A miniature vitrel-cli: what the report says for each kind of mistake.
TEST(CliUsageErrors, ReportNamesTheMistakeAndExitsWithTwo) {
  // The first line is matched as a part of the output line. Its text up to the first colon also
  // serves as the name of the program or command in the expected help hint.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string first_line;
  };
  // The same wrong value is reported differently depending on the option. --dr has a range check,
  // so x is answered with the allowed range, while --bins has no check and fails only when x is
  // converted to an integer.
  const Case cases[] = {
      {{}, 2, "vitrel-cli: a command is required: info, pdf"},
      {{"ifno"}, 2, "vitrel-cli: unknown command 'ifno'; did you mean 'info'?"},
      {{"--quiet"}, 2, "vitrel-cli: unknown option '--quiet'"},
      {{"info"}, 2, "vitrel-cli info: missing FILE (Structure file)"},
      {{"info", "--fram", "2"}, 2, "vitrel-cli info: unknown option '--fram'; did you mean '--frame'?"},
      {{"info", "a.xyz", "b.xyz", "c.xyz"}, 2, "vitrel-cli info: unexpected arguments 'b.xyz' 'c.xyz'"},
      {{"info", "a.xyz", "--frame", "-1"}, 2, "vitrel-cli info: --frame: must be a number of at least 0, got '-1'"},
      {{"pdf", "a.xyz", "--dr", "20"}, 2, "vitrel-cli pdf: --dr: must be a number from 0.001 to 10, got '20'"},
      {{"pdf", "a.xyz", "--dr", "x"}, 2, "vitrel-cli pdf: --dr: must be a number from 0.001 to 10, got 'x'"},
      {{"pdf", "a.xyz", "--bins", "x"}, 2, "vitrel-cli pdf: --bins must be a whole number, got 'x'"},
      {{"pdf", "a.xyz", "--dr"}, 2, "vitrel-cli pdf: --dr needs a number"},
      {{"info", "a.xyz", "--frame", "1", "--frame", "2"}, 2,
       "vitrel-cli info: --frame takes 1 value, got 2 (given more than once?)"},
      {{"pdf", "a.xyz", "--kind", "xray_qs"}, 2,
       "vitrel-cli pdf: --kind: 'xray_qs' is not one of neutron_sq, xray_sq; did you mean 'xray_sq'?"},
      {{"pdf", "--help"}, 0, "Pair functions"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Built anew for each case, because a CLI::App keeps the results of its last parse.
    CLI::App app{"vitrel-cli"};
    // Exactly one subcommand is demanded, which is what turns the empty command line of the first
    // case into an error.
    app.require_subcommand(1);
    std::string file;
    // The options hold references to these variables, so they have to live until parsing is over.
    int frame = 0, bins = 0;
    double dr = 0.05;
    auto* info = app.add_subcommand("info", "Structure summary");
    info->add_option("file", file, "Structure file")->required();
    info->add_option("--frame", frame)->check(CLI::NonNegativeNumber);
    auto* pdf = app.add_subcommand("pdf", "Pair functions");
    pdf->add_option("file", file, "Structure file")->required();
    pdf->add_option("--dr", dr)->check(CLI::Range(0.001, 10.0));
    pdf->add_option("--bins", bins);
    std::string kind;
    pdf->add_option("--kind", kind)->check(CLI::IsMember({"neutron_sq", "xray_sq"}));
    std::vector<std::string> args(c.args.rbegin(), c.args.rend());  // CLI11 takes them reversed
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Neither of the expected codes, so a command line that parses without an exception fails the
    // comparison below.
    int code = -1;
    try {
      app.parse(args);
    } catch (const CLI::ParseError& e) {
      // CLI11 also signals --help with an exception derived from ParseError, so the help case
      // comes through here too and must yield 0.
      code = report_parse_error(app, e);
    }
    // Both captures are closed before the first expectation, so that failure messages reach the
    // real output.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, c.code) << err;
    // Help that was asked for belongs on stdout, a mistake on stderr.
    const std::string& shown = c.code == 0 ? out : err;
    EXPECT_THAT(shown.substr(0, shown.find('\n')), testing::HasSubstr(c.first_line)) << shown;
    // Then where to read more: the program's or the command's help.
    const std::string program = c.first_line.substr(0, c.first_line.find(':'));
    // The hint starts right after the first newline, which also proves that the report itself took
    // one line. For a bad --dr it names "vitrel-cli pdf", for an unknown command just
    // "vitrel-cli".
    if (c.code == 2) EXPECT_THAT(err.substr(err.find('\n') + 1), testing::StartsWith("Run '" + program + " --help'"));
  }
}
