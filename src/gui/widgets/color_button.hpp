#pragma once
// The "Select" colour buttons of the edit pages: the button's background is
// the colour it stands for, its text the complementary colour.
#include <QPushButton>

#include <array>

namespace vitrel::gui {

using Rgb255 = std::array<int, 3>;

// Equal components give (255 - r, 255 - g, 255 - b); otherwise, with
// s = max + min of the components, (s - r, s - g, s - b).
Rgb255 complementary_color(const Rgb255& rgb);

class ColorButton : public QPushButton {
 public:
  explicit ColorButton(QWidget* parent = nullptr, const Rgb255& rgb = {255, 255, 255});
  Rgb255 color() const { return rgb_; }
  void set_color(const Rgb255& rgb);
  // A colour dialog; true (and the button restyled) for a valid choice.
  bool choose();

 private:
  Rgb255 rgb_;
};

}  // namespace vitrel::gui
