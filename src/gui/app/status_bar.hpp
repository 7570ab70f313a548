#pragma once
// The main window's status bar: the shown structure (name, number of atoms,
// cell edges a, b, c in Å) and the long work now running, with its step and
// progress (what the progress window shows, kept in view when that window is
// closed or behind).
#include <QStatusBar>
#include <QStringList>

#include <array>

#include "gui/comp_setting_result.hpp"

class QFrame;
class QLabel;
class QProgressBar;
class QTimer;

namespace vitrel::gui {

class CurrentStructure;

class StructureStatusBar : public QStatusBar {
 public:
  StructureStatusBar(CurrentStructure& current, QWidget* parent = nullptr);

  QLabel* structure_label;
  QLabel* atoms_label;
  QLabel* cell_label;
  QLabel* task_label;
  QProgressBar* task_progress;

  // The texts of a structure ("No structure loaded" and empty texts for none).
  void show_structure(const SettingsResultsPtr& sr);

 private:
  void task_started(const QString& title);
  void task_step(const QString& text);
  void task_progress_changed(int percent);
  void task_ended(bool finished);

  std::array<QFrame*, 2> separators_{};
  QStringList tasks_;  // titles of the work running, innermost last
  QTimer* clear_timer_;
};

// "a, b, c: 17.000, 17.000, 17.000 Å" for a cell with edges; empty otherwise.
QString cell_edges_text(const core::CellInfo* cell);

}  // namespace vitrel::gui
