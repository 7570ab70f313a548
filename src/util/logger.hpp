#pragma once
// Syslog-style logger. Each module owns one under a dotted identifier with named
// output streams, each with a severity limit. Lines read
// "{time} {severity} from {identifier} in {function} ({file}:{line}): {text}".
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vitrel::util {

// Smaller is more severe.
enum Severity : int {
  EMERG = 0,
  ALERT = 1,
  CRIT = 2,
  ERR = 3,
  WARNING = 4,
  NOTICE = 5,
  INFO = 6,
  DEBUG = 7,
};
inline constexpr Severity SEVERITY_ERROR = ERR;  // alias ERROR
inline constexpr Severity SEVERITY_WARN = WARNING;  // alias WARN

// "EMERGENCY", "ALERT", "CRITICAL", "ERROR", "WARNING", "NOTICE", "INFORMATIONAL", "DEBUG".
std::string severity_name(int severity);

class Logger {
 public:
  using Output = std::variant<std::ostream*, Logger*>;

  explicit Logger(std::string identifier);

  const std::string& identifier() const { return identifier_; }
  const std::string& format() const { return format_; }

  // Adds or replaces a stream; severity absent (or a null output) removes it.
  void setstream(const std::string& name, Output output, std::optional<int> severity);
  bool has_stream(const std::string& name) const;

  void log(int severity, std::string_view text, std::source_location where = std::source_location::current());
  void emerg(std::string_view text, std::source_location where = std::source_location::current());
  void alert(std::string_view text, std::source_location where = std::source_location::current());
  void crit(std::string_view text, std::source_location where = std::source_location::current());
  void err(std::string_view text, std::source_location where = std::source_location::current());
  void error(std::string_view text, std::source_location where = std::source_location::current());
  void warn(std::string_view text, std::source_location where = std::source_location::current());
  void notice(std::string_view text, std::source_location where = std::source_location::current());
  void info(std::string_view text, std::source_location where = std::source_location::current());
  void debug(std::string_view text, std::source_location where = std::source_location::current());

  // Hands an already formatted line on (used when this logger is another's output).
  void write_line(const std::string& line, int severity);

 private:
  std::string identifier_;
  std::string format_ = "{time} {severity} from {identifier} in {function} ({file}:{line}): ";
  std::vector<std::pair<std::string, std::pair<Output, int>>> streams_;  // insertion order
  mutable std::mutex mutex_;
};

// The process-wide loggers of the system ("core.data", "core.calculation",
// "config.cutoff_history", "config.cutoff_presets", "gui.histogram_widget",
// "gui.pdf_widget"), each created on first use with its stream "default" to
// standard output at its limit. Unknown identifiers get a WARNING stream.
Logger& get_logger(const std::string& identifier);

// Caller data as lines show it: the bare function name from a compiler
// signature ("void a::B::f(int) const" -> "f") and a source path relative to
// the working directory (as given when it cannot be made relative).
std::string short_function_name(std::string_view signature);
std::string relative_file_name(const char* file);

}  // namespace vitrel::util
