/*
 * Carries the window's geometry, its dock and toolbar state and the 3D background to and from the
 * configuration. Qt's binary data is stored as base64 text, so both functions must agree on the
 * keys and the encoding. Restore only after the docks and toolbars exist, because Qt matches them
 * by object name.
 */
#include "gui/app/window_memory.hpp"

#include <QByteArray>

#include <array>
#include <string>
#include <variant>

#include "config/configuration.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/view3d/visualization.hpp"

namespace vitrel::gui {

namespace {

constexpr const char* section = "Window";

// Names of the backgrounds as stored, in the order of Visualization::BackColorType.
constexpr std::array<const char*, 3> background_names{"gradient", "black", "white"};

// Null both for a missing entry and for one whose value is not text.
const std::string* text_of(const char* key) {
  const config::IniValue* value = config::config().extra(section, key);
  return value ? std::get_if<std::string>(value) : nullptr;
}

QByteArray bytes_of(const char* key) {
  const std::string* text = text_of(key);
  return text ? QByteArray::fromBase64(QByteArray::fromStdString(*text)) : QByteArray();
}

}  // namespace

void restore_window_layout(MainWidget& window) {
  auto& cfg = config::config();
  const QByteArray geometry = bytes_of("geometry");
  // The plain position is only the fallback, and a negative coordinate in it means no move.
  if (geometry.isEmpty() || !window.restoreGeometry(geometry)) {
    if (cfg.window_position[0] >= 0 && cfg.window_position[1] >= 0)
      window.move(cfg.window_position[0], cfg.window_position[1]);
  }
  const QByteArray state = bytes_of("state");
  if (!state.isEmpty()) window.restoreState(state);
  if (const std::string* background = text_of("background"))
    for (std::size_t type = 0; type < background_names.size(); ++type)
      if (*background == background_names[type]) window.on_background(static_cast<int>(type));
}

void save_window_layout(const MainWidget& window) {
  auto& cfg = config::config();
  cfg.window_position = {window.x(), window.y()};
  cfg.set_extra(section, "geometry", window.saveGeometry().toBase64().toStdString());
  cfg.set_extra(section, "state", window.saveState().toBase64().toStdString());
  // The enum value is the index into the names, so 1 is stored as "black"; a value past the last
  // name leaves the stored entry unchanged.
  const auto type = static_cast<std::size_t>(window.vis->back_color);
  if (type < background_names.size()) cfg.set_extra(section, "background", background_names[type]);
  cfg.save();
}

}  // namespace vitrel::gui
