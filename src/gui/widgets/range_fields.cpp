/*
 * Builds a row of four limit fields for a plot and checks the numbers typed into such fields. The
 * fields filter only which characters can be typed; limits() does the parsing when the owner asks,
 * typically after return_pressed. The histogram reader is independent of the row: it takes line
 * edits from its caller and reports the first problem through a callback.
 */
#include "gui/widgets/range_fields.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

#include "util/number_text.hpp"

namespace vitrel::gui {

namespace {

QLineEdit* range_field(QWidget* parent, QValidator* validator) {
  auto* field = new QLineEdit(parent);
  field->setValidator(validator);
  field->setMaximumWidth(70);
  // Room for a six-character value such as "180.00" when the row is squeezed.
  field->setMinimumWidth(std::min(70, field->fontMetrics().horizontalAdvance("180.00") + 10));
  return field;
}

}  // namespace

RangeFields::RangeFields(QWidget* parent, const QString& x_title, const QString& y_title)
    : QWidget(parent), x_title_(x_title), x_label_(new QLabel(x_title, this)) {
  // One validator serves all four fields and is owned by this widget. The pattern also matches
  // empty or partial text such as "-", so Return still emits the signal and limits() has to deal
  // with text that is no number.
  auto* validator = new QRegularExpressionValidator(QRegularExpression("[^A-Za-z]*"), this);
  x_min = range_field(this, validator);
  x_max = range_field(this, validator);
  y_min = range_field(this, validator);
  y_max = range_field(this, validator);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(x_label_);
  layout->addWidget(x_min);
  layout->addWidget(new QLabel("-", this));
  layout->addWidget(x_max);
  layout->addSpacing(8);
  layout->addWidget(new QLabel(y_title, this));
  layout->addWidget(y_min);
  layout->addWidget(new QLabel("-", this));
  layout->addWidget(y_max);
  for (QLineEdit* field : {x_min, x_max, y_min, y_max})
    connect(field, &QLineEdit::returnPressed, this, &RangeFields::return_pressed);
  y_min->setToolTip("Lowest y value drawn, in the unit of the y axis; Return redraws");
  y_max->setToolTip("Highest y value drawn, in the unit of the y axis; Return redraws");
  // Even without a unit this call is needed, since it sets the tooltips of the two x fields.
  set_x_unit({});
}

void RangeFields::set_x_unit(const QString& unit) {
  // Starting from the stored title rather than the label's text lets a new unit replace the old
  // one. With "Å", "Plot X range:" loses its colon, gains the unit and gets the colon back: "Plot
  // X range (Å):".
  QString title = x_title_;
  if (!unit.isEmpty()) {
    const bool colon = title.endsWith(':');
    if (colon) title.chop(1);
    title += QString(" (%1)").arg(unit) + (colon ? ":" : "");
  }
  x_label_->setText(title);
  const QString in = unit.isEmpty() ? QString("in the unit of the x axis") : QString("in %1").arg(unit);
  x_min->setToolTip(QString("Lowest x value drawn, %1; Return redraws").arg(in));
  x_max->setToolTip(QString("Highest x value drawn, %1; Return redraws").arg(in));
}

void RangeFields::set_x(const QString& low, const QString& high) {
  x_min->setText(low);
  x_max->setText(high);
}

void RangeFields::set_y(const QString& low, const QString& high) {
  y_min->setText(low);
  y_max->setText(high);
}

// One unreadable field voids all four values. The order of low and high is not checked here, so
// "5" and "2" come back as 5 and 2.
std::optional<std::array<double, 4>> RangeFields::limits() const {
  std::array<double, 4> values{};
  const QLineEdit* fields[] = {x_min, x_max, y_min, y_max};
  for (int i = 0; i < 4; ++i) {
    const auto value = util::parse_double(fields[i]->text().toStdString());
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  return values;
}

std::optional<HistogramFields> read_histogram_fields(const QLineEdit* bins, const QLineEdit* low,
                                                     const QLineEdit* high,
                                                     const std::function<void(const QString&)>& report) {
  bool ok_bins = false, ok_low = false, ok_high = false;
  HistogramFields fields{bins->text().trimmed().toInt(&ok_bins), low->text().trimmed().toDouble(&ok_low),
                         high->text().trimmed().toDouble(&ok_high)};
  if (!ok_bins || fields.bins < 1) {
    report(QString("The number of bins must be a positive whole number: %1").arg(bins->text()));
    return std::nullopt;
  }
  // The negated comparison refuses equal limits, such as 0 and 0, and also NaN, for which every
  // comparison is false.
  if (!ok_low || !ok_high || !(fields.high > fields.low)) {
    report(QString("The plot range must be two numbers, the second larger: %1 - %2").arg(low->text(), high->text()));
    return std::nullopt;
  }
  return fields;
}

}  // namespace vitrel::gui
