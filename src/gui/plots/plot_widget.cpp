/*
 * Draws curves, bars, points and messages on one QCustomPlot canvas and exports the figure. The
 * add and set methods only change the state of the canvas, and draw() brings it to the screen.
 * Nothing here fits the axis limits to the data, so a caller sets them itself. Labelled data
 * enters the legend as it is added, so show_legend() belongs after the add calls, and draw() then
 * finds a corner for the legend from pixel positions. save_image() lets errors through, while
 * save_image_dialog() turns them into a message box.
 */
#include "gui/plots/plot_widget.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QVBoxLayout>

#include <array>

#include <qcustomplot.h>

#include "gui/plots/export/plot_image.hpp"
#include "gui/plots/legend_placement.hpp"
#include "gui/widgets/range_fields.hpp"

namespace vitrel::gui {

namespace {

QVector<double> to_qvector(const std::vector<double>& values) { return QVector<double>(values.begin(), values.end()); }

// Figures are exported at the canvas size, or this one while it was never shown.
constexpr int fallback_width = 800;
constexpr int fallback_height = 600;

}  // namespace

QColor curve_color(std::size_t i) {
  static const std::array<QColor, 18> palette{
      QColor(0, 0, 255),      QColor(0, 128, 0),      QColor(255, 0, 0),      QColor(0, 191, 191),
      QColor(191, 0, 191),    QColor(191, 191, 0),    QColor(0, 0, 0),        QColor(255, 255, 255),
      // beyond the eighth pair: distinct, readable on white
      QColor(255, 127, 14),   QColor(148, 103, 189),  QColor(140, 86, 75),    QColor(227, 119, 194),
      QColor(127, 127, 127),  QColor(188, 189, 34),   QColor(23, 190, 207),   QColor(31, 119, 180),
      QColor(214, 39, 40),    QColor(44, 160, 44)};
  // The remainder keeps each index valid: 18 gives 0, blue again, and 20 gives 2, red.
  return palette[i % palette.size()];
}

PlotWidget::PlotWidget(QWidget* parent) : QWidget(parent), canvas(new QCustomPlot(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(canvas);
  canvas->setMinimumSize(200, 150);
  // A closed frame with ticks below and left only.
  for (QCPAxis* axis : {canvas->xAxis2, canvas->yAxis2}) {
    axis->setVisible(true);
    axis->setTicks(false);
    axis->setTickLabels(false);
  }
  canvas->legend->setBrush(QColor(255, 255, 255, 230));
  set_grid(false);
  set_x_limits(0, 1);
  set_y_limits(0, 1);
}

// Deletes the plottables with their legend entries, so pointers to them end here. The legend is
// hidden too, and show_legend() has to be called again once new data is added.
void PlotWidget::clear() {
  canvas->clearPlottables();
  canvas->clearItems();
  canvas->xAxis->setLabel({});
  canvas->yAxis->setLabel({});
  canvas->legend->setVisible(false);
}

void PlotWidget::set_grid(bool visible) {
  for (QCPAxis* axis : {canvas->xAxis, canvas->yAxis}) {
    axis->grid()->setVisible(visible);
    axis->grid()->setPen(QPen(QColor(176, 176, 176), 1, Qt::DotLine));
    axis->grid()->setSubGridVisible(false);
  }
}

void PlotWidget::add_line(const std::vector<double>& x, const std::vector<double>& y, const QColor& color,
                          const QString& label, double width) {
  QCPGraph* graph = canvas->addGraph();
  // The last argument tells QCustomPlot that x already ascends, so it skips sorting; unsorted x
  // would break its search for the visible points.
  graph->setData(to_qvector(x), to_qvector(y), true);
  graph->setPen(QPen(color, width));
  graph->setName(label);
  // The canvas gives a new graph a legend entry by itself; left in, an unnamed curve would count
  // as an entry in show_legend().
  if (label.isEmpty()) graph->removeFromLegend();
}

void PlotWidget::add_bars(const std::vector<double>& x, const std::vector<double>& y, double width,
                          const QColor& color, double opacity, const QString& label) {
  auto* bars = new QCPBars(canvas->xAxis, canvas->yAxis);
  bars->setData(to_qvector(x), to_qvector(y), true);
  // The width is in units of the x axis, which place_legend() relies on to work out the bar edges.
  bars->setWidth(width);
  QColor fill = color;
  fill.setAlphaF(static_cast<float>(opacity));
  bars->setBrush(fill);
  bars->setPen(Qt::NoPen);
  bars->setName(label);
  if (label.isEmpty()) bars->removeFromLegend();
}

void PlotWidget::add_points(const std::vector<double>& x, const std::vector<double>& y,
                            const std::vector<double>* errors, const QColor& color, const QString& label) {
  QCPGraph* graph = canvas->addGraph();
  graph->setData(to_qvector(x), to_qvector(y), true);
  graph->setLineStyle(QCPGraph::lsNone);
  graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, QPen(color, 1.2), Qt::NoBrush, 5));
  // The circles have their own pen; this one draws no line but is what curve_colour() reads back.
  graph->setPen(QPen(color, 1.2));
  graph->setName(label);
  if (label.isEmpty()) graph->removeFromLegend();
  if (!errors) return;
  auto* bars = new QCPErrorBars(canvas->xAxis, canvas->yAxis);
  // Positions come from the graph by index: the n-th error belongs to the n-th point, so errors
  // must follow the order of x.
  bars->setDataPlottable(graph);
  bars->setData(to_qvector(*errors));
  bars->setErrorType(QCPErrorBars::etValueError);
  bars->setPen(QPen(color, 1.0));
  bars->setWhiskerWidth(4);
  bars->removeFromLegend();
}

void PlotWidget::show_message(const QString& text, int point_size) {
  auto* item = new QCPItemText(canvas);
  // Coordinates are fractions of the axis rectangle, so 0.5, 0.5 stays the middle whatever the
  // limits are.
  item->position->setType(QCPItemPosition::ptAxisRectRatio);
  item->position->setCoords(0.5, 0.5);
  item->setPositionAlignment(Qt::AlignCenter);
  QFont font = item->font();
  font.setPointSize(point_size);
  item->setFont(font);
  item->setText(text);
}

QString PlotWidget::message() const {
  // The first text item wins: after two show_message() calls without clear(), both stay and the
  // earlier text is returned.
  for (int i = 0; i < canvas->itemCount(); ++i)
    if (auto* item = qobject_cast<QCPItemText*>(canvas->item(i))) return item->text();
  return {};
}

void PlotWidget::set_x_label(const QString& label) { canvas->xAxis->setLabel(label); }
void PlotWidget::set_y_label(const QString& label) { canvas->yAxis->setLabel(label); }

void PlotWidget::set_x_limits(double low, double high) {
  canvas->xAxis->setRange(low, high);
  canvas->xAxis2->setRange(low, high);
}

void PlotWidget::set_y_limits(double low, double high) {
  canvas->yAxis->setRange(low, high);
  canvas->yAxis2->setRange(low, high);
}

bool PlotWidget::apply_limits(const RangeFields& fields) {
  const auto limits = fields.limits();
  if (!limits) return false;
  set_x_limits((*limits)[0], (*limits)[1]);
  set_y_limits((*limits)[2], (*limits)[3]);
  return true;
}

// Counts the entries present now, so a call before any named data is added leaves the legend
// hidden.
void PlotWidget::show_legend(bool visible) { canvas->legend->setVisible(visible && canvas->legend->itemCount() > 0); }

void PlotWidget::draw() {
  if (canvas->legend->visible()) {
    canvas->replot();  // lays out the axes and the legend for the placement
    place_legend();
  }
  canvas->replot();
}

void PlotWidget::place_legend() {
  QCPAxisRect* axes = canvas->axisRect();
  QCPLayoutInset* inset = axes->insetLayout();
  int index = -1;
  for (int i = 0; i < inset->elementCount(); ++i)
    if (inset->elementAt(i) == canvas->legend) index = i;
  if (index < 0) return;

  PlotShapes shapes;
  for (int i = 0; i < canvas->plottableCount(); ++i) {
    QCPAbstractPlottable* p = canvas->plottable(i);
    QCPAxis* key_axis = p->keyAxis();
    QCPAxis* value_axis = p->valueAxis();
    if (!key_axis || !value_axis) continue;
    // Points from add_points() are graphs too and count as a curve through their centres. Error
    // bars match neither cast and do not influence the corner.
    if (auto* graph = qobject_cast<QCPGraph*>(p)) {
      std::vector<QPointF> curve;
      curve.reserve(static_cast<std::size_t>(graph->data()->size()));
      for (const QCPGraphData& d : *graph->data())
        curve.emplace_back(key_axis->coordToPixel(d.key), value_axis->coordToPixel(d.value));
      shapes.curves.push_back(std::move(curve));
    } else if (auto* bars = qobject_cast<QCPBars*>(p)) {
      // A bar covers its key plus and minus half the width, from zero to its value: key 3, width 1
      // and value 4 give 2.5 to 3.5 and 0 to 4, before the conversion to pixels.
      const double half = bars->width() / 2;
      for (const QCPBarsData& d : *bars->data())
        shapes.bars.emplace_back(QPointF(key_axis->coordToPixel(d.key - half), value_axis->coordToPixel(0)),
                                 QPointF(key_axis->coordToPixel(d.key + half), value_axis->coordToPixel(d.value)));
    }
  }
  // Indexed by the Corner value, so the order here must match the enumerators of Corner.
  static const std::array<Qt::Alignment, 4> alignments{
      Qt::AlignTop | Qt::AlignRight, Qt::AlignTop | Qt::AlignLeft, Qt::AlignBottom | Qt::AlignRight,
      Qt::AlignBottom | Qt::AlignLeft};
  const Corner corner = emptiest_corner(shapes, inset->rect(), canvas->legend->outerRect().size(), 0);
  inset->setInsetAlignment(index, alignments[static_cast<std::size_t>(corner)]);
}

// Error bars count as well: after one add_points() with errors on an empty canvas the count is 2,
// and the next curve has index 2.
int PlotWidget::curve_count() const { return canvas->plottableCount(); }

QCPAbstractPlottable* PlotWidget::plottable(int index) const { return canvas->plottable(index); }

QString PlotWidget::curve_name(int index) const {
  const auto* p = plottable(index);
  return p ? p->name() : QString();
}

QColor PlotWidget::curve_colour(int index) const {
  const auto* p = plottable(index);
  if (!p) return {};
  // Bars are drawn without a pen, so their colour is in the brush, with the opacity as its alpha.
  return dynamic_cast<const QCPBars*>(p) ? p->brush().color() : p->pen().color();
}

void PlotWidget::save_image(const QString& path) const {
  int width = canvas->width(), height = canvas->height();
  // One side under 100 pixels is enough to replace both: 1200 x 80 is exported as 800 x 600.
  if (!canvas->isVisible() || width < 100 || height < 100) {
    width = fallback_width;
    height = fallback_height;
  }
  save_plot_image(*canvas, path, QSize(width, height));
}

QString PlotWidget::save_image_dialog(const QString& proposed) {
  QString selected_filter;
  QString path = QFileDialog::getSaveFileName(this, "Save Image", proposed, image_filters(), &selected_filter);
  if (path.isEmpty()) return {};
  // The suffix decides the format, so a bare name gets the first one of the chosen filter: plot
  // becomes plot.png when that is png. A name with another suffix is kept, and save_image() throws
  // if it is unknown.
  if (QFileInfo(path).suffix().isEmpty()) path += "." + first_suffix_of_filter(selected_filter);
  try {
    save_image(path);
  } catch (const std::exception& e) {
    QMessageBox::warning(this, "Cannot save image",
                             QString("Could not save %1:\n%2").arg(path, QString::fromStdString(e.what())));
    return {};
  }
  return path;
}

}  // namespace vitrel::gui
