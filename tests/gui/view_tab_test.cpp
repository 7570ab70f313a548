// The view tab: the index range text (parsed and written back), the one-second
// debounce of the index field, the check boxes writing the structure's flags
// into the scene, and the rule that keeps surface cavities apart.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkMapper.h>
#include <vtkMolecule.h>
#include <vtkPolyData.h>
#include <vtkMoleculeMapper.h>
#include <vtkRenderer.h>

#include "core/atoms.hpp"
#include "core/cavity_results.hpp"
#include "gui/comp_setting_result.hpp"
#include "gui/tabs/index_range.hpp"
#include "gui/tabs/view_tab.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "gui_test_support.hpp"

using namespace vitrel;
using namespace vitrel::gui::tabs::view;
using vitrel::gui::IndexList;

// Lets the optional list travel inside a QVariant, which is how QSignalSpy stores signal arguments
// and how value<>() gets them back. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<vitrel::gui::IndexList>)

namespace {

// One Si at the origin with four O around it. With a = 1.6 / sqrt(3), about 0.924, each O lies at
// a distance of sqrt(3) * a = 1.6. Every call builds a new structure, so tests can compare two
// that share no flags.
std::shared_ptr<gui::CompSettingResult> fragment(bool with_domains) {
  const double a = 1.6 / std::sqrt(3.0);
  core::Positions p(5, 3);
  p << 0, 0, 0, a, a, a, a, -a, -a, -a, a, -a, -a, -a, a;
  auto sr = std::make_shared<gui::CompSettingResult>();
  sr->filepath = "/data/tetra.xyz";
  sr->atoms = std::make_shared<core::Atoms>(p, core::RadiiInput{}, std::vector<std::string>{"Si", "O", "O", "O", "O"},
                                            "CUB 8.0");
  if (with_domains) {
    core::Domains d;
    d.number = 3;
    for (int i = 0; i < 3; ++i) {
      core::TriangleMesh mesh;
      // One small triangle per domain, moved by i along x. The domain filter test counts on this:
      // one chosen domain must give one polygon.
      mesh.values = {double(i), 0, 0, i + 0.5, 0, 0, double(i), 0.5, 0};
      mesh.values.resize(18, 0.0);
      d.triangles.push_back(mesh);
    }
    sr->cavity.domains = d;
    // Present but without contents, which is enough for the tab to enable the check boxes of both
    // kinds.
    sr->cavity.surface_cavities = core::Cavities();
    sr->cavity.center_cavities = core::Cavities();
  }
  return sr;
}

}  // namespace

// Most tests pair a ViewTab with a real VTKWidget. Both hold the same shared structure: the tab
// writes flags and filters into its vis_settings, and the page's scene is then checked against
// them. Tests therefore have to set settings_results on both.
class ViewTabTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this by its name before the first test, so the type is known before any spy
  // records the signal.
  void initTestCase() { qRegisterMetaType<std::optional<IndexList>>(); }

  // ---- the index field's debounce

  void typed_text_applies_after_one_second() {
    IndexSelectLineEdit edit;
    edit.show();
    QSignalSpy spy(&edit, &IndexSelectLineEdit::indices_changed);
    QTest::keyClicks(&edit, "3-5,1");
    QTest::qWait(600);
    QCOMPARE(spy.count(), 0);
    // This lands 600 ms after the first text. Had the wait not restarted, the signal would come at
    // 1000 ms and the check after the next 600 ms would see it.
    QTest::keyClicks(&edit, ",7");  // further typing within the second restarts the wait
    QTest::qWait(600);
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 1500);
    // The text counts from 1 and the list from 0, in ascending order: 3-5 gives 2, 3, 4, while 1
    // gives 0 and 7 gives 6.
    QCOMPARE(edit.indices(), std::optional<IndexList>(IndexList{0, 2, 3, 4, 6}));
    QCOMPARE(spy.at(0).at(0).value<std::optional<IndexList>>(), std::optional<IndexList>(IndexList{0, 2, 3, 4, 6}));
  }

  void half_typed_range_changes_nothing() {
    IndexSelectLineEdit edit;
    edit.show();
    QSignalSpy spy(&edit, &IndexSelectLineEdit::indices_changed);
    // "1" alone is a valid index, so the dash has to follow before the second is over, or the 1
    // would be announced.
    QTest::keyClicks(&edit, "1");
    QTest::keyClicks(&edit, "-");
    // Longer than the one-second wait, so a signal would have shown by now.
    QTest::qWait(1400);
    QCOMPARE(spy.count(), 0);
    QVERIFY(!edit.indices());
    QTest::keyClicks(&edit, "z");  // refused by the validator
    QCOMPARE(edit.text(), QString("1-"));
  }

  void reversed_range_gives_no_indices() {
    IndexSelectLineEdit edit;
    // Gives the field a value before the spy listens, so that the empty result at the end is a
    // real change.
    edit.set_indices(IndexList{1});
    QSignalSpy spy(&edit, &IndexSelectLineEdit::indices_changed);
    edit.clear();
    QTest::keyClicks(&edit, "2-1");
    // Unlike the unfinished "1-", the complete but reversed range is announced, once, and it
    // carries no indices.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 2000);
    QVERIFY(!edit.indices());
  }

  void writing_indices_sets_the_text() {
    IndexSelectLineEdit edit;
    QSignalSpy spy(&edit, &IndexSelectLineEdit::indices_changed);
    // Unsorted input from 0: sorted and counted from 1 it is 1, 2, 3, 5, and neighbours are joined
    // into a range. Setting the indices from code announces at once, without the wait for typing.
    edit.set_indices(IndexList{4, 0, 1, 2});
    QCOMPARE(edit.text(), QString("1-3, 5"));
    QCOMPARE(spy.count(), 1);
    // Adds to what is there: 3 fills the gap between 2 and 4, so 0..4 becomes "1-5", and 9 becomes
    // "10".
    edit.add_indices({3, 9});
    QCOMPARE(edit.text(), QString("1-5, 10"));
    edit.setEnabled(false);
    edit.set_indices(IndexList{0});
    QCOMPARE(spy.count(), 2);  // a disabled field does not announce
  }

  // ---- the tab on a real 3D page

  void check_boxes_drive_flags_and_scene() {
    auto sr = fragment(false);
    gui::VTKWidget page(nullptr, nullptr);
    page.resize(300, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The page needs its structure before update_status draws it, and the tab gets the same object
    // afterwards.
    page.settings_results = sr;
    page.update_status(*sr);
    ViewTab tab(nullptr, nullptr, &page);
    tab.settings_results = sr;
    tab.show();

    QVERIFY(tab.bounding_box_check->isChecked() && tab.atom_check->isChecked() && tab.bonds_check->isChecked());
    // Without computed results there is nothing to show for these kinds, so their boxes can't be
    // ticked by hand.
    QVERIFY(!tab.tetrahedra_check->isEnabled() && !tab.surface_cavity_check->isEnabled());
    QVERIFY(tab.atom_check->selection_checkbox->isEnabled());  // enabled while ticked
    QVERIFY(!tab.cavity_domain_check->selection_checkbox->isEnabled());

    if (qEnvironmentVariableIsSet("VITREL_KEEP_SCREENSHOT"))  // a picture of the tab for a human look
      tab.grab().save(qEnvironmentVariable("VITREL_KEEP_SCREENSHOT"));

    // Unticking atoms hides the spheres and keeps the bonds.
    tab.atom_check->checkbox->click();
    // Flag and scene are checked separately, since the tab could store one without passing it on
    // to the other. Atoms and bonds have mappers of their own, so one can go while the other
    // stays.
    QVERIFY(!sr->vis_settings.show_atoms);
    QVERIFY(!page.vis->atom_mapper->GetRenderAtoms());
    QVERIFY(page.vis->bond_mapper->GetRenderBonds());
    QVERIFY(!tab.atom_check->line_edit->isEnabled());

    tab.bounding_box_check->setChecked(false);
    QVERIFY(!sr->vis_settings.show_bounding_box);
    QVERIFY(!page.vis->bounding_box_actor->GetVisibility());
    tab.bonds_check->setChecked(false);
    QVERIFY(!sr->vis_settings.show_bonds);
    QVERIFY(!page.vis->bond_mapper->GetRenderBonds());

    // "Default" brings cell, atoms and bonds back.
    QTest::mouseClick(tab.default_button, Qt::LeftButton);
    QVERIFY(sr->vis_settings.show_atoms && sr->vis_settings.show_bonds && sr->vis_settings.show_bounding_box);
    QVERIFY(tab.atom_check->isChecked() && tab.bonds_check->isChecked());
    QVERIFY(page.vis->atom_mapper->GetRenderAtoms());

    // The atom field: typed range stored after the debounce while its box is ticked.
    QVERIFY(tab.atom_check->line_edit->isEnabled());
    // The range is stored only while this box is ticked, so it comes before the typing.
    tab.atom_check->selection_checkbox_set_checked(true);
    QTest::keyClicks(tab.atom_check->line_edit, "3-5,1");
    // Read straight after the keys: the filter must not be there before the wait has run out.
    QVERIFY(!sr->vis_settings.vis_atom_idx);
    QTRY_VERIFY_WITH_TIMEOUT(sr->vis_settings.vis_atom_idx.has_value(), 2000);
    QCOMPARE(*sr->vis_settings.vis_atom_idx, (IndexList{0, 2, 3, 4}));
    // Unticking removes the filter at once; the check below does not wait.
    tab.atom_check->selection_checkbox_set_checked(false);
    QVERIFY(!sr->vis_settings.vis_atom_idx);

    // "Show All" without tetrahedral order ticks only surface cavities.
    QTest::mouseClick(tab.show_all_button, Qt::LeftButton);
    QVERIFY(!tab.tetrahedra_check->isChecked());
    QVERIFY(tab.surface_cavity_check->isChecked());
    QVERIFY(sr->vis_settings.show_surface_cavities);

    // Another structure's own flags show on a switch.
    auto other = fragment(false);
    // Differs from the first structure in both flags looked at below, so flags carried over in
    // either direction would show.
    other->vis_settings.show_bonds = false;
    tab.settings_results = other;
    page.settings_results = other;
    page.update_status(*other);
    tab.update_check_boxes();
    QVERIFY(!tab.bonds_check->isChecked());
    QVERIFY(!tab.surface_cavity_check->isChecked());
    QVERIFY(!other->vis_settings.show_bonds && !other->vis_settings.show_surface_cavities);
    QVERIFY(sr->vis_settings.show_surface_cavities);  // the first structure keeps its own
  }

  // Typing an index range rebuilds the scene; the user's rotation and zoom stay.
  void rebuild_keeps_the_camera() {
    auto sr = fragment(false);
    gui::VTKWidget page(nullptr, nullptr);
    page.resize(300, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.settings_results = sr;
    page.update_status(*sr);
    ViewTab tab(nullptr, nullptr, &page);
    tab.settings_results = sr;

    vtkCamera* camera = page.vis->render->GetActiveCamera();
    camera->Azimuth(40);
    camera->Elevation(25);
    camera->Zoom(1.8);
    // The values are copied because a rebuild may put another camera in place; comparing the
    // camera with itself would prove nothing.
    double position[3], focal[3], up[3];
    camera->GetPosition(position);
    camera->GetFocalPoint(focal);
    camera->GetViewUp(up);
    // In a perspective view Zoom narrows the view angle and leaves the position alone, so the zoom
    // has to be checked through the angle.
    const double angle = camera->GetViewAngle();

    // Kept for comparing addresses only. It must not be used as an actor after the rebuild.
    vtkActor* before = page.vis->atom_actor;
    tab.atom_check->selection_checkbox_set_checked(true);
    QTest::keyClicks(tab.atom_check->line_edit, "1-3");
    QTRY_VERIFY_WITH_TIMEOUT(sr->vis_settings.vis_atom_idx.has_value(), 2000);
    QVERIFY(page.vis->atom_actor.Get() != before);  // the scene was built anew

    // A failing check inside leaves this lambda only; the test is marked as failed and goes on.
    auto expect_kept = [&](vtkCamera* now) {
      double p[3], f[3], u[3];
      now->GetPosition(p);
      now->GetFocalPoint(f);
      now->GetViewUp(u);
      for (int i = 0; i < 3; ++i) {
        QVERIFY(std::abs(p[i] - position[i]) < 1e-9);
        QVERIFY(std::abs(f[i] - focal[i]) < 1e-9);
        QVERIFY(std::abs(u[i] - up[i]) < 1e-9);
      }
      QCOMPARE(now->GetViewAngle(), angle);
    };
    expect_kept(page.vis->render->GetActiveCamera());
    // So does a status update of the same structure.
    page.update_status(*sr);
    expect_kept(page.vis->render->GetActiveCamera());

    // Another structure gets its own camera; coming back restores this one.
    auto other = fragment(false);
    page.settings_results = other;
    page.update_status(*other);
    double other_position[3];
    page.vis->render->GetActiveCamera()->GetPosition(other_position);
    // The turn about the vertical axis moved the first camera in x and z, so a fresh camera has to
    // differ in at least one of them.
    QVERIFY(std::abs(other_position[0] - position[0]) > 1e-3 || std::abs(other_position[2] - position[2]) > 1e-3);
    page.settings_results = sr;
    page.update_status(*sr);
    expect_kept(page.vis->render->GetActiveCamera());
  }

  // Each structure keeps its own filters: one never filtered shows empty
  // fields and every atom, whatever the structure before had.
  void index_fields_belong_to_the_structure() {
    auto first = fragment(true);
    gui::VTKWidget page(nullptr, nullptr);
    page.resize(300, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.settings_results = first;
    page.update_status(*first);
    ViewTab tab(nullptr, nullptr, &page);
    tab.settings_results = first;
    // Needed after the structure is set, as it enables the cavity boxes that this test ticks.
    tab.update_cavity_buttons();

    tab.atom_check->selection_checkbox_set_checked(true);
    QTest::keyClicks(tab.atom_check->line_edit, "1-3");
    QTRY_VERIFY_WITH_TIMEOUT(first->vis_settings.vis_atom_idx.has_value(), 2000);
    // The filter reaches the drawn molecule: "1-3" leaves 3 of the 5 atoms.
    QCOMPARE(page.vis->molecule->GetNumberOfAtoms(), vtkIdType(3));
    tab.cavity_domain_check->setChecked(true);
    tab.cavity_domain_check->selection_checkbox_set_checked(true);
    QTest::keyClicks(tab.cavity_domain_check->line_edit, "2");
    QTRY_VERIFY_WITH_TIMEOUT(first->vis_settings.vis_cavity_domain_idx.has_value(), 2000);

    // The tab and the page both get the new structure before either is refreshed, so the flags
    // shown and the scene drawn belong to the same one.
    auto switch_to = [&](const std::shared_ptr<gui::CompSettingResult>& sr) {
      tab.settings_results = sr;
      page.settings_results = sr;
      page.update_status(*sr);
      tab.update_check_boxes();
    };
    auto second = fragment(true);
    switch_to(second);
    QVERIFY(tab.atom_check->line_edit->text().isEmpty());
    // The box has to be cleared along with the text, because a ticked box would apply a filter to
    // the new structure.
    QVERIFY(!tab.atom_check->selection_checkbox_is_checked());
    QVERIFY(tab.cavity_domain_check->line_edit->text().isEmpty());
    QVERIFY(!second->vis_settings.vis_atom_idx && !second->vis_settings.vis_cavity_domain_idx);
    QCOMPARE(page.vis->molecule->GetNumberOfAtoms(), vtkIdType(5));
    // Ticking a kind takes nothing over from the first structure's field.
    tab.cavity_domain_check->setChecked(true);
    QVERIFY(!second->vis_settings.vis_cavity_domain_idx);
    // The first structure is drawn with its own filter again.
    switch_to(first);
    QCOMPARE(tab.atom_check->line_edit->text(), QString("1-3"));
    QVERIFY(tab.atom_check->selection_checkbox_is_checked());
    QCOMPARE(tab.cavity_domain_check->line_edit->text(), QString("2"));
    // Returning must not only show the texts again but also leave the stored lists as they were,
    // still counted from 0.
    QCOMPARE(*first->vis_settings.vis_atom_idx, (IndexList{0, 1, 2}));
    QCOMPARE(*first->vis_settings.vis_cavity_domain_idx, IndexList{1});
    QCOMPARE(page.vis->molecule->GetNumberOfAtoms(), vtkIdType(3));
    // Emptied with the window's structures.
    tab.refresh();
    QVERIFY(tab.atom_check->line_edit->text().isEmpty() && !tab.atom_check->selection_checkbox_is_checked());
  }

  void surface_cavities_shown_alone() {
    auto sr = fragment(true);
    gui::VTKWidget page(nullptr, nullptr);
    page.resize(300, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.settings_results = sr;
    page.update_status(*sr);
    ViewTab tab(nullptr, nullptr, &page);
    tab.settings_results = sr;
    tab.update_cavity_buttons();
    QVERIFY(tab.cavity_domain_check->isEnabled() && tab.surface_cavity_check->isEnabled());

    tab.surface_cavity_check->setChecked(true);
    QVERIFY(sr->vis_settings.show_surface_cavities);
    QVERIFY(page.vis->surface_cavity_actor->GetVisibility());
    // Ticking another kind unticks the surface cavities through the tab itself. Both the flag and
    // the actor have to follow, not just the box.
    tab.center_cavity_check->setChecked(true);
    QVERIFY(!tab.surface_cavity_check->isChecked());
    QVERIFY(!sr->vis_settings.show_surface_cavities && sr->vis_settings.show_center_cavities);
    QVERIFY(!page.vis->surface_cavity_actor->GetVisibility());
    QVERIFY(page.vis->center_cavity_actor->GetVisibility());
    tab.cavity_domain_check->setChecked(true);  // domains and centre cavities together
    QVERIFY(tab.center_cavity_check->isChecked() && sr->vis_settings.show_cavity_domains);
    // The rule works the other way round too, and one tick clears both other kinds.
    tab.surface_cavity_check->setChecked(true);
    QVERIFY(!tab.cavity_domain_check->isChecked() && !tab.center_cavity_check->isChecked());

    // A typed domain filter rebuilds the scene with the chosen domain only.
    tab.surface_cavity_check->setChecked(false);
    // The kind must be ticked first, as its selection box is disabled until then.
    tab.cavity_domain_check->setChecked(true);
    tab.cavity_domain_check->selection_checkbox_set_checked(true);
    QTest::keyClicks(tab.cavity_domain_check->line_edit, "2");
    QTRY_VERIFY_WITH_TIMEOUT(sr->vis_settings.vis_cavity_domain_idx.has_value(), 2000);
    QCOMPARE(*sr->vis_settings.vis_cavity_domain_idx, IndexList{1});
    // Fetched after the filter has been stored, since the rebuild replaces the actors and an
    // earlier pointer would be out of date.
    vtkActor* domains = page.vis->domain_cavity_actor;
    // VTK pipelines run on demand, so the input is brought up to date before its polygons are
    // counted.
    domains->GetMapper()->Update();
    // All three domains would give 3 polygons; the chosen one gives 1.
    QCOMPARE(vtkPolyData::SafeDownCast(domains->GetMapper()->GetInputDataObject(0, 0))->GetNumberOfPolys(),
             vtkIdType(1));

    // Back to the empty state.
    tab.refresh();
    QVERIFY(!tab.cavity_domain_check->isChecked());
    QVERIFY(tab.atom_check->isChecked());
  }
};

// Written out instead of QTEST_MAIN because two things must happen before the application object
// exists: the temporary home is set up, and the default surface format is chosen, which Qt wants
// before the application is created.
int main(int argc, char** argv) {
  // Declared first and so destroyed last, after the application and the test object.
  vitrel::gui::testing::TempHome home;
  vitrel::gui::VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  ViewTabTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "view_tab_test.moc"
