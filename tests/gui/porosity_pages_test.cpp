// The pore-size page in the real main window on the a-SiO2
// sample: they wait for a structure, compute with what is typed into them (the
// same record as the library gives for those inputs), plot, store and export,
// read the result back in a new window, and report radii they cannot read.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <numeric>
#include <sstream>

#include "computation/cavity/pores.hpp"
#include "core/analysis_groups.hpp"
#include "gui/app/central_widget.hpp"
#include "gui/dialogs/comparison/diff_graph_dialog.hpp"
#include "gui/dialogs/comparison/diff_pore_size_widget.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/plots/pages/pore_size_widget.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"

using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;

// Drives the pore-size page as a user would, through its fields and buttons, and checks the
// outcome against a direct library call. A fresh main window is opened before every test and
// closed after it, with the fixture as the only shared member. The long test follows one result
// from the page to the results file, the comparison dialog, the text export and a second window;
// the other covers radii that cannot be used.
class PorosityPagesTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  // The window is looked up on every call, because a test may close and reopen it midway; a kept
  // reference would point to the old one.
  MainWidget& w() { return fixture_.window(); }
  PoreSizeWidget& page() { return *w().center->gl_stack->pore_size_widget; }

 private slots:
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void computes_plots_stores_and_exports_the_distribution() {
    QCOMPARE(page().dataset_label->text(), QString("No data loaded."));
    QVERIFY(!page().calculate_button->isEnabled());
    const std::string path = fixture_.open_sample("pores");
    w().on_combo(PAGE_PORE_SIZE);
    QCOMPARE(w().center->gl_stack->currentIndex(), static_cast<int>(PAGE_PORE_SIZE));
    QVERIFY(page().calculate_button->isEnabled());
    // A structure is enough to calculate, but exporting needs a result.
    QVERIFY(!page().export_data_button->isEnabled());

    page().probe_spin->setValue(0.5);
    page().radii_edit->setText("Si=0.4, O=1.35");
    page().resolution_spin->setValue(64);
    QTest::mouseClick(page().calculate_button, Qt::LeftButton);
    // Read straight after the click, so the calculation must have finished by the time the click
    // returns. This reference belongs to the current window and is not used after the window is
    // closed below.
    const auto& shown = w().settings_results->analyses.get<core::StoredPores>();
    QVERIFY(shown);

    cavity::PoreSettings settings;
    settings.probe_radius = 0.5;
    settings.radii = std::map<std::string, double>{{"Si", 0.4}, {"O", 1.35}};
    settings.resolution = 64;
    // A local copy that outlives the first window, so the reloaded page can be compared with it as
    // well.
    const auto expected = cavity::pore_analysis(*w().settings_results->atoms, settings);
    QVERIFY(*shown == expected);

    // One bar per diameter bin at its centre; the printout's lines beside the plot.
    QCOMPARE(page().plot->curve_count(), 1);
    QCOMPARE(page().x.size(), expected.psd_volumes.size());
    // Index 3 at 0.35 fits bins 0.1 wide starting at zero: (3 + 0.5) x 0.1.
    QCOMPARE(page().x[3], 0.35);
    QCOMPARE(page().y, expected.psd_volumes);
    const QString summary = page().summary_label->text();
    QVERIFY2(summary.contains("Percolates: x yes, y yes, z yes"), qPrintable(summary));
    QVERIFY(summary.contains(QString::fromStdString(fmt::format("Largest free sphere: {:.4f} A", expected.largest_free_sphere))));

    // Loaded from the results file rather than from the window, which proves that the calculation
    // was stored.
    const auto stored = core::load_analysis<core::StoredPores>(results_of(path));
    QVERIFY(stored && *stored == expected);

    // The comparison dialog draws the distribution as shares of the free volume.
    {
      // The dialog works on the window's own objects, so the enclosing block destroys it before
      // the window is closed.
      dialogs::DiffGraphDialog dialog(w().control, w().list_settings_results);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      auto& graph = *dialog.stack->pore_size_widget;
      // The index is looked up from the page itself, so the test does not depend on the order of
      // the pages.
      dialog.kind_combo->setCurrentIndex(dialog.stack->indexOf(&graph));
      QTest::mouseClick(graph.plot_button, Qt::LeftButton);
      QCOMPARE(graph.data.rows.size(), std::size_t{1});
      QCOMPARE(graph.data.x.size(), page().x.size());
      for (std::size_t b = 0; b < expected.psd_volumes.size(); ++b) {
        QVERIFY(std::abs(graph.data.x[b] - page().x[b]) < 1e-12);
        // A bin holding 5 of a free volume of 20 would be drawn as 0.25. The division leaves
        // rounding, hence a tolerance instead of equality.
        QVERIFY(std::abs(graph.data.rows[0][b] - expected.psd_volumes[b] / expected.free_volume) < 1e-9);
      }
      QCOMPARE(graph.plot->curve_count(), 1);
    }

    const QString out = QString::fromStdString(fixture_.dir("pores/psd.txt"));
    SaveDialogSeen seen;
    // The click is passed as a callback so that the helper can answer the dialog it opens.
    QVERIFY(answer_file_dialog(out, [&] { QTest::mouseClick(page().export_data_button, Qt::LeftButton); }, &seen));
    QVERIFY(seen.proposed.endsWith("/pore_size_distribution.txt"));
    QCOMPARE(read_text(out.toStdString()), cavity::pore_size_text(expected));

    // A new window shows the stored distribution without computing.
    fixture_.close();
    QVERIFY(fixture_.open());
    fixture_.file_list().add_file(path);
    w().on_combo(PAGE_PORE_SIZE);
    QVERIFY(page().export_data_button->isEnabled());
    QCOMPARE(page().y, expected.psd_volumes);
    QCOMPARE(page().probe_spin->value(), 0.5);
    QCOMPARE(page().resolution_spin->value(), 64);
    // The settings above hold the radii in a std::map, which sorts O before Si, yet the field has
    // to show Si first, as it was typed.
    QCOMPARE(page().radii_edit->text(), QString("Si=0.4, O=1.35"));
  }

  void unreadable_radii_are_reported_and_change_nothing() {
    fixture_.open_sample("bad");
    w().on_combo(PAGE_PORE_SIZE);
    page().radii_edit->setText("Si=abc");
    const QString text = message_box_text([&] { QTest::mouseClick(page().calculate_button, Qt::LeftButton); });
    QVERIFY2(text.contains("Atom radii: 'Si=abc' is not Symbol=radius."), qPrintable(text));
    QVERIFY(!w().settings_results->analyses.get<core::StoredPores>());
    // This text parses, but the sample also contains O. A partial list is reported as an error,
    // not completed with default radii.
    page().radii_edit->setText("Si=0.4");
    const QString missing = message_box_text([&] { QTest::mouseClick(page().calculate_button, Qt::LeftButton); });
    QVERIFY2(missing.contains("No cutoff radius for element 'O'."), qPrintable(missing));
  }
};

int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  // Qt takes the default surface format into account when the application is created, so this
  // comes before QApplication.
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  PorosityPagesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "porosity_pages_test.moc"
