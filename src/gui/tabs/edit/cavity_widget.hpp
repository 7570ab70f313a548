#pragma once
// The edit tab's cavity page: opacity and colour of the centre-based cavities,
// surface-based cavities and domains in the 3D view. Changes go straight to
// the scene; nothing is stored.
#include <QWidget>

#include <array>
#include <string>

#include "gui/comp_setting_result.hpp"

namespace vitrel::gui {
class ColorButton;
class WindowServices;
}  // namespace vitrel::gui

namespace vitrel::gui::tabs::edit {

class SliderField;

class CavityWidget : public QWidget {
 public:
  CavityWidget(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;

  // In the order of the group boxes: "center", "surface", "domain".
  static constexpr std::array<const char*, 3> kinds{"center", "surface", "domain"};
  std::array<SliderField*, 3> opacity;
  std::array<ColorButton*, 3> color;

  void update_results(const SettingsResultsPtr& sr);
  // The colour chosen for kind i: the button and the scene.
  void apply_color(int i, const std::array<int, 3>& rgb);

 private:
  void render();
};

}  // namespace vitrel::gui::tabs::edit
