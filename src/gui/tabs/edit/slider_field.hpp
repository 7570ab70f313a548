#pragma once
// A slider with a number field beside it, as the style pages use them: the
// slider runs 0 ... `steps`, the field shows slider / steps with `decimals`
// decimals; Return in the field clamps it to 0 ... 1 and moves the slider.
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSlider>
#include <QWidget>

#include <functional>

namespace vitrel::gui::tabs::edit {

class SliderField : public QWidget {
 public:
  SliderField(QWidget* parent, int steps, int decimals);

  QSlider* slider;
  QLineEdit* field;
  // Runs when the user moves the slider (or Return moves it), with slider / steps.
  std::function<void(double)> on_value;

  double value() const;
  // Slider and field without running `on_value`.
  void set_quietly(double value);
  // The slider moved as by the user (runs `on_value`).
  void set_value(double value);

 private:
  int steps_, decimals_;
  void show_text(int position);
  void on_return();
};

}  // namespace vitrel::gui::tabs::edit
