#pragma once
// The atom list browser: a tree ("Atoms", one entry per atom) driving an HTML
// view of the summary or of one atom, whose "gui:" links act on the view.
#include <QTextBrowser>
#include <QTreeWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/comp_setting_result.hpp"

namespace vitrel::core {
class Atoms;
}

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::list_atom {

class HTMLWindow;

class TreeList : public QTreeWidget {
 public:
  explicit TreeList(QWidget* parent = nullptr);

  std::shared_ptr<core::Atoms> atoms;
  int atom_number = 0;
  std::vector<std::pair<std::string, int>> atom_elements;
  std::vector<QString> atom_list;  // "Atom 1", ...
  HTMLWindow* html_view = nullptr;
  std::vector<QTreeWidgetItem*> items;

  void update_results(const SettingsResultsPtr& sr);
  void select_atom(int index);
  void clear_all();

 private:
  void on_selection();
};

class HTMLWindow : public QTextBrowser {
 public:
  explicit HTMLWindow(QWidget* parent = nullptr);

  std::shared_ptr<core::Atoms> atoms;
  TreeList* tree_list = nullptr;

  void update_results(const SettingsResultsPtr& sr);
  void show_atom_group();
  void show_atom(int index);
  // A page link: "gui:verb/arguments". False for a link it does not know.
  bool follow(const QString& link);

 private:
  WindowServices* main_window() const;
};

}  // namespace vitrel::gui::tabs::list_atom
