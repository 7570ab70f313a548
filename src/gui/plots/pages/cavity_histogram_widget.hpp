#pragma once
// Histograms of cavity volumes, areas and shape parameters (page of the
// central stack): one property of the domains or of one cavity kind, drawn as
// bars and exported as an image or text.
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "gui/plots/plot_page.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vitrel::core {
class CavitiesBase;
}

namespace vitrel::gui {

class PlotWidget;

struct Histogram {
  std::vector<double> left_edges;
  std::vector<double> values;  // counts, or summed weights
  double bin_width = 0;
};

// `bins` equal-width bins from the smallest to the largest value, each holding
// its left edge and the last also its right edge; identical values span the
// value +- 0.5. Weighted: each value counts with its own magnitude.
Histogram make_histogram(const std::vector<double>& values, int bins, bool weighted);

// The values of a property ("Cavity volume", "Surface area (weighted)", ...);
// absent when the record lacks them.
std::optional<std::vector<double>> property_values(const core::CavitiesBase& record, const QString& property);

// The text of "Export Data"; without a histogram only the header.
std::string cavity_histogram_text(const QString& property, const QString& kind, const std::string& name,
                                  const Histogram* histogram);

class CavityHistogramWidget : public PlotPage {
  Q_OBJECT

 public:
  static constexpr int INIT_NBINS = 20;
  static const QStringList properties;

  CavityHistogramWidget(QWidget* parent, WindowServices* main_window);

  std::optional<Histogram> histogram;  // the drawn one

  PlotWidget* plot;
  QLabel* dataset_label;
  QComboBox* type_combo;
  QComboBox* property_combo;
  QLineEdit* bins_edit;
  QPushButton* save_image_button;
  QPushButton* export_data_button;

  void update_status(CompSettingResult& settings_results) override;
  void refresh_data_gui() override;
  void refresh();
  void draw();
  int bin_count() const;
  void save_image();
  void export_data();
  void write_data(const QString& path) const;

 private:
  const core::CavitiesBase* chosen_record() const;
  void set_controls_enabled(bool on);
  QString file_stem() const;
};

}  // namespace vitrel::gui
