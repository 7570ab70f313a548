// The calculation settings dialog and its cutoff widgets: radii from the
// history, fixed and per-element radii, presets, the history table whose rows
// can be removed, the settings built from the controls and the history
// entries written on Ok.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "config/cutoff_stores.hpp"
#include "gui/dialogs/calculation_settings_dialog.hpp"
#include "gui/dialogs/cutoff_widgets.hpp"
#include "gui_test_support.hpp"
#include "util/date_time.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::dialogs;
using namespace vitrel::gui::testing;

namespace {

// The history is one shared object, so entries added by one test would otherwise reach the next.
// Saving after the removal keeps the stored copy in step with the one in memory.
void clear_history() {
  auto& history = config::cutoff_history();
  history.remove_list(history.history());
  history.save();
}

config::HistoryEntry entry(const std::string& file, int frame, config::CutoffRadii radii) {
  return config::HistoryEntry{file, frame, config::Date(util::DateTime::now()), std::move(radii)};
}

// The order matters: the radius table follows it, so edit(0) is Si and edit(1) is O in the tests
// below.
const std::vector<std::pair<std::string, double>> si_o{{"Si", 1.11}, {"O", 0.66}};

}  // namespace

// Qt Test runs each private slot as a test of its own, except init(), which it calls before each
// of them. The temporary directory belongs to the test object and lasts for the whole run.
class CalculationSettingsTest : public QObject {
  Q_OBJECT

  QTemporaryDir work_;
  std::string dir() const { return work_.path().toStdString(); }
  // Three frames of two atoms in an orthorhombic cell.
  std::string three_frames() const {
    // The Si atom sits at z = 0, 1 and 2 in turn, so the frames differ. The stream is closed when
    // the function returns, so the caller gets the path of a completely written file.
    const std::string path = dir() + "/three.xyz";
    std::ofstream out(path);
    for (int f = 0; f < 3; ++f) out << "2\nORT 10 12 14\nSi 0 0 " << f << "\nO 1.5 0 0\n";
    return path;
  }

 private slots:
  void init() { clear_history(); }

  void empty_history_gives_fixed_standard_radius() {
    RadiiWidget widget(nullptr, si_o);
    QVERIFY(widget.fixed_radio->isChecked());
    QCOMPARE(widget.fixed_edit->text(), QString("2.8"));
    // isHidden() reports an explicit hide even though the widget has not been shown; isVisible()
    // would be false here in either case.
    QVERIFY(widget.history_button->isHidden());
    const auto radii = widget.cutoff_radii();
    // The optional is tested first, since dereferencing an empty one is undefined.
    QVERIFY(radii && std::holds_alternative<double>(*radii));
    QCOMPARE(std::get<double>(*radii), 2.8);
  }

  void history_with_different_radii_opens_custom() {
    auto& history = config::cutoff_history();
    history.add(entry("other.xyz", 0, {{"Si", 3.0}, {"O", 3.0}}));
    history.add(entry("glass.xyz", 0, {{"Si", 2.5}, {"O", 1.75}}));
    // Entries of the requested file come first.
    RadiiWidget widget(nullptr, si_o, std::map<std::string, std::set<int>>{{"glass.xyz", {0}}});
    widget.show();
    QVERIFY(widget.custom_radio->isChecked());
    QVERIFY(!widget.history_button->isHidden());
    // Two different radii cannot be expressed by the single fixed box, which is why the custom
    // table is expected here.
    QCOMPARE(widget.table->edit(0)->text(), QString("2.5"));
    QCOMPARE(widget.table->edit(1)->text(), QString("1.75"));
    const auto radii = widget.cutoff_radii();
    using RadiusMap = std::map<std::string, double>;
    QVERIFY(radii && std::holds_alternative<RadiusMap>(*radii));
    // The result is a map sorted by element, so O comes before Si although the table shows Si
    // first.
    QCOMPARE(std::get<RadiusMap>(*radii), (RadiusMap{{"O", 1.75}, {"Si", 2.5}}));
    // Equal radii for all elements go back to the fixed box.
    widget.set_cutoff_radii(std::map<std::string, double>{{"Si", 2.2}, {"O", 2.2}});
    QVERIFY(widget.fixed_radio->isChecked());
    QCOMPARE(widget.fixed_edit->text(), QString("2.2"));
    // Editing the table selects "Custom:".
    QTest::keyClicks(widget.table->edit(0), "3");
    // The key was sent as an event, as when a user types, which also emits textEdited; setText()
    // emits only textChanged.
    QVERIFY(widget.custom_radio->isChecked());
    // A text that is not a number is reported and gives nothing.
    widget.table->edit(1)->setText("abc");
    // A failing QVERIFY inside a lambda returns from the lambda only: the failure is recorded, but
    // the test goes on to the next line.
    const QString told = message_box_text([&] { QVERIFY(!widget.cutoff_radii()); });
    QCOMPARE(told, QString("Incorrect input: abc"));
  }

  void preset_names_and_selection() {
    RadiiWidget widget(nullptr, si_o);
    widget.show();
    QTest::keyClicks(widget.preset_edit, "two words");
    // Typing a name ticks the save box by itself, and deleting the text further down clears it
    // again.
    QVERIFY(widget.save_preset_check->isChecked());
    const QString told = message_box_text([&] { QVERIFY(!widget.save_preset_name()); });
    QCOMPARE(told, QString("\"two words\" is not a valid preset name: only A-Z, a-z, 0-9 and _ are allowed."));
    widget.preset_edit->clear();
    QTest::keyClicks(widget.preset_edit, " good_Name1 ");
    // The blanks around the name are trimmed before it is checked, while the blank inside "two
    // words" made that name invalid.
    QCOMPARE(widget.save_preset_name(), std::optional<std::string>("good_Name1"));
    widget.preset_edit->selectAll();
    QTest::keyClick(widget.preset_edit, Qt::Key_Delete);
    QVERIFY(!widget.save_preset_check->isChecked());
    // With the box cleared there is no name to save, and the empty result comes without a message.
    QVERIFY(!widget.save_preset_name());

    // A saved preset is offered and applied.
    auto& presets = config::cutoff_presets();
    presets.add(config::Preset{"wide", {{"Si", 3.5}, {"O", 2.5}}});
    RadiiWidget other(nullptr, si_o);
    const int index = other.preset_combo->findText("wide");
    // findText() gives -1 for a missing text, and index 0 is ruled out as well, so the preset must
    // come after the first item.
    QVERIFY(index > 0);
    other.cb_preset_selected(index);
    QVERIFY(other.custom_radio->isChecked());
    QCOMPARE(other.table->edit(0)->text(), QString("3.5"));
    QCOMPARE(other.table->edit(1)->text(), QString("2.5"));
    // init() clears only the history, so the preset has to be taken out here to stay away from
    // later tests.
    presets.remove(config::Preset{"wide", {{"Si", 3.5}, {"O", 2.5}}});
  }

  void removing_history_rows() {
    auto& history = config::cutoff_history();
    // Added oldest first: the newest, "f4", is entry 0 of the table.
    for (int i = 0; i < 5; ++i) history.add(entry("f" + std::to_string(i) + ".xyz", 0, {{"Si", 2.0 + i}, {"O", 2.0}}));
    CutoffHistoryDialog dialog(nullptr, {"O", "Si"}, std::nullopt);
    auto* table = dialog.table;
    QCOMPARE(table->rowCount(), 5);
    // Column 4 holds a container widget with the button inside, hence the search among its
    // children. The row is the one currently shown, not the index of the entry.
    auto click_remove = [&](int row) {
      auto* button = table->cellWidget(row, 4)->findChild<QPushButton*>();
      QVERIFY(button);
      button->click();
    };
    // Both clicks hit row 1 but remove different entries: the first takes entry 1 ("f3"), the rows
    // below move up, and the second takes entry 2 ("f2").
    click_remove(1);
    click_remove(1);
    QCOMPARE(table->removed, (std::set<int>{1, 2}));
    QCOMPARE(table->rowCount(), 3);
    // Entry numbers stay fixed while rows are renumbered: rows 0, 1, 2 now show entries 0, 3, 4.
    // The two maps must remain inverses of each other, with an empty value for a removed entry.
    QCOMPARE(table->row_to_entry, (std::map<int, int>{{0, 0}, {1, 3}, {2, 4}}));
    QVERIFY(!table->entry_to_row[1] && !table->entry_to_row[2]);
    QCOMPARE(table->entry_to_row[4], std::optional<int>(2));
    QCOMPARE(table->item(1, 0)->text(), QString::fromStdString(table->entries[3].filename));
    // Ok needs a selected row; its radii are the selected entry's.
    QVERIFY(!dialog.ok_button->isEnabled());
    table->selectRow(1);
    QVERIFY(dialog.ok_button->isEnabled());
    // Row 1 maps to entry 3 ("f1"), whose Si radius is 2.0 + 1 = 3.0; taking the row as an entry
    // index would give the removed "f3" with 5.0.
    QCOMPARE(dialog.selected_radii()->front().second, table->entries[3].radii.front().second);
    QCOMPARE(dialog.history().size(), std::size_t{3});
    // Accepting carries the removals over to the shared history, which is read back below, newest
    // first.
    dialog.accept();
    const auto kept = config::cutoff_history().history();
    QCOMPARE(kept.size(), std::size_t{3});
    QCOMPARE(kept[0].filename, std::string("f4.xyz"));
    QCOMPARE(kept[1].filename, std::string("f1.xyz"));
    QCOMPARE(kept[2].filename, std::string("f0.xyz"));
    // Removing all marks every entry.
    CutoffHistoryDialog again(nullptr, {"O", "Si"}, std::nullopt);
    again.table->remove_all();
    // Entries are numbered afresh for each dialog, so the three kept ones are 0 to 2 here.
    QCOMPARE(again.table->removed, (std::set<int>{0, 1, 2}));
    QCOMPARE(again.table->rowCount(), 0);
  }

  void dialog_for_all_frames_writes_three_history_entries() {
    const std::string path = three_frames();
    // Frame -1 stands for all frames of the file; the table shows it as "all".
    const CalculationSettingsDialog::Datasets all{{path, {-1}}};
    CalculationSettingsDialog dialog(nullptr, all, pipeline::scan_dataset_elements(all));
    dialog.show();
    QCOMPARE(dialog.resolution, 64);
    QCOMPARE(dialog.dataset_table->rowCount(), 1);
    QCOMPARE(dialog.dataset_table->item(0, 0)->text(), QString("three.xyz"));
    // No lookup of stored times is passed to this dialog, so the column has nothing to show but
    // "X".
    QCOMPARE(dialog.dataset_table->item(0, 1)->text(), QString("X"));
    QCOMPARE(dialog.dataset_table->item(0, 3)->text(), QString("all"));
    QVERIFY(dialog.surface_check->isChecked());
    QVERIFY(!dialog.center_check->isChecked());
    QVERIFY(dialog.input_dir_radio->isChecked());
    // 100 typed and Enter: kept although the box then shows the slider's 96.
    dialog.resolution_edit->setText("100");
    QTest::keyClick(dialog.resolution_edit, Qt::Key_Return);
    // The typed number is held in dialog.resolution, not derived from the slider, which can only
    // show a nearby step. The settings below must therefore carry 100 and not 96.
    QCOMPARE(dialog.resolution, 100);
    QCOMPARE(dialog.resolution_slider->value(), 2);
    dialog.center_check->setChecked(true);
    dialog.export_text_check->setChecked(true);
    // The handler is called directly instead of through exec(), so no modal loop blocks the test.
    dialog.on_ok();
    QCOMPARE(dialog.result(), static_cast<int>(QDialog::Accepted));
    const auto settings = dialog.settings_from_controls();
    QVERIFY(settings);
    QCOMPARE(settings->resolution, 100);
    QVERIFY(settings->domains && settings->surface_cavities && settings->center_cavities);
    QVERIFY(!settings->gyration_tensor && !settings->recalculate && !settings->exporthdf5);
    QVERIFY(settings->exporttext);
    // No directory is given while the input directory is selected for the export.
    QVERIFY(!settings->exportdir);
    QCOMPARE(std::get<double>(settings->cutoff_radii), 2.8);
    // The settings keep -1 as it was given; only the history entries are expanded to the single
    // frames.
    QCOMPARE(settings->datasets.at(path), std::vector<int>{-1});
    const auto history = config::cutoff_history().history();
    QCOMPARE(history.size(), std::size_t{3});
    // Three entries whose frames form the set {0, 1, 2} mean one entry per frame, whatever their
    // order.
    std::set<int> frames;
    for (const auto& e : history) {
      QCOMPARE(e.filename, std::string("three.xyz"));
      frames.insert(e.frame);
      // The fixed radius 2.8 is recorded once per element, so a history entry has the same form as
      // one made from custom radii.
      QVERIFY(config::same_radii(e.radii, {{"Si", 2.8}, {"O", 2.8}}));
    }
    QCOMPARE(frames, (std::set<int>{0, 1, 2}));
  }

  void dialog_shows_stored_times_and_export_directory() {
    const std::string path = three_frames();
    // Stands in for the lookup of stored results: only surface cavities at resolution 64 have
    // times, for frames 0 and 1.
    auto calculated = [](const std::string&, int frame, int resolution, bool surface) -> std::optional<std::string> {
      if (resolution != 64 || !surface || frame > 1) return std::nullopt;
      return frame == 0 ? "01.02.2026 10:00:00" : "02.02.2026 10:00:00";
    };
    // Frames 1 and 2 (shown 1-based): both computed -> the first one's time.
    const CalculationSettingsDialog::Datasets first_two{{path, {0, 1}}}, last_two{{path, {1, 2}}};
    CalculationSettingsDialog both(nullptr, first_two, pipeline::scan_dataset_elements(first_two), calculated);
    both.show();
    QCOMPARE(both.dataset_table->item(0, 1)->text(), QString("01.02.2026 10:00:00"));
    // The center column asks with surface false, for which the lookup has no time.
    QCOMPARE(both.dataset_table->item(0, 2)->text(), QString("X"));
    QCOMPARE(both.dataset_table->item(0, 3)->text(), QString("1, 2"));
    // One frame without results makes the column "X"; so does another resolution.
    CalculationSettingsDialog some(nullptr, last_two, pipeline::scan_dataset_elements(last_two), calculated);
    // Frame 1 has a time but frame 2 has none, and one gap is enough.
    QCOMPARE(some.dataset_table->item(0, 1)->text(), QString("X"));
    both.resolution_edit->setText("128");
    QTest::keyClick(both.resolution_edit, Qt::Key_Return);
    // The lookup has nothing for 128, so the change of resolution must have made the dialog ask
    // again.
    QCOMPARE(both.dataset_table->item(0, 1)->text(), QString("X"));
    // The configured result directory, with "~" expanded.
    both.result_dir_radio->setChecked(true);
    const auto settings = both.settings_from_controls();
    QVERIFY(settings && settings->exportdir);
    // rfind() with start position 0 can match only at the beginning, so this tests that the path
    // starts with the home directory.
    QVERIFY(settings->exportdir->rfind(qEnvironmentVariable("HOME").toStdString(), 0) == 0);
    // A resolution outside 32 ... 1024 is refused.
    both.resolution_edit->setText("5000");
    const QString told = message_box_text([&] { QTest::keyClick(both.resolution_edit, Qt::Key_Return); });
    QVERIFY(told.contains("from 32 to 1024"));
    // The refused 5000 leaves the last accepted value in place.
    QCOMPARE(both.resolution, 128);
  }
};

// The temporary home is declared first and so destroyed last, after the test object and the
// application. QApplication must exist before any widget is made, and qExec() returns the number
// of failed tests, which becomes the exit status.
int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  QApplication app(argc, argv);
  CalculationSettingsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "calculation_settings_test.moc"
