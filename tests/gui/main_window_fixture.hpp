#pragma once
// A fresh controller and main window for each test function, shown and
// exposed, and a temporary working directory for the files a test writes.
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "gui/control.hpp"
#include "gui/main_widget.hpp"
#include "gui/tabs/file_tab.hpp"

namespace vitrel::gui::testing {

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MainWindowFixture {
 public:
  // False when the window did not appear on the screen.
  bool open() {
    control_ = std::make_unique<Control>();
    window_ = std::make_unique<MainWidget>(control_.get());
    window_->show();
    return QTest::qWaitForWindowExposed(window_.get());
  }
  void close() {
    window_.reset();
    control_.reset();
  }

  MainWidget& window() { return *window_; }
  tabs::file::TreeList& file_list() { return *window_->file_dock->file_tab->file_list; }
  // A path below the test program's working directory.
  std::string dir(const std::string& name) const {
    return (std::filesystem::path(work_.path().toStdString()) / name).string();
  }

 private:
  std::unique_ptr<Control> control_;
  std::unique_ptr<MainWidget> window_;
  QTemporaryDir work_;
};

}  // namespace vitrel::gui::testing
