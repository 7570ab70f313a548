#pragma once
// "Calculation Settings": the request of a cavity calculation for the files
// and frames chosen in the file tab (resolution, what to compute, overwrite and
// export, cutoff radii), with the datasets' state at the chosen resolution.
#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/calculation_settings.hpp"
#include "pipeline/cavity_datasets.hpp"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTableWidget;

namespace vitrel::gui::dialogs {

class RadiiWidget;

class CalculationSettingsDialog : public QDialog {
  Q_OBJECT

 public:
  using Datasets = pipeline::CalculationSettings::Datasets;
  // The calculation time ("%d.%m.%Y %H:%M:%S") of the stored results of one
  // kind (surface: true, centre: false) of a file's frame at a resolution;
  // absent when there are none.
  using CalculatedTime =
      std::function<std::optional<std::string>(const std::string& path, int frame, int resolution, bool surface)>;

  // `elements`: pipeline::scan_dataset_elements of the datasets, read off the
  // GUI thread by the caller.
  CalculationSettingsDialog(QWidget* parent, Datasets file_frame_dict, pipeline::DatasetElements elements,
                            CalculatedTime calculated = {});

  Datasets file_frame_dict;
  int resolution;
  CalculatedTime calculated;
  std::vector<std::pair<std::string, double>> covalent_radii;  // in order of first appearance
  std::map<std::string, int> frame_counts;                      // per file
  std::map<std::string, std::map<int, std::vector<std::string>>> frame_elements;  // per file and frame

  QSlider* resolution_slider;
  QLineEdit* resolution_edit;
  QTableWidget* dataset_table;
  QCheckBox* surface_check;
  QCheckBox* center_check;
  QCheckBox* gyration_check;
  QCheckBox* spheres_check;
  QCheckBox* overwrite_check;
  QCheckBox* export_hdf5_check;
  QCheckBox* export_text_check;
  QRadioButton* input_dir_radio;
  QRadioButton* result_dir_radio;
  RadiiWidget* radii_widget;
  QPushButton* ok_button;
  QPushButton* cancel_button;

  // Shows the dialog (again after invalid radii) until it is accepted with
  // usable radii or cancelled; absent settings when cancelled.
  std::pair<std::optional<pipeline::CalculationSettings>, int> calculation_settings();
  // The settings of the controls; absent when the radii cannot be read.
  std::optional<pipeline::CalculationSettings> settings_from_controls();
  void update_table();
  // "Ok": the resolution box, the cutoff history entries, the preset.
  void on_ok();

 private:
  void on_resolution_entered();
  std::vector<int> frames_of(const std::string& path) const;
  // The symbols of a frame as scanned; null when it could not be read.
  const std::vector<std::string>* elements_of(const std::string& path, int frame) const;
  std::optional<pipeline::CalculationSettings> accepted_settings_;
};

}  // namespace vitrel::gui::dialogs
