// Coordination polyhedra of the scene: the convex hulls of each centre's
// corners, all in one actor (one mesh of the facets of every polyhedron shown:
// its centre passes the atom index filter and its order the predicate).
#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "gui/view3d/bond_rules.hpp"
#include "gui/view3d/visualization.hpp"
#include "util/messages.hpp"

namespace vitrel::gui {

// Turns centre-corner pairs with their distance limits into a mesh of facets, and draws the chosen
// part of it with a single actor. The mesh is built without touching the scene, then handed to the
// drawing step, which stores it in `poly_mesh_`, copies its records and order values to the
// current structure and creates the actor. Later changes of the predicate only select triangles
// again from the stored mesh, with no new bond search. Pairs beyond the shorter of the two input
// lists get no distance rule.
PolyhedronMesh Visualization::build_polyhedra(const core::Atoms& drawing, const std::vector<std::string>& pairs,
                                              const std::vector<double>& max_distances, util::Progress& progress) {
  BondRules rules;
  for (std::size_t p = 0; p < pairs.size() && p < max_distances.size(); ++p) rules[pairs[p]] = max_distances[p];
  progress.step("Finding the corners");
  const core::BondList bonds = drawing_bonds(drawing, rules);
  progress.check_stop();
  progress.step("Building the polyhedra");
  return polyhedron_mesh(drawing, bonds, pairs, progress);
}

int Visualization::update_polyhedron(const std::vector<std::string>& pairs, const std::vector<double>& max_distances) {
  // An empty mesh still goes through the drawing step, so the old polyhedra disappear and the
  // result is 0.
  if (!current() || !atoms) return draw_polyhedra({}, pairs);
  return draw_polyhedra(build_polyhedra(*atoms, pairs, max_distances), pairs);
}

int Visualization::draw_polyhedra(PolyhedronMesh mesh, const std::vector<std::string>& pairs) {
  CompSettingResult* sr = current();
  if (render)
    for (auto& actor : poly_actor) render->RemoveActor(actor);
  poly_actor.clear();
  poly_mesh_ = {};
  // A predicate belongs to the polyhedra it was set for; new ones all start visible, apart from
  // the atom filter.
  poly_predicate_ = nullptr;
  if (!sr) return 0;
  // Copied before the mesh is moved into the member below; an empty mesh clears the structure's
  // earlier lists.
  sr->polyhedra = mesh.records;
  sr->polyhedra_q = mesh.q;
  if (!atoms) return 0;
  const int count = static_cast<int>(mesh.drawn());
  poly_mesh_ = std::move(mesh);

  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  // An empty placeholder, replaced by fill_polyhedra with the facets.
  mapper->SetInputData(vtkSmartPointer<vtkPolyData>::New());
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  vtkProperty* property = actor->GetProperty();
  property->SetColor(polyhedron_color.data());
  property->SetAmbient(ambient);
  property->SetDiffuse(diffuse);
  property->SetSpecular(specular);
  property->SetOpacity(polyhedron_opacity);
  property->SetInterpolationToFlat();
  if (const VisualizationSettings* vs = settings()) actor->SetVisibility(vs->show_tetrahedra);
  // The actor has to be in the list before fill_polyhedra, which returns at once when the list is
  // empty.
  poly_actor.push_back(actor);
  fill_polyhedra();
  if (render) render->AddActor(actor);

  std::string names;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto dash = pairs[p].find('-');
    const std::string centre = pairs[p].substr(0, dash);
    const std::string corner = dash == std::string::npos ? "" : pairs[p].substr(dash + 1);
    // The pair "Si-O" is logged as "Si-O4".
    names += (p ? ", " : "") + fmt::format("{}-{}4", centre, corner);
  }
  util::messages::log(fmt::format("The number of tetrahedra ({}) : {:d}", names, count), util::messages::LEVEL_INFO);
  return count;
}

void Visualization::fill_polyhedra() {
  if (poly_actor.empty()) return;
  const PolyhedronMesh& mesh = poly_mesh_;
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  // All vertices are stored, including those of hidden polyhedra, so the triangles' indices hold
  // without renumbering; only the triangles are selected.
  points->SetNumberOfPoints(static_cast<vtkIdType>(mesh.vertices.size()));
  for (std::size_t v = 0; v < mesh.vertices.size(); ++v)
    points->SetPoint(static_cast<vtkIdType>(v), mesh.vertices[v].data());
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->AllocateEstimate(static_cast<vtkIdType>(mesh.triangles.size()), 3);
  const AtomFilter filter = drawing_filter(atoms ? atoms->number : 0);
  // Entries r and r + 1 of `first_triangle` bound the triangles of record r. With 0, 4, 4, 8,
  // record 0 has triangles 0 to 3, record 1 none and record 2 has 4 to 7. The form r + 1 < size
  // also copes with an empty list, where size - 1 would wrap around.
  for (std::size_t r = 0; r + 1 < mesh.first_triangle.size(); ++r) {
    if (!polyhedron_shown(r, filter)) continue;
    for (std::size_t t = mesh.first_triangle[r]; t < mesh.first_triangle[r + 1]; ++t) {
      const vtkIdType ids[3] = {mesh.triangles[t][0], mesh.triangles[t][1], mesh.triangles[t][2]};
      cells->InsertNextCell(3, ids);
    }
  }
  auto polydata = vtkSmartPointer<vtkPolyData>::New();
  polydata->SetPoints(points);
  polydata->SetPolys(cells);
  vtkPolyDataMapper::SafeDownCast(poly_actor.front()->GetMapper())->SetInputData(polydata);
}

bool Visualization::polyhedron_shown(std::size_t record, const AtomFilter& filter) const {
  const PolyhedronMesh& mesh = poly_mesh_;
  // The first atom of a record is the centre, and it alone decides whether the filter hides the
  // polyhedron; hidden corners do not matter.
  if (record < mesh.records.size() && !filter.shows(mesh.records[record].front())) return false;
  // A record without an order value passes, as does every record when no predicate is set.
  return !poly_predicate_ || record >= mesh.q.size() || poly_predicate_(mesh.q[record]);
}

std::size_t Visualization::shown_polyhedra() const {
  std::size_t shown = 0;
  const PolyhedronMesh& mesh = poly_mesh_;
  const AtomFilter filter = drawing_filter(atoms ? atoms->number : 0);
  for (std::size_t r = 0; r + 1 < mesh.first_triangle.size(); ++r)
    if (mesh.first_triangle[r + 1] > mesh.first_triangle[r] && polyhedron_shown(r, filter)) ++shown;
  return shown;
}

void Visualization::show_polyhedra(const std::function<bool(double)>& predicate) {
  if (!current()) return;
  // An empty function removes the selection. The facets are then refilled from the stored mesh,
  // which also picks up the present atom filter.
  poly_predicate_ = predicate;
  fill_polyhedra();
}

}  // namespace vitrel::gui
