/*
 * Computes bond length suggestions in a background task, lists them for the user to tick and
 * copies the ticked ones into the bond page's table. calculate() has to succeed before there is
 * anything to copy, and it decides whether the copy button is enabled. Table row i and
 * suggestions[i] describe the same pair, so the rows must stay in the order in which they were
 * filled.
 */
#include "gui/tabs/edit/bond_suggestion_dialog.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "gui/dialogs/background_task.hpp"
#include "gui/tabs/edit/bonds_widget.hpp"
#include "pipeline/local_structure.hpp"
#include "util/messages.hpp"

namespace vitrel::gui::tabs::edit {

BondSuggestionDialog::BondSuggestionDialog(QWidget* parent, BondsWidget& page)
    : QDialog(parent), table(new QTableWidget(0, 3, this)), copy_button(new QPushButton("Copy to table", this)),
      close_button(new QPushButton("Close", this)), page_(page) {
  setWindowTitle("Bond lengths from g(r)");
  table->setHorizontalHeaderLabels({"Pair", "Covalent (Å)", "Suggested (Å)"});
  table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table->verticalHeader()->hide();
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* note = new QLabel("First minimum after the first peak of each partial g(r).\n"
                          "Ticked pairs are copied; they take effect when the bond table is applied.\n"
                          "Pairs whose first peak lies near the covalent length start ticked.", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(copy_button);
  buttons->addWidget(close_button);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addWidget(table, 1);
  layout->addLayout(buttons);
  resize(420, 300);
  copy_button->setEnabled(false);
  connect(copy_button, &QPushButton::clicked, this, [this] { copy_to_table(); });
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
}

// False means no atoms, a run that did not complete or an exception; rows and suggestions of an
// earlier run then stay as they were, because the result is first collected in a local vector.
// True does not promise a length: every pair may lack a clear minimum.
bool BondSuggestionDialog::calculate() {
  if (!page_.settings_results || !page_.settings_results->atoms) return false;
  std::vector<computation::BondSuggestion> found;
  try {
    const auto& session = *page_.settings_results;
    // The task writes to locals captured by reference, so this call must not return while the task
    // is still running.
    if (!run_in_background(this, "Partial g(r)",
                           [&](util::Progress& progress) { found = pipeline::suggest_bond_lengths(session, {}, progress); }))
      return false;
  } catch (const std::exception& e) {
    util::messages::log(e.what(), util::messages::LEVEL_ERROR);
    QMessageBox::warning(this, "Bond lengths from g(r)",
                             QString("No bond lengths can be suggested:\n%1").arg(QString::fromStdString(e.what())));
    return false;
  }
  suggestions = std::move(found);
  table->setRowCount(0);
  bool any = false;
  for (const auto& s : suggestions) {
    const int row = table->rowCount();
    table->insertRow(row);
    auto* pair = new QTableWidgetItem(QString::fromStdString(s.first + "-" + s.second));
    pair->setFlags(pair->flags() | Qt::ItemIsUserCheckable);
    // A tick at the start needs both a length to copy and a first peak close enough to be a bond.
    pair->setCheckState(s.length && first_shell_is_bonded(s) ? Qt::Checked : Qt::Unchecked);
    table->setItem(row, 0, pair);
    table->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(fmt::format("{:.3f}", s.covalent))));
    const std::string suggested = s.length ? fmt::format("{:.3f}", *s.length) : computation::no_clear_minimum;
    auto* item = new QTableWidgetItem(QString::fromStdString(suggested));
    if (!s.length && !s.reason.empty()) item->setToolTip(QString::fromStdString(s.reason));
    table->setItem(row, 2, item);
    any = any || s.length.has_value();
    util::messages::log(fmt::format("{}-{}: covalent {:.3f}, from g(r) {}", s.first, s.second, s.covalent, suggested),
                        util::messages::LEVEL_INFO);
  }
  // One pair with a length is enough, even if it starts unticked, since the user can still tick
  // it.
  copy_button->setEnabled(any);
  return true;
}

// The limit is 1.3 times the covalent length, inclusive. With a covalent length of 1.60 it is
// 2.08, so a peak at 1.62 passes and one at 2.60 does not. Without a peak the answer is false.
bool first_shell_is_bonded(const computation::BondSuggestion& s) {
  return s.peak && *s.peak <= 1.3 * s.covalent;
}

void BondSuggestionDialog::copy_to_table() {
  QTableWidget* rows = page_.table;
  for (std::size_t i = 0; i < suggestions.size(); ++i) {
    const auto& s = suggestions[i];
    // A pair without a length is skipped even when the user has ticked it, which also guards the
    // dereference below.
    if (!s.length || table->item(static_cast<int>(i), 0)->checkState() != Qt::Checked) continue;
    for (int row = 0; row < rows->rowCount(); ++row) {
      const std::string a = rows->item(row, 0)->text().toStdString(), b = rows->item(row, 1)->text().toStdString();
      // The order of the two elements does not matter: a suggestion for Si-O also fits a row O-Si.
      // The search goes on after a match, so each fitting row is set.
      if (!((a == s.first && b == s.second) || (a == s.second && b == s.first))) continue;
      // The unrounded length is passed on, not the three decimals shown in the dialog.
      page_.set_max_text(row, *s.length);
      page_.set_bond_checked(row, true);
    }
  }
  // The selected cell is handled as clicked again once all rows are written, so the handler works
  // with the new values. A negative row is left out.
  if (page_.selected_row >= 0) page_.on_cell_clicked(page_.selected_row, page_.selected_column);
}

}  // namespace vitrel::gui::tabs::edit
