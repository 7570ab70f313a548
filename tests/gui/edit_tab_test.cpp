// The edit dock in the real main window on the a-SiO2 sample: the bond table
// (applying it changes the drawn bonds, the structure's bonds and the stored
// table; bad input changes nothing), bond lengths suggested from g(r), the
// supercell of the Cell page, the polyhedra and tetrahedral order of the
// Tetrahedron page with its dialog, and the Atom page's sliders.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <vtkActor.h>
#include <vtkDataSet.h>
#include <vtkMapper.h>
#include <vtkMolecule.h>
#include <vtkMoleculeMapper.h>
#include <vtkProperty.h>

#include <algorithm>
#include <map>
#include <cmath>
#include <numeric>

#include <fmt/format.h>
#include <qcustomplot.h>

#include "brute_force.hpp"
#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "core/results_file.hpp"
#include "gui/app/central_widget.hpp"
#include "core/stored_analysis.hpp"
#include "gui/app/main_widget.hpp"
#include "gui/plots/pages/network_widget.hpp"
#include "gui/plots/pages/angle_widget.hpp"
#include "gui/plots/pages/coord_num_widget.hpp"
#include "gui/dialogs/tetrahedral_dialog.hpp"
#include "gui/plots/plot_widget.hpp"
#include "gui/tabs/edit/atoms_widget.hpp"
#include "gui/tabs/edit/bond_suggestion_dialog.hpp"
#include "gui/tabs/edit/bonds_widget.hpp"
#include "gui/tabs/edit/cell_widget.hpp"
#include "gui/tabs/edit/polyhedron_widget.hpp"
#include "gui/tabs/edit/slider_field.hpp"
#include "gui/tabs/edit_tab.hpp"
#include "gui/tabs/file_tab.hpp"
#include "gui/tabs/log_tab.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/widgets/color_button.hpp"
#include "gui/widgets/range_fields.hpp"
#include "gui_test_support.hpp"
#include "pipeline/session.hpp"
#include "main_window_fixture.hpp"

namespace fs = std::filesystem;
using namespace vitrel;
using namespace vitrel::gui;
using namespace vitrel::gui::testing;
using tabs::edit::BondsWidget;

namespace {

// Tests that read the results file spell its path out as the same stem with .hdf5, so a change of
// sample here has to be made in those literals too.
const std::string sample_name = "a-SiO2_8268_mbuild.xyz";

// Copies the atoms into the form the brute-force counts take, so the result does not follow later
// changes to `atoms`. The tests pass the cell's edge, 50.0, to count bonds through the periodic
// boundary, and 0.0 to count plain pairs inside the cell, as the drawing has them.
brute::Structure structure_of(const core::Atoms& atoms, double edge) {
  brute::Structure s;
  s.edge = edge;
  s.elements = atoms.elements;
  for (int i = 0; i < atoms.number; ++i) s.positions.push_back({atoms.positions(i, 0), atoms.positions(i, 1), atoms.positions(i, 2)});
  return s;
}

// The covalent sums for Si-Si (2.22) and O-O (1.32), `si_o` for Si-O; a
// negative length switches a pair off.
auto cutoffs(double si_o, double si_si = 2.22, double o_o = 1.32) {
  // Captures by value, because the returned function is used after this call has ended. It tests
  // only whether the elements differ and whether the first is Si, so it fits a sample of two
  // elements and no more.
  return [=](const std::string& a, const std::string& b) { return a != b ? si_o : a == "Si" ? si_si : o_o; };
}

}  // namespace

// QTest runs init before each slot and cleanup after it, so every test starts with a newly opened
// window. Tests that load the sample do so under a folder name of their own, which keeps their
// results files apart. Expected numbers mostly come from brute-force counts over the same
// positions, and are compared with the scene, the session and the stored file.
class EditTabTest : public QObject {
  Q_OBJECT

  MainWindowFixture fixture_;

  // Asked from the fixture at each call instead of being kept, so the helpers built on it still
  // reach the current window after a test closes and reopens it.
  MainWidget& w() { return fixture_.window(); }
  tabs::edit::EditTab& edit() { return *w().edit_dock->edit_tab; }
  BondsWidget& bonds() { return *edit().bonds_widget; }
  std::string dir(const std::string& name) { return fixture_.dir(name); }
  std::string open_sample(const std::string& folder) { return fixture_.open_sample(folder); }
  // Gives -1 when the mapper's input is no vtkMolecule, which keeps a missing drawing apart from a
  // drawing with no bonds.
  vtkIdType drawn_bonds() {
    auto* molecule = vtkMolecule::SafeDownCast(w().vis->bond_mapper->GetInput());
    return molecule ? molecule->GetNumberOfBonds() : -1;
  }
  vtkIdType drawn_atoms() {
    auto* molecule = vtkMolecule::SafeDownCast(w().vis->atom_mapper->GetInput());
    return molecule ? molecule->GetNumberOfAtoms() : -1;
  }
  // Each bond stands in the lists of both its partners, so the sum is halved: one Si with four O
  // gives 4 + 1 + 1 + 1 + 1 = 8 entries and 4 bonds. With no list at all it gives 0, the same as a
  // structure without bonds.
  std::size_t structure_bonds() {
    const auto& list = w().settings_results->atoms->bonds();
    if (!list) return 0;
    std::size_t twice = 0;
    for (const auto& partners : *list) twice += partners.size();
    return twice / 2;
  }
  // The pair has to be named in the table's own order: Si, O finds row 1, while O, Si gives -1.
  int row_named(const QString& a, const QString& b) {
    for (int row = 0; row < bonds().table->rowCount(); ++row)
      if (bonds().table->item(row, 0)->text() == a && bonds().table->item(row, 1)->text() == b) return row;
    return -1;
  }
  QString log_text() {
    // Lets pending events run first, so that log lines delivered through the event loop are in the
    // text before it is read.
    QCoreApplication::processEvents();
    return w().log_dock->log_tab->log_area->toPlainText();
  }
  // Applies the table; a message box it shows fails the test with its text.
  void applied_or_fail() {
    // Starts as false so that an apply which did not finish counts as a failure. A failing
    // QVERIFY2 leaves only this helper: the calling test is marked as failed but carries on with
    // its next line.
    bool applied = false;
    const QString text = message_box_text([&] { applied = bonds().apply(); }, 2000);
    QVERIFY2(applied && text.isEmpty(), qPrintable(text));
  }
  // Opens the file anew, so the length comes from what was written to disk and not from the
  // window's session.
  double stored_length(const std::string& results, const char* a, const char* b) {
    core::ResultsFile stored(results, core::ResultsFile::Mode::Read);
    return stored.atoms->bond_lengths->at_either(a, b);
  }

 private slots:
  // When this check fails, QTest skips the test function itself, so no slot runs without a window.
  void init() { QVERIFY(fixture_.open()); }
  void cleanup() { fixture_.close(); }

  void complementary_colours() {
    struct Case {
      Rgb255 in, out;
    };
    // In the coloured cases each channel becomes the largest plus the smallest minus itself: 10,
    // 100, 40 gives 110 - 10 = 100, 110 - 100 = 10 and 110 - 40 = 70. That would leave a grey
    // unchanged, so greys are expected as 255 minus the value: 200 gives 55 and black gives white.
    const Case cases[] = {{{200, 200, 200}, {55, 55, 55}}, {{255, 0, 0}, {0, 255, 255}},
                          {{10, 100, 40}, {100, 10, 70}}, {{0, 0, 0}, {255, 255, 255}}};
    for (const auto& c : cases) QCOMPARE(complementary_color(c.in), c.out);
  }

  void bond_table_rows_and_choosers() {
    open_sample("rows");
    QCOMPARE(edit().tabs->count(), 6);
    QCOMPARE(edit().tabs->tabText(4), QString("Ring"));
    QCOMPARE(edit().tabs->tabText(5), QString("Cavity"));
    QCOMPARE(edit().tabs->tabText(1), QString("Bond"));
    // Si appears first in the file: Si-Si, Si-O, O-O; after loading they show
    // the structure's own table, the covalent sums, all in use.
    QCOMPARE(bonds().table->rowCount(), 3);
    // The Si-O length is half of each like pair's length added up: 1.11 + 0.66 = 1.77. The Max
    // column shows three decimals.
    const struct {
      const char *a, *b, *max;
      bool on;
    } rows[] = {{"Si", "Si", "2.220", true}, {"Si", "O", "1.770", true}, {"O", "O", "1.320", true}};
    for (int r = 0; r < 3; ++r) {
      QCOMPARE(bonds().table->item(r, 0)->text(), QString(rows[r].a));
      QCOMPARE(bonds().table->item(r, 1)->text(), QString(rows[r].b));
      QCOMPARE(bonds().max_text(r), QString(rows[r].max));
      QCOMPARE(bonds().bond_checked(r), rows[r].on);
    }
    // O then Si in the choosers selects Si-O and orders the choosers.
    bonds().elem1_combo->setCurrentText("O");
    bonds().elem2_combo->setCurrentText("Si");
    // Setting a combo's text in code does not send `activated`, which Qt keeps for a user's
    // choice, so the test sends it to make the page react.
    emit bonds().elem2_combo->activated(0);
    QCOMPARE(bonds().selected_row, 1);
    QCOMPARE(bonds().elem1_combo->currentText(), QString("Si"));
    QCOMPARE(bonds().elem2_combo->currentText(), QString("O"));
    QCOMPARE(bonds().max_edit->text(), QString("1.770"));
    // Thickness typed with Return: slider 80, bond radius 0.080.
    QLineEdit* thickness = bonds().thickness->field;
    // setText alone does not count as finished input; the Return key in the next step is what
    // hands the value to the slider and the scene.
    thickness->setText("0.08");
    QTest::keyClick(thickness, Qt::Key_Return);
    QCOMPARE(bonds().thickness->slider->value(), 80);
    // Compared with a tolerance because VTK keeps the bond radius as a float, which cannot hold
    // 0.08 exactly as the double does.
    QVERIFY(std::abs(w().vis->bond_mapper->GetBondRadius() - 0.08) < 1e-6);
  }

  void applying_the_bond_table_rebuilds_and_stores() {
    open_sample("apply");
    const std::string results = dir("apply") + "/a-SiO2_8268_mbuild.hdf5";
    // Refers to the window's live structure, so it may be used only until the window is closed
    // further down. The brute-force structures are copies and do not depend on it.
    const core::Atoms& atoms = *w().settings_results->atoms;
    const int si_o = row_named("Si", "O");
    QVERIFY(si_o >= 0);

    // A longer Si-O length: drawn bonds are plain in-cell pairs, the structure's bonds periodic ones.
    bonds().table->item(si_o, 2)->setText("1.9");
    QCOMPARE(bonds().max_text(si_o), QString("1.900"));  // reformatted on edit
    applied_or_fail();
    // The two expected counts differ by the bonds that cross the cell's faces, so a drawing made
    // from the periodic bonds, or a structure given only the plain ones, fails one of the checks.
    const brute::Structure periodic = structure_of(atoms, 50.0), plain = structure_of(atoms, 0.0);
    QCOMPARE(static_cast<std::size_t>(drawn_bonds()), brute::bond_count(brute::neighbours(plain, cutoffs(1.9))));
    QCOMPARE(structure_bonds(), brute::bond_count(brute::neighbours(periodic, cutoffs(1.9))));
    QCOMPARE(stored_length(results, "Si", "O"), 1.9);
    // The view configuration keys the pair as "Si-O", in the table's order, and has to hold the
    // same length as the structure and the file.
    QCOMPARE(w().settings_results->config_vis->bonds->elems_param.at("Si-O").maximum, 1.9);
    QVERIFY(log_text().contains(QString::fromStdString("Bond setting has been saved in " + results)));

    // Unticking Si-O: no Si-O bond anywhere, the stored length -1.
    bonds().set_bond_checked(si_o, false);
    applied_or_fail();
    const brute::Structure check_plain = structure_of(atoms, 0.0), check_periodic = structure_of(atoms, 50.0);
    QCOMPARE(static_cast<std::size_t>(drawn_bonds()), brute::bond_count(brute::neighbours(check_plain, cutoffs(-1))));
    QCOMPARE(structure_bonds(), brute::bond_count(brute::neighbours(check_periodic, cutoffs(-1))));
    QCOMPARE(stored_length(results, "Si", "O"), -1.0);

    // Back on at 1.7.
    bonds().set_bond_checked(si_o, true);
    // 1.7 differs from the covalent 1.77, so after reopening the table can tell a stored length
    // from the default.
    bonds().table->item(si_o, 2)->setText("1.7");
    applied_or_fail();
    QCOMPARE(static_cast<std::size_t>(drawn_bonds()), brute::bond_count(brute::neighbours(plain, cutoffs(1.7))));

    // Reopened: the table follows the stored lengths.
    fixture_.close();
    QVERIFY(fixture_.open());
    // Adds the copy in the same folder as the results file written above. A table filled from the
    // covalent sums would show 1.770 here instead of 1.700.
    fixture_.file_list().add_file(dir("apply") + "/" + sample_name);
    QCOMPARE(bonds().max_text(row_named("Si", "O")), QString("1.700"));
    QVERIFY(bonds().bond_checked(row_named("Si", "O")));
    QCOMPARE(bonds().max_edit->text(), QString("2.220"));  // the first row's Max
  }

  // After Apply the coordination page shows the new bonds' histogram and
  // means (counted here by brute force), and the results file holds them.
  void coordination_page_follows_a_bond_apply() {
    open_sample("coordapply");
    const std::string results = dir("coordapply") + "/a-SiO2_8268_mbuild.hdf5";
    auto& page = *w().center->gl_stack->coord_num_widget;
    // Both pages are calculated before the apply because the log line checked below reports that
    // both results were computed again.
    QVERIFY(page.on_calculate());
    QVERIFY(w().center->gl_stack->angle_widget->on_calculate());
    // One copy serves both passes: applying changes bonds, not positions, so only the cutoff given
    // to the brute force differs.
    const brute::Structure periodic = structure_of(*w().settings_results->atoms, 50.0);
    // Selects Si on the page, then checks each histogram bar and the two means in the label
    // against the brute-force neighbours for the given Si-O length. The checks inside leave only
    // this lambda when they fail.
    auto expect_page = [&](double si_o) {
      const brute::Neighbours nb = brute::neighbours(periodic, cutoffs(si_o));
      const auto expected = brute::coordination(periodic, nb);
      page.element_combo->setCurrentText("Si");
      emit page.element_combo->activated(page.element_combo->currentIndex());
      QVERIFY(!page.x.empty());
      double atoms = 0, bonds = 0, to_o = 0;
      for (std::size_t k = 0; k < page.x.size(); ++k) {
        const int c = static_cast<int>(page.x[k]);
        const auto found = expected.at("Si").find(c);
        // A coordination number that the page lists but the brute force did not find has to be
        // drawn as 0, so a missing key stands for zero atoms.
        QCOMPARE(page.y[k], found == expected.at("Si").end() ? 0.0 : static_cast<double>(found->second));
      }
      for (std::size_t i = 0; i < nb.size(); ++i) {
        if (periodic.elements[i] != "Si") continue;
        ++atoms;
        bonds += static_cast<double>(nb[i].size());
        // Adds 1 for each O partner and 0 for any other. A Si bonded to three O and one Si adds 4
        // to `bonds` and 3 to `to_o`, and alone would give means of 4.00 and 3.00.
        for (const auto& partner : nb[i]) to_o += periodic.elements[static_cast<std::size_t>(partner.index)] == "O";
      }
      const QString text = page.mean_label->text();
      QVERIFY2(text.startsWith(QString::fromStdString(fmt::format("Mean coordination number of Si: {:.2f}", bonds / atoms))),
               qPrintable(text));
      QVERIFY2(text.contains(QString::fromStdString(fmt::format("Si-O {:.2f}", to_o / atoms))), qPrintable(text));
    };
    expect_page(1.77);
    // A copy, since the page's own values change with the next apply and a reference would then be
    // compared with itself.
    const std::vector<double> before = page.y;

    // A shorter Si-O length: many Si lose bonds.
    bonds().table->item(row_named("Si", "O"), 2)->setText("1.6");
    applied_or_fail();
    expect_page(1.6);
    QVERIFY(page.y != before);
    QVERIFY(log_text().contains("The coordination numbers and bond angles were computed again for the new bonds."));
    // A second session filled only from the file, so the comparisons below show that the
    // recomputed results were stored and not just shown.
    pipeline::Session stored;
    stored.load_results(results);
    QVERIFY(stored.coord_num && stored.bond_angle);
    QCOMPARE(*stored.coord_num, *w().settings_results->coord_num);
    QCOMPARE(*stored.bond_angle, *w().settings_results->bond_angle);
  }

  // The network page is computed again with its formers after Apply, and stored.
  void network_page_follows_a_bond_apply() {
    open_sample("networkapply");
    const std::string results = dir("networkapply") + "/a-SiO2_8268_mbuild.hdf5";
    auto& page = *dynamic_cast<NetworkWidget*>(w().center->gl_stack->page_widgets[PAGE_NETWORK]);
    page.formers_edit->setText("Si");
    QVERIFY(page.on_calculate());
    // Copied by value because the apply replaces the stored analysis; `now` is fetched again
    // afterwards for the same reason.
    const core::NetworkGroup before = *w().settings_results->analyses.get<core::StoredNetwork>();
    const QString corner_before = page.table->item(0, 4)->text();

    // Si-O 1.6 breaks many bonds: fewer corner-sharing pairs.
    bonds().table->item(row_named("Si", "O"), 2)->setText("1.6");
    applied_or_fail();
    const auto& now = w().settings_results->analyses.get<core::StoredNetwork>();
    QVERIFY(now);
    QCOMPARE(now->formers, before.formers);
    QVERIFY(now->q != before.q);
    // Compared as numbers, since as text "900" would sort after "1000".
    QVERIFY(page.table->item(0, 4)->text().toLongLong() < corner_before.toLongLong());
    QVERIFY(log_text().contains("network connectivity were computed again for the new bonds."));
    const auto stored = core::load_analysis<core::StoredNetwork>(results);
    QVERIFY(stored);
    QCOMPARE(stored->q, now->q);
  }

  void bad_bond_lengths_change_nothing() {
    open_sample("bad");
    const std::string results = dir("bad") + "/a-SiO2_8268_mbuild.hdf5";
    const int si_o = row_named("Si", "O");
    // The drawing, the structure and the file are recorded once before the loop and compared after
    // every bad entry, so each text is shown to change nothing by itself.
    const vtkIdType drawn = drawn_bonds();
    const std::size_t bonded = structure_bonds();
    const std::string file_before = read_text(results);
    // Covers text, zero, a negative number, an empty cell and "nan". The last needs more than a
    // parse check: number parsers commonly accept it, and a test such as value <= 0 is false for
    // it.
    for (const char* bad : {"abc", "0", "-1.5", "", "nan"}) {
      bonds().table->item(si_o, 2)->setText(bad);
      // Starts as true so that only a real refusal by apply() can pass the check below.
      bool applied = true;
      const QString text = message_box_text([&] { applied = bonds().apply(); });
      QVERIFY2(!applied, bad);
      QVERIFY2(text.contains("Si-O") && text.contains("positive number") && text.contains("Nothing was changed"),
               qPrintable(text));
      QCOMPARE(drawn_bonds(), drawn);
      QCOMPARE(structure_bonds(), bonded);
      QCOMPARE(w().settings_results->atoms->bond_lengths->at_either("Si", "O"), 1.77);
      QVERIFY(read_text(results) == file_before);
    }
    // The Max field refuses them too and leaves the row alone.
    bonds().table->item(si_o, 2)->setText("1.800");
    // Makes Si-O the selected row, which the Max field edits. With another row selected, the Si-O
    // text would stay at 1.800 whatever the field did.
    bonds().on_cell_clicked(si_o, 2);
    bonds().max_edit->setText("x1");
    const QString text = message_box_text([&] { QTest::keyClick(bonds().max_edit, Qt::Key_Return); });
    QVERIFY2(text.contains("positive number"), qPrintable(text));
    QCOMPARE(bonds().max_text(si_o), QString("1.800"));
  }

  void bond_lengths_suggested_from_g_of_r() {
    open_sample("suggest");
    // Filled while the dialog is open and checked after it has closed. A QVERIFY inside the
    // callback would leave only the callback, not the test.
    std::vector<computation::BondSuggestion> seen;
    std::map<QString, std::pair<QString, bool>> shown;  // pair -> (suggested text, ticked)
    // Has to exist before the button is clicked: a modal dialog holds up the click until it is
    // closed, so nothing after that line could answer it.
    ModalAnswer<tabs::edit::BondSuggestionDialog> answer(
        [&](tabs::edit::BondSuggestionDialog* dialog) {
          seen = dialog->suggestions;
          for (int r = 0; r < dialog->table->rowCount(); ++r)
            shown[dialog->table->item(r, 0)->text()] = {dialog->table->item(r, 2)->text(),
                                                       dialog->table->item(r, 0)->checkState() == Qt::Checked};
          // Copies with the ticks as the dialog proposed them, which is why the Si-O row alone
          // takes a new length below.
          dialog->copy_to_table();
          dialog->accept();
        },
        300000);
    QTest::mouseClick(bonds().suggest_button, Qt::LeftButton);
    QVERIFY(answer.answered);
    // The dialog names the pair O-Si, while the bond table has it as Si-O, so the two are looked
    // up in different orders.
    const auto found = std::find_if(seen.begin(), seen.end(), [](const auto& s) { return s.first == "O" && s.second == "Si"; });
    QVERIFY(found != seen.end());
    // The length may be absent, so this check has to come before it is dereferenced.
    QVERIFY(found->length);
    QCOMPARE(found->covalent, 1.77);
    const double length = *found->length;
    QCOMPARE(shown["O-Si"].first, QString::fromStdString(fmt::format("{:.3f}", length)));
    // Only Si-O has its first peak near the covalent length: the like pairs' first
    // peaks are second neighbours and start unticked.
    QVERIFY(shown["O-Si"].second);
    QVERIFY(!shown["O-O"].second);
    QVERIFY(!shown["Si-Si"].second);
    // Past the first Si-O shell (peak near 1.6) and before the second (from
    // about 3.0), where hardly any Si-O distance lies: a window of 0.1 around
    // it holds under 1 % of the pairs of the same window around 1.6.
    QVERIFY2(length > 1.7 && length < 3.0, qPrintable(QString::number(length)));
    const core::Atoms& atoms = *w().settings_results->atoms;
    const brute::Structure periodic = structure_of(atoms, 50.0);
    // Counts the Si-O pairs up to a distance, with Si-Si and O-O switched off by -1. The
    // difference of two such counts is the number of pairs in the window between them: 1.65 minus
    // 1.55 gives those around the peak.
    auto pairs_within = [&](double r) { return brute::bond_count(brute::neighbours(periodic, cutoffs(r, -1, -1))); };
    const auto at_suggestion = pairs_within(length + 0.05) - pairs_within(length - 0.05);
    const auto at_peak = pairs_within(1.65) - pairs_within(1.55);
    // Multiplying keeps the 1 % test in whole numbers: with 10000 pairs at the peak, at most 99
    // may lie around the suggestion.
    QVERIFY2(at_suggestion * 100 < at_peak, qPrintable(QString("%1 vs %2").arg(at_suggestion).arg(at_peak)));

    // Copied into the Si-O row only; the structure keeps its lengths until applied.
    const int si_o = row_named("Si", "O");
    QCOMPARE(bonds().max_text(si_o), QString::fromStdString(fmt::format("{:.3f}", length)));
    QCOMPARE(bonds().max_text(row_named("Si", "Si")), QString("2.220"));
    QCOMPARE(bonds().max_text(row_named("O", "O")), QString("1.320"));
    QCOMPARE(atoms.bond_lengths->at_either("Si", "O"), 1.77);
    applied_or_fail();
    // Compared with the table's text and not with `length`, because the row holds three decimals:
    // a suggestion of 2.34567 would be applied as 2.346.
    QCOMPARE(atoms.bond_lengths->at_either("Si", "O"), bonds().max_text(si_o).toDouble());
  }

  void supercell_doubles_the_drawn_atoms_only() {
    open_sample("super");
    const std::string results = dir("super") + "/a-SiO2_8268_mbuild.hdf5";
    // Kept to show at the end that repeating the cell leaves the results file as it was.
    const std::string file_before = read_text(results);
    auto& cell = *edit().cell_widget;
    QCOMPARE(cell.parameter_labels[0]->text(), QString("50.00000"));
    QCOMPARE(cell.parameter_labels[3]->text(), QString("90.00"));
    QCOMPARE(cell.vector_labels[0][0]->text(), QString("1.0000"));
    QCOMPARE(cell.vector_labels[0][1]->text(), QString("0.0000"));
    QCOMPARE(cell.sites_table->rowCount(), 8268);
    const auto p = w().settings_results->atoms->positions.row(0);
    // The sites are listed as fractions of the cell edge with six decimals, so an x of 12.5 in the
    // 50.0 cell reads 0.250000.
    QCOMPARE(cell.sites_table->item(0, 1)->text(), QString::fromStdString(fmt::format("{:.6f}", p(0) / 50.0)));

    QCOMPARE(drawn_atoms(), vtkIdType{8268});
    // VTK orders the bounds as x low, x high, y low, y high, z low, z high, so entries 1 and 0
    // give the length along x, and 3 and 2 that along y.
    double before[6];
    w().vis->bounding_box_actor->GetBounds(before);
    cell.repeat_boxes[0]->setValue(2);
    QTest::mouseClick(cell.apply_button, Qt::LeftButton);
    QCOMPARE(drawn_atoms(), vtkIdType{2 * 8268});
    double after[6];
    w().vis->bounding_box_actor->GetBounds(after);
    QVERIFY(std::abs((after[1] - after[0]) - 2 * (before[1] - before[0])) < 1e-9);  // twice along x
    QCOMPARE(after[0], before[0]);                                                // from the lower corner
    QVERIFY(std::abs((after[3] - after[2]) - (before[3] - before[2])) < 1e-9);
    // Bonds across the old boundary along x now lie inside the drawing.
    const core::Atoms& atoms = *w().settings_results->atoms;
    brute::Structure doubled = structure_of(atoms, 0.0);
    // Runs to the original atom count, not to the size of the growing list. Each point is copied
    // before it is shifted by one edge and appended, since push_back may move the elements that a
    // reference would point to.
    for (int i = 0; i < atoms.number; ++i) {
      auto q = doubled.positions[static_cast<std::size_t>(i)];
      q[0] += 50.0;
      doubled.positions.push_back(q);
      doubled.elements.push_back(atoms.elements[static_cast<std::size_t>(i)]);
    }
    QCOMPARE(static_cast<std::size_t>(drawn_bonds()), brute::bond_count(brute::neighbours(doubled, cutoffs(1.77))));
    QCOMPARE(w().settings_results->atoms->number, 8268);
    QVERIFY(read_text(results) == file_before);
  }

  void polyhedra_drawn_counted_stored_and_plotted() {
    open_sample("poly");
    auto& page = *edit().polyhedron_widget;
    page.center_combo->setCurrentText("Si");
    page.corner_combo->setCurrentText("O");
    emit page.corner_combo->activated(0);
    QCOMPARE(page.max_edit->text(), QString("1.770"));  // from the bond table
    // A bad Max adds nothing.
    page.max_edit->setText("two");
    const QString text = message_box_text([&] { QTest::mouseClick(page.add_button, Qt::LeftButton); });
    QVERIFY2(text.contains("number"), qPrintable(text));
    QCOMPARE(page.table->rowCount(), 0);
    page.max_edit->setText("2.0");
    QTest::mouseClick(page.add_button, Qt::LeftButton);
    QCOMPARE(page.table->rowCount(), 1);
    QCOMPARE(page.table->item(0, 2)->text(), QString("2.000"));
    page.max_edit->setText("1.9");
    QTest::mouseClick(page.add_button, Qt::LeftButton);  // same pair: updated, not added
    QCOMPARE(page.table->rowCount(), 1);
    // Sets the length back to 2.0, which all counts in the rest of this test use.
    page.max_edit->setText("2.0");
    QTest::mouseClick(page.add_button, Qt::LeftButton);

    QTest::mouseClick(page.visualize_button, Qt::LeftButton);
    // Drawn: Si atoms with at least four O within 2.0 in the unwrapped drawing.
    const core::Atoms& atoms = *w().settings_results->atoms;
    // With the like pairs switched off, the neighbours of a Si are its O corners only, so the list
    // size is the number of corners.
    const auto plain = brute::neighbours(structure_of(atoms, 0.0), cutoffs(2.0, -1, -1));
    int drawable = 0;
    for (int i = 0; i < atoms.number; ++i)
      if (atoms.elements[static_cast<std::size_t>(i)] == "Si" && plain[static_cast<std::size_t>(i)].size() >= 4) ++drawable;
    QCOMPARE(static_cast<int>(w().vis->shown_polyhedra()), drawable);
    QCOMPARE(w().vis->poly_actor.size(), std::size_t{1});  // one actor for all
    QVERIFY(log_text().contains(QString("The number of tetrahedra (Si-O4) : %1").arg(drawable)));
    QVERIFY(w().view_dock->view_tab->tetrahedra_check->isEnabled());
    QVERIFY(w().view_dock->view_tab->tetrahedra_check->isChecked());
    QVERIFY(w().vis->poly_actor.front()->GetVisibility());

    // Tetrahedral order with periodic images: Si with exactly four O corners.
    QVERIFY(w().settings_results->tetrahedra);
    const auto& tetra = *w().settings_results->tetrahedra;
    QCOMPARE(tetra.list_cc_dist.size(), std::size_t{1});
    const auto periodic = brute::neighbours(structure_of(atoms, 50.0), cutoffs(2.0, -1, -1));
    std::vector<double> expected_q;
    // Narrower than the drawn count: a Si with five O is drawn but has no q here, and one whose
    // corners lie across a face has a q though it may not be drawn. The vectors come from the
    // periodic search, so such corners count at their near image.
    for (int i = 0; i < atoms.number; ++i) {
      const auto& corners = periodic[static_cast<std::size_t>(i)];
      if (atoms.elements[static_cast<std::size_t>(i)] != "Si" || corners.size() != 4) continue;
      std::vector<brute::Point> vectors;
      for (const auto& c : corners) vectors.push_back(c.vector);
      expected_q.push_back(brute::tetrahedral_q(vectors));
    }
    // A copy, so that sorting does not reorder the session's results. Both lists are sorted
    // because the comparison is about the values, not the order of the atoms.
    std::vector<double> q = tetra.list_q.front();
    QCOMPARE(q.size(), expected_q.size());
    std::sort(q.begin(), q.end());
    std::sort(expected_q.begin(), expected_q.end());
    for (std::size_t i = 0; i < q.size(); ++i) QVERIFY(std::abs(q[i] - expected_q[i]) < 1e-9);
    const auto stored = core::load_tetrahedra(dir("poly") + "/a-SiO2_8268_mbuild.hdf5");
    QVERIFY(stored);
    QCOMPARE(stored->list_cc_dist.front().distance_text, std::string("2.000"));

    // Showing only the polyhedra with q above 0.9, q from their corners as drawn.
    const auto& records = w().settings_results->polyhedra;
    QCOMPARE(records.size(), w().settings_results->polyhedra_q.size());
    int ordered = 0;
    for (const auto& record : records) {
      if (record.size() < 5) continue;  // drawn: four or more corners
      std::vector<brute::Point> vectors;
      for (std::size_t k = 1; k < record.size(); ++k) {
        brute::Point v{};
        for (int c = 0; c < 3; ++c) v[c] = atoms.positions(record[k], c) - atoms.positions(record[0], c);
        vectors.push_back(v);
      }
      ordered += brute::tetrahedral_q(vectors) > 0.9;
    }
    // Taken before the filter below rebuilds the actor's facets, as the number the filtered
    // drawing has to stay under.
    const vtkIdType all_facets = w().vis->poly_actor.front()->GetMapper()->GetInput()->GetNumberOfCells();
    w().vis->show_polyhedra([](double value) { return value > 0.9; });
    const int visible = static_cast<int>(w().vis->shown_polyhedra());
    QCOMPARE(visible, ordered);
    // The actor holds the facets of those only (four per tetrahedron and more for larger ones).
    const vtkIdType facets = w().vis->poly_actor.front()->GetMapper()->GetInput()->GetNumberOfCells();
    QVERIFY(facets >= 4 * visible && facets < all_facets);
    // Shows that the filter kept some polyhedra and dropped others; with none or all of them
    // visible, the comparisons above would prove little.
    QVERIFY(visible > 0 && visible < drawable);

    // Only three atoms in the atom layer; the full bond layer thinned.
    w().vis->view_atoms(IndexList{0, 1, 2});
    QCOMPARE(drawn_atoms(), vtkIdType{3});
    QVERIFY(std::abs(w().vis->bond_mapper->GetBondRadius() - 0.05) < 1e-6);
    QCOMPARE(w().vis->bond_actor->GetProperty()->GetOpacity(), 0.3);
    QCOMPARE(w().settings_results->atoms->number, 8268);

    // Opacity slider reaches every polyhedron.
    page.opacity_slider->setValue(30);
    QCOMPARE(page.opacity_text->text(), QString("0.30"));
    QCOMPARE(w().vis->poly_actor.back()->GetProperty()->GetOpacity(), 0.3);

    // The dialog: one triple, its histogram over 100 bins holding every q in [0, 1].
    long long in_range = 0;
    for (double v : q) in_range += v >= 0 && v <= 1;
    // Read in the dialog, checked once it is closed.
    struct Seen {
      QString title, legend, y_max;
      int entries = 0;
      std::vector<long long> counts, counts_20;
      std::string exported;
    } seen;
    ModalAnswer<dialogs::TetrahedralDialog> answer([&](dialogs::TetrahedralDialog* dialog) {
      seen.title = dialog->windowTitle();
      seen.entries = dialog->number_combo->count();
      seen.counts = dialog->histogram.counts;
      // Left empty unless there is exactly one curve, so an extra curve fails the legend check as
      // well.
      seen.legend = dialog->plot->curve_count() == 1 ? dialog->plot->curve_name(0) : QString();
      seen.y_max = dialog->range_fields->y_max->text();
      dialog->bins_box->setValue(20);
      QTest::mouseClick(dialog->calculate_button, Qt::LeftButton);
      seen.counts_20 = dialog->histogram.counts;
      const QString out = QString::fromStdString(dir("poly/q.txt"));
      dialog->write_data(out);
      seen.exported = read_text(out.toStdString());
      dialog->accept();
    });
    QTest::mouseClick(page.plot_button, Qt::LeftButton);
    QVERIFY(answer.answered);
    QCOMPARE(seen.title, QString("Tetrahedral Order (q-value)"));
    QCOMPARE(seen.entries, 1);
    QCOMPARE(seen.counts.size(), std::size_t{100});
    QCOMPARE(std::accumulate(seen.counts.begin(), seen.counts.end(), 0LL), in_range);
    QCOMPARE(seen.legend, QString("Si-O4"));
    const long long largest = *std::max_element(seen.counts.begin(), seen.counts.end());
    // The axis ends 5 % above the highest bin, written at least five characters wide: a largest
    // count of 40 gives "42.00" and 8 gives " 8.40", with the space as part of the compared text.
    QCOMPARE(seen.y_max, QString::fromStdString(fmt::format("{:5.2f}", 1.05 * static_cast<double>(largest))));
    QCOMPARE(seen.counts_20.size(), std::size_t{20});
    QCOMPARE(std::accumulate(seen.counts_20.begin(), seen.counts_20.end(), 0LL), in_range);
    // rfind with position 0 matches only at the start, so this checks that the export begins with
    // the title.
    QVERIFY(seen.exported.rfind("Histograms of tetrahedral order (q-value)\n", 0) == 0);
    QVERIFY(seen.exported.find("Center atom: Si \nCorner atom: O \n") != std::string::npos);
    // The first bin centre shows which histogram was written: 20 bins over 0 to 1 are 0.05 wide
    // and start at 0.025, whereas 100 bins would start at 0.005.
    QVERIFY(seen.exported.find("q-value, Counts\n 0.0250000, ") != std::string::npos);

    // An empty list switches the polyhedra off and computes nothing.
    page.table->selectRow(0);
    page.table->setCurrentCell(0, 0);
    // Selecting a row in code does not send cellClicked, so the test sends the signal a mouse
    // click would.
    emit page.table->cellClicked(0, 0);
    QTest::mouseClick(page.remove_button, Qt::LeftButton);
    QCOMPARE(page.table->rowCount(), 0);
    QTest::mouseClick(page.visualize_button, Qt::LeftButton);
    QVERIFY(!w().view_dock->view_tab->tetrahedra_check->isChecked());
    QVERIFY(!w().view_dock->view_tab->tetrahedra_check->isEnabled());
    // The actors may stay in the list after the polyhedra are switched off, but none of them may
    // be visible.
    for (const auto& actor : w().vis->poly_actor) QVERIFY(!actor->GetVisibility());
  }

  void atom_page_sliders_reach_the_scene() {
    open_sample("atoms");
    auto& page = *edit().atoms_widget;
    QCOMPARE(page.table->rowCount(), 2);
    QCOMPARE(page.table->item(0, 0)->text(), QString("Si"));
    // One atom in three of SiO2 is Si: 8268 / 3 = 2756.
    QCOMPARE(page.table->item(0, 1)->text(), QString("2756"));
    page.opacity->slider->setValue(40);
    QCOMPARE(page.opacity->field->text(), QString("0.40"));
    QCOMPARE(w().vis->atom_actor->GetProperty()->GetOpacity(), 0.4);
    // The slider has to reach the view configuration as well as the actor, or the two would
    // disagree about the opacity.
    QCOMPARE(w().settings_results->config_vis->atoms->opacity, 0.4);
    page.radius->field->setText("0.55");
    QTest::keyClick(page.radius->field, Qt::Key_Return);
    // This slider counts in hundredths, 55 for 0.55, unlike the bond thickness slider, where 80
    // stands for 0.080.
    QCOMPARE(page.radius->slider->value(), 55);
    QVERIFY(std::abs(w().vis->atom_mapper->GetAtomicRadiusScaleFactor() - 0.55) < 1e-6);
  }
};

// Written out instead of using QTEST_MAIN, because the temporary home and the surface format have
// to be in place before the QApplication is constructed.
int main(int argc, char* argv[]) {
  TempHome home;  // before anything reads the configuration
  VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  // Declared after the application, so it is destroyed first and its fixture is gone while the
  // QApplication still exists.
  EditTabTest test;
  // The exit code is 0 only when no test failed, which is what a test runner reads.
  return QTest::qExec(&test, argc, argv);
}

#include "edit_tab_test.moc"
