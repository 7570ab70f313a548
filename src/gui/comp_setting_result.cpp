/*
 * Creates the record of a loaded structure, giving it a process-wide serial and making sure the
 * cache directory exists.
 */
#include "gui/comp_setting_result.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/configuration.hpp"

namespace vitrel::gui {

std::optional<std::filesystem::path> ensure_cache_dir() {
  std::string dir = config::config().Path.cache_dir;
  if (dir.empty()) return std::nullopt;
  if (dir[0] == '~') {
    const char* home = std::getenv("HOME");
    // With HOME=/home/u, "~/cache" becomes "/home/u/cache"; without HOME it becomes "/cache".
    dir = std::string(home ? home : "") + dir.substr(1);
  }
  std::error_code ec;  // an uncreatable cache directory only matters to the caches
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return std::filesystem::path(dir);
}

namespace {
// Atomic, so records created on different threads still get different serials.
std::atomic<std::uint64_t> next_serial{1};
}

CompSettingResult::CompSettingResult() : config(&config::config()), serial(next_serial++) { ensure_cache_dir(); }

}  // namespace vitrel::gui
