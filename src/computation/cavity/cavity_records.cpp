/*
 * Turns a finished domain or cavity calculation into the record that is stored as its result. Each
 * public function first builds the triangle list with one of the two stacked overloads, then
 * passes it to domains_record or cavities_record, which copies the remaining fields and stamps the
 * current time. The make functions leave the calculation untouched, while the take functions empty
 * its triangle list, so a second take yields a record without triangles.
 */
#include "computation/cavity/cavity_records.hpp"

namespace vitrel::cavity {

namespace {

// With release, each mesh's values are moved out before the list is cleared, so no vertex data is
// copied. Order is kept: entry i of the result comes from mesh i.
std::vector<core::TriangleMesh> stacked(std::vector<Mesh>& meshes, bool release) {
  std::vector<core::TriangleMesh> out;
  out.reserve(meshes.size());
  for (Mesh& mesh : meshes) out.push_back(core::TriangleMesh{release ? std::move(mesh.values) : mesh.values});
  if (release) meshes.clear();
  return out;
}

std::vector<core::TriangleMesh> stacked(const std::vector<Mesh>& meshes) {
  std::vector<core::TriangleMesh> out;
  out.reserve(meshes.size());
  for (const Mesh& mesh : meshes) out.push_back(core::TriangleMesh{mesh.values});
  return out;
}

void set_shapes(core::CavitiesBase& record, const ShapeList& shapes) {
  record.mass_centers = shapes.mass_centers;
  record.squared_gyration_radii = shapes.squared_gyration_radii;
  record.asphericities = shapes.asphericities;
  record.acylindricities = shapes.acylindricities;
  record.anisotropies = shapes.anisotropies;
}

// Triangles arrive as an argument because take_domains has already emptied the calculation's own
// list by now. Both discretization pointers are dereferenced unchecked, so they must be set.
core::Domains domains_record(const DomainCalculation& calculation, std::vector<core::TriangleMesh> triangles) {
  core::Domains record;
  record.timestamp = util::DateTime::now();
  record.number = static_cast<int>(calculation.number());
  record.volumes = calculation.domain_volumes;
  record.surface_areas = calculation.domain_surface_areas;
  record.triangles = std::move(triangles);
  set_shapes(record, calculation.shapes);
  record.characteristic_radii = calculation.characteristic_radii;
  record.cyclic_area_indices.assign(calculation.cyclic_area_indices.begin(), calculation.cyclic_area_indices.end());
  record.critical_domains = calculation.critical_domains;
  record.sphere_grid = calculation.atom_discretization->sphere_grid;
  // One row per centre, in the order of record.centers; without centres this is a 0 x 3 matrix.
  core::Positions continuous(static_cast<Eigen::Index>(calculation.centers.size()), 3);
  for (std::size_t i = 0; i < calculation.centers.size(); ++i) {
    const GridPoint c = calculation.centers[i];
    record.centers.push_back({c.x, c.y, c.z});
    continuous.row(static_cast<Eigen::Index>(i)) = calculation.discretization->discrete_to_continuous(c).transpose();
  }
  record.continuous_centers = std::move(continuous);
  return record;
}

core::Cavities cavities_record(const CavityCalculation& calculation, std::vector<core::TriangleMesh> triangles) {
  core::Cavities record;
  record.timestamp = util::DateTime::now();
  // Counts multicavities, the groups, not the single cavities that the surface areas are named
  // for.
  record.number = static_cast<int>(calculation.multicavities.size());
  record.volumes = calculation.multicavity_volumes;
  record.surface_areas = calculation.cavity_surface_areas;
  record.triangles = std::move(triangles);
  record.multicavities = calculation.multicavities;
  record.sphere_grid = calculation.sphere_grid;
  // Shapes and cyclic area indices are optional here; when absent, the record keeps its default
  // values.
  if (calculation.shapes) set_shapes(record, *calculation.shapes);
  record.characteristic_radii = calculation.characteristic_radii;
  if (calculation.cyclic_area_indices)
    record.cyclic_area_indices.assign(calculation.cyclic_area_indices->begin(), calculation.cyclic_area_indices->end());
  return record;
}

}  // namespace

core::Domains make_domains(const DomainCalculation& calculation) {
  return domains_record(calculation, stacked(calculation.domain_triangles));
}

core::Cavities make_cavities(const CavityCalculation& calculation) {
  return cavities_record(calculation, stacked(calculation.cavity_triangles));
}

core::Domains take_domains(DomainCalculation& calculation) {
  return domains_record(calculation, stacked(calculation.domain_triangles, true));
}

core::Cavities take_cavities(CavityCalculation& calculation) {
  return cavities_record(calculation, stacked(calculation.cavity_triangles, true));
}

}  // namespace vitrel::cavity
