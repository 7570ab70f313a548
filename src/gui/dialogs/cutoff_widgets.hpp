#pragma once
// The cutoff-radius widgets of the calculation settings dialog: one radius for
// every element or one per element, the history of radii used before (with
// entries the user can remove) and named presets.
#include <QDialog>
#include <QTableWidget>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "config/cutoff_stores.hpp"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vitrel::gui::dialogs {

// One radius for all elements, or element -> radius.
using Radii = std::variant<double, std::map<std::string, double>>;

// Preferred size of a table: header lengths plus the other header plus extra
// space (negative: 16). Unless `size_only`, the scroll bars go and the table
// may shrink to that size.
QSize fit_table(QTableWidget* table, int extra_width = -1, int extra_height = -1, bool size_only = false);

// Element rows with the covalent radius and a text box for the cutoff radius.
// Tab and Shift+Tab move between the text boxes, wrapping around.
class CutoffTableWidget : public QTableWidget {
  Q_OBJECT

 public:
  CutoffTableWidget(QWidget* parent, const std::vector<std::pair<std::string, double>>& covalent_radii);

  std::vector<std::string> elements;
  QLineEdit* edit(int row) const;

 signals:
  void text_edited();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// One row of radii, columns sorted by symbol; nothing editable or selectable.
class CutoffPreviewTable : public QTableWidget {
 public:
  CutoffPreviewTable(QWidget* parent, const config::CutoffRadii& radii);
};

// Rows of entries with a remove button each. Removing marks the entry and
// moves the rows below up; the maps row <-> entry follow.
class TableWithRemoveableEntries : public QTableWidget {
  Q_OBJECT

 public:
  explicit TableWithRemoveableEntries(QWidget* parent);

  std::map<int, int> row_to_entry;
  std::map<int, std::optional<int>> entry_to_row;
  std::set<int> removed;

  void remove_entry(int entry);
  void remove_all();

 protected:
  // Fills the rows: the subclass gives the count, the cells and the columns.
  void fill(int entry_count, int data_columns, const std::function<void(int row)>& fill_row);
};

class CutoffHistoryTable : public TableWithRemoveableEntries {
 public:
  CutoffHistoryTable(QWidget* parent, std::vector<config::HistoryEntry> entries);
  std::vector<config::HistoryEntry> entries;
};

class CutoffHistoryDialog : public QDialog {
  Q_OBJECT

 public:
  CutoffHistoryDialog(QWidget* parent, const std::set<std::string>& elements,
                      const std::optional<std::map<std::string, std::set<int>>>& preferred);

  CutoffHistoryTable* table;
  QPushButton* ok_button;

  // The radii of the selected entry.
  std::optional<config::CutoffRadii> selected_radii() const;
  // The entries not marked for removal.
  std::vector<config::HistoryEntry> history() const;

  void accept() override;
};

class RadiiWidget : public QWidget {
  Q_OBJECT

 public:
  enum RadiiType { FIXED = 0, CUSTOM = 1 };

  RadiiWidget(QWidget* parent, const std::vector<std::pair<std::string, double>>& covalent_radii,
              const std::optional<std::map<std::string, std::set<int>>>& preferred = std::nullopt);

  std::vector<std::pair<std::string, double>> covalent;
  std::optional<std::map<std::string, std::set<int>>> preferred;
  RadiiType kind = FIXED;

  QRadioButton* fixed_radio;
  QRadioButton* custom_radio;
  QLineEdit* fixed_edit;
  CutoffTableWidget* table;
  QPushButton* history_button;
  QComboBox* preset_combo;
  QCheckBox* save_preset_check;
  QLineEdit* preset_edit;

  // One radius or a map; a text that is not a number is reported
  // ("Incorrect input: ...") and gives absent.
  std::optional<Radii> cutoff_radii();
  void set_cutoff_radii(const Radii& radii);
  // Absent unless "Save as Preset" is ticked and the name is valid (an invalid
  // name is reported).
  std::optional<std::string> save_preset_name();
  void open_history();
  void cb_preset_selected(int index);

 private:
  void select_kind(RadiiType type);
  void fill_presets();
};

}  // namespace vitrel::gui::dialogs
