/*
 * Gives each new structure record the shared configuration and its own serial number, and prepares
 * the cache directory on the way.
 */
#include "gui/comp_setting_result.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "config/configuration.hpp"

namespace vitrel::gui {

void ensure_cache_dir() {
  std::string dir = config::config().Path.cache_dir;
  if (dir.empty()) return;
  if (dir[0] == '~') {
    const char* home = std::getenv("HOME");
    dir = std::string(home ? home : "") + dir.substr(1);
  }
  std::error_code ec;  // an uncreatable cache directory only matters to the cavity cache
  std::filesystem::create_directories(dir, ec);
}

namespace {
// Atomic, so records created in different threads still get different numbers.
std::atomic<std::uint64_t> next_serial{1};
}

CompSettingResult::CompSettingResult() : config(&config::config()), serial(next_serial++) { ensure_cache_dir(); }

}  // namespace vitrel::gui
