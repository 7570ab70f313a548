/*
 * Lets the user choose cutoff radii, either one for all elements or one per element, starting from
 * a history entry, a preset or the configured standard. RadiiWidget is the centre: history and
 * presets both go through set_cutoff_radii(), which fills the fields and picks the kind, and
 * cutoff_radii() reads back the kind in force. The history dialog works on a table whose rows can
 * be removed, so entries keep fixed numbers while their rows move. Removals reach the stored
 * history when the dialog is accepted.
 */
#include "gui/dialogs/cutoff_widgets.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include <fmt/format.h>

#include "config/configuration.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::gui::dialogs {

namespace msg = util::messages;

namespace {

QString shortest(double v) { return QString::fromStdString(util::repr_double(v)); }

// In a dialog Qt makes push buttons auto-default, so Return in a line edit could press one. Both
// flags are cleared to prevent that.
QPushButton* plain_button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setAutoDefault(false);
  b->setDefault(false);
  return b;
}

}  // namespace

// Adds up the headers and all rows and columns to get the size at which nothing needs scrolling. A
// negative extra stands for 16, so columns of 200 in total beside a row header of 30 give a width
// of 246. With size_only the table itself is left untouched.
QSize fit_table(QTableWidget* table, int extra_width, int extra_height, bool size_only) {
  if (extra_width < 0) extra_width = 16;
  if (extra_height < 0) extra_height = 16;
  const QSize size(table->horizontalHeader()->length() + table->verticalHeader()->width() + extra_width,
                   table->verticalHeader()->length() + table->horizontalHeader()->height() + extra_height);
  if (!size_only) {
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setFixedSize(size);
  }
  return size;
}

// ---- CutoffTableWidget

CutoffTableWidget::CutoffTableWidget(QWidget* parent, const std::vector<std::pair<std::string, double>>& covalent_radii)
    : QTableWidget(static_cast<int>(covalent_radii.size()), 2, parent) {
  setHorizontalHeaderLabels({"Covalent Radius (Å)", "Cutoff Radius (Å)"});
  QStringList rows;
  int row = 0;
  for (const auto& [symbol, radius] : covalent_radii) {
    // Same order as the rows: elements[row] names the element whose cutoff stands in that row.
    elements.push_back(symbol);
    rows << QString::fromStdString(symbol);
    auto* item = new QTableWidgetItem(shortest(radius));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    setItem(row, 0, item);
    auto* line = new QLineEdit(this);
    // The line edits receive the key presses, not the table, so their events have to be watched
    // for Tab to work between rows.
    line->installEventFilter(this);
    // textEdited reports typing but not setText(), so filling the table from code does not count
    // as a change by the user.
    connect(line, &QLineEdit::textEdited, this, [this] { emit text_edited(); });
    setCellWidget(row, 1, line);
    ++row;
  }
  setVerticalHeaderLabels(rows);
}

// Null if the row has no line edit, for instance when it is out of range.
QLineEdit* CutoffTableWidget::edit(int row) const { return qobject_cast<QLineEdit*>(cellWidget(row, 1)); }

bool CutoffTableWidget::eventFilter(QObject* watched, QEvent* event) {
  auto* line = qobject_cast<QLineEdit*>(watched);
  if (!line) return QTableWidget::eventFilter(watched, event);
  int row = -1;
  for (int r = 0; r < rowCount(); ++r)
    if (edit(r) == line) row = r;
  if (row < 0) return QTableWidget::eventFilter(watched, event);
  // Keeps the table's current cell in step with the line edit that has the focus.
  if (event->type() == QEvent::FocusIn) setCurrentCell(row, 1);
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && rowCount() > 0) {
      // Wraps at both ends. With three rows, Tab in row 2 goes to (2 + 1) % 3 = 0 and Backtab in
      // row 0 to (0 + 2) % 3 = 2. Adding rowCount() - 1 avoids a negative remainder.
      const int next = (row + (key == Qt::Key_Tab ? 1 : rowCount() - 1)) % rowCount();
      edit(next)->setFocus(Qt::TabFocusReason);
      setCurrentCell(next, 1);
      // The key is used up here; passed on, it would move the focus a second time.
      return true;
    }
  }
  return QTableWidget::eventFilter(watched, event);
}

// ---- CutoffPreviewTable

CutoffPreviewTable::CutoffPreviewTable(QWidget* parent, const config::CutoffRadii& radii) : QTableWidget(1, 0, parent) {
  auto sorted = radii;
  // The pairs sort by element symbol first, so the columns are in alphabetical order in each
  // preview.
  std::sort(sorted.begin(), sorted.end());
  setColumnCount(static_cast<int>(sorted.size()));
  QStringList headers;
  for (int c = 0; c < static_cast<int>(sorted.size()); ++c) {
    headers << QString::fromStdString(sorted[static_cast<std::size_t>(c)].first);
    auto* item = new QTableWidgetItem(shortest(sorted[static_cast<std::size_t>(c)].second));
    item->setFlags(Qt::NoItemFlags | Qt::ItemIsEnabled);
    setItem(0, c, item);
  }
  setHorizontalHeaderLabels(headers);
  setVerticalHeaderLabels({"  "});
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::NoSelection);
  setFocusPolicy(Qt::NoFocus);
  resizeColumnsToContents();
  // Fixes the widget's size, which CutoffHistoryTable later reads to make its row and column large
  // enough.
  fit_table(this, 0, 0);
}

// ---- TableWithRemoveableEntries

TableWithRemoveableEntries::TableWithRemoveableEntries(QWidget* parent) : QTableWidget(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMaximumHeight(300);
}

// Sets up the rows and numbers the entries from 0. An entry's number equals its row at this moment
// and stays the same afterwards; row_to_entry and entry_to_row follow the shifts. fill_row
// supplies the data columns, and the last column takes the remove button.
void TableWithRemoveableEntries::fill(int entry_count, int data_columns, const std::function<void(int row)>& fill_row) {
  setRowCount(entry_count);
  setColumnCount(data_columns + 1);
  row_to_entry.clear();
  entry_to_row.clear();
  removed.clear();
  for (int row = 0; row < entry_count; ++row) {
    row_to_entry[row] = row;
    entry_to_row[row] = row;
    fill_row(row);
    auto* holder = new QWidget(this);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(15, 0, 15, 0);
    auto* remove = new QPushButton(holder);
    remove->setFlat(true);
    remove->setFixedSize(30, 30);
    remove->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    remove->setAutoDefault(false);
    layout->addWidget(remove);
    setCellWidget(row, data_columns, holder);
    // The captured row is the entry number, so the button still removes its own entry after rows
    // above it have gone.
    connect(remove, &QPushButton::clicked, this, [this, row] { remove_entry(row); });
  }
  QStringList numbers;
  for (int row = 0; row < entry_count; ++row) numbers << QString::number(row);
  setVerticalHeaderLabels(numbers);
  resizeColumnsToContents();
  resizeRowsToContents();
}

void TableWithRemoveableEntries::remove_entry(int entry) {
  const auto found = entry_to_row.find(entry);
  // An unknown entry or one removed earlier is ignored.
  if (found == entry_to_row.end() || !found->second) return;
  const int row = *found->second;
  removeRow(row);
  removed.insert(entry);
  // The key stays with an empty row, which marks the entry as removed.
  found->second.reset();
  // Rows below the removed one move up by one. Removing entry 1 of three leaves row 0 with entry 0
  // and row 1 with entry 2, and entry_to_row[2] becomes 1.
  std::map<int, int> moved;
  for (const auto& [r, e] : row_to_entry) {
    if (r == row) continue;
    const int new_row = r > row ? r - 1 : r;
    moved[new_row] = e;
    entry_to_row[e] = new_row;
  }
  row_to_entry = std::move(moved);
  QStringList numbers;
  for (int r = 0; r < rowCount(); ++r) numbers << QString::number(r);
  setVerticalHeaderLabels(numbers);
}

void TableWithRemoveableEntries::remove_all() {
  // The numbers are gathered first, because remove_entry() rewrites entry_to_row with each call.
  std::vector<int> entries;
  for (const auto& [entry, row] : entry_to_row)
    if (row) entries.push_back(entry);
  for (const int entry : entries) remove_entry(entry);
}

// ---- CutoffHistoryTable

CutoffHistoryTable::CutoffHistoryTable(QWidget* parent, std::vector<config::HistoryEntry> entries_)
    : TableWithRemoveableEntries(parent), entries(std::move(entries_)) {
  // The callback indexes `entries` by row, which holds while filling because row and entry number
  // are still equal.
  fill(static_cast<int>(entries.size()), 4, [this](int row) {
    const auto& e = entries[static_cast<std::size_t>(row)];
    setItem(row, 0, new QTableWidgetItem(QString::fromStdString(e.filename)));
    // Frames count from 0 in the entry and from 1 on screen.
    setItem(row, 1, new QTableWidgetItem(QString::number(e.frame + 1)));
    setItem(row, 2, new QTableWidgetItem(QString::fromStdString(e.time.str())));
    setCellWidget(row, 3, new CutoffPreviewTable(this, e.radii));
  });
  setHorizontalHeaderLabels({"Filename", "Frame", "Time", "Cutoff", ""});
  // fill() sized the columns before these headers were set, so they are measured again.
  resizeColumnsToContents();
  resizeRowsToContents();
  // The preview tables have fixed sizes: rows and the column make room for them.
  for (int row = 0; row < rowCount(); ++row)
    if (QWidget* preview = cellWidget(row, 3)) {
      setRowHeight(row, std::max(rowHeight(row), preview->height()));
      setColumnWidth(3, std::max(columnWidth(3), preview->width()));
    }
  // Just the width is taken from the measurement; the height stays free below the base class's
  // maximum, and longer histories scroll.
  setMinimumWidth(fit_table(this, 16, 2, true).width());
}

// ---- CutoffHistoryDialog

CutoffHistoryDialog::CutoffHistoryDialog(QWidget* parent, const std::set<std::string>& elements,
                                         const std::optional<std::map<std::string, std::set<int>>>& preferred)
    : QDialog(parent),
      table(new CutoffHistoryTable(this, config::cutoff_history().filtered_history(elements, true, preferred))),
      ok_button(plain_button("Ok", this)) {
  setWindowTitle("Cutoff History");
  auto* group = new QGroupBox("History", this);
  auto* group_layout = new QVBoxLayout(group);
  group_layout->addWidget(table);
  auto* cancel = plain_button("Cancel", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_button);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  // Nothing is selected at first; the selection handler below enables the button.
  ok_button->setEnabled(false);
  connect(table, &QTableWidget::itemSelectionChanged, this,
          [this] { ok_button->setEnabled(!table->selectionModel()->selectedRows().isEmpty()); });
  connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Ties the dialog to the size its layout asks for, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The selected row is translated to its entry number, since rows shift after a removal: with entry
// 0 removed, row 0 means entries[1]. Without a selection the result is empty.
std::optional<config::CutoffRadii> CutoffHistoryDialog::selected_radii() const {
  const auto rows = table->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  const auto entry = table->row_to_entry.find(rows.front().row());
  if (entry == table->row_to_entry.end()) return std::nullopt;
  return table->entries[static_cast<std::size_t>(entry->second)].radii;
}

// The table keeps removed entries in `entries`, so they are filtered out by number here.
std::vector<config::HistoryEntry> CutoffHistoryDialog::history() const {
  std::vector<config::HistoryEntry> kept;
  for (std::size_t i = 0; i < table->entries.size(); ++i)
    if (!table->removed.count(static_cast<int>(i))) kept.push_back(table->entries[i]);
  return kept;
}

// Cancel bypasses this, so removals made in the table are then dropped. A failed save is logged
// and the dialog still closes as accepted, with the entries already taken out of the store in
// memory.
void CutoffHistoryDialog::accept() {
  if (!table->removed.empty()) {
    std::vector<config::HistoryEntry> gone;
    for (const int e : table->removed) gone.push_back(table->entries[static_cast<std::size_t>(e)]);
    auto& store = config::cutoff_history();
    store.remove_list(gone);
    try {
      store.save();
    } catch (const std::exception& e) {
      msg::log(fmt::format("The cutoff history could not be saved: {}", e.what()), msg::LEVEL_ERROR);
    }
  }
  QDialog::accept();
}

// ---- RadiiWidget

RadiiWidget::RadiiWidget(QWidget* parent, const std::vector<std::pair<std::string, double>>& covalent_radii,
                         const std::optional<std::map<std::string, std::set<int>>>& preferred_)
    : QWidget(parent), covalent(covalent_radii), preferred(preferred_),
      fixed_radio(new QRadioButton("Fixed Radius (Å):", this)), custom_radio(new QRadioButton("Custom:", this)),
      fixed_edit(new QLineEdit(this)), table(new CutoffTableWidget(this, covalent_radii)),
      history_button(plain_button("History", this)), preset_combo(new QComboBox(this)),
      save_preset_check(new QCheckBox("Save as Preset", this)), preset_edit(new QLineEdit(this)) {
  fixed_edit->setToolTip("One cutoff radius for every element, in Å");
  auto* layout = new QGridLayout(this);
  layout->addWidget(fixed_radio, 0, 0);
  layout->addWidget(fixed_edit, 0, 1);
  layout->addWidget(custom_radio, 1, 0);
  layout->addWidget(table, 2, 0, 1, 2);
  layout->addWidget(history_button, 3, 0);
  layout->addWidget(new QLabel("Preset:", this), 4, 0);
  layout->addWidget(preset_combo, 4, 1);
  layout->addWidget(save_preset_check, 5, 0);
  layout->addWidget(preset_edit, 5, 1);

  // clicked is sent for the user's clicks and not for setChecked(), so select_kind() can set the
  // buttons without calling itself again.
  connect(fixed_radio, &QRadioButton::clicked, this, [this] { select_kind(FIXED); });
  connect(custom_radio, &QRadioButton::clicked, this, [this] { select_kind(CUSTOM); });
  connect(table, &CutoffTableWidget::text_edited, this, [this] { select_kind(CUSTOM); });
  // Typing a name ticks the box, and emptying the field or leaving just spaces unticks it.
  connect(preset_edit, &QLineEdit::textEdited, this,
          [this](const QString& text) { save_preset_check->setChecked(!text.trimmed().isEmpty()); });
  connect(history_button, &QPushButton::clicked, this, [this] { open_history(); });
  connect(preset_combo, &QComboBox::activated, this, [this](int index) { cb_preset_selected(index); });

  std::set<std::string> elements;
  for (const auto& [symbol, radius] : covalent) elements.insert(symbol);
  const auto history = config::cutoff_history().filtered_history(elements, true, preferred);
  history_button->setVisible(!history.empty());
  fill_presets();
  // The first history entry for these elements serves as the starting point; without one, all
  // elements get the standard radius.
  if (!history.empty()) {
    std::map<std::string, double> radii(history.front().radii.begin(), history.front().radii.end());
    set_cutoff_radii(radii);
  } else {
    set_cutoff_radii(config::config().Computation.std_cutoff_radius);
  }
}

void RadiiWidget::fill_presets() {
  preset_combo->clear();
  // The blank first item stands for no preset, which is why a count of 1 below means there is
  // nothing to choose.
  preset_combo->addItem("");
  for (const auto& preset : config::cutoff_presets().presets())
    preset_combo->addItem(QString::fromStdString(preset.name));
  preset_combo->setEnabled(preset_combo->count() > 1);
}

// Hides the fixed field for CUSTOM but leaves the table visible in both cases, so that typing in
// it can switch the kind to CUSTOM.
void RadiiWidget::select_kind(RadiiType type) {
  kind = type;
  fixed_radio->setChecked(type == FIXED);
  custom_radio->setChecked(type == CUSTOM);
  fixed_edit->setVisible(type == FIXED);
}

// Accepts one radius for all or a map by element; elements missing from the map get the standard
// radius.
void RadiiWidget::set_cutoff_radii(const Radii& radii) {
  std::map<std::string, double> per_element;
  const double standard = config::config().Computation.std_cutoff_radius;
  for (const auto& [symbol, c] : covalent) {
    if (const auto* one = std::get_if<double>(&radii)) {
      per_element[symbol] = *one;
    } else {
      const auto& map = std::get<std::map<std::string, double>>(radii);
      const auto it = map.find(symbol);
      per_element[symbol] = it != map.end() ? it->second : standard;
    }
  }
  bool all_same = true;
  for (const auto& [symbol, r] : per_element) all_same = all_same && r == per_element.begin()->second;
  // Equal radii are shown as one fixed value even if they came as a map: Si 2.0 and O 2.0 select
  // FIXED, Si 2.0 and O 1.5 select CUSTOM. In the fixed case the table's texts are not touched.
  if (all_same) {
    // With no elements there is nothing to compare, so the given number is shown, or the standard
    // if a map was given.
    const double r = per_element.empty() ? std::get_if<double>(&radii) ? std::get<double>(radii) : standard
                                         : per_element.begin()->second;
    fixed_edit->setText(shortest(r));
    select_kind(FIXED);
  } else {
    for (int row = 0; row < table->rowCount(); ++row)
      table->edit(row)->setText(shortest(per_element[table->elements[static_cast<std::size_t>(row)]]));
    select_kind(CUSTOM);
  }
}

// Returns a single number for FIXED and a map by element for CUSTOM. The first text that is not a
// number is reported in a box and makes the whole result empty, so callers never get a partial
// map.
std::optional<Radii> RadiiWidget::cutoff_radii() {
  auto number = [this](const QString& text) -> std::optional<double> {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (ok) return v;
    QMessageBox::warning(this, "Warning", QString("Incorrect input: %1").arg(text));
    return std::nullopt;
  };
  if (kind == FIXED) {
    const auto v = number(fixed_edit->text());
    if (!v) return std::nullopt;
    return Radii(*v);
  }
  std::map<std::string, double> radii;
  for (int row = 0; row < table->rowCount(); ++row) {
    const auto v = number(table->edit(row)->text());
    if (!v) return std::nullopt;
    radii[table->elements[static_cast<std::size_t>(row)]] = *v;
  }
  return Radii(radii);
}

// Empty both when no preset is wanted and when the name is refused; in the second case the user
// has been told. Storing the preset is left to the caller.
std::optional<std::string> RadiiWidget::save_preset_name() {
  if (!save_preset_check->isChecked()) return std::nullopt;
  const QString name = preset_edit->text().trimmed();
  static const QRegularExpression valid("^[A-Za-z0-9_]+$");
  // Spaces at the ends are trimmed beforehand, but inner ones fail: "glass_1" passes and "glass 1"
  // does not. An empty name fails too, as the pattern needs one character.
  if (valid.match(name).hasMatch()) return name.toStdString();
  QMessageBox::warning(
      this, "Warning",
      QString("\"%1\" is not a valid preset name: only A-Z, a-z, 0-9 and _ are allowed.").arg(preset_edit->text()));
  return std::nullopt;
}

void RadiiWidget::open_history() {
  std::set<std::string> elements;
  for (const auto& [symbol, radius] : covalent) elements.insert(symbol);
  CutoffHistoryDialog dialog(this, elements, preferred);
  // Cancelling leaves the radii shown here as they are.
  if (dialog.exec() != QDialog::Accepted) return;
  if (const auto radii = dialog.selected_radii())
    set_cutoff_radii(std::map<std::string, double>(radii->begin(), radii->end()));
}

void RadiiWidget::cb_preset_selected(int index) {
  if (index <= 0) return;
  // The presets are read afresh and matched by name rather than by index, so a preset that has
  // gone since the list was filled changes nothing.
  const auto presets = config::cutoff_presets().presets();
  const QString name = preset_combo->itemText(index);
  for (const auto& preset : presets)
    if (QString::fromStdString(preset.name) == name) {
      set_cutoff_radii(std::map<std::string, double>(preset.radii.begin(), preset.radii.end()));
      return;
    }
}

}  // namespace vitrel::gui::dialogs
