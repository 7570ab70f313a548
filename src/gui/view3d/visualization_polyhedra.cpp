// Coordination polyhedra of the scene: convex hulls of each centre's corners,
// drawn for the centres the atom index filter shows.
#include <vtkActor.h>
#include <vtkDataSetSurfaceFilter.h>
#include <vtkDelaunay3D.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkUnstructuredGrid.h>

#include <fmt/format.h>

#include "computation/polyhedra.hpp"
#include "core/atoms.hpp"
#include "gui/view3d/bond_rules.hpp"
#include "gui/view3d/visualization.hpp"
#include "util/messages.hpp"

namespace vitrel::gui {

namespace {

// The triangular facets of the convex hull of `points`; none when they are
// fewer than four or all in one plane.
vtkSmartPointer<vtkPolyData> hull_of(const std::vector<core::Vec3>& points) {
  auto input_points = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : points) input_points->InsertNextPoint(p.data());
  auto input = vtkSmartPointer<vtkPolyData>::New();
  input->SetPoints(input_points);
  auto delaunay = vtkSmartPointer<vtkDelaunay3D>::New();
  delaunay->SetInputData(input);
  delaunay->SetAlpha(0.0);  // the whole convex hull
  auto surface = vtkSmartPointer<vtkDataSetSurfaceFilter>::New();
  surface->SetInputConnection(delaunay->GetOutputPort());
  surface->Update();
  auto hull = vtkSmartPointer<vtkPolyData>::New();
  hull->DeepCopy(surface->GetOutput());
  return hull;
}

std::pair<std::string, std::string> split_pair(const std::string& name) {
  const auto dash = name.find('-');
  if (dash == std::string::npos) return {name, ""};
  return {name.substr(0, dash), name.substr(dash + 1)};
}

}  // namespace

int Visualization::update_polyhedron(const std::vector<std::string>& pairs, const std::vector<double>& max_distances) {
  CompSettingResult* sr = current();
  if (render)
    for (auto& actor : poly_actor) render->RemoveActor(actor);
  poly_actor.clear();
  poly_record_.clear();
  if (!sr) return 0;
  sr->polyhedra.clear();
  sr->polyhedra_q.clear();
  if (!atoms) return 0;

  BondRules rules;
  for (std::size_t p = 0; p < pairs.size() && p < max_distances.size(); ++p) rules[pairs[p]] = max_distances[p];
  const core::BondList bonds = drawing_bonds(*atoms, rules);
  const std::size_t n = static_cast<std::size_t>(atoms->number);
  // Per pair, the corners of each centre.
  std::vector<std::vector<std::vector<int>>> neighbours(pairs.size(), std::vector<std::vector<int>>(n));
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [centre, corner] = split_pair(pairs[p]);
    for (std::size_t a = 0; a < bonds.size(); ++a)
      for (int b : bonds[a]) {
        const auto& ea = atoms->elements[a];
        const auto& eb = atoms->elements[static_cast<std::size_t>(b)];
        if (ea == centre && eb == corner) neighbours[p][a].push_back(b);
        if (eb == centre && ea == corner) neighbours[p][static_cast<std::size_t>(b)].push_back(static_cast<int>(a));
      }
  }

  // Every polyhedron is recorded and counted; only those whose centre the
  // index filter shows get an actor.
  const AtomFilter filter = drawing_filter(atoms->number);
  int count = 0;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [centre, corner] = split_pair(pairs[p]);
    for (std::size_t c = 0; c < n; ++c) {
      if (atoms->elements[c] != centre) continue;
      const auto& around = neighbours[p][c];
      if (around.size() < 4) continue;
      std::vector<core::Vec3> corners;
      for (int a : around) corners.emplace_back(atoms->positions.row(a).transpose());
      std::vector<int> record{static_cast<int>(c)};
      record.insert(record.end(), around.begin(), around.end());
      sr->polyhedra.push_back(std::move(record));
      computation::Polyhedra polyhedron(atoms->positions.row(static_cast<Eigen::Index>(c)).transpose(), corners);
      polyhedron.calc_order();
      sr->polyhedra_q.push_back(polyhedron.q);
      if (corners.size() < 4) continue;
      auto hull = hull_of(corners);
      if (hull->GetNumberOfPolys() == 0) continue;  // flat: no volume to draw
      ++count;
      if (!filter.shows(static_cast<int>(c))) continue;
      auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
      mapper->SetInputData(hull);
      auto actor = vtkSmartPointer<vtkActor>::New();
      actor->SetMapper(mapper);
      vtkProperty* property = actor->GetProperty();
      property->SetColor(polyhedron_color.data());
      property->SetAmbient(ambient);
      property->SetDiffuse(diffuse);
      property->SetSpecular(specular);
      property->SetOpacity(polyhedron_opacity);
      if (const VisualizationSettings* vs = settings()) actor->SetVisibility(vs->show_tetrahedra);
      if (render) render->AddActor(actor);
      poly_actor.push_back(actor);
      poly_record_.push_back(sr->polyhedra.size() - 1);
    }
  }

  std::string names;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [centre, corner] = split_pair(pairs[p]);
    names += (p ? ", " : "") + fmt::format("{}-{}4", centre, corner);
  }
  util::messages::log(fmt::format("The number of tetrahedra ({}) : {:d}", names, count), util::messages::LEVEL_INFO);
  return count;
}

void Visualization::show_polyhedra(const std::function<bool(double)>& predicate) {
  const CompSettingResult* sr = current();
  if (!sr) return;
  for (std::size_t i = 0; i < poly_actor.size() && i < poly_record_.size(); ++i)
    if (poly_record_[i] < sr->polyhedra_q.size()) poly_actor[i]->SetVisibility(predicate(sr->polyhedra_q[poly_record_[i]]));
}

}  // namespace vitrel::gui
