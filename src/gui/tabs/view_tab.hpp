#pragma once
// The "View" dock: one check box per object kind (cell, atoms, bonds,
// tetrahedra, three cavity kinds), some with an index field, writing the
// current structure's visibility flags and index filters.
#include <QCheckBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QWidget>

#include <optional>
#include <vector>

#include "gui/comp_setting_result.hpp"

class QPushButton;
class QTimer;

namespace vitrel::gui {
class WindowServices;
class VTKWidget;
}  // namespace vitrel::gui

namespace vitrel::gui::tabs::view {

enum ObjectTypeId { ATOM = 0, CAVITY_DOMAIN = 1, CENTER_BASED_CAVITY = 2, SURFACE_BASED_CAVITY = 3 };

// A line edit for one-based index lists with ranges ("1-3, 6"). Typed text is
// applied after one second without further edits.
class IndexSelectLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  static constexpr int TIMER_INTERVAL = 1000;  // ms

  explicit IndexSelectLineEdit(QWidget* parent = nullptr);

  const std::optional<IndexList>& indices() const { return indices_; }
  // Writes the text for the indices; emits `indices_changed` while enabled
  // and `notify` holds.
  void set_indices(const std::optional<IndexList>& indices, bool notify = true);
  void add_indices(const IndexList& indices);

 signals:
  void indices_changed(const std::optional<vitrel::gui::IndexList>& indices);

 private:
  void on_text_edited(const QString& text);
  void on_timeout();

  std::optional<IndexList> indices_;
  std::optional<IndexList> next_indices_;
  QTimer* timer_;
};

// A check box, optionally with a second check box "Indices to show: " and an
// index field beneath it.
class ObjectSelectWidget : public QWidget {
  Q_OBJECT

 public:
  ObjectSelectWidget(const QString& text, QWidget* parent = nullptr, bool index_selector = false);

  QCheckBox* checkbox;
  QCheckBox* selection_checkbox = nullptr;
  IndexSelectLineEdit* line_edit = nullptr;

  // The field's indices while the selection box is ticked, else absent.
  std::optional<IndexList> indices() const;
  void set_indices(const std::optional<IndexList>& indices);
  void add_indices(const IndexList& indices);
  bool isChecked() const { return checkbox->isChecked(); }
  void setChecked(bool checked) { checkbox->setChecked(checked); }
  bool selection_checkbox_is_checked() const;
  void selection_checkbox_set_checked(bool checked);
  // Field and selection box as a structure's filter has them (ticked when
  // there is one), without a signal: nothing is redrawn.
  void show_filter(const std::optional<IndexList>& indices);

 signals:
  void state_changed(bool checked);
  void selection_indices_changed(const std::optional<vitrel::gui::IndexList>& indices);

 private:
  void on_checkbox(bool checked);
  void on_selection_checkbox(bool checked);
  void on_indices_changed(const std::optional<IndexList>& indices);
};

class ViewTab : public QWidget {
  Q_OBJECT

 public:
  ViewTab(QWidget* parent, WindowServices* main_window, VTKWidget* vtk_widget = nullptr);

  WindowServices* main_window;
  VTKWidget* vtk_widget;
  SettingsResultsPtr settings_results;

  ObjectSelectWidget* bounding_box_check;
  ObjectSelectWidget* atom_check;
  ObjectSelectWidget* bonds_check;
  ObjectSelectWidget* tetrahedra_check;
  ObjectSelectWidget* cavity_domain_check;
  ObjectSelectWidget* surface_cavity_check;
  ObjectSelectWidget* center_cavity_check;
  QPushButton* show_all_button;
  QPushButton* default_button;

  // The boxes and index fields as the shown structure has them: a structure
  // never filtered shows empty fields, whatever the previous one had.
  void update_check_boxes();
  // The exclusion rule for the clicked kind (none for the cell box); true when
  // another cavity widget was unticked.
  bool update_cavity_buttons(std::optional<int> kind = std::nullopt);
  void on_checkbox(ObjectSelectWidget* sender, std::optional<int> kind = std::nullopt);
  void show_cavity(bool flag);
  void default_settings();
  void on_default();
  void on_showall();
  void update_rings();
  void refresh();
  void object_indices_changed(const std::optional<IndexList>& indices, int kind, bool rebuild = true);

 private:
  VisualizationSettings* vis_settings() const;
  void update_scene();
  void create_scene();
  void set_initial_states();
  bool has_cavity_domains() const;
};

class ViewTabDock : public QDockWidget {
  Q_OBJECT

 public:
  ViewTabDock(QWidget* parent, WindowServices* main_window);

  ViewTab* view_tab;

  void refresh();
};

}  // namespace vitrel::gui::tabs::view
