#pragma once
// The edit tab's Atom page: element colours, atom opacity and radius scale.
#include <QWidget>

#include <array>
#include <functional>
#include <string>

#include "gui/comp_setting_result.hpp"

class QComboBox;
class QTableWidget;

namespace vitrel::gui {
class WindowServices;
class ColorButton;
}

namespace vitrel::gui::tabs::edit {

class SliderField;

class AtomsWidget : public QWidget {
 public:
  AtomsWidget(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;
  QComboBox* element_combo;
  QTableWidget* table;  // "Element", "Number", "Color"
  SliderField* opacity;
  SliderField* radius;

  void update_results(const SettingsResultsPtr& sr);
  void update_param();
  void save();
  void refresh();
  void update_style();
  ColorButton* color_button(int row) const;
  // Told after each change of the atom style (opacity, size, an element's colour).
  std::function<void(const QString& text, int merge_key)> style_edited;

 private:
  void on_color(int row);
  // The colour the scene draws the element in (0-255, truncated).
  std::array<int, 3> element_rgb(const std::string& symbol) const;
  void render();
};

}  // namespace vitrel::gui::tabs::edit
