#pragma once
// Base of the comparison dialog's graph widgets: a plot, the label of the
// plotted structures, a row of the widget's own controls, "Plot" and
// "Save Image". A widget reads the selected structures' stored results when
// "Plot" is pressed and computes nothing but normalisations and histograms.
#include <QWidget>

#include <functional>
#include <vector>

#include "gui/comp_setting_result.hpp"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace vitrel::gui {
class PlotWidget;
}

namespace vitrel::gui::dialogs::diff {

using Structures = std::vector<SettingsResultsPtr>;

QString fixed(const char* format, double value);
QString fixed_int(const char* format, int value);
QString name_of(const CompSettingResult& sr);

class DiffGraphWidget : public QWidget {
  Q_OBJECT

 public:
  explicit DiffGraphWidget(QWidget* parent);

  PlotWidget* plot;
  QLabel* dataset_label;
  QHBoxLayout* control_row;  // the widget's own controls
  QPushButton* plot_button;
  QPushButton* save_image_button;

  // Gives the selected structures at each "Plot" (set by the dialog).
  std::function<Structures()> selection;
  Structures structures;  // those plotted last

  // "Plot": false when a structure lacks the results (warned) or the input
  // stops it.
  bool on_plot();
  void save_image();
  // The file the "Save Image" dialog proposes.
  virtual QString image_name() const = 0;

 protected:
  // Whether a structure has what this widget draws.
  virtual bool has_results(const CompSettingResult& sr) const = 0;
  // Builds the overlay for `structures`, fills the selectors and draws;
  // false (after telling why) when nothing was drawn.
  virtual bool build() = 0;

  // The controls a successful "Plot" enables (all but "Plot" start disabled).
  std::vector<QWidget*> controls;
  template <class W>
  W* control(W* widget) {
    controls.push_back(widget);
    widget->setEnabled(false);
    return widget;
  }
  QPushButton* button(const QString& text);
  void add_labelled(const QString& text, QWidget* widget);
  // The "WARNING!" box.
  void warn(const QString& text);
};

}  // namespace vitrel::gui::dialogs::diff
