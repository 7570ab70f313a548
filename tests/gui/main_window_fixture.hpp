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

#include "gui/app/control.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui_test_support.hpp"

namespace vitrel::gui::testing {

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The results file the window keeps beside a structure file.
inline std::string results_of(const std::string& path) {
  return std::filesystem::path(path).replace_extension(".hdf5").string();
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
  // A copy of the a-SiO2 sample in `folder`, opened from the file list; its path.
  std::string open_sample(const std::string& folder) {
    const std::string name = "a-SiO2_8268_mbuild.xyz";
    const std::string path = copy_into(sample_data(name), dir(folder), name);
    file_list().add_file(path);
    return path;
  }

 private:
  std::unique_ptr<Control> control_;
  std::unique_ptr<MainWidget> window_;
  QTemporaryDir work_;
};

}  // namespace vitrel::gui::testing
