/*
 * Styles a push button with a colour and a contrasting text colour, both set together in
 * set_color, which the constructor and the dialog go through.
 */
#include "gui/widgets/color_button.hpp"

#include <QColorDialog>

#include <algorithm>

namespace vitrel::gui {

Rgb255 complementary_color(const Rgb255& rgb) {
  const auto [r, g, b] = rgb;
  if (r == g && g == b) return {255 - r, 255 - g, 255 - b};
  // (200, 100, 50) gives s = 250 and so (50, 150, 200). Results stay between the smallest and
  // largest component.
  const int s = std::max({r, g, b}) + std::min({r, g, b});
  return {s - r, s - g, s - b};
}

ColorButton::ColorButton(QWidget* parent, const Rgb255& rgb) : QPushButton("Select", parent), rgb_(rgb) {
  setAutoDefault(false);
  set_color(rgb);
}

void ColorButton::set_color(const Rgb255& rgb) {
  rgb_ = rgb;
  const Rgb255 text = complementary_color(rgb);
  setStyleSheet(QString("background-color: rgb(%1, %2, %3); color: rgb(%4, %5, %6);")
                    .arg(rgb[0]).arg(rgb[1]).arg(rgb[2]).arg(text[0]).arg(text[1]).arg(text[2]));
}

bool ColorButton::choose() {
  const QColor chosen = QColorDialog::getColor(QColor(rgb_[0], rgb_[1], rgb_[2]), this, "Select Color");
  // A cancelled dialog returns an invalid colour.
  if (!chosen.isValid()) return false;
  set_color({chosen.red(), chosen.green(), chosen.blue()});
  return true;
}

}  // namespace vitrel::gui
