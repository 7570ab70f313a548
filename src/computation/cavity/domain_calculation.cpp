/*
 * Builds the domains of a frame in stages that feed each other: the atoms fill a grid of marks and
 * a field of nearest-atom distances, the marks are split and merged into boxes per domain, the
 * boxes give volumes, centres and shapes, and the marks are read once more for the triangle
 * surfaces. Results are kept in parallel arrays indexed by domain number. A lighter variant takes
 * over stored centres after checking them against the grid.
 */
#include "computation/cavity/domain_calculation.hpp"

#include <cmath>
#include <numbers>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "computation/cavity/sphere_field.hpp"
#include "core/errors.hpp"
#include "util/messages.hpp"

namespace vitrel::cavity {

namespace {

AtomsOnGrid atoms_on_grid(const AtomDiscretization& atoms) {
  return {atoms.discrete_positions, atoms.radii_as_indices, atoms.sorted_discrete_radii};
}

// Squared distance to the nearest atom of an inside point, exact also where the
// 16-bit field saturates.
std::int64_t atom_distance(const DistanceGrid& distances, const SearchGrid& search, GridPoint p) {
  const std::uint16_t v = distances(p);
  if (v != distance_saturated) return v;
  const auto nearest = search.nearest_atom(p);
  // With no atom found the point counts as infinitely far, so it wins over any finite distance
  // when a centre is chosen.
  return nearest ? nearest->squared_distance : std::numeric_limits<std::int64_t>::max();
}

}  // namespace

// A volume of 36 pi, about 113.1, gives the cube root of 27, a radius of 3.
double characteristic_radius(double volume) { return std::cbrt(3.0 * volume / (4.0 * std::numbers::pi)); }

std::shared_ptr<SearchGrid> make_atom_search(const Discretization& discretization, const AtomDiscretization& atoms) {
  auto search = std::make_shared<SearchGrid>(atoms.max_radius(), discretization.d);
  const auto translations = image_translations(discretization.combined_translation_vectors);
  search->add_atoms(atoms.discrete_positions, translations);
  return search;
}

DistanceGrid nearest_atom_distances(const Discretization& discretization, const AtomDiscretization& atoms,
                                    const SearchGrid& search, util::Progress& progress) {
  DistanceGrid distances(discretization.d);
  const auto translations = image_translations(discretization.combined_translation_vectors);
  // The null first argument leaves out the grid of marks, so only distances are filled. The sphere
  // mode is chosen as in the domain calculation, which keeps both distance fields on the same
  // footing.
  if (atoms.spheres == core::Spheres::exact)
    atomstogrid_exact(nullptr, &distances, exact_atoms(atoms, discretization), discretization.grid, &search, progress);
  else
    atomstogrid(nullptr, &distances, atoms_on_grid(atoms), translations, discretization.grid, &search, progress);
  return distances;
}

ShapeList shape_list(const Discretization& discretization, const std::vector<GyrationParameters>& shapes) {
  ShapeList list;
  list.mass_centers.resize(static_cast<Eigen::Index>(shapes.size()), 3);
  // Squared radii scale with the square of the grid step, hence the power 2; the other three shape
  // values are passed on unscaled.
  const double area_unit = discretization.discrete_to_continuous(1.0, 2);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const GyrationParameters& g = shapes[i];
    // A NaN in the first component marks an object without a usable mean. Its row is set to NaN
    // rather than left out, so that row i still belongs to object i.
    if (std::isnan(g.mean[0])) {
      list.mass_centers.row(static_cast<Eigen::Index>(i)).setConstant(std::numeric_limits<double>::quiet_NaN());
    } else {
      list.mass_centers.row(static_cast<Eigen::Index>(i)) =
          discretization.discrete_to_continuous(g.mean, true).transpose();
    }
    list.squared_gyration_radii.push_back(g.squared_gyration_radius * area_unit);
    list.asphericities.push_back(g.asphericity);
    list.acylindricities.push_back(g.acylindricity);
    list.anisotropies.push_back(g.anisotropy);
  }
  return list;
}

DomainCalculation::DomainCalculation(std::shared_ptr<const Discretization> discretization_,
                                     std::shared_ptr<const AtomDiscretization> atom_discretization_,
                                     util::Progress& progress, StageTimes* times)
    : discretization(std::move(discretization_)), atom_discretization(std::move(atom_discretization_)) {
  const Discretization& disc = *discretization;
  const AtomDiscretization& atoms = *atom_discretization;
  {
    StageTimer timer(times, &StageTimes::atoms_to_grid);
    progress.check_stop();  // a stop asked for during the last stage ends the run before this one
    progress.step("Placing the atoms on the grid");
    auto search = make_atom_search(disc, atoms);
    auto distances = std::make_shared<DistanceGrid>(disc.d);
    grid = Grid3<std::int32_t>(disc.d);
    if (atoms.spheres == core::Spheres::exact)
      atomstogrid_exact(&grid, distances.get(), exact_atoms(atoms, disc), disc.grid, search.get(), progress);
    else
      atomstogrid(&grid, distances.get(), atoms_on_grid(atoms), image_translations(disc.combined_translation_vectors),
                  disc.grid, search.get(), progress);
    // The search structure and the distances are filled through local pointers and stored only
    // when complete; from here on the search is reachable only as const.
    atom_search = std::move(search);
    atom_distances = std::move(distances);
  }

  areas = start_split_and_merge_pipeline(grid, disc, ObjectType::DOMAIN, progress, times);
  const std::size_t n = areas.size();
  cyclic_area_indices = areas.cyclic_area_indices;
  util::messages::print_message({"Number of domains:", std::to_string(n)});

  StageTimer shape_timer(times, &StageTimes::shapes);
  progress.check_stop();
  progress.step("Measuring the domains");
  surface_point_list = get_domain_surface_cells(areas);
  // Every cell of a domain is counted once, from its boxes: no pass over the grid.
  const double cell_volume = disc.discrete_to_continuous(1.0, 3);
  centers.resize(n);
  std::vector<GyrationParameters> gyration(n);
  domain_volumes.resize(n);
  // The result arrays were sized beforehand and each task writes only the entries of its own
  // domains, so no lock is needed.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 8), [&](const tbb::blocked_range<std::size_t>& r) {
    progress.check_stop();
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      GyrationMoments moments;
      // The centre: the cell farthest from the nearest atom, the first on ties.
      std::int64_t best = -1;
      // The boxes of domain i are the half-open range between two offsets: offsets 0, 2, 5 give
      // domain 1 the boxes 2, 3 and 4. The unfolding entry with the same index goes to the moments
      // only; the centre search uses the plain box coordinates, because the distance field is
      // indexed by them.
      for (auto b = areas.offsets[i]; b < areas.offsets[i + 1]; ++b) {
        const GridBox& box = areas.boxes[static_cast<std::size_t>(b)];
        moments.add(box, areas.unfolding[static_cast<std::size_t>(b)]);
        for (int x = box.origin.x; x < box.origin.x + box.size.x; ++x)
          for (int y = box.origin.y; y < box.origin.y + box.size.y; ++y)
            for (int z = box.origin.z; z < box.origin.z + box.size.z; ++z) {
              const std::int64_t d2 = atom_distance(*atom_distances, *atom_search, {x, y, z});
              // The strict comparison keeps the first of equally distant cells, and starting from
              // -1 lets even a distance of 0 set a centre.
              if (d2 > best) best = d2, centers[i] = {x, y, z};
            }
      }
      // With a cell volume of 0.008, a domain of 1000 cells gets a volume of 8.
      domain_volumes[i] = static_cast<double>(moments.count()) * cell_volume;
      gyration[i] = moments.parameters();
    }
  });
  // Appending happens in a serial loop after the parallel one, which keeps the radii in domain
  // order and the critical domains ascending.
  for (std::size_t i = 0; i < n; ++i) {
    if (areas.cell_count(i) == 1) critical_domains.push_back(static_cast<std::int64_t>(i));
    characteristic_radii.push_back(characteristic_radius(domain_volumes[i]));
  }
  shapes = shape_list(disc, gyration);
  // Stopped by hand because the timer lives until the constructor ends and would otherwise count
  // the triangle stage as well.
  shape_timer.stop();

  StageTimer triangle_timer(times, &StageTimes::triangles);
  progress.check_stop();
  progress.step("Calculating domain surfaces");
  util::messages::print_message({"Number of domains:", std::to_string(n)});
  std::vector<int> object_of_mark(n);
  // The identity mapping makes every domain an object of its own, so run i and domain i share
  // their number.
  for (std::size_t i = 0; i < n; ++i) object_of_mark[i] = static_cast<int>(i);
  const ObjectRuns runs = find_object_runs(grid, object_of_mark, n, progress);
  const double step = disc.s_step;
  const core::Vec3 offset = disc.discrete_to_continuous(GridPoint{0, 0, 0});
  // Built once ahead of the parallel loop and shared by its tasks.
  const SphereField spheres(atoms, disc);
  domain_triangles.resize(n);
  domain_surface_areas.resize(n);
  // Printed before the parallel loop so that the messages come out in domain order.
  for (std::size_t i = 0; i < n; ++i)
    util::messages::print_message({"Calculating triangles for domain", std::to_string(i)});
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 4), [&](const tbb::blocked_range<std::size_t>& r) {
    progress.check_stop();
    for (std::size_t i = r.begin(); i != r.end(); ++i) {
      // The namespace qualifier is required: inside the class the bare name means the member
      // array, not the function.
      domain_triangles[i] = cavity::domain_triangles(runs, static_cast<int>(i), spheres, disc.grid,
                                                     core::Vec3(step, step, step), offset, progress);
      domain_surface_areas[i] = domain_triangles[i].area;
    }
  });
}

FakeDomainCalculation::FakeDomainCalculation(std::shared_ptr<const Discretization> discretization_,
                                             std::shared_ptr<const AtomDiscretization> atom_discretization_,
                                             const core::Results& results)
    : discretization(std::move(discretization_)), atom_discretization(std::move(atom_discretization_)) {
  if (!results.domains) throw core::ValueError("Centre-based cavities need domains: the results hold none.");
  for (const auto& c : results.domains->centers) {
    const GridPoint p{c[0], c[1], c[2]};
    // The bounds test has to come first, since it guards the grid lookup. Only value 0 marks a
    // point inside the cell, so a centre stored for another cell or resolution can be rejected
    // here.
    if (!discretization->grid.contains(p) || discretization->grid(p) != 0)
      throw core::ValueError("A stored domain centre does not lie inside the cell of this discretization.");
    centers.push_back(p);
  }
}

}  // namespace vitrel::cavity
