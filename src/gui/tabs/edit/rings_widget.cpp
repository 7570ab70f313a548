/*
 * Offers opacity and colour controls for the drawn rings and passes each change straight to the
 * scene, followed by a redraw. The controls start from the scene, or from fixed defaults without
 * one. The check box and the colour button both end in apply_mode, which reads the state of both
 * widgets, so flag and colour reach the scene together.
 */
#include "gui/tabs/edit/rings_widget.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include "gui/tabs/edit/slider_field.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/window_services.hpp"

namespace vitrel::gui::tabs::edit {

RingsWidget::RingsWidget(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window), opacity(nullptr), single_color_check(nullptr),
      color_button(nullptr) {
  Visualization* vis = main_window ? main_window->scene() : nullptr;
  // Mixing a member with a temporary makes the conditional yield a copy, which the reference keeps
  // alive. Without a scene the button starts at 255, 255, 0.
  const auto& c = vis ? vis->ring_color : std::array<double, 3>{1, 1, 0};
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox("Appearance", this);
  auto* form = new QFormLayout(group);
  opacity = new SliderField(group, 100, 2);
  opacity->slider->setPageStep(1);
  opacity->field->setMaximumWidth(80);
  opacity->setToolTip("Opacity from 0 (transparent) to 1 (opaque), no unit; Return in the field applies a typed value");
  form->addRow("Opacity :", opacity);
  single_color_check = new QCheckBox("  Single Color", group);
  color_button = new ColorButton(group, {static_cast<int>(c[0] * 255), static_cast<int>(c[1] * 255),
                                         static_cast<int>(c[2] * 255)});
  form->addRow(single_color_check, color_button);
  layout->addWidget(group);
  layout->addStretch();

  opacity->set_quietly(vis ? vis->bond_opacity : 1.0);
  // on_value isn't assigned yet, so the scene must be told the starting opacity directly.
  if (vis) vis->set_ring_opacity(opacity->value());
  single_color_check->setChecked(vis ? vis->ring_single_color : true);
  // toggled isn't connected yet, so the button's enabled state is set by hand.
  color_button->setEnabled(single_color_check->isChecked());

  opacity->on_value = [this](double v) {
    if (this->main_window && this->main_window->scene()) this->main_window->scene()->set_ring_opacity(v);
    render();
  };
  connect(single_color_check, &QCheckBox::toggled, this, [this](bool on) {
    color_button->setEnabled(on);
    apply_mode();
  });
  connect(color_button, &QPushButton::clicked, this, [this] {
    if (color_button->choose()) apply_color(color_button->color());
  });
}

// A null pointer is ignored and the previous structure stays in place.
void RingsWidget::update_results(const SettingsResultsPtr& sr) {
  if (sr) settings_results = sr;
}

void RingsWidget::apply_color(const Rgb255& rgb) {
  // The button must be set first, because apply_mode takes the colour from it.
  color_button->set_color(rgb);
  apply_mode();
}

void RingsWidget::apply_mode() {
  if (main_window && main_window->scene()) {
    const Rgb255 rgb = color_button->color();
    main_window->scene()->set_ring_color_mode(single_color_check->isChecked(), rgb[0], rgb[1], rgb[2]);
  }
  render();
}

void RingsWidget::render() {
  if (main_window) main_window->render_view();
}

}  // namespace vitrel::gui::tabs::edit
