// The pore-size, Voronoi and network pages in the real main window on the a-SiO2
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
#include "computation/network_connectivity.hpp"
#include "computation/voronoi_volumes.hpp"
#include "gui/plots/pages/network_widget.hpp"
#include "gui/plots/pages/pore_size_widget.hpp"
#include "gui/plots/pages/voronoi_widget.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"

using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;

class PorosityPagesTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  MainWidget& w() { return fixture_.window(); }
  PoreSizeWidget& page() { return *w().center->gl_stack->pore_size_widget; }
  VoronoiWidget& voronoi() { return *w().center->gl_stack->voronoi_widget; }
  NetworkWidget& network() { return *w().center->gl_stack->network_widget; }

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
    QVERIFY(!page().export_data_button->isEnabled());

    page().probe_spin->setValue(0.5);
    page().radii_edit->setText("Si=0.4, O=1.35");
    page().resolution_spin->setValue(64);
    QTest::mouseClick(page().calculate_button, Qt::LeftButton);
    const auto& shown = w().settings_results->analyses.get<core::StoredPores>();
    QVERIFY(shown);

    cavity::PoreSettings settings;
    settings.probe_radius = 0.5;
    settings.radii = std::map<std::string, double>{{"Si", 0.4}, {"O", 1.35}};
    settings.resolution = 64;
    const auto expected = cavity::pore_analysis(*w().settings_results->atoms, settings);
    QVERIFY(*shown == expected);

    // One bar per diameter bin at its centre; the printout's lines beside the plot.
    QCOMPARE(page().plot->curve_count(), 1);
    QCOMPARE(page().x.size(), expected.psd_volumes.size());
    QCOMPARE(page().x[3], 0.35);
    QCOMPARE(page().y, expected.psd_volumes);
    const QString summary = page().summary_label->text();
    QVERIFY2(summary.contains("Percolates: x yes, y yes, z yes"), qPrintable(summary));
    QVERIFY(summary.contains(QString::fromStdString(fmt::format("Largest free sphere: {:.4f} A", expected.largest_free_sphere))));

    const auto stored = core::load_analysis<core::StoredPores>(results_of(path));
    QVERIFY(stored && *stored == expected);

    // The comparison dialog draws the distribution as shares of the free volume.
    {
      dialogs::DiffGraphDialog dialog(w().control, w().list_settings_results);
      dialog.show();
      QVERIFY(QTest::qWaitForWindowExposed(&dialog));
      auto& graph = *dialog.stack->pore_size_widget;
      dialog.kind_combo->setCurrentIndex(dialog.stack->indexOf(&graph));
      QTest::mouseClick(graph.plot_button, Qt::LeftButton);
      QCOMPARE(graph.data.rows.size(), std::size_t{1});
      QCOMPARE(graph.data.x.size(), page().x.size());
      for (std::size_t b = 0; b < expected.psd_volumes.size(); ++b) {
        QVERIFY(std::abs(graph.data.x[b] - page().x[b]) < 1e-12);
        QVERIFY(std::abs(graph.data.rows[0][b] - expected.psd_volumes[b] / expected.free_volume) < 1e-9);
      }
      QCOMPARE(graph.plot->curve_count(), 1);
    }

    const QString out = QString::fromStdString(fixture_.dir("pores/psd.txt"));
    SaveDialogSeen seen;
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
    QCOMPARE(page().radii_edit->text(), QString("Si=0.4, O=1.35"));
  }

  void voronoi_histogram_fills_the_cell_and_is_stored() {
    const std::string path = fixture_.open_sample("voronoi");
    w().on_combo(PAGE_VORONOI);
    QVERIFY(voronoi().calculate_button->isEnabled());
    voronoi().radii_edit->setText("Si=0.4, O=1.35");
    QTest::mouseClick(voronoi().calculate_button, Qt::LeftButton);
    const auto& shown = w().settings_results->analyses.get<core::StoredVoronoi>();
    QVERIFY(shown);
    computation::VoronoiSettings settings;
    settings.radii = {{"Si", 0.4}, {"O", 1.35}};
    QVERIFY(*shown == computation::voronoi_group(computation::voronoi_volumes(*w().settings_results->atoms, settings)));
    // The sample's 50 A cube is tiled by the cells; every atom of the element in its bars.
    QVERIFY2(voronoi().summary_label->text().contains("Sum of volumes: 125000.0000 A^3"),
             qPrintable(voronoi().summary_label->text()));
    QCOMPARE(voronoi().element_combo->currentText(), QString("O"));
    QCOMPARE(std::accumulate(voronoi().y.begin(), voronoi().y.end(), 0.0), 5512.0);
    QCOMPARE(voronoi().x.size(), std::size_t{50});
    voronoi().element_combo->setCurrentIndex(1);
    emit voronoi().element_combo->activated(1);
    QCOMPARE(std::accumulate(voronoi().y.begin(), voronoi().y.end(), 0.0), 2756.0);

    const QString out = QString::fromStdString(fixture_.dir("voronoi/hist.txt"));
    QVERIFY(answer_file_dialog(out, [&] { QTest::mouseClick(voronoi().export_data_button, Qt::LeftButton); }));
    std::istringstream lines(read_text(out.toStdString()));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    QCOMPARE(line, std::string("# from_A3 to_A3 O Si"));
    int rows = 0, si = 0, o = 0;
    for (double from, to; lines >> from >> to;) {
      int a, b;
      lines >> a >> b;
      o += a, si += b, ++rows;
    }
    QCOMPARE(rows, 50);
    QCOMPARE(si, 2756);
    QCOMPARE(o, 5512);

    const auto stored = core::load_analysis<core::StoredVoronoi>(results_of(path));
    QVERIFY(stored && *stored == *shown);
    fixture_.close();
    QVERIFY(fixture_.open());
    fixture_.file_list().add_file(path);
    w().on_combo(PAGE_VORONOI);
    QVERIFY(voronoi().export_data_button->isEnabled());
    QCOMPARE(voronoi().radii_edit->text(), QString("Si=0.4, O=1.35"));
  }

  void network_speciation_is_plotted_stored_and_exported() {
    const std::string path = fixture_.open_sample("network");
    w().on_combo(PAGE_NETWORK);
    QTest::mouseClick(network().calculate_button, Qt::LeftButton);
    const auto& shown = w().settings_results->analyses.get<core::StoredNetwork>();
    QVERIFY(shown);
    QVERIFY(*shown == computation::network_group(computation::network_connectivity(*w().settings_results->atoms)));
    QCOMPARE(network().former_combo->currentText(), QString("Si"));
    QCOMPARE(network().formers_edit->text(), QString("Si"));
    QCOMPARE(network().anions_edit->text(), QString("O"));
    // Fractions of the 2756 Si over n = 0 ... the largest n.
    QCOMPARE(network().x.size(), shown->q_counts.columns);
    QVERIFY(std::abs(std::accumulate(network().y.begin(), network().y.end(), 0.0) - 1.0) < 1e-12);
    QCOMPARE(network().y[4], static_cast<double>(shown->q_counts(0, 4)) / 2756);
    QVERIFY(network().summary_label->text().startsWith("Si\nQ0 "));

    const QString out = QString::fromStdString(fixture_.dir("network/qn.txt"));
    QVERIFY(answer_file_dialog(out, [&] { QTest::mouseClick(network().export_data_button, Qt::LeftButton); }));
    QCOMPARE(read_text(out.toStdString()), network().summary_text());
    QVERIFY(core::load_analysis<core::StoredNetwork>(results_of(path)) == *shown);

    network().formers_edit->setText("Si, Xx");
    const QString text = message_box_text([&] { QTest::mouseClick(network().calculate_button, Qt::LeftButton); });
    QVERIFY2(text.contains("Xx"), qPrintable(text));
    QVERIFY(*w().settings_results->analyses.get<core::StoredNetwork>() == *shown);
  }

  void unreadable_radii_are_reported_and_change_nothing() {
    fixture_.open_sample("bad");
    w().on_combo(PAGE_PORE_SIZE);
    page().radii_edit->setText("Si=abc");
    const QString text = message_box_text([&] { QTest::mouseClick(page().calculate_button, Qt::LeftButton); });
    QVERIFY2(text.contains("Atom radii: 'Si=abc' is not Symbol=radius."), qPrintable(text));
    QVERIFY(!w().settings_results->analyses.get<core::StoredPores>());
    page().radii_edit->setText("Si=0.4");
    const QString missing = message_box_text([&] { QTest::mouseClick(page().calculate_button, Qt::LeftButton); });
    QVERIFY2(missing.contains("No cutoff radius for element 'O'."), qPrintable(missing));
    w().on_combo(PAGE_VORONOI);
    voronoi().radii_edit->setText("Si=0.4, Xx=1");
    const QString unknown = message_box_text([&] { QTest::mouseClick(voronoi().calculate_button, Qt::LeftButton); });
    QVERIFY2(unknown.contains("radius given for 'Xx', which is not in the structure"), qPrintable(unknown));
    QVERIFY(!w().settings_results->analyses.get<core::StoredVoronoi>());
  }
};

int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  PorosityPagesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "porosity_pages_test.moc"
