// The PDF dock and page in the real main window: calculation from the tab,
// the eight plots, pair selection, ranges, image export in every format, the
// text export, the stored result after a reload, and structure switching.
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <qcustomplot.h>
#include <zlib.h>

#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"
#include "gui/app/central_widget.hpp"
#include "gui/app/control.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/plots/pages/pdf_widget.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/pdf_tab.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/widgets/range_fields.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;

namespace {

// Unpacks a gzip stream in pieces of 64 KiB. Broken or truncated input gives an empty array, so a
// caller looking for text in the result fails cleanly.
QByteArray gunzip(const QByteArray& data) {
  z_stream stream{};
  // 15 is the largest window size and the added 16 tells zlib to expect a gzip header instead of a
  // zlib one.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return {};
  QByteArray out;
  char buffer[65536];
  // next_in is a pointer to non-const in zlib's default interface, although inflate() does not
  // write through it.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
  stream.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  // inflate() returns Z_OK while there is progress and more to come. It leaves the loop with
  // Z_STREAM_END, or with an error such as Z_BUF_ERROR when the input runs out too early.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    // avail_out is the space left over, so the difference is what this round produced; the last
    // piece is usually shorter than the buffer.
    out.append(buffer, static_cast<qsizetype>(sizeof buffer - stream.avail_out));
  }
  inflateEnd(&stream);
  return status == Z_STREAM_END ? out : QByteArray();
}

// Formats a number the way the range fields show it, padded to six characters: 0.3 becomes "
// 0.30" and 25 becomes " 25.00". The blanks matter, because the texts are compared exactly.
QString fixed(double v) { return QString::fromStdString(fmt::format("{:6.2f}", v)); }

}  // namespace

// Each test runs in its own window, opened by init() and closed by cleanup(), and puts the sample
// in its own folder. Results are stored beside the structure, so a shared folder would let one
// test see another's calculation.
class PdfPageTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  MainWidget& w() { return fixture_.window(); }
  // These accessors go through the current window on each call, since a test may close it and open
  // a new one.
  tabs::pdf::PDFTab& tab() { return *w().pdf_dock->pdf_tab; }
  PDFWidget& page() { return *w().center->gl_stack->pdf_widget; }
  tabs::file::TreeList& list() { return fixture_.file_list(); }
  std::string dir(const std::string& name) { return fixture_.dir(name); }

  std::string open_sample(const std::string& folder) { return fixture_.open_sample(folder); }
  // No data point of any curve lies under the legend.
  void expect_legend_clear(const char* what) {
    // The legend is placed in pixels and the data in axis units, so each point is converted before
    // the comparison. Points outside the axis ranges convert to positions outside the plot area
    // and do not disturb the check.
    QCustomPlot* canvas = page().plot->canvas;
    QVERIFY(canvas->legend->visible());
    const QRectF legend = canvas->legend->outerRect();
    for (int g = 0; g < canvas->graphCount(); ++g)
      for (const QCPGraphData& d : *canvas->graph(g)->data()) {
        const QPointF p(canvas->xAxis->coordToPixel(d.key), canvas->yAxis->coordToPixel(d.value));
        QVERIFY2(!legend.contains(p),
                 qPrintable(QString("%1: (%2, %3) under the legend").arg(what).arg(d.key).arg(d.value)));
      }
  }
  void screenshot(const QString& name) {
    // Off unless VITREL_SCREENSHOTS names a folder. The folder must exist already: save() does not
    // create it, and its result is not looked at here.
    if (const char* where = std::getenv("VITREL_SCREENSHOTS")) {
      // Lets the event loop run for a moment so that pending repaints are done before the window
      // is grabbed.
      QTest::qWait(100);
      w().grab().save(QString(where) + "/" + name);
    }
  }
  // Picks a plot as a user would. QComboBox sends activated() on user input but not on
  // setCurrentIndex(), so the signal is sent by hand. It also goes out when the plot is already
  // the current one, like picking the same entry again.
  void choose_plot(const QString& name) {
    const int index = page().plot_combo->findText(name);
    // findText() gives -1 for an unknown name, and setting that index would clear the chooser.
    QVERIFY(index >= 0);
    page().plot_combo->setCurrentIndex(index);
    emit page().plot_combo->activated(index);
  }
  // Only sets the two choosers. The curves change when the add or delete button is clicked
  // afterwards.
  void choose_pair(const QString& first, const QString& second) {
    page().element1_combo->setCurrentText(first);
    page().element2_combo->setCurrentText(second);
  }
  QStringList curve_names() {
    QStringList names;
    for (int i = 0; i < page().plot->curve_count(); ++i) names << page().plot->curve_name(i);
    return names;
  }
  // The order is x min, x max, y min, y max; tests that care about the y range take mid(2).
  QStringList range_texts() {
    const RangeFields& f = *page().range_fields;
    return {f.x_min->text(), f.x_max->text(), f.y_min->text(), f.y_max->text()};
  }
  // Answers the next save dialog with `path` (or cancels when empty) and
  // returns the dialog's title, proposed file and filters through the outputs.
  void answer_save_dialog(const QString& path, QString* title = nullptr, QString* proposed = nullptr,
                          QStringList* filters = nullptr, const std::function<void()>& trigger = {}) {
    // The outputs are filled after the dialog was answered. If it did not appear, the check below
    // returns first and they keep their old values, so the caller's comparisons fail too.
    SaveDialogSeen seen;
    QVERIFY(answer_file_dialog(path, trigger, &seen));
    if (title) *title = seen.title;
    if (proposed) *proposed = seen.proposed;
    if (filters) *filters = seen.filters;
  }

 private slots:
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void start_state() {
    QCOMPARE(tab().dr_field->text(), QString("0.05"));
    QCOMPARE(tab().dq_field->text(), QString("0.05"));
    QCOMPARE(tab().qmin_field->text(), QString("0.3"));
    QCOMPARE(tab().qmax_field->text(), QString("25.0"));
    QVERIFY(!tab().calculate_button->isEnabled());
    QCOMPARE(page().dataset_label->text(), QString("No data loaded."));
    QCOMPARE(range_texts(), (QStringList{"0", "10", "0", "15"}));
    QCOMPARE(page().plot_combo->currentText(), QString("X-ray S(Q)"));
    QCOMPARE(page().plot_combo->count(), 8);
    // The element type is spelled out because the pointers have different widget types, from which
    // a plain braced list could not deduce a common one.
    for (QWidget* control : std::initializer_list<QWidget*>{page().plot_combo, page().add_button, page().auto_button,
                                                             page().save_image_button, page().export_data_button,
                                                             page().range_fields})
      QVERIFY(!control->isEnabled());
    QCOMPARE(page().plot->canvas->xAxis->range().upper, 10.0);
    QCOMPARE(page().plot->canvas->yAxis->range().upper, 5.0);
  }

  // Follows one calculation through its stations: the result in memory, the results file, the
  // entry in the file tab, the default plot, then the other plots drawn from the same result.
  void calculate_plot_store_and_switch_plots() {
    const std::string path = open_sample("calc");
    QVERIFY(tab().calculate_button->isEnabled());
    QVERIFY(!w().settings_results->pdf);
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);

    const auto& sr = *w().settings_results;
    QVERIFY(sr.pdf);
    const core::PdfGroup& pdf = *sr.pdf;
    QCOMPARE(pdf.q.size(), std::size_t{495});  // ceil((25.0 - 0.3) / 0.05) + 1
    QCOMPARE(w().center->gl_stack->currentIndex(), static_cast<int>(PAGE_PDF));
    QCOMPARE(page().dataset_label->text(), QString("a-SiO2_8268_mbuild.xyz"));

    // Stored beside the structure.
    const auto stored = core::load_pdf(dir("calc") + "/a-SiO2_8268_mbuild.hdf5");
    QVERIFY(stored);
    // Exact comparison: writing and reading the results file must not change a value.
    QCOMPARE(stored->q, pdf.q);
    QCOMPARE(stored->sq_xray, pdf.sq_xray);
    QCOMPARE(stored->partial_gr.values, pdf.partial_gr.values);
    bool listed = false;
    for (int i = 0; i < list().topLevelItem(0)->childCount(); ++i)
      listed = listed || list().topLevelItem(0)->child(i)->text(0) == "pdf";
    QVERIFY(listed);

    // Default plot: X-ray S(Q), one blue curve, automatic ranges in the fields.
    QCOMPARE(curve_names(), QStringList{"X-ray S(Q)"});
    QCOMPARE(page().plot->curve_colour(0), QColor(0, 0, 255));
    const auto [sq_min, sq_max] = std::minmax_element(pdf.sq_xray.begin(), pdf.sq_xray.end());
    // Both ends of the y range are scaled by 1.1, so a minimum of -0.20 is shown as " -0.22". The
    // x range is that of the Q grid, unscaled.
    QCOMPARE(range_texts(), (QStringList{"  0.30", " 25.00", fixed(1.1 * *sq_min), fixed(1.1 * *sq_max)}));
    QCOMPARE(page().plot->canvas->xAxis->label(), QString("Q (Angstrom^(-1))"));
    QCOMPARE(page().plot->canvas->yAxis->label(), QString("Structure factor (X-ray) S(Q)"));
    // Pairs can be added only to a partial plot; this one has a single total curve.
    QVERIFY(!page().add_button->isEnabled());

    struct Expected {
      const char* plot;
      bool real_space;
      QStringList curves;
      const char* ylabel;
    };
    // Pairs are numbered with the first element not above the second: 0 is O - O, 1 is O - Si, 2
    // is Si - Si. The columns of the partial functions and view_list use the same numbers.
    const QStringList pairs{"O - O", "O - Si", "Si - Si"};
    // X-ray S(Q) stands last because it is already shown at the start. Coming after the others, it
    // has to be drawn anew.
    const Expected table[] = {
        {"Neutron S(Q)", false, {"Neutron S(Q)"}, "Structure factor (Neutron) S(Q)"},
        {"Partial S(Q)", false, pairs, "Partial structure factor S(Q)"},
        {"Neutron g(r)", true, {"Neutron g(r)"}, "Atomic PDF (Neutron) g(r)"},
        {"Partial g(r)", true, pairs, "Partial PDF g(r)"},
        {"Neutron G(r)", true, {"Neutron G(r)"}, "Reduced PDF (Neutron) G(r)"},
        {"Neutron T(r)", true, {"Neutron T(r)"}, "Total correlation function (Neutron) T(r)"},
        {"Neutron N(r)", true, {"Neutron N(r)"}, "Radial distribution function (Neutron) N(r)"},
        {"X-ray S(Q)", false, {"X-ray S(Q)"}, "Structure factor (X-ray) S(Q)"},
    };
    for (const Expected& e : table) {
      choose_plot(e.plot);
      QCOMPARE(curve_names(), e.curves);
      QCOMPARE(page().plot->canvas->yAxis->label(), QString(e.ylabel));
      QCOMPARE(page().plot->canvas->xAxis->label(), QString(e.real_space ? "r (Angstrom)" : "Q (Angstrom^(-1))"));
      // The page must swap the x values along with the curves: r for the real-space functions, Q
      // for the structure factors.
      QCOMPARE(page().x, e.real_space ? pdf.r : pdf.q);
      // Counting curves works here because the sample has two elements. A structure of one element
      // has a pair plot with a single curve.
      const bool pair_plot = e.curves.size() > 1;
      QCOMPARE(page().add_button->isEnabled(), pair_plot);
      QCOMPARE(page().element1_combo->isEnabled(), pair_plot);
      QVERIFY(page().save_image_button->isEnabled());
    }

    // Partial g(r): min and 1.1 max over all three partials; palette blue, green, red.
    choose_plot("Partial g(r)");
    // The range covers the whole matrix of partials, not just the first column, so that no pair is
    // cut off at the top.
    double low = pdf.partial_gr.values.front(), high = low;
    for (double v : pdf.partial_gr.values) low = std::min(low, v), high = std::max(high, v);
    QCOMPARE(range_texts().mid(2), (QStringList{fixed(low), fixed(1.1 * high)}));
    QCOMPARE(page().plot->curve_colour(0), QColor(0, 0, 255));
    // This green has 128 as its middle component, so it is not Qt::green, which has 255.
    QCOMPARE(page().plot->curve_colour(1), QColor(0, 128, 0));
    QCOMPARE(page().plot->curve_colour(2), QColor(255, 0, 0));
    // Neutron T(r): plain min and max.
    choose_plot("Neutron T(r)");
    // T(r) gets no factor of 1.1, so its highest point lies on the upper edge of the plot. That is
    // why the legend check below includes it.
    const auto [t_min, t_max] = std::minmax_element(pdf.Tr_neutron.begin(), pdf.Tr_neutron.end());
    QCOMPARE(range_texts().mid(2), (QStringList{fixed(*t_min), fixed(*t_max)}));
    Q_UNUSED(path);

    // T(r) and N(r) end at their maximum, the top right corner: the legend
    // hides no point of any curve, here or after new ranges.
    for (const char* plot : {"Neutron T(r)", "Neutron N(r)", "Partial g(r)", "X-ray S(Q)"}) {
      choose_plot(plot);
      expect_legend_clear(plot);
    }
    choose_plot("Neutron N(r)");
    // set_x() fills the two fields; on_range_return() then applies them as if Return had been
    // pressed.
    page().range_fields->set_x("0", "5");
    page().on_range_return();
    expect_legend_clear("Neutron N(r) up to 5");
  }

  // view_list holds the numbers of the pairs shown, in ascending order. A pair may stand in it
  // more than once, and deleting a pair that is not in it does nothing.
  void pair_selection() {
    open_sample("pairs");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    choose_plot("Partial S(Q)");
    QCOMPARE(page().element1_combo->count(), 2);
    QCOMPARE(page().element1_combo->itemText(0), QString("O"));
    QCOMPARE(page().element1_combo->itemText(1), QString("Si"));

    choose_pair("O", "Si");
    QTest::mouseClick(page().del_button, Qt::LeftButton);
    QCOMPARE(curve_names(), (QStringList{"O - O", "Si - Si"}));
    QTest::mouseClick(page().del_button, Qt::LeftButton);  // not shown any more: nothing changes
    QCOMPARE(curve_names(), (QStringList{"O - O", "Si - Si"}));
    // Second chooser on the lower type: the same pair.
    choose_pair("Si", "O");
    QTest::mouseClick(page().add_button, Qt::LeftButton);
    // The pair returns to its sorted place between 0 and 2, not to the end of the list, and is
    // named with the lower element first although Si was chosen first.
    QCOMPARE(curve_names(), (QStringList{"O - O", "O - Si", "Si - Si"}));
    QCOMPARE(page().plot->curve_colour(1), QColor(0, 128, 0));
    choose_pair("O", "O");
    QTest::mouseClick(page().add_button, Qt::LeftButton);
    // Adding a pair that is already shown makes a second entry for it, hence two zeros and two
    // curves of the same name.
    QCOMPARE(page().view_list, (std::vector<int>{0, 0, 1, 2}));
    QCOMPARE(curve_names(), (QStringList{"O - O", "O - O", "O - Si", "Si - Si"}));
    choose_pair("Si", "Si");
    QTest::mouseClick(page().del_button, Qt::LeftButton);
    QTest::mouseClick(page().del_button, Qt::LeftButton);
    // The second click found no Si - Si left and changed nothing; the doubled O - O is untouched.
    QCOMPARE(page().view_list, (std::vector<int>{0, 0, 1}));
    QTest::mouseClick(page().all_button, Qt::LeftButton);
    // "All" builds the list afresh with one entry per pair, which also removes the doubled O - O.
    QCOMPARE(page().view_list, (std::vector<int>{0, 1, 2}));
    QCOMPARE(curve_names(), (QStringList{"O - O", "O - Si", "Si - Si"}));
  }

  // The function, formalism and transform choosers draw what they name,
  // checked against the textbook relations written out here.
  void functions_formalisms_and_transform() {
    open_sample("functions");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    const auto& sr = *w().settings_results;
    const core::PdfGroup& pdf = *sr.pdf;
    // Elements are in the order O, Si, so frac[0] belongs to oxygen. The check below pins this:
    // were the order reversed, the value would be 1/3 and the formulas further down would mix up
    // the two.
    const double cO = sr.atoms->frac[0], cSi = sr.atoms->frac[1];  // pairs O-O, O-Si, Si-Si
    QVERIFY(std::abs(cO - 2.0 / 3) < 1e-12);
    // Does for any chooser what choose_plot() does for the plot: sets the entry and sends the
    // activated() signal that setCurrentIndex() leaves out.
    const auto choose = [&](QComboBox* combo, const QString& text) {
      const int index = combo->findText(text);
      QVERIFY2(index >= 0, qPrintable(text));
      combo->setCurrentIndex(index);
      emit combo->activated(index);
    };
    // The first plot is X-ray S(Q), a total function in Q. The formalism applies to partials and
    // the window to a transform into real space, so neither chooser has a use yet.
    QVERIFY(!page().formalism_combo->isEnabled());
    QVERIFY(!page().window_combo->isEnabled());

    // i(Q) = <b>^2 [S(Q) - 1], <b> from Sears' lengths (O 5.803 fm, Si 4.1491 fm).
    choose(page().function_combo, "Neutron i(Q)");
    // The mean length is 2/3 * 5.803 + 1/3 * 4.1491 = 5.2517 fm. Its square is 27.58 fm^2, and
    // with 100 fm^2 to the barn b2 is about 0.2758 barn.
    const double b2 = std::pow(cO * 5.803 + cSi * 4.1491, 2) / 100;
    QCOMPARE(curve_names(), QStringList{"Neutron i(Q)"});
    // Every 40th point is checked, 13 of the 495, which is enough to catch a wrong factor or
    // offset.
    for (std::size_t i = 0; i < pdf.q.size(); i += 40) QVERIFY(std::abs(page().y[0][i] - b2 * (pdf.sq_neutron[i] - 1)) < 1e-12);
    QCOMPARE(page().plot->canvas->yAxis->label(), QString("Neutron i(Q) (barn/sr/atom)"));
    QVERIFY(page().formula_label->text().startsWith("i(Q) = <b>^2 [S(Q) - 1]"));
    QVERIFY(!page().window_combo->isEnabled());
    // "Export Data" adds the drawn function, its formula and unit in the header.
    const std::string folder = dir("functions/export");
    fs::create_directories(folder);
    // The path is a prefix, not the name of a file: "out.txt" becomes "out_neutron_iq.txt".
    // Calling write_data() directly leaves out the save dialog, which text_export() covers.
    page().write_data(QString::fromStdString(folder + "/out.txt"));
    const std::string iq_text = read_text(folder + "/out_neutron_iq.txt");
    QVERIFY(iq_text.find("i(Q) = <b>^2 [S(Q) - 1], <b> = sum_a c_a b_a [barn/sr/atom]") != std::string::npos);
    QVERIFY(iq_text.find("Q (Angstrom^(-1)), Neutron i(Q) (barn/sr/atom)\n") != std::string::npos);
    // The newline in the pattern makes sure that the drawn function is the last column of its row.
    QVERIFY(iq_text.find(fmt::format("{:>10.7f}, {:>12.7f}\n", pdf.q[7], b2 * (pdf.sq_neutron[7] - 1))) !=
            std::string::npos);

    // Partials: Ashcroft-Langreth and Bhatia-Thornton from the Faber-Ziman ones.
    choose_plot("Partial S(Q)");
    // The choice of i(Q) does not carry over to another plot: the function chooser is back on its
    // first entry.
    QCOMPARE(page().function_combo->currentIndex(), 0);
    QVERIFY(page().formalism_combo->isEnabled());
    choose(page().formalism_combo, "Ashcroft-Langreth");
    QCOMPARE(curve_names(), (QStringList{"O - O", "O - Si", "Si - Si"}));
    // The reference values are the stored partials, which are in the Faber-Ziman form: row i of
    // the Q grid, column p for the pair.
    const auto S = [&](std::size_t i, std::size_t p) { return pdf.partial_sq(i, p); };
    for (std::size_t i = 0; i < pdf.q.size(); i += 40) {
      // Where the partials reach 1 at large Q, the like pairs go to 1 and the unlike pair to 0.
      // The factor of the unlike pair is sqrt(2/3 * 1/3) = 0.4714.
      QVERIFY(std::abs(page().y[0][i] - (1 + cO * (S(i, 0) - 1))) < 1e-12);
      QVERIFY(std::abs(page().y[1][i] - std::sqrt(cO * cSi) * (S(i, 1) - 1)) < 1e-12);
      QVERIFY(std::abs(page().y[2][i] - (1 + cSi * (S(i, 2) - 1))) < 1e-12);
    }
    QVERIFY(page().formula_label->text().contains("sqrt(c_a c_b)"));
    choose(page().formalism_combo, "Bhatia-Thornton");
    QCOMPARE(curve_names(), (QStringList{"S_NN(Q)", "S_NC(Q)", "S_CC(Q)"}));
    QVERIFY(!page().add_button->isEnabled());  // the curves are not element pairs
    for (std::size_t i = 0; i < pdf.q.size(); i += 40) {
      // The unlike pair counts twice, as O - Si and Si - O. The weights are 4/9 + 1/9 + 4/9 = 1,
      // so S_NN is 1 where the partials are 1, and S_CC is then cO * cSi = 2/9.
      const double nn = cO * cO * S(i, 0) + cSi * cSi * S(i, 2) + 2 * cO * cSi * S(i, 1);
      const double cc = cO * cSi * (1 + cO * cSi * (S(i, 0) + S(i, 2) - 2 * S(i, 1)));
      QVERIFY(std::abs(page().y[0][i] - nn) < 1e-12);
      QVERIFY(std::abs(page().y[2][i] - cc) < 1e-12);
    }
    choose_plot("Partial g(r)");
    // Unlike the function, the formalism stays chosen when going from one partial plot to another.
    QCOMPARE(curve_names(), (QStringList{"g_NN(r)", "g_NC(r)", "g_CC(r)"}));
    screenshot("pdf_page_bhatia_thornton.png");
    page().write_data(QString::fromStdString(folder + "/out.txt"));
    QVERIFY(read_text(folder + "/out_bhatia_thornton_gr.txt")
                .find("r (Angstrom), Bhatia-Thornton g(r): g_NN(r), Bhatia-Thornton g(r): g_NC(r)") !=
            std::string::npos);
    // Going back restores the curves of the element pairs from the stored result.
    choose(page().formalism_combo, "Faber-Ziman");
    QCOMPARE(curve_names(), (QStringList{"O - O", "O - Si", "Si - Si"}));

    // G(r) from the Lorch-windowed transform of S(Q) up to 15 1/A, summed here
    // by the trapezoid rule: (2/pi) sum w Q [S - 1] M(Q) sin(Qr).
    choose_plot("Neutron G(r)");
    QVERIFY(page().window_combo->isEnabled());
    // Setting the text alone starts nothing. The limit is read when the window is chosen in the
    // next step.
    page().qmax_edit->setText("15");
    choose(page().window_combo, "Lorch window");
    QCOMPARE(curve_names(), QStringList{"Neutron G(r) (Q max 15, Lorch)"});
    QVERIFY(page().formula_label->text().contains("Q max 15 1/A, Lorch window"));
    const double pi = 3.14159265358979323846;
    // m becomes the number of Q points up to the limit. The 1e-9 keeps a point at 15 that rounding
    // has put slightly above it: with Q = 0.3 + 0.05 i, that is i = 294 and m = 295.
    std::size_t m = 0;
    while (m < pdf.q.size() && pdf.q[m] <= 15 + 1e-9) ++m;
    for (std::size_t k = 10; k < pdf.r.size(); k += 60) {
      double sum = 0;
      for (std::size_t i = 0; i < m; ++i) {
        // Trapezoid weight: half of the interval on either side, so 0.05 inside the range and
        // 0.025 at its two ends. The point m - 1 takes no interval beyond the limit. This local w
        // hides the member function w() inside the loop.
        const double w = 0.5 * ((i + 1 < m ? pdf.q[i + 1] - pdf.q[i] : 0) + (i > 0 ? pdf.q[i] - pdf.q[i - 1] : 0));
        // The Lorch factor is sin(t) / t, which falls to 0 at the limit, where t is pi. The grid
        // starts at Q = 0.3, so t is not 0 and the division is defined.
        const double t = pi * pdf.q[i] / 15;
        sum += w * pdf.q[i] * (pdf.sq_neutron[i] - 1) * std::sin(t) / t * std::sin(pdf.q[i] * pdf.r[k]);
      }
      // The tolerance is wider than for the pointwise relations above, because this value is a sum
      // over hundreds of terms.
      QVERIFY2(std::abs(page().y[0][k] - 2 / pi * sum) < 1e-9, qPrintable(QString::number(pdf.r[k])));
    }
    screenshot("pdf_page_lorch.png");
    page().write_data(QString::fromStdString(folder + "/out.txt"));
    QVERIFY(read_text(folder + "/out_neutron_Gr_lorch.txt").find("Q max 15 1/A, Lorch window") != std::string::npos);
    // The three calls wrote out_Q.txt and out_r.txt, replaced each time, plus one file each for
    // i(Q), the Bhatia-Thornton g(r) and the Lorch G(r).
    QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);
    page().qmax_edit->setText("-1");
    // setText() does not send returnPressed(), so it is sent by hand. The refusal appears in the
    // formula label, not in a message box, so nothing has to be answered here.
    emit page().qmax_edit->returnPressed();
    QVERIFY(page().formula_label->text().startsWith("Cannot draw that: Q max '-1' is not a positive number"));
    QCOMPARE(curve_names(), QStringList{"Neutron G(r)"});  // the view as stored
  }

  // Measured i(Q) over the neutron S(Q) view: the curve drawn becomes the
  // structure's own i(Q) and the report shows R, the scale and the peaks.
  void measured_overlay() {
    // The "measured" file is made from the structure's own i(Q) times 0.8, so the right scale and
    // R are known beforehand.
    open_sample("measured");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    const auto& sr = *w().settings_results;
    const core::PdfGroup& pdf = *sr.pdf;
    choose_plot("Neutron S(Q)");
    const double b2 = std::pow((2 * 5.803 + 4.1491) / 3, 2) / 100;  // Sears' lengths of O and Si
    const std::string path = dir("measured/silica.soq");
    {
      // The block ends the stream's life, which flushes and closes the file before the page reads
      // it.
      std::ofstream out(path);
      // The first line announces 4 points while the loop writes every third of 495, which makes
      // 165. The file must be refused as a whole, with the name and line in the message.
      out << "4\nneutron i(Q), barn/sr/atom\n";  // a wrong count line first
      for (std::size_t k = 0; k < pdf.q.size(); k += 3) out << fmt::format("{:.6f} {:.10f}\n", pdf.q[k], 0.8 * b2 * (pdf.sq_neutron[k] - 1));
    }
    const QString refused = message_box_text([&] { QVERIFY(!page().load_measured(QString::fromStdString(path))); });
    QVERIFY2(refused.startsWith("Cannot load the measured data:\nsilica.soq, line 1: the count line says 4 points"),
             qPrintable(refused));
    QVERIFY(!page().measured);
    {
      // Opening the stream again empties the file, so nothing of the refused version is left over.
      std::ofstream out(path);
      out << "# neutron i(Q), barn/sr/atom\n";
      for (std::size_t k = 0; k < pdf.q.size(); k += 3) out << fmt::format("{:.6f} {:.10f}\n", pdf.q[k], 0.8 * b2 * (pdf.sq_neutron[k] - 1));
    }
    // The entry is found by its data, not by its visible text. It is set before loading so that
    // the numbers are taken as i(Q).
    const int iq = page().measured_combo->findData("iq");
    page().measured_combo->setCurrentIndex(iq);
    QVERIFY(page().load_measured(QString::fromStdString(path)));
    QCOMPARE(curve_names(), (QStringList{"Neutron i(Q)", "silica.soq (measured)"}));
    for (std::size_t i = 0; i < pdf.q.size(); i += 40) QVERIFY(std::abs(page().y[0][i] - b2 * (pdf.sq_neutron[i] - 1)) < 1e-12);
    QVERIFY(page().agreement);
    // The scale is the factor that brings the model onto the measurement, so it is the 0.8 put
    // into the file.
    QVERIFY(std::abs(page().agreement->scale - 0.8) < 1e-6);
    // R without the fitted scale is the difference relative to the measured curve: |0.8 - 1| / 0.8
    // = 0.25. Dividing by the model would give 0.2. With the scale applied it is 0, as the report
    // says.
    QVERIFY(std::abs(page().agreement->r_factor - 0.25) < 1e-6);
    const QString report = page().formula_label->text();
    QVERIFY(report.contains("Neutron i(Q) against silica.soq"));
    QVERIFY(report.contains("fitted scale 0.8: R = 0.0000"));
    QVERIFY(report.contains("FSDP: model"));
    screenshot("pdf_page_measured_iq.png");

    // Partials are not compared; clearing leaves the view as it was.
    choose_plot("Partial S(Q)");
    QVERIFY(page().formula_label->text().contains("compared with total functions only"));
    // The comparison is dropped for this plot but the loaded data are kept; they are still there
    // to be cleared after the next switch.
    QVERIFY(!page().agreement);
    choose_plot("Neutron S(Q)");
    QTest::mouseClick(page().clear_measured_button, Qt::LeftButton);
    QVERIFY(!page().measured);
    // Without measured data the page draws S(Q) again, not the i(Q) it had changed to for the
    // comparison.
    QCOMPARE(curve_names(), QStringList{"Neutron S(Q)"});
    QVERIFY(!page().clear_measured_button->isEnabled());
  }

  // A Gudrun file of two detector groups holding 0.8 and 1.2 times the
  // structure's i(Q) (group 2 without errors): the chooser shows the groups,
  // each is compared, and Export Data writes the comparison beside the functions.
  void measured_groups_and_comparison_export() {
    open_sample("groups");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    const core::PdfGroup& pdf = *w().settings_results->pdf;
    choose_plot("Neutron S(Q)");
    const double b2 = std::pow((2 * 5.803 + 4.1491) / 3, 2) / 100;  // Sears' lengths of O and Si
    const std::string path = dir("groups/silica.dcs01");
    {
      std::ofstream out(path);
      out << "# Gudrun differential cross section per detector group\n#     Q   DCS 1   Err 1   DCS 2   Err 2\n";
      // The columns are Q, then value and error for each group. The zeros in the last column are
      // what makes group 2 count as having no errors.
      for (std::size_t k = 0; k < pdf.q.size(); k += 3)
        out << fmt::format("  {:.6E}  {:.10E}  1.0E-02  {:.10E}  0.0E+00\n", pdf.q[k],
                           0.8 * b2 * (pdf.sq_neutron[k] - 1), 1.2 * b2 * (pdf.sq_neutron[k] - 1));
    }
    page().measured_combo->setCurrentIndex(page().measured_combo->findData("iq"));
    // isHidden() tells whether this widget itself was hidden. isVisible() would also be false when
    // just a parent is not on screen.
    QVERIFY(page().measured_group_combo->isHidden());
    QVERIFY(page().load_measured(QString::fromStdString(path)));
    QComboBox& groups = *page().measured_group_combo;
    QVERIFY(!groups.isHidden());
    QCOMPARE(groups.count(), 2);
    QCOMPARE(groups.currentText(), QString("Group 1 of 2"));
    // Looks at the first two curves and leaves open whether others follow them.
    QCOMPARE(curve_names().mid(0, 2), (QStringList{"Neutron i(Q)", "silica.dcs01 group 1 (measured)"}));
    QVERIFY(std::abs(page().agreement->scale - 0.8) < 1e-6);
    // chi2 needs measured errors, and group 1 has 0.01 at each point.
    QVERIFY(page().agreement->chi2);
    screenshot("pdf_page_measured_groups.png");

    groups.setCurrentIndex(1);
    emit groups.activated(1);
    // The group number counts from 1 and the chooser's index from 0, so index 1 is group 2.
    QCOMPARE(page().measured->group, 2);
    QVERIFY(std::abs(page().agreement->scale - 1.2) < 1e-6);
    QVERIFY(!page().agreement->chi2);  // group 2 has no errors

    const std::string folder = dir("groups/export");
    fs::create_directories(folder);
    page().write_data(QString::fromStdString(folder + "/out.txt"));
    const std::string text = read_text(folder + "/out_compare.txt");
    QVERIFY(text.find("against silica.dcs01 group 2") != std::string::npos);
    QVERIFY(text.find("fitted scale 1.2: R = 0.0000") != std::string::npos);
    const std::string columns =
        "Q (Angstrom^(-1)), measured iq (barn/sr/atom), error (barn/sr/atom), model iq (barn/sr/atom), fitted model "
        "iq (barn/sr/atom)\n";
    // The data rows begin right behind this header line; its position is used to cut off
    // everything before them.
    const auto at = text.find(columns);
    QVERIFY2(at != std::string::npos, text.c_str());
    // Row k: x, measured, error, model, fitted; the second measured point is Q index 3.
    std::istringstream rows(text.substr(at + columns.size()));
    std::string line;
    // Two lines are read and the second one is kept: row 1 of the comparison. As the file holds
    // every third point, that is Q index 3.
    std::getline(rows, line);
    std::getline(rows, line);
    // With blanks in place of the commas, the stream operators can read the five numbers one after
    // the other.
    std::replace(line.begin(), line.end(), ',', ' ');
    // error starts at -1 because 0 is the expected value; a line that could not be parsed so far
    // does not pass by accident.
    double x = 0, measured = 0, error = -1, model = 0, fitted = 0;
    std::istringstream(line) >> x >> measured >> error >> model >> fitted;
    const double iq = b2 * (pdf.sq_neutron[3] - 1);
    QVERIFY(std::abs(x - pdf.q[3]) < 1e-6);
    // The relative part of the tolerance allows for the rounding in the text files, the absolute
    // part for values close to 0.
    QVERIFY(std::abs(measured - 1.2 * iq) < 1e-6 * std::abs(iq) + 1e-9);
    QCOMPARE(error, 0.0);
    QVERIFY(std::abs(model - iq) < 1e-6 * std::abs(iq) + 1e-9);
    // The fitted column is the model times the fitted scale, so the rounding of the scale comes on
    // top and the tolerance is ten times wider.
    QVERIFY(std::abs(fitted - 1.2 * iq) < 1e-5 * std::abs(iq) + 1e-9);

    // A file of one curve hides the chooser again; so does Clear.
    std::ofstream(dir("groups/one.soq")) << "0.5 1.0 0.1\n1.0 1.1 0.1\n";
    QVERIFY(page().load_measured(QString::fromStdString(dir("groups/one.soq"))));
    QVERIFY(groups.isHidden());
    QCOMPARE(QString::fromStdString(page().measured->name), QString("one.soq"));
    QTest::mouseClick(page().clear_measured_button, Qt::LeftButton);
    QVERIFY(groups.isHidden());
  }

  void ranges_and_auto() {
    open_sample("ranges");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    choose_plot("Neutron g(r)");
    // Remembered to compare with after the "auto" button has undone the changes below.
    const QStringList automatic = range_texts();
    RangeFields& f = *page().range_fields;
    // Letters are refused by the fields.
    f.x_min->clear();
    // Typed key by key, since a field's validator acts on key presses but not on setText(). The
    // "a" is dropped and "1.5" remains.
    QTest::keyClicks(f.x_min, "a1.5");
    QCOMPARE(f.x_min->text(), QString("1.5"));
    f.x_max->setText("4");
    f.y_min->setText("-0.5");
    f.y_max->setText("3");
    // Return in one field applies all four, including the three set just before.
    QTest::keyClick(f.y_max, Qt::Key_Return);
    const QCPRange x = page().plot->canvas->xAxis->range(), y = page().plot->canvas->yAxis->range();
    QCOMPARE(x.lower, 1.5);
    QCOMPARE(x.upper, 4.0);
    QCOMPARE(y.lower, -0.5);
    QCOMPARE(y.upper, 3.0);
    // New ranges redraw the plot without adding a second copy of the curve.
    QCOMPARE(page().plot->curve_count(), 1);
    // A field without a number leaves the axes as they are.
    f.x_max->setText("-");
    QTest::keyClick(f.x_max, Qt::Key_Return);
    QCOMPARE(page().plot->canvas->xAxis->range().upper, 4.0);
    QTest::mouseClick(page().auto_button, Qt::LeftButton);
    QCOMPARE(range_texts(), automatic);
    // The axis takes the rounded number shown in the field, not the unrounded end of the data, so
    // the two agree exactly.
    QCOMPARE(page().plot->canvas->xAxis->range().upper, range_texts()[1].toDouble());
  }

  // Every field says its unit (label and tooltip); the x range follows the
  // plot between r (Å) and Q (Å⁻¹).
  void fields_and_ranges_carry_units() {
    auto* form = qobject_cast<QFormLayout*>(tab().layout()->itemAt(0)->layout());
    QVERIFY(form);
    const std::pair<QLineEdit*, QString> fields[] = {{tab().dr_field, "dr (Å):"},
                                                     {tab().dq_field, "dq (Å⁻¹):"},
                                                     {tab().qmin_field, "Q min (Å⁻¹):"},
                                                     {tab().qmax_field, "Q max (Å⁻¹):"},
                                                     {tab().rmax_field, "r max (Å):"}};
    for (const auto& [field, label] : fields) {
      auto* shown = qobject_cast<QLabel*>(form->labelForField(field));
      QVERIFY(shown);
      QCOMPARE(shown->text(), label);
      // Cuts the unit out of the label: "dq (Å⁻¹):" gives "Å⁻¹):" after the bracket and then
      // "Å⁻¹".
      const QString unit = label.section('(', 1).section(')', 0, 0);
      QVERIFY2(field->toolTip().contains(unit), qPrintable(field->toolTip()));
    }
    // Finds the title by its beginning, leaving out the unit, which is what changes. If there is
    // no such label the result is empty and the comparison fails.
    auto x_title = [this] {
      for (QLabel* label : page().range_fields->findChildren<QLabel*>())
        if (label->text().startsWith("Plot X range")) return label->text();
      return QString();
    };
    open_sample("units");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    choose_plot("Neutron g(r)");
    QCOMPARE(x_title(), QString("Plot X range (Å):"));
    QVERIFY(page().plot->canvas->xAxis->label().contains("Angstrom"));
    choose_plot("X-ray S(Q)");
    QCOMPARE(x_title(), QString("Plot X range (Å⁻¹):"));
  }

  // Saves through the real dialog each time and checks the content, not just that a file exists.
  // Raster images must decode to the size of the canvas; the other formats are recognised by their
  // first bytes or typical text.
  void image_export_in_every_format() {
    open_sample("images");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    const QString out = QString::fromStdString(dir("images/out"));
    QDir().mkpath(out);

    QString title, proposed;
    QStringList filters;
    answer_save_dialog(out + "/first.png", &title, &proposed, &filters,
                       [&] { QTest::mouseClick(page().save_image_button, Qt::LeftButton); });
    QCOMPARE(title, QString("Save Image"));
    // The proposal is the name of the plot with the blank replaced by an underscore.
    QVERIFY2(proposed.endsWith("/X-ray_S(Q).png"), qPrintable(proposed));
    QCOMPARE(filters, (QStringList{"PNG images (*.png)", "JPEG images (*.jpeg *.jpg)", "Post Script images (*.ps)",
                                   "EPS images (*.eps)", "RAW images (*.raw)", "RGBA images (*.rgba)",
                                   "SVG images (*.svg *.svgz)", "TIFF images (*.tif *.tiff)", "PDF files (*.pdf)",
                                   "PGF files (*.pgf)"}));
    QVERIFY(QImageReader(out + "/first.png").canRead());

    const QSize canvas = page().plot->canvas->size();
    // Both spellings of JPEG and TIFF are included, since the format is chosen from the suffix and
    // each spelling has to be known.
    const QStringList suffixes{"png", "jpeg", "jpg", "tif", "tiff", "raw", "rgba", "svg", "svgz", "pdf", "ps", "eps", "pgf"};
    for (const QString& suffix : suffixes) {
      const QString file = out + "/plot." + suffix;
      answer_save_dialog(file, nullptr, nullptr, nullptr,
                         [&] { QTest::mouseClick(page().save_image_button, Qt::LeftButton); });
      QFile f(file);
      // On failure the message lists the files in the folder, which shows whether the image was
      // written under another name.
      QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(file + " among " + QDir(out).entryList(QDir::Files).join(",")));
      const QByteArray bytes = f.readAll();
      QVERIFY2(!bytes.isEmpty(), qPrintable(file));
      if (suffix == "png" || suffix == "jpeg" || suffix == "jpg" || suffix == "tif" || suffix == "tiff") {
        QImageReader reader(file);
        // read() decodes the whole image; canRead() would be content with a plausible beginning.
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(file + ": " + reader.errorString()));
        QCOMPARE(image.size(), canvas);
      } else if (suffix == "raw" || suffix == "rgba") {
        // Raw data have no header: four bytes per pixel and nothing else, so 800 x 600 would give
        // 1920000 bytes. The cast makes the product wider than int.
        QCOMPARE(bytes.size(), qsizetype(canvas.width()) * canvas.height() * 4);
      } else if (suffix == "svg") {
        QVERIFY(bytes.startsWith("<?xml"));
        QVERIFY(bytes.contains("<svg"));
      } else if (suffix == "svgz") {
        // 1f 8b are the two bytes that begin a gzip file. Unpacking it then shows that there is an
        // SVG inside.
        QVERIFY(bytes.startsWith("\x1f\x8b"));
        QVERIFY(gunzip(bytes).contains("<svg"));
      } else if (suffix == "pdf") {
        QVERIFY(bytes.startsWith("%PDF-"));
      } else if (suffix == "ps") {
        QVERIFY(bytes.startsWith("%!PS-Adobe-3.0"));
        // The plain header is also the beginning of the EPS header, so the check above would
        // accept an EPS file; this one rules it out.
        QVERIFY(!bytes.startsWith("%!PS-Adobe-3.0 EPSF"));
        QVERIFY(bytes.contains("showpage"));
      } else if (suffix == "eps") {
        QVERIFY(bytes.startsWith("%!PS-Adobe-3.0 EPSF-3.0"));
        QVERIFY(bytes.contains("%%BoundingBox: 0 0"));
      } else if (suffix == "pgf") {
        QVERIFY(bytes.contains("\\begin{pgfpicture}"));
        QVERIFY(bytes.contains("\\end{pgfpicture}"));
      }
    }

    // A name without a suffix takes the chosen filter's format (PNG here).
    answer_save_dialog(out + "/bare", nullptr, nullptr, nullptr,
                       [&] { QTest::mouseClick(page().save_image_button, Qt::LeftButton); });
    QVERIFY(QImageReader(out + "/bare.png").canRead());
    // An unknown suffix is told and writes nothing.
    QString told;
    // Set up before the save dialog is triggered, because the message follows while that call is
    // still being handled or shortly after.
    ModalAnswer<QMessageBox> box([&](QMessageBox* b) {
      told = b->text();
      b->accept();
    });
    answer_save_dialog(out + "/plot.bmpx", nullptr, nullptr, nullptr,
                       [&] { QTest::mouseClick(page().save_image_button, Qt::LeftButton); });
    // Keeps the event loop running until the box was answered, for the case that it appears after
    // the click has returned.
    QTRY_VERIFY(box.answered);
    QVERIFY2(told.contains("not supported"), qPrintable(told));
    QVERIFY(!QFile::exists(out + "/plot.bmpx"));
    // Cancelling writes nothing.
    const auto before = QDir(out).entryList(QDir::Files).size();
    answer_save_dialog({}, nullptr, nullptr, nullptr,
                       [&] { QTest::mouseClick(page().save_image_button, Qt::LeftButton); });
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), before);
  }

  void text_export() {
    open_sample("text");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    // The dot in the folder's name is deliberate test data: cutting the suffix at the first dot of
    // the path would end in "run" and lose the rest.
    const std::string folder = dir("text/run.1");
    fs::create_directories(folder);
    QString title, proposed;
    QStringList filters;
    answer_save_dialog(QString::fromStdString(folder + "/out.txt"), &title, &proposed, &filters,
                       [&] { QTest::mouseClick(page().export_data_button, Qt::LeftButton); });
    QCOMPARE(title, QString("Save Data (Prefix)"));
    QVERIFY2(proposed.endsWith("/functions"), qPrintable(proposed));
    QCOMPARE(filters, QStringList{"Text Files (*.txt)"});
    // The chosen name is a prefix, so no file of that name itself may appear, only the ones
    // derived from it.
    QVERIFY(!fs::exists(folder + "/out.txt"));
    const std::string q_text = read_text(folder + "/out_Q.txt");
    const std::string r_text = read_text(folder + "/out_r.txt");
    // rfind() with position 0 looks at the start of the text alone, so this means "begins with".
    QVERIFY(q_text.rfind("Structure factor functions", 0) == 0);
    QVERIFY(r_text.rfind("PDF functions", 0) == 0);
    QVERIFY(q_text.find("Data file name: a-SiO2_8268_mbuild.xyz") != std::string::npos);
    // One data line per Q value: 495 for the default grid.
    std::istringstream lines(q_text);
    // A data line begins with a digit or a blank and contains ", ". Heading lines beginning with a
    // letter do not count. The cast to unsigned char is needed because isdigit() is undefined for
    // negative values.
    int data_lines = 0;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && (std::isdigit(static_cast<unsigned char>(line.front())) || line.front() == ' '))
        data_lines += line.find(", ") != std::string::npos;
    QCOMPARE(data_lines, 495);
    // Cancelled: nothing written.
    answer_save_dialog({}, nullptr, nullptr, nullptr,
                       [&] { QTest::mouseClick(page().export_data_button, Qt::LeftButton); });
    // Still the two files from the first export, out_Q.txt and out_r.txt.
    QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
  }

  void bad_field_keeps_previous_result() {
    open_sample("bad");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    // Copies, not references, because the result they are compared with could be replaced by the
    // next calculation.
    const auto before = w().settings_results->pdf->q;
    const auto stored_before = core::load_pdf(dir("bad") + "/a-SiO2_8268_mbuild.hdf5")->q;
    for (const auto& [field, text] : {std::pair{tab().dq_field, QString("abc")}, std::pair{tab().qmax_field, QString("")}}) {
      // dr is changed to a valid value together with the bad field. If the result took over fields
      // one by one, dr would become 0.1; it has to stay at 0.05.
      tab().dr_field->setText("0.1");
      field->setText(text);
      ModalAnswer<QMessageBox> box([](QMessageBox* b) { b->accept(); });
      QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
      QVERIFY(box.answered);
      QCOMPARE(w().settings_results->pdf->q, before);
      QCOMPARE(w().settings_results->pdf->dr, 0.05);
      QCOMPARE(core::load_pdf(dir("bad") + "/a-SiO2_8268_mbuild.hdf5")->q, stored_before);
      tab().refresh();
    }
    // An inverted Q range fails in the calculation: result and file untouched.
    tab().qmin_field->setText("10");
    tab().qmax_field->setText("1");
    ModalAnswer<QMessageBox> box([](QMessageBox* b) { b->accept(); });
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    QVERIFY(box.answered);
    QCOMPARE(w().settings_results->pdf->q, before);
    QCOMPARE(core::load_pdf(dir("bad") + "/a-SiO2_8268_mbuild.hdf5")->q, stored_before);
  }

  void reload_shows_stored_result() {
    const std::string path = open_sample("reload");
    tab().dr_field->setText("0.1");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    // A copy, because the window that owns the result is closed below.
    const core::PdfGroup computed = *w().settings_results->pdf;
    // A value other than the default 0.05, so that the reloaded dr can be told from a fresh
    // window's setting.
    QCOMPARE(computed.dr, 0.1);
    // A fresh window opening the same structure reads its results file.
    cleanup();
    init();
    // Nothing is enabled before the file is opened, so what follows comes from the results file
    // and not from the window's start.
    QVERIFY(!page().plot_combo->isEnabled());
    list().add_file(path);
    QVERIFY(w().settings_results->pdf);
    QCOMPARE(w().settings_results->pdf->dr, 0.1);
    QCOMPARE(w().settings_results->pdf->sq_xray, computed.sq_xray);
    QVERIFY(page().plot_combo->isEnabled());
    QCOMPARE(page().dataset_label->text(), QString("a-SiO2_8268_mbuild.xyz"));
    QCOMPARE(curve_names(), QStringList{"X-ray S(Q)"});
    QCOMPARE(page().y.front(), computed.sq_xray);
  }

  void switching_structures() {
    open_sample("switch");
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    // A one-element structure without a result yet.
    const std::string si = dir("switch/si4.xyz");
    // Four Si atoms in a cubic box of 10. The temporary stream closes the file before it is opened
    // in the window.
    std::ofstream(si) << "4\nCUB 10.0\nSi 0 0 0\nSi 5 0 0\nSi 0 5 0\nSi 0 0 5\n";
    list().add_file(si);
    QCOMPARE(page().dataset_label->text(), QString("si4.xyz"));
    QVERIFY(!page().plot_combo->isEnabled());
    QVERIFY(!page().save_image_button->isEnabled());
    // The curves and axes of the sample must not linger: the page is back to its empty state with
    // the starting ranges 10 and 5.
    QCOMPARE(page().plot->curve_count(), 0);
    QCOMPARE(page().plot->canvas->xAxis->range().upper, 10.0);
    QCOMPARE(page().plot->canvas->yAxis->range().upper, 5.0);
    // The element choosers follow the structure, so Si is the single entry.
    QCOMPARE(page().element1_combo->count(), 1);
    // Its pair plots show one curve.
    QTest::mouseClick(tab().calculate_button, Qt::LeftButton);
    choose_plot("Partial g(r)");
    QCOMPARE(curve_names(), QStringList{"Si - Si"});

    // Back to the sample: its stored result is shown again.
    list().clearSelection();
    list().topLevelItem(0)->setSelected(true);
    QCOMPARE(page().dataset_label->text(), QString("a-SiO2_8268_mbuild.xyz"));
    QVERIFY(page().plot_combo->isEnabled());
    // Three curves show two things: the sample's own result is back, and the plot is still Partial
    // g(r), which was chosen for the other structure.
    QCOMPARE(curve_names(), (QStringList{"O - O", "O - Si", "Si - Si"}));
  }
};

// The order matters: the surface format is a default for contexts created later, so it is set
// before the application object. Qt Test's own arguments, such as the name of a single test, are
// passed on to qExec.
int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  PdfPageTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "pdf_page_test.moc"
