/*
 * Holds two pipelines over one cavity surface and picks between them at each render. set_meshes
 * makes the full mesh the actor's own mapper and builds a coarse mapper from clustered polygons;
 * Render uses the coarse one only while the window asks for more than one frame per second. Until
 * set_meshes has run, Render draws the mapper it is given.
 */
#include "gui/view3d/cavity_actor.hpp"

#include <vtkAlgorithmOutput.h>
#include <vtkObjectFactory.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkQuadricClustering.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include <algorithm>
#include <cmath>

namespace vitrel::gui {

vtkStandardNewMacro(CavityActor);

namespace {

// Bins of about one angstrom, at most 128 a side.
constexpr double coarse_bin = 1.0;
constexpr int max_divisions = 128;

vtkSmartPointer<vtkPolyDataMapper> mapper_for(vtkAlgorithmOutput* port) {
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(port);
  mapper->ScalarVisibilityOff();
  return mapper;
}

}  // namespace

void CavityActor::set_meshes(vtkAlgorithmOutput* full, vtkAlgorithmOutput* polygons, const double bounds[6]) {
  SetMapper(mapper_for(full));
  int divisions[3];
  for (int axis = 0; axis < 3; ++axis) {
    const double length = bounds[2 * axis + 1] - bounds[2 * axis];
    // A length of 40.3 gives 41 bins and 300 is cut to 128. A flat axis, or the reversed bounds of
    // an empty mesh, ends at 2.
    divisions[axis] = std::clamp(static_cast<int>(std::ceil(length / coarse_bin)), 2, max_divisions);
  }
  auto clustering = vtkSmartPointer<vtkQuadricClustering>::New();
  clustering->SetInputConnection(polygons);
  // Otherwise the filter may replace the bin counts chosen above with its own.
  clustering->AutoAdjustNumberOfDivisionsOff();
  clustering->SetNumberOfDivisions(divisions);
  // Clustering makes new points, so the full mesh's normals do not fit them.
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputConnection(clustering->GetOutputPort());
  normals->SetFeatureAngle(30.0);
  coarse_ = mapper_for(normals->GetOutputPort());
}

void CavityActor::Render(vtkRenderer* renderer, vtkMapper* mapper) {
  // Still renders ask for a fraction of a frame per second, interaction for many.
  const bool turning = renderer->GetRenderWindow() && renderer->GetRenderWindow()->GetDesiredUpdateRate() > 1.0;
  vtkOpenGLActor::Render(renderer, turning && coarse_ ? coarse_.Get() : mapper);
}

}  // namespace vitrel::gui
