/*
 * Gives the centre, surface and domain cavities a group each with an opacity slider and a colour
 * button. One index 0 to 2 links a group's title, slider, button and the kind string by which the
 * scene knows it. A change is passed to the scene under that kind and the view is drawn again.
 */
#include "gui/tabs/edit/cavity_widget.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "config/configuration.hpp"
#include "gui/tabs/edit/slider_field.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/widgets/color_button.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::edit {

namespace {

// Channels from 0 to 1 are scaled and cut off, not rounded: 0.5 gives 127 and 1.0 gives 255.
Rgb255 to_255(const std::array<double, 3>& c) {
  return {static_cast<int>(c[0] * 255), static_cast<int>(c[1] * 255), static_cast<int>(c[2] * 255)};
}

}  // namespace

CavityWidget::CavityWidget(QWidget* parent, WindowServices* main_window) : QWidget(parent), main_window(main_window) {
  const auto& colours = config::config().Colors;
  const std::array<std::array<double, 3>, 3> configured{colours.center_cavity, colours.surface_cavity, colours.domain};
  const std::array<const char*, 3> titles{"Center cavity", "Surface cavity", "Cavity domain"};
  const double start = main_window && main_window->scene() ? main_window->scene()->atom_opacity : 1.0;
  auto* layout = new QVBoxLayout(this);
#ifdef Q_OS_MACOS
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
#else
  layout->setContentsMargins(5, 5, 5, 5);
  layout->setSpacing(2);
#endif
  for (int i = 0; i < 3; ++i) {
    auto* group = new QGroupBox(titles[static_cast<std::size_t>(i)], this);
    auto* form = new QFormLayout(group);
    auto* field = new SliderField(group, 100, 2);
    field->slider->setPageStep(1);
    field->field->setMaximumWidth(80);
    auto* button = new ColorButton(group, to_255(configured[static_cast<std::size_t>(i)]));
    field->setToolTip("Opacity from 0 (transparent) to 1 (opaque), no unit; Return in the field applies a typed value");
    form->addRow("Opacity :", field);
    form->addRow("Color :", button);
    layout->addWidget(group);
    opacity[static_cast<std::size_t>(i)] = field;
    color[static_cast<std::size_t>(i)] = button;
    // Copied into the handler below, which runs long after the loop has ended.
    const std::string kind = kinds[static_cast<std::size_t>(i)];
    field->on_value = [this, kind](double v) {
      if (this->main_window && this->main_window->scene()) this->main_window->scene()->set_cavity_opacity(v, kind);
      render();
    };
    connect(button, &QPushButton::clicked, this, [this, i, button] {
      if (button->choose()) apply_color(i, button->color());
    });
    // The handler is already attached, so the starting value is set quietly and does not change
    // the scene.
    field->set_quietly(start);
  }
  layout->addStretch();
}

void CavityWidget::apply_color(int i, const std::array<int, 3>& rgb) {
  // Set here as well, so that a caller other than the button's own click leaves button and scene
  // in agreement.
  color[static_cast<std::size_t>(i)]->set_color(rgb);
  if (main_window && main_window->scene())
    main_window->scene()->set_cavity_color(rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0,
                                           kinds[static_cast<std::size_t>(i)]);
  render();
}

void CavityWidget::update_results(const SettingsResultsPtr& sr) {
  // A null result keeps the structure held so far.
  if (sr) settings_results = sr;
}

void CavityWidget::render() {
  if (main_window) main_window->render_view();
}

}  // namespace vitrel::gui::tabs::edit
