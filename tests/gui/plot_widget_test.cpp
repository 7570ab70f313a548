// The shared plot canvas on its own: bars and lines with their legend, limits
// from the range fields, and image files written (or refused) by suffix.
#include <QApplication>
#include <QImageReader>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include "core/errors.hpp"
#include "gui/plot_image.hpp"
#include "gui/plot_widget.hpp"
#include "gui/range_fields.hpp"

using namespace vitrel;
using namespace vitrel::gui;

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

  void palette() {
    const QColor first_eight[] = {QColor(0, 0, 255),   QColor(0, 128, 0),   QColor(255, 0, 0),
                                  QColor(0, 191, 191), QColor(191, 0, 191), QColor(191, 191, 0),
                                  QColor(0, 0, 0),     QColor(255, 255, 255)};
    for (int i = 0; i < 8; ++i) QCOMPARE(curve_color(i), first_eight[i]);
    for (int i = 8; i < 18; ++i)
      for (int j = 0; j < i; ++j) QVERIFY(curve_color(i) != curve_color(j));
  }

  void limits_from_fields() {
    PlotWidget plot;
    RangeFields fields;
    fields.set_x(" 1.00", "  2.50");
    fields.set_y("-3", "4,0");  // no letters, but no number either
    QVERIFY(!fields.limits());
    QVERIFY(!plot.apply_limits(fields));
    QCOMPARE(plot.canvas->xAxis->range().upper, 1.0);  // unchanged default
    fields.set_y("-3", "40");
    QVERIFY(plot.apply_limits(fields));
    QCOMPARE(plot.canvas->xAxis->range().lower, 1.0);
    QCOMPARE(plot.canvas->xAxis->range().upper, 2.5);
    QCOMPARE(plot.canvas->yAxis->range().lower, -3.0);
    QCOMPARE(plot.canvas->yAxis2->range().upper, 40.0);
  }

  void image_files() {
    QTemporaryDir dir;
    PlotWidget plot;  // never shown: exported at 800 x 600
    plot.add_line({0, 1, 2}, {1, 0, 1}, curve_color(0), "curve");
    plot.show_legend(true);
    const QString raw = dir.filePath("plot.RAW");
    plot.save_image(raw);
    QCOMPARE(QFileInfo(raw).size(), qint64(800) * 600 * 4);
    const QString png = dir.filePath("plot.png");
    plot.save_image(png);
    QCOMPARE(QImageReader(png).size(), QSize(800, 600));

    // Unknown or missing suffixes are refused and write nothing; an existing
    // file stays when the target directory is missing.
    QVERIFY_THROWS_EXCEPTION(core::ValueError, plot.save_image(dir.filePath("plot.bmpx")));
    QVERIFY_THROWS_EXCEPTION(core::ValueError, plot.save_image(dir.filePath("plot")));
    QVERIFY_THROWS_EXCEPTION(core::FileSystemError, plot.save_image(dir.filePath("missing/plot.svg")));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
  }

  void filters() {
    const QStringList filters = image_filters().split(";;");
    QCOMPARE(filters.size(), 10);
    const char* first[] = {"png", "jpeg", "ps", "eps", "raw", "rgba", "svg", "tif", "pdf", "pgf"};
    for (int i = 0; i < 10; ++i) QCOMPARE(first_suffix_of_filter(filters[i]), QString(first[i]));
  }
};

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  PlotWidgetTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "plot_widget_test.moc"
