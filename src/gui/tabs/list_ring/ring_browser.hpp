#pragma once
// The ring list browser of the ring tab: a tree with one branch per ring kind
// and one entry per ring, served by a model that stores only the counts (a
// list of 10^5 rings costs no widgets), beside a page view whose "gui:" links
// choose rings and act on the 3D view and the view tab.
#include <QAbstractItemModel>
#include <QTextBrowser>
#include <QTreeView>

#include <array>
#include <filesystem>
#include <optional>
#include <utility>

#include <Eigen/Core>

#include "gui/comp_setting_result.hpp"
#include "gui/tabs/list_ring/ring_pages.hpp"

namespace vitrel::gui {
class WindowServices;
}

namespace vitrel::gui::tabs::list_ring {

class HTMLWindow;

// Rows: "Guttman rings", "King rings", "Primitive rings", each with "Guttman 1"
// ... as children; a kind that was not calculated has no children.
class RingTreeModel : public QAbstractItemModel {
  Q_OBJECT

 public:
  using QAbstractItemModel::QAbstractItemModel;

  // Number of rings per kind, absent when not calculated; resets the model.
  void set_counts(const std::array<std::optional<int>, 3>& counts);
  const std::array<std::optional<int>, 3>& counts() const { return counts_; }

  QModelIndex type_index(int type) const;
  QModelIndex ring_index(int type, int ring) const;
  // The kind of an entry and, for a ring entry, its position in the kind's list.
  struct Entry {
    int type;
    std::optional<int> ring;
  };
  std::optional<Entry> entry(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::array<std::optional<int>, 3> counts_{};
};

class TreeList : public QTreeView {
  Q_OBJECT

 public:
  TreeList(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  HTMLWindow* html_view = nullptr;
  RingTreeModel* model;
  SettingsResultsPtr settings_results;

  // The entries of every kind the structure has rings of; the others emptied.
  void update_results(const SettingsResultsPtr& sr);
  // Makes the entry current, which shows its page (and highlights a ring).
  void select_type(int type);
  void select_ring(int type, int ring);
  // Whether kind `type` has a result.
  bool calculated(int type) const;

 private:
  void on_current(const QModelIndex& index);
};

class HTMLWindow : public QTextBrowser {
  Q_OBJECT

 public:
  HTMLWindow(QWidget* parent, WindowServices* main_window);

  WindowServices* main_window;
  TreeList* tree_list = nullptr;
  SettingsResultsPtr settings_results;
  std::filesystem::path template_dir;
  // The kind and position of the ring whose page is shown.
  std::optional<std::pair<int, int>> shown_ring;

  void update_results(const SettingsResultsPtr& sr);
  void show_summary(int type);
  void show_ring(int type, int index);
  void link_clicked(const QString& link);

 private:
  std::vector<computation::Ring>* rings_of(int type) const;
  // Radius the focus links of the shown page bring into view around a point.
  double focus_radius(const Eigen::Vector3d& point) const;
  void show_page(const std::pair<std::string, PageData>& page);
};

}  // namespace vitrel::gui::tabs::list_ring
