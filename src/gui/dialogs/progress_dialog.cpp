/*
 * Shows a calculation's step text and percentage, and closes itself at the end. Each reporting
 * call posts a lambda to the dialog's thread; those from one worker run in the order sent, so
 * closing comes after its earlier updates.
 */
#include "gui/dialogs/progress_dialog.hpp"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QVBoxLayout>

namespace vitrel::gui::dialogs {

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent), label(new QLabel("starting calculation", this)), progress_bar(new QProgressBar(this)) {
  setWindowTitle("Calculation progress");
  setMinimumSize(300, 100);
  progress_bar->setRange(0, 100);
  progress_bar->setValue(0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(progress_bar);
  layout->addStretch();
}

void ProgressDialog::progress(int value) {
  QMetaObject::invokeMethod(this, [this, value] { progress_bar->setValue(value); }, Qt::QueuedConnection);
}

void ProgressDialog::print_step(const std::vector<std::string>& texts) {
  QStringList words;
  for (const auto& text : texts) words << QString::fromStdString(text);
  // Joined before posting and captured by value, so the caller's vector need not outlive the call.
  const QString line = words.join(' ');
  QMetaObject::invokeMethod(this, [this, line] { label->setText(line); }, Qt::QueuedConnection);
}

void ProgressDialog::calculation_finished() {
  // Set before the post, so that close_dialog sees it and ends with Accepted.
  finished = true;
  QMetaObject::invokeMethod(this, [this] { close_dialog(); }, Qt::QueuedConnection);
}

void ProgressDialog::close_dialog() { done(finished ? QDialog::Accepted : QDialog::Rejected); }

}  // namespace vitrel::gui::dialogs
