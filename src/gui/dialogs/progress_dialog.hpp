#pragma once
// Progress of a calculation running on a worker thread: a step text and a bar.
// The entry points may be called from any thread; widget changes are queued
// to the GUI thread, so the worker never waits for the GUI.
#include <QDialog>

#include <atomic>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;

namespace vitrel::gui::dialogs {

class ProgressDialog : public QDialog {
 public:
  explicit ProgressDialog(QWidget* parent = nullptr);

  QLabel* label;
  QProgressBar* progress_bar;
  // Set when a calculation reports its end; never reset.
  std::atomic<bool> finished{false};

  void progress(int value);
  // The texts joined by single blanks ({"Step length:", "0.5"} -> "Step length: 0.5").
  void print_step(const std::vector<std::string>& texts);
  void calculation_finished();
  // Accepted once any calculation has finished, rejected before.
  void close_dialog();
};

}  // namespace vitrel::gui::dialogs
