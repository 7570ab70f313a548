// The scene builder's rings: one highlighted ring (the ring list) and sets of
// rings (the scripting functions). A ring is a tube with a filled face through
// its atoms plus the atoms themselves, drawn at the images that keep the ring
// whole across the periodic boundary. Each ring molecule gets a lookup table
// of its own: the element colours of atoms and bonds stay untouched.
#include <vtkActor.h>
#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkLookupTable.h>
#include <vtkMolecule.h>
#include <vtkMoleculeMapper.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkProperty.h>
#include <vtkRenderer.h>
#include <vtkTubeFilter.h>

#include <algorithm>

#include "computation/rings.hpp"
#include "core/atoms.hpp"
#include "gui/view3d/element_colors.hpp"
#include "gui/view3d/ring_path.hpp"
#include "gui/view3d/visualization.hpp"

namespace vitrel::gui {

namespace {

// The ring's path as a tube, and for a closed ring a face: triangles from the
// path's mean point to each segment (rings are rarely planar).
vtkSmartPointer<vtkPolyData> ring_surface(const RingPath& path, double tube_radius) {
  const auto n = static_cast<vtkIdType>(path.points.size());
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (const auto& p : path.points) points->InsertNextPoint(p.x(), p.y(), p.z());
  auto line = vtkSmartPointer<vtkCellArray>::New();
  line->InsertNextCell(n);
  for (vtkIdType i = 0; i < n; ++i) line->InsertCellPoint(i);
  auto polyline = vtkSmartPointer<vtkPolyData>::New();
  polyline->SetPoints(points);
  polyline->SetLines(line);
  auto tube = vtkSmartPointer<vtkTubeFilter>::New();
  tube->SetInputData(polyline);
  tube->SetRadius(tube_radius);
  tube->SetNumberOfSides(16);
  tube->CappingOn();
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  append->AddInputConnection(tube->GetOutputPort());

  if (path.closed && n >= 4) {  // at least three atoms, then the first again
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (vtkIdType i = 0; i + 1 < n; ++i) mean += path.points[static_cast<std::size_t>(i)];
    mean /= static_cast<double>(n - 1);
    auto face_points = vtkSmartPointer<vtkPoints>::New();
    face_points->DeepCopy(points);
    const vtkIdType centre = face_points->InsertNextPoint(mean.x(), mean.y(), mean.z());
    auto triangles = vtkSmartPointer<vtkCellArray>::New();
    for (vtkIdType i = 0; i + 1 < n; ++i) {
      const vtkIdType corner[3] = {centre, i, i + 1};
      triangles->InsertNextCell(3, corner);
    }
    auto face = vtkSmartPointer<vtkPolyData>::New();
    face->SetPoints(face_points);
    face->SetPolys(triangles);
    // Normals on both sides, so the face is lit from wherever it is seen.
    auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
    normals->SetInputData(face);
    normals->ConsistencyOn();
    normals->SplittingOff();
    append->AddInputConnection(normals->GetOutputPort());
  }
  append->Update();
  return append->GetOutput();
}

}  // namespace

std::pair<vtkSmartPointer<vtkActor>, vtkSmartPointer<vtkActor>> Visualization::ring_actors(const IndexList& ring,
                                                                                            bool single) const {
  const CompSettingResult* sr = current();
  if (!sr || !sr->atoms) return {};
  const core::Atoms& source = *sr->atoms;
  IndexList members;
  for (const int i : ring)
    if (i >= 0 && i < source.number) members.push_back(i);
  if (members.empty()) return {};
  const RingPath path = ring_path(source, members);

  // The tube is thicker than a bond so that it shows over the bond layer.
  const double bond_radius = bond_mapper ? bond_mapper->GetBondRadius() : bond_radius_scale_factor;
  auto surface_mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  surface_mapper->SetInputData(ring_surface(path, std::max(0.12, 2.0 * bond_radius)));
  surface_mapper->ScalarVisibilityOff();
  auto surface = vtkSmartPointer<vtkActor>::New();
  surface->SetMapper(surface_mapper);
  apply_lighting(surface);
  surface->GetProperty()->SetColor(ring_color[0], ring_color[1], ring_color[2]);
  surface->GetProperty()->SetOpacity(ring_opacity);

  // The atoms, slightly larger than in the atom layer so that they cover it.
  auto molecule = vtkSmartPointer<vtkMolecule>::New();
  auto table = vtkSmartPointer<vtkLookupTable>::New();
  table->DeepCopy(lut);
  const int last_number = static_cast<int>(table->GetNumberOfTableValues()) - 1;
  for (std::size_t k = 0; k < members.size(); ++k) {
    int z = atomic_number(source.elements[static_cast<std::size_t>(members[k])]);
    if (z > last_number) z = 0;
    const auto& p = path.points[k];
    molecule->AppendAtom(static_cast<unsigned short>(z), p.x(), p.y(), p.z());
    if (single) table->SetTableValue(z, ring_color[0], ring_color[1], ring_color[2], 1.0);
  }
  auto atoms_mapper = vtkSmartPointer<vtkMoleculeMapper>::New();
  atoms_mapper->SetInputData(molecule);
  atoms_mapper->UseBallAndStickSettings();
  atoms_mapper->RenderBondsOff();
  const double scale = atom_mapper ? atom_mapper->GetAtomicRadiusScaleFactor() : atomic_radius_scale_factor;
  atoms_mapper->SetAtomicRadiusScaleFactor(static_cast<float>(1.1 * scale));
  atoms_mapper->SetLookupTable(table);
  auto atoms_actor = vtkSmartPointer<vtkActor>::New();
  atoms_actor->SetMapper(atoms_mapper);
  apply_lighting(atoms_actor);
  atoms_actor->GetProperty()->SetOpacity(ring_opacity);
  return {surface, atoms_actor};
}

void Visualization::remove_ring() {
  if (render) {
    if (ring_actor) render->RemoveActor(ring_actor);
    if (ring_atoms_actor) render->RemoveActor(ring_atoms_actor);
  }
  ring_actor = ring_atoms_actor = nullptr;
  ring_indices.reset();
}

void Visualization::set_ring(const computation::RINGs* driver, std::optional<int> index) {
  remove_ring();
  if (!driver || !index || *index < 0 || *index >= static_cast<int>(driver->rings.size())) return;
  set_ring_atoms(driver->rings[static_cast<std::size_t>(*index)].indexes);
}

void Visualization::set_ring_atoms(const IndexList& ring) {
  remove_ring();
  if (!render) return;
  auto [surface, atoms_actor] = ring_actors(ring, ring_single_color);
  if (!surface) return;
  ring_actor = surface;
  ring_atoms_actor = atoms_actor;
  ring_indices = ring;
  render->AddActor(ring_actor);
  render->AddActor(ring_atoms_actor);
}

void Visualization::show_rings(const std::vector<IndexList>& rings) {
  if (!render) return;
  for (auto& actor : rings_actor) render->RemoveActor(actor);
  rings_actor.clear();
  for (const auto& ring : rings) {
    auto [surface, atoms_actor] = ring_actors(ring, false);
    if (!surface) continue;
    for (auto& actor : {surface, atoms_actor}) {
      render->AddActor(actor);
      rings_actor.push_back(actor);
    }
  }
}

void Visualization::set_ring_opacity(double value) {
  ring_opacity = value;
  for (vtkActor* actor : {ring_actor.Get(), ring_atoms_actor.Get()})
    if (actor) actor->GetProperty()->SetOpacity(value);
}

void Visualization::set_ring_color_mode(bool single, int r, int g, int b) {
  ring_single_color = single;
  if (single) ring_color = {r / 255.0, g / 255.0, b / 255.0};
  if (ring_indices) set_ring_atoms(IndexList(*ring_indices));
}

}  // namespace vitrel::gui
