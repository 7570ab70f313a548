// Drives the real main window: opening files through the file tab, the element
// dialog of cfg files, results-file creation and reload, refusals, selection,
// removal and export.
#include <QComboBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QStandardItemModel>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <vtkCamera.h>
#include <vtkRenderer.h>

#include "computation/pair_distribution.hpp"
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
#include "gui/app/status_bar.hpp"
#include "gui/tabs/edit/atoms_widget.hpp"
#include "gui/tabs/edit/slider_field.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/log_tab.hpp"
#include "gui/tabs/pdf_tab.hpp"
#include "gui/tabs/ring_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "../unit/read_only_folder.hpp"
#include "core/hdf5.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"
#include "pipeline/results_location.hpp"
#include "util/messages.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;

namespace {

// Creates missing parent directories and replaces an existing file. The stream is a temporary that
// closes at the end of the statement, so the text is on disk when the function returns.
void write_text(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// Three atoms in a cube of edge 10 (first line: atom count).
const std::string small_xyz = test_data("cube10_three_atoms.xyz");

// An executable shell script standing in for the results file checker.
std::string fake_checker(const std::string& directory, const std::string& body) {
  // The name is fixed, so a second call for the same directory replaces the first script. The
  // execute permission is needed because the script is started as a program.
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
  // Handles pending events first, so that messages still queued for the log page are in the text
  // when it is read.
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
  // Not the opposite of the check above: with some docks on and some off both return false, so a
  // half-finished switch fails either way.
  bool analysis_docks_disabled() {
    for (int i = 1; i <= 6; ++i)
      if (w().docks[i]->isEnabled()) return false;
    return true;
  }
  QString label() { return w().center->gl_stack->vtk_widget->datasetlabel->text(); }
  tabs::file::FileTab& file_tab() { return *w().file_dock->file_tab; }
  // Opens the path and answers the damaged-file box; its text, empty when none came.
  QString add_answering_damage_box(const std::string& path) {
    // Stays empty when a box with another title came, as that one is accepted without noting its
    // text. An empty return thus means no damage report, not that there was no box.
    QString text;
    ModalAnswer<QMessageBox> box(
        [&text](QMessageBox* b) {
          if (b->windowTitle() == "Damaged results file") text = b->text();
          b->accept();
        },
        120000);
    // The answer object has to exist before this call, which blocks while a box is open. The long
    // limit leaves room for a checker that runs until it is stopped.
    list().add_file(path);
    return text;
  }
  // Searches only the top level, where the structures are; their results are child items. Gives
  // null when the name is not listed.
  QTreeWidgetItem* item_named(const QString& name) {
    for (int i = 0; i < list().topLevelItemCount(); ++i)
      if (list().topLevelItem(i)->text(0) == name) return list().topLevelItem(i);
    return nullptr;
  }
  // Clearing first leaves exactly one item selected. Selecting runs the window's own handlers, so
  // this can change the shown structure or open a question box. A failed check in here ends only
  // this helper, not the calling test.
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
                             "Network Connectivity", "Voronoi Volumes", "Pore Size Distribution"};
    QCOMPARE(w().center->combo->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i) QCOMPARE(w().center->combo->itemText(i), titles[i]);
    QVERIFY(log_text().contains("Welcome to VITREL (ver. 0.7.1)!"));
    QCOMPARE(QString::fromStdString(w().settings_results->display_name()), QString("None"));
    // Without a structure: export does nothing, a background change touches only the view.
    w().export_data(core::io::structure_writers()[0]);
    w().on_background(Visualization::WHITE);
    w().on_style(Visualization::VDW);
    QVERIFY(w().list_settings_results.empty());
  }

  void loading_a_structure_turns_the_controls_on() {
    // What needs a structure waits for one.
    const std::initializer_list<QAction*> needing{w().diff_graph_action, w().edit_atoms_action, w().edit_bonds_action,
                                                  w().edit_polyhedron_action, w().edit_cell_action};
    for (QAction* action : needing) QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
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
    for (QAction* action : needing) QVERIFY2(action->isEnabled(), qPrintable(action->text()));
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
    QVERIFY(log.contains("Structure data (a-SiO2_8268_mbuild.xyz) has been opened."));
    QVERIFY(log.contains(QString::fromStdString("A new HDF5 file \"" + results +
                                                "\" was written to keep the computed results.")));
    QCOMPARE(config::config().recent_files.front(), path);

    // The results file holds the structure.
    core::ResultsFile stored(results, core::ResultsFile::Mode::Read);
    QVERIFY(stored.atoms);
    QCOMPARE(stored.atoms->number, expected_atoms);

    // The same file again, by another spelling of its path, is refused.
    list().add_file(dir("sample2") + "/../sample/./a-SiO2_8268_mbuild.xyz");
    QCOMPARE(list().topLevelItemCount(), 1);
    QVERIFY(log_text().contains("\"a-SiO2_8268_mbuild.xyz\" is not reloaded because it has already been loaded."));
  }

  // Files are told apart by their path, not their name: one name in two
  // folders gives two entries, the second named with its folder, each with
  // its full path as tooltip, each with its own structure and results file.
  void one_name_in_two_folders_loads_both() {
    const std::string here = copy_into(small_xyz, dir("."), "x.xyz");
    const std::string other = dir("other") + "/x.xyz";
    write_text(other, "2\nCUB 10.0\nSi 0.0 0.0 0.0\nO 1.6 0.0 0.0\n");
    list().add_file(here);
    list().add_file(other);
    QCOMPARE(list().topLevelItemCount(), 2);
    QCOMPARE(list().topLevelItem(0)->text(0), QString("x.xyz"));
    QCOMPARE(list().topLevelItem(1)->text(0), QString::fromUtf8("x.xyz \u2014 other/"));
    QCOMPARE(list().topLevelItem(0)->toolTip(0), QString::fromStdString(fs::canonical(here).string()));
    QCOMPARE(list().topLevelItem(1)->toolTip(0), QString::fromStdString(fs::canonical(other).string()));
    QVERIFY(fs::exists(dir("other") + "/x.hdf5"));
    QCOMPARE(w().list_settings_results.size(), std::size_t{2});
    QCOMPARE(w().list_settings_results[0]->atoms->number, 3);
    QCOMPARE(w().list_settings_results[1]->atoms->number, 2);

    // Selecting either entry shows its own structure; removing one keeps the other.
    select_only(QString::fromUtf8("x.xyz \u2014 other/"));
    QCOMPARE(w().settings_results->atoms->number, 2);
    select_only("x.xyz");
    QCOMPARE(w().settings_results->atoms->number, 3);
    file_tab().remove_button->click();
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(w().settings_results->atoms->number, 2);
    // The name is free again: a third folder's x.xyz is listed by its name.
    const std::string third = copy_into(small_xyz, dir("third"), "x.xyz");
    list().add_file(third);
    QCOMPARE(list().topLevelItem(1)->text(0), QString("x.xyz"));
  }

  // A trajectory opens at frame 0; the frame box reads another frame (its
  // own results file only when something is saved), and with the tick the
  // PDF is the mean over every frame, stored with frame 0's results.
  void trajectory_steps_through_frames() {
    std::string text;
    const double shifts[] = {0.0, 0.4, 0.9};
    for (double shift : shifts)
      text += fmt::format("3\nORT 10 10 10\nSi 1 1 1\nO {} 1 1\nO 1 {} 4\n", 2.6 + shift, 2.6 - shift);
    const std::string path = dir("traj") + "/traj.xyz";
    write_text(path, text);
    list().add_file(path);
    QCOMPARE(list().topLevelItemCount(), 1);
    QVERIFY(fs::exists(dir("traj") + "/traj.hdf5"));
    QVERIFY(!file_tab().frame_row->isHidden());
    QCOMPARE(file_tab().frame_box->maximum(), 2);
    QCOMPARE(label(), QString("traj.xyz (frame 0)"));

    file_tab().frame_box->setValue(2);
    const auto& shown = *w().list_settings_results.at(0);
    QCOMPARE(shown.frame_index, 2);
    QCOMPARE(w().settings_results.get(), &shown);
    QCOMPARE(shown.atoms->positions(1, 0), 3.5);  // frame 2's second atom
    QCOMPARE(label(), QString("traj.xyz (frame 2)"));
    QCOMPARE(file_tab().frame_slider->value(), 2);
    // The status bar names the frame as the frame box counts it.
    QCOMPARE(w().status_bar->structure_label->text(), QString("traj.xyz (frame 2)"));
    QCOMPARE(w().status_bar->atoms_label->text(), QString("3 atoms"));
    QVERIFY(!fs::exists(dir("traj") + "/traj.frame2.hdf5"));
    QVERIFY(log_text().contains("Frame 2 of \"traj.xyz\" is shown"));

    // The shown frame's own analysis goes to its own file; frame 0's file keeps its structure.
    QTest::mouseClick(w().pdf_dock->pdf_tab->calculate_button, Qt::LeftButton);
    {
      core::ResultsFile own(dir("traj") + "/traj.frame2.hdf5", core::ResultsFile::Mode::Read);
      QVERIFY(own.analyses.get<core::StoredPdf>());
      QCOMPARE(own.atoms->positions(1, 0), 3.5);
    }

    file_tab().over_all_frames->setChecked(true);
    QTest::mouseClick(w().pdf_dock->pdf_tab->calculate_button, Qt::LeftButton);
    core::ResultsFile first(dir("traj") + "/traj.hdf5", core::ResultsFile::Mode::Read);
    QCOMPARE(first.atoms->positions(1, 0), 2.6);
    const auto& over = first.analyses.get<core::StoredPdfFrames>();
    QVERIFY(over);
    QCOMPARE(over->frames, (std::vector<std::int64_t>{0, 1, 2}));
    // The mean is that of the three frames computed one by one.
    auto reader = core::File::open(path);
    std::vector<std::vector<double>> sq;
    for (int f = 0; f < 3; ++f) {
      core::Atoms atoms = reader->getatoms(f);
      sq.push_back(computation::calculate_pdf(atoms).sq_neutron);
    }
    const auto& mean = over->mean.sq_neutron;
    QCOMPARE(mean.size(), sq[0].size());
    for (std::size_t k = 0; k < mean.size(); k += 37)
      QVERIFY(std::abs(mean[k] - (sq[0][k] + sq[1][k] + sq[2][k]) / 3) < 1e-12);
    QCOMPARE(w().settings_results->pdf->sq_neutron, mean);  // the page shows the mean
  }

  // Here add_file throws instead of logging, so its caller has to catch. The file is really
  // written first, which makes the extension and not a missing file the cause.
  void unknown_extension_throws_for_the_dialog_box() {
    write_text(dir("ext") + "/notes.txt", "hello\n");
    QVERIFY_THROWS_EXCEPTION(std::exception, list().add_file(dir("ext") + "/notes.txt"));
    QCOMPARE(list().topLevelItemCount(), 0);
  }

  // Every file that cannot be read gets one warning box naming it and the
  // reason, whether the reader fails at once or on the worker; the log keeps
  // the detail and nothing is listed.
  void refused_files_get_a_warning_box() {
    struct Case {
      const char* name;
      std::string content;
      const char* reason;  // part of the box's text
    };
    const Case cases[] = {
        {"garbage.xyz", std::string("\x89PNG\r\n\x1a\n\x00\x01binary", 18), "Cannot read file info."},
        {"short.xyz", "5\nCUB 10.0\nSi 1 1 1\nO 2 2 2\n", "announces 5 atoms, but the file ends after 2 atom lines"},
        {"notes.txt", "hello\n", "Unknown file format: 'notes.txt'; the formats read are xyz (*.xyz), "},
    };
    for (const Case& c : cases) {
      const std::string path = dir("refused") + "/" + c.name;
      write_text(path, c.content);
      QString title, text;
      QMessageBox::Icon icon = QMessageBox::NoIcon;
      ModalAnswer<QMessageBox> box([&](QMessageBox* b) {
        title = b->windowTitle();
        text = b->text();
        icon = b->icon();
        b->accept();
      });
      file_tab().open_files({QString::fromStdString(path)}, true);
      QVERIFY2(box.answered, c.name);
      QCOMPARE(title, QString("Cannot open file"));
      QCOMPARE(icon, QMessageBox::Warning);
      QVERIFY2(text.startsWith(QString::fromStdString("VITREL cannot open \"" + path + "\":\n")), qPrintable(text));
      QVERIFY2(text.contains(c.reason), qPrintable(text));
      QVERIFY2(log_text().contains(QString::fromStdString("is not loaded: ")) && log_text().contains(c.reason),
               qPrintable(log_text().right(400)));
      QCOMPARE(list().topLevelItemCount(), 0);
    }
    QVERIFY(!w().save_action->isEnabled());
    // A readable file afterwards opens without a box.
    ModalAnswer<QMessageBox> none([](QMessageBox* b) { b->accept(); }, 2000);
    file_tab().open_files({QString::fromStdString(copy_into(small_xyz, dir("refused"), "good.xyz"))}, true);
    QVERIFY(!none.answered);
    QCOMPARE(list().topLevelItemCount(), 1);
  }

  // A cfg file has numbered types instead of elements, so opening it stops at a dialog. The answer
  // reads the table, fills in both elements and confirms, all while add_file waits.
  void cfg_asks_for_elements() {
    const std::string path = copy_into(test_data("cube5.cfg"), dir("cfg"), "cube5.cfg");
    QStringList headers, counts;
    ModalAnswer<dialogs::ElementSettingsDialog> answer([&](dialogs::ElementSettingsDialog* dialog) {
      // The table is read before the elements are entered, so the texts are those the dialog
      // itself put there.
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
    // One atom of the first type and two of the second.
    QCOMPARE(atoms.number, 3);
    // Either spelling of silicon is accepted, but it must occur exactly once.
    QCOMPARE(std::count(atoms.elements.begin(), atoms.elements.end(), "SI") +
                 std::count(atoms.elements.begin(), atoms.elements.end(), "Si"),
             1);
    // The answers are kept beside the structure, one element per line in the order of the types.
    QCOMPARE(read_text(dir("cfg") + "/cube5.elm"), std::string("Si\nO\n"));
    QVERIFY(fs::exists(dir("cfg") + "/cube5.hdf5"));
    QCOMPARE(label(), QString("cube5.cfg"));
  }

  // A LAMMPS dump without elements: the dialog names the file and numbers the
  // types from 1, and the opening's progress window never covers it.
  void lammps_dump_asks_for_type_elements() {
    const std::string path = dir("dump") + "/run.dump";
    std::string text;
    for (int step : {0, 100})
      text += fmt::format("ITEM: TIMESTEP\n{}\nITEM: NUMBER OF ATOMS\n3\nITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n0 10\n"
                          "ITEM: ATOMS id type x y z\n2 2 2.6 1 1\n1 1 1 1 1\n3 2 1 2.6 1\n",
                          step);
    write_text(path, text);
    QStringList headers;
    QString prompt;
    bool progress_shown = false;
    ModalAnswer<dialogs::ElementSettingsDialog> answer([&](dialogs::ElementSettingsDialog* dialog) {
      QTest::qWait(900);  // past the moment the progress window would appear
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->inherits("vitrel::gui::dialogs::ProgressDialog")) progress_shown = true;
      for (int r = 0; r < dialog->table->rowCount(); ++r) headers << dialog->table->verticalHeaderItem(r)->text();
      for (QLabel* l : dialog->findChildren<QLabel*>()) prompt += l->text();
      dialog->table->item(0, 0)->setText("Si");
      dialog->table->item(1, 0)->setText("O");
      dialog->ok_button->click();
    });
    list().add_file(path);
    QVERIFY(answer.answered);
    QVERIFY(!progress_shown);
    QCOMPARE(headers, (QStringList{"type 1", "type 2"}));
    QVERIFY(prompt.contains("run.dump"));
    QCOMPARE(read_text(dir("dump") + "/run.elm"), std::string("Si\nO\n"));
    const auto& atoms = *w().settings_results->atoms;
    QCOMPARE(atoms.number, 3);
    QCOMPARE(w().settings_results->frame.value_or(0), 2);
    // Another frame reads with the remembered symbols: no second question.
    ModalAnswer<dialogs::ElementSettingsDialog> again([](dialogs::ElementSettingsDialog* dialog) { dialog->reject(); },
                                                      3000);
    file_tab().frame_box->setValue(1);
    QCOMPARE(w().settings_results->frame_index, 1);
    QVERIFY(!again.answered);
    QCOMPARE(w().settings_results->atoms->number, 3);
  }

  // Ok with a type left empty or an unknown symbol keeps the dialog open with
  // the reason; only a symbol per type closes it and is written.
  void element_dialog_refuses_empty_and_unknown_symbols() {
    const std::string path = copy_into(test_data("cube5.cfg"), dir("refuse"), "cube5.cfg");
    struct Try {
      QString first, second;
      bool stayed = false;
      QString problem;
    };
    std::vector<Try> tries{{"", ""}, {"Si", " "}, {"Si", "Qq"}, {" si ", "O"}};
    ModalAnswer<dialogs::ElementSettingsDialog> answer([&](dialogs::ElementSettingsDialog* dialog) {
      for (auto& t : tries) {
        dialog->table->item(0, 0)->setText(t.first);
        dialog->table->item(1, 0)->setText(t.second);
        dialog->ok_button->click();
        t.stayed = dialog->isVisible() && dialog->result() != QDialog::Accepted;
        t.problem = dialog->problem_label->isVisible() ? dialog->problem_label->text() : QString();
      }
    });
    list().add_file(path);
    QVERIFY(answer.answered);
    QVERIFY(tries[0].stayed && tries[1].stayed && tries[2].stayed);
    QCOMPARE(tries[0].problem, QString("Cannot use these symbols: no element symbol for atom type 1."));
    QCOMPARE(tries[1].problem, QString("Cannot use these symbols: no element symbol for atom type 2."));
    QCOMPARE(tries[2].problem, QString("Cannot use these symbols: 'Qq' (atom type 2) is no element symbol."));
    QVERIFY(!tries[3].stayed);
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(read_text(dir("refuse") + "/cube5.elm"), std::string("Si\nO\n"));
    QCOMPARE(QString::fromStdString(w().settings_results->atoms->elements[0]), QString("Si"));
    QVERIFY(log_text().contains("elm file was generated to save element data."));
  }

  // An element file of blank lines (what an empty dialog once wrote) is
  // ignored with a warning; the dialog comes again and its answer replaces it.
  void unusable_element_file_asks_again() {
    // A cfg file and a LAMMPS dump without masses: both name their types only.
    std::string dump;
    {
      std::istringstream frames(read_text(test_data("small_sio2.lammpstrj")));
      std::string line;
      for (int k = 0; k < 33 && std::getline(frames, line); ++k) dump += line + "\n";  // its first frame
    }
    write_text(dir("blank") + "/sio2.lammpstrj", dump);
    const std::string cfg = copy_into(test_data("cube5.cfg"), dir("blank"), "cube5.cfg");
    for (const std::string& path : {cfg, dir("blank") + "/sio2.lammpstrj"}) {
      const std::string elm = fs::path(path).replace_extension(".elm").string();
      const std::string name = fs::path(elm).filename().string();
      write_text(elm, "\n\n");
      QString reason;
      ModalAnswer<dialogs::ElementSettingsDialog> answer([&](dialogs::ElementSettingsDialog* dialog) {
        if (dialog->problem_label->isVisible()) reason = dialog->problem_label->text();
        dialog->table->item(0, 0)->setText("Si");
        dialog->table->item(1, 0)->setText("O");
        dialog->ok_button->click();
      });
      const int listed = list().topLevelItemCount();
      list().add_file(path);
      QVERIFY2(answer.answered, path.c_str());
      QCOMPARE(list().topLevelItemCount(), listed + 1);
      QVERIFY(log_text().contains(QString::fromStdString("The element file \"" + elm + "\" is ignored: " + name +
                                                         ": no element symbol for atom type 1.")));
      QCOMPARE(reason, QString::fromStdString("The element file was not used (" + name +
                                              ": no element symbol for atom type 1). Name the element of each "
                                              "type again."));
      QCOMPARE(read_text(elm), std::string("Si\nO\n"));
    }
  }

  // Cancelling must undo the opening completely: list, path map, window state and disk all look as
  // if the file had never been chosen.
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
    QVERIFY(!log_text().contains("elm file was generated"));  // read, not written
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
    QVERIFY(log_text().contains(QString::fromStdString("A new HDF5 file \"" + results + "\" was written")));
    core::ResultsFile fresh(results, core::ResultsFile::Mode::Read);
    QCOMPARE(fresh.atoms->number, 3);
  }

  // A real results file with its middle overwritten: the checker fails on it.
  void overwritten_results_file_is_kept_aside() {
    const std::string path = copy_into(small_xyz, dir("overwritten"), "glass.xyz");
    const std::string results = dir("overwritten") + "/glass.hdf5";
    {
      // Writing through core and not through the window matters: the window knows the files it
      // wrote itself and would not check them. The file is closed before its bytes are read.
      auto atoms = std::make_shared<core::Atoms>(core::File::open(path)->getatoms(0));
      core::ResultsFile(results, core::ResultsFile::Mode::Write, atoms).close();
    }
    std::string bytes = read_text(results);
    // The zeroed part is 2048 bytes around the middle. With more than 4096 bytes it lies well
    // inside; in a file of 8192 bytes it covers 3072 up to 5120, so the beginning and the end stay
    // intact.
    QVERIFY(bytes.size() > 4096);
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 - 1024),
              bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2 + 1024), '\0');
    // The temporary stream closes with this statement, so the checker finds the complete file.
    std::ofstream(results, std::ios::binary | std::ios::trunc) << bytes;

    const QString text = add_answering_damage_box(path);
    // Only the common start of the message is compared, so the check holds whether the reading
    // ended with an exit code or a crash.
    QVERIFY2(text.contains("is damaged: reading it"), qPrintable(text));
    QCOMPARE(read_text(dir("overwritten") + "/glass.damaged-1.hdf5"), bytes);
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(w().settings_results->atoms->number, 3);
  }

  // A checker that crashes or hangs counts as a damaged file; each one kept
  // under the first free name.
  void crashing_or_hanging_checker_means_damaged() {
    const std::string folder = dir("crash");
    // With number 1 taken, the next file set aside must get number 2, and the older one must not
    // be overwritten.
    write_text(folder + "/glass.damaged-1.hdf5", "an earlier one\n");
    const std::string path = copy_into(small_xyz, folder, "glass.xyz");
    write_text(folder + "/glass.hdf5", "first\n");
    // In the shell $$ is the script's own process number, so it ends itself with a segmentation
    // fault and the caller sees signal 11.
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
    // Sleeps far longer than the 15 s limit. The script replaces the crashing one under the same
    // path.
    file_tab().results_checker = fake_checker(folder, "sleep 120");
    QElapsedTimer clock;
    clock.start();
    const QString hang = add_answering_damage_box(other);
    QVERIFY2(hang.contains("is damaged: reading it did not finish within 15 s and was stopped."), qPrintable(hang));
    // Well below the 120 s of the sleep, so the checker was stopped and not waited for.
    QVERIFY(clock.elapsed() < 60000);
    // The numbers are counted for each base name, so the first damaged file of "other" gets 1
    // although "glass" has reached 2.
    QCOMPARE(read_text(folder + "/other.damaged-1.hdf5"), std::string("second\n"));
    QCOMPARE(list().topLevelItemCount(), 2);
  }

  // Opening a damaged results file itself: kept aside, nothing loaded.
  void damaged_results_file_opened_directly() {
    // No structure file lies beside it, so there is nothing to fall back on and the message asks
    // for one.
    const std::string results = dir("direct") + "/glass.hdf5";
    write_text(results, "not a results file\n");
    const QString text = add_answering_damage_box(results);
    QVERIFY(text.contains("Open the structure file"));
    QCOMPARE(read_text(dir("direct") + "/glass.damaged-1.hdf5"), std::string("not a results file\n"));
    // The file was renamed and not copied, and with no structure loaded no new one takes its
    // place.
    QVERIFY(!fs::exists(results));
    QCOMPARE(list().topLevelItemCount(), 0);
  }

  // The checker passes the file but it cannot be read here: as before, the
  // structure is not loaded and the file is left alone.
  void unreadable_results_file_leaves_no_entry() {
    const std::string path = copy_into(small_xyz, dir("unreadable"), "glass.xyz");
    write_text(dir("unreadable") + "/glass.hdf5", "not a results file\n");
    // This checker approves everything, so the damage is found only when the window reads the file
    // itself.
    file_tab().results_checker = fake_checker(dir("unreadable"), "exit 0");
    QVERIFY(add_answering_damage_box(path).isEmpty());
    QCOMPARE(list().topLevelItemCount(), 0);
    QVERIFY(w().list_settings_results.empty());
    QVERIFY(log_text().contains("Could not load the results file"));
    // Only a verdict from the checker moves a file away; a failed read in the window leaves it as
    // it is.
    QCOMPARE(read_text(dir("unreadable") + "/glass.hdf5"), std::string("not a results file\n"));
  }

  // Without the checker the file is read here, with a warning.
  void missing_checker_reads_in_process() {
    const std::string path = copy_into(small_xyz, dir("nochecker"), "glass.xyz");
    write_text(dir("nochecker") + "/glass.hdf5", "not a results file\n");
    // Nothing exists at this path, so no process can start. That counts as no verdict, not as
    // damage, and the window goes on to read the file itself.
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

  // A structure on a read-only share keeps its results, rings and PDF
  // included, in the user's results directory, and reloads them from there;
  // where nothing can be written, nothing claims a file.
  void read_only_folder_keeps_results_in_the_user_directory() {
    const std::string folder = dir("share");
    const std::string path = copy_into(small_xyz, folder, "glass.xyz");
    vitrel::test::ReadOnlyFolder read_only(folder);
    if (!read_only.works()) QSKIP("this machine cannot make a folder read-only");
    auto& cfg = config::config();
    const fs::path kept = pipeline::per_user_results_path(path, config::expand_home(cfg.Path.result_dir));

    list().add_file(path);
    QCOMPARE(list().topLevelItemCount(), 1);
    QVERIFY(fs::is_regular_file(kept));
    const QString where = QString::fromStdString(kept.string());
    QCOMPARE(log_text().count("takes no new files: its results file is \"" + where + "\""), 1);
    QVERIFY(log_text().contains("A new HDF5 file \"" + where + "\" was written to keep the computed results."));
    QVERIFY(!log_text().contains("Cannot write"));
    QTest::mouseClick(w().pdf_dock->pdf_tab->calculate_button, Qt::LeftButton);
    QVERIFY(w().settings_results->pdf);
    QVERIFY(w().ring_dock->ring_tab->run(tabs::ring::RingRequest{}));
    QVERIFY2(!log_text().contains("could not be saved"), qPrintable(log_text().right(400)));
    // The drawing parameters are saved beside the kept results file.
    w().edit_dock->edit_tab->atoms_widget->opacity->set_value(0.25);
    w().edit_dock->edit_tab->save();
    const fs::path ini = fs::path(kept).replace_extension(".ini");
    QVERIFY2(log_text().contains(QString::fromStdString("Drawing settings have been saved in " + ini.string())),
             qPrintable(log_text().right(400)));
    QVERIFY(fs::is_regular_file(ini));
    {
      const auto file = core::h5::File::open(kept, core::h5::File::Mode::ReadOnly);
      QVERIFY(file.root().has("pdf"));
      QVERIFY(file.root().has("rings_guttman"));
    }
    QCOMPARE(static_cast<int>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())), 1);

    select_only("glass.xyz");
    file_tab().remove_button->click();
    list().add_file(path);
    QVERIFY(log_text().contains("The HDF5 file of earlier results has been loaded."));
    QVERIFY(w().settings_results->pdf);
    QVERIFY(w().settings_results->ring.guttman_ring);
    QVERIFY(w().settings_results->config_vis && w().settings_results->config_vis->atoms);
    QCOMPARE(w().settings_results->config_vis->atoms->opacity, 0.25);

    // The results directory cannot take files either: the opening says so,
    // the PDF is shown and the log says why it was not saved.
    select_only("glass.xyz");
    file_tab().remove_button->click();
    fs::remove(kept);
    const std::string configured = cfg.Path.result_dir;
    cfg.Path.result_dir = folder + "/results";
    const QString before = log_text();
    list().add_file(path);
    cfg.Path.result_dir = configured;
    QCOMPARE(list().topLevelItemCount(), 1);
    const QString told = log_text().mid(before.size());
    QVERIFY2(told.contains("Could not write the results file"), qPrintable(told));
    QVERIFY(!told.contains("A new HDF5 file"));
    QTest::mouseClick(w().pdf_dock->pdf_tab->calculate_button, Qt::LeftButton);
    QVERIFY(w().settings_results->pdf);
    QVERIFY(log_text().contains("The PDF is shown but could not be saved:"));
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
    QVERIFY(log_text().contains("The HDF5 file of earlier results has been loaded."));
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
    QVERIFY(log_text().contains("The HDF5 file of earlier results has been loaded."));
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
    QVERIFY(log.contains("The HDF5 file of earlier results has been loaded."));
  }

  // Two structures show how selection moves the current one, how each keeps its own camera, and
  // how the positions are adapted on removal.
  void selection_and_removal() {
    const std::string a = copy_into(small_xyz, dir("two"), "A.xyz");
    const std::string b = copy_into(small_xyz, dir("two"), "B.xyz");
    list().add_file(a);
    list().add_file(b);
    QCOMPARE(list().topLevelItemCount(), 2);
    // The structure added last becomes the current one.
    QCOMPARE(w().settings_results, w().list_settings_results[1]);
    QCOMPARE(label(), QString("B.xyz"));

    // Leaving a structure stores its camera.
    vtkCamera* camera = w().vis->render->GetActiveCamera();
    camera->SetPosition(1.0, 2.0, 30.0);
    // B is current until here, so the camera just set belongs to B, and switching to A stores it
    // in entry 1.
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
    // The position set before leaving B, not the one A was shown with.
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
    // This map gives the position in list_settings_results. B moves from 1 to 0 when A is removed,
    // and an old number would point past the end.
    QCOMPARE(list().path_id_dict.at("B.xyz"), 0);
    QVERIFY(!list().path_dict.count("A.xyz"));
    QCOMPARE(w().settings_results->display_name(), std::string("B.xyz"));

    // Removing the last one returns to the empty state.
    select_only("B.xyz");
    w().file_dock->file_tab->remove_button->click();
    QCOMPARE(list().topLevelItemCount(), 0);
    QVERIFY(w().list_settings_results.empty());
    // The pointer stays valid and leads to an object without atoms, as at the start.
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
    QVERIFY(text.startsWith("This file does not contain information about the cell shape. Should VITREL use an "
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
    // Kept to compare identity: after each "No" the same object must still be the current one.
    const SettingsResultsPtr shown_sr = w().settings_results;
    write_text(dir("declined") + "/nocell.xyz", "3\n\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 0\n");
    // The window, the list, the PDF tab and the PDF page each hold the current structure
    // themselves, so all of them are compared. Both files have three atoms, which leaves the
    // pointers and the label to tell the two structures apart.
    auto expect_shown = [&] {
      QCOMPARE(w().settings_results, shown_sr);
      QCOMPARE(list().settings_results, shown_sr);
      QCOMPARE(label(), QString("shown.xyz"));
      QCOMPARE(static_cast<int>(w().vis->vtk_atoms.size()), shown_sr->atoms->number);
      QCOMPARE(w().pdf_dock->pdf_tab->settings_results, shown_sr);
      QCOMPARE(w().center->gl_stack->pdf_widget->settings_results, shown_sr);
    };
    {
      // The inner block ends the life of this answer object before the next question is asked.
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
    // Entry 1 is the declined structure, as it was added second. A result there would mean that
    // the calculation ran on a structure not on show.
    QVERIFY(!w().list_settings_results[1]->pdf);
    QCOMPARE(w().center->gl_stack->pdf_widget->dataset_label->text(), QString("shown.xyz"));

    // Selecting it asks again; "No" leaves everything on the shown structure.
    {
      ModalAnswer<QMessageBox> no([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
      select_only("nocell.xyz");
      QVERIFY(no.answered);
    }
    expect_shown();
    // The handler must also put the selection back, or the list would mark one structure while the
    // window shows another.
    QCOMPARE(list().selectedItems().size(), 1);
    QCOMPARE(list().selectedItems().front()->text(0), QString("shown.xyz"));
    // "Yes" shows it.
    {
      ModalAnswer<QMessageBox> yes([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
      select_only("nocell.xyz");
      QVERIFY(yes.answered);
    }
    // After "Yes" the window and the PDF tab move on together.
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
    // Declined first and so entry 0. When the shown structure is removed it is the only one left,
    // and an automatic change to the next entry would land on it.
    write_text(dir("skip") + "/nocell.xyz", "3\n\nSi 0 0 0\nO 1.6 0 0\nO 0 1.6 0\n");
    {
      ModalAnswer<QMessageBox> no([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
      list().add_file(dir("skip") + "/nocell.xyz");
      QVERIFY(no.answered);
    }
    list().add_file(copy_into(small_xyz, dir("skip"), "shown.xyz"));
    QCOMPARE(label(), QString("shown.xyz"));
    // Rejects a question should one come, so the test fails at the check below and does not hang.
    ModalAnswer<QMessageBox> none([](QMessageBox* box) { box->reject(); }, 1000);
    select_only("shown.xyz");
    file_tab().remove_button->click();
    QVERIFY(!none.answered);
    QCOMPARE(list().topLevelItemCount(), 1);
    // The window falls back to the empty state although the list still has an entry.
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
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalAnswer<QMessageBox> answer([&](QMessageBox* box) {
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      box->accept();
    });
    std::thread worker([] { util::messages::error("worker failed"); });
    worker.join();
    QTRY_VERIFY(answer.answered);
    QCOMPARE(title, QString("Error"));
    QCOMPARE(icon, QMessageBox::Warning);
    QCOMPARE(text, QString("worker failed"));
  }

  void page_selection_raises_docks() {
    const std::string path = copy_into(small_xyz, dir("pages"), "glass.xyz");
    list().add_file(path);
    w().on_combo(PAGE_CAVITY_HISTOGRAM);
    QCOMPARE(w().center->gl_stack->currentIndex(), static_cast<int>(PAGE_CAVITY_HISTOGRAM));
    // The page was on the cavity histogram just before and no PDF was calculated, so the change of
    // page and the "pdf" entry both come from this call.
    w().update_pdf(w().settings_results, true);
    QCOMPARE(w().center->gl_stack->currentIndex(), static_cast<int>(PAGE_PDF));
    QCOMPARE(w().center->combo->currentText(), QString("Pair Distribution Function"));
    // The "pdf" entry is listed under the structure's item.
    QCOMPARE(list().topLevelItem(0)->childCount(), 1);
    QCOMPARE(list().topLevelItem(0)->child(0)->text(0), QString("pdf"));
  }

  // Sends the drag and drop events directly, first with nothing that can be opened and then with
  // one usable file.
  void drag_and_drop() {
    const std::string path = copy_into(small_xyz, dir("drop"), "dropped.xyz");
    // In Qt's item views the viewport is the widget that receives drag events, so they are sent
    // there and not to the list itself.
    QWidget* viewport = list().viewport();
    QMimeData missing;
    // One local path without a file and one remote address; neither can be opened, so the drag has
    // to be refused.
    missing.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir("drop") + "/missing.xyz")),
                     QUrl("https://example.org/remote.xyz")});
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &missing, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &refused);
    QVERIFY(!refused.isAccepted());

    QMimeData data;
    // One existing local file is enough for the drag to be accepted. The remote address beside it
    // is ignored and gives no entry.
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

  // The View menu names each dock as its tab and ticks what is shown, also
  // after a dock was closed by its own button or shown by the window.
  void view_toggles() {
    QStringList names, docks;
    for (QAction* action : w().view_actions) names << action->text();
    for (QDockWidget* dock : w().docks) docks << dock->windowTitle();
    QCOMPARE(names, (QStringList{"File", "Edit", "Atoms", "View", "PDF", "Cavity", "Ring", "Log", "Console"}));
    names.sort();
    docks.sort();
    QCOMPARE(names, docks);
    auto action_of = [this](QDockWidget* dock) {
      for (QAction* action : w().view_actions)
        if (action->text() == dock->windowTitle()) return action;
      return static_cast<QAction*>(nullptr);
    };
    auto ticks_follow_docks = [&] {
      for (QDockWidget* dock : w().docks)
        if (action_of(dock)->isChecked() == dock->isHidden()) return false;
      return true;
    };
    QVERIFY(ticks_follow_docks());
    QVERIFY(!action_of(w().console_dock)->isChecked());
    QVERIFY(action_of(w().log_dock)->isChecked());

    // Closed by its own button: unticked; ticked again, it is shown and on top.
    list().add_file(copy_into(small_xyz, dir("toggles"), "first.xyz"));
    QVERIFY(w().ring_dock->features() & QDockWidget::DockWidgetClosable);
    w().ring_dock->close();
    QVERIFY(!action_of(w().ring_dock)->isChecked());
    QVERIFY(ticks_follow_docks());
    action_of(w().ring_dock)->trigger();
    QVERIFY(!w().ring_dock->isHidden());
    QVERIFY(w().ring_dock->isVisible());
    // Another tab in front does not untick it.
    w().pdf_dock->raise();
    QCoreApplication::processEvents();
    QVERIFY(action_of(w().ring_dock)->isChecked());

    // Chosen while covered by another tab: brought to the front, still ticked.
    w().pdf_dock->raise();
    QCoreApplication::processEvents();
    QVERIFY(w().ring_dock->visibleRegion().isEmpty());
    action_of(w().ring_dock)->trigger();
    QVERIFY(!w().ring_dock->visibleRegion().isEmpty());
    QVERIFY(action_of(w().ring_dock)->isChecked());
    // Chosen while in front: closed.
    action_of(w().ring_dock)->trigger();
    QVERIFY(w().ring_dock->isHidden());
    QVERIFY(!action_of(w().ring_dock)->isChecked());

    // The window shows the View dock for a structure: ticked.
    w().view_dock->raise();
    action_of(w().view_dock)->trigger();
    QVERIFY(w().view_dock->isHidden());
    list().add_file(copy_into(small_xyz, dir("toggles"), "second.xyz"));
    QVERIFY(!w().view_dock->isHidden());
    QVERIFY(action_of(w().view_dock)->isChecked());

    // Log and console share a place: ticking one shows it.
    action_of(w().log_dock)->trigger();
    QVERIFY(!w().log_dock->isVisible());
    action_of(w().console_dock)->trigger();
    QVERIFY(w().console_dock->isVisible());
    QVERIFY(ticks_follow_docks());
  }

  // The log and console docks take about a third of the window's height.
  void console_dock_height() {
    QTRY_VERIFY(w().log_dock->isVisible());
    const double share = static_cast<double>(w().log_dock->height()) / w().height();
    QVERIFY2(share > 0.25 && share < 0.45, qPrintable(QString::number(share)));
    w().log_dock->hide();
    w().console_dock->show();
    w().console_dock->raise();
    QTRY_VERIFY(w().console_dock->isVisible());
    QVERIFY2(w().console_dock->height() > 0.25 * w().height(), qPrintable(QString::number(w().console_dock->height())));
  }

  // Fit view, from the View menu, the toolbar or Ctrl+0 anywhere in the
  // window: the whole drawing back in view, on the 3D page.
  void fit_view_brings_everything_back() {
    QAction* fit = w().fit_view_action;
    QVERIFY(fit);
    QCOMPARE(fit->shortcut(), QKeySequence("Ctrl+0"));
    const auto in_menu = w().menuBar()->actions();
    const auto view_menu = std::find_if(in_menu.begin(), in_menu.end(), [](QAction* a) { return a->text() == "&View"; });
    QVERIFY(view_menu != in_menu.end() && (*view_menu)->menu()->actions().contains(fit));
    bool on_a_toolbar = false;
    for (auto* bar : w().findChildren<QToolBar*>()) on_a_toolbar |= bar->actions().contains(fit);
    QVERIFY(on_a_toolbar);

    list().add_file(copy_into(small_xyz, dir("fit"), "three.xyz"));
    vtkCamera* camera = w().vis->render->GetActiveCamera();
    w().vis->set_focus_on(0, 0, 0, 0.5);  // far too close to see the cell
    w().show_graph(PAGE_PDF);
    w().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w()));
    QTest::keyClick(w().focusWidget() ? w().focusWidget() : &w(), Qt::Key_0, Qt::ControlModifier);
    QCOMPARE(w().current_page(), static_cast<int>(PAGE_3D));
    // The 10 A cube's eight corners are all on the screen.
    QVERIFY(w().center->gl_stack->vtk_widget->vtkWidget->render_now());
    vtkRenderer* r = w().vis->render;
    int width = 0, height = 0;
    r->GetTiledSize(&width, &height);
    double b[6];
    r->ComputeVisiblePropBounds(b);
    QVERIFY(b[1] - b[0] >= 10 - 1e-6);
    for (int corner = 0; corner < 8; ++corner) {
      r->SetWorldPoint(b[corner & 1 ? 1 : 0], b[corner & 2 ? 3 : 2], b[corner & 4 ? 5 : 4], 1.0);
      r->WorldToDisplay();
      double d[3];
      r->GetDisplayPoint(d);
      QVERIFY(d[0] >= 0 && d[0] <= width && d[1] >= 0 && d[1] <= height);
    }

    // Reset view turns a turned camera back to looking down -z with y up, all in view.
    camera->Azimuth(70);
    camera->Elevation(40);
    camera->Roll(25);
    camera->SetViewAngle(60);
    w().reset_view_action->trigger();
    double direction[3], up[3];
    camera->GetDirectionOfProjection(direction);
    camera->GetViewUp(up);
    for (int axis = 0; axis < 3; ++axis) {
      QVERIFY(std::abs(direction[axis] - (axis == 2 ? -1.0 : 0.0)) < 1e-9);
      QVERIFY(std::abs(up[axis] - (axis == 1 ? 1.0 : 0.0)) < 1e-9);
    }
    QCOMPARE(camera->GetViewAngle(), 30.0);
    QVERIFY(w().center->gl_stack->vtk_widget->vtkWidget->render_now());
    for (int corner = 0; corner < 8; ++corner) {
      r->SetWorldPoint(b[corner & 1 ? 1 : 0], b[corner & 2 ? 3 : 2], b[corner & 4 ? 5 : 4], 1.0);
      r->WorldToDisplay();
      double d[3];
      r->GetDisplayPoint(d);
      QVERIFY(d[0] >= 0 && d[0] <= width && d[1] >= 0 && d[1] <= height);
    }
  }
};

// HOME is set first because the configuration is read from there, and the surface format before
// QApplication is created, as Qt expects. The window itself is opened only by init, when the
// application exists.
int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
