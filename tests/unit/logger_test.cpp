/*
 * Checks how Logger filters, formats and forwards messages, mostly by attaching string streams and
 * counting or matching the lines they receive. Each attached output has a name and a severity
 * limit, and a logger can itself be the output of another. The helpers at the top restore
 * process-wide state, the working directory and the buffer of std::cout, when they go out of
 * scope.
 */
#include "util/logger.hpp"

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace vitrel::util {
namespace {

// Splits at line breaks without returning them, so "a\nb\n" gives two lines and an empty text
// gives none. The size of the result is therefore the number of messages written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Restores the working directory when a test changed it.
class WorkingDirectory {
 public:
  // The old directory is read in the initialiser, before the body changes it.
  explicit WorkingDirectory(const std::filesystem::path& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Sends standard output to a string while alive.
class CaptureStdout {
 public:
  CaptureStdout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  // Must put the old buffer back before `buffer_` is destroyed, or std::cout would go on writing
  // into a dead object.
  ~CaptureStdout() { std::cout.rdbuf(old_); }
  std::string text() const { return buffer_.str(); }

 private:
  // Declared before `old_` because members are initialised in this order, and the initialiser of
  // `old_` already uses this buffer.
  std::ostringstream buffer_;
  std::streambuf* old_;
};

int line_of_call = 0;

void report_from_helper(Logger& logger) {
  // Records the number of the line directly below, so the call must stay there: a line put between
  // the two would make the expected number wrong.
  line_of_call = __LINE__ + 1;
  logger.warn("pair table is empty");
}

TEST(Logger, StreamLimitSelectsSeverities) {
  struct Case {
    const char* name;
    // Default arguments do not apply to a call through a member pointer, which is why the test
    // passes the source location explicitly.
    void (Logger::*method)(std::string_view, std::source_location);
    const char* severity;
    bool shown;  // at limit WARNING
  };
  const Case cases[] = {
      {"emerg", &Logger::emerg, "EMERGENCY", true},  {"alert", &Logger::alert, "ALERT", true},
      {"crit", &Logger::crit, "CRITICAL", true},     {"err", &Logger::err, "ERROR", true},
      {"error", &Logger::error, "ERROR", true},      {"warn", &Logger::warn, "WARNING", true},
      {"notice", &Logger::notice, "NOTICE", false},  {"info", &Logger::info, "INFORMATIONAL", false},
      {"debug", &Logger::debug, "DEBUG", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    Logger logger("core.data");
    logger.setstream("default", &out, WARNING);
    (logger.*c.method)("message", std::source_location::current());
    const auto lines = lines_of(out.str());
    if (!c.shown) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(std::string(" ") + c.severity + " from core.data in "), std::string::npos) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("): message")) << lines[0];
  }
}

// A smaller number is more severe, and a stream takes messages up to its limit. NOTICE reaches
// only the DEBUG stream and ERR reaches both, giving one line and two.
TEST(Logger, LogTakesNumericSeverityAgainstEachStreamLimit) {
  std::ostringstream strict, verbose;
  Logger logger("core.calculation");
  logger.setstream("strict", &strict, ERR);
  logger.setstream("verbose", &verbose, DEBUG);
  logger.log(NOTICE, "n");
  logger.log(ERR, "e");
  EXPECT_EQ(lines_of(strict.str()).size(), 1u);
  EXPECT_EQ(lines_of(verbose.str()).size(), 2u);
}

TEST(Logger, LineCarriesTimeSeverityIdentifierAndCaller) {
  // Run from the source tree root so that the file shows relative to it.
  const auto source = std::filesystem::path(__FILE__);
  // Three steps up from the file: tests/unit, then tests, then the root.
  const auto root = source.parent_path().parent_path().parent_path();
  WorkingDirectory cwd(root);
  std::ostringstream out;
  Logger logger("config.cutoff_history");
  logger.setstream("default", &out, WARNING);
  report_from_helper(logger);
  const auto lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 1u);
  // The function named must be the helper that logs, not this test. The group captures the line
  // number, compared below with the one the helper recorded.
  const std::regex pattern(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} WARNING from config\.cutoff_history in report_from_helper )"
      R"(\(tests/unit/logger_test\.cpp:(\d+)\): pair table is empty$)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, pattern)) << lines[0];
  EXPECT_EQ(std::stoi(match[1]), line_of_call);
}

TEST(Logger, FileIsRelativeToWorkingDirectoryWhereverThatIs) {
  test::TempDir elsewhere;
  // Declared after the temporary directory, so it is destroyed first and the process leaves that
  // directory before it is removed.
  WorkingDirectory cwd(elsewhere.path());
  const std::string relative = relative_file_name(__FILE__);
  EXPECT_TRUE(relative.starts_with("..")) << relative;
  EXPECT_EQ((elsewhere.path() / relative).lexically_normal(), std::filesystem::path(__FILE__).lexically_normal());
  // A path that is already relative is shown as given.
  EXPECT_EQ(relative_file_name("src/core/atoms.cpp"), "src/core/atoms.cpp");
}

TEST(Logger, ShortFunctionNameDropsReturnTypeScopeAndParameters) {
  // The harder signatures have brackets that are part of the name, as in `operator()` and
  // `operator<`, or that belong to template arguments and must not be taken for the parameter
  // list. An empty signature gives "?".
  const std::pair<const char*, const char*> cases[] = {
      {"void vitrel::core::Atoms::get_bonds_with_radii(double) const", "get_bonds_with_radii"},
      {"int main()", "main"},
      {"std::vector<int> ns::f(const std::map<int, int>&)", "f"},
      {"std::pair<int, int> ns::h()", "h"},
      {"void ns::Foo<T>::bar(T) [with T = int]", "bar"},
      {"ns::g()::<lambda(int)>", "<lambda(int)>"},
      {"void ns::Foo::operator()(int)", "operator()"},
      {"bool ns::operator<(const A&, const A&)", "operator<"},
      {"", "?"},
  };
  for (const auto& [signature, name] : cases) EXPECT_EQ(short_function_name(signature), name) << signature;
}

TEST(Logger, SetstreamWithoutSeverityOrOutputRemoves) {
  std::ostringstream out;
  Logger logger("core.data");
  logger.setstream("default", &out, WARNING);
  ASSERT_TRUE(logger.has_stream("default"));
  // An absent severity removes the output even though a valid stream is passed.
  logger.setstream("default", &out, std::nullopt);
  EXPECT_FALSE(logger.has_stream("default"));
  logger.setstream("default", &out, std::nullopt);  // second removal is harmless
  logger.error("dropped");
  EXPECT_EQ(out.str(), "");

  logger.setstream("default", &out, WARNING);
  // The cast says that a stream is meant, since a logger can be passed in this place too.
  logger.setstream("default", static_cast<std::ostream*>(nullptr), WARNING);
  EXPECT_FALSE(logger.has_stream("default"));
}

TEST(Logger, SetstreamReplacesStreamOfSameName) {
  std::ostringstream first, second;
  Logger logger("core.data");
  logger.setstream("default", &first, WARNING);
  logger.setstream("default", &second, DEBUG);
  logger.info("hello");
  EXPECT_EQ(first.str(), "");
  EXPECT_EQ(lines_of(second.str()).size(), 1u);
}

// A forwarded message passes two limits. The DEBUG limit on "forward" lets both through, then the
// target's own ERR limit drops the warning, leaving two direct lines and one forwarded.
TEST(Logger, LoggerOutputAppliesItsOwnLimitsAndKeepsTheLine) {
  std::ostringstream direct, forwarded;
  Logger target("gui.pdf_widget");
  target.setstream("default", &forwarded, ERR);
  Logger source("core.data");
  source.setstream("file", &direct, DEBUG);
  source.setstream("forward", &target, DEBUG);

  source.warn("only direct");
  source.error("both");
  const auto direct_lines = lines_of(direct.str());
  const auto forwarded_lines = lines_of(forwarded.str());
  ASSERT_EQ(direct_lines.size(), 2u);
  ASSERT_EQ(forwarded_lines.size(), 1u);
  // Not reformatted: the identifier stays the source's.
  EXPECT_EQ(forwarded_lines[0], direct_lines[1]);
  EXPECT_NE(forwarded_lines[0].find("from core.data in "), std::string::npos);
}

// With a and b as outputs of each other, the first message reaches `out` through a and must not be
// written again when b hands it back. The second enters at b and reaches `out` by way of a, which
// makes two lines.
TEST(Logger, LoggersOutputToEachOtherDoNotLoop) {
  std::ostringstream out;
  Logger a("a"), b("b");
  a.setstream("out", &out, DEBUG);
  a.setstream("b", &b, DEBUG);
  b.setstream("a", &a, DEBUG);
  a.error("once");
  b.error("via b");
  EXPECT_EQ(lines_of(out.str()).size(), 2u);
}

TEST(Logger, RegistryHasTheSystemLoggersWithTheirLimits) {
  const std::pair<const char*, int> cases[] = {
      {"core.data", WARNING},          {"core.calculation", WARNING},  {"config.cutoff_history", WARNING},
      {"config.cutoff_presets", WARNING}, {"gui.histogram_widget", DEBUG}, {"gui.pdf_widget", DEBUG},
  };
  for (const auto& [identifier, limit] : cases) {
    SCOPED_TRACE(identifier);
    Logger& logger = get_logger(identifier);
    // Asking twice must give the same object, so that outputs set on a logger are seen by whoever
    // asks for it by name.
    EXPECT_EQ(&logger, &get_logger(identifier));
    EXPECT_EQ(logger.identifier(), identifier);
    ASSERT_TRUE(logger.has_stream("default"));
    for (int severity = EMERG; severity <= DEBUG; ++severity) {
      // A new capture for each severity, so text from an earlier one cannot count. With the limit
      // WARNING, EMERG to WARNING print and NOTICE to DEBUG stay silent.
      CaptureStdout capture;
      logger.log(severity, "x");
      EXPECT_EQ(!capture.text().empty(), severity <= limit) << severity;
    }
  }
}

TEST(Logger, LinesFromManyThreadsStayWhole) {
  std::ostringstream out;
  Logger logger("core.calculation");
  logger.setstream("default", &out, DEBUG);
  constexpr int threads = 4, per_thread = 200;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // `t` is captured by value because the loop goes on changing it while the threads run.
    workers.emplace_back([&logger, t] {
      for (int i = 0; i < per_thread; ++i) logger.info("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  // All threads must have finished before the text is read, since reading the stream here is not
  // synchronised with their writing.
  for (auto& worker : workers) worker.join();
  const auto lines = lines_of(out.str());
  // 4 x 200 = 800 lines. The count shows that none was lost or split, and the pattern below that
  // no two were mixed within a line.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
  const std::regex pattern(R"(^\S+ \S+ INFORMATIONAL from core\.calculation in .*: thread \d line \d+$)");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, pattern)) << line;
}

}  // namespace
}  // namespace vitrel::util
