#pragma once
// Histograms of ring size, roundness or roughness for one ring kind of the
// current structure (page of the central stack), drawn as bars and exported
// as an image or text. It computes nothing but the histogram.
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "computation/rings.hpp"
#include "gui/plots/plot_page.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vitrel::gui {

class PlotWidget;

struct RingBars {
  std::vector<double> x;   // bar positions: slot 0, 1, ... for sizes, bin centres otherwise
  std::vector<int> counts;
  std::vector<int> sizes;  // the size of each slot (size histograms only)
  double width = 0.8;
};

// One equally spaced bar per size that occurs, in increasing order.
RingBars ring_size_bars(const std::vector<int>& sizes);
// `bins` equal bins over [low, high]; a value equal to `high` goes to the last
// bin, values outside are not counted. ValueError unless bins > 0 and high > low.
RingBars ring_value_bars(const std::vector<double>& values, int bins, double low, double high);
// The text of "Export Data"; without bars only the header.
std::string ring_histogram_text(const QString& type, const QString& property, const std::string& name,
                                const RingBars* bars);

class RingHistogramWidget : public PlotPage {
  Q_OBJECT

 public:
  static const QStringList properties;  // "Size", "Roundness", "Roughness"

  RingHistogramWidget(QWidget* parent, WindowServices* main_window);

  std::optional<RingBars> bars;  // the drawn ones
  QString drawn_type, drawn_property;

  PlotWidget* plot;
  QLabel* dataset_label;
  QComboBox* type_combo;
  QComboBox* property_combo;
  QLineEdit* bins_edit;
  QLineEdit* x_min_edit;
  QLineEdit* x_max_edit;
  QCheckBox* counts_check;
  QPushButton* save_image_button;
  QPushButton* export_data_button;

  void update_status(CompSettingResult& settings_results) override;
  // A new structure is drawn at once.
  void structure_changed(const SettingsResultsPtr& sr) override {
    settings_results = sr;
    if (sr) update_status(*sr);
  }
  void refresh_data_gui() override;
  void refresh();
  void type_changed();
  // False when the fields or the rings stop the drawing (told in a box).
  bool draw();
  void save_image();
  void export_data();
  void write_data(const QString& path) const;

 private:
  computation::RINGs* chosen_rings() const;
  bool any_rings() const;
  void set_controls_enabled(bool on);
  QString file_stem() const;
  void fail(const QString& text);
};

}  // namespace vitrel::gui
