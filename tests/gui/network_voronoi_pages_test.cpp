// The network connectivity and Voronoi volume pages in the real main window,
// on the a-SiO2 sample: the numbers shown and exported equal the command
// line's (its --json output), the groups are stored and come back in a new
// window, bad former lists are refused and change nothing.
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <cmath>
#include <numeric>

#include <fmt/format.h>
#include <qcustomplot.h>

#include "core/analysis_groups.hpp"
#include "core/stored_analysis.hpp"
#include "gui/app/central_widget.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/plots/pages/network_widget.hpp"
#include "gui/plots/pages/voronoi_widget.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"

using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;

namespace {

// vitrel-cli COMMAND PATH --json, parsed; empty when it failed.
QJsonObject cli_json(const QString& command, const std::string& path) {
  // Both ways of failing, no finish within 600000 ms (ten minutes) or a nonzero exit code, end in
  // the same empty object. Callers must test isEmpty() before reading numbers, since a missing key
  // reads as 0 and would turn into a misleading mismatch further down.
  QProcess cli;
  cli.start(QCoreApplication::applicationDirPath() + "/vitrel-cli", {command, QString::fromStdString(path), "--json"});
  if (!cli.waitForFinished(600000) || cli.exitCode() != 0) return {};
  return QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
}

// The heights of the plot's first bar group.
std::vector<double> bar_heights(const PlotWidget& plot) {
  std::vector<double> y;
  // The cast gives null when the plot is empty or its first plottable is not a bar group. The
  // caller then sees an empty vector and fails on its size check instead of on a null pointer.
  auto* bars = qobject_cast<QCPBars*>(plot.canvas->plottable(0));
  if (!bars) return y;
  // The bar container is sorted by key, so the heights come out from left to right along the x
  // axis, whatever order they were added in.
  for (auto it = bars->data()->constBegin(); it != bars->data()->constEnd(); ++it) y.push_back(it->value);
  return y;
}

// Looks for a whole line, with a newline on both sides, so "Q4, 10, 0.5" is not found inside "Q4,
// 10, 0.512". The very first line of a text has no newline before it and is not matched; use
// find() for that one.
bool contains_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

}  // namespace

// Qt Test runs the private slots below, with init() before and cleanup() after each, so every test
// starts in a newly opened main window. The tests use different folder names ("network",
// "missing", "voronoi"), which keeps the results file of one from being loaded by another.
class NetworkVoronoiPagesTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  MainWidget& w() { return fixture_.window(); }
  // The pages are looked up anew on each call because some tests close the window and open another
  // one in the middle. A reference kept across fixture_.close() would point into the old window.
  NetworkWidget& network() { return *dynamic_cast<NetworkWidget*>(w().center->gl_stack->page_widgets[PAGE_NETWORK]); }
  VoronoiWidget& voronoi() { return *dynamic_cast<VoronoiWidget*>(w().center->gl_stack->page_widgets[PAGE_VORONOI]); }
  std::string dir(const std::string& name) { return fixture_.dir(name); }

  // Searches the children of the first structure in the list, which is the sample in these tests.
  // An empty list gives a null item; the loop condition catches that and the answer is false.
  bool listed_in_file_tab(const QString& group) {
    QTreeWidgetItem* item = fixture_.file_list().topLevelItem(0);
    for (int i = 0; item && i < item->childCount(); ++i)
      if (item->child(i)->text(0) == group) return true;
    return false;
  }

  // The Si row of the network table against the command line's numbers.
  void compare_network_table(const QJsonObject& si) {
    // A failing QCOMPARE returns from this helper but not from the test that called it. The test
    // is still recorded as failed, though its remaining lines run.
    QCOMPARE(network().table->rowCount(), 1);
    QCOMPARE(network().table->item(0, 0)->text(), QString("Si"));
    // Builds the cell text from the JSON entries in their given order: n = 3 with 0.0213 and n = 4
    // with 0.9787 become "Q3 0.0213  Q4 0.9787", joined by two blanks.
    QStringList q;
    for (const auto& entry : si["q"].toArray()) {
      const auto o = entry.toObject();
      q << QString::fromStdString(fmt::format("Q{} {:.4f}", o["n"].toInt(), o["fraction"].toDouble()));
    }
    QCOMPARE(network().table->item(0, 1)->text(), q.join("  "));
    QCOMPARE(network().table->item(0, 2)->text(),
             QString::fromStdString(fmt::format("{:.4f}", si["bridging_fraction"].toDouble())));
    QCOMPARE(network().table->item(0, 3)->text(),
             QString::fromStdString(fmt::format("{:.4f}", si["non_bridging_fraction"].toDouble())));
    QCOMPARE(network().table->item(0, 4)->text(), QString::number(si["corner_sharing"].toInt()));
    QCOMPARE(network().table->item(0, 5)->text(), QString::number(si["edge_sharing"].toInt()));
    QCOMPARE(network().table->item(0, 6)->text(), QString::number(si["face_sharing"].toInt()));
  }

 private slots:
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void network_page_shows_the_command_lines_numbers_and_stores_them() {
    QVERIFY(!network().calculate_button->isEnabled());
    const std::string path = fixture_.open_sample("network");
    const QJsonObject cli = cli_json("network", path);
    QVERIFY(!cli.isEmpty());
    const QJsonObject si = cli["per_former"].toObject()["Si"].toObject();
    QVERIFY(network().calculate_button->isEnabled());
    QVERIFY(!network().export_data_button->isEnabled());
    // The default lists are placeholders, so the text of both fields is still empty here. The
    // field is filled by the calculation, as checked further down.
    QCOMPARE(network().formers_edit->placeholderText(), QString("Si,B,P,Ge,Al"));
    QCOMPARE(network().anions_edit->placeholderText(), QString("O"));

    QTest::mouseClick(network().calculate_button, Qt::LeftButton);
    // The result is read straight after the click, so the calculation has to be finished when the
    // button's handler returns. Moving it to a thread would need a wait here.
    QVERIFY(w().settings_results->analyses.get<core::StoredNetwork>());
    compare_network_table(si);
    // The bars are the Q^n fractions of the command line.
    const auto heights = bar_heights(*network().plot);
    const auto q = si["q"].toArray();
    // The equal sizes keep the index into heights in range in the loop below.
    QCOMPARE(heights.size(), static_cast<std::size_t>(q.size()));
    for (qsizetype n = 0; n < q.size(); ++n)
      QVERIFY(std::abs(heights[static_cast<std::size_t>(n)] - q[n].toObject()["fraction"].toDouble()) < 1e-12);
    // Of the five default formers the sample contains just Si, and the field now names what was
    // really used. An absent element in the default list is dropped without a message, unlike one
    // the user typed.
    QCOMPARE(network().formers_edit->text(), QString("Si"));
    QVERIFY(network().anions_label->text().contains(
        QString::fromStdString(fmt::format("bridging {:.4f}", cli["bridging_fraction"].toDouble()))));

    // Stored beside the structure and listed.
    QVERIFY(listed_in_file_tab("network"));
    const auto stored = core::load_analysis<core::StoredNetwork>(results_of(path));
    QVERIFY(stored);
    // Compared without a tolerance: the results file has to give back the same doubles that the
    // window holds.
    QCOMPARE(stored->q, w().settings_results->analyses.get<core::StoredNetwork>()->q);

    // The export holds the same counts with the convention.
    const QString out = QString::fromStdString(dir("network/network.txt"));
    SaveDialogSeen seen;
    // The click opens the save dialog, so it is handed over as a callback together with the path
    // to answer with.
    QVERIFY(answer_file_dialog(out, [&] { QTest::mouseClick(network().export_data_button, Qt::LeftButton); }, &seen));
    QVERIFY(seen.proposed.endsWith("/network.txt"));
    const std::string text = read_text(out.toStdString());
    QVERIFY(text.find("n = bridging anions bonded to the former") != std::string::npos);
    for (const auto& entry : q) {
      const auto o = entry.toObject();
      // The export has six decimals where the table has four, and adds the atom count: n = 4, 2700
      // atoms and 0.9787 give "Q4, 2700, 0.978700".
      const std::string line =
          fmt::format("Q{}, {}, {:.6f}", o["n"].toInt(), o["atoms"].toInt(), o["fraction"].toDouble());
      QVERIFY2(contains_line(text, line), line.c_str());
    }
    // The two zeros are written out, not taken from si. They hold for this sample and would have
    // to change with another one.
    QVERIFY(contains_line(text, fmt::format("Si-Si, {}, 0, 0", si["corner_sharing"].toInt())));

    // A new window shows the stored group without computing.
    fixture_.close();
    QVERIFY(fixture_.open());
    fixture_.file_list().add_file(path);
    QVERIFY(w().settings_results->analyses.get<core::StoredNetwork>());
    QVERIFY(network().export_data_button->isEnabled());
    compare_network_table(si);
    QCOMPARE(bar_heights(*network().plot).size(), heights.size());
  }

  // Calls on_calculate() directly to see its return value, then checks that the refusal left no
  // trace in memory, in the results file or on the export button.
  void former_missing_from_the_structure_is_refused() {
    const std::string path = fixture_.open_sample("missing");
    // B is in the default list too, where its absence does no harm. Typed by the user it is a
    // demand that the structure cannot meet.
    network().formers_edit->setText("Si, B");
    QString warning;
    // The answer has to be set up before the calculation starts, because a modal message box
    // blocks until it is closed.
    ModalAnswer<QMessageBox> answer([&](QMessageBox* box) {
      warning = box->text();
      box->accept();
    });
    QVERIFY(!network().on_calculate());
    QVERIFY(answer.answered);
    QVERIFY2(warning.contains("B"), qPrintable(warning));
    QVERIFY(!w().settings_results->analyses.get<core::StoredNetwork>());
    QVERIFY(!core::load_analysis<core::StoredNetwork>(results_of(path)));
    QVERIFY(!network().export_data_button->isEnabled());
    // Another structure starts from the default lists again.
    fixture_.file_list().add_file(copy_into(path, dir("missing/other"), "other.xyz"));
    // Shows first that the copy has become the current structure. Without this the empty field
    // below could not be put down to the switch.
    QCOMPARE(QString::fromStdString(w().settings_results->display_name()), QString("other.xyz"));
    QCOMPARE(network().formers_edit->text(), QString());
  }

  void voronoi_page_shows_the_command_lines_statistics_and_stores_them() {
    QVERIFY(!voronoi().calculate_button->isEnabled());
    const std::string path = fixture_.open_sample("voronoi");
    const QJsonObject cli = cli_json("voronoi", path);
    QVERIFY(!cli.isEmpty());
    QTest::mouseClick(voronoi().calculate_button, Qt::LeftButton);
    const auto& record = w().settings_results->analyses.get<core::StoredVoronoi>();
    QVERIFY(record);
    QVERIFY(voronoi().data);
    const auto& data = *voronoi().data;
    QCOMPARE(data.elements.size(), std::size_t{2});
    const QJsonObject volumes = cli["volumes"].toObject();
    for (std::size_t e = 0; e < data.elements.size(); ++e) {
      const auto& got = data.elements[e];
      const QJsonObject want = volumes[QString::fromStdString(got.element)].toObject();
      QCOMPARE(got.atoms, want["atoms"].toInt());
      QVERIFY(std::abs(got.mean - want["mean_A3"].toDouble()) < 1e-9);
      QVERIFY(std::abs(got.stddev - want["std_A3"].toDouble()) < 1e-9);
      QVERIFY(std::abs(got.max - want["max_A3"].toDouble()) < 1e-9);
      // Every atom of the element is in one of its bins.
      QCOMPARE(std::accumulate(data.counts[e].begin(), data.counts[e].end(), 0.0), static_cast<double>(got.atoms));
      // The radius is picked by a plain Si-or-else choice, which is enough because the sample was
      // checked to have two elements.
      QVERIFY(voronoi().stats_label->text().contains(
          QString::fromStdString(fmt::format("{}: {} atoms, radius {:.3f} Å, mean {:.3f}", got.element, got.atoms,
                                           got.element == "Si" ? 1.11 : 0.66, got.mean))));
    }
    QCOMPARE(voronoi().plot->curve_count(), 2);
    QCOMPARE(data.range.bins, VoronoiWidget::INIT_NBINS);
    // Voronoi cells fill the box without gaps or overlaps, so the atom volumes add up to the cell
    // volume. The tolerance is wider than above because rounding adds up over the whole sample.
    const double sum = std::accumulate(record->volumes.begin(), record->volumes.end(), 0.0);
    QVERIFY(std::abs(sum - cli["cell_volume_A3"].toDouble()) < 1e-6);

    // Fewer bins from the field.
    voronoi().bins_edit->setText("10");
    // setText() does not count as user input, so the Return key is what makes the page take the
    // new number of bins.
    QTest::keyClick(voronoi().bins_edit, Qt::Key_Return);
    QCOMPARE(voronoi().data->range.bins, 10);

    QVERIFY(listed_in_file_tab("voronoi"));
    const auto stored = core::load_analysis<core::StoredVoronoi>(results_of(path));
    QVERIFY(stored);
    // The number of bins has changed by now, yet the stored volumes still match: binning concerns
    // the view, not the result.
    QCOMPARE(stored->volumes, record->volumes);

    const QString out = QString::fromStdString(dir("voronoi/voronoi.txt"));
    QVERIFY(answer_file_dialog(out, [&] { QTest::mouseClick(voronoi().export_data_button, Qt::LeftButton); }));
    const std::string text = read_text(out.toStdString());
    QVERIFY(text.find("Voronoi volume histograms") == 0);
    QVERIFY(text.find("mean (A^3)") != std::string::npos);
    const QJsonObject o = volumes["O"].toObject();
    // The columns are element, atoms, radius, mean and standard deviation, with six decimals.
    QVERIFY(text.find(fmt::format("O, {}, 0.660000, {:.6f}, {:.6f}", o["atoms"].toInt(), o["mean_A3"].toDouble(),
                                  o["std_A3"].toDouble())) != std::string::npos);

    fixture_.close();
    QVERIFY(fixture_.open());
    fixture_.file_list().add_file(path);
    // No button was pressed in this window, so the record and the page's two curves can come only
    // from the results file.
    QVERIFY(w().settings_results->analyses.get<core::StoredVoronoi>());
    QVERIFY(voronoi().data);
    QCOMPARE(voronoi().data->elements.size(), std::size_t{2});
    QCOMPARE(voronoi().plot->curve_count(), 2);
  }
};

// The surface format has to be set before the QApplication exists, because OpenGL contexts created
// later take it over. The exit code is that of qExec, nonzero when a test failed.
int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  NetworkVoronoiPagesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "network_voronoi_pages_test.moc"
