// The shared plot canvas on its own: bars and lines with their legend, limits
// from the range fields, and image files written (or refused) by suffix.
#include <QApplication>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

#include <qcustomplot.h>

#include "core/errors.hpp"
#include "gui/plots/export/plot_image.hpp"
#include "gui/plots/legend_placement.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/widgets/range_fields.hpp"

using namespace vitrel;
using namespace vitrel::gui;

// Checks PlotWidget and its helper functions with QtTest, without the main window. The test slots
// share no state: those that need a canvas build their own PlotWidget and read results back from
// the QCustomPlot objects inside it, while the corner, palette and filter tests call free
// functions directly. The corner test runs once per row of its data table, and this declaration
// lets PlotShapes travel through that table as a column type.
Q_DECLARE_METATYPE(vitrel::gui::PlotShapes)

class PlotWidgetTest : public QObject {
  Q_OBJECT

 private slots:
  void bars_lines_and_legend() {
    PlotWidget plot;
    plot.add_bars({1, 2, 3}, {0.2, 0.5, 0.3}, 0.3, QColor(255, 0, 0), 0.95, "glass");
    plot.add_line({0, 1}, {0, 1}, curve_color(1));  // no label: not in the legend
    QCOMPARE(plot.curve_count(), 2);
    QCOMPARE(plot.curve_name(0), QString("glass"));
    QCOMPARE(plot.curve_colour(0).alphaF(), 0.95f);
    QCOMPARE(plot.curve_colour(1), QColor(0, 128, 0));
    QCOMPARE(plot.canvas->legend->itemCount(), 1);
    auto* bars = qobject_cast<QCPBars*>(plot.canvas->plottable(0));
    QVERIFY(bars);
    QCOMPARE(bars->width(), 0.3);
    plot.clear();
    QCOMPARE(plot.curve_count(), 0);
    QCOMPARE(plot.canvas->xAxis->label(), QString());
  }

  // QtTest pairs this table with the test by the _data suffix, so the two names must change
  // together.
  void emptiest_corner_data() {
    QTest::addColumn<PlotShapes>("shapes");
    QTest::addColumn<int>("corner");
    // Axes 400 x 300 pixels, y downwards; the legend is 100 x 50.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto line = [](std::initializer_list<QPointF> points) { return std::vector<QPointF>(points); };
    QTest::newRow("nothing drawn: top right") << PlotShapes{} << int(Corner::TopRight);
    // With y downwards this line runs from the bottom left to the top right. The two other corners
    // are both free, and the tie must go to the top left.
    QTest::newRow("diagonal up: top left")
        << PlotShapes{{line({{0, 300}, {400, 0}})}, {}} << int(Corner::TopLeft);
    QTest::newRow("rising to the maximum at the end: top left")
        << PlotShapes{{line({{0, 300}, {200, 280}, {300, 150}, {400, 0}})}, {}} << int(Corner::TopLeft);
    QTest::newRow("along the top: bottom right")
        << PlotShapes{{line({{0, 10}, {400, 10}})}, {}} << int(Corner::BottomRight);
    QTest::newRow("tall bars on the left: top right")
        << PlotShapes{{}, {QRectF(0, 0, 200, 300)}} << int(Corner::TopRight);
    QTest::newRow("tall bars on the right: top left")
        << PlotShapes{{}, {QRectF(200, 0, 200, 300)}} << int(Corner::TopLeft);
    // Covered lengths add up over the lines. Top right gets 100 from the first line plus 50 from
    // the vertical one on its edge x = 300, bottom right likewise 150, bottom left 100 + 100 =
    // 200.
    QTest::newRow("least covered wins")
        << PlotShapes{{line({{0, 10}, {400, 10}}), line({{0, 290}, {400, 290}}), line({{300, 0}, {300, 300}}),
                       line({{0, 270}, {100, 270}})},
                      {}}
        << int(Corner::TopLeft);  // 100 px covered there, 150 or 200 elsewhere
    // Both points lie in the top right box. Joining them across the NaN would cover part of it and
    // push the legend elsewhere.
    QTest::newRow("a gap in the data draws nothing")
        << PlotShapes{{line({{350, 10}, {nan, nan}, {380, 20}})}, {}} << int(Corner::TopRight);
  }

  void emptiest_corner() {
    QFETCH(PlotShapes, shapes);
    QFETCH(int, corner);
    // The qualified name is needed because the test slot of the same name hides the free function
    // here.
    QCOMPARE(int(vitrel::gui::emptiest_corner(shapes, QRectF(0, 0, 400, 300), QSizeF(100, 50), 0)), corner);
  }

  // A curve that ends at the top right, as T(r) and N(r) do with their y range
  // ending at the data maximum: the legend moves off it.
  void legend_leaves_the_curves_free() {
    PlotWidget plot;
    plot.resize(500, 400);
    plot.show();
    // The pixel checks below need the real window geometry, so the test waits until the window is
    // on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    std::vector<double> x, y;
    for (int i = 0; i <= 200; ++i) {
      x.push_back(i * 0.05);
      y.push_back(std::pow(i * 0.05, 2));  // 0 ... 100
    }
    plot.add_line(x, y, curve_color(0), "Neutron N(r)");
    plot.set_x_limits(0, 10);
    plot.set_y_limits(0, 100);
    plot.show_legend(true);
    plot.draw();
    const QRectF legend = plot.canvas->legend->outerRect();
    QVERIFY(legend.isValid());
    const QRectF axes = plot.canvas->axisRect()->rect();
    // Pixel y grows downwards, so a smaller top value means higher up.
    QVERIFY(legend.left() < axes.center().x() && legend.top() < axes.center().y());  // top left
    for (std::size_t i = 0; i < x.size(); ++i) {
      const QPointF p(plot.canvas->xAxis->coordToPixel(x[i]), plot.canvas->yAxis->coordToPixel(y[i]));
      QVERIFY2(!legend.contains(p), qPrintable(QString("point %1 under the legend").arg(i)));
    }
  }

  void palette() {
    const QColor first_eight[] = {QColor(0, 0, 255),   QColor(0, 128, 0),   QColor(255, 0, 0),
                                  QColor(0, 191, 191), QColor(191, 0, 191), QColor(191, 191, 0),
                                  QColor(0, 0, 0),     QColor(255, 255, 255)};
    for (int i = 0; i < 8; ++i) QCOMPARE(curve_color(i), first_eight[i]);
    // Beyond the fixed eight, the exact colours are left open. Colours 8 to 17 must merely differ
    // from all earlier ones, the first eight included.
    for (int i = 8; i < 18; ++i)
      for (int j = 0; j < i; ++j) QVERIFY(curve_color(i) != curve_color(j));
  }

  void limits_from_fields() {
    PlotWidget plot;
    RangeFields fields;
    // Padding blanks are accepted: these read as 1.0 and 2.5.
    fields.set_x(" 1.00", "  2.50");
    fields.set_y("-3", "4,0");  // no letters, but no number either
    QVERIFY(!fields.limits());
    QVERIFY(!plot.apply_limits(fields));
    // Limits apply all or nothing. The x fields were valid, yet the bad y field must keep 2.5 from
    // reaching the x axis.
    QCOMPARE(plot.canvas->xAxis->range().upper, 1.0);  // unchanged default
    fields.set_y("-3", "40");
    QVERIFY(plot.apply_limits(fields));
    QCOMPARE(plot.canvas->xAxis->range().lower, 1.0);
    QCOMPARE(plot.canvas->xAxis->range().upper, 2.5);
    QCOMPARE(plot.canvas->yAxis->range().lower, -3.0);
    // The right-hand axis has to follow the left one, so the upper y limit is read from yAxis2.
    QCOMPARE(plot.canvas->yAxis2->range().upper, 40.0);
  }

  void image_files() {
    QTemporaryDir dir;
    PlotWidget plot;  // never shown: exported at 800 x 600
    plot.add_line({0, 1, 2}, {1, 0, 1}, curve_color(0), "curve");
    plot.show_legend(true);
    const QString raw = dir.filePath("plot.RAW");
    plot.save_image(raw);
    // Raw output is bare pixels at four bytes each, 1,920,000 bytes in all, so a header would fail
    // this. The upper-case suffix must be recognised too.
    QCOMPARE(QFileInfo(raw).size(), qint64(800) * 600 * 4);
    const QString png = dir.filePath("plot.png");
    plot.save_image(png);
    QCOMPARE(QImageReader(png).size(), QSize(800, 600));

    // Unknown or missing suffixes are refused and write nothing; an existing
    // file stays when the target directory is missing.
    QVERIFY_THROWS_EXCEPTION(core::ValueError, plot.save_image(dir.filePath("plot.bmpx")));
    QVERIFY_THROWS_EXCEPTION(core::ValueError, plot.save_image(dir.filePath("plot")));
    // The suffix is valid here, so the failure comes from the directory and has a different
    // exception type.
    QVERIFY_THROWS_EXCEPTION(core::FileSystemError, plot.save_image(dir.filePath("missing/plot.svg")));
    // The two files are plot.RAW and plot.png; a leftover from a refused save would raise the
    // count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
  }

  void filters() {
    // Qt file dialogs separate their filters with two semicolons. The list below also fixes the
    // order of the filters.
    const QStringList filters = image_filters().split(";;");
    QCOMPARE(filters.size(), 10);
    const char* first[] = {"png", "jpeg", "ps", "eps", "raw", "rgba", "svg", "tif", "pdf", "pgf"};
    for (int i = 0; i < 10; ++i) QCOMPARE(first_suffix_of_filter(filters[i]), QString(first[i]));
  }
};

int main(int argc, char* argv[]) {
  // QApplication picks its platform plugin while it is constructed, so this must be set before.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PlotWidgetTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "plot_widget_test.moc"
