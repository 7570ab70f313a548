// What users of desktop programs expect of the main window, driven in the real
// window: actions that need a structure, Open Recent across a restart, the
// open dialog's folder and filters, undo and redo of the edits (bond table,
// styles, supercell, visibility) with one history per structure, the status
// bar, and the layout remembered across a restart.
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QUndoGroup>
#include <QUndoStack>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include <vtkLookupTable.h>
#include <vtkMolecule.h>
#include <vtkActor.h>
#include <vtkMoleculeMapper.h>
#include <vtkProperty.h>

#include "config/configuration.hpp"
#include "core/atoms.hpp"
#include "core/file.hpp"
#include "core/results_file.hpp"
#include "gui/app/edit_histories.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/app/recent_files.hpp"
#include "gui/app/status_bar.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/tabs/edit/atoms_widget.hpp"
#include "gui/tabs/edit/bonds_widget.hpp"
#include "gui/tabs/edit/cell_widget.hpp"
#include "gui/tabs/edit/slider_field.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/tabs/cavity_tab.hpp"
#include "gui/tabs/pdf_tab.hpp"
#include "gui/tabs/edit/polyhedron_widget.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/log_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/widgets/color_button.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;

namespace {

// Si at the origin, O at x = 6 and x = 1 in a cube of edge 10: the Si-O pairs
// lie 1 and 4 apart (the second through the boundary).
const std::string three_atoms = test_data("cube10_three_atoms.xyz");

}  // namespace

class WindowConveniencesTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  MainWidget& w() { return fixture_.window(); }
  tabs::file::TreeList& list() { return fixture_.file_list(); }
  tabs::edit::EditTab& edit() { return *w().edit_dock->edit_tab; }
  tabs::view::ViewTab& view() { return *w().view_dock->view_tab; }
  std::string dir(const std::string& name) { return fixture_.dir(name); }
  std::string open_copy(const std::string& source, const std::string& folder, const std::string& name) {
    const std::string path = copy_into(source, dir(folder), name);
    w().file_dock->file_tab->open_files({QString::fromStdString(path)}, true);
    return path;
  }
  QUndoStack* history() { return w().edit_histories->active(); }
  vtkIdType drawn_atoms() {
    auto* molecule = vtkMolecule::SafeDownCast(w().vis->atom_mapper->GetInput());
    return molecule ? molecule->GetNumberOfAtoms() : -1;
  }
  std::size_t bond_count() {
    const auto& bonds = w().settings_results->atoms->bonds();
    std::size_t twice = 0;
    if (bonds)
      for (const auto& partners : *bonds) twice += partners.size();
    return twice / 2;
  }
  // The tooltip of a field, or of the composite field it is part of.
  static QString tooltip_of(QWidget* field) {
    for (QWidget* up = field; up && !qobject_cast<QDockWidget*>(up); up = up->parentWidget()) {
      if (!up->toolTip().isEmpty()) return up->toolTip();
      if (up != field && up->layout() && up->layout()->count() > 3) break;  // a panel, not a composite field
    }
    return {};
  }
  static QString field_name(QWidget* field) {
    QStringList path;
    for (QWidget* up = field; up && path.size() < 6; up = up->parentWidget())
      path.prepend(QString("%1(%2)").arg(up->metaObject()->className(), up->objectName()));
    return path.join("/");
  }
  // The window closed as by the user and made anew after the configuration is read from disk.
  void restart() {
    w().close();
    fixture_.close();
    config::config().read();
    QVERIFY(fixture_.open());
  }

 private slots:
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void actions_that_need_a_structure_wait_for_one() {
    std::vector<QAction*> needing(w().export_actions.begin(), w().export_actions.end());
    for (QAction* action : {w().save_action, w().edit_atoms_action, w().edit_bonds_action, w().edit_polyhedron_action,
                            w().edit_cell_action, w().ball_stick_action, w().liquorice_stick_action, w().vdw_action,
                            w().diff_graph_action})
      needing.push_back(action);
    auto all = [&](bool enabled) {
      for (QAction* action : needing)
        if (action->isEnabled() != enabled) return false;
      return w().export_menu->isEnabled() == enabled;
    };
    QVERIFY(all(false));
    QVERIFY(!w().undo_action->isEnabled() && !w().redo_action->isEnabled());
    QVERIFY(w().open_action->isEnabled() && w().background_action->isEnabled());

    open_copy(three_atoms, "needs", "glass.xyz");
    QVERIFY(all(true));
    // Removing the last structure turns them off again.
    list().topLevelItem(0)->setSelected(true);
    w().file_dock->file_tab->remove_selected_files();
    QVERIFY(all(false));
  }

  void open_dialog_starts_in_the_last_folder_with_every_format_first() {
    const std::string path = open_copy(three_atoms, "last/folder", "glass.xyz");
    QString folder, first_filter;
    ModalAnswer<QFileDialog> answer([&](QFileDialog* dialog) {
      folder = dialog->directory().absolutePath();
      first_filter = dialog->nameFilters().value(0);
      dialog->reject();
    });
    w().open_action->trigger();
    QVERIFY(answer.answered);
    QCOMPARE(folder, QString::fromStdString(fs::path(path).parent_path().string()));
    QVERIFY2(first_filter.startsWith("All supported files (*.xyz *.xyz.gz"), qPrintable(first_filter));
    QCOMPARE(first_filter, QString::fromStdString(core::File::dialog_filter()).section(";;", 0, 0));
  }

  void recent_files_survive_a_restart_newest_first() {
    const std::string first = copy_into(three_atoms, dir("recent/a"), "first.xyz");
    const std::string second = copy_into(three_atoms, dir("recent/b"), "second.xyz");
    w().file_dock->file_tab->open_files({QString::fromStdString(first)}, true);
    w().file_dock->file_tab->open_files({QString::fromStdString(second)}, true);
    restart();

    RecentFilesMenu& menu = *w().recent_menu;
    menu.rebuild();
    QList<QAction*> entries = menu.file_actions();
    QVERIFY(entries.size() >= 2);
    QCOMPARE(entries[0]->data().toString(), QString::fromStdString(second));
    QCOMPARE(entries[1]->data().toString(), QString::fromStdString(first));
    QVERIFY(entries[0]->text().startsWith("&1 second.xyz"));
    QVERIFY(entries[0]->isEnabled() && entries[1]->isEnabled());

    // A file that is gone stays listed, disabled; choosing another opens it.
    fs::remove(first);
    menu.rebuild();
    entries = menu.file_actions();
    QVERIFY(!entries[1]->isEnabled());
    QVERIFY(entries[1]->text().endsWith("(not found)"));
    entries[0]->trigger();
    QCOMPARE(list().topLevelItemCount(), 1);
    QCOMPARE(list().topLevelItem(0)->text(0), QString("second.xyz"));

    // Never more than ten entries, however long the list is allowed to grow.
    auto& cfg = config::config();
    const auto kept = cfg.recent_files;
    cfg.recent_files.clear();
    for (int i = 0; i < 12; ++i) cfg.recent_files.push_back(copy_into(three_atoms, dir("many"), fmt::format("m{}.xyz", i)));
    menu.rebuild();
    QCOMPARE(menu.file_actions().size(), RecentFilesMenu::max_shown);
    QCOMPARE(menu.file_actions().back()->text().left(3), QString("&0 "));
    cfg.recent_files = kept;
    menu.rebuild();

    // Clear Recent (after a rebuild, which takes the menu's entries away and back) empties the list in the file too.
    menu.clear_action->trigger();
    QVERIFY(menu.file_actions().isEmpty());
    QVERIFY(!menu.clear_action->isEnabled());
    QCOMPARE(cfg.recent_files, std::vector<std::string>{""});
    config::Configuration on_disk;
    on_disk.read();
    QCOMPARE(on_disk.recent_files, std::vector<std::string>{""});
  }

  void undo_restores_a_changed_bond_length() {
    const std::string path = open_copy(three_atoms, "bond", "glass.xyz");
    auto stored_si_o = [&] {
      core::ResultsFile stored(results_of(path), core::ResultsFile::Mode::Read);
      return stored.atoms->bond_lengths->at_either("Si", "O");
    };
    tabs::edit::BondsWidget& bonds = *edit().bonds_widget;
    const int row = bonds.row_of(0, 1);  // Si-O
    QCOMPARE(bonds.table->item(row, 0)->text() + "-" + bonds.table->item(row, 1)->text(), QString("Si-O"));
    const double before = w().settings_results->atoms->bond_lengths->at_either("Si", "O");
    QCOMPARE(bond_count(), std::size_t{1});  // only the pair 1 apart
    const QString before_text = bonds.max_text(row);

    bonds.table->item(row, 2)->setText("4.5");
    QVERIFY(bonds.apply());
    QVERIFY(history());
    QCOMPARE(w().settings_results->atoms->bond_lengths->at_either("Si", "O"), 4.5);
    QCOMPARE(bond_count(), std::size_t{2});
    QVERIFY(w().undo_action->isEnabled());
    QCOMPARE(w().undo_action->text(), QString("&Undo Bond table"));

    w().undo_action->trigger();
    QCOMPARE(w().settings_results->atoms->bond_lengths->at_either("Si", "O"), before);
    QCOMPARE(bond_count(), std::size_t{1});
    QCOMPARE(bonds.max_text(row), before_text);
    QCOMPARE(w().settings_results->config_vis->bonds->elems_param.at("Si-O").maximum, before);
    QCOMPARE(stored_si_o(), before);  // the results file follows

    w().redo_action->trigger();
    QCOMPARE(w().settings_results->atoms->bond_lengths->at_either("Si", "O"), 4.5);
    QCOMPARE(bond_count(), std::size_t{2});
    QCOMPARE(bonds.max_text(row), QString("4.500"));
    QCOMPARE(stored_si_o(), 4.5);
    // Replaying recorded nothing new.
    QCOMPARE(history()->count(), 1);
  }

  void style_edits_undo_to_the_exact_previous_style() {
    open_copy(three_atoms, "style", "glass.xyz");
    Visualization& vis = *w().vis;
    tabs::edit::AtomsWidget& atoms = *edit().atoms_widget;
    const double opacity = vis.atom_opacity;
    // A slider dragged in steps is one edit.
    atoms.opacity->set_value(0.5);
    atoms.opacity->set_value(0.3);
    QCOMPARE(history()->count(), 1);
    QCOMPARE(vis.atom_opacity, 0.3);
    w().undo_action->trigger();
    QCOMPARE(vis.atom_opacity, opacity);
    QCOMPARE(atoms.opacity->value(), opacity);
    w().redo_action->trigger();
    QCOMPARE(vis.atom_opacity, 0.3);

    // The display style changes the sizes too; one undo brings all back.
    const double radius = vis.atomic_radius_scale_factor, thickness = vis.bond_radius_scale_factor;
    const double radius_field = atoms.radius->value();
    w().vdw_action->trigger();
    QCOMPARE(static_cast<int>(vis.view_style), static_cast<int>(Visualization::VDW));
    QVERIFY(vis.atomic_radius_scale_factor != radius);
    QCOMPARE(history()->count(), 2);
    QCOMPARE(history()->text(1), QString("Display style"));
    w().undo_action->trigger();
    QCOMPARE(static_cast<int>(vis.view_style), static_cast<int>(Visualization::BALL_STICK));
    QCOMPARE(vis.atomic_radius_scale_factor, radius);
    QCOMPARE(vis.bond_radius_scale_factor, thickness);
    QCOMPARE(atoms.radius->value(), radius_field);

    // An element colour: the table entry as drawn comes back, not a rounded one.
    const int silicon = 14;
    double original[4];
    vis.lut->GetTableValue(silicon, original);
    vis.lut->SetTableValue(silicon, 0.2, 0.4, 0.6, 1.0);  // as the colour dialog's choice would
    atoms.color_button(0)->set_color({51, 102, 153});
    atoms.style_edited("Colour of Si", -1);
    w().undo_action->trigger();
    double now[4];
    vis.lut->GetTableValue(silicon, now);
    for (int i = 0; i < 4; ++i) QCOMPARE(now[i], original[i]);

    // One bond colour for all, ticked on the Bond page, and taken back.
    tabs::edit::BondsWidget& bonds = *edit().bonds_widget;
    QVERIFY(!bonds.single_color_check->isChecked());
    bonds.single_color_check->click();
    QCOMPARE(static_cast<int>(vis.bond_mode), static_cast<int>(Visualization::SINGLE));
    QVERIFY(bonds.color_button->isEnabled());
    w().undo_action->trigger();
    QCOMPARE(static_cast<int>(vis.bond_mode), static_cast<int>(Visualization::BY_ATOMS));
    QVERIFY(!bonds.single_color_check->isChecked());
    QVERIFY(!bonds.color_button->isEnabled());
    QVERIFY(!w().settings_results->config_vis->bonds->color_mode);
  }

  void supercell_and_visibility_undo_one_step_at_a_time() {
    open_copy(three_atoms, "cell", "glass.xyz");
    tabs::edit::CellWidget& cell = *edit().cell_widget;
    QCOMPARE(drawn_atoms(), vtkIdType{3});
    cell.repeat_boxes[0]->setValue(2);
    cell.repeat_boxes[2]->setValue(3);
    QTest::mouseClick(cell.apply_button, Qt::LeftButton);
    QCOMPARE(drawn_atoms(), vtkIdType{18});

    // A click on "Atoms" in the View dock hides them; undo shows them again.
    QCheckBox* atoms_box = view().atom_check->checkbox;
    QVERIFY(atoms_box->isChecked());
    QTest::mouseClick(atoms_box, Qt::LeftButton, {}, QPoint(8, atoms_box->height() / 2));
    QVERIFY(!w().settings_results->vis_settings.show_atoms);
    QCOMPARE(history()->count(), 2);
    QCOMPARE(history()->text(1), QString("Hide Atoms"));

    w().undo_action->trigger();
    QVERIFY(w().settings_results->vis_settings.show_atoms);
    QVERIFY(atoms_box->isChecked());
    QVERIFY(w().vis->atom_mapper->GetRenderAtoms());
    w().undo_action->trigger();
    QCOMPARE(drawn_atoms(), vtkIdType{3});
    QCOMPARE(cell.repeat_boxes[0]->value(), 1);
    QCOMPARE(cell.repeat_boxes[2]->value(), 1);
    w().redo_action->trigger();
    QCOMPARE(drawn_atoms(), vtkIdType{18});
    QCOMPARE(cell.repeat_boxes[2]->value(), 3);
    w().redo_action->trigger();
    QVERIFY(!w().settings_results->vis_settings.show_atoms);
    QVERIFY(!atoms_box->isChecked());
  }

  void typed_index_filter_is_one_edit() {
    open_copy(three_atoms, "filter", "glass.xyz");
    tabs::view::ObjectSelectWidget& atoms = *view().atom_check;
    atoms.selection_checkbox->click();
    QVERIFY(atoms.selection_checkbox->isChecked());
    QCOMPARE(history()->count(), 1);  // the box itself, with nothing typed yet
    QTest::keyClicks(atoms.line_edit, "1-2");
    QTRY_VERIFY(w().settings_results->vis_settings.vis_atom_idx.has_value());
    QCOMPARE(history()->count(), 2);
    QCOMPARE(history()->text(1), QString("Index filter of Atoms"));

    w().undo_action->trigger();
    QVERIFY(!w().settings_results->vis_settings.vis_atom_idx);
    QCOMPARE(atoms.line_edit->text(), QString());
    QVERIFY(atoms.selection_checkbox->isChecked());
    w().undo_action->trigger();
    QVERIFY(!atoms.selection_checkbox->isChecked());
    w().redo_action->trigger();
    w().redo_action->trigger();
    QCOMPARE(w().settings_results->vis_settings.vis_atom_idx, (std::optional<IndexList>{IndexList{0, 1}}));
    QCOMPARE(atoms.line_edit->text(), QString("1-2"));
    // A list set by other code is not the user's edit.
    atoms.set_indices(IndexList{2});
    QCOMPARE(history()->count(), 2);
  }

  // Undo and redo of the index filter change what is drawn, not only the field.
  void undone_index_filter_draws_every_atom_again() {
    open_copy(three_atoms, "filter_drawn", "glass.xyz");
    tabs::view::ObjectSelectWidget& atoms = *view().atom_check;
    QCOMPARE(drawn_atoms(), vtkIdType{3});
    atoms.selection_checkbox->click();
    QTest::keyClicks(atoms.line_edit, "2");
    QTRY_COMPARE(drawn_atoms(), vtkIdType{1});
    w().undo_action->trigger();  // the typed list
    w().undo_action->trigger();  // the ticked box
    QVERIFY(!atoms.selection_checkbox->isChecked());
    QCOMPARE(drawn_atoms(), vtkIdType{3});
    w().redo_action->trigger();
    w().redo_action->trigger();
    QVERIFY(atoms.selection_checkbox->isChecked());
    QCOMPARE(atoms.line_edit->text(), QString("2"));
    QCOMPARE(drawn_atoms(), vtkIdType{1});
  }

  void each_structure_keeps_its_own_history() {
    open_copy(three_atoms, "one", "one.xyz");
    edit().atoms_widget->opacity->set_value(0.4);
    QVERIFY(w().undo_action->isEnabled());
    open_copy(three_atoms, "two", "two.xyz");
    QVERIFY(!w().undo_action->isEnabled());  // the new structure has no edits yet
    list().clearSelection();
    list().topLevelItem(0)->setSelected(true);
    QCOMPARE(QString::fromStdString(w().settings_results->display_name()), QString("one.xyz"));
    QVERIFY(w().undo_action->isEnabled());
    QCOMPARE(history()->text(0), QString("Atom opacity"));
  }

  void status_bar_shows_structure_and_running_work() {
    StructureStatusBar& bar = *w().status_bar;
    QCOMPARE(bar.structure_label->text(), QString("No structure loaded"));
    QVERIFY(!bar.atoms_label->isVisible() && !bar.cell_label->isVisible());
    const std::string name = "a-SiO2_8268_mbuild.xyz";
    open_copy(sample_data(name), "status", name);
    QCOMPARE(bar.structure_label->text(), QString::fromStdString(name));
    QCOMPARE(bar.atoms_label->text(), QString("8268 atoms"));  // the file's first line
    QCOMPARE(bar.cell_label->text(), QString("a, b, c: 50.000, 50.000, 50.000 \u00c5"));  // "CUB 50.000000"
    QVERIFY(bar.atoms_label->isVisible() && bar.cell_label->isVisible());

    // While work runs the bar shows its title, step and percentage.
    QString seen_text;
    int seen_value = -1;
    QTimer probe;
    probe.setInterval(20);
    connect(&probe, &QTimer::timeout, this, [&] {
      if (bar.task_progress->isVisible() && bar.task_progress->maximum() == 100) {
        seen_text = bar.task_label->text();
        seen_value = bar.task_progress->value();
      }
    });
    probe.start();
    QVERIFY(run_in_background(&w(), "Probe work", [](util::Progress& progress) {
      progress.step("Counting");
      progress.report(0.4);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }));
    probe.stop();
    QCOMPARE(seen_text, QString("Probe work: Counting"));
    QCOMPARE(seen_value, 40);
    QCOMPARE(bar.task_label->text(), QString("Probe work: done"));
    QVERIFY(!bar.task_progress->isVisible());

    // Back to empty when the structure is removed.
    list().topLevelItem(0)->setSelected(true);
    w().file_dock->file_tab->remove_selected_files();
    QCOMPARE(bar.structure_label->text(), QString("No structure loaded"));
    QVERIFY(bar.cell_label->text().isEmpty());
  }

  // Every input of the docks and the central pages says what it takes: a
  // tooltip on the field or on the labelled group it belongs to. Fields of a
  // quantity with a unit name the unit.
  void every_input_has_a_tooltip() {
    open_copy(sample_data("a-SiO2_8268_mbuild.xyz"), "tips", "glass.xyz");
    QStringList missing;
    for (QWidget* field : w().findChildren<QWidget*>()) {
      const bool input = qobject_cast<QAbstractSpinBox*>(field) || qobject_cast<QAbstractSlider*>(field) ||
                         qobject_cast<QComboBox*>(field) ||
                         (qobject_cast<QLineEdit*>(field) && !qobject_cast<QLineEdit*>(field)->isReadOnly());
      if (!input || qobject_cast<QScrollBar*>(field)) continue;
      // Editors inside spin boxes and combo boxes are theirs.
      if (qobject_cast<QAbstractSpinBox*>(field->parentWidget()) || qobject_cast<QComboBox*>(field->parentWidget()))
        continue;
      if (tooltip_of(field).isEmpty()) missing << field_name(field);
    }
    for (const QString& name : missing) qWarning("no tooltip: %s", qPrintable(name));
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join("\n")));

    const std::pair<QWidget*, QString> with_units[] = {
        {edit().bonds_widget->max_edit, "Å"},
        {edit().bonds_widget->thickness, "Å"},
        {edit().polyhedron_widget->max_edit, "Å"},
        {edit().atoms_widget->radius, "no unit"},
        {edit().atoms_widget->opacity, "no unit"},
        {w().pdf_dock->pdf_tab->dr_field, "Å"},
        {w().cavity_dock->cavity_tab->resolution_edit, "Å"},
    };
    for (const auto& [field, unit] : with_units)
      QVERIFY2(field->toolTip().contains(unit), qPrintable(field_name(field) + ": " + field->toolTip()));
  }

  // Last: the layout it saves is what later windows of this program would start with.
  void size_docks_and_background_are_remembered() {
    w().resize(900, 640);
    w().move(30, 40);
    w().on_background(Visualization::WHITE);
    w().log_dock->hide();
    QTest::qWait(100);
    const QSize size = w().size();
    const QPoint position = w().pos();
    restart();
    QCOMPARE(w().size(), size);
    QCOMPARE(w().pos(), position);
    QCOMPARE(static_cast<int>(w().vis->back_color), static_cast<int>(Visualization::WHITE));
    QVERIFY(!w().log_dock->isVisible());
    QVERIFY(w().file_dock->isVisible());
    // The View menu's ticks agree with the restored docks.
    for (QAction* action : w().view_actions) {
      QDockWidget* dock = nullptr;
      for (QDockWidget* candidate : w().findChildren<QDockWidget*>())
        if (candidate->windowTitle() == action->text()) dock = candidate;
      QVERIFY2(dock, qPrintable(action->text()));
      QVERIFY2(action->isChecked() == !dock->isHidden(), qPrintable(action->text()));
    }
    QCOMPARE(config::config().window_position, (std::array<int, 2>{position.x(), position.y()}));
    // Cell edges drawn after the restored white background are dark.
    open_copy(three_atoms, "white", "glass.xyz");
    double edge[3];
    w().vis->bounding_box_actor->GetProperty()->GetColor(edge);
    QCOMPARE(edge[0] + edge[1] + edge[2], 0.0);

    // Entries damaged by hand leave the start-up layout as it is.
    auto& cfg = config::config();
    cfg.set_extra("Window", "geometry", "not base64 at all");
    cfg.set_extra("Window", "state", "AAAA");
    cfg.set_extra("Window", "background", "purple");
    cfg.window_position = {-1, -1};
    cfg.save();
    fixture_.close();
    config::config().read();
    QVERIFY(fixture_.open());
    QVERIFY(w().size() != size);
    QCOMPARE(w().height(), 800);  // the start-up size (its width grows to what the docks need)
    QCOMPARE(static_cast<int>(w().vis->back_color), static_cast<int>(Visualization::GRAD));
    QVERIFY(w().file_dock->isVisible());
  }
};

int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  WindowConveniencesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_conveniences_test.moc"
