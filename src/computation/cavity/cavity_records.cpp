#include "computation/cavity/cavity_records.hpp"

namespace vitrel::cavity {

namespace {

std::vector<core::TriangleMesh> stacked(const std::vector<Mesh>& meshes) {
  std::vector<core::TriangleMesh> out;
  out.reserve(meshes.size());
  for (const Mesh& mesh : meshes) {
    core::TriangleMesh t;
    t.values.reserve(mesh.vertices.size() * 2);
    t.values.insert(t.values.end(), mesh.vertices.begin(), mesh.vertices.end());
    t.values.insert(t.values.end(), mesh.normals.begin(), mesh.normals.end());
    out.push_back(std::move(t));
  }
  return out;
}

void set_shapes(core::CavitiesBase& record, const ShapeList& shapes) {
  record.mass_centers = shapes.mass_centers;
  record.squared_gyration_radii = shapes.squared_gyration_radii;
  record.asphericities = shapes.asphericities;
  record.acylindricities = shapes.acylindricities;
  record.anisotropies = shapes.anisotropies;
}

}  // namespace

core::Domains make_domains(const DomainCalculation& calculation) {
  core::Domains record;
  record.timestamp = util::DateTime::now();
  record.number = static_cast<int>(calculation.number());
  record.volumes = calculation.domain_volumes;
  record.surface_areas = calculation.domain_surface_areas;
  record.triangles = stacked(calculation.domain_triangles);
  set_shapes(record, calculation.shapes);
  record.characteristic_radii = calculation.characteristic_radii;
  record.cyclic_area_indices.assign(calculation.cyclic_area_indices.begin(), calculation.cyclic_area_indices.end());
  record.critical_domains = calculation.critical_domains;
  core::Positions continuous(static_cast<Eigen::Index>(calculation.centers.size()), 3);
  for (std::size_t i = 0; i < calculation.centers.size(); ++i) {
    const GridPoint c = calculation.centers[i];
    record.centers.push_back({c.x, c.y, c.z});
    continuous.row(static_cast<Eigen::Index>(i)) = calculation.discretization->discrete_to_continuous(c).transpose();
  }
  record.continuous_centers = std::move(continuous);
  return record;
}

core::Cavities make_cavities(const CavityCalculation& calculation) {
  core::Cavities record;
  record.timestamp = util::DateTime::now();
  record.number = static_cast<int>(calculation.multicavities.size());
  record.volumes = calculation.multicavity_volumes;
  record.surface_areas = calculation.cavity_surface_areas;
  record.triangles = stacked(calculation.cavity_triangles);
  record.multicavities = calculation.multicavities;
  if (calculation.shapes) set_shapes(record, *calculation.shapes);
  record.characteristic_radii = calculation.characteristic_radii;
  if (calculation.cyclic_area_indices)
    record.cyclic_area_indices.assign(calculation.cyclic_area_indices->begin(), calculation.cyclic_area_indices->end());
  return record;
}

}  // namespace vitrel::cavity
