// The ring dock, browser, histogram page and ring style page in the real main
// window: histogram bars and ring paths by hand, the browser over rings made
// by hand, and the a-SiO2 sample computed from the tab (compared with the
// command line), highlighted, plotted, exported, reloaded, and a primitive
// calculation on a 99 000-atom supercell cancelled.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkLookupTable.h>
#include <vtkMolecule.h>
#include <vtkMoleculeMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <numeric>
#include <sstream>

#include <fmt/format.h>
#include <qcustomplot.h>

#include "computation/ring_summary.hpp"
#include "computation/rings.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "gui/app/central_widget.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/dialogs/progress_dialog.hpp"
#include "gui/plots/pages/ring_histogram_widget.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/tabs/edit/rings_widget.hpp"
#include "gui/tabs/edit/slider_field.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/list_ring/ring_browser.hpp"
#include "gui/tabs/log_tab.hpp"
#include "gui/tabs/ring_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/ring_path.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"
#include "pipeline/session.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;
namespace lr = vitrel::gui::tabs::list_ring;
using computation::RingType;

namespace {

const std::string sample_name = "a-SiO2_8268_mbuild.xyz";

// Si atoms on a regular polygon of edge 2 A in the xy plane around `centre`,
// wrapped into a cube of edge `edge` (cell -edge/2 ... edge/2).
core::Atoms polygon(int corners, const core::Vec3& centre, double edge) {
  const double radius = 2.0 / (2.0 * std::sin(std::numbers::pi / corners));
  core::Positions p(corners, 3);
  for (int k = 0; k < corners; ++k) {
    const double phi = 2.0 * std::numbers::pi * k / corners;
    core::Vec3 v = centre + core::Vec3(radius * std::cos(phi), radius * std::sin(phi), 0.0);
    for (int c = 0; c < 3; ++c) v[c] -= edge * std::floor(v[c] / edge + 0.5);
    p.row(k) = v.transpose();
  }
  return core::Atoms(p, {}, std::vector<std::string>(corners, "Si"), "CUB " + std::to_string(edge));
}

// Sizes of the rings the command line finds in `path` ("closed only"), and the
// number of rings it reports kept.
struct CliRings {
  int kept = -1;
  std::map<int, int> sizes;
};
CliRings cli_rings(const std::string& path, const std::string& type) {
  QProcess cli;
  cli.start(QCoreApplication::applicationDirPath() + "/vitrel-cli",
            {"rings", QString::fromStdString(path), "--type", QString::fromStdString(type), "--closed-only"});
  CliRings out;
  if (!cli.waitForFinished(600000) || cli.exitCode() != 0) return out;
  const QString text = QString::fromUtf8(cli.readAllStandardOutput());
  const auto kept = QRegularExpression(R"(Rings:\s+\d+ \((\d+) closed in real space\))").match(text);
  if (kept.hasMatch()) out.kept = kept.captured(1).toInt();
  // The histogram rows: size, count, rings per atom.
  auto rows = QRegularExpression(R"(^\s+(\d+)\s+(\d+)\s+\d+\.\d+$)", QRegularExpression::MultilineOption)
                  .globalMatch(text);
  while (rows.hasNext()) {
    const auto m = rows.next();
    out.sizes[m.captured(1).toInt()] = m.captured(2).toInt();
  }
  return out;
}

int changed_pixels(const QImage& a, const QImage& b, const QRect& inside, bool count_inside) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (inside.contains(x, y) != count_inside) continue;
      const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
      if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60) ++n;
    }
  return n;
}

std::vector<double> table_values(vtkLookupTable* table) {
  std::vector<double> v;
  for (vtkIdType i = 0; i < table->GetNumberOfTableValues(); ++i) {
    double rgba[4];
    table->GetTableValue(i, rgba);
    v.insert(v.end(), rgba, rgba + 4);
  }
  return v;
}

// Rings made by hand on the three-atom cube: two triangles and a square.
std::shared_ptr<CompSettingResult> hand_rings() {
  auto sr = std::make_shared<CompSettingResult>();
  sr->atoms = std::make_shared<core::Atoms>(polygon(6, {0, 0, 0}, 20.0));
  auto driver = std::make_shared<computation::RINGs>(*sr->atoms);
  driver->ring_type = RingType::GUTTMAN;
  driver->rings.emplace_back(*sr->atoms, std::vector<int>{0, 1, 2, 3, 4, 5});
  driver->rings.emplace_back(*sr->atoms, std::vector<int>{0, 2, 4});
  driver->rings.emplace_back(*sr->atoms, std::vector<int>{1, 3, 5});
  sr->ring.guttman_ring = driver;
  return sr;
}

}  // namespace

class RingPanelsTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  MainWidget& w() { return fixture_.window(); }
  tabs::ring::RingTab& tab() { return *w().ring_dock->ring_tab; }
  RingHistogramWidget& histogram_page() { return *w().center->gl_stack->ring_histogram_widget; }
  std::string dir(const std::string& name) { return fixture_.dir(name); }
  std::string open_sample(const std::string& folder) { return fixture_.open_sample(folder); }
  QString log_text() {
    QCoreApplication::processEvents();
    return w().log_dock->log_tab->log_area->toPlainText();
  }
  void choose(RingType type) {
    QRadioButton* b = type == RingType::KING        ? tab().king_button
                      : type == RingType::PRIMITIVE ? tab().primitive_button
                                                    : tab().guttman_button;
    b->click();
  }
  // Calculate from the tab; whether a progress dialog was seen, and whether
  // every one is closed afterwards.
  bool calculate_watching(bool* seen_progress) {
    *seen_progress = false;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, [&] {
      for (auto* d : w().findChildren<dialogs::ProgressDialog*>())
        if (d->isVisible()) *seen_progress = true;
    });
    watch.start();
    return tab().calculate();
  }
  int tree_count(int type) { return tab().tree_list->model->rowCount(tab().tree_list->model->type_index(type)); }
  void save_shot(const QString& name) {
    // Screenshots for a person to look at, when asked for.
    if (const char* where = std::getenv("VITREL_SCREENSHOTS")) w().grab().save(QString(where) + "/" + name);
  }

 private slots:
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void histogram_bars_by_hand() {
    // Sizes 5, 6 and 8: three equally spaced bars labelled by their size.
    const RingBars sizes = ring_size_bars({6, 5, 8, 6, 5, 6});
    QCOMPARE(sizes.x, (std::vector<double>{0, 1, 2}));
    QCOMPARE(sizes.sizes, (std::vector<int>{5, 6, 8}));
    QCOMPARE(sizes.counts, (std::vector<int>{2, 3, 1}));
    QCOMPARE(sizes.width, 0.8);
    QVERIFY(ring_size_bars({}).counts.empty());

    // Four bins of 0.25 over 0 ... 1: an edge opens its bin, 1.0 closes the
    // last one, values outside are not counted.
    const RingBars values = ring_value_bars({0.0, 0.24, 0.25, 0.5, 1.0, 1.2, -0.1}, 4, 0.0, 1.0);
    QCOMPARE(values.counts, (std::vector<int>{2, 1, 1, 1}));
    QCOMPARE(values.x, (std::vector<double>{0.125, 0.375, 0.625, 0.875}));
    QCOMPARE(values.width, 0.2);
    QVERIFY(values.sizes.empty());
    QCOMPARE(ring_value_bars({1.0}, 3, 0.0, 1.0).counts, (std::vector<int>{0, 0, 1}));
    const struct {
      int bins;
      double low, high;
    } refused[] = {{0, 0, 1}, {-2, 0, 1}, {10, 1, 1}, {10, 1, 0}};
    for (const auto& r : refused)
      QVERIFY_THROWS_EXCEPTION(core::ValueError, ring_value_bars({0.5}, r.bins, r.low, r.high));

    const std::string text = ring_histogram_text("Guttman", "Size", "glass.xyz", &sizes);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    QCOMPARE(line, std::string("Histograms of Guttman ring Size"));
    std::getline(lines, line);
    QVERIFY(line.rfind("  computed by VITREL ver.", 0) == 0);
    QVERIFY(text.find("\n\nData file name: glass.xyz \n\n\nSize, Counts\n         5,          2\n"
                      "         6,          3\n         8,          1\n") != std::string::npos);
    const std::string shape = ring_histogram_text("King", "Roundness", "glass.xyz", &values);
    QVERIFY(shape.find("Roundness, Counts\n 0.1250000,          2\n 0.3750000,          1\n") != std::string::npos);
    // An empty ring list: only the header lines.
    const RingBars none = ring_size_bars({});
    const std::string empty = ring_histogram_text("King", "Size", "glass.xyz", &none);
    QVERIFY(empty.size() >= std::string("Size, Counts\n").size());
    QCOMPARE(empty.substr(empty.size() - 13), std::string("Size, Counts\n"));
  }

  void browser_over_hand_made_rings() {
    const auto sr = hand_rings();
    lr::TreeList tree(nullptr, nullptr);
    lr::HTMLWindow view(nullptr, nullptr);
    tree.html_view = &view;
    view.tree_list = &tree;
    tree.update_results(sr);
    view.update_results(sr);
    auto* model = tree.model;
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(model->data(model->type_index(0), Qt::DisplayRole).toString(), QString("Guttman rings"));
    QCOMPARE(model->data(model->type_index(2), Qt::DisplayRole).toString(), QString("Primitive rings"));
    QCOMPARE(model->rowCount(model->type_index(0)), 3);
    QCOMPARE(model->rowCount(model->type_index(1)), 0);
    QCOMPARE(model->data(model->ring_index(0, 2), Qt::DisplayRole).toString(), QString("Guttman 3"));
    QVERIFY(tree.calculated(0));
    QVERIFY(!tree.calculated(1));

    // The summary: counts per size, mean shapes (a regular hexagon and two
    // equilateral triangles are all round and flat).
    tree.select_type(0);
    QString page = view.toPlainText();
    QVERIFY(page.contains("Number of rings:") && page.contains("Guttman"));
    QVERIFY(page.contains("Mean roundness:") && page.contains("1.0000"));
    QVERIFY(page.contains("Mean roughness:") && page.contains("0.0000"));
    const auto summary = lr::summary_page(RingType::GUTTMAN, &sr->ring.guttman_ring->rings).second;
    QCOMPARE(summary.get("ring_number")->string_value(), std::string("3"));
    const auto& rows = summary.get("sizes")->list_value();
    QCOMPARE(rows.size(), std::size_t{2});
    QCOMPARE(rows[0].get("size")->string_value(), std::string("3"));
    QCOMPARE(rows[0].get("count")->string_value(), std::string("2"));
    QCOMPARE(rows[0].get("first")->string_value(), std::string("2"));
    QCOMPARE(rows[1].get("size")->string_value(), std::string("6"));
    // A kind never computed.
    tree.select_type(1);
    QVERIFY(view.toPlainText().contains("Not calculated!"));

    // Links choose rings in the list; the page shows the ring.
    view.link_clicked("gui:ring/guttman/2");
    QCOMPARE(tree.currentIndex(), model->ring_index(0, 1));
    page = view.toPlainText();
    // One numbering on the page, from 1: the ring and its atoms.
    QVERIFY(page.contains("Guttman ring 2."));
    QVERIFY(!page.contains("index"));
    QVERIFY(page.contains(QRegularExpression("Atoms:\\s+1, 3, 5")));
    QVERIFY(page.contains("Size:") && page.contains("3 atoms"));
    // Atoms 0 and 2 of the hexagon are not bonded: closure cannot be followed.
    QVERIFY(page.contains("unknown"));
    tree.select_ring(0, 0);
    QVERIFY(view.toPlainText().contains(QRegularExpression("Closed in real space:\\s+yes")));
    view.link_clicked("gui:ring/guttman/2");
    // Unknown kinds, numbers out of range and unknown verbs change nothing.
    for (const char* link : {"gui:ring/king/1", "gui:ring/guttman/9", "gui:ring/cubic/1", "gui:explode"}) {
      view.link_clicked(link);
      QCOMPARE(tree.currentIndex(), model->ring_index(0, 1));
    }
    view.link_clicked("gui:rings/guttman");
    QCOMPARE(tree.currentIndex(), model->type_index(0));

    // 10^5 rings cost a count, not 10^5 items.
    model->set_counts({100000, std::nullopt, 7});
    QCOMPARE(model->rowCount(model->type_index(0)), 100000);
    QCOMPARE(model->data(model->ring_index(0, 99999), Qt::DisplayRole).toString(), QString("Guttman 100000"));
    QCOMPARE(model->data(model->ring_index(2, 6), Qt::DisplayRole).toString(), QString("Primitive 7"));
    QVERIFY(!model->ring_index(2, 7).isValid());
  }

  void type_buttons_and_cutoff() {
    open_sample("buttons");
    QVERIFY(w().ring_dock->isEnabled());
    QVERIFY(tab().calculate_button->isEnabled());
    QVERIFY(tab().guttman_button->isChecked());
    QVERIFY(!tab().cutoff_spin->isEnabled());
    QCOMPARE(tab().cutoff_spin->value(), 24);
    QVERIFY(tab().close_check->isChecked());
    // The limit is a ring size, said in atoms.
    QCOMPARE(tab().cutoff_spin->suffix(), QString(" atoms"));
    QVERIFY(tab().cutoff_spin->toolTip().contains("atoms"));
    choose(RingType::PRIMITIVE);
    QVERIFY(tab().cutoff_spin->isEnabled());
    tab().cutoff_spin->setValue(12);
    choose(RingType::KING);
    QVERIFY(!tab().cutoff_spin->isEnabled());
    QCOMPARE(tab().cutoff_spin->value(), 12);
    QCOMPARE(tab().request().type, RingType::KING);
    QVERIFY(!tab().tree_list->isEnabled());
  }

  void rings_winding_around_the_cell_and_few_bonds() {
    // Three Si atoms 2 A apart along x in a 6 A cube: the only ring closes
    // through the periodic boundary, i.e. it winds around the cell.
    fs::create_directories(dir("chain"));
    const std::string chain = dir("chain") + "/chain.xyz";
    std::ofstream(chain) << "3\nCUB 6.0\nSi -2.0 0.0 0.0\nSi 0.0 0.0 0.0\nSi 2.0 0.0 0.0\n";
    fixture_.file_list().add_file(chain);
    QVERIFY(tab().calculate());
    QCOMPARE(tree_count(0), 0);
    QVERIFY(log_text().contains(QRegularExpression("The number of\\s+Guttman rings: 0")));
    tab().close_check->setChecked(false);
    QVERIFY(tab().calculate());
    QCOMPARE(tree_count(0), 1);
    tab().tree_list->select_ring(0, 0);
    QVERIFY(tab().html_view->toPlainText().contains("winds around the periodic cell"));
    QVERIFY(!log_text().contains("Check the setting of chemical bonds"));

    // One bond among three atoms: warned about, computed all the same.
    const std::string sparse = dir("chain") + "/sparse.xyz";
    std::ofstream(sparse) << "3\nCUB 20.0\nSi 0.0 0.0 0.0\nSi 2.0 0.0 0.0\nSi 5.0 5.0 5.0\n";
    fixture_.file_list().add_file(sparse);
    QVERIFY(tab().calculate());
    QVERIFY(log_text().contains("Check the setting of chemical bonds because the structure has only 1 bonds."));
    QCOMPARE(tree_count(0), 0);
  }

  void compute_each_type_matches_the_command_line() {
    const std::string path = open_sample("types");
    std::map<RingType, int> counts;
    for (const auto& [type, key] : {std::pair{RingType::GUTTMAN, "guttman"}, std::pair{RingType::KING, "king"},
                                    std::pair{RingType::PRIMITIVE, "primitive"}}) {
      choose(type);
      bool seen = false;
      QVERIFY(calculate_watching(&seen));
      QVERIFY2(seen, key);
      for (auto* d : w().findChildren<dialogs::ProgressDialog*>()) QVERIFY(!d->isVisible());
      const CliRings cli = cli_rings(path, key);
      QVERIFY2(cli.kept > 0, key);
      const int index = static_cast<int>(type);
      QCOMPARE(tree_count(index), cli.kept);
      counts[type] = cli.kept;
      // Per size as well, from the structure's rings.
      std::map<int, int> sizes;
      for (const auto& r : w().settings_results->ring.of(type)->rings) ++sizes[r.number()];
      QCOMPARE(sizes, cli.sizes);
      // The log shows the line as HTML: its two blanks become one.
      QVERIFY(log_text().contains(QRegularExpression(
          QString::fromStdString(
              fmt::format("The number of\\s+{} rings: {}", computation::ring_type_name(type), cli.kept)))));
    }
    // Earlier kinds stay listed, and the results file holds all three.
    QCOMPARE(tree_count(0), counts[RingType::GUTTMAN]);
    QVERIFY(tab().tree_list->isEnabled());
    pipeline::Session reread;
    reread.load_results(results_of(path));
    for (const auto& [type, n] : counts) {
      QVERIFY(reread.ring.of(type));
      QCOMPARE(static_cast<int>(reread.ring.of(type)->rings.size()), n);
    }
    QVERIFY(reread.atoms->bond_lengths.has_value());
    QVERIFY(log_text().contains("The enumerated rings have been saved in"));
  }

  void choosing_a_ring_highlights_it() {
    open_sample("highlight");
    QVERIFY(tab().calculate());
    auto& rings = w().settings_results->ring.guttman_ring->rings;
    w().show_graph(PAGE_3D);
    w().ring_dock->raise();
    auto* view_tab = w().view_dock->view_tab;
    view_tab->atom_check->setChecked(false);
    view_tab->bonds_check->setChecked(false);
    w().ring_dock->raise();
    QTest::qWait(200);
    const QString before = QString::fromStdString(dir("highlight") + "/before.png");
    QVERIFY(w().center->gl_stack->vtk_widget->save_screenshot(before.toStdString()));

    // A ring cut by the top face of the cell (the camera looks down z), near
    // the middle of the view.
    const auto& positions = w().settings_results->atoms->positions;
    const Eigen::Vector3d centre = positions.colwise().mean().transpose();
    const double top = positions.col(2).maxCoeff();
    int chosen = -1;
    double best = 1e300;
    for (std::size_t k = 0; k < rings.size(); ++k) {
      if (!rings[k].over_boundary()) continue;
      const RingPath path = ring_path(*w().settings_results->atoms, rings[k].indexes);
      double z = -1e300;
      for (const auto& p : path.points) z = std::max(z, p.z());
      const Eigen::Vector3d offset = path.points.front() - centre;
      const double d = std::hypot(offset.x(), offset.y()) + (z > top ? 0.0 : 1e6);
      if (d < best) best = d, chosen = static_cast<int>(k);
    }
    QVERIFY(chosen >= 0);
    const std::vector<double> colours_before = table_values(w().vis->lut);
    // Chosen from another page, the ring is shown on the 3D page.
    w().show_graph(PAGE_RING_HISTOGRAM);
    tab().tree_list->select_ring(0, chosen);
    QCOMPARE(w().current_page(), static_cast<int>(PAGE_3D));
    QVERIFY(w().vis->ring_actor && w().vis->ring_atoms_actor);
    QVERIFY(tab().html_view->toPlainText().contains(QString("ring %1.").arg(chosen + 1)));
    // Drawn whole: a few bonds across, not across the 50 A cell.
    double b[6];
    w().vis->ring_actor->GetBounds(b);
    QVERIFY2(std::max({b[1] - b[0], b[3] - b[2], b[5] - b[4]}) < 12,
             qPrintable(QString("%1 %2 %3").arg(b[1] - b[0]).arg(b[3] - b[2]).arg(b[5] - b[4])));
    // The element colours of atoms and bonds are left alone.
    QVERIFY(table_values(w().vis->lut) == colours_before);
    QVERIFY(w().vis->atom_mapper->GetLookupTable() == w().vis->lut.Get());

    QTest::qWait(100);
    const QString after = QString::fromStdString(dir("highlight") + "/after.png");
    QVERIFY(w().center->gl_stack->vtk_widget->save_screenshot(after.toStdString()));
    const QImage a(before), c(after);
    QCOMPARE(a.size(), c.size());
    // Where the ring's atoms land on the screen (display y runs upwards).
    vtkRenderer* r = w().vis->render;
    QRect area;
    for (const auto& p : ring_path(*w().settings_results->atoms, rings[chosen].indexes).points) {
      r->SetWorldPoint(p.x(), p.y(), p.z(), 1.0);
      r->WorldToDisplay();
      double d[3];
      r->GetDisplayPoint(d);
      const QPoint px(static_cast<int>(d[0]), a.height() - 1 - static_cast<int>(d[1]));
      area = area.isNull() ? QRect(px, QSize(1, 1)) : area.united(QRect(px, QSize(1, 1)));
    }
    area.adjust(-25, -25, 25, 25);
    const int inside = changed_pixels(a, c, area, true);
    const int outside = changed_pixels(a, c, area, false);
    QVERIFY2(inside > 100 && outside < 10, qPrintable(QString("inside %1, outside %2").arg(inside).arg(outside)));

    // The ring page: opacity, one colour or element colours; the shared
    // table stays as it was throughout.
    auto* page = w().edit_dock->edit_tab->rings_widget;
    page->opacity->slider->setValue(40);
    QCOMPARE(w().vis->ring_actor->GetProperty()->GetOpacity(), 0.4);
    QCOMPARE(w().vis->ring_atoms_actor->GetProperty()->GetOpacity(), 0.4);
    page->apply_color({255, 0, 0});
    double rgb[3];
    w().vis->ring_actor->GetProperty()->GetColor(rgb);
    QCOMPARE(rgb[0], 1.0);
    QCOMPARE(rgb[1], 0.0);
    auto ring_table = [&] {
      return vtkLookupTable::SafeDownCast(
          vtkMoleculeMapper::SafeDownCast(w().vis->ring_atoms_actor->GetMapper())->GetLookupTable());
    };
    double si[4], o[4], shared_si[4];
    ring_table()->GetTableValue(14, si);
    ring_table()->GetTableValue(8, o);
    QCOMPARE(si[0], 1.0);
    QCOMPARE(o[1], 0.0);
    page->single_color_check->setChecked(false);
    QVERIFY(!page->color_button->isEnabled());
    ring_table()->GetTableValue(14, si);
    w().vis->lut->GetTableValue(14, shared_si);
    QCOMPARE(std::vector<double>(si, si + 3), std::vector<double>(shared_si, shared_si + 3));
    QVERIFY(table_values(w().vis->lut) == colours_before);
    QCOMPARE(w().vis->ring_atoms_actor->GetProperty()->GetOpacity(), 0.4);
    page->single_color_check->setChecked(true);
    page->apply_color({255, 255, 0});
    page->opacity->slider->setValue(100);
    QTest::qWait(100);
    save_shot("ring_highlight_alone.png");
    view_tab->atom_check->setChecked(true);
    view_tab->bonds_check->setChecked(true);
    w().ring_dock->raise();
    QTest::qWait(200);
    QVERIFY(w().vis->ring_actor);
    save_shot("ring_highlight.png");
    // The page's centre link brings the camera to the ring.
    const auto centre_link = QRegularExpression(R"(gui:focus/[-0-9.]+/[-0-9.]+/[-0-9.]+)")
                                 .match(tab().html_view->toHtml()).captured(0);
    QVERIFY(!centre_link.isEmpty());
    tab().html_view->link_clicked(centre_link);
    double focal[3];
    w().vis->render->GetActiveCamera()->GetFocalPoint(focal);
    const QStringList xyz = centre_link.split('/').mid(1);
    for (int c = 0; c < 3; ++c) QVERIFY(std::abs(focal[c] - xyz[c].toDouble()) < 1e-9);
    // ... and shows it whole with room around: every atom of the drawn ring
    // inside the view, the ring at least a fifth of the view's height.
    {
      vtkRenderer* r = w().vis->render;
      int width = 0, height = 0;
      r->GetTiledSize(&width, &height);
      double low_x = 1e300, high_x = -1e300, low_y = 1e300, high_y = -1e300;
      for (const auto& p : ring_path(*w().settings_results->atoms, rings[chosen].indexes).points) {
        r->SetWorldPoint(p.x(), p.y(), p.z(), 1.0);
        r->WorldToDisplay();
        double d[3];
        r->GetDisplayPoint(d);
        QVERIFY2(d[0] >= 0 && d[0] < width && d[1] >= 0 && d[1] < height,
                 qPrintable(QString("(%1, %2) in %3 x %4").arg(d[0]).arg(d[1]).arg(width).arg(height)));
        low_x = std::min(low_x, d[0]);
        high_x = std::max(high_x, d[0]);
        low_y = std::min(low_y, d[1]);
        high_y = std::max(high_y, d[1]);
      }
      QVERIFY2(std::max(high_x - low_x, high_y - low_y) > height / 5.0,
               qPrintable(QString("%1 x %2 px").arg(high_x - low_x).arg(high_y - low_y)));
    }
    QTest::qWait(200);
    save_shot("ring_highlight_close.png");
    if (std::getenv("VITREL_SCREENSHOTS")) {  // a view from farther up, for a person to judge
      vtkCamera* camera = w().vis->render->GetActiveCamera();
      camera->SetPosition(focal[0], focal[1], focal[2] + 18);
      camera->SetViewUp(0, 1, 0);
      w().vis->render->ResetCameraClippingRange();
      w().center->gl_stack->vtk_widget->update();
      QTest::qWait(200);
      save_shot("ring_highlight_zoom.png");
    }

    // Sets of rings (the scripting functions) draw with their own tables too.
    w().vis->show_rings({rings[0].indexes, rings[1].indexes});
    QCOMPARE(w().vis->rings_actor.size(), std::size_t{4});
    QVERIFY(table_values(w().vis->lut) == colours_before);
    w().vis->show_rings({});
    QVERIFY(w().vis->rings_actor.empty());

    // "Show only the atoms of this ring": the atom layer holds the ring's
    // atoms, the bonds among them and nothing else; "Show all" brings every atom back.
    const auto only_link = QRegularExpression(R"(gui:hideothers/ring/[a-z_]+/\d+)")
                               .match(tab().html_view->toHtml()).captured(0);
    QVERIFY(!only_link.isEmpty());
    tab().html_view->link_clicked(only_link);
    const auto& members = rings[chosen].indexes;
    QCOMPARE(w().vis->molecule->GetNumberOfAtoms(), static_cast<vtkIdType>(members.size()));
    for (vtkIdType k = 0; k < w().vis->molecule->GetNumberOfAtoms(); ++k) {
      const vtkVector3f p = w().vis->molecule->GetAtom(k).GetPosition();
      const bool member = std::any_of(members.begin(), members.end(), [&](int i) {
        return std::abs(p[0] - positions(i, 0)) + std::abs(p[1] - positions(i, 1)) + std::abs(p[2] - positions(i, 2)) < 1e-4;
      });
      QVERIFY(member);
    }
    // Each ring atom has two ring neighbours: at most one bond per atom, fewer
    // where the ring crosses the cell boundary.
    QVERIFY(w().vis->molecule->GetNumberOfBonds() <= static_cast<vtkIdType>(members.size()));
    QVERIFY(w().vis->molecule->GetNumberOfBonds() >= 1);
    QVERIFY(w().vis->ring_actor);  // the highlight stays over the filtered atoms
    tab().html_view->link_clicked("gui:showall/atoms");
    QCOMPARE(w().vis->molecule->GetNumberOfAtoms(), static_cast<vtkIdType>(positions.rows()));

    // The highlight belongs to the scene: hiding the ring list (to use the
    // View tab) keeps it.
    w().view_dock->raise();
    QTest::qWait(100);
    QVERIFY(!w().ring_dock->isVisible() || w().ring_dock->visibleRegion().isEmpty());
    QVERIFY(w().vis->ring_actor && w().vis->render->HasViewProp(w().vis->ring_actor));
    save_shot("ring_highlight_ring_dock_hidden.png");
    // "Default" in the View tab clears it.
    QTest::mouseClick(w().view_dock->view_tab->default_button, Qt::LeftButton);
    QVERIFY(!w().vis->ring_actor);
  }

  void histogram_page_plots_and_exports() {
    const std::string path = open_sample("histogram");
    QVERIFY(tab().calculate());
    const auto& rings = w().settings_results->ring.guttman_ring->rings;
    std::map<int, int> sizes;
    for (const auto& r : rings) ++sizes[r.number()];
    w().show_graph(PAGE_RING_HISTOGRAM);
    auto& page = histogram_page();
    QVERIFY(page.type_combo->isEnabled());
    QCOMPARE(page.type_combo->count(), 1);
    QCOMPARE(page.type_combo->currentText(), QString("Guttman"));
    QCOMPARE(page.property_combo->currentText(), QString("Size"));
    QCOMPARE(page.dataset_label->text(), QString::fromStdString(sample_name));
    QVERIFY(page.bars);
    QCOMPARE(static_cast<int>(page.bars->counts.size()), static_cast<int>(sizes.size()));
    std::size_t k = 0;
    for (const auto& [size, count] : sizes) {
      QCOMPARE(page.bars->sizes[k], size);
      QCOMPARE(page.bars->counts[k], count);
      ++k;
    }
    QCOMPARE(page.plot->canvas->xAxis->label(), QString("The number of atoms"));
    QVERIFY(!page.bins_edit->isEnabled());
    QCOMPARE(page.x_min_edit->text(), QString::number(sizes.begin()->first));
    QCOMPARE(page.x_max_edit->text(), QString::number(sizes.rbegin()->first));
    page.counts_check->setChecked(true);
    QCOMPARE(page.plot->canvas->itemCount(), static_cast<int>(sizes.size()));
    save_shot("ring_histogram_size.png");

    // Roundness over 0 ... 1 in 50 bins counts every ring once.
    page.property_combo->setCurrentText("Roundness");
    QVERIFY(page.bins_edit->isEnabled());
    QCOMPARE(page.x_min_edit->text(), QString("0.0"));
    QCOMPARE(page.bins_edit->text(), QString("50"));
    QCOMPARE(page.bars->counts.size(), std::size_t{50});
    QCOMPARE(std::accumulate(page.bars->counts.begin(), page.bars->counts.end(), 0), static_cast<int>(rings.size()));
    QCOMPARE(page.plot->canvas->xAxis->label(), QString("Roundness"));
    save_shot("ring_histogram_roundness.png");
    // Bad fields stop the drawing with a message; the plot stays.
    page.bins_edit->setText("-3");
    const QString told = message_box_text([&] { QTest::keyClick(page.bins_edit, Qt::Key_Return); });
    QVERIFY(told.contains("bins"));
    QCOMPARE(page.bars->counts.size(), std::size_t{50});
    page.bins_edit->setText("10");
    page.x_max_edit->setText("0.0");
    QVERIFY(message_box_text([&] { QTest::keyClick(page.x_max_edit, Qt::Key_Return); }).contains("range"));
    QCOMPARE(page.bars->counts.size(), std::size_t{50});
    page.x_max_edit->setText("1.0");
    QTest::keyClick(page.x_max_edit, Qt::Key_Return);
    QCOMPARE(page.bars->counts.size(), std::size_t{10});

    // Text export: the header and one line per bin.
    const QString text_path = QString::fromStdString(dir("histogram") + "/hist.txt");
    SaveDialogSeen seen;
    QVERIFY(answer_file_dialog(text_path, [&] { page.export_data_button->click(); }, &seen));
    QCOMPARE(seen.title, QString("Save Data"));
    QVERIFY(seen.proposed.endsWith("Ring_hist_Guttman_Roundness.txt"));
    std::ifstream in(text_path.toStdString());
    std::string line;
    int rows = 0, total = 0;
    bool data = false;
    while (std::getline(in, line)) {
      if (data) {
        total += std::stoi(line.substr(line.find(',') + 1));
        ++rows;
      }
      if (line == "Roundness, Counts") data = true;
    }
    QCOMPARE(rows, 10);
    QCOMPARE(total, static_cast<int>(rings.size()));
    // Image export in a vector and a raster format.
    for (const char* name : {"hist.svg", "hist.png"}) {
      const QString image = QString::fromStdString(dir("histogram") + "/" + name);
      QVERIFY(answer_file_dialog(image, [&] { page.save_image_button->click(); }, &seen));
      QCOMPARE(seen.title, QString("Save Image"));
      QVERIFY(seen.proposed.endsWith("Ring_hist_Guttman_Roundness.png"));
      QVERIFY(fs::file_size(image.toStdString()) > 1000);
    }
    QVERIFY(read_text(dir("histogram") + "/hist.svg").find("<svg") != std::string::npos);
    QVERIFY(!QImage(QString::fromStdString(dir("histogram") + "/hist.png")).isNull());

    // A new calculation keeps the chosen property.
    choose(RingType::KING);
    QVERIFY(tab().calculate());
    QCOMPARE(page.type_combo->count(), 2);
    QCOMPARE(page.property_combo->currentText(), QString("Roundness"));
    QCOMPARE(page.type_combo->currentText(), QString("Guttman"));
    (void)path;
  }

  void reopening_reloads_the_rings() {
    const std::string path = open_sample("reload");
    choose(RingType::KING);
    QVERIFY(tab().calculate());
    const int king = static_cast<int>(w().settings_results->ring.king_ring->rings.size());
    fixture_.close();
    QVERIFY(fixture_.open());
    fixture_.file_list().add_file(path);
    QVERIFY(w().settings_results->ring.king_ring);
    QVERIFY(!w().settings_results->ring.guttman_ring);
    QCOMPARE(tree_count(1), king);
    QCOMPARE(tree_count(0), 0);
    QVERIFY(tab().tree_list->isEnabled());
    QCOMPARE(histogram_page().type_combo->currentText(), QString("King"));
    QVERIFY(histogram_page().bars);
    QCOMPARE(std::accumulate(histogram_page().bars->counts.begin(), histogram_page().bars->counts.end(), 0), king);
    w().ring_dock->raise();
    tab().tree_list->select_ring(1, 0);
    QVERIFY(w().vis->ring_actor);
    w().ring_dock->raise();
    tab().tree_list->select_type(1);
    save_shot("ring_browser.png");
  }

  void calculation_error_shows_the_error_box_and_keeps_everything() {
    const std::string path = open_sample("error");
    QVERIFY(tab().calculate());  // Guttman rings first
    const int guttman = tree_count(0);
    const std::string before = read_text(results_of(path));
    // The field takes up to 1000, the enumeration refuses primitive rings
    // beyond 510 atoms: the worker's error reaches the user in a box.
    choose(RingType::PRIMITIVE);
    tab().cutoff_spin->setValue(1000);
    bool finished = true;
    const QString told = message_box_text([&] {
      finished = tab().calculate();
      QTest::qWait(300);
    });
    QVERIFY(!finished);
    QVERIFY2(told.contains("at most 510 atoms (got 1000)"), qPrintable(told));
    QVERIFY(!w().settings_results->ring.primitive_ring);
    QCOMPARE(tree_count(0), guttman);
    QCOMPARE(tree_count(2), 0);
    QVERIFY(read_text(results_of(path)) == before);
  }

  void cancel_on_a_large_supercell_keeps_the_results_file() {
    // 2 x 2 x 3 copies of the 50 A sample: 99 216 atoms in a 100 x 100 x 150 cell.
    const auto sample = core::File::open(sample_data(sample_name))->getatoms(0);
    fs::create_directories(dir("large"));
    const std::string path = dir("large") + "/supercell.xyz";
    {
      std::ofstream out(path);
      out << sample.number * 12 << "\nORT 100.0 100.0 150.0\n";
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
          for (int k = 0; k < 3; ++k)
            for (int a = 0; a < sample.number; ++a) {
              const auto p = sample.positions.row(a);
              out << fmt::format("{} {:.6f} {:.6f} {:.6f}\n", sample.elements[static_cast<std::size_t>(a)],
                                 p(0) + 50.0 * i, p(1) + 50.0 * j, p(2) + 50.0 * k);
            }
    }
    fixture_.file_list().add_file(path);
    QCOMPARE(w().settings_results->atoms->number, 99216);
    // The window draws the 10^5 atoms first (on the GUI thread, as every drawing).
    QTest::qWait(1000);
    const std::string results = results_of(path);
    QVERIFY(fs::exists(results));
    const std::string before = read_text(results);

    choose(RingType::PRIMITIVE);
    // The event loop keeps running: a 20 ms timer ticks all along, and Cancel
    // is pressed on the dialog's button after a while.
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(20);
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    QElapsedTimer running, since_cancel;
    QTimer cancel;
    cancel.setInterval(50);
    connect(&cancel, &QTimer::timeout, [&] {
      if (running.elapsed() < 2000) return;
      for (auto* d : w().findChildren<dialogs::ProgressDialog*>())
        if (d->isVisible()) {
          cancel.stop();
          since_cancel.start();
          for (auto* button : d->findChildren<QPushButton*>()) button->click();  // "Cancel"
        }
    });
    running.start();
    ticker.start();
    cancel.start();
    QVERIFY(!tab().calculate());
    ticker.stop();
    QVERIFY(since_cancel.isValid());
    const qint64 stop_ms = since_cancel.elapsed();
    const qint64 run_ms = running.elapsed();
    qInfo("Cancel took effect after %lld ms; %d timer ticks in %lld ms", static_cast<long long>(stop_ms), ticks,
          static_cast<long long>(run_ms));
    QVERIFY2(stop_ms < 5000, qPrintable(QString::number(stop_ms)));
    QVERIFY2(ticks > run_ms / 20 / 4, qPrintable(QString("%1 ticks in %2 ms").arg(ticks).arg(run_ms)));
    QVERIFY(read_text(results) == before);
    QVERIFY(!w().settings_results->ring.any());
    QVERIFY(!tab().tree_list->isEnabled());
    QVERIFY(log_text().contains("Primitive ring calculation has been cancelled."));
  }
};

int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  RingPanelsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ring_panels_test.moc"
