#pragma once
// An actor for the atom or bond layer (a molecule mapper). The software
// renderer pays for every primitive it sets up, so while the view turns (the
// interactor asks for its interactive frame rate) a molecule of more atoms
// than the shared limit is drawn light: its atoms as points in their element
// colours, at most POINT_BUDGET of them (every k-th atom), and no bonds.
// Still frames are always the full spheres and sticks.
#include <cstddef>
#include <memory>

#include <vtkOpenGLActor.h>
#include <vtkSmartPointer.h>

class vtkMoleculeMapper;
class vtkPolyData;
class vtkPolyDataMapper;

namespace vitrel::gui {

class MoleculeActor : public vtkOpenGLActor {
 public:
  static MoleculeActor* New();
  vtkTypeMacro(MoleculeActor, vtkOpenGLActor);

  // Points of a light frame: about 75 ms in llvmpipe on two cores.
  static constexpr std::size_t POINT_BUDGET = 250000;

  // The molecule mapper drawn at full detail and the atom count above which
  // turning frames are light (shared with the scene builder, which may change it).
  void set_molecule_mapper(vtkMoleculeMapper* mapper, std::shared_ptr<const std::size_t> light_above);
  // Whether a turning frame is drawn light.
  bool light_while_turning() const;
  // The points of a light frame, brought up to date; null without a molecule.
  vtkPolyData* light_points();
  void Render(vtkRenderer* renderer, vtkMapper* mapper) override;

 protected:
  MoleculeActor() = default;

 private:
  vtkSmartPointer<vtkMoleculeMapper> molecule_mapper_;
  std::shared_ptr<const std::size_t> light_above_;
  vtkSmartPointer<vtkPolyData> light_;
  vtkSmartPointer<vtkPolyDataMapper> light_mapper_;
  vtkMTimeType built_ = 0;
};

}  // namespace vitrel::gui
