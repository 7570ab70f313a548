#pragma once
// The about box: product title and icon of the main window, a description and
// the authors with mail links.
#include <QDialog>

#include <string>
#include <utility>
#include <vector>

namespace vitrel::gui::dialogs {

class AboutDialog : public QDialog {
 public:
  using Authors = std::vector<std::pair<std::string, std::string>>;  // (name, mail address)

  AboutDialog(QWidget* parent, const std::string& description, Authors authors);

  QString title;
  QIcon icon;
  std::string description;
  Authors authors;
};

}  // namespace vitrel::gui::dialogs
