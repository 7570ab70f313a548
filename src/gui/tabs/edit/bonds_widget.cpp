/*
 * Holds a table of maximum bond lengths per element pair and moves its values between the widgets,
 * the parameter record and the structure. A new structure fills the elements, the combo boxes and
 * the default rows; the record's stored values are then laid over them and the result is written
 * back to the record. Edited cells change nothing in the structure until they are applied: all
 * rows are checked, the bonds are found on a copy, and only then are structure, record, drawing,
 * results file and dependent analyses brought up to date. Undo and redo take the same route.
 * Opacity, thickness and colour skip it and go to record and scene at once.
 */
#include "gui/tabs/edit/bonds_widget.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "gui/central_page.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/edit_history.hpp"
#include "gui/tabs/edit/bond_suggestion_dialog.hpp"
#include "gui/tabs/edit/slider_field.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/widgets/color_button.hpp"
#include "gui/window_services.hpp"
#include "pipeline/bond_table.hpp"
#include "pipeline/local_structure.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::gui::tabs::edit {

namespace msg = util::messages;

namespace {

// The table keeps lengths as this text and reads them back from it, so three decimals are also the
// precision in force: 1.23456 becomes "1.235".
QString three(double value) { return QString::fromStdString(fmt::format("{:.3f}", value)); }

QPushButton* button(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  // In a dialog an auto-default button is pressed by Return, which here has to stay with the Max
  // field.
  b->setAutoDefault(false);
  return b;
}

// A bond length typed by the user: a finite number; absent otherwise.
std::optional<double> number_in(const QString& text) {
  const auto value = util::parse_double(text.trimmed().toStdString());
  // Infinity and NaN count as no number, so callers test only for absence. Zero and negative
  // values pass and are judged by the caller.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

// Builds and connects the controls only; the table and the combo boxes stay empty until
// update_results() brings a structure.
BondsWidget::BondsWidget(QWidget* parent, WindowServices* main_window)
    : QWidget(parent), main_window(main_window), elem1_combo(new QComboBox(this)), elem2_combo(new QComboBox(this)),
      max_edit(new QLineEdit("0.000", this)), table(new QTableWidget(0, 4, this)),
      apply_button(button("Apply (Rebuild bond data)", this)), reset_button(button("Reset to default", this)),
      suggest_button(button("Suggest from g(r)", this)), opacity(new SliderField(this, 100, 2)),
      thickness(new SliderField(this, 1000, 3)), single_color_check(new QCheckBox("  Single color", this)),
      color_button(new ColorButton(this, {255, 255, 255})) {
  auto* pair_group = new QGroupBox("Element pair", this);
  auto* pair_row = new QHBoxLayout(pair_group);
  pair_row->addWidget(new QLabel("Elem 1:", pair_group));
  pair_row->addWidget(elem1_combo);
  pair_row->addWidget(new QLabel("Elem 2:", pair_group));
  pair_row->addWidget(elem2_combo);
  pair_row->addWidget(new QLabel("Max (Å):", pair_group));
  max_edit->setToolTip("Largest distance of a bond between the two elements, in Å");
  pair_row->addWidget(max_edit);

  table->setHorizontalHeaderLabels({"Elem 1", "Elem 2", "Max (Å)", "Bond"});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->hide();
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  suggest_button->setToolTip("The first minimum of each partial g(r), beside the covalent default");

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(apply_button);
  buttons->addWidget(reset_button);
  buttons->addWidget(suggest_button);

  auto* appearance = new QGroupBox("Appearance", this);
  auto* form = new QFormLayout(appearance);
  form->addRow("Opacity :", opacity);
  form->addRow("Thickness scale:", thickness);
  elem1_combo->setToolTip("First element of the pair whose largest bond length is set");
  elem2_combo->setToolTip("Second element of the pair whose largest bond length is set");
  opacity->setToolTip("Opacity from 0 (transparent) to 1 (opaque), no unit; Return in the field applies a typed value");
  thickness->setToolTip("Radius of the drawn bond cylinders, in Å (0 ... 1)");
  auto* colour_row = new QHBoxLayout;
  colour_row->addWidget(single_color_check);
  colour_row->addWidget(color_button);
  form->addRow(colour_row);
  // The colour counts only in single-colour mode; on_single_color() and update_param() keep the
  // button enabled in step with the check box.
  color_button->setEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pair_group);
  layout->addWidget(table, 1);
  layout->addLayout(buttons);
  layout->addWidget(appearance);

  const Visualization* vis = main_window ? main_window->scene() : nullptr;
  // The sliders start from what the scene draws, or from 1.0 and 0.075 without a scene. The
  // handlers are attached afterwards, so these starting values are not taken for edits.
  opacity->set_quietly(vis ? vis->bond_opacity : 1.0);
  thickness->set_quietly(vis ? vis->bond_radius_scale_factor : 0.075);
  opacity->on_value = [this](double v) {
    if (settings_results && settings_results->config_vis && settings_results->config_vis->bonds)
      settings_results->config_vis->bonds->opacity = v;
    // Written with this-> because the constructor's parameter of the same name hides the member
    // and is not captured.
    if (this->main_window) this->main_window->scene()->set_bond_opacity(v);
    render();
    // Told last, when record and scene already hold the new value. Opacity and thickness each pass
    // a merge key of their own, while the colour changes pass -1.
    if (style_edited) style_edited("Bond opacity", MERGE_BOND_OPACITY);
  };
  thickness->on_value = [this](double v) {
    if (settings_results && settings_results->config_vis && settings_results->config_vis->bonds)
      settings_results->config_vis->bonds->scale_factor = v;
    if (this->main_window) this->main_window->scene()->set_bond_radius_scale_factor(v);
    render();
    if (style_edited) style_edited("Bond thickness", MERGE_BOND_THICKNESS);
  };

  // QComboBox::activated comes only from a choice by the user, so the handlers can set the boxes
  // themselves without being called again.
  connect(elem1_combo, &QComboBox::activated, this, [this] { on_elem_changed(); });
  connect(elem2_combo, &QComboBox::activated, this, [this] { on_elem_changed(); });
  connect(table, &QTableWidget::cellClicked, this, [this](int r, int c) { on_cell_clicked(r, c); });
  // cellChanged also fires when code sets a cell's text. Code that fills rows therefore blocks the
  // table's signals, and on_cell_changed() guards its own write with filling_.
  connect(table, &QTableWidget::cellChanged, this, [this](int r, int c) { on_cell_changed(r, c); });
  connect(max_edit, &QLineEdit::returnPressed, this, [this] { on_max_return(); });
  connect(apply_button, &QPushButton::clicked, this, [this] { apply(); });
  connect(reset_button, &QPushButton::clicked, this, [this] { reset_to_default(); });
  connect(suggest_button, &QPushButton::clicked, this, [this] { suggest(); });
  connect(single_color_check, &QCheckBox::toggled, this, [this](bool on) { on_single_color(on); });
  connect(color_button, &QPushButton::clicked, this, [this] { on_color(); });
}

void BondsWidget::render() {
  if (main_window) main_window->render_view();
}

void BondsWidget::report(const QString& text) {
  msg::log(text.toStdString(), msg::LEVEL_ERROR);
  QMessageBox::warning(this, "Bonds", text);
}

// Rows run through the pairs with i <= j, as update_results() inserts them. With three elements
// rows 0 to 5 are (0,0), (0,1), (0,2), (1,1), (1,2), (2,2), so positions 2 and 1 give row 4. The
// two orders must stay the same.
int BondsWidget::row_of(int i, int j) const {
  const int n = static_cast<int>(elements.size());
  return core::pair_index(i, j, n);
}

// The check box sits inside a holder widget that centres it, so it is looked up as a child of the
// cell widget. A row without one counts as unticked.
bool BondsWidget::bond_checked(int row) const {
  QWidget* cell = table->cellWidget(row, 3);
  auto* box = cell ? cell->findChild<QCheckBox*>() : nullptr;
  return box && box->isChecked();
}

void BondsWidget::set_bond_checked(int row, bool checked) {
  QWidget* cell = table->cellWidget(row, 3);
  if (auto* box = cell ? cell->findChild<QCheckBox*>() : nullptr) box->setChecked(checked);
}

QString BondsWidget::max_text(int row) const {
  const QTableWidgetItem* item = table->item(row, 2);
  return item ? item->text() : QString();
}

// Emits cellChanged unless the caller blocks the table's signals; a row without a Max item is left
// alone.
void BondsWidget::set_max_text(int row, double value) {
  if (QTableWidgetItem* item = table->item(row, 2)) item->setText(three(value));
}

void BondsWidget::update_results(const SettingsResultsPtr& sr) {
  settings_results = sr;
  // Cleared before the test below, so a null result or one without atoms leaves an empty page
  // instead of the previous structure's rows.
  refresh();
  if (!sr || !sr->atoms) return;
  // The elements list and both combo boxes are filled in one order, because a combo position is
  // used as an index into elements and in row_of().
  for (const auto& [symbol, count] : sr->atoms->numbers) {
    elements.push_back(symbol);
    elem1_combo->addItem(QString::fromStdString(symbol));
    elem2_combo->addItem(QString::fromStdString(symbol));
  }
  // Without this every inserted cell could run on_cell_changed() and overwrite the Max field. It
  // holds to the end of the function.
  const QSignalBlocker block(table);
  // Starting j at i lists each pair once: elements A and B give A-A, A-B and B-B, and n elements
  // give n(n+1)/2 rows. The record's keys follow this order, so the last pair of names is "A-B"
  // and not "B-A".
  for (std::size_t i = 0; i < elements.size(); ++i)
    for (std::size_t j = i; j < elements.size(); ++j) {
      const int row = table->rowCount();
      table->insertRow(row);
      for (int column = 0; column < 2; ++column) {
        auto* item = new QTableWidgetItem(QString::fromStdString(column == 0 ? elements[i] : elements[j]));
        // The element cells are read-only because their text forms the record's key and the pair
        // looked up in the structure.
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        table->setItem(row, column, item);
      }
      const double length = core::elements::default_bond_length(elements[i], elements[j]);
      table->setItem(row, 2, new QTableWidgetItem(three(length)));
      auto* holder = new QWidget(table);
      auto* box = new QCheckBox(holder);
      auto* centre = new QHBoxLayout(holder);
      centre->setContentsMargins(0, 0, 0, 0);
      centre->setAlignment(Qt::AlignCenter);
      centre->addWidget(box);
      // Until the record says otherwise, unlike elements are bonded and like ones are not: with Si
      // and O only the Si-O row is ticked.
      box->setChecked(i != j);
      table->setCellWidget(row, 3, holder);
    }
  if (table->rowCount() > 0) {
    table->selectRow(0);
    // selectRow() does not emit cellClicked, so the handler is called directly to set the selected
    // row, the combo boxes and the Max field.
    on_cell_clicked(0, 0);
  }
  update_param();
}

// Stored values win over the defaults already in the rows, and a pair the record does not name
// keeps its default. The closing save() then puts the combined table into the record, also when
// the record was only just created.
void BondsWidget::update_param() {
  if (!settings_results || !settings_results->config_vis) return;
  auto& config = *settings_results->config_vis;
  if (config.bonds) {
    const auto& record = *config.bonds;
    const QSignalBlocker block(table);
    for (int row = 0; row < table->rowCount(); ++row) {
      const std::string name = table->item(row, 0)->text().toStdString() + "-" + table->item(row, 1)->text().toStdString();
      const auto found = record.elems_param.find(name);
      if (found == record.elems_param.end()) continue;
      set_max_text(row, found->second.maximum);
      set_bond_checked(row, found->second.enabled);
    }
    opacity->set_quietly(record.opacity);
    // A stored factor of zero or less is replaced by 0.075, and save() below writes the
    // replacement back to the record.
    thickness->set_quietly(record.scale_factor > 0 ? record.scale_factor : 0.075);
    {
      // Without the block, toggled would run on_single_color() and announce a loaded setting as an
      // edit by the user.
      const QSignalBlocker quiet(single_color_check);
      single_color_check->setChecked(record.color_mode);
    }
    if (record.color_mode) color_button->set_color(record.color);
    color_button->setEnabled(record.color_mode);
  } else {
    config.init_bonds();
    opacity->set_quietly(1.0);
    thickness->set_quietly(0.075);
  }
  save();
}

// Copies the widgets into the record without rebuilding bonds; the structure changes only through
// apply_bonds(). A row whose Max is no number keeps the entry the record had.
void BondsWidget::save() {
  if (!settings_results || !settings_results->config_vis || !settings_results->config_vis->bonds) return;
  auto& record = *settings_results->config_vis->bonds;
  for (int row = 0; row < table->rowCount(); ++row) {
    const auto value = number_in(max_text(row));
    if (!value) continue;  // a bad cell is reported when applied
    const std::string name = table->item(row, 0)->text().toStdString() + "-" + table->item(row, 1)->text().toStdString();
    config::BondParameter parameter;
    parameter.maximum = *value;
    parameter.enabled = bond_checked(row);
    record.add_bond(name, parameter);
  }
  record.opacity = opacity->value();
  record.scale_factor = thickness->value();
  record.color_mode = single_color_check->isChecked();
  record.color = color_button->color();
}

void BondsWidget::refresh() {
  elements.clear();
  elem1_combo->clear();
  elem2_combo->clear();
  const QSignalBlocker block(table);
  table->setRowCount(0);
  // With -1 here, Return in the Max field and the reset button do nothing until a row is selected
  // again.
  selected_row = selected_column = -1;
}

void BondsWidget::update_style() {
  if (main_window && main_window->scene()) thickness->set_value(main_window->scene()->bond_radius_scale_factor);
}

void BondsWidget::set_table_from_atoms(const core::BondLengths& lengths) {
  const QSignalBlocker block(table);
  for (int row = 0; row < table->rowCount(); ++row) {
    const std::string a = table->item(row, 0)->text().toStdString(), b = table->item(row, 1)->text().toStdString();
    const double* length = lengths.find(a, b);
    // The structure may store a pair in either order, while the table has one row for both.
    if (!length) length = lengths.find(b, a);
    // A pair the structure does not list keeps what its row shows.
    if (!length) continue;
    // -1 marks a pair without bonds and is not a length, so the row shows 0.000 unticked. Where
    // the record still holds a Max for it, show_in_table() puts that back.
    if (*length == -1) {
      set_max_text(row, 0.0);
      set_bond_checked(row, false);
    } else {
      set_max_text(row, *length);
      set_bond_checked(row, true);
    }
  }
}

// Runs in four steps: read and check all rows, add the switched-off pairs, apply, record the edit.
// An error in the first step returns before structure or record is touched.
bool BondsWidget::apply() {
  if (!settings_results || !settings_results->atoms || !settings_results->config_vis ||
      !settings_results->config_vis->bonds)
    return false;
  // Every row is checked before anything changes.
  core::BondLengthMap lengths;
  std::vector<core::SymbolPair> switched_off;  // stored as -1: no bond of that pair
  std::vector<std::pair<std::string, config::BondParameter>> entries;
  try {
    for (int row = 0; row < table->rowCount(); ++row) {
      const std::string a = table->item(row, 0)->text().toStdString(), b = table->item(row, 1)->text().toStdString();
      const std::string name = a + "-" + b;
      const bool on = bond_checked(row);
      const std::string text = max_text(row).trimmed().toStdString();
      // An unticked pair keeps its Max as a note; it only has to be a number.
      const double value = on ? pipeline::parse_bond_length(name, text) : number_in(max_text(row)).value_or(-1.0);
      // Text that is no number was turned into -1.0 above, so this one test rejects it together
      // with negative numbers. "abc" and "-2" are refused on an unticked row, while "0.000"
      // passes.
      if (!on && value < 0)
        throw core::ValueError(fmt::format("Bond length of {} must be a number, not '{}'.", name, text));
      // Ticked and unticked rows both go into the record's table; only the ticked ones are
      // collected as bond lengths.
      entries.emplace_back(name, config::BondParameter{std::nullopt, value, on});
      if (on) lengths[{a, b}] = value;
      else switched_off.emplace_back(a, b);
    }
    lengths = pipeline::check_bond_lengths(*settings_results->atoms, lengths);
  } catch (const std::exception& e) {
    report(QString("%1 Nothing was changed.").arg(QString::fromStdString(e.what())));
    return false;
  }
  // Added only after check_bond_lengths(), which is thus given the lengths of ticked pairs and no
  // -1 markers.
  for (const auto& pair : switched_off) lengths[pair] = -1.0;
  // Starts from the record's whole table, so entries for pairs that have no row here are kept.
  AppliedBonds after{lengths, settings_results->config_vis->bonds->elems_param};
  for (const auto& [name, parameter] : entries) after.entries[name] = parameter;
  // Must be read before apply_bonds(), which overwrites both the lengths and the record's table.
  const AppliedBonds before = applied_bonds();
  if (!apply_bonds(after)) return false;
  if (main_window) {
    // The edit history must not keep a structure alive that was closed, so the edit holds it
    // weakly. Undo does nothing once that structure is gone or another one is on the page.
    std::weak_ptr<CompSettingResult> structure = settings_results;
    auto put = [this, structure](const AppliedBonds& bonds) {
      // Undo and redo repeat the whole rebuild; the rows follow only when it succeeded, so a
      // cancelled undo leaves the table as it was.
      if (auto sr = structure.lock(); sr && sr == settings_results && apply_bonds(bonds)) show_in_table(bonds);
    };
    // release() gives up ownership here and passes the bare pointer on to the history.
    main_window->record_edit(state_edit("Bond table", before, after, put).release());
  }
  return true;
}

// The lengths come from the structure and the entries from the record; whichever is absent leaves
// its part empty.
AppliedBonds BondsWidget::applied_bonds() const {
  AppliedBonds bonds;
  if (!settings_results) return bonds;
  if (settings_results->atoms && settings_results->atoms->bond_lengths)
    for (const core::BondLength& entry : settings_results->atoms->bond_lengths->entries)
      bonds.lengths[{entry.first, entry.second}] = entry.length;
  if (settings_results->config_vis && settings_results->config_vis->bonds)
    bonds.entries = settings_results->config_vis->bonds->elems_param;
  return bonds;
}

void BondsWidget::show_in_table(const AppliedBonds& bonds) {
  if (!settings_results || !settings_results->atoms || !settings_results->atoms->bond_lengths) return;
  // The order matters. A switched-off pair with a noted Max of 2.5 is first shown as 0.000 from
  // the structure's -1, and the record's entry below then restores 2.500, still unticked.
  set_table_from_atoms(*settings_results->atoms->bond_lengths);
  const QSignalBlocker block(table);
  for (int row = 0; row < table->rowCount(); ++row) {
    const auto found = bonds.entries.find(table->item(row, 0)->text().toStdString() + "-" +
                                          table->item(row, 1)->text().toStdString());
    if (found == bonds.entries.end()) continue;
    set_max_text(row, found->second.maximum);
    set_bond_checked(row, found->second.enabled);
  }
  // The table's signals are blocked here, so the Max field has to be brought in line with the
  // selected row by hand.
  if (selected_row >= 0)
    if (const auto value = number_in(max_text(selected_row))) max_edit->setText(three(*value));
}

// Shared by Apply, undo and redo. Once the rebuilt copy is in place the result is true: a failure
// to save the file or to refresh the analyses is told to the user, but does not take the new bonds
// back.
bool BondsWidget::apply_bonds(const AppliedBonds& bonds) {
  if (!settings_results || !settings_results->atoms || !settings_results->config_vis ||
      !settings_results->config_vis->bonds)
    return false;
  // The bonds are found again on a worker, on a copy: Cancel or a failure
  // leaves the structure, its bonds and the results file as they were.
  core::Atoms& atoms = *settings_results->atoms;
  std::optional<core::Atoms> rebuilt;
  try {
    if (!run_in_background(this, "Rebuilding the bonds", [&](util::Progress& progress) {
          progress.step("Finding the bonds");
          rebuilt.emplace(atoms);
          rebuilt->set_bond_lengths(bonds.lengths);
          // Called for its work and not for its result, so that the search runs on the worker and
          // not later in the GUI thread.
          rebuilt->bonds();
          // A Cancel pressed during the search still takes effect here, before the copy can
          // replace the structure.
          progress.check_stop();
        })) {
      msg::log("Rebuilding the bonds was cancelled; nothing was changed.", msg::LEVEL_INFO);
      return false;
    }
  } catch (const std::exception& e) {
    report(QString("The bonds could not be rebuilt:\n%1\nNothing was changed.").arg(QString::fromStdString(e.what())));
    return false;
  }
  // Moved into the existing object, so references to the structure's Atoms stay valid. The scene
  // is updated after this line because it has to draw the new bonds.
  atoms = std::move(*rebuilt);
  settings_results->config_vis->bonds->elems_param = bonds.entries;
  if (main_window) {
    main_window->scene()->update_bonds();
    render();
  }
  if (const auto path = settings_results->results_path()) {
    try {
      const auto& session = *settings_results;
      run_in_background(this, "Saving the results file", [&](util::Progress&) { session.save_bond_lengths(); });
      msg::log(fmt::format("Bond setting has been saved in {:}.<br>", path->string()), msg::LEVEL_INFO);
    } catch (const std::exception& e) {
      report(QString("The bond lengths could not be saved:\n%1").arg(QString::fromStdString(e.what())));
    }
  }
  // Has to follow the replacement of the atoms, since the analyses are computed from the bonds now
  // in force.
  refresh_bond_analyses();
  return true;
}

void BondsWidget::refresh_bond_analyses() {
  auto& session = *settings_results;
  // Held by reference, so that the reset() further down clears the stored result itself and not a
  // copy.
  auto& network = session.analyses.get<core::StoredNetwork>();
  // Only a result that already exists is renewed; a structure without any of the three costs no
  // computation here.
  if (!session.coord_num && !session.bond_angle && !network) return;
  std::vector<std::string> refreshed;
  std::string failure;
  try {
    if (!run_in_background(this, "Coordination numbers and bond angles", [&](util::Progress& progress) {
          refreshed = pipeline::refresh_bond_analyses(session, progress);
        }))
      failure = "was cancelled";
  } catch (const std::exception& e) {
    failure = fmt::format("failed: {}", e.what());
  }
  // A cancel and an exception are treated alike, because either way some of the stored results may
  // still belong to the old bonds.
  if (!failure.empty()) {
    // Results of the earlier bonds are not shown beside the new bonds.
    session.coord_num.reset();
    session.bond_angle.reset();
    network.reset();
    msg::log(fmt::format("Computing the coordination numbers, bond angles and network connectivity for the new bonds {}; press "
                         "\"Calculate and Plot\" on their pages.",
                         failure),
             msg::LEVEL_WARNING);
  } else if (refreshed.empty()) {
    msg::log("With the new bond lengths there are no bonds: coordination numbers and bond angles are not shown.",
             msg::LEVEL_WARNING);
  } else {
    if (session.results_path()) {
      try {
        run_in_background(this, "Saving the results file", [&](util::Progress&) {
          // Only the groups that were really computed are written; a name that is neither the
          // coordination numbers nor the network is saved as bond angles.
          for (const auto& group : refreshed) {
            if (group == "coordination_number")
              session.save_coordination_number();
            else if (group == core::StoredNetwork::name)
              session.save<core::StoredNetwork>();
            else
              session.save_bond_angle();
          }
        });
      } catch (const std::exception& e) {
        // Logged without a message box: the new results stay in memory and are still shown on
        // their pages.
        msg::log(fmt::format("The results for the new bonds could not be saved: {}", e.what()), msg::LEVEL_ERROR);
      }
    }
    // Turns the group names into words for the log. Two groups read "The coordination numbers and
    // bond angles were computed again for the new bonds."
    std::vector<std::string> names;
    for (const auto& group : refreshed)
      names.push_back(group == "coordination_number"       ? "coordination numbers"
                      : group == core::StoredNetwork::name ? "network connectivity"
                                                           : "bond angles");
    msg::log(fmt::format("The {} were computed again for the new bonds.", fmt::join(names, " and ")),
             msg::LEVEL_INFO);
  }
  // Needed after a failure too, so that the pages drop the results that were reset above.
  if (main_window) {
    main_window->update_page(PAGE_COORD_NUM, session);
    main_window->update_page(PAGE_ANGLE, session);
    main_window->update_page(PAGE_NETWORK, session);
  }
}

void BondsWidget::reset_to_default() {
  const int i = elem1_combo->currentIndex(), j = elem2_combo->currentIndex();
  // The default is looked up by the combo boxes but written to the selected row; on_cell_clicked()
  // keeps the two on the same pair. Only this row's Max changes, not its tick and not the bonds.
  if (i < 0 || j < 0 || selected_row < 0) return;
  const double value =
      core::elements::default_bond_length(elements[static_cast<std::size_t>(i)], elements[static_cast<std::size_t>(j)]);
  set_max_text(selected_row, value);
  max_edit->setText(three(value));
}

void BondsWidget::on_elem_changed() {
  int i = elem1_combo->currentIndex(), j = elem2_combo->currentIndex();
  if (i < 0 || j < 0) return;
  // Rows exist only for i <= j, so a choice of positions 2 and 0 is shown as 0 and 2 before the
  // row is looked up.
  if (i > j) {
    std::swap(i, j);
    elem1_combo->setCurrentIndex(i);
    elem2_combo->setCurrentIndex(j);
  }
  const int row = row_of(i, j);
  table->selectRow(row);
  on_cell_clicked(row, 0);
}

void BondsWidget::on_cell_clicked(int row, int column) {
  if (row < 0 || row >= table->rowCount()) return;
  selected_row = row;
  selected_column = column;
  elem1_combo->setCurrentText(table->item(row, 0)->text());
  elem2_combo->setCurrentText(table->item(row, 1)->text());
  // A Max that is no number leaves the field with its previous value.
  if (const auto value = number_in(max_text(row))) max_edit->setText(three(*value));
}

void BondsWidget::on_cell_changed(int row, int column) {
  if (column != 2 || filling_) return;
  const auto value = number_in(max_text(row));
  if (!value) return;  // left as typed; Apply names it
  // set_max_text() emits cellChanged again, and the flag stops that second call at the top. A
  // typed "2.3456" is thus rewritten once, as "2.346".
  filling_ = true;
  set_max_text(row, *value);
  filling_ = false;
  max_edit->setText(three(*value));
}

void BondsWidget::on_max_return() {
  if (selected_row < 0) return;
  std::optional<double> value;
  try {
    const std::string name = table->item(selected_row, 0)->text().toStdString() + "-" +
                              table->item(selected_row, 1)->text().toStdString();
    // Throws for a text that is no valid length, so the row and the field are written only after a
    // good value.
    value = pipeline::parse_bond_length(name, max_edit->text().trimmed().toStdString());
  } catch (const std::exception& e) {
    report(QString::fromStdString(e.what()));
    return;
  }
  max_edit->setText(three(*value));
  // The value is already formatted and shown in the field, so on_cell_changed() has nothing left
  // to do. The bonds still wait for Apply.
  const QSignalBlocker block(table);
  set_max_text(selected_row, *value);
}

void BondsWidget::on_single_color(bool checked) {
  color_button->setEnabled(checked);
  if (settings_results && settings_results->config_vis && settings_results->config_vis->bonds)
    settings_results->config_vis->bonds->color_mode = checked;
  if (main_window) {
    const auto c = color_button->color();
    // The button's colour is passed along with the mode, so switching to a single colour draws
    // with it at once.
    main_window->scene()->set_bond_color_mode(checked, c[0], c[1], c[2]);
  }
  render();
  if (style_edited) style_edited(checked ? "Single bond colour" : "Bond colours by atom", -1);
}

void BondsWidget::on_color() {
  // A dismissed colour dialog ends here, with record, scene and edit history untouched.
  if (!color_button->choose()) return;
  const auto c = color_button->color();
  if (settings_results && settings_results->config_vis && settings_results->config_vis->bonds)
    settings_results->config_vis->bonds->color = c;
  // The mode can be passed as true because the button is enabled only while the single colour is
  // on.
  if (main_window) main_window->scene()->set_bond_color_mode(true, c[0], c[1], c[2]);
  render();
  if (style_edited) style_edited("Bond colour", -1);
}

void BondsWidget::suggest() {
  if (!settings_results || !settings_results->atoms) return;
  // The dialog takes this page by reference and writes the accepted lengths into its table; it is
  // shown only when the calculation has finished.
  BondSuggestionDialog dialog(this, *this);
  if (dialog.calculate()) dialog.exec();
}

}  // namespace vitrel::gui::tabs::edit
