/*
 * Formats log lines and hands them to named outputs, which are text streams or further loggers.
 * log() builds the whole line from a header template, the clock and the caller's source location;
 * write_line() then picks the outputs whose limit admits the severity. A line passed to another
 * logger keeps its finished text and meets that logger's own limits. Each logger's lock guards its
 * stream list, one process-wide lock covers writing to text streams, and the chain of loggers in
 * delivery is kept per thread.
 */
#include "util/logger.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>

#include <fmt/format.h>

namespace vitrel::util {

namespace {

// Lines written to text streams do not interleave even when several loggers
// share standard output.
std::mutex& output_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Loggers currently handing a line on in this thread: a logger reached again
// through its own outputs is skipped instead of recursing forever.
thread_local std::vector<const Logger*> delivery_chain;

// Keeps a logger on the chain for one scope. The destructor takes it off even when an output
// throws; otherwise this thread would skip that logger's later lines.
struct ChainGuard {
  explicit ChainGuard(const Logger* logger) { delivery_chain.push_back(logger); }
  ~ChainGuard() { delivery_chain.pop_back(); }
};

bool in_chain(const Logger* logger) {
  return std::find(delivery_chain.begin(), delivery_chain.end(), logger) != delivery_chain.end();
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string now_text() {
  std::time_t now = std::time(nullptr);
  // localtime_r fills this local struct, so threads logging at once do not share the static buffer
  // of localtime.
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[32];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(buffer, n);
}

bool is_null(const Logger::Output& output) {
  return std::visit([](auto* pointer) { return pointer == nullptr; }, output);
}

}  // namespace

std::string severity_name(int severity) {
  switch (severity) {
    case EMERG: return "EMERGENCY";
    case ALERT: return "ALERT";
    case CRIT: return "CRITICAL";
    case ERR: return "ERROR";
    case WARNING: return "WARNING";
    case NOTICE: return "NOTICE";
    case INFO: return "INFORMATIONAL";
    case DEBUG: return "DEBUG";
    default: return fmt::format("SEVERITY {}", severity);
  }
}

// The bare name of a function from the compiler's signature text, e.g.
// "void vitrel::core::Atoms::get_bonds_with_radii(double) const" gives
// "get_bonds_with_radii"; lambdas keep GCC's "<lambda(int)>".
std::string short_function_name(std::string_view signature) {
  std::string_view s = signature;
  // GCC appends template arguments as " [with T = int]". They go first, because the steps below
  // expect the qualifiers and then the parameter list at the very end.
  if (auto with = s.find(" [with "); with != std::string_view::npos) s = s.substr(0, with);
  // Repeats until a pass removes nothing, since one qualifier can hide another: for "f() const
  // noexcept" the first pass takes " noexcept" and the second " const".
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view qualifier : {" const", " volatile", " &&", " &", " noexcept"}) {
      if (ends_with(s, qualifier)) {
        s.remove_suffix(qualifier.size());
        changed = true;
      }
    }
  }
  // Drop the parameter list.
  if (!s.empty() && s.back() == ')') {
    // Matching from the end finds the outermost pair, so "f(void (*)(int))" is cut to "f" and not
    // at an inner parenthesis.
    int depth = 0;
    for (std::size_t i = s.size(); i-- > 0;) {
      if (s[i] == ')') ++depth;
      else if (s[i] == '(' && --depth == 0) {
        s = s.substr(0, i);
        break;
      }
    }
  }
  // The qualified name starts after the last blank outside brackets (the
  // return type comes before it); its last component is the bare name.
  std::size_t start = 0;
  std::size_t last_scope = std::string_view::npos;
  int depth = 0;
  // Walking backwards, the first "::" met outside brackets is the last in the text, and the first
  // blank ends the name. Blanks and scopes within brackets do not count, as in "std::map<int, int>
  // a::f". Clamping depth at 0 lets an unpaired opening bracket pass: "bool a::operator<" still
  // gives "operator<".
  for (std::size_t i = s.size(); i-- > 0;) {
    char c = s[i];
    if (c == ')' || c == '>' || c == ']') ++depth;
    else if (c == '(' || c == '<' || c == '[') depth = std::max(0, depth - 1);
    else if (depth == 0 && c == ' ') {
      start = i + 1;
      break;
    } else if (depth == 0 && c == ':' && i > 0 && s[i - 1] == ':' && last_scope == std::string_view::npos) {
      last_scope = i + 1;
    }
  }
  // Without a scope the name begins after the return type: "int main" gives "main".
  std::size_t name_start = last_scope != std::string_view::npos ? last_scope : start;
  std::string_view name = s.substr(name_start);
  if (name.empty()) return std::string(signature.empty() ? "?" : signature);
  return std::string(name);
}

// The caller's file relative to the working directory, as given when that fails.
std::string relative_file_name(const char* file) {
  std::filesystem::path path(file);
  if (!path.is_absolute()) return path.string();
  try {
    // Purely textual, so the source file need not exist. With "/work/build" as working directory,
    // "/work/src/a.cpp" becomes "../src/a.cpp". An empty result means no relative form exists.
    std::filesystem::path relative = path.lexically_normal().lexically_relative(std::filesystem::current_path());
    if (!relative.empty()) return relative.string();
  } catch (const std::exception&) {
    // working directory unavailable (removed); keep the path as given
  }
  return path.string();
}

Logger::Logger(std::string identifier) : identifier_(std::move(identifier)) {}

void Logger::setstream(const std::string& name, Output output, std::optional<int> severity) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(streams_.begin(), streams_.end(), [&](const auto& entry) { return entry.first == name; });
  if (!severity || is_null(output)) {
    if (it != streams_.end()) streams_.erase(it);
    return;
  }
  // Replacing keeps the stream's place in the output order. Only the pointer is stored, so the
  // caller keeps ownership of the output and must keep it alive while it is in use here.
  if (it != streams_.end()) it->second = {output, *severity};
  else streams_.emplace_back(name, std::make_pair(output, *severity));
}

bool Logger::has_stream(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return std::any_of(streams_.begin(), streams_.end(), [&](const auto& entry) { return entry.first == name; });
}

void Logger::log(int severity, std::string_view text, std::source_location where) {
  // fmt::runtime is needed because format_ is a member string, not a compile-time constant. The
  // header is built before any limit is checked, so dropped lines cost this work too.
  std::string line = fmt::format(fmt::runtime(format_), fmt::arg("time", now_text()),
                                 fmt::arg("severity", severity_name(severity)), fmt::arg("identifier", identifier_),
                                 fmt::arg("function", short_function_name(where.function_name())),
                                 fmt::arg("file", relative_file_name(where.file_name())),
                                 fmt::arg("line", where.line()));
  // Appended after formatting, so braces in the message are not read as placeholders.
  line += text;
  write_line(line, severity);
}

void Logger::write_line(const std::string& line, int severity) {
  // Only loggers still delivering in this thread are skipped. If A feeds B and C, and both feed D,
  // then D gets the line twice, because it has left the chain before C runs.
  if (in_chain(this)) return;
  ChainGuard guard(this);
  // Copy the streams so that outputs run without this logger's lock: another
  // thread may change the streams meanwhile, and a Logger output locks itself.
  std::vector<std::pair<Output, int>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, stream] : streams_) {
      // A smaller number is more severe: a limit of WARNING (4) admits ERR (3) and drops INFO (6).
      if (stream.second >= severity) targets.push_back(stream);
    }
  }
  for (const auto& [output, limit] : targets) {
    if (auto* logger = std::get_if<Logger*>(&output)) {
      (*logger)->write_line(line, severity);
    } else {
      std::ostream* stream = std::get<std::ostream*>(output);
      // Taken only around the write itself and never while forwarding to another logger, whose own
      // write_line needs this non-recursive mutex.
      std::lock_guard lock(output_mutex());
      *stream << line << '\n' << std::flush;
    }
  }
}

// These shorthands pass `where` on explicitly. Its default is evaluated at the outer call, whereas
// leaving it out here would make log() report the shorthand itself as the caller.
void Logger::emerg(std::string_view text, std::source_location where) { log(EMERG, text, where); }
void Logger::alert(std::string_view text, std::source_location where) { log(ALERT, text, where); }
void Logger::crit(std::string_view text, std::source_location where) { log(CRIT, text, where); }
void Logger::err(std::string_view text, std::source_location where) { log(ERR, text, where); }
void Logger::error(std::string_view text, std::source_location where) { log(ERR, text, where); }
void Logger::warn(std::string_view text, std::source_location where) { log(WARNING, text, where); }
void Logger::notice(std::string_view text, std::source_location where) { log(NOTICE, text, where); }
void Logger::info(std::string_view text, std::source_location where) { log(INFO, text, where); }
void Logger::debug(std::string_view text, std::source_location where) { log(DEBUG, text, where); }

Logger& get_logger(const std::string& identifier) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Logger>> loggers;
  static const std::map<std::string, int> limits = {
      {"core.data", WARNING},
      {"core.calculation", WARNING},
      {"config.cutoff_history", WARNING},
      {"config.cutoff_presets", WARNING},
      {"gui.histogram_widget", DEBUG},
      {"gui.pdf_widget", DEBUG},
  };
  // Held through creation and setup, so two threads asking for a new identifier get the same
  // logger, with its "default" stream already set. Entries are not erased and each logger has its
  // own allocation, so returned references stay valid as the map grows.
  std::lock_guard lock(mutex);
  auto& logger = loggers[identifier];
  if (!logger) {
    logger = std::make_unique<Logger>(identifier);
    auto limit = limits.find(identifier);
    logger->setstream("default", &std::cout, limit != limits.end() ? limit->second : WARNING);
  }
  return *logger;
}

}  // namespace vitrel::util
