// The cavity dock, browser, histogram page and style page in the real main
// window: histogram binning by hand, the browser pages from records made by
// hand, and the a-SiO2 sample computed from the cavity tab and from the file
// tab's settings dialog, drawn, highlighted, exported, reloaded and cancelled.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <vtkActor.h>
#include <vtkMatrix4x4.h>
#include <vtkRenderer.h>
#include <vtkProperty.h>

#include <algorithm>
#include <vector>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <numeric>
#include <sstream>

#include <fmt/format.h>
#include <qcustomplot.h>
#include <vtkMapper.h>

#include "core/atoms.hpp"
#include "core/cavity_results.hpp"
#include "core/file.hpp"
#include "gui/app/central_widget.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/dialogs/calculation_settings_dialog.hpp"
#include "gui/dialogs/cutoff_widgets.hpp"
#include "gui/dialogs/progress_dialog.hpp"
#include "gui/plots/pages/cavity_histogram_widget.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/tabs/cavity_tab.hpp"
#include "gui/tabs/edit/cavity_widget.hpp"
#include "gui/tabs/edit/slider_field.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/list_cavity/cavity_browser.hpp"
#include "gui/tabs/log_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "gui/widgets/color_button.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"
#include "pipeline/session.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;
namespace lc = vitrel::gui::tabs::list_cavity;

namespace {

const std::string sample_name = "a-SiO2_8268_mbuild.xyz";

std::string read_bytes(const std::string& path) { return read_text(path); }

// Pixels that are clearly yellow (the highlight colour) in a screenshot.
int yellow_pixels(const QString& path) {
  // A file that cannot be loaded gives a null image of size 0 and therefore a count of 0.
  const QImage image(path);
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limits leave room for shading: (200, 200, 30) counts, while white and grey fail on
      // blue and pure red or green fail on the other channel.
      if (c.red() > 150 && c.green() > 150 && c.blue() < 80) ++count;
    }
  return count;
}

// Domains and cavities made by hand: volumes, areas, centres, two multicavities.
struct HandRecords {
  std::shared_ptr<CompSettingResult> sr = std::make_shared<CompSettingResult>();
  // The numbers fit together: surface cavity 0 joins domains 0 and 1 (10 + 20 = 30) and cavity 1
  // is domain 2 alone (30). Centre-based cavities and the gyration values stay unset on purpose,
  // so the pages have something to report as missing.
  HandRecords() {
    sr->atoms = std::make_shared<core::Atoms>(
        core::File::open(test_data("cube10_three_atoms.xyz"))->getatoms(0));  // cell volume 1000
    core::Domains domains;
    domains.number = 3;
    domains.volumes = {10, 20, 30};
    domains.surface_areas = {30, 40, 50};
    // One mesh per domain, each left empty: the list has the length of the other lists although
    // nothing is drawn.
    domains.triangles.resize(3);
    domains.centers = {{{0, 0, 0}}, {{2, 2, 2}}, {{4, 4, 4}}};
    domains.critical_domains = {1};
    domains.characteristic_radii = std::vector<double>{1, 2, 3};
    core::Cavities surface;
    surface.number = 2;
    surface.volumes = {30, 30};
    surface.surface_areas = {70, 50};
    surface.triangles.resize(2);
    surface.multicavities = {{0, 1}, {2}};
    surface.characteristic_radii = std::vector<double>{1, 2};
    surface.cyclic_area_indices = {1};
    sr->cavity.domains = std::move(domains);
    sr->cavity.surface_cavities = std::move(surface);
    sr->cavity.resolution = 64;
    sr->cavity.cutoff_radii = 2.8;
  }
};

}  // namespace

class CavityPanelsTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  MainWidget& w() { return fixture_.window(); }
  tabs::cavity::CavityTab& tab() { return *w().cavity_dock->cavity_tab; }
  CavityHistogramWidget& histogram_page() { return *w().center->gl_stack->cavity_histogram_widget; }
  std::string dir(const std::string& name) { return fixture_.dir(name); }
  std::string open_sample(const std::string& folder) { return fixture_.open_sample(folder); }

  // Types a resolution into the tab's box and presses Enter.
  void type_resolution(int value) {
    tab().resolution_edit->setText(QString::number(value));
    QTest::keyClick(tab().resolution_edit, Qt::Key_Return);
  }
  // Calculate from the tab; whether a progress dialog was seen while it ran,
  // and the step lines it showed last.
  bool calculate_watching(bool* seen_progress, QString* step_lines = nullptr) {
    *seen_progress = false;
    // The calculation and the save after it each have their own window (one
    // after the other, perhaps at one address): the last lines seen in each
    // window title, in the order they appeared.
    std::vector<std::pair<QString, QString>> seen;
    QTimer watch;
    watch.setInterval(50);
    connect(&watch, &QTimer::timeout, [&] {
      for (auto* d : w().findChildren<dialogs::ProgressDialog*>())
        if (d->isVisible()) {
          *seen_progress = true;
          const QString title = d->windowTitle();
          auto entry = std::find_if(seen.begin(), seen.end(), [&](const auto& e) { return e.first == title; });
          if (entry == seen.end()) entry = seen.insert(seen.end(), {title, QString()});
          entry->second = d->step_lines->toPlainText();
        }
    });
    watch.start();
    const bool done = tab().calculate();
    if (step_lines) {
      step_lines->clear();
      for (const auto& [title, lines] : seen) *step_lines += lines + "\n";
    }
    return done;
  }

 private slots:
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void histogram_export_text() {
    const Histogram h = make_histogram({1, 2, 3, 4}, 3, false);
    const std::string text = cavity_histogram_text("Cavity volume", "Cavity Domains", "glass.xyz", &h);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    QCOMPARE(line, std::string("Histograms of Cavity volume of Cavity Domains"));
    std::getline(lines, line);
    // Only the start of the line is compared, because the version follows it.
    QVERIFY(line.rfind("  computed by VITREL ver.", 0) == 0);
    QVERIFY(text.find("\nData file name: glass.xyz \n\n\nCavity volume, Counts\n") != std::string::npos);
    // Plain counts are written as whole numbers, weighted ones with six decimals. The file tab
    // reads nothing back here, but the browsing test further down parses these rows, so the comma
    // between edge and count matters there too.
    QVERIFY(text.find("    1.000000,          1\n    2.000000,          1\n    3.000000,          2\n") !=
            std::string::npos);
    const Histogram weighted = make_histogram({1, 2, 3, 4}, 3, true);
    const std::string wtext = cavity_histogram_text("Surface area (weighted)", "Cavity Domains", "glass.xyz", &weighted);
    QVERIFY(wtext.find("Surface area (weighted), Weighted counts\n    1.000000,     1.000000\n") != std::string::npos);
    QVERIFY(wtext.find("    3.000000,     7.000000\n") != std::string::npos);
    // Nothing drawn: only the header.
    const std::string empty = cavity_histogram_text("Asphericity", "Cavity Domains", "glass.xyz", nullptr);
    // A null histogram drops the column titles as well as the rows; the file name line and the
    // blank lines after it stay.
    QVERIFY(empty.find("Asphericity, Counts") == std::string::npos);
    QVERIFY(empty.find("Data file name: glass.xyz \n\n\n") != std::string::npos);
  }

  void browser_list_and_links() {
    HandRecords hand;
    lc::TreeList tree(nullptr, nullptr);
    lc::HTMLWindow view(nullptr, nullptr);
    // List and page refer to each other: a link clicked in the page selects an entry in the list,
    // and an entry selected in the list changes the page. Both pointers are set before any results
    // arrive.
    tree.html_view = &view;
    view.tree_list = &tree;
    view.update_results(hand.sr);
    tree.update_results(hand.sr);
    QVERIFY(view.toPlainText().contains("Summary of cavities"));
    // The three top entries are the kinds. The centre-based one is there too, only without
    // children.
    QCOMPARE(tree.topLevelItemCount(), 3);
    QCOMPARE(tree.domains_item->childCount(), 3);
    QCOMPARE(tree.surface_item->childCount(), 2);
    QCOMPARE(tree.center_item->childCount(), 0);
    QCOMPARE(tree.domains_item->child(0)->text(0), QString("Cavity 1"));
    // The critical domain is red, the others keep the default colour.
    QCOMPARE(tree.domains_item->child(1)->foreground(0).color(), QColor(Qt::red));
    QVERIFY(tree.domains_item->child(0)->foreground(0).color() != QColor(Qt::red));

    // Link numbers count from 1 and children from 0, so domain/3 selects child 2.
    view.link_clicked("gui:domain/3");
    QCOMPARE(tree.currentItem(), tree.domains_item->child(2));
    QVERIFY(view.toPlainText().contains("domain 3"));
    view.link_clicked("gui:surface_cavity/2");
    QCOMPARE(tree.currentItem(), tree.surface_item->child(1));
    // Both cavity kinds share their templates: the kind shows in text and links.
    QVERIFY(view.toPlainText().contains("surface based cavity 2"));
    QVERIFY(view.toHtml().contains("gui:hideothers/surface_cavity/2"));
    QVERIFY(view.toHtml().contains("gui:showall/surface_cavities"));
    // Unknown links and numbers out of range change nothing.
    view.link_clicked("gui:explode/1");
    view.link_clicked("gui:domain/99");
    // Neither an unknown action nor the number 99, with three domains present, may move the
    // selection; one check after both links covers the two cases.
    QCOMPARE(tree.currentItem(), tree.surface_item->child(1));
    // Group entries show the group pages.
    tree.setCurrentItem(tree.center_item);
    QVERIFY(view.toPlainText().contains("The center based cavities have not been computed yet."));
  }

  void fresh_structure_shows_standard_settings() {
    open_sample("fresh");
    QVERIFY(w().cavity_dock->isEnabled());
    QCOMPARE(tab().resolution, 64);
    QCOMPARE(tab().resolution_edit->text(), QString("64"));
    QCOMPARE(tab().resolution_slider->value(), 1);
    // One column per element, with the radii in row 1.
    QCOMPARE(tab().radii_table->columnCount(), 2);
    for (int c = 0; c < 2; ++c) QCOMPARE(tab().radii_table->item(1, c)->text(), QString("2.80"));
    QVERIFY(!tab().tree_list->isEnabled());
    // A typed resolution is kept; the slider moves to the step below it.
    type_resolution(100);
    QCOMPARE(tab().resolution, 100);
    // Position 2 stands for 96, and the box follows the slider. The value in force is
    // `resolution`, which keeps the typed 100, so the box text must not be taken for it.
    QCOMPARE(tab().resolution_slider->value(), 2);
    QCOMPARE(tab().resolution_edit->text(), QString("96"));
    // Out of range: refused with a message, the resolution stays.
    const QString told = message_box_text([&] { type_resolution(2000); });
    QVERIFY(told.contains("from 32 to 1024"));
    QCOMPARE(tab().resolution, 100);
    // A cutoff radius is rewritten with two decimals.
    tab().radii_table->item(1, 0)->setText("3");
    QCOMPARE(tab().radii_table->item(1, 0)->text(), QString("3.00"));
  }

  void calculate_from_tab_browse_highlight_and_export() {
    const std::string path = open_sample("tab");
    type_resolution(256);
    // 433 is the count of the numpy labelling on the grid-mode spheres (the
    // cavity benchmark's reference); new results default to exact spheres.
    QVERIFY(tab().spheres_check->isChecked());
    tab().spheres_check->setChecked(false);
    bool seen = false;
    QString step_lines;
    QVERIFY(calculate_watching(&seen, &step_lines));
    QVERIFY(seen);
    // The window lists the lines the calculation printed.
    QVERIFY2(step_lines.contains("Number of domains: 433"), qPrintable(step_lines));
    for (auto* d : w().findChildren<dialogs::ProgressDialog*>()) QVERIFY(!d->isVisible());
    const auto& cavity = w().settings_results->cavity;
    QVERIFY(cavity.domains && cavity.surface_cavities && cavity.center_cavities);
    QCOMPARE(cavity.domains->number, 433);
    QCOMPARE(tab().tree_list->domains_item->childCount(), 433);
    QVERIFY(tab().tree_list->isEnabled());

    // The results file holds every group: a new session reads them back.
    pipeline::Session reread;
    reread.load_results(results_of(path));
    QVERIFY(reread.cavity.domains && reread.cavity.surface_cavities && reread.cavity.center_cavities);
    QCOMPARE(reread.cavity.domains->number, 433);
    QCOMPARE(reread.cavity.surface_cavities->number, cavity.surface_cavities->number);
    QCOMPARE(reread.cavity.resolution, std::optional<int>(256));

    // Highlight the largest domain with atoms and bonds hidden: yellow appears,
    // drawn from that domain's mesh.
    w().show_graph(PAGE_3D);
    auto* view_tab = w().view_dock->view_tab;
    view_tab->atom_check->setChecked(false);
    view_tab->bonds_check->setChecked(false);
    QTest::qWait(100);
    const QString before = QString::fromStdString(dir("tab") + "/before.png");
    QVERIFY(w().center->gl_stack->vtk_widget->save_screenshot(before.toStdString()));
    const auto& volumes = cavity.domains->volumes;
    const int largest = static_cast<int>(std::max_element(volumes.begin(), volumes.end()) - volumes.begin());
    // The surface cavities are ticked after the calculation, and stay drawn
    // with a domain chosen.
    QVERIFY(view_tab->surface_cavity_check->isChecked());
    auto surfaces_drawn = [&] {
      vtkActor* surfaces = w().vis->surface_cavity_actor;
      return surfaces && surfaces->GetVisibility() && w().vis->render->HasViewProp(surfaces);
    };
    QVERIFY(surfaces_drawn());
    tab().tree_list->setCurrentItem(tab().tree_list->domains_item->child(largest));
    QVERIFY(w().vis->indicated_cavity_actor);
    QVERIFY(view_tab->surface_cavity_check->isChecked());
    QVERIFY(surfaces_drawn());
    if (const char* where = std::getenv("VITREL_SCREENSHOTS")) {  // for a person to look at
      QTest::qWait(200);
      w().grab().save(QString(where) + "/cavity_highlight_over_surfaces.png");
    }
    {
      // Drawn over them: as much of it is seen as with the surfaces hidden.
      const QString with = QString::fromStdString(dir("tab") + "/with_surfaces.png");
      QVERIFY(w().center->gl_stack->vtk_widget->save_screenshot(with.toStdString()));
      w().vis->surface_cavity_actor->VisibilityOff();
      const QString without = QString::fromStdString(dir("tab") + "/without_surfaces.png");
      QVERIFY(w().center->gl_stack->vtk_widget->save_screenshot(without.toStdString()));
      w().vis->surface_cavity_actor->VisibilityOn();
      QVERIFY(yellow_pixels(without) > 50);
      QCOMPARE(yellow_pixels(with), yellow_pixels(without));
    }
    {
      // The highlight is that domain's mesh: the drawn points span the mesh's
      // vertices (before the actor's shift to the cell centre).
      const auto& mesh = cavity.domains->mesh(static_cast<std::size_t>(largest)).values;
      const std::size_t vertices = mesh.size() / 2 / 3;  // plane 0 holds the vertices
      double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
      for (std::size_t v = 0; v < vertices; ++v)
        for (int axis = 0; axis < 3; ++axis) {
          low[axis] = std::min(low[axis], mesh[3 * v + axis]);
          high[axis] = std::max(high[axis], mesh[3 * v + axis]);
        }
      double drawn[6];
      w().vis->indicated_cavity_actor->GetMapper()->GetBounds(drawn);
      for (int axis = 0; axis < 3; ++axis) {
        QVERIFY2(std::abs(drawn[2 * axis] - low[axis]) < 1e-6, qPrintable(QString::number(drawn[2 * axis] - low[axis])));
        QVERIFY2(std::abs(drawn[2 * axis + 1] - high[axis]) < 1e-6,
                 qPrintable(QString::number(drawn[2 * axis + 1] - high[axis])));
      }
    }
    QVERIFY(tab().html_view->toPlainText().contains(QString("domain %1").arg(largest + 1)));
    {
      // The page's centre link brings the whole domain into view.
      const QString link = QRegularExpression(R"(gui:focus/[-0-9.]+/[-0-9.]+/[-0-9.]+)")
                               .match(tab().html_view->toHtml()).captured(0);
      QVERIFY(!link.isEmpty());
      tab().html_view->link_clicked(link);
      QVERIFY(w().center->gl_stack->vtk_widget->vtkWidget->render_now());
      vtkRenderer* r = w().vis->render;
      int width = 0, height = 0;
      r->GetTiledSize(&width, &height);
      vtkMatrix4x4* shift = w().vis->indicated_cavity_actor->GetMatrix();  // results lie about the cell centre
      const auto& mesh = cavity.domains->mesh(static_cast<std::size_t>(largest));
      const std::size_t vertices = mesh.triangle_count() * 3;
      for (std::size_t v = 0; v < vertices; v += std::max<std::size_t>(1, vertices / 200)) {
        const double local[4] = {mesh.values[3 * v], mesh.values[3 * v + 1], mesh.values[3 * v + 2], 1.0};
        double world[4];
        shift->MultiplyPoint(local, world);
        r->SetWorldPoint(world);
        r->WorldToDisplay();
        double d[3];
        r->GetDisplayPoint(d);
        QVERIFY2(d[0] >= 0 && d[0] <= width && d[1] >= 0 && d[1] <= height,
                 qPrintable(QString("(%1, %2) in %3 x %4").arg(d[0]).arg(d[1]).arg(width).arg(height)));
      }
      QVERIFY(w().vis->fit_view());  // back to the whole cell for the picture below
    }
    const QString after = QString::fromStdString(dir("tab") + "/after.png");
    QVERIFY(w().center->gl_stack->vtk_widget->save_screenshot(after.toStdString()));
    QVERIFY2(yellow_pixels(after) > yellow_pixels(before) + 50,
             qPrintable(QString("%1 -> %2").arg(yellow_pixels(before)).arg(yellow_pixels(after))));
    // The histogram page: all domains counted, exported as text and image.
    w().show_graph(PAGE_CAVITY_HISTOGRAM);
    auto& page = histogram_page();
    QCOMPARE(page.type_combo->count(), 3);
    page.type_combo->setCurrentText("Cavity Domains");
    page.property_combo->setCurrentText("Cavity volume");
    QVERIFY(page.histogram);
    QCOMPARE(page.histogram->values.size(), std::size_t{20});
    QCOMPARE(std::accumulate(page.histogram->values.begin(), page.histogram->values.end(), 0.0), 433.0);
    QCOMPARE(page.histogram->left_edges.front(), *std::min_element(volumes.begin(), volumes.end()));
    // The axis says the unit of what is counted; shape measures have none.
    QCOMPARE(page.plot->canvas->xAxis->label(), QString("Cavity volume (Å³)"));
    page.property_combo->setCurrentText("Surface area (weighted)");
    QCOMPARE(page.plot->canvas->xAxis->label(), QString("Surface area (Å²)"));
    page.property_combo->setCurrentText("Asphericity");
    QCOMPARE(page.plot->canvas->xAxis->label(), QString("Asphericity"));
    page.property_combo->setCurrentText("Cavity volume");
    for (const char* bins : {"0", "-3", ""}) {
      page.bins_edit->setText(bins);
      QTest::keyClick(page.bins_edit, Qt::Key_Return);
      QCOMPARE(page.histogram->values.size(), std::size_t{20});
    }
    const QString text_path = QString::fromStdString(dir("tab") + "/hist.txt");
    page.write_data(text_path);
    std::ifstream in(text_path.toStdString());
    std::string line;
    long long total = 0;
    int rows = 0;
    bool in_data = false;
    while (std::getline(in, line)) {
      if (in_data) {
        total += std::stoll(line.substr(line.find(',') + 1));
        ++rows;
      }
      if (line == "Cavity volume, Counts") in_data = true;
    }
    QCOMPARE(rows, 20);
    QCOMPARE(total, 433LL);
    SaveDialogSeen seen_dialog;
    const QString svg = QString::fromStdString(dir("tab") + "/hist.svg");
    QVERIFY(answer_file_dialog(svg, [&] { page.save_image_button->click(); }, &seen_dialog));
    QCOMPARE(seen_dialog.title, QString("Save Image"));
    QVERIFY(seen_dialog.proposed.endsWith("cavity_hist_Cavity_Domains_Cavity_volume.png"));
    QVERIFY(read_bytes(svg.toStdString()).find("<svg") != std::string::npos);
  }

  void style_page_changes_one_kind() {
    open_sample("style");
    type_resolution(64);
    QVERIFY(tab().calculate());
    auto* page = w().edit_dock->edit_tab->cavity_widget;
    // Index 1 is the surface-based kind and index 2 the domains, as the actors checked below show.
    // The slider runs in hundredths, so 35 means an opacity of 0.35.
    QCOMPARE(page->opacity[1]->slider->value(), 100);
    // The configured colours paint the buttons.
    QCOMPARE(page->color[1]->color(), (Rgb255{51, 102, 255}));
    page->opacity[1]->slider->setValue(35);
    QCOMPARE(page->opacity[1]->field->text(), QString("0.35"));
    // The actors have to exist before their properties are read; they come from the calculation
    // above.
    QVERIFY(w().vis->surface_cavity_actor && w().vis->domain_cavity_actor && w().vis->center_cavity_actor);
    QCOMPARE(w().vis->surface_cavity_actor->GetProperty()->GetOpacity(), 0.35);
    QCOMPARE(w().vis->domain_cavity_actor->GetProperty()->GetOpacity(), 1.0);
    QCOMPARE(w().vis->center_cavity_actor->GetProperty()->GetOpacity(), 1.0);
    page->apply_color(2, {255, 0, 0});
    double rgb[3];
    w().vis->domain_cavity_actor->GetProperty()->GetColor(rgb);
    // VTK keeps colour channels from 0 to 1, so 255 becomes 1.0.
    QCOMPARE(rgb[0], 1.0);
    QCOMPARE(rgb[1], 0.0);
    QCOMPARE(page->color[2]->color(), (Rgb255{255, 0, 0}));
  }

  void calculate_from_file_tab_and_reload() {
    const std::string path = open_sample("filetab");
    ModalAnswer<dialogs::CalculationSettingsDialog> answer([](dialogs::CalculationSettingsDialog* d) {
      d->resolution_edit->setText("64");
      QTest::keyClick(d->resolution_edit, Qt::Key_Return);
      d->center_check->setChecked(true);
      d->gyration_check->setChecked(true);
      QVERIFY(d->spheres_check->isChecked());  // exact spheres unless asked otherwise
      d->spheres_check->setChecked(false);
      d->radii_widget->fixed_edit->setText("2.8");
      d->ok_button->click();
    });
    QVERIFY(w().file_dock->file_tab->calculate());
    QVERIFY(answer.answered);
    const auto& cavity = w().settings_results->cavity;
    QVERIFY(cavity.domains);
    QCOMPARE(cavity.resolution, std::optional<int>(64));
    const int domains = cavity.domains->number;
    const int surface = cavity.surface_cavities->number;
    QVERIFY(domains > 0);
    QVERIFY(cavity.domains->squared_gyration_radii.has_value());
    QCOMPARE(cavity.domains->sphere_grid.spheres, std::optional<core::Spheres>(core::Spheres::grid));

    // A new window reads every cavity group back from the results file.
    fixture_.close();
    QVERIFY(fixture_.open());
    fixture_.file_list().add_file(path);
    const auto& reloaded = w().settings_results->cavity;
    QVERIFY(reloaded.domains && reloaded.surface_cavities && reloaded.center_cavities);
    QCOMPARE(reloaded.domains->number, domains);
    QCOMPARE(reloaded.surface_cavities->number, surface);
    QCOMPARE(tab().resolution, 64);
    QCOMPARE(tab().radii_table->item(1, 0)->text(), QString("2.80"));
    // The tab shows the mode of the results it shows.
    QCOMPARE(reloaded.domains->sphere_grid.mode(), core::Spheres::grid);
    QVERIFY(!tab().spheres_check->isChecked());
    QCOMPARE(tab().tree_list->domains_item->childCount(), domains);
    QVERIFY(tab().tree_list->isEnabled());
  }

  // The dialog's datasets beyond the shown structure go through the driver:
  // every frame of a trajectory is computed and stored, and the dialog then
  // shows them as calculated.
  void file_tab_computes_every_requested_dataset() {
    const std::string shown = open_sample("datasets");
    const std::string trajectory = dir("datasets") + "/trajectory.xyz";
    {
      // 27 atoms on a 3 A lattice in a 9 A cube, shifted per frame.
      std::ofstream out(trajectory);
      for (const double shift : {0.0, 0.4, 1.1}) {
        out << "27\nCUB 9.0\n";
        // i counts x fastest, then y, then z. For i = 14 and shift 0 this gives an O atom at 6, 3,
        // 3.5. Each row along x starts with Si, which makes 9 Si and 18 O, and the shift moves the
        // atoms along x only.
        for (int i = 0; i < 27; ++i)
          out << (i % 3 ? "O " : "Si ") << 3 * (i % 3) + shift << ' ' << 3 * (i / 3 % 3) << ' ' << 3 * (i / 9) + 0.5
              << '\n';
      }
    }
    ModalAnswer<dialogs::CalculationSettingsDialog> answer([](dialogs::CalculationSettingsDialog* d) {
      d->resolution_edit->setText("32");
      QTest::keyClick(d->resolution_edit, Qt::Key_Return);
      d->center_check->setChecked(true);
      d->radii_widget->fixed_edit->setText("1.5");
      d->ok_button->click();
    });
    // The request names frame 0 of the shown structure and, by -1, every frame of the trajectory.
    QVERIFY(w().file_dock->file_tab->calculate(std::map<std::string, std::vector<int>>{{shown, {0}}, {trajectory, {-1}}}));
    QVERIFY(answer.answered);
    // The shown structure's new results must reach the window as well, not just the files.
    QCOMPARE(w().settings_results->cavity.resolution, std::optional<int>(32));
    QVERIFY(w().settings_results->cavity.domains && w().settings_results->cavity.center_cavities);
    auto& driver = w().control->calculation;
    for (int frame = 0; frame < 3; ++frame) {
      // Both cavity kinds are asked for in every frame, so a run that stopped after the first
      // frame or skipped one kind is noticed.
      QVERIFY(driver.is_calculated(trajectory, frame, 32, true));
      QVERIFY(driver.is_calculated(trajectory, frame, 32, false, true));
    }
    // Results count for their own resolution only: 32 was computed, 64 was not.
    QVERIFY(!driver.is_calculated(trajectory, 0, 64));

    // Asked again, the dialog lists both kinds of the trajectory as calculated.
    QStringList cells;
    ModalAnswer<dialogs::CalculationSettingsDialog> look([&](dialogs::CalculationSettingsDialog* d) {
      d->resolution_edit->setText("32");
      QTest::keyClick(d->resolution_edit, Qt::Key_Return);
      // Columns 1 and 2 hold the times of the two cavity kinds, or "X" where a result is absent.
      for (int c = 1; c < 3; ++c) cells << d->dataset_table->item(0, c)->text();
      d->cancel_button->click();
    });
    // False is expected here, as the answer cancels the dialog after reading the cells.
    QVERIFY(!w().file_dock->file_tab->calculate(std::map<std::string, std::vector<int>>{{trajectory, {-1}}}));
    QVERIFY(look.answered);
    // Without this check an empty list would let the loop below pass without testing anything.
    QCOMPARE(cells.size(), 2);
    for (const auto& cell : cells) QVERIFY2(cell != "X" && !cell.isEmpty(), qPrintable(cell));
  }

  void cancel_leaves_results_file_untouched() {
    const std::string path = open_sample("cancel");
    type_resolution(64);
    QVERIFY(tab().calculate());
    const std::string before = read_bytes(results_of(path));
    const int domains = w().settings_results->cavity.domains->number;
    const QString radius = tab().radii_table->item(1, 0)->text();
    type_resolution(512);
    tab().radii_table->item(1, 0)->setText("1.90");
    QTimer cancel;
    cancel.setInterval(50);
    QElapsedTimer clock;
    connect(&cancel, &QTimer::timeout, [&] {
      for (auto* d : w().findChildren<dialogs::ProgressDialog*>())
        if (d->isVisible()) {
          cancel.stop();
          clock.start();
          for (auto* button : d->findChildren<QPushButton*>()) button->click();  // "Cancel"
        }
    });
    cancel.start();
    QVERIFY(!tab().calculate());
    QVERIFY(clock.isValid());
    // Stopped long before a resolution-512 run could have finished.
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(read_bytes(results_of(path)) == before);
    QCOMPARE(w().settings_results->cavity.domains->number, domains);
    QCOMPARE(w().settings_results->cavity.resolution, std::optional<int>(64));
    // Said in the log, and the fields show the parameters of the results shown.
    QCoreApplication::processEvents();
    const QString log = w().log_dock->log_tab->log_area->toPlainText();
    QVERIFY(log.trimmed().endsWith("Cavity calculation has been cancelled."));
    QCOMPARE(log.count("Cavity calculation has completed!"), 1);
    QCOMPARE(tab().resolution, 64);
    QCOMPARE(tab().resolution_edit->text(), QString("64"));
    QCOMPARE(tab().resolution_slider->value(), tabs::cavity::step_of_resolution(64));
    QCOMPARE(tab().radii_table->item(1, 0)->text(), radius);
  }

  // The same through the file tab's settings dialog.
  void cancel_from_the_settings_dialog_is_logged() {
    const std::string path = open_sample("cancel_dialog");
    type_resolution(64);
    QVERIFY(tab().calculate());
    const std::string before = read_bytes(results_of(path));
    ModalAnswer<dialogs::CalculationSettingsDialog> answer([](dialogs::CalculationSettingsDialog* d) {
      d->resolution_edit->setText("512");
      QTest::keyClick(d->resolution_edit, Qt::Key_Return);
      d->ok_button->click();
    });
    QTimer cancel;
    cancel.setInterval(50);
    connect(&cancel, &QTimer::timeout, [&] {
      for (auto* d : w().findChildren<dialogs::ProgressDialog*>())
        if (d->isVisible()) {
          cancel.stop();
          d->cancel_button->click();
        }
    });
    cancel.start();
    QVERIFY(!w().file_dock->file_tab->calculate());
    QVERIFY(answer.answered);
    QCoreApplication::processEvents();
    const QString log = w().log_dock->log_tab->log_area->toPlainText();
    QVERIFY2(log.trimmed().endsWith("Cavity calculation has been cancelled."), qPrintable(log.right(300)));
    QVERIFY(read_bytes(results_of(path)) == before);
    QCOMPARE(w().settings_results->cavity.resolution, std::optional<int>(64));
    QCOMPARE(tab().resolution_edit->text(), QString("64"));
  }

  void calculation_error_shows_the_error_box() {
    const std::string path = open_sample("error");
    ModalAnswer<dialogs::CalculationSettingsDialog> answer([](dialogs::CalculationSettingsDialog* d) {
      d->radii_widget->fixed_edit->setText("-1");  // a number, but no radius
      d->ok_button->click();
    });
    const QString told = message_box_text([&] {
      QVERIFY(!w().file_dock->file_tab->calculate());
      // Keeps the event loop running inside message_box_text(), so that a box appearing only after
      // calculate() has returned is still caught.
      QTest::qWait(300);
    });
    QVERIFY(answer.answered);
    QVERIFY2(!told.isEmpty(), "no error box");
    QVERIFY(!w().settings_results->cavity.domains);
    // The results file is there even though the calculation failed and left no domains in the
    // window.
    QVERIFY(fs::exists(results_of(path)));
  }
};

int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  // The default surface format has to be set before the application object is created, so that the
  // OpenGL contexts made later use it.
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  CavityPanelsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "cavity_panels_test.moc"
