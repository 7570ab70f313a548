// The 3D page under a real display: the scene builder's actors for a small
// silica fragment, camera handling, backgrounds, cavity filters, and a
// screenshot whose pixels must show the element colours.
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkLookupTable.h>
#include <vtkMapper.h>
#include <vtkMolecule.h>
#include <vtkMoleculeMapper.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "core/cavity_results.hpp"
#include "core/hdf5.hpp"
#include "gui/comp_setting_result.hpp"
#include "gui/view3d/element_colors.hpp"
#include "gui/view3d/visualization.hpp"
#include "gui/view3d/vtk_view.hpp"
#include "gui/view3d/vtk_widget.hpp"
#include "util/progress.hpp"
#include "gui_test_support.hpp"

using namespace vitrel;
using vitrel::gui::Visualization;

namespace {

// One SiO4 tetrahedron (Si-O 1.6 A) in the middle of an 8 A cube, plus a Si-O
// pair that is bonded only across the periodic boundary.
// A cube centred on the origin, as the xyz reader makes it (origin = lower corner).
std::shared_ptr<core::Atoms> centred_cube(const core::Positions& p, std::vector<std::string> elements) {
  auto atoms = std::make_shared<core::Atoms>(p, core::RadiiInput{}, std::move(elements), "CUB 8.0");
  atoms->volume->origin = core::Vec3(-4, -4, -4);
  return atoms;
}

std::shared_ptr<core::Atoms> silica_fragment() {
  const double a = 1.6 / std::sqrt(3.0);
  core::Positions p(7, 3);
  p << 0, 0, 0, a, a, a, a, -a, -a, -a, a, -a, -a, -a, a, 3.6, 2.5, 2.5, -3.5, 2.5, 2.5;
  return centred_cube(p, {"Si", "O", "O", "O", "O", "Si", "O"});
}

std::shared_ptr<gui::CompSettingResult> structure(std::shared_ptr<core::Atoms> atoms) {
  auto sr = std::make_shared<gui::CompSettingResult>();
  sr->filepath = "/data/fragment.xyz";
  sr->atoms = std::move(atoms);
  return sr;
}

// One triangle per domain, domain i at x = i; domain 3 also has a triangle with
// two equal vertices.
core::Domains ten_domains() {
  core::Domains d;
  d.number = 10;
  for (int i = 0; i < 10; ++i) {
    core::TriangleMesh mesh;
    const double v[9] = {double(i), 0, 0, i + 0.5, 0, 0, double(i), 0.5, 0};
    mesh.values.assign(v, v + 9);
    if (i == 3) {
      const double bad[9] = {double(i), 1, 0, double(i), 1, 0, i + 0.5, 1.5, 0};
      mesh.values.insert(mesh.values.end(), bad, bad + 9);
    }
    mesh.values.resize(mesh.values.size() * 2, 0.0);  // plane 1: normals (unused)
    d.triangles.push_back(mesh);
  }
  return d;
}

vtkIdType polygon_count(vtkActor* actor) {
  actor->GetMapper()->Update();
  return vtkPolyData::SafeDownCast(actor->GetMapper()->GetInputDataObject(0, 0))->GetNumberOfPolys();
}

struct PixelCounts {
  int silicon = 0, oxygen = 0, total = 0;
};

// Lit spheres keep their hue; specular highlights (white) and shadows (dark)
// are left out by the saturation and value limits.
bool is_silicon(const QColor& c) {  // (240, 200, 160): hue 30, s 0.33
  const int h = c.hsvHue();
  return c.valueF() >= 0.25 && h >= 15 && h <= 45 && c.hsvSaturationF() >= 0.15 && c.hsvSaturationF() <= 0.6;
}
bool is_oxygen(const QColor& c) {  // (255, 13, 13): hue 0, s 0.95
  const int h = c.hsvHue();
  return c.valueF() >= 0.25 && h >= 0 && (h <= 8 || h >= 352) && c.hsvSaturationF() >= 0.75;
}

PixelCounts count_element_pixels(const QImage& image) {
  PixelCounts counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      ++counts.total;
      if (is_silicon(c)) ++counts.silicon;
      if (is_oxygen(c)) ++counts.oxygen;
    }
  return counts;
}

}  // namespace

class VTKViewTest : public QObject {
  Q_OBJECT

  // Forgets the structure's stored camera and rebuilds: the first view again.
  void back_to_the_computed_camera() {
    auto& vs = sr_->vis_settings;
    vs.camera_position.reset();
    vs.camera_focal_point.reset();
    vs.camera_view_up.reset();
    vs.camera_view_angle.reset();
    page_->update_status(*sr_);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    sr_ = structure(silica_fragment());
    page_ = std::make_unique<gui::VTKWidget>(nullptr, nullptr);
    page_->resize(480, 400);
    page_->show();
    QVERIFY(QTest::qWaitForWindowExposed(page_.get()));
    QTRY_VERIFY(page_->vtkWidget->is_initialized());
  }

  void cleanupTestCase() { page_.reset(); }

  void element_colour_table() {
    const auto table = gui::element_color_table(120);
    QCOMPARE(table.size(), std::size_t(120));
    QCOMPARE(table[14][0], 240 / 255.0);  // Si
    QCOMPARE(table[14][2], 160 / 255.0);
    QCOMPARE(table[8][1], 13 / 255.0);  // O
    const std::map<std::string, std::array<int, 3>> overrides{{"si", {0, 0, 255}}, {"Xq", {1, 2, 3}}};
    const auto changed = gui::element_color_table(120, &overrides);
    QCOMPARE(changed[14][0], 0.0);
    QCOMPARE(changed[14][2], 1.0);
    QCOMPARE(changed[8][0], 1.0);  // untouched
    QCOMPARE(gui::atomic_number("SI"), 14);
    QCOMPARE(gui::atomic_number("Xq"), 0);
  }

  void label_before_and_after_a_structure() {
    QCOMPARE(page_->datasetlabel->text(), QString("No data loaded."));
    page_->settings_results = sr_;
    page_->update_status(*sr_);
    QCOMPARE(page_->datasetlabel->text(), QString("fragment.xyz"));
  }

  void bonds_across_the_boundary_are_not_drawn() {
    Visualization* vis = page_->vis;
    QVERIFY(vis->atom_actor && vis->bond_actor && vis->bounding_box_actor);
    const auto& bonds = sr_->atoms->bonds();
    QVERIFY(bonds.has_value());
    // Precondition: the Si-O pair at the boundary is bonded through a periodic image.
    QCOMPARE((*bonds)[5].size(), std::size_t(1));
    QCOMPARE((*bonds)[5][0], 6);
    QCOMPARE(vis->molecule->GetNumberOfAtoms(), vtkIdType(7));
    QCOMPARE(vis->molecule->GetNumberOfBonds(), vtkIdType(4));  // the tetrahedron only
    QCOMPARE(vis->mol0->GetNumberOfBonds(), vtkIdType(0));

    core::Positions p(2, 3);
    p << 3.6, 0, 0, -3.5, 0, 0;
    auto across = structure(centred_cube(p, {"Si", "O"}));
    gui::Visualization alone(nullptr, across);
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    alone.create_scene(renderer);
    QVERIFY(alone.atom_actor);
    QCOMPARE(across->atoms->bonds()->at(0).size(), std::size_t(1));
    QCOMPARE(alone.molecule->GetNumberOfAtoms(), vtkIdType(2));
    QCOMPARE(alone.molecule->GetNumberOfBonds(), vtkIdType(0));
  }

  void camera_is_stored_then_restored() {
    auto& vs = sr_->vis_settings;
    QVERIFY(vs.camera_position && vs.camera_focal_point && vs.camera_view_up && vs.camera_view_angle);
    // The first view looks down z at the cell centre (0 for a centred cube).
    QCOMPARE((*vs.camera_focal_point)[0], 0.0);
    QCOMPARE((*vs.camera_position)[0], 0.0);
    QVERIFY((*vs.camera_position)[2] > 0);
    vs.camera_position = gui::Vec3d{10, 20, 30};
    vs.camera_view_angle = 40.0;
    page_->update_status(*sr_);
    double pos[3];
    vtkCamera* camera = page_->ren->GetActiveCamera();
    camera->GetPosition(pos);
    QCOMPARE(pos[0], 10.0);
    QCOMPARE(pos[2], 30.0);
    QCOMPARE(camera->GetViewAngle(), 40.0);
    vs.camera_position.reset();  // back to a computed camera for the rest
    vs.camera_view_angle.reset();
    page_->update_status(*sr_);

    // A cell whose lower corner is the origin: the camera looks at (4, 4, 4).
    core::Positions p(1, 3);
    p << 1, 1, 1;
    auto corner = structure(std::make_shared<core::Atoms>(p, core::RadiiInput{}, std::vector<std::string>{"Si"}, "CUB 8.0"));
    gui::Visualization vis(nullptr, corner);
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    vis.create_scene(renderer);
    double focal[3];
    renderer->GetActiveCamera()->GetFocalPoint(focal);
    QCOMPARE(focal[0], 4.0);
    QCOMPARE(focal[2], 4.0);
  }

  // The index filter: only the chosen atoms, the bonds between two of them
  // and the polyhedra about a chosen centre are drawn; the record of every
  // polyhedron stays whole.
  void index_filter_draws_the_chosen_atoms_only() {
    Visualization* vis = page_->vis;
    auto& vs = sr_->vis_settings;
    const auto& positions = sr_->atoms->positions;
    // Atom 0 is the Si of the tetrahedron (O 1-4); 5 and 6 are bonded across the boundary.
    const struct {
      const char* name;
      std::optional<gui::IndexList> shown;
      vtkIdType atoms, bonds;
      std::size_t polyhedra;
    } cases[] = {
        {"no filter", std::nullopt, 7, 4, 1},
        {"Si and two of its O", gui::IndexList{0, 2, 3}, 3, 2, 1},
        {"the O only", gui::IndexList{1, 2, 3, 4}, 4, 0, 0},
        {"the pair at the boundary", gui::IndexList{5, 6}, 2, 0, 0},
        {"nothing", gui::IndexList{}, 0, 0, 0},
    };
    // A bond table as the edit dock makes it: Si-O up to 2 A.
    auto with_table = std::make_shared<config::ParameterConfiguration>("unused.ini");
    with_table->init_bonds();
    with_table->bonds->add_bond("Si-O", {std::nullopt, 2.0, true});
    for (const auto& c : cases) {
      vs.vis_atom_idx = c.shown;
      sr_->config_vis.reset();
      page_->update_status(*sr_);
      QVERIFY2(vis->molecule->GetNumberOfAtoms() == c.atoms, c.name);
      QVERIFY2(vis->molecule->GetNumberOfBonds() == c.bonds, c.name);
      // The drawn atoms are the chosen ones, in atom order, where they are.
      for (vtkIdType k = 0; k < c.atoms; ++k) {
        const int atom = c.shown ? (*c.shown)[static_cast<std::size_t>(k)] : static_cast<int>(k);
        const vtkVector3f drawn = vis->molecule->GetAtom(k).GetPosition();
        for (int axis = 0; axis < 3; ++axis)
          QVERIFY2(std::abs(drawn[axis] - positions(atom, axis)) < 1e-5, c.name);
      }
      // Bonds drawn again from a bond table follow the filter too.
      sr_->config_vis = with_table;
      vis->update_bonds();
      QVERIFY2(vis->molecule->GetNumberOfBonds() == c.bonds, c.name);
      for (vtkIdType b = 0; b < vis->molecule->GetNumberOfBonds(); ++b) {
        const vtkBond bond = vis->molecule->GetBond(b);
        // Each bond joins the drawn Si (slot 0) to a drawn O.
        QVERIFY2(bond.GetBeginAtomId() == 0 || bond.GetEndAtomId() == 0, c.name);
        QVERIFY2(bond.GetBeginAtomId() < c.atoms && bond.GetEndAtomId() < c.atoms, c.name);
      }
      QCOMPARE(vis->update_polyhedron({"Si-O"}, {2.0}), 1);
      QVERIFY2(vis->shown_polyhedra() == c.polyhedra, c.name);
      QCOMPARE(sr_->polyhedra.size(), std::size_t{1});
    }
    vs.vis_atom_idx.reset();
    sr_->config_vis.reset();
    vis->update_polyhedron({}, {});
    page_->update_status(*sr_);
    QCOMPARE(vis->molecule->GetNumberOfAtoms(), vtkIdType(7));
  }

  // "Fit view": the focal point at the centre of what is drawn, the camera
  // along its direction until the drawing's box just fits the view.
  void fit_view_shows_everything_drawn() {
    Visualization* vis = page_->vis;
    vtkCamera* camera = page_->ren->GetActiveCamera();
    camera->Azimuth(30);
    camera->Elevation(20);
    vis->set_focus_on(3, 3, 3, 1.0);  // close in on one corner
    double direction[3];
    camera->GetDirectionOfProjection(direction);
    QVERIFY(vis->fit_view());
    QVERIFY(page_->vtkWidget->render_now());
    double bounds[6], focal[3], seen[3];
    page_->ren->ComputeVisiblePropBounds(bounds);
    camera->GetFocalPoint(focal);
    camera->GetDirectionOfProjection(seen);
    // The drawing holds the 8 A cube's edges (and atom spheres reaching a little beyond).
    for (int axis = 0; axis < 3; ++axis) {
      QVERIFY(bounds[2 * axis] <= -4 + 1e-6 && bounds[2 * axis + 1] >= 4 - 1e-6);
      QVERIFY(std::abs(focal[axis] - 0.5 * (bounds[2 * axis] + bounds[2 * axis + 1])) < 1e-9);
      QVERIFY(std::abs(seen[axis] - direction[axis]) < 1e-9);
    }
    // Every corner of the drawing's box is on the screen, one of them close to
    // an edge (the 5 % kept free of half the view is 2.5 % of the whole).
    int width = 0, height = 0;
    page_->ren->GetTiledSize(&width, &height);
    double closest = 1e300;
    for (int corner = 0; corner < 8; ++corner) {
      page_->ren->SetWorldPoint(bounds[corner & 1 ? 1 : 0], bounds[corner & 2 ? 3 : 2], bounds[corner & 4 ? 5 : 4], 1.0);
      page_->ren->WorldToDisplay();
      double d[3];
      page_->ren->GetDisplayPoint(d);
      QVERIFY2(d[0] >= 0 && d[0] <= width && d[1] >= 0 && d[1] <= height,
               qPrintable(QString("(%1, %2) in %3 x %4").arg(d[0]).arg(d[1]).arg(width).arg(height)));
      closest = std::min({closest, d[0] / width, 1 - d[0] / width, d[1] / height, 1 - d[1] / height});
    }
    QVERIFY2(closest < 0.04, qPrintable(QString::number(closest)));
    // Nothing in the scene: nothing to fit.
    gui::Visualization empty(nullptr);
    QVERIFY(!empty.fit_view());
    back_to_the_computed_camera();
  }

  void camera_directions_and_focus() {
    Visualization* vis = page_->vis;
    vtkCamera* camera = page_->ren->GetActiveCamera();
    // d = halfY / tan(30 / 180) * 0.9 = 5.3497 halfY for the default 30 degrees.
    const double d = *vis->halfY * 0.9 / std::tan(30.0 / 180.0);
    QVERIFY(std::abs(d / *vis->halfY - 5.3497) < 1e-3);
    vis->set_viewz(false);
    double pos[3], up[3];
    camera->GetPosition(pos);
    camera->GetViewUp(up);
    QVERIFY(std::abs(pos[2] + d) < 1e-9 && std::abs(pos[0]) < 1e-9 && std::abs(pos[1]) < 1e-9);
    QCOMPARE(up[1], 1.0);
    vis->set_viewx(true);
    camera->GetPosition(pos);
    camera->GetViewUp(up);
    QVERIFY(std::abs(pos[0] - d) < 1e-9 && std::abs(pos[2]) < 1e-9);
    QCOMPARE(up[2], 1.0);

    // Focus: a sphere about the point fills the view (radius / sin 15 degrees
    // away at VTK's 30 degree view angle); the camera stays on the line from
    // the point through where it was.
    const double sin15 = std::sin(15.0 * M_PI / 180.0);
    const struct {
      std::optional<double> radius;
      double distance;
    } focus_cases[] = {{std::nullopt, gui::FOCUS_RADIUS / sin15}, {12.0, 12.0 / sin15}};
    for (const auto& f : focus_cases) {
      double direction[3];
      camera->GetPosition(pos);
      const double away = std::hypot(1 - pos[0], 2 - pos[1], 3 - pos[2]);
      direction[0] = (1 - pos[0]) / away, direction[1] = (2 - pos[1]) / away, direction[2] = (3 - pos[2]) / away;
      if (f.radius)
        vis->set_focus_on(1, 2, 3, *f.radius);
      else
        vis->set_focus_on(1, 2, 3);
      double focal[3], seen[3];
      camera->GetFocalPoint(focal);
      camera->GetPosition(pos);
      camera->GetDirectionOfProjection(seen);
      QCOMPARE(focal[1], 2.0);
      const double dist = std::sqrt((pos[0] - 1) * (pos[0] - 1) + (pos[1] - 2) * (pos[1] - 2) + (pos[2] - 3) * (pos[2] - 3));
      QVERIFY2(std::abs(dist - f.distance) < 1e-9, qPrintable(QString::number(dist)));
      for (int i = 0; i < 3; ++i) QVERIFY(std::abs(seen[i] - direction[i]) < 1e-9);
    }
    back_to_the_computed_camera();
  }

  // After a focus, what lies nearer to the camera than the focused sphere is
  // cut away in every frame, also after turning and zooming; moving the
  // focal point or Fit view ends it.
  void focus_cuts_away_what_is_in_front() {
    Visualization* vis = page_->vis;
    vtkCamera* camera = page_->ren->GetActiveCamera();
    auto* view = page_->vtkWidget;
    // The near plane of a frame drawn now (-1 without one).
    auto near_plane = [&] {
      if (!view->render_now()) return -1.0;
      double range[2];
      camera->GetClippingRange(range);
      return range[0];
    };
    vis->set_focus_on(0, 0, 0, 2.0);
    QCOMPARE(vis->focus_cut_radius(), std::optional<double>(2.0));
    double near = near_plane();
    QVERIFY2(std::abs(near - (camera->GetDistance() - 2.0)) < 1e-9, qPrintable(QString::number(near)));
    // Turning about the point and zooming keep the cut at the sphere's front.
    const QPoint c = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, {}, c);
    for (int dx = 10; dx <= 60; dx += 10) QTest::mouseMove(view, c + QPoint(dx, dx / 2));
    QTest::mouseRelease(view, Qt::LeftButton, {}, c + QPoint(60, 30));
    near = near_plane();
    QVERIFY(std::abs(near - (camera->GetDistance() - 2.0)) < 1e-9);
    QWheelEvent wheel(QPointF(c), view->mapToGlobal(QPointF(c)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    near = near_plane();
    QVERIFY(std::abs(near - (camera->GetDistance() - 2.0)) < 1e-9);
    // Fit view: nothing cut; the whole drawing lies beyond the near plane.
    QVERIFY(vis->fit_view());
    QVERIFY(!vis->focus_cut_radius());
    near = near_plane();
    QVERIFY(near > 0 && near < camera->GetDistance() - 4 * std::sqrt(3.0));
    // A moved focal point (a pan) ends a cut too.
    vis->set_focus_on(0, 0, 0, 2.0);
    camera->SetFocalPoint(1, 0, 0);
    near = near_plane();
    QVERIFY(!vis->focus_cut_radius());
    back_to_the_computed_camera();
  }

  void mouse_drag_rotates_and_wheel_zooms() {
    vtkCamera* camera = page_->ren->GetActiveCamera();
    double before[3], after[3], focal[3];
    camera->GetPosition(before);
    camera->GetFocalPoint(focal);
    auto* view = page_->vtkWidget;
    const QPoint c = view->rect().center();
    QTest::mousePress(view, Qt::LeftButton, {}, c);
    for (int dx = 10; dx <= 80; dx += 10) QTest::mouseMove(view, c + QPoint(dx, 0));
    QTest::mouseRelease(view, Qt::LeftButton, {}, c + QPoint(80, 0));
    camera->GetPosition(after);
    // A horizontal drag turns the camera about the focal point: x changes, distance stays.
    QVERIFY(std::abs(after[0] - before[0]) > 1.0);
    auto distance = [&](const double* p) {
      return std::sqrt((p[0] - focal[0]) * (p[0] - focal[0]) + (p[1] - focal[1]) * (p[1] - focal[1]) +
                       (p[2] - focal[2]) * (p[2] - focal[2]));
    };
    QVERIFY(std::abs(distance(after) - distance(before)) < 1e-6 * distance(before));

    const double far = distance(after);
    QWheelEvent wheel(QPointF(c), view->mapToGlobal(QPointF(c)), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    camera->GetPosition(after);
    // One notch forward moves 10 % closer.
    QVERIFY2(std::abs(far / distance(after) - 1.1) < 1e-6, qPrintable(QString::number(far / distance(after))));
    // Eight high-resolution events of an eighth notch each come to one notch.
    const double near = distance(after);
    for (int k = 0; k < 8; ++k) {
      QWheelEvent fine(QPointF(c), view->mapToGlobal(QPointF(c)), QPoint(0, 2), QPoint(0, -15), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(view, &fine);
    }
    camera->GetPosition(after);
    QVERIFY2(std::abs(distance(after) / near - 1.1) < 1e-6, qPrintable(QString::number(distance(after) / near)));
    // A rebuild of the same structure keeps the camera the user moved.
    page_->update_status(*sr_);
    double kept[3];
    page_->ren->GetActiveCamera()->GetPosition(kept);
    for (int i = 0; i < 3; ++i) QCOMPARE(kept[i], after[i]);
    back_to_the_computed_camera();
  }

  void view_styles_set_their_radii() {
    Visualization* vis = page_->vis;
    vis->set_viewstyle(Visualization::VDW);
    QCOMPARE(vis->atom_mapper->GetAtomicRadiusScaleFactor(), 1.0f);  // VTK's VDW preset
    QVERIFY(!vis->atom_mapper->GetRenderBonds());
    QVERIFY(!vis->bond_mapper->GetRenderAtoms());
    vis->set_viewstyle(Visualization::LIQUORICE_STICK);
    QCOMPARE(vis->bond_radius_scale_factor, double(vis->bond_mapper->GetBondRadius()));
    vis->set_viewstyle(Visualization::BALL_STICK);
    QCOMPARE(vis->atomic_radius_scale_factor, double(0.3f));
    QCOMPARE(vis->bond_radius_scale_factor, double(0.075f));
  }

  void setters_and_unknown_cavity_kind() {
    Visualization* vis = page_->vis;
    vis->set_atom_opacity(0.5);
    QCOMPARE(vis->atom_actor->GetProperty()->GetOpacity(), 0.5);
    vis->set_radius_scale_factor(0.45);
    QCOMPARE(vis->atom_mapper->GetAtomicRadiusScaleFactor(), 0.45f);
    vis->set_bond_color_mode(true, 10, 20, 30);
    QCOMPARE(vis->bond_mapper->GetBondColorMode(), int(vtkMoleculeMapper::SingleColor));
    vis->set_bond_color_mode(false);
    QCOMPARE(vis->bond_mapper->GetBondColorMode(), int(vtkMoleculeMapper::DiscreteByAtom));
    vis->set_cavity_opacity(0.2, "bulk");  // no actor, unknown kind: nothing happens
    vis->set_atom_opacity(1.0);
    vis->set_radius_scale_factor(0.3);
  }

  void cavity_index_filter_and_degenerate_triangles() {
    auto sr = structure(silica_fragment());
    sr->cavity.domains = ten_domains();
    sr->vis_settings.vis_cavity_domain_idx = gui::IndexList{2, 2, 99};
    gui::Visualization vis(nullptr, sr);
    auto renderer = vtkSmartPointer<vtkRenderer>::New();
    vis.create_scene(renderer);
    QVERIFY(vis.domain_cavity_actor);
    QVERIFY(!vis.domain_cavity_actor->GetVisibility());  // domains hidden by default
    QCOMPARE(polygon_count(vis.domain_cavity_actor), vtkIdType(0));  // and their meshes not read
    vis.set_cavity_opacity(0.4, "domain");
    sr->vis_settings.show_cavity_domains = true;
    vis.update_scene();
    QCOMPARE(polygon_count(vis.domain_cavity_actor), vtkIdType(1));
    QVERIFY(vis.domain_cavity_actor->GetVisibility());
    QCOMPARE(vis.domain_cavity_actor->GetProperty()->GetOpacity(), 0.4);  // set while hidden, kept

    sr->vis_settings.vis_cavity_domain_idx = gui::IndexList{3};
    vis.update_cavity();
    QCOMPARE(polygon_count(vis.domain_cavity_actor), vtkIdType(1));

    sr->vis_settings.vis_cavity_domain_idx.reset();  // all ten, the bad triangle left out
    vis.update_cavity();
    QCOMPARE(polygon_count(vis.domain_cavity_actor), vtkIdType(10));
    vis.set_cavity_opacity(0.2, "domain");
    QCOMPARE(vis.domain_cavity_actor->GetProperty()->GetOpacity(), 0.2);
  }

  // Domains read back without their meshes draw the same surfaces as the
  // records that were written, reading only the meshes drawn.
  void cavities_read_when_drawn_equal_the_written_ones() {
    core::Domains written = ten_domains();
    written.volumes.assign(10, 1.0);
    written.surface_areas.assign(10, 2.0);
    written.centers.assign(10, {0, 0, 0});
    const std::string path = dir_.filePath("domains.hdf5").toStdString();
    {
      auto file = core::h5::File::create(path);
      auto group = file.root().create_group("domains");
      written.tohdf(group);
    }
    core::Domains read;
    {
      const auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
      read = core::Domains(file.root().open_group("domains"), false);
    }
    QVERIFY(read.stored_meshes && read.triangles.empty());
    {
      // Hidden, they are not read.
      auto sr = structure(silica_fragment());
      sr->cavity.domains = read;
      gui::Visualization vis(nullptr, sr);
      vis.create_scene(vtkSmartPointer<vtkRenderer>::New());
      QCOMPARE(read.stored_meshes->read_count(), std::size_t{0});
    }

    auto drawn_points = [](const core::Domains& domains, const std::optional<gui::IndexList>& shown) {
      auto sr = structure(silica_fragment());
      sr->cavity.domains = domains;
      sr->vis_settings.vis_cavity_domain_idx = shown;
      sr->vis_settings.show_cavity_domains = true;
      gui::Visualization vis(nullptr, sr);
      vis.create_scene(vtkSmartPointer<vtkRenderer>::New());
      vis.domain_cavity_actor->GetMapper()->Update();
      auto* poly = vtkPolyData::SafeDownCast(vis.domain_cavity_actor->GetMapper()->GetInputDataObject(0, 0));
      std::vector<double> points;
      for (vtkIdType i = 0; i < poly->GetNumberOfPoints(); ++i) {
        const double* p = poly->GetPoint(i);
        points.insert(points.end(), p, p + 3);
      }
      return points;
    };
    const gui::IndexList some{3, 7};
    const auto expected_some = drawn_points(written, some);
    QVERIFY(!expected_some.empty());
    QCOMPARE(drawn_points(read, some), expected_some);
    QCOMPARE(read.stored_meshes->read_count(), std::size_t{2});
    QCOMPARE(drawn_points(read, std::nullopt), drawn_points(written, std::nullopt));
    QCOMPARE(read.stored_meshes->read_count(), std::size_t{10});
  }

  // The supercell is prepared apart from the scene: a stop request ends the
  // preparation with the scene untouched; shown, the parts draw what the
  // one-step supercell draws.
  void supercell_prepared_apart_from_the_scene() {
    auto sr = structure(silica_fragment());
    gui::Visualization vis(nullptr, sr);
    vis.create_scene(vtkSmartPointer<vtkRenderer>::New());
    auto* drawn_before = vis.atom_mapper->GetInput();
    const auto atoms_of = [](gui::Visualization& v) {
      return vtkMolecule::SafeDownCast(v.atom_mapper->GetInput())->GetNumberOfAtoms();
    };
    QCOMPARE(atoms_of(vis), vtkIdType{7});

    util::Progress stopped;
    stopped.request_stop();
    QVERIFY_THROWS_EXCEPTION(util::Cancelled, vis.prepare_supercell(2, 2, 1, stopped));
    auto parts = vis.prepare_supercell(2, 2, 1);
    QVERIFY(parts);
    QVERIFY(vis.atom_mapper->GetInput() == drawn_before);
    QVERIFY((vis.supercell_repeats == std::array<int, 3>{1, 1, 1}));
    QCOMPARE(vis.atoms->number, 7);

    vis.show_supercell(std::move(*parts));
    QCOMPARE(atoms_of(vis), vtkIdType{28});
    QVERIFY((vis.supercell_repeats == std::array<int, 3>{2, 2, 1}));
    gui::Visualization direct(nullptr, sr);
    direct.create_scene(vtkSmartPointer<vtkRenderer>::New());
    direct.create_supercell(2, 2, 1);
    QVERIFY(vis.atoms->positions == direct.atoms->positions);
    QCOMPARE(vis.atoms->elements, direct.atoms->elements);
    const auto bonds_of = [](gui::Visualization& v) {
      return vtkMolecule::SafeDownCast(v.bond_mapper->GetInput())->GetNumberOfBonds();
    };
    QCOMPARE(bonds_of(vis), bonds_of(direct));
  }

  void screenshot_shows_the_atoms() {
    page_->set_background(Visualization::GRAD);
    page_->update_status(*sr_);
    const QString path = dir_.filePath("shot.png");
    QVERIFY(page_->save_screenshot(path.toStdString()));
    QImage image(path);
    QVERIFY(!image.isNull());
    const qreal ratio = page_->vtkWidget->devicePixelRatioF();
    QCOMPARE(image.width(), int(page_->vtkWidget->width() * ratio));
    const PixelCounts counts = count_element_pixels(image);
    // Four O spheres and two Si spheres, each some hundreds of pixels across.
    QVERIFY2(counts.silicon > 200, qPrintable(QString("silicon pixels: %1").arg(counts.silicon)));
    QVERIFY2(counts.oxygen > 200, qPrintable(QString("oxygen pixels: %1").arg(counts.oxygen)));
    // Gradient: blue at the top, black at the bottom (right edge, away from the axes).
    const QColor top = image.pixelColor(image.width() - 2, 1);
    const QColor bottom = image.pixelColor(image.width() - 2, image.height() - 2);
    QVERIFY(top.blue() > 200 && top.red() < 40);
    QVERIFY(bottom.blue() < 40 && bottom.red() < 40);
    if (qEnvironmentVariableIsSet("VITREL_KEEP_SCREENSHOT"))  // a copy for a human look
      image.save(qEnvironmentVariable("VITREL_KEEP_SCREENSHOT"));

    page_->set_background(Visualization::WHITE);
    QVERIFY(page_->save_screenshot(path.toStdString()));
    QImage white(path);
    QCOMPARE(white.pixelColor(white.width() - 2, 1), QColor(255, 255, 255));
    page_->set_background(Visualization::GRAD);
  }

  // Above the layer limits (set to 0 here) a turning frame draws every atom as
  // a small point in its element colour at its place, and nothing of what is
  // hidden; a still frame draws the bond layer as lines.
  void lighter_drawings_show_atoms_and_bonds_where_they_are() {
    page_->set_background(Visualization::BLACK);
    page_->update_status(*sr_);
    Visualization* vis = page_->vis;
    const gui::LayerLimits limits = vis->layer_limits();
    vis->layer_limits().light_while_turning = 0;
    vtkRenderWindow* window = page_->ren->GetRenderWindow();
    const QString path = dir_.filePath("turning.png");
    auto shot = [&](double rate) {
      window->SetDesiredUpdateRate(rate);
      return page_->save_screenshot(path.toStdString()) ? QImage(path) : QImage();
    };
    // The pixels within 2 of a point's projection, or of atom a's.
    auto around_point = [&](const QImage& image, const core::Vec3& p) {
      page_->ren->SetWorldPoint(p(0), p(1), p(2), 1.0);
      page_->ren->WorldToDisplay();
      double d[3];
      page_->ren->GetDisplayPoint(d);
      const int x = static_cast<int>(std::lround(d[0])), y = image.height() - 1 - static_cast<int>(std::lround(d[1]));
      std::vector<QColor> near;
      for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) near.push_back(image.pixelColor(x + dx, y + dy));
      return near;
    };
    auto around = [&](const QImage& image, int a) {
      return around_point(image, sr_->atoms->positions.row(a).transpose());
    };
    auto any = [](const std::vector<QColor>& colours, bool (*test)(const QColor&)) {
      return std::any_of(colours.begin(), colours.end(), test);
    };

    const QImage still = shot(0.0001);
    const QImage turning = shot(15.0);
    QVERIFY(!still.isNull() && !turning.isNull());
    // Points, not spheres: a few pixels per atom instead of hundreds.
    const PixelCounts full = count_element_pixels(still), light = count_element_pixels(turning);
    QVERIFY2(full.silicon > 200 && full.oxygen > 200, qPrintable(QString("%1 %2").arg(full.silicon).arg(full.oxygen)));
    QVERIFY2(light.silicon > 0 && light.silicon < 50, qPrintable(QString::number(light.silicon)));
    QVERIFY2(light.oxygen > 0 && light.oxygen < 100, qPrintable(QString::number(light.oxygen)));
    // Each atom in its colour at its place (5: the lone Si, 6: the lone O).
    for (int a : {0, 5}) QVERIFY2(any(around(turning, a), is_silicon), qPrintable(QString("atom %1").arg(a)));
    for (int a : {1, 2, 3, 4, 6}) QVERIFY2(any(around(turning, a), is_oxygen), qPrintable(QString("atom %1").arg(a)));

    // A new element colour reaches the points.
    double oxygen[4];
    vis->lut->GetTableValue(8, oxygen);
    vis->lut->SetTableValue(8, 0.0, 1.0, 0.0, 1.0);
    const auto green = around(shot(15.0), 6);
    QVERIFY(std::any_of(green.begin(), green.end(), [](const QColor& c) { return c.green() > 150 && c.red() < 60; }));
    vis->lut->SetTableValue(8, oxygen);

    // Only the chosen atoms: the lone Si stays, the lone O goes.
    vis->view_atoms(gui::IndexList{5});
    const QImage chosen = shot(15.0);
    QVERIFY(any(around(chosen, 5), is_silicon));
    for (int a : {1, 2, 3, 4, 6}) QVERIFY2(!any(around(chosen, a), is_oxygen), qPrintable(QString("atom %1").arg(a)));

    // Atoms hidden: no points (the bond layer draws nothing while turning light).
    page_->update_status(*sr_);
    sr_->vis_settings.show_atoms = false;
    page_->update_scene();
    const QImage hidden = shot(15.0);
    for (int a = 0; a < 7; ++a)
      QVERIFY2(!any(around(hidden, a), is_silicon) && !any(around(hidden, a), is_oxygen),
               qPrintable(QString("atom %1").arg(a)));

    // Bond lines in a still frame: the bonds of the tetrahedron, nothing at
    // the lone atoms (their bond crosses the boundary).
    vis->layer_limits().bonds_as_lines = 0;
    const QImage lines = shot(0.0001);
    auto* bond_layer = gui::MoleculeActor::SafeDownCast(vis->bond_actor);
    QVERIFY(bond_layer && bond_layer->bonds_as_lines());
    QCOMPARE(bond_layer->bond_lines()->GetNumberOfLines(), vtkIdType(4));
    const auto& p = sr_->atoms->positions;
    for (int a = 1; a <= 4; ++a) {
      const auto mid = around_point(lines, (0.5 * (p.row(0) + p.row(a))).transpose());
      QVERIFY2(std::any_of(mid.begin(), mid.end(), [](const QColor& c) { return c.value() > 60; }),
               qPrintable(QString("bond to atom %1").arg(a)));
    }
    // One bond colour: the lines take it.
    vis->set_bond_color_mode(true, 0, 255, 0);
    const auto single = around_point(shot(0.0001), (0.5 * (p.row(0) + p.row(1))).transpose());
    QVERIFY(std::any_of(single.begin(), single.end(), [](const QColor& c) { return c.green() > 120 && c.red() < 60; }));
    vis->set_bond_color_mode(false);
    for (int a : {5, 6}) {
      const auto near = around(lines, a);
      QVERIFY2(std::none_of(near.begin(), near.end(), [](const QColor& c) { return c.value() > 60; }),
               qPrintable(QString("atom %1").arg(a)));
    }

    sr_->vis_settings.show_atoms = true;
    vis->layer_limits() = limits;
    window->SetDesiredUpdateRate(0.0001);
    page_->set_background(Visualization::GRAD);
    page_->update_status(*sr_);
  }

  void hidden_atoms_keep_bonds_and_clear_empties_the_scene() {
    sr_->vis_settings.show_atoms = false;
    page_->update_scene();
    QVERIFY(!page_->vis->atom_mapper->GetRenderAtoms());
    QVERIFY(page_->vis->bond_mapper->GetRenderBonds());
    sr_->vis_settings.show_atoms = true;
    page_->update_scene();

    page_->settings_results = std::make_shared<gui::CompSettingResult>();
    page_->update_status(*page_->settings_results);
    page_->clear_scene();
    QVERIFY(!page_->vis->atom_actor);
    QCOMPARE(page_->ren->GetActors()->GetNumberOfItems(), 0);
    QCOMPARE(page_->datasetlabel->text(), QString("No data loaded."));
  }

 private:
  QTemporaryDir dir_;
  std::shared_ptr<gui::CompSettingResult> sr_;
  std::unique_ptr<gui::VTKWidget> page_;
};

int main(int argc, char** argv) {
  vitrel::gui::testing::TempHome home;
  vitrel::gui::VTKView::set_default_surface_format();
  QApplication app(argc, argv);
  VTKViewTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "vtk_view_test.moc"
