#pragma once
// The plot canvas every plot page draws on: curves and bar groups with a
// legend, labelled axes with explicit limits, a dotted grid, and the figure
// saved as an image in the format its file suffix names.
#include <QColor>
#include <QWidget>

#include <vector>

class QCustomPlot;
class QCPAbstractPlottable;

namespace vitrel::gui {

class RangeFields;

// The i-th curve colour: blue, green, red, cyan, magenta, yellow, black,
// white, then further distinct colours, repeating after those.
QColor curve_color(std::size_t i);

class PlotWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PlotWidget(QWidget* parent = nullptr);

  QCustomPlot* canvas;

  // Removes curves, bars, messages and axis labels; the limits stay.
  void clear();
  void set_grid(bool visible);
  void add_line(const std::vector<double>& x, const std::vector<double>& y, const QColor& color,
                const QString& label = {}, double width = 1.5);
  // Bars of the given width centred on x; opacity 0..1.
  void add_bars(const std::vector<double>& x, const std::vector<double>& y, double width, const QColor& color,
                double opacity = 1.0, const QString& label = {});
  // Unconnected points (small circles), with vertical error bars of +- errors
  // when given (one per point); the error bars are a second, unnamed plottable.
  void add_points(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>* errors,
                  const QColor& color, const QString& label = {});
  // A text in the middle of the axes (e.g. when there is nothing to plot).
  void show_message(const QString& text, int point_size);
  QString message() const;  // the shown message, empty when none
  void set_x_label(const QString& label);
  void set_y_label(const QString& label);
  void set_x_limits(double low, double high);
  void set_y_limits(double low, double high);
  // The four limits of the fields; false (nothing changed) when one holds no number.
  bool apply_limits(const RangeFields& fields);
  void show_legend(bool visible);
  // Repaints with what was set; a shown legend goes to the corner of the axes
  // where it hides the least of the curves and bars.
  void draw();

  int curve_count() const;
  QString curve_name(int index) const;
  QColor curve_colour(int index) const;

  // The figure in the format of the path's suffix (see plot_image.hpp); throws
  // core::ValueError for an unknown suffix, core::FileSystemError when writing fails.
  void save_image(const QString& path) const;
  // "Save Image" dialog proposing `proposed`; writes the chosen file and tells
  // failures in a message box. Returns the path written, empty when cancelled.
  QString save_image_dialog(const QString& proposed);

 private:
  QCPAbstractPlottable* plottable(int index) const;
  // Moves the legend to the emptiest corner; needs a laid-out canvas.
  void place_legend();
};

}  // namespace vitrel::gui
