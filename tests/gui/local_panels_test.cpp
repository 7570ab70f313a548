// The coordination-number and bond-angle pages and the atom list browser in
// the real main window, on the a-SiO2 sample: numbers against a plain loop
// over all pairs, plots, exports, the stored results after a reload, bad input.
#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QThread>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include <vtkCamera.h>
#include <vtkMolecule.h>
#include <vtkRenderer.h>

#include <cmath>
#include <numeric>
#include <sstream>

#include <fmt/format.h>
#include <qcustomplot.h>

#include "brute_force.hpp"
#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "gui/app/central_widget.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/dialogs/background_task.hpp"
#include "gui/dialogs/progress_dialog.hpp"
#include "gui/plots/pages/angle_widget.hpp"
#include "gui/plots/pages/coord_num_widget.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/list_atom/atom_browser.hpp"
#include "gui/tabs/log_tab.hpp"
#include "gui/tabs/statistics_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/widgets/range_fields.hpp"
#include "gui_test_support.hpp"
#include "main_window_fixture.hpp"
#include "util/messages.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;

namespace {

// The counts and edge length used below (8268 atoms, 5512 O, 2756 Si, 50.0) belong to this sample,
// and the stored-results check spells its stem out again, so another sample means changing all of
// them together.
const std::string sample_name = "a-SiO2_8268_mbuild.xyz";

// Copies the elements and coordinates into the reference's own type, so that the plain count
// shares no data with the structure under test. The edge is not read from the structure: the
// caller passes it, and it has to be the sample's cubic cell edge in the unit of the coordinates.
brute::Structure structure_of(const core::Atoms& atoms, double edge) {
  brute::Structure s;
  s.edge = edge;
  s.elements = atoms.elements;
  for (int i = 0; i < atoms.number; ++i) s.positions.push_back({atoms.positions(i, 0), atoms.positions(i, 1), atoms.positions(i, 2)});
  return s;
}

// The structure's own bond table (covalent sums) as the reference's cut-off.
std::function<double(const std::string&, const std::string&)> table_cutoff(const core::Atoms& atoms) {
  // The lambda holds a reference to the atoms, not a copy, so the returned function must not be
  // used once that structure is gone. The tests call it at once, while the window still holds the
  // structure.
  return [&atoms](const std::string& a, const std::string& b) { return atoms.bond_lengths->at_either(a, b); };
}

// A newline at the end of the text adds no empty last element: "a\nb\n" gives two lines. The exact
// line count checked for the angle export depends on this.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Each test function gets a newly opened window from init() and loses it in cleanup(). The helpers
// look the window up again at every call, so they stay usable when a test closes and reopens it,
// whereas references taken into the old window's results do not; what has to outlive the window is
// copied first.
class LocalPanelsTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  MainWidget& w() { return fixture_.window(); }
  CoordNumWidget& coord() { return *w().center->gl_stack->coord_num_widget; }
  AngleWidget& angles() { return *w().center->gl_stack->angle_widget; }
  std::string dir(const std::string& name) { return fixture_.dir(name); }
  std::string open_sample(const std::string& folder) { return fixture_.open_sample(folder); }
  // Compares the fields as displayed text, in the order x min, x max, y min, y max, so a change of
  // number format shows up as well as a change of value.
  QStringList ranges(const RangeFields& f) { return {f.x_min->text(), f.x_max->text(), f.y_min->text(), f.y_max->text()}; }

 private slots:
  // Whether the file tab lists `group` under the first structure.
  bool listed_in_file_tab(const QString& group) {
    // With an empty list the item is null, the loop condition fails at once and the answer is
    // false. Although declared among the private slots, this helper is not run as a test, because
    // Qt Test skips slots that take arguments.
    QTreeWidgetItem* item = fixture_.file_list().topLevelItem(0);
    for (int i = 0; item && i < item->childCount(); ++i)
      if (item->child(i)->text(0) == group) return true;
    return false;
  }

  // A failure here makes Qt Test skip the test function, so no test body runs without an open
  // window.
  void init() { QVERIFY(fixture_.open()); }
  // Runs after a failed test too: a failing QVERIFY or QCOMPARE returns from the test function
  // early, so closing the window cannot be left to the end of the body.
  void cleanup() { fixture_.close(); }

  void pages_wait_for_a_structure() {
    QCOMPARE(coord().dataset_label->text(), QString("No data loaded."));
    QVERIFY(!coord().calculate_button->isEnabled());
    QVERIFY(!coord().save_image_button->isEnabled());
    QCOMPARE(ranges(*coord().range_fields), (QStringList{"0", "10", "0", "1"}));
    QCOMPARE(angles().bins_edit->text(), QString("50"));
    QVERIFY(angles().sine_check->isChecked());
    QCOMPARE(ranges(*angles().range_fields), (QStringList{"0", "180", "0", "1"}));
    open_sample("wait");
    QVERIFY(coord().calculate_button->isEnabled());
    QVERIFY(angles().calculate_button->isEnabled());
    // An open structure is enough to calculate, but the element and triplet choices stay disabled
    // until there is a result to choose from. After the reload in the next test, the stored result
    // enables the element choice without a calculation.
    QVERIFY(!coord().element_combo->isEnabled());
    QVERIFY(!angles().triplet_combo->isEnabled());
    QCOMPARE(coord().dataset_label->text(), QString::fromStdString(sample_name));
  }

  void coordination_numbers_match_a_plain_count_and_are_stored() {
    const std::string path = open_sample("coord");
    const core::Atoms& atoms = *w().settings_results->atoms;
    // Counts neighbours independently of the library, with the structure's own bond limits, giving
    // for each element a map from coordination number to number of atoms.
    const auto reference = brute::coordination(structure_of(atoms, 50.0),
                                               brute::neighbours(structure_of(atoms, 50.0), table_cutoff(atoms)));

    QVERIFY(!listed_in_file_tab("coordination_number"));
    // The lines after the click read the result without waiting, so the click may return only once
    // the calculation has ended and its result is stored.
    QTest::mouseClick(coord().calculate_button, Qt::LeftButton);
    QVERIFY(w().settings_results->coord_num);
    QVERIFY(listed_in_file_tab("coordination_number"));
    QStringList elements;
    for (int i = 0; i < coord().element_combo->count(); ++i) elements << coord().element_combo->itemText(i);
    QCOMPARE(elements, (QStringList{"O", "Si"}));
    for (int e = 0; e < 2; ++e) {
      coord().element_combo->setCurrentIndex(e);
      // A combo box emits activated only for a user's choice, not for setCurrentIndex, so the
      // signal is sent by hand to make the page redraw for this element.
      emit coord().element_combo->activated(e);
      const auto& expected = reference.at(elements[e].toStdString());
      int total = 0;
      for (std::size_t k = 0; k < coord().x.size(); ++k) {
        const int c = static_cast<int>(coord().x[k]);
        // The reference map has entries only for numbers that occur, while the plot may also carry
        // empty bars; a missing entry therefore counts as 0.
        const auto found = expected.find(c);
        QCOMPARE(coord().y[k], found == expected.end() ? 0.0 : static_cast<double>(found->second));
        total += static_cast<int>(coord().y[k]);
      }
      // The bars must add up to all atoms of the element, 5512 + 2756 = 8268. This also catches a
      // coordination number that the page leaves out altogether, which the bar by bar comparison
      // above would not notice.
      QCOMPARE(total, elements[e] == "O" ? 5512 : 2756);
      // One bar series named after the element; automatic ranges from the data.
      QCOMPARE(coord().plot->curve_count(), 1);
      QCOMPARE(coord().plot->curve_name(0), elements[e]);
      const double largest = *std::max_element(coord().y.begin(), coord().y.end());
      // The upper limit is 1.1 times the highest bar, cut to an integer and padded to five
      // characters. A highest bar of 2756 would give 3031.6, hence " 3031".
      QCOMPARE(coord().range_fields->y_max->text(),
               QString::fromStdString(fmt::format("{:5d}", static_cast<int>(1.1 * largest))));
      QCOMPARE(coord().plot->canvas->xAxis->label(), QString("Coordination Number"));
    }

    // Stored beside the structure and listed in the file tree.
    const auto stored = core::load_coordination_number(dir("coord") + "/a-SiO2_8268_mbuild.hdf5");
    QVERIFY(stored);
    // Compares the file's contents with the result in memory exactly, since the counts have to
    // survive writing and reading unchanged.
    QCOMPARE(stored->list_counts.values, w().settings_results->coord_num->list_counts.values);

    // Text export: header, bond table, one row per coordination number.
    const QString out = QString::fromStdString(dir("coord/coord.txt"));
    SaveDialogSeen seen;
    // The click blocks in the modal dialog, which a timer answers from the dialog's own event
    // loop. The proposed name is recorded before the answer is filled in, so it is the page's
    // suggestion and not the path given here.
    QVERIFY(answer_file_dialog(out, [&] { QTest::mouseClick(coord().export_data_button, Qt::LeftButton); }, &seen));
    QCOMPARE(seen.title, QString("Save Data"));
    QVERIFY(seen.proposed.endsWith("/coord_num_hist.txt"));
    const auto lines = lines_of(read_text(out.toStdString()));
    // Eight header lines come before the rows, so this guards the fixed indices below and makes
    // sure that at least one row follows.
    QVERIFY(lines.size() > 8);
    QCOMPARE(lines[0], std::string("Coordination Number histograms"));
    // The whole line is compared, including the version number and the trailing space, so a new
    // version number has to be entered here too.
    QCOMPARE(lines[1], std::string("  computed by VITREL ver.0.7.1 "));
    QCOMPARE(lines[3], "Data file name: " + sample_name + " ");
    // Covalent radii O 0.66, Si 1.11.
    QCOMPARE(lines[4], std::string("Maximum bond lengths: {('O', 'O'): 1.32, ('O', 'Si'): 1.77, ('Si', 'Si'): 2.22} "));
    QCOMPARE(lines[7], std::string("Coordination number, O, Si"));
    // Records that the row for four neighbours was met; without it the loop would pass when no
    // such row was written. Numbers are right-aligned to three characters, so the row starts with
    // "  4," while one for 14 would start with " 14,".
    bool row_four = false;
    for (std::size_t i = 8; i < lines.size(); ++i)
      if (lines[i].rfind("  4,", 0) == 0) {
        row_four = true;
        // An element with no atom of coordination 4 has no entry in the reference, where at()
        // would throw; the export is expected to print 0 for it.
        const auto count = [&](const char* e) {
          const auto& m = reference.at(e);
          return m.count(4) ? m.at(4) : 0;
        };
        QCOMPARE(lines[i], fmt::format("{:>3d}, {:>10d}, {:>10d}", 4, count("O"), count("Si")));
      }
    QVERIFY(row_four);

    // Image export through the same dialog.
    const QString image = QString::fromStdString(dir("coord/coord.svg"));
    // The answer ends in .svg although the dialog proposes a .png name, so finding "<svg" in the
    // file shows that the chosen name decided the format.
    QVERIFY(answer_file_dialog(image, [&] { QTest::mouseClick(coord().save_image_button, Qt::LeftButton); }, &seen));
    QVERIFY(seen.proposed.endsWith("/coord_num_hist.png"));
    QCOMPARE(seen.filters.size(), 10);
    QVERIFY(read_text(image.toStdString()).find("<svg") != std::string::npos);

    // A new window reads the stored result back.
    const auto computed = w().settings_results->coord_num->list_counts.values;
    // The counts were copied above because the old window's results end with it. Nothing is
    // calculated in the new window, so a result there can only come from what was stored beside
    // the same path.
    fixture_.close();
    QVERIFY(fixture_.open());
    fixture_.file_list().add_file(path);
    QVERIFY(w().settings_results->coord_num);
    QCOMPARE(w().settings_results->coord_num->list_counts.values, computed);
    QVERIFY(coord().element_combo->isEnabled());
    QCOMPARE(coord().element_combo->currentText(), QString("O"));
    QCOMPARE(coord().plot->curve_count(), 1);
  }

  void bond_angles_match_a_plain_count() {
    const std::string path = open_sample("angles");
    const core::Atoms& atoms = *w().settings_results->atoms;
    const brute::Structure s = structure_of(atoms, 50.0);
    // The 50 has to equal the page's default number of bins, because the test starts the
    // calculation without typing into that field.
    const auto reference = brute::angle_histograms(s, brute::neighbours(s, table_cutoff(atoms)), 50);

    QVERIFY(!listed_in_file_tab("bond_angle"));
    QTest::mouseClick(angles().calculate_button, Qt::LeftButton);
    QVERIFY(w().settings_results->bond_angle);
    // Stored: the file tab lists the new group under the structure.
    QVERIFY(listed_in_file_tab("bond_angle"));
    // A reference into the current result, used until the window is closed. It stays usable across
    // the refused calculations below only because they leave that result in place.
    const core::BondAngleGroup& ba = *w().settings_results->bond_angle;
    // 50 bins: the 51 angles 0, 3.6, ..., 180.
    QCOMPARE(ba.cth.size(), std::size_t{51});
    // The step is 180 / 50 = 3.6 degrees. The values are bin centres that include both ends, which
    // is why 50 steps make 51 entries.
    QCOMPARE(ba.cth[1], 3.6);
    QCOMPARE(ba.cth.back(), 180.0);
    // Equal sizes together with the lookup of each name below mean that, as long as no name
    // repeats, neither side has a triplet the other lacks.
    QCOMPARE(ba.trios.size(), reference.size());
    for (std::size_t t = 0; t < ba.trios.size(); ++t) {
      QVERIFY2(reference.count(ba.trios[t]), ba.trios[t].c_str());
      const auto& counts = reference.at(ba.trios[t]);
      // The result holds fractions of the triplet's angles, the reference holds counts, so each
      // count is divided by the total. One angle is then worth 1 / total, which is the tolerance
      // used below: 0.0005 for 2000 angles.
      const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
      // An angle within rounding of a bin edge may fall either way: allow one.
      for (std::size_t k = 0; k < counts.size(); ++k)
        QVERIFY2(std::abs(ba.ncth(t, k) - counts[k] / total) <= 1.0 / total + 1e-12,
                 qPrintable(QString("%1 bin %2").arg(ba.trios[t].c_str()).arg(k)));
    }
    // Lets pending events run first, so that log text still waiting in the event queue reaches the
    // widget before it is read.
    QCoreApplication::processEvents();
    const QString log = w().log_dock->log_tab->log_area->toPlainText();
    // A plain list for the reader, not Python's text of an array.
    QStringList names;
    for (const auto& t : ba.trios) names << QString::fromStdString(t);
    // With a single triplet the ", " between names would not be tested at all.
    QVERIFY(names.size() > 1);
    // The names must be followed by a line break or by the end of the log; otherwise a longer list
    // that merely begins with the same names would pass as well.
    QVERIFY2(log.contains("Extracted atom triplets: " + names.join(", ") + "\n") ||
                 log.endsWith("Extracted atom triplets: " + names.join(", ")),
             qPrintable(log.right(300)));
    QVERIFY(!log.contains("['"));

    // Without sine division the plotted curve sums to 1; with it each value is divided by its bin's share
    // (cos low - cos high) / 2 of the sphere, the end bins half as wide.
    QVERIFY(angles().sine_check->isChecked());
    // Both curves are copied, because changing the check box replaces the page's values.
    const std::vector<double> divided = angles().y;
    angles().sine_check->setChecked(false);
    const std::vector<double> plain = angles().y;
    QCOMPARE(plain.size(), std::size_t{51});
    QVERIFY(std::abs(std::accumulate(plain.begin(), plain.end(), 0.0) - 1.0) < 1e-12);
    for (std::size_t k = 0; k < plain.size(); ++k) {
      // Each bin reaches 1.8 degrees, half a step, to either side of its centre and is cut off at
      // 0 and 180. The first covers 0 to 1.8, the second 1.8 to 5.4.
      const double low = std::max(0.0, ba.cth[k] - 1.8), high = std::min(180.0, ba.cth[k] + 1.8);
      // The share is about 0.000247 for the bin at 0 degrees and about 0.0314 for the one at 90,
      // so the division lifts the ends of the curve far more than its middle.
      const double share = (std::cos(low * M_PI / 180) - std::cos(high * M_PI / 180)) / 2;
      // The tolerance grows with the value, because the small shares near 0 and 180 can make the
      // divided values large, and it stays at 1e-9 for values near zero.
      QVERIFY(std::abs(divided[k] - plain[k] / share) <= 1e-9 * (1 + divided[k]));
    }
    QCOMPARE(angles().plot->canvas->yAxis->label(), QString("Intensity"));
    QCOMPARE(angles().plot->curve_name(0), angles().triplet_combo->currentText());

    // Bad bin counts are refused and keep the result.
    const auto before = ba.ncth.values;
    // One case each for text that is no number, a number that is not positive and a number that is
    // not whole.
    for (const char* bad : {"abc", "0", "2.5"}) {
      angles().bins_edit->setText(bad);
      // The text comes back empty when no message box appears, so a silently accepted value fails
      // the next check.
      const QString text = message_box_text([&] { QTest::mouseClick(angles().calculate_button, Qt::LeftButton); });
      QVERIFY2(text.contains("#bins must be a positive integer"), qPrintable(text));
      QCOMPARE(w().settings_results->bond_angle->ncth.values, before);
      QCOMPARE(w().settings_results->bond_angle->nth, std::int64_t{50});
    }

    // Export: one row per angle, the stored values.
    const QString out = QString::fromStdString(dir("angles/angles.txt"));
    QVERIFY(answer_file_dialog(out, [&] { QTest::mouseClick(angles().export_data_button, Qt::LeftButton); }));
    const auto lines = lines_of(read_text(out.toStdString()));
    QCOMPARE(lines[0], std::string("Bond angle histograms"));
    // Eight header lines and one row for each of the 51 angles, with nothing after them.
    QCOMPARE(lines.size(), std::size_t{8 + 51});
    // Row 30 stands for 30 * 3.6 = 108 degrees, written as "108.00". One column per triplet
    // follows in the order of the stored names, and the row sits 30 lines below the first data
    // line.
    std::string row = fmt::format("{:>6.2f}", 3.6 * 30);
    for (std::size_t t = 0; t < ba.trios.size(); ++t) row += fmt::format(", {:>10.7f}", ba.ncth(t, 30));
    QCOMPARE(lines[8 + 30], row);

    // Reloaded with its bin count.
    fixture_.close();
    QVERIFY(fixture_.open());
    fixture_.file_list().add_file(path);
    QVERIFY(w().settings_results->bond_angle);
    QCOMPARE(angles().bins_edit->text(), QString("50"));
    QVERIFY(angles().triplet_combo->count() > 0);
    QCOMPARE(angles().plot->curve_count(), 1);
  }

  void background_work_finishes_stops_and_reports_failures() {
    int counted = 0;
    // The counter is a plain int that the work changes through a reference, so reading it
    // afterwards relies on the call returning only when the work has ended.
    QVERIFY(run_in_background(&w(), "Counting", [&](util::Progress& progress) {
      for (int i = 0; i < 1000; ++i) {
        progress.check_stop();
        ++counted;
      }
    }));
    QCOMPARE(counted, 1000);
    // Cancel in the progress dialog stops work that would not end by itself
    // (here: not for 30 s, so that a missing dialog fails instead of hanging).
    // The window lists the step and the lines the library prints meanwhile.
    bool cancelled = false;
    // The call below blocks this function, so Cancel has to come from a timer that fires in the
    // event loop running meanwhile. It must be started before that call.
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, [&] {
      // Waits for the printed line and not just for the window, because only then can both
      // expected lines be compared. The two parts of the message arrive joined by a space.
      for (auto* dialog : w().findChildren<dialogs::ProgressDialog*>())
        if (dialog->isVisible() && dialog->step_lines->toPlainText().contains("Number of domains: 3")) {
          QCOMPARE(dialog->label->text(), QString("Waiting for Cancel"));
          QCOMPARE(dialog->step_lines->toPlainText(), QString("Waiting for Cancel\nNumber of domains: 3"));
          // Stopped before the click, so that no later tick repeats the checks or presses Cancel
          // again.
          poll.stop();
          cancelled = true;
          QTest::mouseClick(dialog->cancel_button, Qt::LeftButton);
        }
    });
    poll.start();
    const bool finished = run_in_background(&w(), "Endless", [](util::Progress& progress) {
      progress.step("Waiting for Cancel");
      util::messages::print_message({"Number of domains:", "3"});
      QElapsedTimer clock;
      clock.start();
      while (clock.elapsed() < 30000) {
        // The loop has no test of its own for Cancel, so a stop request has to leave the work from
        // inside this call. It is reached about every 5 ms, which keeps the reaction quick.
        progress.check_stop();
        QThread::msleep(5);
      }
    });
    QVERIFY(cancelled);
    QVERIFY(!finished);
    // Other failures reach the caller on the GUI thread.
    QVERIFY_THROWS_EXCEPTION(core::ValueError,
                             run_in_background(&w(), "Failing", [](util::Progress&) { throw core::ValueError("bad"); }));
  }

  void atom_browser_and_its_links() {
    open_sample("browser");
    auto& tab = *w().statistics_dock->statistics_tab;
    QVERIFY(w().statistics_dock->isEnabled());
    QTreeWidget& tree = *tab.tree_list;
    QCOMPARE(tree.topLevelItemCount(), 1);
    QCOMPARE(tree.topLevelItem(0)->text(0), QString("Atoms"));
    QCOMPARE(tree.topLevelItem(0)->childCount(), 8268);
    // Rows count from 0 and labels from 1, so child 1 is "Atom 2".
    QCOMPARE(tree.topLevelItem(0)->child(1)->text(0), QString("Atom 2"));
    QVERIFY(tab.html_view->toPlainText().contains("Summary of atoms"));

    tree.topLevelItem(0)->child(1)->setSelected(true);
    const QString page = tab.html_view->toPlainText();
    QVERIFY2(page.contains("Atom 2 (Oxygen)"), qPrintable(page));  // the sample's second atom is an O
    // One numbering on the page, from 1, as in the list; lengths in Å.
    QVERIFY2(!page.contains("Index") && !page.contains("index"), qPrintable(page));
    // The bond lists use indices from 0: entry 1 holds the partners of Atom 2, and each partner
    // needs 1 added to match the number printed on the page.
    const auto& partners = (*w().settings_results->atoms->bonds())[1];
    QVERIFY(!partners.empty());
    QVERIFY2(page.contains(QString("Atom %1 (Si)").arg(partners.front() + 1)), qPrintable(page));
    QVERIFY(page.contains("Position (Å)") && page.contains("Covalent radius") && page.contains(" Å"));

    // Only the silicon atoms.
    QVERIFY(tab.html_view->follow("gui:hideothers/element/14"));
    auto* atom_check = w().view_dock->view_tab->atom_check;
    QVERIFY(atom_check->selection_checkbox_is_checked());
    const core::Atoms& atoms = *w().settings_results->atoms;
    // Collected in ascending order from 0, because the comparison with the filter's indices
    // depends on order as well as content.
    IndexList silicon;
    for (int i = 0; i < atoms.number; ++i)
      if (atoms.elements[static_cast<std::size_t>(i)] == "Si") silicon.push_back(i);
    QCOMPARE(atom_check->indices().value_or(IndexList{}), silicon);
    // ... and only they are drawn: no bond joins two silicon atoms.
    Visualization& vis = *w().vis;
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), static_cast<vtkIdType>(silicon.size()));
    QCOMPARE(vis.molecule->GetNumberOfBonds(), vtkIdType(0));
    // The number in this link counts from 1 like the labels, so atom 3 becomes index 2. It
    // replaces the silicon filter instead of narrowing it.
    QVERIFY(tab.html_view->follow("gui:hideothers/atom/3"));
    QCOMPARE(atom_check->indices().value_or(IndexList{}), IndexList{2});
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), vtkIdType(1));
    // The only atom drawn is entry 0 of the molecule, whatever its index in the structure. Its
    // position is in single precision, so it is compared within 1e-4 and not exactly.
    const vtkVector3f third = vis.molecule->GetAtom(0).GetPosition();
    QVERIFY(std::abs(third[0] - atoms.positions(2, 0)) < 1e-4 && std::abs(third[2] - atoms.positions(2, 2)) < 1e-4);
    // Adds to the filter instead of replacing it: index 2 stays and atom 7 joins as index 6.
    QVERIFY(tab.html_view->follow("gui:addtovisible/atom/7"));
    QCOMPARE(atom_check->indices().value_or(IndexList{}), (IndexList{2, 6}));
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), vtkIdType(2));
    // Each link is one undoable edit of what is drawn.
    QCOMPARE(w().undo_action->text(), QString("&Undo Show atom 7 too"));
    // The three links are taken back newest first, so the view goes from two atoms to one, then to
    // all silicon atoms, then to the whole structure with the filter off.
    w().undo_action->trigger();
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), vtkIdType(1));
    w().undo_action->trigger();
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), static_cast<vtkIdType>(silicon.size()));
    QCOMPARE(w().undo_action->text(), QString("&Undo Show only Si"));
    w().undo_action->trigger();
    QVERIFY(!atom_check->selection_checkbox_is_checked());
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), static_cast<vtkIdType>(atoms.number));
    // Replays the three edits in their first order and ends with atoms 3 and 7 visible, the filter
    // that must come back after switching structures below.
    for (int step = 0; step < 3; ++step) w().redo_action->trigger();
    QCOMPARE(atom_check->indices().value_or(IndexList{}), (IndexList{2, 6}));
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), vtkIdType(2));

    // A structure opened next starts with every atom drawn and an empty
    // field; back on the first one its own filter is there again.
    const std::string other = copy_into(test_data("beta-cristobalite_ideal_3x3x3.xyz"), dir("browser"), "other.xyz");
    fixture_.file_list().add_file(other);
    QCOMPARE(QString::fromStdString(w().settings_results->display_name()), QString("other.xyz"));
    QVERIFY(atom_check->line_edit->text().isEmpty());
    QVERIFY(!atom_check->selection_checkbox_is_checked());
    QVERIFY(!w().settings_results->vis_settings.vis_atom_idx);
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), static_cast<vtkIdType>(w().settings_results->atoms->number));
    // The old selection is cleared first, so that selecting the first entry leaves it as the only
    // one selected.
    fixture_.file_list().clearSelection();
    fixture_.file_list().topLevelItem(0)->setSelected(true);
    QCOMPARE(w().settings_results->atoms->number, atoms.number);
    // The field shows numbers from 1, so the indices 2 and 6 read "3, 7".
    QCOMPARE(atom_check->line_edit->text(), QString("3, 7"));
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), vtkIdType(2));
    QVERIFY(tab.html_view->follow("gui:showall/atoms"));
    QVERIFY(!atom_check->selection_checkbox_is_checked());
    QCOMPARE(vis.molecule->GetNumberOfAtoms(), static_cast<vtkIdType>(atoms.number));

    // Focus: the camera on the 3D page, looking at the point from where a
    // sphere of a few angstrom about it fills the view.
    w().show_graph(PAGE_COORD_NUM);
    QVERIFY(tab.html_view->follow("gui:focus/1.0/2.0/3.0"));
    QCOMPARE(w().center->gl_stack->currentIndex(), static_cast<int>(PAGE_3D));
    vtkCamera* camera = w().vis->render->GetActiveCamera();
    double focal[3], position[3];
    camera->GetFocalPoint(focal);
    camera->GetPosition(position);
    QCOMPARE(focal[0], 1.0);
    QCOMPARE(focal[2], 3.0);
    const double distance = std::hypot(position[0] - 1, position[1] - 2, position[2] - 3);
    // Radius of the sphere about the focal point that just touches the edges of the view: distance
    // times the sine of half the view angle. At 30 degrees and a distance of 20 it is 20 *
    // sin(15°), about 5.2, inside the accepted range.
    const double sphere = distance * std::sin(camera->GetViewAngle() / 2 * M_PI / 180);
    QVERIFY2(sphere > 4 && sphere < 10, qPrintable(QString::number(sphere)));

    // Links to atoms by zero-based index; unknown verbs do nothing.
    QVERIFY(tab.html_view->follow("gui:atom/4"));
    QVERIFY(tab.html_view->toPlainText().contains("Atom 5"));
    QCOMPARE(tree.currentItem()->text(0), QString("Atom 5"));
    // The return value tells whether the link was acted on, so an unknown verb has to give false.
    QVERIFY(!tab.html_view->follow("gui:explode/atoms"));
  }
};

// The order of the objects matters. Qt expects a default surface format to be set before the
// application object exists, and widgets need that object. Destruction runs in reverse, so the
// test goes first, then the application, and the temporary home last. The number of failed tests
// becomes the exit code, 0 when all pass.
int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  LocalPanelsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "local_panels_test.moc"
