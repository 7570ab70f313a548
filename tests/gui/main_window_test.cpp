// Drives the real main window: opening files through the file tab, the element
// dialog of cfg files, results-file creation and reload, refusals, selection,
// removal and export.
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <fstream>
#include <sstream>
#include <thread>

#include <vtkCamera.h>
#include <vtkRenderer.h>

#include "computation/rings.hpp"
#include "config/configuration.hpp"
#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"
#include "core/file.hpp"
#include "core/results_file.hpp"
#include <vtkLookupTable.h>

#include "config/parameter_configuration.hpp"
#include "gui/app/central_widget.hpp"
#include "gui/app/control.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/central_page.hpp"
#include "gui/dialogs/element_settings_dialog.hpp"
#include "gui/plots/pages/pdf_widget.hpp"
#include "gui/tabs/cavity_tab.hpp"
#include "gui/tabs/console_tab.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/log_tab.hpp"
#include "gui/tabs/pdf_tab.hpp"
#include "gui/tabs/ring_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"
#include "util/messages.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;

namespace {

void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// Three atoms in a cube of edge 10 (first line: atom count).
const std::string small_xyz = test_data("cube10_three_atoms.xyz");

// An executable shell script standing in for the results file checker.
std::string fake_checker(const std::string& directory, const std::string& body) {
  const std::string path = directory + "/fake-checker";
  write_text(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  MainWidget& w() { return fixture_.window(); }
  tabs::file::TreeList& list() { return fixture_.file_list(); }
  std::string dir(const std::string& name) { return fixture_.dir(name); }
  QString log_text() {
    QCoreApplication::processEvents();
    return w().log_dock->log_tab->log_area->toPlainText();
  }
  // With a structure shown: view, edit, atoms, PDF, ring and cavity docks on.
  bool analysis_docks_enabled() {
    for (int i = 1; i <= 6; ++i)
      if (!w().docks[i]->isEnabled()) return false;
    return true;
  }
  bool analysis_docks_disabled() {
    for (int i = 1; i <= 6; ++i)
      if (w().docks[i]->isEnabled()) return false;
    return true;
  }
  QString label() { return w().center->gl_stack->vtk_widget->datasetlabel->text(); }
  tabs::file::FileTab& file_tab() { return *w().file_dock->file_tab; }
  // Opens the path and answers the damaged-file box; its text, empty when none came.
  QString add_answering_damage_box(const std::string& path) {
    QString text;
    ModalAnswer<QMessageBox> box(
        [&text](QMessageBox* b) {
          if (b->windowTitle() == "Damaged results file") text = b->text();
          b->accept();
        },
        120000);
    list().add_file(path);
    return text;
  }
  QTreeWidgetItem* item_named(const QString& name) {
    for (int i = 0; i < list().topLevelItemCount(); ++i)
      if (list().topLevelItem(i)->text(0) == name) return list().topLevelItem(i);
    return nullptr;
  }
  void select_only(const QString& name) {
    list().clearSelection();
    QTreeWidgetItem* item = item_named(name);
    QVERIFY(item);
    item->setSelected(true);
  }

 private slots:
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void start_state() {
    QCOMPARE(w().windowTitle(), QString("VITREL (ver. 0.7.1)"));
    QVERIFY(w().file_dock->isEnabled());
    QVERIFY(w().log_dock->isEnabled());
    QVERIFY(analysis_docks_disabled());
    QVERIFY(!w().console_dock->isVisible());
    QVERIFY(!w().center->combo->isEnabled());
    QVERIFY(!w().save_action->isEnabled());
    QCOMPARE(label(), QString("No data loaded."));
    const QStringList titles{"3D View", "Coordination Number Histogram", "Bond Angle Histogram",
                             "Pair Distribution Function", "Ring Histogram", "Cavity Histogram",
                             "Pore Size Distribution", "Voronoi Volume Histogram", "Network Connectivity (Q^n)"};
    QCOMPARE(w().center->combo->count(), 9);
    for (int i = 0; i < 9; ++i) QCOMPARE(w().center->combo->itemText(i), titles[i]);
    QVERIFY(log_text().contains("Welcome to VITREL (ver. 0.7.1)!"));
    QCOMPARE(QString::fromStdString(w().settings_results->display_name()), QString("None"));
    // Without a structure: export does nothing, a background change touches only the view.
    w().export_data(core::io::structure_writers()[0]);
    w().on_background(Visualization::WHITE);
    w().on_style(Visualization::VDW);
    QVERIFY(w().list_settings_results.empty());
  }

  void loading_a_structure_turns_the_controls_on() {
    QVERIFY(w().diff_graph_action->isEnabled());
    for (QAction* action : {w().edit_atoms_action, w().edit_bonds_action, w().edit_polyhedron_action,
                            w().edit_cell_action})
      QVERIFY2(action->isEnabled(), qPrintable(action->text()));
    QVERIFY(w().console_dock->isEnabled());
    auto* model = qobject_cast<QStandardItemModel*>(w().center->combo->model());
    QVERIFY(model);

    // Loading a structure through the open path turns the docks, Save and the page selector on.
    const std::string path = copy_into(small_xyz, dir("off"), "glass.xyz");
    file_tab().open_files({QString::fromStdString(path)}, true);
    QCOMPARE(list().topLevelItemCount(), 1);
    QVERIFY(analysis_docks_enabled());
    QVERIFY(w().save_action->isEnabled());
    QVERIFY(w().console_dock->isEnabled());
    QVERIFY(w().center->combo->isEnabled());
    QVERIFY(model->item(PAGE_RING_HISTOGRAM)->isEnabled());
    // Save writes the drawing parameters beside the structure.
    QVERIFY(!fs::exists(dir("off") + "/glass.ini"));
    w().save_action->trigger();
    QVERIFY2(fs::exists(dir("off") + "/glass.ini"), qPrintable(log_text().right(300)));
  }

  void open_sample_creates_results_file() {
    const std::string path = copy_into(sample_data("a-SiO2_8268_mbuild.xyz"), dir("sample"), "a-SiO2_8268_mbuild.xyz");
    const std::string results = dir("sample") + "/a-SiO2_8268_mbuild.hdf5";
    QVERIFY(!fs::exists(results));
    list().add_file(path);

    QVERIFY(analysis_docks_enabled());
    QVERIFY(w().center->combo->isEnabled());
    QCOMPARE(label(), QString("a-SiO2_8268_mbuild.xyz"));
    QVERIFY(fs::exists(results));
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(list().topLevelItem(0)->text(0), QString("a-SiO2_8268_mbuild.xyz"));
    QCOMPARE(w().list_settings_results.size(), std::size_t{1});
    QCOMPARE(w().settings_results, w().list_settings_results.front());
    const int expected_atoms = std::stoi(read_text(path).substr(0, read_text(path).find('\n')));
    QCOMPARE(w().settings_results->atoms->number, expected_atoms);
    QVERIFY(w().settings_results->atoms->bonds().has_value());
    QCOMPARE(w().center->gl_stack->currentIndex(), static_cast<int>(PAGE_3D));
    const QString log = log_text();
    QVERIFY(log.contains("Structure data (a-SiO2_8268_mbuild.xyz) has opened."));
    QVERIFY(log.contains("A new HDF5 file has generated to save computed results."));
    QCOMPARE(config::config().recent_files.front(), path);

    // The results file holds the structure.
    core::ResultsFile stored(results, core::ResultsFile::Mode::Read);
    QVERIFY(stored.atoms);
    QCOMPARE(stored.atoms->number, expected_atoms);

    // The same base name from another directory is refused.
    const std::string other = copy_into(path, dir("sample2"), "a-SiO2_8268_mbuild.xyz");
    list().add_file(other);
    QCOMPARE(list().topLevelItemCount(), 1);
    QVERIFY(!fs::exists(dir("sample2") + "/a-SiO2_8268_mbuild.hdf5"));
    QVERIFY(log_text().contains("\"a-SiO2_8268_mbuild.xyz\" is not reloaded because it has been alreagy loaded."));
  }

  void multi_frame_file_refused() {
    const std::string path = copy_into(test_data("two_frames.xyz"), dir("frames"), "two_frames.xyz");
    list().add_file(path);
    QCOMPARE(list().topLevelItemCount(), 0);
    QVERIFY(w().list_settings_results.empty());
    QVERIFY(!fs::exists(dir("frames") + "/two_frames.hdf5"));
    QVERIFY(log_text().contains("ERROR"));
    QVERIFY(log_text().contains("VITREL (ver. 0.7.1) does not support multiple frame data!"));
    QVERIFY(analysis_docks_disabled());
  }

  void unknown_extension_throws_for_the_dialog_box() {
    write_text(dir("ext") + "/notes.txt", "hello\n");
    QVERIFY_THROWS_EXCEPTION(std::exception, list().add_file(dir("ext") + "/notes.txt"));
    QCOMPARE(list().topLevelItemCount(), 0);
  }

  void cfg_asks_for_elements() {
    const std::string path = copy_into(test_data("cube5.cfg"), dir("cfg"), "cube5.cfg");
    QStringList headers, counts;
    ModalAnswer<dialogs::ElementSettingsDialog> answer([&](dialogs::ElementSettingsDialog* dialog) {
      for (int r = 0; r < dialog->table->rowCount(); ++r) {
        headers << dialog->table->verticalHeaderItem(r)->text();
        counts << dialog->table->item(r, 1)->text();
      }
      dialog->table->item(0, 0)->setText("Si");
      dialog->table->item(1, 0)->setText("O");
      dialog->ok_button->click();
    });
    list().add_file(path);
    QVERIFY(answer.answered);
    // cube5.cfg: type 1 has one molecule, type 2 two.
    QCOMPARE(headers, (QStringList{"X1", "X2"}));
    QCOMPARE(counts, (QStringList{"1", "2"}));
    QCOMPARE(list().topLevelItemCount(), 1);
    const auto& atoms = *w().settings_results->atoms;
    QCOMPARE(atoms.number, 3);
    QCOMPARE(std::count(atoms.elements.begin(), atoms.elements.end(), "SI") +
                 std::count(atoms.elements.begin(), atoms.elements.end(), "Si"),
             1);
    QCOMPARE(read_text(dir("cfg") + "/cube5.elm"), std::string("Si\nO\n"));
    QVERIFY(fs::exists(dir("cfg") + "/cube5.hdf5"));
    QCOMPARE(label(), QString("cube5.cfg"));
  }

  void cfg_dialog_cancelled_leaves_no_entry() {
    const std::string path = copy_into(test_data("cube5.cfg"), dir("cancel"), "cube5.cfg");
    ModalAnswer<dialogs::ElementSettingsDialog> answer([](dialogs::ElementSettingsDialog* dialog) { dialog->reject(); });
    list().add_file(path);
    QVERIFY(answer.answered);
    QCOMPARE(list().topLevelItemCount(), 0);
    QVERIFY(w().list_settings_results.empty());
    QVERIFY(list().path_dict.empty());
    QVERIFY(!fs::exists(dir("cancel") + "/cube5.hdf5"));
    QVERIFY(!fs::exists(dir("cancel") + "/cube5.elm"));
    QVERIFY(log_text().contains("\"cube5.cfg\" is not loaded"));
    QVERIFY(analysis_docks_disabled());
    QCOMPARE(label(), QString("No data loaded."));
  }

  void cfg_with_element_file_asks_nothing() {
    const std::string path = copy_into(test_data("cube5.cfg"), dir("elm"), "cube5.cfg");
    copy_into(test_data("cube5.elm"), dir("elm"), "cube5.elm");
    ModalAnswer<dialogs::ElementSettingsDialog> answer([](dialogs::ElementSettingsDialog* dialog) { dialog->reject(); },
                                                       2000);
    list().add_file(path);
    QVERIFY(!answer.answered);
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(w().settings_results->atoms->number, 3);
    QVERIFY(log_text().contains("elm file was generated to save element data."));
  }

  // A results file the checker cannot read is kept under a new name, byte for
  // byte; the structure comes from its structure file with a new results file.
  void damaged_results_file_is_kept_aside() {
    const std::string path = copy_into(small_xyz, dir("broken"), "glass.xyz");
    const std::string results = dir("broken") + "/glass.hdf5";
    write_text(results, "not a results file\n");
    const QString text = add_answering_damage_box(path);
    QVERIFY(text.startsWith(QString::fromStdString("The results file \"" + results + "\" is damaged: reading it ended "
                                                   "with exit code 1")));
    const std::string kept = dir("broken") + "/glass.damaged-1.hdf5";
    QVERIFY(text.contains(QString::fromStdString("It is kept unchanged as \"" + kept + "\".")));
    QVERIFY(text.contains(QString::fromStdString("The structure is read from \"" + path + "\"")));
    QCOMPARE(read_text(kept), std::string("not a results file\n"));
    QVERIFY(log_text().contains("is damaged"));
    // Loaded from the structure file, with a new, readable results file.
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(w().settings_results->atoms->number, 3);
    QCOMPARE(label(), QString("glass.xyz"));
    QVERIFY(log_text().contains("A new HDF5 file has generated to save computed results."));
    core::ResultsFile fresh(results, core::ResultsFile::Mode::Read);
    QCOMPARE(fresh.atoms->number, 3);
  }

  // A real results file with its middle overwritten: the checker fails on it.
  void overwritten_results_file_is_kept_aside() {
    const std::string path = copy_into(small_xyz, dir("overwritten"), "glass.xyz");
    const std::string results = dir("overwritten") + "/glass.hdf5";
    {
      auto atoms = std::make_shared<core::Atoms>(core::File::open(path)->getatoms(0));
      core::ResultsFile(results, core::ResultsFile::Mode::Write, atoms).close();
    }
    std::string bytes = read_text(results);
    QVERIFY(bytes.size() > 4096);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 - 1024),
              bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 + 1024), '\0');
    std::ofstream(results, std::ios::binary | std::ios::trunc) << bytes;

    const QString text = add_answering_damage_box(path);
    QVERIFY2(text.contains("is damaged: reading it"), qPrintable(text));
    QCOMPARE(read_text(dir("overwritten") + "/glass.damaged-1.hdf5"), bytes);
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(w().settings_results->atoms->number, 3);
  }

  // A checker that crashes or hangs counts as a damaged file; each one kept
  // under the first free name.
  void crashing_or_hanging_checker_means_damaged() {
    const std::string folder = dir("crash");
    write_text(folder + "/glass.damaged-1.hdf5", "an earlier one\n");
    const std::string path = copy_into(small_xyz, folder, "glass.xyz");
    write_text(folder + "/glass.hdf5", "first\n");
    file_tab().results_checker = fake_checker(folder, "kill -SEGV $$");
    const QString text = add_answering_damage_box(path);
    QVERIFY2(text.contains("is damaged: reading it crashed (signal 11, Segmentation fault)."), qPrintable(text));
    QVERIFY(text.contains("glass.damaged-2.hdf5"));
    QCOMPARE(read_text(folder + "/glass.damaged-1.hdf5"), std::string("an earlier one\n"));
    QCOMPARE(read_text(folder + "/glass.damaged-2.hdf5"), std::string("first\n"));
    QCOMPARE(list().topLevelItemCount(), 1);

    // A hang is stopped at the time limit (15 s for a small file).
    const std::string other = copy_into(small_xyz, folder, "other.xyz");
    write_text(folder + "/other.hdf5", "second\n");
    file_tab().results_checker = fake_checker(folder, "sleep 120");
    QElapsedTimer clock;
    clock.start();
    const QString hang = add_answering_damage_box(other);
    QVERIFY2(hang.contains("is damaged: reading it did not finish within 15 s and was stopped."), qPrintable(hang));
    QVERIFY(clock.elapsed() < 60000);
    QCOMPARE(read_text(folder + "/other.damaged-1.hdf5"), std::string("second\n"));
    QCOMPARE(list().topLevelItemCount(), 2);
  }

  // Opening a damaged results file itself: kept aside, nothing loaded.
  void damaged_results_file_opened_directly() {
    const std::string results = dir("direct") + "/glass.hdf5";
    write_text(results, "not a results file\n");
    const QString text = add_answering_damage_box(results);
    QVERIFY(text.contains("Open the structure file"));
    QCOMPARE(read_text(dir("direct") + "/glass.damaged-1.hdf5"), std::string("not a results file\n"));
    QVERIFY(!fs::exists(results));
    QCOMPARE(list().topLevelItemCount(), 0);
  }

  // The checker passes the file but it cannot be read here: as before, the
  // structure is not loaded and the file is left alone.
  void unreadable_results_file_leaves_no_entry() {
    const std::string path = copy_into(small_xyz, dir("unreadable"), "glass.xyz");
    write_text(dir("unreadable") + "/glass.hdf5", "not a results file\n");
    file_tab().results_checker = fake_checker(dir("unreadable"), "exit 0");
    QVERIFY(add_answering_damage_box(path).isEmpty());
    QCOMPARE(list().topLevelItemCount(), 0);
    QVERIFY(w().list_settings_results.empty());
    QVERIFY(log_text().contains("Could not load the results file"));
    QCOMPARE(read_text(dir("unreadable") + "/glass.hdf5"), std::string("not a results file\n"));
  }

  // Without the checker the file is read here, with a warning.
  void missing_checker_reads_in_process() {
    const std::string path = copy_into(small_xyz, dir("nochecker"), "glass.xyz");
    write_text(dir("nochecker") + "/glass.hdf5", "not a results file\n");
    file_tab().results_checker = dir("nochecker") + "/no-such-checker";
    QVERIFY(add_answering_damage_box(path).isEmpty());
    const QString log = log_text();
    QVERIFY(log.contains("WARNING"));
    QVERIFY(log.contains(QString::fromStdString("The results file checker \"" + dir("nochecker") +
                                                "/no-such-checker\" could not be started")));
    QVERIFY(log.contains("Could not load the results file"));
    QVERIFY(!fs::exists(dir("nochecker") + "/glass.damaged-1.hdf5"));
  }

  // r max in the PDF tab: pairs only up to it, said in the log; a text that
  // is not a number is refused and the result stays.
  void pdf_tab_rmax_cuts_the_pair_distances() {
    const std::string path = copy_into(small_xyz, dir("rmax"), "glass.xyz");
    list().add_file(path);
    auto* tab = w().pdf_dock->pdf_tab;
    tab->rmax_field->setText("2.0");
    QTest::mouseClick(tab->calculate_button, Qt::LeftButton);
    QVERIFY(w().settings_results->pdf);
    const auto& pdf = *w().settings_results->pdf;
    QCOMPARE(pdf.r.size(), std::size_t{41});  // floor(2.0 / 0.05) + 1
    QVERIFY(pdf.rmax && *pdf.rmax == 2.0);
    QVERIFY(log_text().contains("pairs up to r max 2.0: S(Q) from a truncated g(r)"));
    {
      ModalAnswer<QMessageBox> ok([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
      tab->rmax_field->setText("two");
      QTest::mouseClick(tab->calculate_button, Qt::LeftButton);
      QVERIFY(ok.answered);
    }
    QVERIFY(log_text().contains("r max must be a number, not \"two\"."));
    QCOMPARE(w().settings_results->pdf->r.size(), std::size_t{41});
    tab->refresh();
    QVERIFY(tab->rmax_field->text().isEmpty());
  }

  // A results file this process wrote is not checked again until it changes.
  void own_results_file_is_not_checked_again() {
    const std::string folder = dir("own");
    const std::string path = copy_into(small_xyz, folder, "glass.xyz");
    list().add_file(path);  // writes glass.hdf5
    QTest::mouseClick(w().pdf_dock->pdf_tab->calculate_button, Qt::LeftButton);  // and its pdf group
    QVERIFY(w().settings_results->pdf);
    select_only("glass.xyz");
    file_tab().remove_button->click();
    // Every check would now fail.
    file_tab().results_checker = fake_checker(folder, "exit 1");
    QVERIFY(add_answering_damage_box(path).isEmpty());
    QCOMPARE(list().topLevelItemCount(), 1);
    QVERIFY(log_text().contains("The HDF5 file (previous compution results) has loaded."));
    QVERIFY(w().settings_results->pdf);
    select_only("glass.xyz");
    file_tab().remove_button->click();
    // Changed behind the program's back: checked again.
    std::ofstream(folder + "/glass.hdf5", std::ios::binary | std::ios::app) << "tail";
    QVERIFY(!add_answering_damage_box(path).isEmpty());
    QVERIFY(fs::exists(folder + "/glass.damaged-1.hdf5"));
  }

  void results_reloaded_on_second_open() {
    const std::string path = copy_into(small_xyz, dir("reload"), "glass.xyz");
    const std::string results = dir("reload") + "/glass.hdf5";
    list().add_file(path);
    QVERIFY(fs::exists(results));
    QVERIFY(!w().settings_results->pdf);
    QVERIFY(!w().settings_results->ring.any());

    // Analyses store their groups; a second session reloads every one of them.
    core::PdfGroup pdf;
    pdf.dr = 0.5;
    pdf.dq = 0.25;
    pdf.qmin = 1;
    pdf.qmax = 2;
    pdf.r = {0.5, 1.0};
    pdf.q = {1.0, 2.0};
    pdf.partial_gr = {2, 3, {0.0, 1.5, 0.0, 1.5, 0.0, 1.5}};  // pairs O-O, O-Si, Si-Si
    pdf.partial_sq = {2, 3, {1.0, 0.9, 1.0, 0.9, 1.0, 0.9}};
    pdf.gr_neutron = pdf.Gr_neutron = pdf.Tr_neutron = pdf.Nr_neutron = {0.0, 1.5};
    pdf.sq_neutron = pdf.sq_xray = {1.0, 0.9};
    const auto& atoms = *w().settings_results->atoms;
    core::save_pdf(results, atoms, pdf);
    core::replace_rings(results, atoms, "rings_guttman", {{0, 1, 2}});

    select_only("glass.xyz");
    w().file_dock->file_tab->remove_button->click();
    QCOMPARE(list().topLevelItemCount(), 0);

    list().add_file(path);
    QCOMPARE(list().topLevelItemCount(), 1);
    QVERIFY(log_text().contains("The HDF5 file (previous compution results) has loaded."));
    const auto& sr = *w().settings_results;
    QCOMPARE(sr.atoms->number, 3);
    QCOMPARE(sr.filepath.value(), path);
    QVERIFY(sr.version.has_value());
    QVERIFY(sr.pdf);
    QCOMPARE(sr.pdf->r, (std::vector<double>{0.5, 1.0}));
    QCOMPARE(sr.pdf->dq, 0.25);
    QVERIFY(sr.ring.guttman_ring);
    QVERIFY(!sr.ring.king_ring && !sr.ring.primitive_ring);
    QCOMPARE(sr.ring.guttman_ring->rings.size(), std::size_t{1});
    QCOMPARE(sr.ring.guttman_ring->rings[0].indexes, (std::vector<int>{0, 1, 2}));
    QVERIFY(!sr.coord_num && !sr.bond_angle && !sr.tetrahedra && !sr.cavity.domains);
  }

  void results_file_as_input() {
    const std::string path = copy_into(small_xyz, dir("h5"), "glass.xyz");
    const std::string original = read_text(path);
    list().add_file(path);
    select_only("glass.xyz");
    w().file_dock->file_tab->remove_button->click();
    fs::remove(path);

    list().add_file(dir("h5") + "/glass.hdf5");
    QCOMPARE(read_text(path), original);
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(list().topLevelItem(0)->text(0), QString("glass.xyz"));
    const QString log = log_text();
    QVERIFY(log.contains(QString::fromStdString("Using the hdf file, generated \"" + path + "\".")));
    QVERIFY(log.contains("The HDF5 file (previous compution results) has loaded."));
  }

  void selection_and_removal() {
    const std::string a = copy_into(small_xyz, dir("two"), "A.xyz");
    const std::string b = copy_into(small_xyz, dir("two"), "B.xyz");
    list().add_file(a);
    list().add_file(b);
    QCOMPARE(list().topLevelItemCount(), 2);
    QCOMPARE(w().settings_results, w().list_settings_results[1]);
    QCOMPARE(label(), QString("B.xyz"));

    // Leaving a structure stores its camera.
    vtkCamera* camera = w().vis->render->GetActiveCamera();
    camera->SetPosition(1.0, 2.0, 30.0);
    select_only("A.xyz");
    QCOMPARE(w().settings_results, w().list_settings_results[0]);
    QCOMPARE(label(), QString("A.xyz"));
    QVERIFY(log_text().contains("\"A.xyz\" is selected."));
    QVERIFY(w().file_dock->file_tab->remove_button->isEnabled());
    const auto& stored = w().list_settings_results[1]->vis_settings.camera_position;
    QVERIFY(stored.has_value());
    QCOMPARE((*stored)[2], 30.0);

    // Coming back to B restores its camera.
    select_only("B.xyz");
    double position[3];
    w().vis->render->GetActiveCamera()->GetPosition(position);
    QCOMPARE(position[2], 30.0);
    select_only("A.xyz");

    // With two items selected the last one selected stays current.
    item_named("B.xyz")->setSelected(true);
    QCOMPARE(w().settings_results, w().list_settings_results[1]);

    // Removing A (first selected) leaves B current, positions renumbered.
    select_only("A.xyz");
    w().file_dock->file_tab->remove_button->click();
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(list().topLevelItem(0)->text(0), QString("B.xyz"));
    QCOMPARE(w().list_settings_results.size(), std::size_t{1});
    QCOMPARE(list().path_id_dict.at("B.xyz"), 0);
    QVERIFY(!list().path_dict.count("A.xyz"));
    QCOMPARE(w().settings_results->display_name(), std::string("B.xyz"));

    // Removing the last one returns to the empty state.
    select_only("B.xyz");
    w().file_dock->file_tab->remove_button->click();
    QCOMPARE(list().topLevelItemCount(), 0);
    QVERIFY(w().list_settings_results.empty());
    QVERIFY(!w().settings_results->atoms);
    QVERIFY(analysis_docks_disabled());
    QVERIFY(!w().center->combo->isEnabled());
    QCOMPARE(w().center->gl_stack->currentIndex(), static_cast<int>(PAGE_3D));
    QVERIFY(!w().file_dock->file_tab->remove_button->isEnabled());
    QCOMPARE(label(), QString("No data loaded."));
  }

  void guessed_cell_question() {
    write_text(dir("nocell") + "/nocell.xyz", "3\n\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 0\n");
    QString title, text;
    ModalAnswer<QMessageBox> no([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      box->button(QMessageBox::No)->click();
    });
    list().add_file(dir("nocell") + "/nocell.xyz");
    QVERIFY(no.answered);
    QCOMPARE(title, QString("Missing cell shape description"));
    QVERIFY(text.startsWith("This file does not contain information about the cell shape. Should Porelab use an "
                            "orthorhombic shape?"));
    // Listed, but not drawn, not current, nothing to compute on.
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(label(), QString("No data loaded."));
    QVERIFY(!w().settings_results->atoms);
    QVERIFY(!w().pdf_dock->pdf_tab->calculate_button->isEnabled());
    QVERIFY(analysis_docks_disabled());
    QVERIFY(w().file_dock->file_tab->guessed_volumes_for.empty());

    write_text(dir("nocell") + "/yes.xyz", "3\n\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 0\n");
    ModalAnswer<QMessageBox> yes([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    list().add_file(dir("nocell") + "/yes.xyz");
    QVERIFY(yes.answered);
    QCOMPARE(label(), QString("yes.xyz"));
    QCOMPARE(w().file_dock->file_tab->guessed_volumes_for.size(), std::size_t{1});
    // An accepted cell is not asked about again.
    ModalAnswer<QMessageBox> none([](QMessageBox* box) { box->reject(); }, 1000);
    select_only("yes.xyz");
    QVERIFY(!none.answered);
  }

  // After "No", what is current, drawn and computed stays one structure; the
  // declined one is asked about again when selected.
  void declined_cell_keeps_the_shown_structure() {
    const std::string shown = copy_into(small_xyz, dir("declined"), "shown.xyz");
    list().add_file(shown);
    const SettingsResultsPtr shown_sr = w().settings_results;
    write_text(dir("declined") + "/nocell.xyz", "3\n\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 0\n");
    auto expect_shown = [&] {
      QCOMPARE(w().settings_results, shown_sr);
      QCOMPARE(list().settings_results, shown_sr);
      QCOMPARE(label(), QString("shown.xyz"));
      QCOMPARE(static_cast<int>(w().vis->vtk_atoms.size()), shown_sr->atoms->number);
      QCOMPARE(w().pdf_dock->pdf_tab->settings_results, shown_sr);
      QCOMPARE(w().center->gl_stack->pdf_widget->settings_results, shown_sr);
    };
    {
      ModalAnswer<QMessageBox> no([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
      list().add_file(dir("declined") + "/nocell.xyz");
      QVERIFY(no.answered);
    }
    QCOMPARE(list().topLevelItemCount(), 2);
    expect_shown();
    QVERIFY(log_text().contains("\"nocell.xyz\" is listed but not shown"));

    // "Calculate and Plot" computes on the structure on show.
    QTest::mouseClick(w().pdf_dock->pdf_tab->calculate_button, Qt::LeftButton);
    QVERIFY(shown_sr->pdf);
    QVERIFY(!w().list_settings_results[1]->pdf);
    QCOMPARE(w().center->gl_stack->pdf_widget->dataset_label->text(), QString("shown.xyz"));

    // Selecting it asks again; "No" leaves everything on the shown structure.
    {
      ModalAnswer<QMessageBox> no([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
      select_only("nocell.xyz");
      QVERIFY(no.answered);
    }
    expect_shown();
    QCOMPARE(list().selectedItems().size(), 1);
    QCOMPARE(list().selectedItems().front()->text(0), QString("shown.xyz"));
    // "Yes" shows it.
    {
      ModalAnswer<QMessageBox> yes([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
      select_only("nocell.xyz");
      QVERIFY(yes.answered);
    }
    QCOMPARE(w().settings_results, w().list_settings_results[1]);
    QCOMPARE(label(), QString("nocell.xyz"));
    QCOMPARE(w().pdf_dock->pdf_tab->settings_results, w().list_settings_results[1]);
  }

  // The window announces the current structure once; every page, tab and the
  // scene builder follow it when the selection changes.
  void pages_and_tabs_follow_the_current_structure() {
    list().add_file(copy_into(small_xyz, dir("follow"), "first.xyz"));
    list().add_file(copy_into(small_xyz, dir("follow"), "second.xyz"));
    QCOMPARE(list().topLevelItemCount(), 2);
    for (const QString name : {"first.xyz", "second.xyz", "first.xyz"}) {
      select_only(name);
      const SettingsResultsPtr sr = w().settings_results;
      QCOMPARE(QString::fromStdString(sr->display_name()), name);
      for (int page = 0; page < static_cast<int>(page_count); ++page)
        QVERIFY2(w().center->gl_stack->page_widgets[page]->settings_results == sr, pages()[page].title);
      QCOMPARE(w().edit_dock->settings_results, sr);
      QCOMPARE(w().edit_dock->edit_tab->settings_results, sr);
      QCOMPARE(w().view_dock->view_tab->settings_results, sr);
      QCOMPARE(w().ring_dock->ring_tab->settings_results, sr);
      QCOMPARE(w().cavity_dock->cavity_tab->settings_results, sr);
      QCOMPARE(w().pdf_dock->pdf_tab->settings_results, sr);
      QCOMPARE(w().vis->settings_results, sr);
      QCOMPARE(w().control->settings_results, sr);
      QCOMPARE(label(), name);
    }
  }

  // The colours saved beside a structure are drawn when it is first shown:
  // the tabs prepare its drawing parameters before the 3D page draws.
  void saved_colours_are_drawn_at_first_show() {
    const std::string path = copy_into(small_xyz, dir("colours"), "glass.xyz");
    config::ParameterConfiguration saved(dir("colours") + "/glass.ini");
    saved.init_atoms();
    saved.init_bonds();
    saved.init_polyhedron();
    saved.atoms->elems_color["Si"] = {255, 0, 0};
    saved.write();
    list().add_file(path);
    double rgba[4];
    w().vis->lut->GetTableValue(14, rgba);
    QCOMPARE(rgba[0], 1.0);
    QCOMPARE(rgba[1], 0.0);
    QCOMPARE(rgba[2], 0.0);
  }

  // Removing the shown structure never draws a declined one unasked.
  void removal_skips_a_declined_structure() {
    write_text(dir("skip") + "/nocell.xyz", "3\n\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 0\n");
    {
      ModalAnswer<QMessageBox> no([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
      list().add_file(dir("skip") + "/nocell.xyz");
      QVERIFY(no.answered);
    }
    list().add_file(copy_into(small_xyz, dir("skip"), "shown.xyz"));
    QCOMPARE(label(), QString("shown.xyz"));
    ModalAnswer<QMessageBox> none([](QMessageBox* box) { box->reject(); }, 1000);
    select_only("shown.xyz");
    file_tab().remove_button->click();
    QVERIFY(!none.answered);
    QCOMPARE(list().topLevelItemCount(), 1);
    QVERIFY(!w().settings_results->atoms);
    QCOMPARE(label(), QString("No data loaded."));
    QVERIFY(analysis_docks_disabled());
    QVERIFY(!w().center->combo->isEnabled());
  }

  void export_writes_readable_files() {
    const std::string path = copy_into(small_xyz, dir("export"), "glass.xyz");
    list().add_file(path);
    const auto& atoms = *w().settings_results->atoms;

    const auto& writers = core::io::structure_writers();
    QCOMPARE(w().export_actions.size(), writers.size());
    w().write_structure(*core::io::writer_for_path("out.xyz"), dir("export") + "/out.xyz");
    auto xyz = core::File::open(dir("export") + "/out.xyz");
    const core::Atoms back = xyz->getatoms(0);
    QCOMPARE(back.number, atoms.number);
    QCOMPARE(back.elements, atoms.elements);

    w().write_structure(*core::io::writer_for_path("out.cfg"), dir("export") + "/out.cfg");
    auto cfg = core::File::open(dir("export") + "/out.cfg");
    QCOMPARE(cfg->info().nmol_types.value_or(0), static_cast<int>(atoms.numbers.size()));

    // Every other format of the menu reads back with the atoms and cell volume.
    for (const auto& writer : writers.subspan(2)) {
      const std::string out = dir("export") + "/out" + std::string(writer.extensions[0]);
      w().write_structure(writer, out);
      auto reader = core::File::open(out);
      const auto guess = reader->guess_type_symbols();
      const core::Atoms read = reader->getatoms(0, guess ? std::optional(guess->symbols) : std::nullopt);
      QCOMPARE(read.number, atoms.number);
      QCOMPARE(read.elements_count, atoms.elements_count);
      QVERIFY(std::abs(*read.volume->cell_volume() - *atoms.volume->cell_volume()) < 1e-9 * *atoms.volume->cell_volume());
    }

    QVERIFY_THROWS_EXCEPTION(std::exception, w().write_structure(*core::io::writer_for_path("out.xyz"),
                                                                 dir("export") + "/missing/dir/out.xyz"));
  }

  void error_box_from_worker_thread() {
    QString title, text;
    ModalAnswer<QMessageBox> answer([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      box->accept();
    });
    std::thread worker([] { util::messages::error("worker failed"); });
    worker.join();
    QTRY_VERIFY(answer.answered);
    QCOMPARE(title, QString("Information"));
    QCOMPARE(text, QString("worker failed"));
  }

  void page_selection_raises_docks() {
    const std::string path = copy_into(small_xyz, dir("pages"), "glass.xyz");
    list().add_file(path);
    w().on_combo(PAGE_CAVITY_HISTOGRAM);
    QCOMPARE(w().center->gl_stack->currentIndex(), static_cast<int>(PAGE_CAVITY_HISTOGRAM));
    w().update_pdf(w().settings_results, true);
    QCOMPARE(w().center->gl_stack->currentIndex(), static_cast<int>(PAGE_PDF));
    QCOMPARE(w().center->combo->currentText(), QString("Pair Distribution Function"));
    // The "pdf" entry is listed under the structure's item.
    QCOMPARE(list().topLevelItem(0)->childCount(), 1);
    QCOMPARE(list().topLevelItem(0)->child(0)->text(0), QString("pdf"));
  }

  void drag_and_drop() {
    const std::string path = copy_into(small_xyz, dir("drop"), "dropped.xyz");
    QWidget* viewport = list().viewport();
    QMimeData missing;
    missing.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir("drop") + "/missing.xyz")),
                     QUrl("https://example.org/remote.xyz")});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &missing, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &refused);
    QVERIFY(!refused.isAccepted());

    QMimeData data;
    data.setUrls({QUrl("https://example.org/remote.xyz"), QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &drop);
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(list().topLevelItem(0)->text(0), QString("dropped.xyz"));
    QVERIFY(fs::exists(dir("drop") + "/dropped.hdf5"));
    QVERIFY(!w().save_action->isEnabled());  // only the open dialog enables saving
  }

  void view_toggles() {
    QAction* log_toggle = w().view_actions[6];
    QCOMPARE(log_toggle->text(), QString("Log"));
    QVERIFY(!log_toggle->isChecked());
    log_toggle->setChecked(true);
    log_toggle->setChecked(false);
    QVERIFY(!w().log_dock->isVisible());
    QVERIFY(!w().console_dock->isVisible());
    QAction* console_toggle = w().view_actions[7];
    console_toggle->setChecked(true);
    QVERIFY(w().console_dock->isVisible());
    QVERIFY(!w().log_dock->isVisible());
  }
};

int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
