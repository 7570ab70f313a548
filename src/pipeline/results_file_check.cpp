/*
 * Tells which results files may be read without a check, and has the others read by a child
 * process first. A mutex-guarded table, shared by the whole process, maps a file's path to the
 * size and modification time it had when last remembered. A successful check enters the file
 * there, and a later lookup compares that entry with the file on disk.
 */
#include "pipeline/results_file_check.hpp"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace vitrel::pipeline {

namespace fs = std::filesystem;

namespace {

struct Stamp {
  std::uintmax_t size;
  fs::file_time_type modified;
  bool operator==(const Stamp&) const = default;
};

std::mutex registry_mutex;
std::map<std::string, Stamp>& registry() {
  static std::map<std::string, Stamp> files;
  return files;
}

// Resolves links and relative parts, so that two spellings of one path share an entry.
std::string key_of(const std::string& path) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(path, ec);
  return ec ? path : canonical.string();
}

std::optional<Stamp> stamp_of(const std::string& path) {
  // Two error codes, because a successful second call would clear the error of the first.
  std::error_code ec1, ec2;
  const auto size = fs::file_size(path, ec1);
  const auto modified = fs::last_write_time(path, ec2);
  if (ec1 || ec2) return std::nullopt;
  return Stamp{size, modified};
}

std::string last_line(const std::string& text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  if (end == std::string::npos) return {};
  // For "a\nb c\n", `end` is 4 and the newline found is at 1, which gives "b c".
  const auto newline = text.find_last_of('\n', end);
  const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
  std::string line = text.substr(begin, end - begin + 1);
  constexpr std::size_t kMax = 200;
  if (line.size() > kMax) line = line.substr(0, kMax) + "...";
  return line;
}

}  // namespace

void remember_sound_results_file(const std::string& path) {
  const auto stamp = stamp_of(path);
  std::lock_guard lock(registry_mutex);
  // A file that cannot be examined loses its entry, so an old stamp cannot vouch for it.
  if (stamp)
    registry()[key_of(path)] = *stamp;
  else
    registry().erase(key_of(path));
}

bool known_sound_results_file(const std::string& path) {
  const auto stamp = stamp_of(path);
  if (!stamp) return false;
  std::lock_guard lock(registry_mutex);
  const auto found = registry().find(key_of(path));
  return found != registry().end() && found->second == *stamp;
}

// 15 s plus one second per 4 MiB: a 400 MiB file gets 100 s more, 115 s in all.
std::chrono::milliseconds results_check_timeout(std::uintmax_t file_size) {
  // A sound file is read at well over 20 MB/s even in a sanitizer build; the
  // base covers start-up and a slow, busy machine.
  constexpr std::uintmax_t bytes_per_second = 4 * 1024 * 1024;
  return std::chrono::seconds(15) + std::chrono::milliseconds(file_size * 1000 / bytes_per_second);
}

std::string ResultsCheck::what_happened() const {
  std::string text = outcome.describe(timeout);
  if (outcome.kind == util::ChildOutcome::Kind::Exited) {
    const std::string reason = last_line(outcome.output);
    if (!reason.empty()) text += " (" + reason + ")";
  }
  return text;
}

ResultsCheck check_results_file(const std::string& checker, const std::string& path,
                                const std::function<void()>& on_wait) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  ResultsCheck check;
  check.checker = checker;
  // An unreadable size counts as 0, which leaves the 15 s base.
  check.timeout = results_check_timeout(ec ? 0 : size);
  check.outcome = util::run_child_process({checker, "results", path}, check.timeout, on_wait);
  if (check.sound()) remember_sound_results_file(path);
  return check;
}

std::string damaged_file_name(const std::string& path) {
  const fs::path p(path);
  for (int n = 1;; ++n) {
    const fs::path candidate =
        p.parent_path() / (p.stem().string() + ".damaged-" + std::to_string(n) + p.extension().string());
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    if (!fs::exists(fs::symlink_status(candidate))) return candidate.string();
  }
}

}  // namespace vitrel::pipeline
