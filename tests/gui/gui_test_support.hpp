#pragma once
// Shared pieces of the desktop tests: a temporary HOME set before anything reads
// the configuration, file copies into a temporary directory, and answers to
// modal dialogs given from a timer while the dialog's event loop runs.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace vitrel::gui::testing {

inline std::string test_data(const std::string& name) { return std::string(VITREL_TEST_DATA) + "/" + name; }
inline std::string sample_data(const std::string& name) { return std::string(VITREL_SAMPLE_DATA) + "/" + name; }

// Points HOME at a fresh directory for the whole test program.
class TempHome {
 public:
  TempHome() { setenv("HOME", dir_.path().toLocal8Bit().constData(), 1); }
  std::string path() const { return dir_.path().toStdString(); }

 private:
  QTemporaryDir dir_;
};

// Copies `source` into `directory` (created when missing) under `name`.
inline std::string copy_into(const std::string& source, const std::string& directory, const std::string& name) {
  std::filesystem::create_directories(directory);
  const auto target = std::filesystem::path(directory) / name;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  return target.string();
}

// Calls `answer` with the first active modal widget of type T that appears
// within the timeout (polled every 20 ms). `answered` tells whether it ran.
template <class T>
class ModalAnswer {
 public:
  ModalAnswer(std::function<void(T*)> answer, int timeout_ms = 10000) : answer_(std::move(answer)) {
    clock_.start();
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this, timeout_ms] {
      if (auto* widget = dynamic_cast<T*>(QApplication::activeModalWidget())) {
        timer_.stop();
        answered = true;
        answer_(widget);
      } else if (clock_.elapsed() > timeout_ms) {
        timer_.stop();
      }
    });
    timer_.start();
  }
  bool answered = false;

 private:
  std::function<void(T*)> answer_;
  QTimer timer_;
  QElapsedTimer clock_;
};

// Answers the next file dialog with `path` (or cancels when empty), after
// recording its title, proposed file and filters; `trigger` opens it. False
// when no dialog came.
struct SaveDialogSeen {
  QString title, proposed;
  QStringList filters;
};
inline bool answer_file_dialog(const QString& path, const std::function<void()>& trigger,
                               SaveDialogSeen* seen = nullptr) {
  ModalAnswer<QFileDialog> answer([&](QFileDialog* dialog) {
    if (seen) *seen = {dialog->windowTitle(), dialog->selectedFiles().value(0), dialog->nameFilters()};
    // The dialog fills its file name field once its event loop runs: answer after that.
    QTimer::singleShot(150, dialog, [dialog, path] {
      if (path.isEmpty()) {
        dialog->reject();
        return;
      }
      dialog->selectFile(path);
      if (auto* name_field = dialog->findChild<QLineEdit*>("fileNameEdit")) name_field->setText(path);
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
  });
  trigger();
  return answer.answered;
}

// Runs `trigger` and closes the message box it shows; its text, empty when none came.
inline QString message_box_text(const std::function<void()>& trigger, int timeout_ms = 10000) {
  QString text;
  ModalAnswer<QMessageBox> box(
      [&text](QMessageBox* b) {
        text = b->text();
        b->accept();
      },
      timeout_ms);
  trigger();
  return text;
}

}  // namespace vitrel::gui::testing
