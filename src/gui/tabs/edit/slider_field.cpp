/*
 * Keeps a slider and a text field showing the same fraction. A slider move is the central event:
 * it rewrites the field and then calls on_value, and Return in the field works by moving the
 * slider.
 */
#include "gui/tabs/edit/slider_field.hpp"

#include <QDoubleValidator>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace vitrel::gui::tabs::edit {

SliderField::SliderField(QWidget* parent, int steps, int decimals)
    : QWidget(parent), slider(new QSlider(Qt::Horizontal, this)), field(new QLineEdit(this)), steps_(steps),
      decimals_(decimals) {
  slider->setRange(0, steps);
  auto* validator = new QDoubleValidator(0.0, 1.0, decimals, field);
  validator->setNotation(QDoubleValidator::StandardNotation);
  field->setValidator(validator);
  field->setMaximumWidth(60);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(slider, 1);
  layout->addWidget(field);
  // With 100 steps and two decimals, position 37 shows "0.37" and reports 0.37.
  connect(slider, &QSlider::valueChanged, this, [this](int position) {
    show_text(position);
    if (on_value) on_value(static_cast<double>(position) / steps_);
  });
  connect(field, &QLineEdit::returnPressed, this, [this] { on_return(); });
}

// Taken from the field, so it is rounded to the shown decimals; empty text gives 0.
double SliderField::value() const { return field->text().toDouble(); }

void SliderField::show_text(int position) {
  field->setText(QString::number(static_cast<double>(position) / steps_, 'f', decimals_));
}

void SliderField::set_quietly(double value) {
  // The blocked slider does not refresh the field, so the field is written here.
  const QSignalBlocker block(slider);
  const int position = static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * steps_));
  slider->setValue(position);
  field->setText(QString::number(value, 'f', decimals_));
}

void SliderField::set_value(double value) {
  slider->setValue(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * steps_)));
}

void SliderField::on_return() {
  bool ok = false;
  const double value = std::clamp(field->text().toDouble(&ok), 0.0, 1.0);
  if (!ok) return;
  const int position = static_cast<int>(std::lround(value * steps_));
  // Qt sends no valueChanged for an unchanged position, so the text is tidied here: "0.5" at
  // position 50 becomes "0.50".
  if (position == slider->value()) show_text(position);
  slider->setValue(position);
}

}  // namespace vitrel::gui::tabs::edit
