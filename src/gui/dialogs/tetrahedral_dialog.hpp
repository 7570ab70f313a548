#pragma once
// The tetrahedral-order dialog: the histogram of q over [0, 1] for one
// (centre, corner) triple of a structure's result at a time, with ranges,
// image and text export.
#include <QDialog>

#include <string>
#include <vector>

#include "core/analysis_groups.hpp"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace vitrel::gui {
class PlotWidget;
class RangeFields;
}  // namespace vitrel::gui

namespace vitrel::gui::dialogs {

struct QHistogram {
  std::vector<double> centres;
  std::vector<long long> counts;
};

// nb bins of width 1/nb over [0, 1]: q = 1 goes to the last bin, values
// outside [0, 1] to none.
QHistogram q_histogram(const std::vector<double>& q, int bins);

class TetrahedralDialog : public QDialog {
 public:
  TetrahedralDialog(QWidget* parent, core::TetrahedraGroup result, const std::string& name);

  core::TetrahedraGroup result;
  std::string name;
  int bins = 100;
  int chosen = 0;
  QHistogram histogram;

  PlotWidget* plot;
  QLabel* dataset_label;
  QComboBox* number_combo;  // "No :"
  QSpinBox* bins_box;       // "#bins:"
  RangeFields* range_fields;
  QPushButton* auto_button;
  QPushButton* calculate_button;
  QPushButton* save_image_button;
  QPushButton* export_data_button;
  QPushButton* close_button;

  void calculate();
  void choose(int index);
  void on_auto();
  void on_range_return();
  void draw();
  void save_image();
  void export_data();
  // The text file of the shown histogram; throws core::FileSystemError.
  void write_data(const QString& path) const;

 protected:
  // Drawn again once laid out: the legend goes where it hides the least.
  void showEvent(QShowEvent* event) override;

 private:
  std::string legend() const;
};

}  // namespace vitrel::gui::dialogs
