// The comparison dialog in the real main window: the a-SiO2 sample and its
// 2x1x1 supercell, whose normalised distributions must coincide, in every
// graph kind; warnings for missing or incompatible results; a measured curve
// overlaid on the structure factor, and a malformed one refused.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <fstream>

#include <fmt/format.h>
#include <qcustomplot.h>

#include "computation/local_analyses.hpp"
#include "computation/network_connectivity.hpp"
#include "computation/pair_distribution.hpp"
#include "computation/rings.hpp"
#include "computation/voronoi_volumes.hpp"
#include "core/atoms.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/dialogs/comparison/diff_bond_angle_widget.hpp"
#include "gui/dialogs/comparison/diff_cavity_widget.hpp"
#include "gui/dialogs/comparison/diff_coord_num_widget.hpp"
#include "gui/dialogs/comparison/diff_graph_data.hpp"
#include "gui/dialogs/comparison/diff_graph_dialog.hpp"
#include "gui/dialogs/comparison/diff_network_widget.hpp"
#include "gui/dialogs/comparison/diff_voronoi_widget.hpp"
#include "gui/dialogs/comparison/diff_pdf_widget.hpp"
#include "gui/dialogs/comparison/diff_ring_widget.hpp"
#include "gui/dialogs/comparison/diff_tetra_widget.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/widgets/range_fields.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"

using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;
using vitrel::gui::dialogs::DiffGraphDialog;
namespace diff = vitrel::gui::dialogs::diff;

namespace {

// Doubles as the file name of the copied sample, so it is also the text expected in the structure
// list, the curve titles, the warnings and the agreement lines. The atom count checked in init()
// belongs to this sample and has to change with it.
const std::string sample_name = "a-SiO2_8268_mbuild.xyz";

// The sample repeated once along x: cell 100 x 50 x 50.
void write_supercell(const std::string& source, const std::string& target) {
  std::ifstream in(source);
  int n = 0;
  std::string line;
  in >> n;
  // Reading n leaves the rest of its line in the stream. This first getline consumes that
  // remainder and the second takes the cell line; with only one of them the atom loop would start
  // at the cell text.
  std::getline(in, line);
  std::getline(in, line);  // "CUB 50.000000"
  std::vector<std::tuple<std::string, double, double, double>> atoms;
  for (int i = 0; i < n; ++i) {
    std::string s;
    double x, y, z;
    in >> s >> x >> y >> z;
    atoms.emplace_back(s, x, y, z);
  }
  std::ofstream out(target);
  out << 2 * n << "\nORT 100.000000 50.000000 50.000000\n";
  // The shift is the outer loop, so the whole first copy is written before the second: atom i and
  // atom i + n are images of each other, 50 apart in x, and y and z stay as they were.
  for (const double shift : {0.0, 50.0})
    for (const auto& [s, x, y, z] : atoms) out << fmt::format("{} {:.6f} {:.6f} {:.6f}\n", s, x + shift, y, z);
}

// Every stored result the dialog reads, computed as the panels would.
void compute_results(CompSettingResult& sr) {
  const core::Atoms& atoms = *sr.atoms;
  sr.pdf = computation::calculate_pdf(atoms);
  computation::CoordinationNumberAnalysis cn(atoms);
  cn.run();
  sr.coord_num = cn.group();
  computation::BondAngleAnalysis ba(atoms);
  ba.run();
  sr.bond_angle = ba.group();
  // This single centre and corner pair is what yields the key "Si-O4" that the tetrahedral test
  // expects to find chosen.
  computation::TetrahedralOrderAnalysis tetra(atoms, 100, std::vector<computation::CenterCorner>{{"Si", "O", "2.0", 2.0}});
  tetra.run();
  sr.tetrahedra = tetra.group();
  // The ring object is stored first and then calculated in place, so its rings stay reachable
  // through the structure. Only the Guttman type is filled in, which is why the ring test expects
  // exactly one entry in the type chooser.
  sr.ring.guttman_ring = std::make_shared<computation::RINGs>(atoms);
  computation::RingOptions options;
  options.num_parallel = 2;
  sr.ring.guttman_ring->calculate(computation::RingType::GUTTMAN, options);
  sr.analyses.get<core::StoredNetwork>() = computation::network_group(computation::network_connectivity(atoms));
  sr.analyses.get<core::StoredVoronoi>() = computation::voronoi_group(computation::voronoi_volumes(atoms));
}

// Cavity records with a known overlay: {10, 20, 30} and each of them twice.
void set_cavities(CompSettingResult& sr, int copies) {
  core::Cavities surface;
  for (int c = 0; c < copies; ++c)
    for (const double v : {10.0, 20.0, 30.0}) surface.volumes.push_back(v), surface.surface_areas.push_back(2 * v);
  // The count and the triangle lists are kept at the length of the volumes, three per copy, so
  // that the record agrees with itself. The triangle entries are left empty.
  surface.number = static_cast<int>(surface.volumes.size());
  surface.triangles.resize(surface.volumes.size());
  sr.cavity.surface_cavities = std::move(surface);
}

// Reads back what is really drawn, not what the widget holds in its data. A plottable that is
// neither a graph nor a bar chart, such as error bars, gives an empty vector, which same_rows()
// then refuses.
std::vector<double> graph_values(QCustomPlot* canvas, int index) {
  std::vector<double> values;
  if (auto* graph = qobject_cast<QCPGraph*>(canvas->plottable(index)))
    for (const auto& d : *graph->data()) values.push_back(d.value);
  if (auto* bars = qobject_cast<QCPBars*>(canvas->plottable(index)))
    for (const auto& d : *bars->data()) values.push_back(d.value);
  return values;
}

// The tolerance is absolute and applies to each element. Two empty rows count as different, so a
// graph that drew nothing cannot pass as a match.
bool same_rows(const std::vector<double>& a, const std::vector<double>& b, double tolerance) {
  if (a.size() != b.size() || a.empty()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::abs(a[i] - b[i]) > tolerance) return false;
  return true;
}

// The 0.0 start value makes the sum run in double; an integer 0 would truncate each partial sum of
// probabilities to zero.
double row_sum(const std::vector<double>& row) { return std::accumulate(row.begin(), row.end(), 0.0); }

}  // namespace

// Qt Test runs the private slots in order of declaration, with init() before each test. The main
// window and the two structures are shared by all of them, so a test that replaces a stored result
// has to put an equal one back before it ends, while each test builds its own dialog.
class DiffGraphTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;
  // Set once in initTestCase() and read by init() when it loads the structures.
  std::string sample_path_, supercell_path_;

  MainWidget& w() { return fixture_.window(); }
  // Index 0 is the sample and 1 the supercell, by the order in which init() adds them. The
  // reference is to the window's own record, so a change made through it is seen by the dialog and
  // by later tests.
  CompSettingResult& structure(int i) { return *w().list_settings_results.at(i); }
  // Chooses the widget's graph kind, then presses its "Plot".
  void plot(diff::DiffGraphWidget& widget) {
    // The stack position of the widget serves as the index in the kind chooser, so both must list
    // the graph kinds in the same order. Choosing the kind first brings the page to the front,
    // where its button can take the click.
    if (auto* dialog = qobject_cast<DiffGraphDialog*>(widget.window()))
      dialog->kind_combo->setCurrentIndex(dialog->stack->indexOf(&widget));
    QTest::mouseClick(widget.plot_button, Qt::LeftButton);
  }
  // The click is passed in as a callback because the warning box opens while the click is still
  // being handled; the helper has to be ready for the box before the button is pressed.
  QString warning_of(diff::DiffGraphWidget& widget) {
    return message_box_text([&] { plot(widget); }, 3000);
  }
  // Shown as the action shows it (clicks reach shown widgets only).
  void show(DiffGraphDialog& dialog) {
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
  }
  void screenshot(QWidget& widget, const QString& name) {
    // Pictures are written only when the environment variable names a folder; otherwise the call
    // returns at once without the wait, and no check depends on it.
    if (const char* where = std::getenv("VITREL_SCREENSHOTS")) {
      QTest::qWait(100);  // the pending relayout of changed labels
      widget.grab().save(QString(where) + "/" + name);
    }
  }

 private slots:
  // Only opens the window and prepares the two files. Loading them and computing the results is
  // left to init(), which Qt Test calls next.
  void initTestCase() {
    // One computation of both structures' results, reused by every test.
    QVERIFY(fixture_.open());
    sample_path_ = copy_into(sample_data(sample_name), fixture_.dir("s"), sample_name);
    supercell_path_ = fixture_.dir("s/a-SiO2_2x1x1.xyz");
    write_supercell(sample_path_, supercell_path_);
  }

  void init() {
    // init() runs before every test, but the expensive part is needed once: as soon as the list
    // holds structures, it returns. The checks below therefore run only before the first test.
    if (!w().list_settings_results.empty()) return;
    fixture_.file_list().add_file(sample_path_);
    fixture_.file_list().add_file(supercell_path_);
    QCOMPARE(static_cast<int>(w().list_settings_results.size()), 2);
    // Confirms that the written supercell was read back whole, 16536 atoms, before any
    // distribution is compared with it.
    QCOMPARE(structure(1).atoms->number, 2 * 8268);
    compute_results(structure(0));
    compute_results(structure(1));
    set_cavities(structure(0), 1);
    set_cavities(structure(1), 2);
  }

  void the_action_opens_the_dialog_modally() {
    QString title;
    int entries = 0;
    // The dialog is modal, so trigger() does not return until it is closed. The answer is
    // therefore set up beforehand; it copies what is to be checked into locals and rejects the
    // dialog, which lets trigger() come back.
    ModalAnswer<DiffGraphDialog> answer([&](DiffGraphDialog* d) {
      title = d->windowTitle();
      entries = d->structure_list->count();
      d->reject();
    });
    w().diff_graph_action->trigger();
    // Checked first: if no dialog had appeared, the title and the count would still hold their
    // starting values.
    QVERIFY(answer.answered);
    QCOMPARE(title, QString("Diff Graph"));
    QCOMPARE(entries, 2);
  }

  void layout_and_initial_state() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    show(dialog);
    QCOMPARE(dialog.structure_list->item(0)->text(), QString::fromStdString(sample_name));
    QCOMPARE(dialog.structure_list->item(1)->text(), QString("a-SiO2_2x1x1.xyz"));
    // Both structures are ticked from the start, so a plot without any further choice compares the
    // whole list.
    QCOMPARE(static_cast<int>(dialog.selected.size()), 2);
    QStringList kinds;
    for (int i = 0; i < dialog.kind_combo->count(); ++i) kinds << dialog.kind_combo->itemText(i);
    QCOMPARE(kinds, (QStringList{"Coordination number", "Bond angle", "Pair distribution functions",
                                 "Tetrahedral order", "Ring", "Cavity", "Q^n speciation",
                                 "Voronoi volume", "Pore size"}));
    // Index 3 is "Tetrahedral order" in the list above. The matching page must come up, which ties
    // the order of the chooser to that of the stack; plot() depends on the same agreement.
    dialog.kind_combo->setCurrentIndex(3);
    QCOMPARE(dialog.stack->currentWidget(), static_cast<QWidget*>(dialog.stack->tetrahedral_widget));
    // Before the first plot every page offers "Plot" but no image to save, whatever results the
    // structures already hold: the dialog loads nothing by itself.
    for (int i = 0; i < dialog.stack->count(); ++i) {
      auto* g = dialog.stack->graph(i);
      QCOMPARE(g->dataset_label->text(), QString("No data loaded."));
      QVERIFY(g->plot_button->isEnabled());
      QVERIFY(!g->save_image_button->isEnabled());
    }
    // The element and function choosers stay disabled until a plot has loaded something, while the
    // ring type can be chosen beforehand.
    QVERIFY(!dialog.stack->coord_num_widget->element_combo->isEnabled());
    QVERIFY(!dialog.stack->pdf_widget->function_combo->isEnabled());
    QVERIFY(dialog.stack->ring_widget->type_combo->isEnabled());
  }

  void coordination_numbers_coincide_and_unticked_structures_are_left_out() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    show(dialog);
    auto& g = *dialog.stack->coord_num_widget;
    plot(g);
    QCOMPARE(g.dataset_label->text(), QString::fromStdString(sample_name + ", a-SiO2_2x1x1.xyz"));
    QVERIFY(g.save_image_button->isEnabled());
    QCOMPARE(g.element_combo->count(), 2);
    for (int e = 0; e < 2; ++e) {
      g.element_combo->setCurrentIndex(e);
      // setCurrentIndex() does not emit activated(), which Qt sends only for a choice made by the
      // user. It is emitted by hand here, and in the later tests, so that the widget redraws.
      emit g.element_combo->activated(e);
      QCOMPARE(g.plot->curve_count(), 2);
      const auto a = graph_values(g.plot->canvas, 0), b = graph_values(g.plot->canvas, 1);
      // Doubling the cell doubles both the atoms with a given number and the total, and n / N
      // equals 2n / 2N, so the rows may differ by no more than rounding.
      QVERIFY(same_rows(a, b, 1e-15));
      QVERIFY(std::abs(row_sum(a) - 1.0) < 1e-12);
      // Bars offset by -0.11 and +0.11, 0.1 wide.
      auto* bars = qobject_cast<QCPBars*>(g.plot->canvas->plottable(1));
      QCOMPARE(bars->width(), 0.1);
      // The second structure's bar is centred at x + 0.11 and so covers x + 0.06 to x + 0.16; the
      // first one mirrors it on the other side, which leaves the two side by side without overlap.
      QVERIFY(std::abs(bars->data()->at(0)->key - (g.data.x[0] + 0.11)) < 1e-12);
      QCOMPARE(g.plot->canvas->xAxis->label(),
               QString("Coordination Number of %1 atom").arg(g.element_combo->currentText()));
    }
    // "Auto": y up to 1.1 x the largest probability.
    double top = 0;
    for (const auto& row : g.data.rows) top = std::max(top, *std::max_element(row.begin(), row.end()));
    QCOMPARE(g.range_fields->y_max->text(), QString::fromStdString(fmt::format("{:2.3f}", 1.1 * top)));
    // The axis takes the rounded text of the box, not the raw product. With a largest probability
    // of 0.9876 the product is 1.08636, the box shows 1.086 and the axis ends at 1.086.
    QCOMPARE(g.plot->canvas->yAxis->range().upper, std::stod(fmt::format("{:2.3f}", 1.1 * top)));

    // Unticked: out of the graph and the label; a single structure's bars sit on the numbers.
    dialog.structure_list->item(0)->setCheckState(Qt::Unchecked);
    // The selection follows the tick at once; the label and the curves are looked at only after
    // the next plot.
    QCOMPARE(static_cast<int>(dialog.selected.size()), 1);
    plot(g);
    QCOMPARE(g.dataset_label->text(), QString("a-SiO2_2x1x1.xyz"));
    QCOMPARE(g.plot->curve_count(), 1);
    QCOMPARE(g.plot->curve_name(0), QString("a-SiO2_2x1x1.xyz"));
    auto* bars = qobject_cast<QCPBars*>(g.plot->canvas->plottable(0));
    QCOMPARE(bars->width(), 0.2);
    QCOMPARE(bars->data()->at(0)->key, g.data.x[0]);
  }

  void bond_angles_coincide_and_bin_counts_must_match() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    show(dialog);
    auto& g = *dialog.stack->bond_angle_widget;
    plot(g);
    QVERIFY(g.triplet_combo->count() >= 2);
    // The sine setting is tried first, so the loop ends with plain probabilities on the canvas.
    for (const bool sine : {true, false}) {
      g.sine_check->setChecked(sine);
      for (int t = 0; t < g.triplet_combo->count(); ++t) {
        g.triplet_combo->setCurrentIndex(t);
        emit g.triplet_combo->activated(t);
        QCOMPARE(g.plot->curve_count(), 2);
        QVERIFY(same_rows(graph_values(g.plot->canvas, 0), graph_values(g.plot->canvas, 1), 1e-12));
        // Only the plain histogram sums to one. With the sine option each bin is divided by its
        // solid angle, so the sum no longer has a fixed value.
        if (!sine) QVERIFY(std::abs(row_sum(g.data.rows[0]) - 1.0) < 1e-12);
      }
      QCOMPARE(g.plot->canvas->yAxis->label(), QString(sine ? "Probability / solid angle" : "Probability"));
    }
    QCOMPARE(g.range_fields->x_max->text(), QString("180.00"));

    // A bond-angle result with other bins cannot be compared; nothing is redrawn.
    const auto kept = structure(1).bond_angle;
    // A second analysis of the same atoms with 60 as its bin setting, in place of the default used
    // in compute_results(). Only the supercell gets it, so the two histograms no longer share
    // their bins.
    computation::BondAngleAnalysis coarse(*structure(1).atoms, 60);
    coarse.run();
    structure(1).bond_angle = coarse.group();
    QCOMPARE(warning_of(g), QString("The number of histogram bins must be the same!"));
    QCOMPARE(g.plot->curve_count(), 2);
    // The structures outlive this dialog, so the result that matches the sample's is put back for
    // the tests that follow.
    structure(1).bond_angle = kept;
  }

  void pair_distributions_coincide_where_both_cells_hold_them() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    show(dialog);
    auto& g = *dialog.stack->pdf_widget;
    plot(g);
    QStringList functions;
    for (int i = 0; i < g.function_combo->count(); ++i) functions << g.function_combo->itemText(i);
    // Only the first eight names are fixed, in this order; further functions may follow them, and
    // the loop below runs over those too.
    QCOMPARE(functions.mid(0, 8), (QStringList{"X-ray S(Q)", "Neutron S(Q)", "Partial S(Q)", "Neutron g(r)",
                                               "Partial g(r)", "Neutron G(r)", "Neutron T(r)", "Neutron N(r)"}));
    for (int f = 0; f < functions.size(); ++f) {
      g.function_combo->setCurrentIndex(f);
      emit g.function_combo->activated(f);
      const bool partial = functions[f].startsWith("Partial");
      // Two elements give three pairs, Si-Si, Si-O and O-O, so two structures draw 3 x 2 = 6
      // partial curves, against one curve per structure for a total function.
      QCOMPARE(static_cast<int>(g.curves.size()), partial ? 6 : 2);
      QCOMPARE(g.plot->curve_count(), partial ? 6 : 2);
      QCOMPARE(g.add_button->isEnabled(), partial);
    }
    // g(r) of both, and their partials, agree over the sample's half edge (25 A);
    // beyond it the sample's minimum images differ from the supercell's. A pair
    // distance within rounding of a bin edge may land in either bin (the two
    // cells' fractional coordinates round differently): 1e-4 absolute.
    for (const QString function : {"Neutron g(r)", "Partial g(r)"}) {
      g.function_combo->setCurrentText(function);
      emit g.function_combo->activated(g.function_combo->currentIndex());
      // The curves come structure by structure. For the partials per is 3, so curve 0 of the
      // sample is compared with curve 3 of the supercell, 1 with 4 and 2 with 5; for the total
      // function per is 1.
      const std::size_t per = g.curves.size() / 2;
      for (std::size_t c = 0; c < per; ++c) {
        const auto& a = g.curves[c];
        const auto& b = g.curves[c + per];
        QCOMPARE(a.first + a.second, b.first + b.second);
        QCOMPARE(b.x, a.x);
        // Takes an r step of 0.05, which gives about 498 points and stops just short of the 25 A
        // limit.
        const std::size_t n = static_cast<std::size_t>(24.9 / 0.05);
        QVERIFY(same_rows(std::vector<double>(a.y.begin(), a.y.begin() + n),
                          std::vector<double>(b.y.begin(), b.y.begin() + n), 1e-4));
      }
    }
    QCOMPARE(g.curves[1].title, QString::fromStdString("O - Si (" + sample_name + ")"));
    // Del and Add work by element pair on every structure, in either order.
    g.element1_combo->setCurrentText("Si");
    g.element2_combo->setCurrentText("O");
    // The chosen pair is Si then O while the curve is titled "O - Si", so this also checks that
    // the order does not matter. One pair leaves both structures at once: 6 - 2 = 4 curves.
    QTest::mouseClick(g.del_button, Qt::LeftButton);
    QCOMPARE(g.plot->curve_count(), 4);
    QTest::mouseClick(g.add_button, Qt::LeftButton);
    QCOMPARE(g.plot->curve_count(), 6);
    // Deletes the pair again so that "All" has something to bring back; without this the count of
    // six would prove nothing.
    QTest::mouseClick(g.del_button, Qt::LeftButton);
    QTest::mouseClick(g.all_button, Qt::LeftButton);
    QCOMPARE(g.plot->curve_count(), 6);
    // The function's name becomes the file name with its space turned into an underscore.
    QCOMPARE(g.image_name(), QString("./Partial_g(r).png"));
    screenshot(dialog, "diff_partial_gr.png");
  }

  void measured_structure_factor_overlay() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    dialog.resize(1280, 900);
    show(dialog);
    auto& g = *dialog.stack->pdf_widget;
    dialog.kind_combo->setCurrentIndex(2);
    plot(g);
    g.function_combo->setCurrentText("Neutron S(Q)");
    emit g.function_combo->activated(g.function_combo->currentIndex());

    // Measured data made from the sample's own neutron S(Q), S - 1 scaled by
    // 1.1 at every fifth Q point: R of the sample on S - 1 = 0.1 / 1.1 and the
    // fitted scale 1.1; errors 0.02.
    const auto& q = structure(0).pdf->q;
    const auto& sq = structure(0).pdf->sq_neutron;
    const std::string path = fixture_.dir("measured_sq.txt");
    {
      std::ofstream out(path);
      out << "# neutron S(Q) of a-SiO2, reduced\n# Q  S(Q)  error\n\n";
      // With d = S - 1 the file holds 1 + 1.1 d against the model's 1 + d. The misfit is 0.1 d on
      // a measured 1.1 d, so R = 0.1 / 1.1 = 0.0909 whatever the shape of the curve, and a scale
      // of 1.1 removes it.
      for (std::size_t k = 0; k < q.size(); k += 5) out << fmt::format("{:.12f}, {:.12f}, 0.02\n", q[k], 1 + 1.1 * (sq[k] - 1));
    }
    QVERIFY(g.load_measured(QString::fromStdString(path)));
    QVERIFY(g.measured);
    // Every fifth point starting at 0 gives q.size() / 5 rounded up: 11 points would give rows 0,
    // 5 and 10, and (11 + 4) / 5 = 3.
    QCOMPARE(static_cast<int>(g.measured->x.size()), static_cast<int>((q.size() + 4) / 5));
    // Two model curves, the measured points and their error bars.
    QCOMPARE(g.plot->curve_count(), 4);
    QCOMPARE(g.plot->curve_name(2), QString("measured_sq.txt (measured)"));
    QVERIFY(qobject_cast<QCPErrorBars*>(g.plot->canvas->plottable(3)));
    // The agreements are indexed like the structures, 0 for the sample and 1 for the supercell; an
    // entry is empty when there was nothing to compare.
    QVERIFY(g.agreements[0]);
    QVERIFY(std::abs(g.agreements[0]->r_factor - 0.1 / 1.1) < 1e-9);
    QVERIFY(std::abs(g.agreements[0]->scale - 1.1) < 1e-9);
    QCOMPARE(g.agreements[0]->points, static_cast<int>(g.measured->x.size()));
    QVERIFY(g.agreement_label->text().contains(QString::fromStdString(sample_name + ": R = 0.0909 over")));
    // "Auto" takes the measured points with their error bars in.
    double top = 0;
    for (std::size_t k = 0; k < g.measured->x.size(); ++k) top = std::max(top, g.measured->y[k] + 0.02);
    // The slack of 0.005 allows for the limit passing through a rounded text box.
    QVERIFY(g.plot->canvas->yAxis->range().upper >= top - 0.005);
    QVERIFY(g.agreements[1]);  // the supercell: a nearby value (its S(Q) sees r > 25 A otherwise)
    screenshot(dialog, "diff_measured_sq.png");

    // A malformed file: told in a box, the loaded curve stays.
    const std::string bad = fixture_.dir("bad.txt");
    std::ofstream(bad) << "# Q S(Q)\n0.5 1.0\n0.6 one\n";
    const QString text = message_box_text([&] { QVERIFY(!g.load_measured(QString::fromStdString(bad))); });
    QCOMPARE(text, QString("Cannot load the measured data:\nbad.txt, line 3: 'one' is not a number"));
    QCOMPARE(QString::fromStdString(g.measured->name), QString("measured_sq.txt"));
    QCOMPARE(g.plot->curve_count(), 4);

    // Partials are not compared; the measured curve returns with a total function.
    g.function_combo->setCurrentText("Partial S(Q)");
    emit g.function_combo->activated(g.function_combo->currentIndex());
    // Six partial curves and nothing else: the measured points and their error bars are off the
    // canvas, although the measured data are still loaded.
    QCOMPARE(g.plot->curve_count(), 6);
    QVERIFY(g.agreement_label->text().contains("total functions only"));
    QTest::mouseClick(g.clear_measured_button, Qt::LeftButton);
    QVERIFY(!g.measured);
    QVERIFY(g.agreement_label->text().isEmpty());
  }

  void measured_interference_function_in_its_quantity() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    dialog.resize(1280, 900);
    show(dialog);
    auto& g = *dialog.stack->pdf_widget;
    dialog.kind_combo->setCurrentIndex(2);
    plot(g);
    g.function_combo->setCurrentText("Neutron S(Q)");
    emit g.function_combo->activated(g.function_combo->currentIndex());

    // A Gudrun-style file holding 0.9 <b>^2 [S(Q) - 1] of the sample, with
    // zero errors on its padding rows; <b> from Sears' lengths (Si 4.1491, O 5.803 fm).
    const double b2 = std::pow((4.1491 + 2 * 5.803) / 3, 2) / 100;
    const auto& q = structure(0).pdf->q;
    const auto& sq = structure(0).pdf->sq_neutron;
    const std::string path = fixture_.dir("SiO2.mint01");
    {
      std::ofstream out(path);
      out << "# Gudrun merged interference differential cross section\n# Q  i(Q) [barn/sr/atom]  error\n";
      out << "  0.000000E+00  0.000000E+00  0.000000E+00\n";
      // Every second Q point goes in, plus one zero row before and one 25 beyond the end of the
      // model's range. For 11 points that makes 6 + 2 = 8 rows, which the check on the loaded size
      // follows.
      for (std::size_t k = 0; k < q.size(); k += 2)
        out << fmt::format("  {:.6E}  {:.8E}  1.000000E-02\n", q[k], 0.9 * b2 * (sq[k] - 1));
      out << fmt::format("  {:.6E}  0.000000E+00  0.000000E+00\n", q.back() + 25);
    }
    const int iq = g.quantity_combo->findData("iq");
    // findData() gives -1 for an unknown key, and entry 0 is the function's own quantity, so a
    // usable i(Q) entry has to lie above 0.
    QVERIFY(iq > 0);
    QCOMPARE(g.quantity_combo->itemText(iq), QString("i(Q)"));
    g.quantity_combo->setCurrentIndex(iq);
    emit g.quantity_combo->activated(iq);
    QVERIFY(g.load_measured(QString::fromStdString(path)));
    QCOMPARE(static_cast<int>(g.measured->x.size()), static_cast<int>((q.size() + 1) / 2 + 2));

    // The sample's curve is now its own i(Q), drawn against the file's.
    const auto drawn = graph_values(g.plot->canvas, 0);
    QCOMPARE(drawn.size(), q.size());
    // The model is drawn in the file's quantity but without the file's factor of 0.9; that factor
    // should show up only in the fitted scale.
    for (std::size_t k = 0; k < q.size(); k += 50) QVERIFY(std::abs(drawn[k] - b2 * (sq[k] - 1)) < 1e-9);
    QCOMPARE(g.plot->canvas->yAxis->label(), QString("Neutron i(Q) (barn/sr/atom)"));
    QVERIFY(g.agreements[0]);
    QVERIFY(std::abs(g.agreements[0]->scale - 0.9) < 1e-6);
    // The misfit is now 0.1 d on a measured 0.9 d, so R = 0.1111. The tolerance is wider than in
    // the S(Q) test because the file rounds Q to six decimals.
    QVERIFY(std::abs(g.agreements[0]->r_factor - 0.1 / 0.9) < 1e-6);
    QCOMPARE(g.agreements[0]->weighted_points, g.agreements[0]->points);  // padding rows lie outside
    const QString text = g.agreement_label->text();
    QVERIFY(text.contains("i(Q) = <b>^2 [S(Q) - 1]"));
    QVERIFY(text.contains(QString::fromStdString(sample_name + ": R = 0.1111 over")));
    QVERIFY(text.contains("fitted scale 0.9: R = 0.0000"));
    QVERIFY(text.contains("FSDP: model"));
    screenshot(dialog, "diff_measured_iq.png");

    // With an offset fitted too; back to the function's own quantity the file
    // is compared as S(Q) and fits badly.
    g.offset_check->setChecked(true);
    QVERIFY(g.agreements[0]->offset);
    // The file differs from the model by a pure factor, so an offset fitted along with the scale
    // has to come out as zero.
    QVERIFY(std::abs(*g.agreements[0]->offset) < 1e-6);
    g.quantity_combo->setCurrentIndex(0);
    emit g.quantity_combo->activated(0);
    // S(Q) settles around 1 while the numbers in the file scatter around 0, so reading them as
    // S(Q) leaves a misfit about as large as the model itself.
    QVERIFY(g.agreements[0]->r_factor > 0.5);
    g.offset_check->setChecked(false);
    QTest::mouseClick(g.clear_measured_button, Qt::LeftButton);
    QVERIFY(!g.measured);
    QCOMPARE(graph_values(g.plot->canvas, 0).size(), q.size());
  }

  // Measured G(r) made from the sample's S(Q) by the Lorch-windowed transform
  // up to Q max 15, computed here: with the dialog's window and Q max the
  // sample's G(r) matches it, without them it does not; the transform controls
  // serve real-space quantities only.
  void measured_real_space_with_window_and_qmax() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    dialog.resize(1280, 900);
    show(dialog);
    auto& g = *dialog.stack->pdf_widget;
    dialog.kind_combo->setCurrentIndex(2);
    plot(g);
    g.function_combo->setCurrentText("Neutron G(r)");
    emit g.function_combo->activated(g.function_combo->currentIndex());
    const core::PdfGroup& pdf = *structure(0).pdf;
    const double pi = 3.14159265358979323846;
    // Counts the Q points up to and including 15. The 1e-9 keeps a grid point that rounding has
    // put just above 15 from being dropped, which would change the end of the integral.
    std::size_t m = 0;
    while (m < pdf.q.size() && pdf.q[m] <= 15 + 1e-9) ++m;
    const std::string path = fixture_.dir("lorch_Gr.txt");
    {
      std::ofstream out(path);
      out << "# r  G(r)\n";
      for (std::size_t k = 20; k < pdf.r.size() / 2; k += 10) {
        double sum = 0;  // trapezoids on the Q grid
        for (std::size_t i = 0; i < m; ++i) {
          // The trapezoid weight of a point is half the sum of its neighbouring intervals, and an
          // end point has only one. For an even step h that is h inside and h / 2 at both ends.
          const double w = 0.5 * ((i + 1 < m ? pdf.q[i + 1] - pdf.q[i] : 0) + (i > 0 ? pdf.q[i] - pdf.q[i - 1] : 0));
          // The Lorch factor sin(t) / t falls from 1 at small Q to 0 at Q = 15, where t = pi. It
          // is evaluated directly, so the grid has to start above Q = 0.
          const double t = pi * pdf.q[i] / 15;
          sum += w * pdf.q[i] * (pdf.sq_neutron[i] - 1) * std::sin(t) / t * std::sin(pdf.q[i] * pdf.r[k]);
        }
        // This completes G(r) = 2 / pi times the integral of Q [S(Q) - 1] sin(Qr). The fourteen
        // decimals are needed because the matching transform is held to an R below 1e-8.
        out << fmt::format("{:.10f} {:.14e}\n", pdf.r[k], 2 / pi * sum);
      }
    }
    g.quantity_combo->setCurrentIndex(g.quantity_combo->findData("iq"));
    emit g.quantity_combo->activated(g.quantity_combo->currentIndex());
    QVERIFY(g.load_measured(QString::fromStdString(path)));
    QVERIFY(!g.window_combo->isEnabled());  // i(Q) is not transformed
    QVERIFY(!g.qmax_edit->isEnabled());
    g.quantity_combo->setCurrentIndex(g.quantity_combo->findData("Gr"));
    emit g.quantity_combo->activated(g.quantity_combo->currentIndex());
    QVERIFY(g.window_combo->isEnabled());
    QVERIFY(g.qmax_edit->isEnabled());
    QVERIFY(g.agreements[0]);
    // Still with the dialog's initial window and Q max, so the sample's own G(r) must be clearly
    // off; otherwise the match further down would say nothing about the controls.
    const double unwindowed = g.agreements[0]->r_factor;
    QVERIFY2(unwindowed > 0.05, qPrintable(QString::number(unwindowed)));

    g.qmax_edit->setText("15");
    // Setting the text does not apply it; the widget acts on Return, so the signal is emitted by
    // hand.
    emit g.qmax_edit->returnPressed();
    g.window_combo->setCurrentIndex(g.window_combo->findData("lorch"));
    emit g.window_combo->activated(g.window_combo->currentIndex());
    QVERIFY(g.agreements[0]);
    QVERIFY2(g.agreements[0]->r_factor < 1e-8, qPrintable(QString::number(g.agreements[0]->r_factor)));
    screenshot(dialog, "diff_measured_lorch_Gr.png");
    // Without the window the ripples of the cut at 15 differ again.
    g.window_combo->setCurrentIndex(g.window_combo->findData("none"));
    emit g.window_combo->activated(g.window_combo->currentIndex());
    // Q max is still 15 here, so the window alone accounts for the difference.
    QVERIFY(g.agreements[0]->r_factor > 1e-3);
    // A bad Q max is told per structure and compares nothing.
    g.qmax_edit->setText("-2");
    emit g.qmax_edit->returnPressed();
    QVERIFY(!g.agreements[0]);
    QVERIFY(g.agreement_label->text().contains("Q max '-2' is not a positive number"));
    g.qmax_edit->clear();
    QTest::mouseClick(g.clear_measured_button, Qt::LeftButton);
  }

  // A .dcs01 of two detector groups holding 0.9 and 1.1 times the sample's
  // i(Q): the group chooser, and the comparison of each structure exported.
  void measured_groups_and_exported_comparisons() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    dialog.resize(1280, 900);
    show(dialog);
    auto& g = *dialog.stack->pdf_widget;
    dialog.kind_combo->setCurrentIndex(2);
    plot(g);
    g.function_combo->setCurrentText("Neutron S(Q)");
    emit g.function_combo->activated(g.function_combo->currentIndex());
    const double b2 = std::pow((4.1491 + 2 * 5.803) / 3, 2) / 100;
    const auto& q = structure(0).pdf->q;
    const auto& sq = structure(0).pdf->sq_neutron;
    const std::string path = fixture_.dir("SiO2.dcs01");
    {
      std::ofstream out(path);
      out << "# Gudrun differential cross section per detector group\n#   Q   DCS 1  Err 1  DCS 2  Err 2\n";
      for (std::size_t k = 0; k < q.size(); k += 4)
        out << fmt::format("  {:.6E}  {:.10E}  1.0E-02  {:.10E}  2.0E-02\n", q[k], 0.9 * b2 * (sq[k] - 1),
                           1.1 * b2 * (sq[k] - 1));
    }
    g.quantity_combo->setCurrentIndex(g.quantity_combo->findData("iq"));
    emit g.quantity_combo->activated(g.quantity_combo->currentIndex());
    // isHidden() tells whether the widget itself was hidden, independent of whether its parents
    // are on screen.
    QVERIFY(g.measured_group_combo->isHidden());
    QVERIFY(!g.export_comparison_button->isEnabled());
    QVERIFY(g.load_measured(QString::fromStdString(path)));
    QVERIFY(!g.measured_group_combo->isHidden());
    QCOMPARE(g.measured_group_combo->count(), 2);
    // The first group is the one compared after loading, hence the scale 0.9; choosing the second
    // must bring 1.1 without loading the file again.
    QVERIFY(std::abs(g.agreements[0]->scale - 0.9) < 1e-6);
    QVERIFY(g.agreement_label->text().contains("Measured SiO2.dcs01 group 1 against"));
    g.measured_group_combo->setCurrentIndex(1);
    emit g.measured_group_combo->activated(1);
    // Groups are numbered from 1 and the chooser from 0, so entry 1 is group 2, the number that
    // also appears in the exported text.
    QCOMPARE(g.measured->group, 2);
    QVERIFY(std::abs(g.agreements[0]->scale - 1.1) < 1e-6);
    screenshot(dialog, "diff_measured_groups.png");

    // One file per structure compared, named by its place in the list.
    QVERIFY(g.export_comparison_button->isEnabled());
    const std::string folder = fixture_.dir("comparisons");
    std::filesystem::create_directories(folder);
    const auto written = g.write_comparisons(QString::fromStdString(folder + "/silica.txt"));
    QCOMPARE(static_cast<int>(written.size()), 2);
    // The chosen name is only a pattern: the place in the list and "_compare" go between its stem
    // and its extension, so silica.txt becomes silica_1_compare.txt and silica_2_compare.txt.
    QCOMPARE(written[0], QString::fromStdString(folder + "/silica_1_compare.txt"));
    QCOMPARE(written[1], QString::fromStdString(folder + "/silica_2_compare.txt"));
    std::ifstream in(folder + "/silica_1_compare.txt");
    // The extra parentheses around the first iterator keep this from being parsed as the
    // declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QVERIFY(text.find(sample_name) != std::string::npos);
    QVERIFY(text.find("against SiO2.dcs01 group 2") != std::string::npos);
    QVERIFY(text.find("fitted scale 1.1: R = 0.0000") != std::string::npos);
    QVERIFY(text.find("Q (Angstrom^(-1)), measured iq (barn/sr/atom), error (barn/sr/atom), model iq") !=
            std::string::npos);
    // Without a comparison there is nothing to export: told, no file written.
    QTest::mouseClick(g.clear_measured_button, Qt::LeftButton);
    QVERIFY(!g.export_comparison_button->isEnabled());
    QVERIFY(g.measured_group_combo->isHidden());
    bool refused = false;
    try {
      (void)g.write_comparisons(QString::fromStdString(folder + "/none.txt"));
    } catch (const std::exception&) {
      refused = true;
    }
    // Asking for an export with no comparison has to end in an exception rather than in an empty
    // list of files.
    QVERIFY(refused);
    QVERIFY(!std::filesystem::exists(folder + "/none_compare.txt"));
  }

  void tetrahedral_order_coincides() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    show(dialog);
    auto& g = *dialog.stack->tetrahedral_widget;
    QCOMPARE(g.bins_edit->text(), QString("50"));
    // The new number is typed without Return: plotting has to read the box itself, and the 40
    // values below show that it did.
    g.bins_edit->setText("40");
    plot(g);
    QCOMPARE(g.key_combo->currentText(), QString("Si-O4"));
    QCOMPARE(g.plot->curve_count(), 2);
    QCOMPARE(g.plot->curve_name(1), QString("Si-O4(a-SiO2_2x1x1.xyz)"));
    const auto a = graph_values(g.plot->canvas, 0);
    QCOMPARE(static_cast<int>(a.size()), 40);
    QVERIFY(same_rows(a, graph_values(g.plot->canvas, 1), 1e-15));
    QVERIFY(std::abs(row_sum(a) - 1.0) < 1e-12);
    QCOMPARE(g.range_fields->y_max->text(), diff::fixed("{:5.2f}", 1.05 * *std::max_element(a.begin(), a.end())));
    g.range_fields->x_max->setText("0.5");
    // Return applies the limit and rewrites the text in the box's own format, five characters
    // wide, hence the leading space in " 0.50".
    QTest::keyClick(g.range_fields->x_max, Qt::Key_Return);
    QCOMPARE(g.range_fields->x_max->text(), QString(" 0.50"));
    QCOMPARE(g.plot->canvas->xAxis->range().upper, 0.5);
  }

  void ring_statistics_coincide() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    show(dialog);
    auto& g = *dialog.stack->ring_widget;
    plot(g);
    QCOMPARE(g.type_combo->count(), 1);
    QCOMPARE(g.type_combo->currentText(), QString("Guttman"));
    // Size: grouped bars at -0.2 and +0.2, 0.15 wide; the range boxes show the sizes.
    QCOMPARE(g.plot->curve_count(), 2);
    auto* bars = qobject_cast<QCPBars*>(g.plot->canvas->plottable(0));
    QCOMPARE(bars->width(), 0.15);
    QVERIFY(std::abs(bars->data()->at(0)->key - (g.data.x[0] - 0.2)) < 1e-12);
    QVERIFY(same_rows(g.data.rows[0], g.data.rows[1], 1e-15));
    // For ring sizes the limits follow from the data and are only displayed; the properties below
    // have a range that starts at 0.0 and a bin count that can be edited.
    QVERIFY(!g.x_min_edit->isEnabled());
    QCOMPARE(g.x_min_edit->text(), QString::number(g.data.x.front()));
    // Twice the rings in the supercell, the same distribution.
    QCOMPARE(structure(1).ring.guttman_ring->rings.size(), 2 * structure(0).ring.guttman_ring->rings.size());
    for (const QString property : {"Roundness", "Roughness"}) {
      g.property_combo->setCurrentText(property);
      emit g.property_combo->activated(g.property_combo->currentIndex());
      QCOMPARE(g.x_min_edit->text(), QString("0.0"));
      QVERIFY(g.bins_edit->isEnabled());
      QCOMPARE(g.plot->curve_count(), 2);
      QCOMPARE(static_cast<int>(g.data.x.size()), 50);
      QVERIFY(same_rows(g.data.rows[0], g.data.rows[1], 1e-12));
      QCOMPARE(g.plot->canvas->xAxis->label(), property);
    }
    QCOMPARE(g.image_name(), QString("./Ring_hist_Guttman_Roughness.png"));
  }

  void cavity_histograms_on_a_common_range() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    show(dialog);
    auto& g = *dialog.stack->cavity_widget;
    g.bins_edit->setText("2");
    plot(g);
    // Range 10 ... 30 in two bins: {10}, {20, 30} in each structure.
    QCOMPARE(g.data.overlay.x, (std::vector<double>{10, 20}));
    QCOMPARE(g.data.overlay.rows[0], (std::vector<double>{1.0 / 3, 2.0 / 3}));
    QCOMPARE(g.data.overlay.rows[1], (std::vector<double>{1.0 / 3, 2.0 / 3}));
    auto* bars = qobject_cast<QCPBars*>(g.plot->canvas->plottable(0));
    // A bar covers 0.8 of the bin width of 10.
    QCOMPARE(bars->width(), 8.0);
    QCOMPARE(g.plot->canvas->yAxis->label(), QString("Probability"));
    QCOMPARE(g.plot->canvas->xAxis->tickLabelRotation(), 45.0);
    g.property_combo->setCurrentText("Cavity volume (weighted)");
    emit g.property_combo->activated(g.property_combo->currentIndex());
    // Each cavity now counts with its volume: 10 of 60 in the first bin and 20 + 30 = 50 of 60 in
    // the second. For the supercell this is 20 and 100 of 120.
    QCOMPARE(g.data.overlay.rows[1], (std::vector<double>{10.0 / 60, 50.0 / 60}));
    QCOMPARE(g.plot->canvas->yAxis->label(), QString("Weighted probability"));
    QCOMPARE(g.image_name(), QString("./cavity_hist_Surface-based_Cavities_Cavity_volume_(weighted).png"));

    // A kind one structure lacks is named; the drawn graph stays.
    g.type_combo->setCurrentText("Center-based Cavities");
    // The kind is chosen before the callback and only the signal is sent inside it, since that is
    // what makes the widget look for the results and open the box.
    const QString text = message_box_text([&] { emit g.type_combo->activated(g.type_combo->currentIndex()); });
    QVERIFY(text.startsWith("No Center-based Cavities (Cavity volume (weighted)) for "));
    QCOMPARE(g.plot->curve_count(), 2);

    // The image in a format of the ten.
    const QString image = QString::fromStdString(fixture_.dir("cavities.svg"));
    QVERIFY(answer_file_dialog(image, [&] { QTest::mouseClick(g.save_image_button, Qt::LeftButton); }));
    QVERIFY(QFile(image).size() > 0);
  }

  void network_speciation_and_voronoi_volumes_coincide() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    show(dialog);
    auto& q = *dialog.stack->network_widget;
    plot(q);
    QCOMPARE(q.former_combo->count(), 1);
    QCOMPARE(q.former_combo->currentText(), QString("Si"));
    QCOMPARE(q.plot->curve_count(), 2);
    const auto a = graph_values(q.plot->canvas, 0);
    // Q0 ... Q4 of four-fold Si.
    QCOMPARE(a.size(), std::size_t{5});
    // The supercell has twice the Si atoms of every Q^n kind, so the fractions must agree to
    // rounding.
    QVERIFY(same_rows(a, graph_values(q.plot->canvas, 1), 1e-15));
    QVERIFY(std::abs(row_sum(a) - 1.0) < 1e-12);
    QVERIFY(q.save_image_button->isEnabled());
    screenshot(dialog, "diff_network.png");

    // The replica's atoms have the sample's cells: the same histograms.
    auto& v = *dialog.stack->voronoi_widget;
    QCOMPARE(v.bins_edit->text(), QString("50"));
    plot(v);
    QCOMPARE(v.element_combo->count(), 2);
    for (int e = 0; e < 2; ++e) {
      v.element_combo->setCurrentIndex(e);
      emit v.element_combo->activated(e);
      QCOMPARE(v.plot->curve_count(), 2);
      const auto s0 = graph_values(v.plot->canvas, 0);
      QCOMPARE(s0.size(), std::size_t{50});
      QVERIFY(same_rows(s0, graph_values(v.plot->canvas, 1), 1e-9));
      QVERIFY(std::abs(row_sum(s0) - 1.0) < 1e-12);
      QCOMPARE(v.plot->canvas->xAxis->label(),
               QString("Voronoi volume of %1 atoms (Å³)").arg(v.element_combo->currentText()));
    }
    screenshot(dialog, "diff_voronoi.png");
    v.bins_edit->setText("0");
    // Return in the bins box redraws the graph at once, so the refusal comes without pressing
    // "Plot"; the message repeats the rejected text.
    QCOMPARE(message_box_text([&] { QTest::keyClick(v.bins_edit, Qt::Key_Return); }, 3000),
             QString("The number of bins must be a positive whole number: 0"));
  }

  void missing_results_are_named() {
    DiffGraphDialog dialog(w().control, w().list_settings_results);
    show(dialog);
    const auto kept = structure(1).tetrahedra;
    // Taken from the supercell only, so the message has to name the second structure although the
    // first one has its results.
    structure(1).tetrahedra.reset();
    auto& g = *dialog.stack->tetrahedral_widget;
    QCOMPARE(warning_of(g), QString("No calculated results for a-SiO2_2x1x1.xyz"));
    QCOMPARE(g.dataset_label->text(), QString("No data loaded."));
    QVERIFY(!g.save_image_button->isEnabled());
    structure(1).tetrahedra = kept;
    // Unticked, the structure without results is not asked for.
    structure(0).coord_num.reset();
    dialog.structure_list->item(0)->setCheckState(Qt::Unchecked);
    // Called directly instead of through plot(), because its return value tells whether the plot
    // went through; the sample, which now lacks the result, is unticked.
    QVERIFY(dialog.stack->coord_num_widget->on_plot());
    dialog.structure_list->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(warning_of(*dialog.stack->coord_num_widget),
             QString::fromStdString("No calculated results for " + sample_name));
    // The earlier result was dropped without being kept, so it is computed again with the same
    // defaults as in compute_results().
    computation::CoordinationNumberAnalysis cn(*structure(0).atoms);
    cn.run();
    structure(0).coord_num = cn.group();
  }

  void cleanupTestCase() { fixture_.close(); }
};

int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  // The default surface format takes effect only for what is created afterwards, so it has to be
  // set before the application object.
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  // Built after the application, since its fixture opens the main window and Qt allows widgets
  // only once a QApplication exists. It is also destroyed first, with the temporary home going
  // last.
  DiffGraphTest test;
  // The return value is the number of failed tests as Qt Test counts them, so zero means success
  // to whatever runs the program.
  return QTest::qExec(&test, argc, argv);
}

#include "diff_graph_test.moc"
