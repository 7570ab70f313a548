/*
 * Draws one molecule layer in one of three forms, chosen anew at each Render: the molecule mapper
 * itself, thinned points while the view turns, or bond lines in still frames. Points and lines are
 * built on demand by update and cached until the molecule or its mapper has a newer modification
 * time. set_molecule_mapper must come first, since the light forms need its mapper and limits. The
 * limits are read through the shared pointer at each decision, so a change acts on the next frame.
 */
#include "gui/view3d/molecule_actor.hpp"

#include <vtkCellArray.h>
#include <vtkMolecule.h>
#include <vtkMoleculeMapper.h>
#include <vtkObjectFactory.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkScalarsToColors.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnsignedShortArray.h>

#include <algorithm>

namespace vitrel::gui {

vtkStandardNewMacro(MoleculeActor);

void MoleculeActor::set_molecule_mapper(vtkMoleculeMapper* mapper, std::shared_ptr<const LayerLimits> limits) {
  // The actor's mapper and molecule_mapper_ must be the same object: Render compares the two to
  // decide whether a light form may stand in.
  SetMapper(mapper);
  molecule_mapper_ = mapper;
  limits_ = std::move(limits);
  // A new mapper can have an older modification time than the cached drawing, which would then
  // pass as current.
  points_ = Light{};
  lines_ = Light{};
}

std::size_t MoleculeActor::atom_count() const {
  vtkMolecule* molecule = molecule_mapper_ ? molecule_mapper_->GetInput() : nullptr;
  return molecule ? static_cast<std::size_t>(molecule->GetNumberOfAtoms()) : 0;
}

bool MoleculeActor::light_while_turning() const {
  return limits_ && atom_count() > limits_->light_while_turning;
}

bool MoleculeActor::bonds_as_lines() const {
  // Only a layer of bonds alone: a layer with spheres keeps its sticks.
  return limits_ && molecule_mapper_ && molecule_mapper_->GetRenderBonds() && !molecule_mapper_->GetRenderAtoms() &&
         atom_count() > limits_->bonds_as_lines;
}

vtkPolyData* MoleculeActor::light_points() { return update(points_, false); }
vtkPolyData* MoleculeActor::bond_lines() { return update(lines_, true); }

vtkPolyData* MoleculeActor::update(Light& light, bool lines) {
  vtkMolecule* molecule = molecule_mapper_ ? molecule_mapper_->GetInput() : nullptr;
  if (!molecule) return nullptr;
  // The mapper's time covers its colour table (changed when the user picks element colours).
  const vtkMTimeType time = std::max(molecule->GetMTime(), molecule_mapper_->GetMTime());
  // `built` holds the newest time of the sources, not the moment of building, so an equal time
  // means nothing has changed.
  if (light.data && time <= light.built) return light.data;

  const vtkIdType n = molecule->GetNumberOfAtoms();
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(n);
  vtkScalarsToColors* table = molecule_mapper_->GetLookupTable();
  // Only the lines follow the single bond colour; points keep their element colours.
  const bool single = lines && molecule_mapper_->GetBondColorMode() == vtkMoleculeMapper::SingleColor;
  vtkUnsignedShortArray* numbers = molecule->GetAtomicNumberArray();
  unsigned char rgb[3] = {255, 255, 255};
  if (single) std::copy(molecule_mapper_->GetBondColor(), molecule_mapper_->GetBondColor() + 3, rgb);
  // No atomic number is negative, so the first atom always misses and looks its colour up.
  int last = -1;
  for (vtkIdType a = 0; a < n; ++a) {
    const int z = numbers->GetValue(a);
    if (!single && z != last && table) {  // atoms of one element mostly come in runs
      const unsigned char* c = table->MapValue(z);
      std::copy(c, c + 3, rgb);
      last = z;
    }
    colours->SetTypedTuple(a, rgb);
  }

  light.data = vtkSmartPointer<vtkPolyData>::New();
  // The points are the molecule's own array, so a point id equals the atom index and the bond ends
  // below serve as line ends unchanged.
  light.data->SetPoints(molecule->GetAtomicPositionArray());
  light.data->GetPointData()->SetScalars(colours);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  if (lines) {
    const vtkIdType m = molecule->GetNumberOfBonds();
    cells->AllocateExact(m, 2 * m);
    for (vtkIdType b = 0; b < m; ++b) {
      const vtkIdType ends[2] = {molecule->GetSourceVertex(b), molecule->GetTargetVertex(b)};
      cells->InsertNextCell(2, ends);
    }
    light.data->SetLines(cells);
  } else {
    // Rounded up so that the budget holds: 600 000 atoms give a stride of 3 and 200 000 points,
    // 250 000 atoms a stride of 1. The maximum covers a molecule without atoms.
    const vtkIdType stride = std::max<vtkIdType>(1, (n + POINT_BUDGET - 1) / static_cast<vtkIdType>(POINT_BUDGET));
    cells->AllocateExact((n + stride - 1) / stride, (n + stride - 1) / stride);
    for (vtkIdType a = 0; a < n; a += stride) cells->InsertNextCell(1, &a);
    light.data->SetVerts(cells);
  }
  // The mapper outlives a rebuild; only its input is replaced.
  if (!light.mapper) {
    light.mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    light.mapper->SetColorModeToDirectScalars();
    light.mapper->SetScalarModeToUsePointData();
  }
  light.mapper->SetInputData(light.data);
  light.built = time;
  return light.data;
}

void MoleculeActor::Render(vtkRenderer* renderer, vtkMapper* mapper) {
  if (mapper != molecule_mapper_.Get()) {
    vtkOpenGLActor::Render(renderer, mapper);
    return;
  }
  // Still renders ask for a fraction of a frame per second, interaction for many.
  const bool turning = renderer->GetRenderWindow() && renderer->GetRenderWindow()->GetDesiredUpdateRate() > 1.0;
  if (turning && light_while_turning()) {
    // light_points() runs inside the condition because it also brings points_.mapper up to date. A
    // layer without atoms draws nothing in a turning frame.
    if (molecule_mapper_->GetRenderAtoms() && light_points()) vtkOpenGLActor::Render(renderer, points_.mapper);
    return;
  }
  if (bonds_as_lines() && bond_lines()) {
    vtkOpenGLActor::Render(renderer, lines_.mapper);
    return;
  }
  vtkOpenGLActor::Render(renderer, mapper);
}

}  // namespace vitrel::gui
