#pragma once
// An actor for cavity meshes of millions of triangles: while the view turns
// (the interactor asks for its interactive frame rate) it draws a clustered
// copy of the mesh so rotation stays fluid; still frames are full resolution.
// (VTK's own LOD actors copy their mapper on every update, which prints
// deprecation warnings of the OpenGL mapper.)
#include <vtkOpenGLActor.h>
#include <vtkSmartPointer.h>

class vtkAlgorithmOutput;
class vtkPolyDataMapper;

namespace vitrel::gui {

class CavityActor : public vtkOpenGLActor {
 public:
  static CavityActor* New();
  vtkTypeMacro(CavityActor, vtkOpenGLActor);

  // The full mesh (with normals) and the polygons the coarse copy is made of.
  void set_meshes(vtkAlgorithmOutput* full, vtkAlgorithmOutput* polygons, const double bounds[6]);
  vtkPolyDataMapper* coarse_mapper() const { return coarse_.Get(); }
  void Render(vtkRenderer* renderer, vtkMapper* mapper) override;

 protected:
  CavityActor() = default;

 private:
  vtkSmartPointer<vtkPolyDataMapper> coarse_;
};

}  // namespace vitrel::gui
