#pragma once
// An interactive interpreter console: "In [n]: " prompts, continuation lines
// for multi-line statements, history on Up/Down, Tab completion of names,
// output and errors in the text, syntax colours on the input.
#include <QPlainTextEdit>
#include <QStringList>

#include <memory>

#include "gui/tabs/console/python_session.hpp"

namespace vitrel::gui::tabs::console {

class ConsoleWidget : public QPlainTextEdit {
  Q_OBJECT

 public:
  ConsoleWidget(QWidget* parent, const std::string& rarav_source);
  ~ConsoleWidget() override;

  // Runs `lines` as if typed, one line after another (each ended by Enter);
  // returns the output written meanwhile.
  QString run(const QString& lines);
  // The text typed after the current prompt.
  QString input() const;
  void set_input(const QString& text);
  const QStringList& history() const { return history_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void show_prompt();
  void enter();
  void complete();
  void browse_history(int step);
  void append_text(const QString& text, bool error);

  std::unique_ptr<PythonSession> session_;
  int prompt_end_ = 0;  // document position where the input starts
  bool continuation_ = false;
  QStringList history_;
  int history_index_ = 0;
  QString collected_;  // output of the statements run by `run`
};

}  // namespace vitrel::gui::tabs::console
