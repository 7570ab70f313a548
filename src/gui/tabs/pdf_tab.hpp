#pragma once
// PDF dock: the grid of the pair statistics (dr, dq, Q range) and the button
// that computes them for the current structure, stores them in its results
// file and shows them on the PDF page.
#include <QWidget>

#include <array>
#include <string_view>

#include "computation/pair_distribution.hpp"
#include "gui/comp_setting_result.hpp"
#include "gui/tabs/tab_dock.hpp"

class QLineEdit;
class QPushButton;

namespace vitrel::gui::tabs::pdf {

class PDFTab : public QWidget {
  Q_OBJECT

 public:
  PDFTab(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  SettingsResultsPtr settings_results;
  // One field per row of pipeline::pdf_parameter_fields, in its order; the
  // four named ones point into it.
  std::array<QLineEdit*, 4> fields{};
  QLineEdit* dr_field;
  QLineEdit* dq_field;
  QLineEdit* qmin_field;
  QLineEdit* qmax_field;
  // Pairs only up to this distance; empty: to the half box.
  QLineEdit* rmax_field;
  QPushButton* calculate_button;
  int results_computed = 0;  // results `calculate` has put in place

  // The four defaults back in their fields, r max emptied.
  void refresh();
  // The button is on exactly when a structure is loaded.
  void update_calc_buttons(const SettingsResultsPtr& sr);
  // The fields read, the result computed, stored and plotted; a field that is
  // not a number or a failing calculation is told in a message box and the
  // previous result stays.
  void on_calculate();
  // Replaces the structure's PDF result and then its results file's `pdf`
  // group; without a structure nothing happens. Throws on failure, before the
  // result is replaced when the calculation itself fails.
  void calculate(const computation::PDFParameters& parameters);
  // The mean over every frame of the file, stored with frame 0's results.
  void calculate_over_frames(const computation::PDFParameters& parameters);
  void write_result() const;

 private:
  // The field of a row of pipeline::pdf_parameter_fields.
  QLineEdit* field(std::string_view key) const;
  void report(const QString& text);
};

class PDFTabDock : public TabDock {
 public:
  PDFTabDock(QWidget* parent, WindowServices* main_window);

  PDFTab* pdf_tab;

  void refresh();
};

}  // namespace vitrel::gui::tabs::pdf
