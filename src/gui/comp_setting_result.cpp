#include "gui/comp_setting_result.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "computation/rings.hpp"
#include "config/configuration.hpp"
#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"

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

CompSettingResult::CompSettingResult() : config(&config::config()) { ensure_cache_dir(); }

std::string CompSettingResult::display_name() const {
  if (!filepath) return "None";
  return std::filesystem::path(*filepath).filename().string();
}

}  // namespace vitrel::gui
