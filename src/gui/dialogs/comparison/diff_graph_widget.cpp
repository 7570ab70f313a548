/*
 * Supplies the frame that the comparison graphs share: the plot area, the caption, the rows of
 * controls and the plotting sequence. Pressing the plot button fetches the selection, checks it
 * for results, hands over to the derived widget's build() and then updates the caption and enables
 * the registered controls. A derived widget adds its own controls in its constructor and reads
 * `structures` while building.
 */
#include "gui/dialogs/comparison/diff_graph_widget.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "gui/plots/plot_widget.hpp"

namespace vitrel::gui::dialogs::diff {

// The format is only checked at run time, and one that does not suit the value throws. "{:6.2f}"
// turns 10 into " 10.00", padded to six characters.
QString fixed(const char* format, double value) {
  return QString::fromStdString(fmt::format(fmt::runtime(format), value));
}

QString fixed_int(const char* format, int value) {
  return QString::fromStdString(fmt::format(fmt::runtime(format), value));
}

QString name_of(const CompSettingResult& sr) { return QString::fromStdString(sr.display_name()); }

DiffGraphWidget::DiffGraphWidget(QWidget* parent)
    : QWidget(parent), plot(new PlotWidget(this)), dataset_label(new QLabel("No data loaded.", this)),
      control_row(new QHBoxLayout), plot_button(new QPushButton("Plot", this)),
      save_image_button(new QPushButton("Save Image", this)) {
  // Inside a dialog, Return would otherwise press an auto-default button while the user is typing
  // in a field.
  for (QPushButton* b : {plot_button, save_image_button}) b->setAutoDefault(false);
  dataset_label->setAlignment(Qt::AlignCenter);
  dataset_label->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(plot_button);
  buttons->addWidget(save_image_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(plot, 1);
  layout->addWidget(dataset_label);
  layout->addLayout(control_row);
  layout->addLayout(buttons);
  control(save_image_button);
  connect(plot_button, &QPushButton::clicked, this, [this] { on_plot(); });
  connect(save_image_button, &QPushButton::clicked, this, [this] { save_image(); });
}

QPushButton* DiffGraphWidget::button(const QString& text) {
  auto* b = new QPushButton(text, this);
  b->setAutoDefault(false);
  return b;
}

void DiffGraphWidget::add_labelled(const QString& text, QWidget* widget) {
  control_row->addWidget(new QLabel(text, this));
  control_row->addWidget(widget);
}

void DiffGraphWidget::warn(const QString& text) {
  QMessageBox box(QMessageBox::Warning, "WARNING!", text, QMessageBox::Ok, this);
  box.exec();
}

bool DiffGraphWidget::on_plot() {
  const Structures chosen = selection ? selection() : Structures{};
  QStringList missing;
  for (const auto& sr : chosen)
    if (!has_results(*sr)) missing << name_of(*sr);
  if (!missing.isEmpty()) {
    warn("No calculated results for " + missing.join(", "));
    return false;
  }
  if (chosen.empty()) return false;
  // build() reads the member, so the new selection goes in first; the old one is kept aside and
  // put back if nothing could be drawn.
  const Structures previous = std::move(structures);
  structures = chosen;
  if (!build()) {
    structures = previous;
    return false;
  }
  QStringList names;
  for (const auto& sr : structures) names << name_of(*sr);
  dataset_label->setText(names.join(", "));
  for (QWidget* w : controls) w->setEnabled(true);
  return true;
}

void DiffGraphWidget::save_image() { plot->save_image_dialog(image_name()); }

}  // namespace vitrel::gui::dialogs::diff
