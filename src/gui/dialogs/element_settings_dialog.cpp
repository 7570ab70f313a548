/*
 * Gathers one element symbol per atom type and keeps the dialog open until the whole set passes
 * the check. Symbols reach column 0 by typing or from the periodic table dialog, which fills the
 * row last clicked. symbols() reads the cells afresh on each call, so the list checked by accept()
 * is built the same way as the list a caller reads afterwards.
 */
#include "gui/dialogs/element_settings_dialog.hpp"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "core/element_table.hpp"
#include "gui/dialogs/periodic_table_dialog.hpp"
#include "pipeline/structure_input.hpp"
#include "util/logger.hpp"

namespace vitrel::gui::dialogs {

ElementTableWidget::ElementTableWidget(const std::vector<std::pair<QString, int>>& types, QWidget* parent)
    : QTableWidget(static_cast<int>(types.size()), 2, parent) {
  setHorizontalHeaderLabels({"Symbol", "Number"});
  QStringList labels;
  for (int r = 0; r < static_cast<int>(types.size()); ++r) {
    labels << types[r].first;
    // The empty item makes item(r, 0) non-null, which open_periodic_table relies on when it sets
    // the text.
    setItem(r, 0, new QTableWidgetItem(""));
    auto* count = new QTableWidgetItem(QString::number(types[r].second));
    count->setFlags(count->flags() & ~Qt::ItemIsEditable);
    setItem(r, 1, count);
  }
  setVerticalHeaderLabels(labels);
  setShowGrid(true);
  // Either column counts, so a click on the atom number also picks the row that the periodic table
  // fills.
  connect(this, &QTableWidget::cellClicked, this, [this](int row, int) { selected_row = row; });
}

void ElementTableWidget::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
    event->accept();
    return;
  }
  QTableWidget::keyPressEvent(event);
}

// Qt asks this on Tab before it delivers the key press; true means the key was dealt with, so the
// focus stays in the table.
bool ElementTableWidget::focusNextPrevChild(bool /*next*/) { return true; }

ElementSettingsDialog::ElementSettingsDialog(const std::vector<std::pair<QString, int>>& types, QWidget* parent,
                                             const QString& prompt)
    : QDialog(parent), table(new ElementTableWidget(types, this)),
      periodic_button(new QPushButton("Periodic table", this)), save_check(new QCheckBox("save *.elm file", this)),
      ok_button(new QPushButton("Ok", this)), problem_label(new QLabel(this)) {
  setWindowTitle("Elements Settings");
  save_check->setChecked(true);
  // An auto-default button could be pressed by Enter while the user is still typing symbols.
  ok_button->setAutoDefault(false);
  periodic_button->setAutoDefault(false);
  // accept is virtual, so the click runs the override below with its check, although the base
  // class is named here.
  connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
  connect(periodic_button, &QPushButton::clicked, this, &ElementSettingsDialog::open_periodic_table);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(prompt, this));
  layout->addWidget(table);
  layout->addWidget(periodic_button);
  layout->addWidget(save_check);
  problem_label->setStyleSheet("color: #c00000");
  problem_label->setWordWrap(true);
  problem_label->hide();
  layout->addWidget(problem_label);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok_button);
  row->addStretch();
  layout->addLayout(row);
}

void ElementSettingsDialog::accept() {
  // An empty string means the symbols are usable; any other text is the reason shown to the user.
  const std::string problem = pipeline::element_symbols_problem(symbols(), table->rowCount());
  if (problem.empty()) {
    problem_label->hide();
    QDialog::accept();
    return;
  }
  show_problem(QString::fromStdString("Cannot use these symbols: " + problem + "."));
}

void ElementSettingsDialog::show_problem(const QString& text) {
  problem_label->setText(text);
  problem_label->show();
}

std::vector<std::string> ElementSettingsDialog::symbols() const {
  std::vector<std::string> out;
  for (int r = 0; r < table->rowCount(); ++r) {
    const QTableWidgetItem* item = table->item(r, 0);
    // A cell without an item counts as an empty symbol, so the result has one entry per row.
    out.push_back(core::elements::standard_symbol(item ? item->text().trimmed().toStdString() : std::string()));
  }
  return out;
}

void ElementSettingsDialog::open_periodic_table() {
  PeriodicTableDialog dialog(this);
  if (dialog.exec() == QDialog::Accepted) {
    // Ok without a chosen element leaves the cell as it was.
    if (const auto symbol = dialog.selected_symbol())
      table->item(table->selected_row, 0)->setText(QString::fromStdString(*symbol));
  } else {
    util::get_logger("gui.element_settings").debug("Cancel");
  }
}

}  // namespace vitrel::gui::dialogs
