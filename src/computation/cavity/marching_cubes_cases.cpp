// The only use of VTK in the cavity computation: its marching-cubes case table.
#include "computation/cavity/marching_cubes_cases.hpp"

#include <vtkMarchingCubesTriangleCases.h>

namespace vitrel::cavity {

const int* marching_cubes_case(int index) { return vtkMarchingCubesTriangleCases::GetCases()[index].edges; }

}  // namespace vitrel::cavity
