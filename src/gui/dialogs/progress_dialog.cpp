/*
 * Shows the progress of work that may run on another thread. The three reporting methods touch no
 * widget themselves: each copies its arguments into a lambda and queues it to the dialog's thread,
 * where the calls run in the order they were posted. Cancel merely emits a signal and changes the
 * label; the dialog stays open until its owner closes it.
 */
#include "gui/dialogs/progress_dialog.hpp"

#include <QLabel>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

namespace vitrel::gui::dialogs {

ProgressDialog::ProgressDialog(const QString& title, QWidget* parent)
    : QDialog(parent), label(new QLabel(title, this)), progress_bar(new QProgressBar(this)),
      step_lines(new QPlainTextEdit(this)), cancel_button(new QPushButton("Cancel", this)) {
  setWindowTitle(title);
  setMinimumSize(420, 240);
  progress_bar->setRange(0, 100);
  progress_bar->setValue(0);
  step_lines->setReadOnly(true);
  step_lines->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(progress_bar);
  layout->addWidget(step_lines, 1);
  layout->addWidget(cancel_button, 0, Qt::AlignRight);
  connect(cancel_button, &QPushButton::clicked, this, [this] {
    // The disabled button prevents a second cancel and also serves as the mark that start_step
    // checks.
    cancel_button->setEnabled(false);
    label->setText("Cancelling...");
    emit canceled();
  });
}

void ProgressDialog::progress(int value) {
  QMetaObject::invokeMethod(
      this,
      [this, value] {
        // start_step leaves the range at 0 to 0, so the percentage scale has to be restored before
        // a value can show.
        progress_bar->setRange(0, 100);
        progress_bar->setValue(value);
      },
      Qt::QueuedConnection);
}

void ProgressDialog::start_step(const std::string& text) {
  const QString line = QString::fromStdString(text);
  QMetaObject::invokeMethod(
      this,
      [this, line] {
        // After Cancel the label keeps saying "Cancelling...", while steps still arriving are
        // added to the lines below.
        if (cancel_button->isEnabled()) label->setText(line);
        // Equal minimum and maximum turn a QProgressBar into a busy indicator.
        progress_bar->setRange(0, 0);
        append_line(line);
      },
      Qt::QueuedConnection);
}

void ProgressDialog::print_step(const std::vector<std::string>& texts) {
  QStringList words;
  for (const auto& text : texts) words << QString::fromStdString(text);
  const QString line = words.join(' ');
  QMetaObject::invokeMethod(this, [this, line] { append_line(line); }, Qt::QueuedConnection);
}

void ProgressDialog::append_line(const QString& line) {
  // A step told both as a step and as a message shows once.
  const QString last = step_lines->document()->lastBlock().text();
  if (line.isEmpty() || line == last) return;
  step_lines->appendPlainText(line);
  // Keeps the newest line in view.
  step_lines->verticalScrollBar()->setValue(step_lines->verticalScrollBar()->maximum());
}

}  // namespace vitrel::gui::dialogs
