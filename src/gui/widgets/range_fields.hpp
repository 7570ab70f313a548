#pragma once
// The axis-limit fields under a plot: "Plot X range:" low - high and
// "Y range:" low - high. They take any text without letters; Return in any of
// them emits `return_pressed`.
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace vitrel::gui {

class RangeFields : public QWidget {
  Q_OBJECT

 public:
  explicit RangeFields(QWidget* parent = nullptr, const QString& x_title = "Plot X range:",
                       const QString& y_title = "Y range:");

  QLineEdit* x_min;
  QLineEdit* x_max;
  QLineEdit* y_min;
  QLineEdit* y_max;

  void set_x(const QString& low, const QString& high);
  void set_y(const QString& low, const QString& high);
  // The unit of the x values beside the x title ("Plot X range (Å):"); empty: none.
  void set_x_unit(const QString& unit);
  // x low, x high, y low, y high; absent when a field holds no number.
  std::optional<std::array<double, 4>> limits() const;

 signals:
  void return_pressed();

 private:
  QString x_title_;
  QLabel* x_label_;
};

// A histogram's "#bins" and its value range from three fields; absent, after
// telling `report` what is wrong, when they are not a positive whole number
// and two numbers of which the second is larger.
struct HistogramFields {
  int bins;
  double low, high;
};
std::optional<HistogramFields> read_histogram_fields(const QLineEdit* bins, const QLineEdit* low,
                                                     const QLineEdit* high,
                                                     const std::function<void(const QString&)>& report);

}  // namespace vitrel::gui
