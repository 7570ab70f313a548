/*
 * Shows the current structure at the left of the status bar and the running work at the right. The
 * two halves are independent: announcements of the current structure lead to `show_structure`, the
 * signals of `task_events` to the four task methods. Those share the stack `tasks_`, where a start
 * pushes a title and an end pops one, so starts and ends must come in pairs. When the last one
 * ends, the bar hides and a one-shot timer later clears the closing message.
 */
#include "gui/app/status_bar.hpp"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/cell.hpp"
#include "gui/current_structure.hpp"
#include "gui/dialogs/task_events.hpp"

namespace vitrel::gui {

namespace {

constexpr int ended_message_ms = 5000;

QFrame* separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

// A hexagonal cell has one length for both a and b, which is printed twice: a 4.9 and c 5.4 give
// "a, b, c: 4.900, 4.900, 5.400 Å".
QString cell_edges_text(const core::CellInfo* cell) {
  if (!cell) return {};
  std::string text;
  if (const auto* p = cell->parallelepiped())
    text = fmt::format("a, b, c: {:.3f}, {:.3f}, {:.3f} \u00c5", p->a, p->b, p->c);
  else if (const auto* h = cell->hexagonal())
    text = fmt::format("a, b, c: {:.3f}, {:.3f}, {:.3f} \u00c5", h->a, h->a, h->c);
  return QString::fromStdString(text);
}

StructureStatusBar::StructureStatusBar(CurrentStructure& current, QWidget* parent)
    : QStatusBar(parent), structure_label(new QLabel(this)), atoms_label(new QLabel(this)),
      cell_label(new QLabel(this)), task_label(new QLabel(this)), task_progress(new QProgressBar(this)),
      clear_timer_(new QTimer(this)) {
  structure_label->setToolTip("The structure shown");
  atoms_label->setToolTip("Number of atoms of the structure shown");
  cell_label->setToolTip("Edge lengths a, b, c of the cell, in \u00c5ngstr\u00f6m");
  task_label->setToolTip("The work now running");
  for (QLabel* label : {structure_label, atoms_label, cell_label, task_label}) label->setContentsMargins(6, 0, 6, 0);
  separators_ = {separator(this), separator(this)};
  addWidget(structure_label);
  addWidget(separators_[0]);
  addWidget(atoms_label);
  addWidget(separators_[1]);
  addWidget(cell_label);
  addPermanentWidget(task_label);
  addPermanentWidget(task_progress);
  task_progress->setRange(0, 100);
  task_progress->setMaximumWidth(160);
  task_progress->setTextVisible(true);
  task_progress->hide();
  clear_timer_->setSingleShot(true);
  connect(clear_timer_, &QTimer::timeout, task_label, &QLabel::clear);
  show_structure(nullptr);

  // The first two callbacks redraw from the structure they are handed; the third has none and
  // returns to the empty state.
  subscribe(current, this,
            {[this](const SettingsResultsPtr& sr) { show_structure(sr); },
             [this](const SettingsResultsPtr& sr) { show_structure(sr); }, [this] { show_structure(nullptr); }});
  TaskEvents& events = task_events();
  connect(&events, &TaskEvents::started, this, &StructureStatusBar::task_started);
  connect(&events, &TaskEvents::step, this, &StructureStatusBar::task_step);
  connect(&events, &TaskEvents::progress, this, &StructureStatusBar::task_progress_changed);
  connect(&events, &TaskEvents::ended, this, &StructureStatusBar::task_ended);
}

void StructureStatusBar::show_structure(const SettingsResultsPtr& sr) {
  // A structure without atoms is treated like no structure, since the count and the cell are both
  // read through `atoms`.
  const bool shown = sr && sr->atoms;
  for (QWidget* widget : std::initializer_list<QWidget*>{atoms_label, cell_label, separators_[0], separators_[1]})
    widget->setVisible(shown);
  if (!shown) {
    structure_label->setText("No structure loaded");
    // Replaces the file path that an earlier structure left in the tooltip.
    structure_label->setToolTip("The structure shown");
    atoms_label->clear();
    cell_label->clear();
    return;
  }
  structure_label->setText(QString::fromStdString(sr->display_name()));
  structure_label->setToolTip(QString::fromStdString(sr->filepath.value_or("")));
  const int atoms = sr->atoms->number;
  atoms_label->setText(QString("%1 atom%2").arg(atoms).arg(atoms == 1 ? "" : "s"));
  cell_label->setText(cell_edges_text(sr->atoms->volume.get()));
}

void StructureStatusBar::task_started(const QString& title) {
  // A timer still running from the previous work would otherwise clear the new title.
  clear_timer_->stop();
  tasks_ << title;
  task_label->setText(title);
  task_progress->setRange(0, 0);  // busy until the work says how far it is
  task_progress->show();
}

void StructureStatusBar::task_step(const QString& text) {
  // A report that comes while no work is registered is dropped; `back()` needs a non-empty list.
  if (tasks_.isEmpty()) return;
  task_label->setText(tasks_.back() + ": " + text);
  task_progress->setRange(0, 0);
}

void StructureStatusBar::task_progress_changed(int percent) {
  if (tasks_.isEmpty()) return;
  // A start or a step leaves the range at 0 to 0, the busy indicator, so the range is set again
  // before the value.
  task_progress->setRange(0, 100);
  task_progress->setValue(percent);
}

void StructureStatusBar::task_ended(bool finished) {
  if (tasks_.isEmpty()) return;
  // The innermost work is taken to be the one that ended. With A and then B running, the end of B
  // brings back the title A, and the end of A shows "A: done" or "A: stopped".
  const QString title = tasks_.takeLast();
  if (!tasks_.isEmpty()) {
    task_label->setText(tasks_.back());
    return;
  }
  task_progress->hide();
  task_label->setText(title + (finished ? ": done" : ": stopped"));
  clear_timer_->start(ended_message_ms);
}

}  // namespace vitrel::gui
