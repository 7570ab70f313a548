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

void MoleculeActor::set_molecule_mapper(vtkMoleculeMapper* mapper, std::shared_ptr<const std::size_t> light_above) {
  SetMapper(mapper);
  molecule_mapper_ = mapper;
  light_above_ = std::move(light_above);
  light_ = nullptr;
  built_ = 0;
}

bool MoleculeActor::light_while_turning() const {
  if (!molecule_mapper_ || !light_above_) return false;
  vtkMolecule* molecule = molecule_mapper_->GetInput();
  return molecule && static_cast<std::size_t>(molecule->GetNumberOfAtoms()) > *light_above_;
}

vtkPolyData* MoleculeActor::light_points() {
  vtkMolecule* molecule = molecule_mapper_ ? molecule_mapper_->GetInput() : nullptr;
  if (!molecule) return nullptr;
  vtkScalarsToColors* table = molecule_mapper_->GetLookupTable();
  // The colour table changes when the user picks element colours.
  const vtkMTimeType time = std::max({molecule->GetMTime(), molecule_mapper_->GetMTime(), table ? table->GetMTime() : 0});
  if (light_ && time <= built_) return light_;

  const vtkIdType n = molecule->GetNumberOfAtoms();
  const vtkIdType stride = std::max<vtkIdType>(1, (n + POINT_BUDGET - 1) / static_cast<vtkIdType>(POINT_BUDGET));
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(n);
  vtkUnsignedShortArray* numbers = molecule->GetAtomicNumberArray();
  unsigned char rgb[3] = {255, 255, 255};
  int last = -1;
  for (vtkIdType a = 0; a < n; ++a) {
    const int z = numbers->GetValue(a);
    if (z != last && table) {  // atoms of one element mostly come in runs
      const unsigned char* c = table->MapValue(z);
      std::copy(c, c + 3, rgb);
      last = z;
    }
    colours->SetTypedTuple(a, rgb);
  }
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  verts->AllocateExact((n + stride - 1) / stride, (n + stride - 1) / stride);
  for (vtkIdType a = 0; a < n; a += stride) verts->InsertNextCell(1, &a);

  light_ = vtkSmartPointer<vtkPolyData>::New();
  light_->SetPoints(molecule->GetAtomicPositionArray());
  light_->GetPointData()->SetScalars(colours);
  light_->SetVerts(verts);
  if (!light_mapper_) {
    light_mapper_ = vtkSmartPointer<vtkPolyDataMapper>::New();
    light_mapper_->SetColorModeToDirectScalars();
    light_mapper_->SetScalarModeToUsePointData();
  }
  light_mapper_->SetInputData(light_);
  built_ = time;
  return light_;
}

void MoleculeActor::Render(vtkRenderer* renderer, vtkMapper* mapper) {
  // Still renders ask for a fraction of a frame per second, interaction for many.
  const bool turning = renderer->GetRenderWindow() && renderer->GetRenderWindow()->GetDesiredUpdateRate() > 1.0;
  if (turning && mapper == molecule_mapper_.Get() && light_while_turning()) {
    if (molecule_mapper_->GetRenderAtoms() && light_points()) vtkOpenGLActor::Render(renderer, light_mapper_);
    return;
  }
  vtkOpenGLActor::Render(renderer, mapper);
}

}  // namespace vitrel::gui
