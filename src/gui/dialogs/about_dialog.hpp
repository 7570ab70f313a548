#pragma once
// The about box: product title and icon of the main window, a description and
// the authors with mail links, and what this build is made of (version, build
// options, library versions) for bug reports.
#include <QDialog>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

namespace vitrel::gui::dialogs {

class AboutDialog : public QDialog {
 public:
  using Authors = std::vector<std::pair<std::string, std::string>>;  // (name, mail address)

  AboutDialog(QWidget* parent, const std::string& description, Authors authors);

  // "VITREL 0.7.1", build options and the versions of the libraries linked, one per line.
  static QStringList build_lines();

  QString title;
  QIcon icon;
  std::string description;
  Authors authors;
};

}  // namespace vitrel::gui::dialogs
