#pragma once
// The edit tab's ring page: opacity and colouring of the highlighted ring in
// the 3D view (one colour for the whole ring, or its atoms in their element
// colours). Changes go straight to the scene; nothing is stored.
#include <QWidget>

#include "gui/comp_setting_result.hpp"
#include "gui/widgets/color_button.hpp"

class QCheckBox;

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::edit {

class SliderField;

class RingsWidget : public QWidget {
 public:
  RingsWidget(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;
  SliderField* opacity;
  QCheckBox* single_color_check;
  ColorButton* color_button;

  void update_results(const SettingsResultsPtr& sr);
  // The colour chosen for the ring: the button and the scene.
  void apply_color(const Rgb255& rgb);

 private:
  void apply_mode();
  void render();
};

}  // namespace vitrel::gui::tabs::edit
