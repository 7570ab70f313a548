/*
 * Turns the way a child process ended into a verdict on an HDF5 file and a readable reason for it.
 * check_results_file starts the child and remembers a sound file, so that vet_file can let the
 * same unchanged file through later without a second child. vet_file passes a file with a warning
 * when the checker did not start, and throws for the other unsound outcomes. install_file_vetting
 * hands vet_file to the core layer, so it has to run before the first read that is to be checked.
 */
#include "pipeline/results_file_check.hpp"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "util/logger.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;

namespace {

// Trailing blanks and newlines are skipped first, so "a\nb\n\n" gives "b"; text of nothing but
// whitespace gives an empty string.
std::string last_line(const std::string& text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  const auto newline = text.find_last_of('\n', end);
  const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
  std::string line = text.substr(begin, end - begin + 1);
  constexpr std::size_t kMax = 200;
  if (line.size() > kMax) line = line.substr(0, kMax) + "...";
  return line;
}

// A missing checker is said once per checker, not once per file.
void warn_checker_missing(const ResultsCheck& check, const fs::path& path) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  {
    // The set is shared by threads that vet files at the same time. insert() reports false for a
    // checker already named, and the lock ends before the logger is called.
    std::lock_guard lock(mutex);
    if (!warned.insert(check.checker).second) return;
  }
  // The logger reaches every program, Python included (the message callbacks may have no receiver there).
  util::get_logger("pipeline.vetting")
      .warn(fmt::format("The HDF5 file checker \"{}\" could not be started ({}); \"{}\" and later files are read "
                        "without a check.",
                        check.checker, check.outcome.error, path.string()));
}

}  // namespace

void remember_sound_results_file(const std::string& path) { core::remember_sound_file(path); }

bool known_sound_results_file(const std::string& path) { return core::known_sound_file(path); }

std::chrono::milliseconds results_check_timeout(std::uintmax_t file_size) {
  // A sound file is read at well over 20 MB/s even in a sanitizer build; the
  // base covers start-up and a slow, busy machine.
  constexpr std::uintmax_t bytes_per_second = 4 * 1024 * 1024;
  // Multiplying before dividing keeps fractions of a second. A 1 GiB file gets 1073741824 * 1000 /
  // 4194304 = 256000 ms on top of the 15 s, 271 s in all.
  return std::chrono::seconds(15) + std::chrono::milliseconds(file_size * 1000 / bytes_per_second);
}

std::string ResultsCheck::what_happened() const {
  std::string text = outcome.describe(timeout);
  if (outcome.kind == util::ChildOutcome::Kind::Exited) {
    std::string reason = last_line(outcome.output);
    // The checker's own wrapping says nothing the caller does not say again.
    const std::string wrapped = "FileError: Cannot read results. (caused by: ";
    // The prefix match also ensures that the string is not empty when back() is called.
    // "FileError: Cannot read results. (caused by: X)" is reduced to "X".
    if (reason.rfind(wrapped, 0) == 0 && reason.back() == ')')
      reason = reason.substr(wrapped.size(), reason.size() - wrapped.size() - 1);
    if (!reason.empty()) text += " (" + reason + ")";
  }
  return text;
}

ResultsCheck check_results_file(const std::string& checker, const std::string& path,
                                const std::function<void()>& on_wait, core::VettedKind kind) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  ResultsCheck check;
  check.checker = checker;
  // When the size cannot be read, the check still runs, with the 15 s base alone.
  check.timeout = results_check_timeout(ec ? 0 : size);
  if (checker.empty()) {
    check.outcome.kind = util::ChildOutcome::Kind::NotStarted;
    check.outcome.error = "no vitrel-cli was found";
    return check;
  }
  check.outcome = util::run_child_process({checker, "vet", core::vetted_kind_name(kind), path}, check.timeout, on_wait);
  if (check.sound()) core::remember_sound_file(path);
  return check;
}

void vet_file(const fs::path& path, core::VettedKind kind, const std::string& checker) {
  if (core::known_sound_file(path)) return;
  const ResultsCheck check = check_results_file(checker, path.string(), {}, kind);
  if (check.sound()) return;
  // Nothing is remembered here, so the next read of this file tries the checker again.
  if (check.checker_missing()) {
    warn_checker_missing(check, path);
    return;
  }
  throw core::DamagedFileError(path, check.what_happened());
}

void install_file_vetting(const std::string& checker) {
  // The checker name is captured by value because the stored function outlives this call's
  // argument.
  core::set_file_vetter([checker](const fs::path& path, core::VettedKind kind) { vet_file(path, kind, checker); });
}

std::string find_checker(const std::vector<std::string>& candidates) {
  // The variable's value is returned as given, without the tests the candidates go through; an
  // empty value counts as unset.
  if (const char* given = std::getenv("VITREL_CLI"); given && *given) return given;
  // X_OK also holds for a directory that may be entered, hence the additional test for a regular
  // file.
  for (const auto& candidate : candidates)
    if (!candidate.empty() && ::access(candidate.c_str(), X_OK) == 0 && fs::is_regular_file(candidate))
      return candidate;
  return {};
}

std::string damaged_file_name(const std::string& path) { return core::damaged_file_name(path).string(); }

}  // namespace vitrel::pipeline
