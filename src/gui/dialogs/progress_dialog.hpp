#pragma once
// The progress window of long work (gui/dialogs/background_task.hpp): the step now
// running, a bar, the lines the work reported so far, and Cancel. The entry
// points may be called from any thread; widget changes are queued to the GUI
// thread, so the worker never waits for the GUI.
#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vitrel::gui::dialogs {

class ProgressDialog : public QDialog {
  Q_OBJECT

 public:
  ProgressDialog(const QString& title, QWidget* parent = nullptr);

  QLabel* label;
  QProgressBar* progress_bar;
  QPlainTextEdit* step_lines;  // read-only
  QPushButton* cancel_button;

  // 0 ... 100 of the current step.
  void progress(int value);
  // A new step: its text above the bar and as a line below; the bar runs as
  // a busy indicator until the step reports how far it is.
  void start_step(const std::string& text);
  // The texts joined by single blanks ({"Step length:", "0.5"} -> "Step length: 0.5").
  void print_step(const std::vector<std::string>& texts);

 signals:
  void canceled();

 private:
  void append_line(const QString& line);
};

}  // namespace vitrel::gui::dialogs
