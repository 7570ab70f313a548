/*
 * Checks how a settings tree travels between memory and two files in the home directory:
 * config.cfg with the values and config.spec with the type of each key. Tests of the tree run in a
 * temporary home, and many follow one path: save to create both files, overwrite config.cfg with
 * hand-written text, read it, then compare fields or the text of the next save. Later tests feed
 * text straight to the ini parser and writer that carry the tree, covering quoting, lists,
 * comments and syntax errors. Whole files are compared exactly, so a change in key order, number
 * format or spacing shows up here.
 */
#include "config/configuration.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "config/ini_file.hpp"
#include "test_support.hpp"

namespace vitrel::config {
namespace {

using test::read_file;
using test::TempHome;
using test::write_file;

// Expected text of config.cfg when nothing has been changed: top-level keys first, then the
// sections, with sections and keys in alphabetical order. The comma after the empty quotes in
// `recent_files` marks a list of one empty text; without it the value would read back as a single
// text. Tests derive their edits from this string, so a changed default has to be changed here
// too.
const char* const default_cfg =
    "max_files = 5\n"
    "recent_files = \"\",\n"
    "window_position = -1, -1\n"
    "[Colors]\n"
    "background = 0.0, 0.0, 0.0\n"
    "bonds = 0.8, 0.8, 0.8\n"
    "bounding_box = 1.0, 1.0, 1.0\n"
    "center_cavity = 0.9, 0.4, 0.2\n"
    "domain = 0.0, 1.0, 0.5\n"
    "surface_cavity = 0.2, 0.4, 1.0\n"
    "[Computation]\n"
    "max_cachefiles = 0\n"
    "std_cutoff_radius = 2.8\n"
    "std_resolution = 64\n"
    "[OpenGL]\n"
    "atom_radius = 0.4\n"
    "bond_radius = 0.1\n"
    "gl_window_size = 1200, 400\n"
    "[Path]\n"
    "cache_dir = ~/.riredur/cache\n"
    "ffmpeg = /usr/local/bin/ffmpeg\n"
    "result_dir = ~/.riredur/results\n";

// Same keys in the same order as `default_cfg`, with type names in place of values. A list type
// does not give the length, yet the tree still refuses a list of the wrong length, such as three
// numbers for `window_position`.
const char* const default_spec =
    "max_files = integer\n"
    "recent_files = string_list\n"
    "window_position = int_list\n"
    "[Colors]\n"
    "background = float_list\n"
    "bonds = float_list\n"
    "bounding_box = float_list\n"
    "center_cavity = float_list\n"
    "domain = float_list\n"
    "surface_cavity = float_list\n"
    "[Computation]\n"
    "max_cachefiles = integer\n"
    "std_cutoff_radius = float\n"
    "std_resolution = integer\n"
    "[OpenGL]\n"
    "atom_radius = float\n"
    "bond_radius = float\n"
    "gl_window_size = int_list\n"
    "[Path]\n"
    "cache_dir = string\n"
    "ffmpeg = string\n"
    "result_dir = string\n";

// A function rather than a constant, because `config_dir()` follows the home directory at each
// call and the tests change it with `TempHome`.
std::filesystem::path cfg_path() { return config_dir() / "config.cfg"; }
std::filesystem::path spec_path() { return config_dir() / "config.spec"; }

// The text `default_cfg` with one line replaced.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // Only the first match is replaced, so `from` must be specific enough to hit the intended line.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT_NE does not stop the function, and `replace` at npos would throw std::out_of_range, so
  // a failed search returns the text unchanged.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ConfigDir, FollowsHomeAtEachCall) {
  TempHome first;
  EXPECT_EQ(config_dir(), first.path() / ".riredur");
  // Created while `first` is still alive, so the newer home must win; a path remembered from the
  // first call would fail here.
  TempHome second;
  EXPECT_EQ(config_dir(), second.path() / ".riredur");
}

// With no directory at all, `read()` has to create it and write both files. The `~` in `cache_dir`
// stays as written in the field, and the recent list starts as one empty text, not as an empty
// list.
TEST(Configuration, FirstStartWritesDefaultsAndTypes) {
  TempHome home;
  ASSERT_FALSE(std::filesystem::exists(config_dir()));
  Configuration configuration;
  configuration.read();
  EXPECT_EQ(read_file(cfg_path()), default_cfg);
  EXPECT_EQ(read_file(spec_path()), default_spec);
  EXPECT_EQ(configuration.Path.cache_dir, "~/.riredur/cache");
  EXPECT_EQ(configuration.recent_files, std::vector<std::string>{""});
}

// A config.cfg without its config.spec counts as a first start: the 9 in the file is not taken
// over, the field stays at 5, and the complete default file is written.
TEST(Configuration, MissingSpecMeansDefaultsAreWritten) {
  TempHome home;
  std::filesystem::create_directories(config_dir());
  write_file(cfg_path(), "max_files = 9\n");
  Configuration configuration;
  configuration.read();
  EXPECT_EQ(configuration.max_files, 5);
  // The existing file is the base of the save: its key keeps its place and is
  // overwritten by the tree.
  EXPECT_EQ(read_file(cfg_path()), default_cfg);
}

TEST(Configuration, ReadConvertsEveryValueToItsType) {
  TempHome home;
  // Writes config.spec first. Without it `read()` would treat this as a first start and replace
  // the hand-written values below with defaults.
  Configuration().save();
  write_file(cfg_path(), "max_files = 3\n"
                         "recent_files = /data/a.xyz, \"/data/b, c.cfg\"\n"
                         "window_position = 10, 20\n"
                         "[Colors]\n"
                         "bonds = 1, 0.5, 0\n"
                         "[Computation]\n"
                         "std_cutoff_radius = 3.1\n"
                         "std_resolution = 128\n"
                         "[OpenGL]\n"
                         "gl_window_size = 800, 600\n"
                         "[Path]\n"
                         "ffmpeg = \"\"\n");
  Configuration configuration;
  configuration.read();
  EXPECT_EQ(configuration.max_files, 3);
  // Quotes make the comma part of the text, so this line gives two elements, not three. The
  // parentheses around the expected value keep the preprocessor from splitting the macro arguments
  // at the commas in the braces.
  EXPECT_EQ(configuration.recent_files, (std::vector<std::string>{"/data/a.xyz", "/data/b, c.cfg"}));
  EXPECT_EQ(configuration.window_position, (std::array<int, 2>{10, 20}));
  // Whole numbers are accepted where floats belong: `1, 0.5, 0` becomes 1.0, 0.5, 0.0.
  EXPECT_EQ(configuration.Colors.bonds, (std::array<double, 3>{1.0, 0.5, 0.0}));
  EXPECT_EQ(configuration.Computation.std_cutoff_radius, 3.1);
  EXPECT_EQ(configuration.Computation.std_resolution, 128);
  EXPECT_EQ(configuration.OpenGL.gl_window_size, (std::array<int, 2>{800, 600}));
  EXPECT_EQ(configuration.Path.ffmpeg, "");
  // Keys missing from the file keep their defaults.
  EXPECT_EQ(configuration.OpenGL.atom_radius, 0.4);
  EXPECT_EQ(configuration.Colors.domain, (std::array<double, 3>{0.0, 1.0, 0.5}));
}

TEST(Configuration, SavedValuesReadBack) {
  TempHome home;
  Configuration written;
  written.Computation.std_cutoff_radius = 3.1;
  // One third has no finite decimal form. It is written with 16 digits, enough to give back the
  // identical double, which is why the comparison after reading can be exact. The value 0.1 must
  // still come out short, not as a long tail of digits.
  written.Colors.background = {0.1, 0.25, 1.0 / 3.0};
  written.Path.result_dir = "/home/user/my results, 2024";
  written.save();
  const std::string text = read_file(cfg_path());
  EXPECT_NE(text.find("std_cutoff_radius = 3.1\n"), std::string::npos);
  EXPECT_NE(text.find("background = 0.1, 0.25, 0.3333333333333333\n"), std::string::npos);
  // Text holding a comma is quoted on writing; bare, it would be read back as a list of two and
  // fail the check for a single text.
  EXPECT_NE(text.find("result_dir = \"/home/user/my results, 2024\"\n"), std::string::npos);

  Configuration read;
  read.read();
  EXPECT_EQ(read.Computation.std_cutoff_radius, 3.1);
  EXPECT_EQ(read.Colors.background, written.Colors.background);
  EXPECT_EQ(read.Path.result_dir, written.Path.result_dir);
}

// The window's layout lives beside the tree: absent until set, saved as its
// own section after the tree's, read back as written (base64 text with '=',
// '+' and '/', a list), and never a way to write over a key of the tree.
TEST(Configuration, ExtraKeysRoundTripBesideTheTree) {
  TempHome home;
  Configuration written;
  EXPECT_EQ(written.extra("Window", "state"), nullptr);
  const std::string state = "AAAA/wAAAAD9AAAAAgAAAAAAAAEs+wAAABAARgBpAGwAZQ==";
  written.set_extra("Window", "state", state);
  // Set after `state` but expected before it in the file: the order in the section does not follow
  // the order of the calls.
  written.set_extra("Window", "size", std::vector<std::string>{"900", "700"});
  written.save();
  EXPECT_EQ(read_file(cfg_path()),
            std::string(default_cfg) + "[Window]\nsize = 900, 700\nstate = " + state + "\n");

  Configuration read;
  read.read();
  // Stops the test on a null pointer, since the next line dereferences the result.
  ASSERT_NE(read.extra("Window", "state"), nullptr);
  EXPECT_EQ(*read.extra("Window", "state"), IniValue(state));
  EXPECT_EQ(*read.extra("Window", "size"), IniValue(std::vector<std::string>{"900", "700"}));
  EXPECT_EQ(read.extra("Window", "geometry"), nullptr);
  // Saving again (another part of the program saving) keeps them.
  read.add_recent_file("/data/a.xyz");
  Configuration again;
  again.read();
  EXPECT_EQ(*again.extra("Window", "state"), IniValue(state));

  // Refused pairs: an existing top-level key, an existing key of a tree section, a new key in a
  // tree section, a section name used as a top-level key, and a top-level key used as a section
  // name. The last two would make one name both a value and a section.
  for (const auto& [section, key] : std::vector<std::pair<std::string, std::string>>{
           {"", "max_files"}, {"OpenGL", "atom_radius"}, {"OpenGL", "new_key"}, {"", "Colors"}, {"recent_files", "x"}})
    EXPECT_THROW(written.set_extra(section, key, "1"), std::invalid_argument) << section << "/" << key;
}

TEST(Configuration, AddRecentFile) {
  TempHome home;
  Configuration configuration;
  configuration.add_recent_file("/data/first.xyz");
  // The first real path takes the place of the empty text in the default list instead of joining
  // it.
  EXPECT_EQ(configuration.recent_files, std::vector<std::string>{"/data/first.xyz"});
  EXPECT_EQ(read_file(cfg_path()), replaced(default_cfg, "recent_files = \"\",", "recent_files = /data/first.xyz,"));

  // Newest goes first. These four bring the list to the limit of 5 with `/data/first.xyz` still
  // last; the five after them push out every older entry, leaving j to f.
  for (const char* path : {"b", "c", "d", "e"}) configuration.add_recent_file(path);
  EXPECT_EQ(configuration.recent_files, (std::vector<std::string>{"e", "d", "c", "b", "/data/first.xyz"}));
  for (const char* path : {"f", "g", "h", "i", "j"}) configuration.add_recent_file(path);
  EXPECT_EQ(configuration.recent_files, (std::vector<std::string>{"j", "i", "h", "g", "f"}));

  // No explicit save was made: `add_recent_file` stores the list itself, so a second tree finds it
  // on disk.
  Configuration read;
  read.read();
  EXPECT_EQ(read.recent_files, configuration.recent_files);
}

// The limit does not shorten a list that is already longer. With a limit of 2, three entries
// become four and then five, and nothing is dropped.
TEST(Configuration, AddRecentFileWithLimitLoweredByHandGrowsTheList) {
  TempHome home;
  Configuration configuration;
  configuration.recent_files = {"c", "b", "a"};
  configuration.max_files = 2;
  configuration.add_recent_file("d");
  EXPECT_EQ(configuration.recent_files, (std::vector<std::string>{"d", "c", "b", "a"}));
  configuration.add_recent_file("e");
  EXPECT_EQ(configuration.recent_files.size(), 5u);

  // A limit of zero with an empty list drops nothing (there is nothing to drop).
  configuration.recent_files.clear();
  configuration.max_files = 0;
  // The new entry is still added, so the list ends up longer than its limit of zero.
  configuration.add_recent_file("x");
  EXPECT_EQ(configuration.recent_files, std::vector<std::string>{"x"});
}

// A value that does not fit its type leaves the field at its default, but the user's text is
// remembered and written back as long as the field is not changed. A typing error in the file is
// therefore not lost by a save: `sixty-four` survives the first save and gives way only when the
// field becomes 96.
TEST(Configuration, ValueFailingItsCheckIsKeptAsText) {
  TempHome home;
  Configuration().save();
  const std::string edited = replaced(default_cfg, "std_resolution = 64", "std_resolution = sixty-four");
  write_file(cfg_path(), edited);

  Configuration configuration;
  configuration.read();
  EXPECT_EQ(configuration.Computation.std_resolution, 64);
  configuration.save();
  EXPECT_EQ(read_file(cfg_path()), edited);
  EXPECT_EQ(read_file(spec_path()), default_spec);  // the key stays an integer

  // Once the program sets the field, its value replaces the text.
  configuration.Computation.std_resolution = 96;
  configuration.save();
  EXPECT_EQ(read_file(cfg_path()), replaced(default_cfg, "std_resolution = 64", "std_resolution = 96"));
}

TEST(Configuration, BadValuesOfEveryShapeAreKept) {
  TempHome home;
  Configuration().save();
  // A list where one value belongs, a single text where a list belongs, a list
  // of the wrong length, a non-number element, an integer too large.
  const std::string edited = "max_files = 1, 2\n"
                             "recent_files = /data/single.xyz\n"
                             "window_position = 1, 2, 3\n"
                             "[Colors]\n"
                             "bonds = 0.5, x, 0.5\n"
                             "[Computation]\n"
                             "max_cachefiles = 99999999999\n";
  write_file(cfg_path(), edited);
  Configuration configuration;
  configuration.read();
  // A tree that has not been read, so the expectations follow the built-in defaults instead of
  // repeating them.
  const Configuration defaults;
  EXPECT_EQ(configuration.max_files, defaults.max_files);
  EXPECT_EQ(configuration.recent_files, defaults.recent_files);
  EXPECT_EQ(configuration.window_position, defaults.window_position);
  EXPECT_EQ(configuration.Colors.bonds, defaults.Colors.bonds);
  // 99999999999 is above 2147483647, the largest 32-bit integer, so the value must be refused and
  // not wrapped or cut.
  EXPECT_EQ(configuration.Computation.max_cachefiles, 0);
  configuration.save();
  const std::string text = read_file(cfg_path());
  // Searches for single lines because the save also adds the keys and sections that the edited
  // file left out.
  for (const char* line : {"max_files = 1, 2\n", "recent_files = /data/single.xyz\n", "window_position = 1, 2, 3\n",
                           "bonds = 0.5, x, 0.5\n", "max_cachefiles = 99999999999\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// Saving merges the tree into the existing file. Lines already there keep their place, missing
// keys go to the end of their section (top-level ones before the first header), and missing
// sections go to the end of the file. The blank before `# grey` disappears because the file has no
// indentation; in the four-space file of the rewrite test further down, four blanks stand before
// the comment.
TEST(Configuration, UnknownKeysSectionsAndCommentsSurviveSave) {
  TempHome home;
  Configuration().save();
  write_file(cfg_path(), "# my settings\n"
                         "\n"
                         "zoom = 2\n"
                         "max_files = 5\n"
                         "[Plugins]\n"
                         "names = a, b\n"
                         "[[inner]]\n"
                         "flag = yes\n"
                         "[Colors]\n"
                         "# keep this colour\n"
                         "bonds = 0.8, 0.8, 0.8 # grey\n"
                         "glow = 1\n");
  Configuration configuration;
  configuration.read();
  configuration.max_files = 7;
  configuration.save();
  EXPECT_EQ(read_file(cfg_path()), "# my settings\n"
                                   "\n"
                                   "zoom = 2\n"
                                   "max_files = 7\n"
                                   "recent_files = \"\",\n"
                                   "window_position = -1, -1\n"
                                   "[Plugins]\n"
                                   "names = a, b\n"
                                   "[[inner]]\n"
                                   "flag = yes\n"
                                   "[Colors]\n"
                                   "# keep this colour\n"
                                   "bonds = 0.8, 0.8, 0.8# grey\n"
                                   "glow = 1\n"
                                   "background = 0.0, 0.0, 0.0\n"
                                   "bounding_box = 1.0, 1.0, 1.0\n"
                                   "center_cavity = 0.9, 0.4, 0.2\n"
                                   "domain = 0.0, 1.0, 0.5\n"
                                   "surface_cavity = 0.2, 0.4, 1.0\n"
                                   "[Computation]\n"
                                   "max_cachefiles = 0\n"
                                   "std_cutoff_radius = 2.8\n"
                                   "std_resolution = 64\n"
                                   "[OpenGL]\n"
                                   "atom_radius = 0.4\n"
                                   "bond_radius = 0.1\n"
                                   "gl_window_size = 1200, 400\n"
                                   "[Path]\n"
                                   "cache_dir = ~/.riredur/cache\n"
                                   "ffmpeg = /usr/local/bin/ffmpeg\n"
                                   "result_dir = ~/.riredur/results\n");
  // Unknown keys get a type from the shape of their value: a list becomes `string_list`, anything
  // else `string`, even for `2` or `1`.
  const std::string spec = read_file(spec_path());
  for (const char* line : {"zoom = string\n", "names = string_list\n", "flag = string\n", "glow = string\n"}) {
    EXPECT_NE(spec.find(line), std::string::npos) << line;
  }

  // Kept keys are written back even when the file is gone meanwhile.
  std::filesystem::remove(cfg_path());
  configuration.save();
  const std::string rewritten = read_file(cfg_path());
  // The middle text spans several lines to check that `[[inner]]` still directly follows the keys
  // of its parent; elsewhere it would belong to another section.
  for (const char* line : {"zoom = 2\n", "[Plugins]\nnames = a, b\n[[inner]]\nflag = yes\n", "glow = 1\n"}) {
    EXPECT_NE(rewritten.find(line), std::string::npos) << line;
  }
}

TEST(Configuration, UnreadableFileKeepsDefaults) {
  TempHome home;
  Configuration().save();
  // The first line is valid, yet its 3 must not reach the field: a syntax error anywhere rejects
  // the whole file, so no half-read settings result. The message has to name the broken line.
  write_file(cfg_path(), "max_files = 3\nthis line is broken\n");
  Configuration configuration;
  testing::internal::CaptureStdout();
  configuration.read();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("line 2"), std::string::npos) << printed;
  EXPECT_EQ(configuration.max_files, 5);
}

TEST(Configuration, WriteErrorsArePrintedNotThrown) {
  TempHome home;
  // A plain file where the configuration directory belongs.
  write_file(config_dir(), "not a directory");
  Configuration configuration;
  testing::internal::CaptureStdout();
  // Only the storing fails. The list in memory is still updated, so the running program goes on
  // with the new entry.
  EXPECT_NO_THROW(configuration.add_recent_file("/data/a.xyz"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "IOError in ConfigFile.save\n");
  EXPECT_EQ(configuration.recent_files, std::vector<std::string>{"/data/a.xyz"});
}

TEST(Configuration, SpecWriteErrorIsPrintedAndConfigStillWritten) {
  TempHome home;
  // Creating this path also creates the configuration directory above it, so config.cfg itself can
  // still be written and only the type file fails.
  std::filesystem::create_directories(spec_path());  // a directory where the type file belongs
  testing::internal::CaptureStdout();
  Configuration().save();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "IOError in ConfigFile.generate_configspec\n");
  EXPECT_EQ(read_file(cfg_path()), default_cfg);
}

// Depends on nothing in the process having called `config()` before: the tree is read once and
// then kept, so an earlier call would have fixed the values of another home. The edited file must
// be in place before the first call for the same reason.
TEST(Configuration, ProcessWideTreeIsReadOnFirstUse) {
  TempHome home;
  std::filesystem::create_directories(config_dir());
  Configuration().save();
  write_file(cfg_path(), replaced(default_cfg, "std_cutoff_radius = 2.8", "std_cutoff_radius = 3.1"));
  EXPECT_EQ(config().Computation.std_cutoff_radius, 3.1);
  EXPECT_EQ(&config(), &config());
}

// The file layout itself.

TEST(IniFile, QuotesOnlyWhereNeeded) {
  struct Case {
    std::string value;
    bool multiline;
    std::string written;
  };
  // The lightest form that survives reading is chosen. Plain text stays bare, also with an
  // apostrophe inside; a comma, a hash, an outer blank or a leading quote calls for double quotes;
  // text holding double quotes gets single ones. Both kinds together, or a line break, need triple
  // quotes, and text that holds three apostrophes switches to triple double quotes.
  const Case cases[] = {
      {"", true, "\"\""},
      {"plain text", true, "plain text"},
      {"it's", true, "it's"},
      {" leading", true, "\" leading\""},
      {"trailing ", true, "\"trailing \""},
      {"a, b", true, "\"a, b\""},
      {"a#b", true, "\"a#b\""},
      {"say \"hi\"", true, "'say \"hi\"'"},
      {"'quoted'", true, "\"'quoted'\""},
      {"x'y\"z", true, "'''x'y\"z'''"},
      {"two\nlines", true, "'''two\nlines'''"},
      {"a'''\nb", true, "\"\"\"a'''\nb\"\"\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_ini_text(c.value, c.multiline), c.written) << c.value;
  EXPECT_EQ(quote_ini_text("x'y\"z", false), "x'y\"z");  // nothing to protect: bare
  // With triple quotes not allowed, the comma demands quoting but both quote characters are
  // already inside, so no form is left. The same goes for a line break on the next line.
  EXPECT_THROW(quote_ini_text("a, 'b\"", false), IniQuoteError);
  EXPECT_THROW(quote_ini_text("two\nlines", false), IniQuoteError);
}

TEST(IniFile, ParsesValuesListsAndComments) {
  using List = std::vector<std::string>;
  struct Case {
    std::string line;
    IniValue value;
    std::string comment;
  };
  // The comma decides between text and list: `a,` is a list of one, a lone `,` an empty list, and
  // `"",` a list of one empty text, while `""` is just empty text. Commas and hashes inside quotes
  // do not count. Bare text loses its outer blanks but keeps the inner ones.
  const Case cases[] = {
      {"k = text", std::string("text"), ""},
      {"k = text with  blanks   ", std::string("text with  blanks"), ""},
      {"k = 1200, 400", List{"1200", "400"}, ""},
      {"k = \"\",", List{""}, ""},
      {"k = a,", List{"a"}, ""},
      {"k = ,", List{}, ""},
      {"k =", std::string(""), ""},
      {"k = \"\"", std::string(""), ""},
      {"k = value # note", std::string("value"), "# note"},
      {"k = a, b # note, with comma", List{"a", "b"}, "# note, with comma"},
      {"k = \"a, b\", 'c \"d\"'", List{"a, b", "c \"d\""}, ""},
      {"k = \"#not a comment\"", std::string("#not a comment"), ""},
      {"k = '''x'y\"z'''", std::string("x'y\"z"), ""},
      {"\"quoted key\" = 1", std::string("1"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    IniFile file = IniFile::parse(c.line + "\n");
    // Has to stop the case on failure, because `front()` on an empty vector is undefined.
    ASSERT_EQ(file.scalars().size(), 1u);
    const std::string& key = file.scalars().front();
    EXPECT_EQ(*file.find(key), c.value);
    EXPECT_EQ(file.inline_comments[key], c.comment);
  }
}

TEST(IniFile, MultilineValue) {
  IniFile file = IniFile::parse("text = \"\"\"first\nsecond\nthird\"\"\" # end\nnext = 1\n");
  EXPECT_EQ(*file.find("text"), IniValue(std::string("first\nsecond\nthird")));
  EXPECT_EQ(*file.find("next"), IniValue(std::string("1")));
  // The value survives, its quoting style does not: triple double quotes come back as triple
  // single ones, the writer's first choice. `next` being found shows that parsing resumes after
  // the closing quotes and the comment.
  EXPECT_EQ(file.text(), "text = '''first\nsecond\nthird'''# end\nnext = 1\n");
}

TEST(IniFile, SyntaxErrorsNameTheLine) {
  // Duplicates are reported at the second occurrence, and an unclosed triple quote at the line
  // that opens it, not at the end of the file. `[[too deep]]` fails because no `[section]` stands
  // above it to hold it.
  const std::pair<const char*, const char*> cases[] = {
      {"a = 1\nno equals sign\n", "line 2"},
      {"a = 1,,2\n", "line 1"},
      {"a = \"open\n", "line 1"},
      {"[open\n", "line 1"},
      {"[a]]\n", "line 1"},
      {"[[too deep]]\n", "line 1"},
      {"a = 1\na = 2\n", "line 2"},
      {"[s]\n[s]\n", "line 2"},
      {"a = \"\"\"never closed\nmore\n", "line 1"},
  };
  for (const auto& [text, where] : cases) {
    SCOPED_TRACE(text);
    try {
      IniFile::parse(text);
      // Reached only if `parse` did not throw, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const IniSyntaxError& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
  }
}

TEST(IniFile, RewriteKeepsLineEndingsIndentationAndComments) {
  const std::string text = "# head\r\n"
                           "top = 1\r\n"
                           "[Section]\r\n"
                           "    # about x\r\n"
                           "    x = 1, 2    # pair\r\n"
                           "    [[Sub]]\r\n"
                           "        y = \"a, b\"\r\n"
                           "# tail\r\n";
  IniFile file = IniFile::parse(text);
  EXPECT_EQ(file.newline, "\r\n");
  // One indentation unit, taken from the file. The writer repeats it per nesting level, so `y` in
  // `[[Sub]]` gets eight blanks, and the unit also stands before the inline comment; the input is
  // laid out that way so that it comes back unchanged.
  EXPECT_EQ(file.indent_type, "    ");
  EXPECT_EQ(file.text(), text);
}

TEST(IniFile, NamesHoldingEqualsOrBracketsAreQuoted) {
  // Unquoted, the first name would end at its own equals sign and the section name at its inner
  // bracket. The last name holds double quotes, so it is wrapped in single ones.
  const std::string text = "\"a = b\" = 1\n[\"x]y\"]\n'say \"[hi]\"' = 2\n";
  IniFile file = IniFile::parse(text);
  EXPECT_EQ(file.scalars(), std::vector<std::string>{"a = b"});
  ASSERT_NE(file.find_section("x]y"), nullptr);
  EXPECT_EQ(file.find_section("x]y")->scalars(), std::vector<std::string>{"say \"[hi]\""});
  EXPECT_EQ(file.text(), text);
}

TEST(Configuration, ValueThatCannotBeQuotedIsReportedAndNothingWritten) {
  TempHome home;
  Configuration configuration;
  configuration.save();
  // This element holds a comma, an apostrophe and double quotes, so no single-line quoting fits
  // it. The earlier save provides the file that must be left untouched: the error has to occur
  // before config.cfg is overwritten.
  configuration.recent_files = {"it's \"odd\", really"};
  testing::internal::CaptureStdout();
  EXPECT_NO_THROW(configuration.save());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Value \"it's \"odd\", really\" cannot be safely quoted.\n");
  EXPECT_EQ(read_file(cfg_path()), default_cfg);
}

TEST(IniFile, EmptyFileWritesOneNewline) { EXPECT_EQ(IniFile().text(), "\n"); }

}  // namespace
}  // namespace vitrel::config
