// The console dock in the real main window: prompts, colours, multi-line
// input, history and completion, and every scripting function of `rarav`
// on structures loaded through the file tab, including its effect on the 3D view.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <vtkActor.h>
#include <vtkMolecule.h>
#include <vtkMoleculeMapper.h>

#include <cmath>
#include <fstream>

#include "computation/rings.hpp"
#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/tabs/console/console_widget.hpp"
#include "gui/tabs/console_tab.hpp"
#include "gui/tabs/edit/polyhedron_widget.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/tabs/ring_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;
using tabs::console::ConsoleWidget;

namespace {

const std::string sample_name = "a-SiO2_8268_mbuild.xyz";

// The formats the highlighter put on a block, as (start, length, format).
QList<QTextLayout::FormatRange> formats_of(const QTextBlock& block) { return block.layout()->formats(); }

bool has_range(const QTextBlock& block, int start, int length, const QColor& colour, bool bold) {
  for (const auto& r : formats_of(block))
    if (r.start == start && r.length == length && r.format.foreground().color() == colour &&
        (r.format.fontWeight() == QFont::Bold) == bold)
      return true;
  return false;
}

}  // namespace

class ConsoleTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  MainWidget& w() { return fixture_.window(); }
  ConsoleWidget& console() { return *w().console_dock->console_tab->console(); }
  QString run(const QString& lines) { return console().run(lines); }
  std::string open(const std::string& source, const std::string& folder, const std::string& name) {
    const std::string path = copy_into(source, fixture_.dir(folder), name);
    fixture_.file_list().add_file(path);
    return path;
  }
  std::string write_structure(const std::string& folder, const std::string& name, const std::string& text) {
    fs::create_directories(fixture_.dir(folder));
    const std::string path = fixture_.dir(folder) + "/" + name;
    std::ofstream(path) << text;
    fixture_.file_list().add_file(path);
    return path;
  }
  // The bond table of the shown structure, as the edit tab's bond page keeps it.
  void set_bond(const std::string& pair, double maximum) {
    auto& sr = *w().settings_results;
    QVERIFY(sr.config_vis);
    if (!sr.config_vis->bonds) sr.config_vis->init_bonds();
    sr.config_vis->bonds->elems_param[pair] = config::BondParameter{std::nullopt, maximum, true};
  }
  void save_shot(const QString& name) {
    if (const char* where = std::getenv("VITREL_SCREENSHOTS")) w().grab().save(QString(where) + "/" + name);
  }

 private slots:
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void dock_prompts_and_colours() {
    QVERIFY(w().console_dock->isEnabled());
    // Closable like every dock; the View menu brings it back.
    QVERIFY(w().console_dock->features() & QDockWidget::DockWidgetClosable);
    QVERIFY(w().console_dock->features() & QDockWidget::DockWidgetMovable);
    QVERIFY(w().console_dock->features() & QDockWidget::DockWidgetFloatable);
    w().console_dock->show();
    w().console_dock->raise();
    QVERIFY(console().toPlainText().endsWith("In [1]: "));

    QCOMPARE(run("1 + 2"), QString("Out[1]: 3\n"));
    QVERIFY(console().toPlainText().endsWith("In [2]: "));
    // Input prompt bold green, keyword bold magenta, number yellow; output prompt bold red.
    console().set_input("x = lambda v: v + 10");
    QApplication::processEvents();
    const QTextBlock input = console().document()->lastBlock();
    QVERIFY(has_range(input, 0, 8, QColor(80, 200, 80), true));
    QVERIFY(has_range(input, 12, 6, QColor(211, 54, 230), true));
    QVERIFY(has_range(input, 26, 2, QColor(230, 200, 40), false));
    QCOMPARE(run("x = lambda v: v + 10"), QString());
    run("x(1)");
    QTextBlock out = console().document()->lastBlock().previous();
    QCOMPARE(out.text(), QString("Out[3]: 11"));
    QVERIFY(has_range(out, 0, 8, QColor(220, 50, 47), true));

    // Errors are shown, and the console goes on.
    QVERIFY(run("1 / 0").contains("ZeroDivisionError: division by zero"));
    QCOMPARE(run("print('still here')"), QString("still here\n"));
  }

  void multi_line_history_and_completion() {
    w().console_dock->show();
    console();
    // A block statement asks for more lines with the continuation prompt.
    run("def twice(v):");
    QVERIFY(console().toPlainText().endsWith("   ...: "));
    run("    return 2 * v");
    QCOMPARE(run(""), QString());
    QCOMPARE(run("twice(21)"), QString("Out[2]: 42\n"));

    // Up and Down walk the history, typed by keys.
    console().setFocus();
    QTest::keyClick(&console(), Qt::Key_Up);
    QCOMPARE(console().input(), QString("twice(21)"));
    QTest::keyClick(&console(), Qt::Key_Up);
    QCOMPARE(console().input(), QString("    return 2 * v"));
    QTest::keyClick(&console(), Qt::Key_Down);
    QTest::keyClick(&console(), Qt::Key_Down);
    QCOMPARE(console().input(), QString());
    QTest::keyClicks(&console(), "twice(4)");
    QTest::keyClick(&console(), Qt::Key_Return);
    QVERIFY(console().toPlainText().contains("Out[3]: 8\n"));

    // Tab completes a unique name, and lists several.
    QTest::keyClicks(&console(), "rarav.index_r");
    QTest::keyClick(&console(), Qt::Key_Tab);
    QCOMPARE(console().input(), QString("rarav.index_rings("));
    console().set_input("rarav.show_");
    QTest::keyClick(&console(), Qt::Key_Tab);
    QVERIFY(console().toPlainText().contains("rarav.show_atoms(  rarav.show_polyhedra(  rarav.show_rings("));
    QCOMPARE(console().input(), QString("rarav.show_"));
    // Backspace stops at the prompt.
    console().set_input("");
    QTest::keyClick(&console(), Qt::Key_Backspace);
    QVERIFY(console().toPlainText().endsWith("In [4]: "));
  }

  void messages_without_a_structure() {
    const QString missing = "No structure is loaded.\n";
    const QString missing_short = "No structure is loaded\n";
    QCOMPARE(run("rarav.get_atoms()"), missing);
    QCOMPARE(run("rarav.get_rings()"), missing);
    QCOMPARE(run("rarav.calc_rings()"), missing);
    QCOMPARE(run("rarav.index_rings(lambda n: n == 6)"), missing);
    QCOMPARE(run("rarav.show_rings(lambda n: n == 6)"), missing);
    QCOMPARE(run("rarav.share('Si', 'O')"), missing_short);
    QCOMPARE(run("rarav.get_neigh(0)"), missing_short);
    QCOMPARE(run("rarav.neigh()"), missing_short);
    // Composition needs no structure: rounded to two places by hand, Si 28.0855 + 2 O 15.9994 = 60.0843.
    QCOMPARE(run("rarav.molar_mass('SiO2', 2)"), QString("Out[9]: 60.08\n"));
    QCOMPARE(run("rarav.molar_mass('SiO2')"), QString("Out[10]: 60.0843\n"));
    // 3 atoms of 60.0843 g/mol at 0.0661 atoms/A^3: 60.0843 / 6.02214076e23 / 3 * 0.0661e24.
    const double expected = 60.0843 / 6.02214076e23 / 3 * 0.0661e24;
    const QString density = run("print(rarav.density('SiO2', 0.0661))").trimmed();
    QVERIFY2(std::abs(density.toDouble() - expected) < 1e-9, qPrintable(density));
    const QString number = run("print(rarav.num_density('SiO2', 2.2))").trimmed();
    QVERIFY(std::abs(number.toDouble() - 2.2 * 6.02214076e23 / 60.0843 * 3 * 1e-24) < 1e-12);
  }

  void rings_of_the_sample() {
    open(sample_data(sample_name), "rings", sample_name);
    w().console_dock->show();
    w().console_dock->raise();
    QCOMPARE(run("rarav.get_rings()"), QString("No rings: calculate them in the Ring tab first.\n"));
    QCOMPARE(run("print(rarav.get_atoms().number)"), QString("8268\n"));
    QVERIFY(w().ring_dock->ring_tab->calculate());  // Guttman rings
    const auto& rings = w().settings_results->ring.guttman_ring->rings;
    QVERIFY(!rings.empty());

    // index_rings for size 6: the positions of every six-membered ring.
    QStringList sixes;
    for (std::size_t k = 0; k < rings.size(); ++k)
      if (rings[k].number() == 6) sixes << QString::number(k);
    QVERIFY(sixes.size() > 0 && sixes.size() < static_cast<int>(rings.size()));
    QCOMPARE(run("print(rarav.index_rings(lambda n: n == 6))"), "[" + sixes.join(", ") + "]\n");
    QCOMPARE(run("print(len(rarav.get_rings()), len(rarav.calc_rings()[0]))"),
             QString("%1 %1\n").arg(rings.size()));
    QCOMPARE(run("rarav.index_rings(lambda v: True, 'size')"),
             QString("Unknown parameter: choose one of ['number', 'roundness', 'roughness']\n"));

    // show_rings draws exactly the chosen rings: one surface and one atom actor each.
    run("rarav.show_rings(lambda n: n == 6)");
    QCOMPARE(static_cast<int>(w().vis->rings_actor.size()), 2 * static_cast<int>(sixes.size()));
    // With a target only the listed positions are candidates.
    int sixes_in_first_twenty = 0;
    for (std::size_t k = 0; k < 20; ++k) sixes_in_first_twenty += rings[k].number() == 6;
    run("rarav.show_rings(lambda n: n == 6, target=list(range(20)))");
    QCOMPARE(static_cast<int>(w().vis->rings_actor.size()), 2 * sixes_in_first_twenty);
    run("rarav.show_rings(lambda n: n == 4)");
    save_shot("console_rings.png");
    run("rarav.show_rings(lambda n: n > 100)");
    QVERIFY(w().vis->rings_actor.empty());
  }

  void atoms_polyhedra_and_neighbours_in_the_view() {
    const std::string path = open(sample_data(sample_name), "view", sample_name);
    auto atom_count = [&] {
      auto* mapper = vtkMoleculeMapper::SafeDownCast(w().vis->atom_actor->GetMapper());
      return static_cast<int>(mapper->GetInput()->GetNumberOfAtoms());
    };
    QCOMPARE(atom_count(), 8268);
    run("rarav.show_atoms([0, 1, 2])");
    QCOMPARE(atom_count(), 3);
    run("rarav.show_atoms()");
    QCOMPARE(atom_count(), 8268);

    // Polyhedra drawn from the edit tab, then filtered by q from the console.
    auto& page = *w().edit_dock->edit_tab->polyhedron_widget;
    page.center_combo->setCurrentText("Si");
    page.corner_combo->setCurrentText("O");
    emit page.corner_combo->activated(0);
    page.max_edit->setText("2.0");
    QTest::mouseClick(page.add_button, Qt::LeftButton);
    QTest::mouseClick(page.visualize_button, Qt::LeftButton);
    const auto& q = w().settings_results->polyhedra_q;
    QVERIFY(!q.empty());
    const int ordered = static_cast<int>(std::count_if(q.begin(), q.end(), [](double v) { return v > 0.95; }));
    run("rarav.show_polyhedra(lambda q: q > 0.95)");
    const int visible = static_cast<int>(w().vis->shown_polyhedra());
    QCOMPARE(visible, ordered);
    QVERIFY(visible > 0 && visible < static_cast<int>(q.size()));

    // get_neigh: every atom within 2.0 of atom 0, nearest first, by plain minimum-image distances.
    const core::Atoms& atoms = *w().settings_results->atoms;
    std::vector<std::pair<double, int>> near;
    for (int j = 1; j < atoms.number; ++j) {
      double s = 0;
      for (int c = 0; c < 3; ++c) {
        double d = atoms.positions(j, c) - atoms.positions(0, c);
        d -= 50.0 * std::round(d / 50.0);  // the sample's cube edge
        s += d * d;
      }
      if (std::sqrt(s) <= 2.0) near.emplace_back(std::sqrt(s), j);
    }
    std::sort(near.begin(), near.end());
    QStringList expected;
    for (const auto& [d, j] : near) expected << QString::number(j);
    QCOMPARE(run("print(list(rarav.get_neigh(0, 2.0)[0]))"), "[" + expected.join(", ") + "]\n");
    QVERIFY(run("rarav.atom_info(0)").startsWith("Element : Si\nPosition : ["));

    // neigh prints the coordination table headed by the structure's path.
    const QString table = run("rarav.neigh()");
    QVERIFY(table.startsWith(QString("Calculation of neighbours in %1\n").arg(QString::fromStdString(
        w().settings_results->filepath.value_or("")))));
    QVERIFY(table.contains("Si - O neighbours :"));
    (void)path;
  }

  void share_counts_only_target_atoms() {
    // Two SiO4-like groups sharing one O; the Si atoms come first in the file,
    // the O atoms directly after them. With rmax 3.2 each Si also sees the
    // other Si (3.1 A), which is no corner.
    write_structure("share", "pair.xyz",
                    "9\nCUB 20.0\n"
                    "Si 5.0 5.0 5.0\nSi 8.1 5.0 5.0\n"
                    "O 6.55 5.0 5.0\nO 3.45 5.0 5.0\nO 5.0 6.55 5.0\nO 5.0 5.0 6.55\n"
                    "O 9.65 5.0 5.0\nO 8.1 6.55 5.0\nO 8.1 5.0 6.55\n");
    set_bond("Si-O", 3.2);
    QCOMPARE(run("rarav.share('Si', 'O')"),
             QString("Output from share correlations\nTITLE\n\nSi - O Polyhedra :\nMaximum r values : 3.2\n\n"
                     "Corner :     1  ( 100.0% )\nEdge   :     0  (  0.0% )\nFace   :     0  (  0.0% )\n"));
  }

  void share_in_cristobalite() {
    // Every O of ideal beta-cristobalite joins exactly two SiO4 tetrahedra:
    // 432 corner-sharing pairs, nothing else.
    open(test_data("beta-cristobalite_ideal_3x3x3.xyz"), "cris", "cris.xyz");
    set_bond("Si-O", 2.0);
    const QString out = run("rarav.share('Si', 'O')");
    QVERIFY2(out.endsWith("Corner :   432  ( 100.0% )\nEdge   :     0  (  0.0% )\nFace   :     0  (  0.0% )\n"),
             qPrintable(out));
  }

  void triplets_with_collinear_neighbours() {
    // Three atoms on a line 1.5 A apart: the end atoms see the other two on
    // one side (cos 1, last bin), the middle one sees them opposite (cos -1,
    // first bin). Of the 3 angles: p = 2/3 / 0.2 and 1/3 / 0.2 (bin width 2/10).
    write_structure("line", "line.xyz", "3\nCUB 20.0\nSi 5.0 5.0 5.0\nSi 6.5 5.0 5.0\nSi 8.0 5.0 5.0\n");
    w().settings_results->config_vis->bonds.reset();
    set_bond("Si-Si", 3.2);
    const QString out = run("rarav.triplets(nth=10, cosang=False)");
    const QStringList lines = out.split('\n');
    QCOMPARE(lines[0], QString("Output from TRIPLETS - bond angle correlations"));
    QCOMPARE(lines[1], QString("File"));
    QCOMPARE(lines[3], QString("Maximum r values : "));
    QCOMPARE(lines[4], QString("%1").arg("3.20000000", 17));
    QCOMPARE(lines[7], QString("Writing cosine distribution"));
    QCOMPARE(lines[9], QString("Si-Si-Si"));
    QCOMPARE(lines[11], QString("PLOTS"));
    QCOMPARE(lines[12], QString("%1%2").arg(10, 17).arg(1, 17));
    auto row = [](double x, double y) {
      return QString("%1%2").arg(x, 17, 'f', 8).arg(y, 17, 'f', 8);
    };
    QCOMPARE(lines[14], row(-0.9, 1.0 / 3.0 / 0.2));
    for (int b = 1; b < 9; ++b) QCOMPARE(lines[14 + b], row(-0.9 + 0.2 * b, 0.0));
    QCOMPARE(lines[23], row(0.9, 2.0 / 3.0 / 0.2));
    // In degrees the probability is weighted by sin(theta) = sqrt(1 - c^2).
    const QStringList angles = run("rarav.triplets(nth=10)").split('\n');
    QCOMPARE(angles[7], QString("Writing angle distribution"));
    QCOMPARE(angles[23], row(std::acos(0.9) * 180.0 / M_PI, 2.0 / 3.0 / 0.2 * std::sqrt(1 - 0.81)));
  }
};

int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  ConsoleTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "console_test.moc"
