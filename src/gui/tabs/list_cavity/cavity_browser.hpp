#pragma once
// The cavity list browser of the cavity tab: a list of the three result kinds
// with one entry per domain or multicavity, and a page view whose "gui:" links
// act on the 3D view, the view tab and the calculation.
#include <QTextBrowser>
#include <QTreeWidget>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "gui/comp_setting_result.hpp"
#include "gui/tabs/list_cavity/cavity_pages.hpp"

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::list_cavity {

class HTMLWindow;

class TreeList : public QTreeWidget {
  Q_OBJECT

 public:
  TreeList(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  HTMLWindow* html_view = nullptr;
  QTreeWidgetItem* domains_item = nullptr;
  QTreeWidgetItem* surface_item = nullptr;
  QTreeWidgetItem* center_item = nullptr;

  void update_results(const SettingsResultsPtr& sr);
  void select_domain(int index);
  void select_surface_cavity(int index);
  void select_center_cavity(int index);

 private:
  void on_selection();
  void select(QTreeWidgetItem* parent, int index);
};

class HTMLWindow : public QTextBrowser {
  Q_OBJECT

 public:
  HTMLWindow(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  TreeList* tree_list = nullptr;
  SettingsResultsPtr settings_results;
  std::filesystem::path template_dir;
  // Starts a calculation of the shown structure (the "recalculate" link).
  std::function<void()> recalculate;
  // The domain or cavity whose page is shown.
  std::optional<std::pair<Kind, int>> shown_single;

  CavityRecords records() const;
  void update_results(const SettingsResultsPtr& sr);
  void show_cavity_group();
  void show_domain_group();
  void show_surface_cavity_group();
  void show_center_cavity_group();
  void show_domain(int index);
  void show_surface_cavity(int index);
  void show_center_cavity(int index);
  // The page without selecting the list entry.
  void show_single(Kind kind, int index);
  void link_clicked(const QString& link);

 private:
  void show_page(const std::pair<std::string, PageData>& page);
  // Radius the focus links of the shown page bring into view around a point
  // (relative to the cell centre).
  double focus_radius(double x, double y, double z) const;
};

}  // namespace vitrel::gui::tabs::list_cavity
