/*
 * Shows the elements as checkable buttons in a grid and lets one be picked. PeriodicWidget makes a
 * button for each entry of ELEMENTS() and fills the other cells with labels. A click goes to
 * on_clicked, which moves the selection, and selected_symbol turns the selected index back into a
 * symbol. That index is the atomic number - 1 throughout, for the buttons as well as for
 * ELEMENTS().
 */
#include "gui/dialogs/periodic_table_dialog.hpp"

#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vitrel::gui::dialogs {

ElementButton::ElementButton(const Element& element, QWidget* parent)
    : QPushButton(parent), number(element.number + 100), symbol(QString::fromStdString(element.symbol)) {
  const auto rgb = series_color(element.series);
  color = QColor(rgb[0], rgb[1], rgb[2]);
#ifdef Q_OS_MACOS
  height = 48;
#endif
  setCheckable(true);
  setChecked(false);
  setFixedSize(width, height);
  setToolTip(QString::fromStdString(element.name));
  // Keeps is_check in step with the button for user clicks and for setChecked calls alike, since
  // both emit toggled.
  connect(this, &QPushButton::toggled, this, [this](bool checked) { is_check = checked; });
}

// The fill covers what the base class has drawn, so the checked state shows as white instead of
// the series colour. Symbol and number are then drawn on top.
void ElementButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  QPainter painter(this);
  int inset = 0;
#ifdef Q_OS_MACOS
  inset = 5;
#endif
  const QRect box(0, inset, width, height - 2 * inset);
  painter.fillRect(box, isChecked() ? QColor(Qt::white) : color);
  painter.setPen(Qt::black);

  QFont symbol_font = font();
  symbol_font.setPointSize(10);
  symbol_font.setBold(true);
  painter.setFont(symbol_font);
  const QFontMetrics symbol_metrics(symbol_font);
  const int symbol_height = symbol_metrics.height();
  // Centres the symbol in the upper three quarters, then lifts it by 3 pixels: with height 40 and
  // a text height of 16, (30 - 16) / 2 - 3 = 4.
  const int symbol_offset = (static_cast<int>(height * 0.75) - symbol_height) / 2 - 3;
  painter.drawText(QRect(0, symbol_offset, width, symbol_height), Qt::AlignHCenter | Qt::AlignTop, symbol);

  QFont number_font = font();
  // Integer arithmetic: 60 / 8 gives 7 points.
  number_font.setPointSize(10 * 6 / 8);
  number_font.setWeight(QFont::Light);
  painter.setFont(number_font);
  const QFontMetrics number_metrics(number_font);
  const QString text = QString::number(number - 100);
  // This drawText overload takes the y of the baseline, not of the top. With symbol_offset 4,
  // height 40 and a text height of 12 it is 5 + 4 + 14 + 12 = 35.
  const int baseline = 5 + symbol_offset + (height - number_metrics.height()) / 2 + number_metrics.height();
  painter.drawText((width - number_metrics.horizontalAdvance(text)) / 2, baseline, text);
}

PeriodicWidget::PeriodicWidget(QWidget* parent) : QWidget(parent) {
  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(2);
#ifdef Q_OS_MACOS
  grid->setVerticalSpacing(5);
#else
  grid->setVerticalSpacing(2);
#endif
  buttons.resize(number_of_elements, nullptr);
  for (const Element& e : ELEMENTS()) {
    auto* button = new ElementButton(e, this);
    buttons[e.number - 1] = button;
    grid->addWidget(button, e.row, e.column);
    // The index is copied into the lambda, because the loop variable is gone by the time a click
    // arrives.
    connect(button, &QPushButton::clicked, this,
            [this, index = e.number - 1](bool checked) { on_clicked(index, checked); });
  }
  for (int r = 0; r < layout_rows; ++r)
    for (int c = 0; c < layout_columns; ++c) {
      const std::string& cell = layout_cell(r, c);
      if (!cell.empty() && std::isalpha(static_cast<unsigned char>(cell[0]))) continue;
      // Empty cells get a blank label so that the gap row and columns keep some size; a grid row
      // with nothing in it would collapse.
      auto* label = new QLabel(QString::fromStdString(cell.empty() ? " " : cell), this);
      QFont f = label->font();
      f.setPointSize(cell.empty() ? 10 : 8);
      label->setFont(f);
      if (!cell.empty()) label->setAlignment(Qt::AlignCenter);
      if (!cell.empty() && c == 0) label->setFixedWidth(12);
      grid->addWidget(label, r, c);
    }
}

void PeriodicWidget::on_clicked(int index, bool checked) {
  if (!checked) return;  // releasing the selected button keeps it selected
  // Reached when the selected button was clicked off and then on again. Without this return the
  // next line would uncheck it.
  if (index == selected) return;
  // setChecked emits toggled but not clicked, so this does not call on_clicked again.
  if (selected >= 0) buttons[selected]->setChecked(false);
  selected = index;
}

PeriodicTableDialog::PeriodicTableDialog(QWidget* parent)
    : QDialog(parent), periodic_widget(new PeriodicWidget(this)), ok_button(new QPushButton("Ok", this)) {
  setWindowTitle("Periodic Table");
  ok_button->setAutoDefault(false);
  connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(periodic_widget);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok_button);
  row->addStretch();
  layout->addLayout(row);
}

std::optional<std::string> PeriodicTableDialog::selected_symbol() const {
  // -1 means that no button has been chosen yet.
  if (periodic_widget->selected < 0) return std::nullopt;
  return ELEMENTS()[periodic_widget->selected].symbol;
}

}  // namespace vitrel::gui::dialogs
