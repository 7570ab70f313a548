#pragma once
// An actor for the atom or bond layer (a molecule mapper). The software
// renderer pays for every primitive it sets up, so large molecules are drawn
// lighter where it does not show:
// - while the view turns (the interactor asks for its interactive frame rate),
//   above `light_while_turning` atoms: the atoms as points in their element
//   colours, at most POINT_BUDGET of them (every k-th atom), and no bonds;
// - in still frames above `bonds_as_lines` atoms, the bond layer as one-pixel
//   lines coloured from atom to atom (its sticks are thinner than a pixel at
//   that size, and lines cost a fifth of them).
// Below the limits every frame is the molecule mapper's spheres and sticks.
#include <cstddef>
#include <memory>

#include <vtkOpenGLActor.h>
#include <vtkSmartPointer.h>

class vtkMoleculeMapper;
class vtkPolyData;
class vtkPolyDataMapper;

namespace vitrel::gui {

// Atom counts above which the lighter drawings are used (measured with
// bench/view_bench under llvmpipe on two cores).
struct LayerLimits {
  std::size_t light_while_turning = 50000;
  std::size_t bonds_as_lines = 300000;
};

class MoleculeActor : public vtkOpenGLActor {
 public:
  static MoleculeActor* New();
  vtkTypeMacro(MoleculeActor, vtkOpenGLActor);

  // Points of a light frame: about 60 ms in llvmpipe on two cores.
  static constexpr std::size_t POINT_BUDGET = 250000;

  // The molecule mapper drawn at full detail and the limits (shared with the
  // scene builder, which may change them).
  void set_molecule_mapper(vtkMoleculeMapper* mapper, std::shared_ptr<const LayerLimits> limits);
  // Whether a turning frame is drawn light.
  bool light_while_turning() const;
  // Whether a still frame draws this layer's bonds as lines.
  bool bonds_as_lines() const;
  // The points of a light frame and the bond lines, brought up to date; null
  // without a molecule.
  vtkPolyData* light_points();
  vtkPolyData* bond_lines();
  void Render(vtkRenderer* renderer, vtkMapper* mapper) override;

 protected:
  MoleculeActor() = default;

 private:
  // A drawing of the molecule's atoms as points or bonds as lines, rebuilt
  // when the molecule, the mapper or its colour table changed.
  struct Light {
    vtkSmartPointer<vtkPolyData> data;
    vtkSmartPointer<vtkPolyDataMapper> mapper;
    vtkMTimeType built = 0;
  };
  vtkPolyData* update(Light& light, bool lines);
  std::size_t atom_count() const;

  vtkSmartPointer<vtkMoleculeMapper> molecule_mapper_;
  std::shared_ptr<const LayerLimits> limits_;
  Light points_, lines_;
};

}  // namespace vitrel::gui
