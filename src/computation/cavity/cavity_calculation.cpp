/*
 * Marks the cavity of each domain on a periodic grid, then measures, groups and meshes the result.
 * Both constructors pick a 16-bit or 32-bit mark grid, collect the seed points per domain and
 * obtain nearest-atom distances before they call compute. There cavity i is read back from mark
 * -(i + 1), touching cavities are joined into multicavities, and shapes are derived when gyration
 * parameters are requested. The object runs, step and offset are stored before the grid can be
 * released, so compute_triangles can run later without grid or discretization.
 */
#include "computation/cavity/cavity_calculation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <type_traits>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "core/errors.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::cavity {

namespace {

// The lattice vector that brings `from` nearest to `to` (grid units).
GridPoint nearest_lattice_shift(const Discretization& disc, const core::Vec3& from, const core::Vec3& to) {
  // The translation vectors become the columns of t, so its inverse turns a difference in grid
  // units into multiples of the lattice vectors.
  core::Mat3 t;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) t(k, i) = disc.translation_vectors[static_cast<std::size_t>(i)][k];
  const core::Vec3 diff = to - from;
  const core::Vec3 n = t.inverse() * diff;
  GridPoint best{};
  double best_d2 = std::numeric_limits<double>::infinity();
  // Rounding alone can miss the nearest image in a skewed cell, so the neighbours on both sides
  // are tried along each vector. With n[0] = 1.4 the candidates are 0, 1 and 2; the real distance
  // decides, and on a tie the first candidate stays.
  for (int a = -1; a <= 1; ++a)
    for (int b = -1; b <= 1; ++b)
      for (int c = -1; c <= 1; ++c) {
        const int n0 = static_cast<int>(std::lround(n[0])) + a, n1 = static_cast<int>(std::lround(n[1])) + b,
                  n2 = static_cast<int>(std::lround(n[2])) + c;
        const GridPoint shift =
            n0 * disc.translation_vectors[0] + n1 * disc.translation_vectors[1] + n2 * disc.translation_vectors[2];
        const double d2 = (diff - core::Vec3(shift.x, shift.y, shift.z)).squaredNorm();
        if (d2 < best_d2) best_d2 = d2, best = shift;
      }
  return best;
}

// Taking over the spare's storage avoids a second full-size allocation and leaves the spare empty
// for its owner. A spare that is null, empty or of other dimensions is left alone and a new zeroed
// grid is returned.
template <typename Mark>
Grid3<Mark> zeroed_grid(const GridDims& d, Grid3<Mark>* spare) {
  if (!spare || spare->empty() || spare->dims() != d) return Grid3<Mark>(d, 0);
  Grid3<Mark> grid = std::move(*spare);
  spare->reset();
  grid.fill(0);
  return grid;
}

// Marks -1 .. -n in 16 bits (the split's box labels would not fit).
bool compact_marks(const CavityOptions& options, std::size_t n) {
  // With n = 32767 the lowest mark is -32767, which still fits a signed 16-bit value. With 40000
  // domains the 32-bit grid is used even if a compact one was requested.
  return options.compact_grid && !options.gyration_tensor_parameters && n <= 32767;
}

}  // namespace

// Union-find over cavity indices, which must be below n. A cavity that touches no other forms a
// group of its own, so the groups cover each index exactly once. For n = 4 and the single pair (0,
// 3) the result is {1}, {2}, {0, 3}, because the largest members are 1, 2 and 3.
std::vector<std::vector<std::int32_t>> group_multicavities(std::size_t n,
                                                           const std::vector<std::pair<int, int>>& touching) {
  std::vector<int> parent(n);
  std::iota(parent.begin(), parent.end(), 0);
  const auto find = [&](int x) {
    // Each step also points x at its grandparent, which shortens the chain for later lookups.
    while (parent[static_cast<std::size_t>(x)] != x)
      x = parent[static_cast<std::size_t>(x)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(x)])];
    return x;
  };
  for (const auto& [a, b] : touching) {
    const int ra = find(a), rb = find(b);
    // The smaller root wins, so a root is the lowest index of its group. Repeated pairs find equal
    // roots and change nothing.
    if (ra != rb) parent[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
  }
  std::vector<std::vector<std::int32_t>> groups;
  std::vector<int> group_of_root(n, -1);
  // Visiting the indices in ascending order keeps each member list sorted, which the use of back()
  // as the largest member relies on.
  for (std::size_t i = 0; i < n; ++i) {
    int& g = group_of_root[static_cast<std::size_t>(find(static_cast<int>(i)))];
    if (g < 0) g = static_cast<int>(groups.size()), groups.emplace_back();
    groups[static_cast<std::size_t>(g)].push_back(static_cast<std::int32_t>(i));
  }
  // Members are ascending; order the groups by their largest member.
  std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.back() < b.back(); });
  return groups;
}

// Seeds come from the surface points or from the domain centres. The options decide whether the
// domain grid and the atom distances are borrowed or consumed; once consumed, a later calculation
// that needs them from the same domains throws std::logic_error.
CavityCalculation::CavityCalculation(DomainCalculation& domains, const CavityOptions& options, util::Progress& progress,
                                     StageTimes* times)
    : discretization(domains.discretization),
      sphere_grid(domains.atom_discretization->sphere_grid),
      use_surface_points(options.use_surface_points) {
  // The lower bound of 1 keeps the cube size positive when the largest discretized radius is 0.
  sg_cube_size = std::max(1, domains.atom_discretization->max_radius());
  SeedList seeds;
  const bool compact = compact_marks(options, domains.number());
  if (use_surface_points) {
    if (domains.grid.empty()) throw std::logic_error("The domain grid was already taken by another calculation.");
    if (compact && options.take_domain_grid)
      compact_grid3 = narrow_signed_marks(std::move(domains.grid));
    else
      grid3 = options.take_domain_grid ? std::move(domains.grid) : domains.grid.clone();
    // An explicit reset makes the emptiness check above reliable for the next calculation,
    // whichever branch moved the grid out.
    if (options.take_domain_grid) domains.grid.reset();
    seeds.offsets = domains.surface_point_list.offsets;
    seeds.points = domains.surface_point_list.unfolded;
    util::messages::print_message({"Number of surface points:", std::to_string(seeds.points.size())});
  } else {
    if (compact)
      compact_grid3 = zeroed_grid(discretization->d, options.spare_compact_grid);
    else
      grid3 = zeroed_grid(discretization->d, options.spare_grid);
    // Each centre is the only seed of its domain, so the end offset grows by one per centre and
    // seed ranges stay in domain order.
    for (const GridPoint& c : domains.centers) {
      seeds.points.push_back(c);
      seeds.offsets.push_back(static_cast<std::int64_t>(seeds.points.size()));
    }
  }
  if (!domains.atom_distances) throw std::logic_error("The atom distances were already used up.");
  std::shared_ptr<DistanceGrid> owned;
  // Moving the pointer out clears it in the domains. From here either owned or distances is set,
  // never both, and compute uses this to choose between consuming and only reading the distances.
  if (options.take_atom_distances) owned = std::move(domains.atom_distances);
  const DistanceGrid* distances = owned ? nullptr : domains.atom_distances.get();
  if (!compact_grid3.empty())
    compute(compact_grid3, seeds, distances, std::move(owned), *domains.atom_search, options, progress, times);
  else
    compute(grid3, seeds, distances, std::move(owned), *domains.atom_search, options, progress, times);
}

// Stored domains bring no distances, so the atom search and the distance grid are built here. The
// distances are passed as owned, since nobody else needs them afterwards, while the search stays
// alive in this scope until compute returns.
CavityCalculation::CavityCalculation(const FakeDomainCalculation& domains, const CavityOptions& options,
                                     util::Progress& progress, StageTimes* times)
    : discretization(domains.discretization),
      sphere_grid(domains.atom_discretization->sphere_grid),
      use_surface_points(false) {
  if (options.use_surface_points)
    throw core::ValueError("Surface-based cavities need a full domain calculation, not stored domain centres.");
  sg_cube_size = std::max(1, domains.atom_discretization->max_radius());
  std::shared_ptr<SearchGrid> search;
  std::shared_ptr<DistanceGrid> distances;
  {
    StageTimer timer(times, &StageTimes::atoms_to_grid);
    search = make_atom_search(*discretization, *domains.atom_discretization);
    distances = std::make_shared<DistanceGrid>(
        nearest_atom_distances(*discretization, *domains.atom_discretization, *search, progress));
  }
  SeedList seeds;
  for (const GridPoint& c : domains.centers) {
    seeds.points.push_back(c);
    seeds.offsets.push_back(static_cast<std::int64_t>(seeds.points.size()));
  }
  if (compact_marks(options, seeds.domains())) {
    compact_grid3 = zeroed_grid(discretization->d, options.spare_compact_grid);
    compute(compact_grid3, seeds, nullptr, std::move(distances), *search, options, progress, times);
  } else {
    grid3 = zeroed_grid(discretization->d, options.spare_grid);
    compute(grid3, seeds, nullptr, std::move(distances), *search, options, progress, times);
  }
}

template <typename Mark>
void CavityCalculation::compute(Grid3<Mark>& grid, const SeedList& seeds, const DistanceGrid* distances,
                                std::shared_ptr<DistanceGrid> owned, const SearchGrid& search,
                                const CavityOptions& options, util::Progress& progress, StageTimes* times) {
  const Discretization& disc = *discretization;
  const std::size_t n = seeds.domains();
  {
    StageTimer timer(times, &StageTimes::cavities);
    progress.check_stop();  // a stop asked for during the last stage ends the run before this one
    progress.step(use_surface_points ? "Marking surface-based cavities" : "Marking center-based cavities");
    if (owned) {
      mark_cavities(grid, seeds, std::move(*owned), search, disc, use_surface_points, progress);
      owned.reset();
    } else {
      mark_cavities(grid, seeds, *distances, search, disc, use_surface_points, progress);
    }
  }

  // Only the 32-bit instantiation can split into regions; compact_marks rules out the 16-bit grid
  // whenever gyration parameters are requested.
  std::optional<Areas> regions;
  if constexpr (std::is_same_v<Mark, std::int32_t>)
    if (options.gyration_tensor_parameters)
      regions = start_split_and_merge_pipeline(grid, disc, ObjectType::CAVITY, progress, times);

  StageTimer shape_timer(times, &StageTimes::shapes);
  progress.check_stop();
  progress.step("Measuring the cavities");
  // Volume of one grid cell; a cavity's volume is its number of marked points times this.
  const double cell_volume = disc.discrete_to_continuous(1.0, 3);
  const auto counts = count_marks(grid, n, progress);
  for (std::size_t i = 0; i < n; ++i) {
    cavity_volumes.push_back(static_cast<double>(counts[i]) * cell_volume);
    characteristic_radii.push_back(characteristic_radius(cavity_volumes.back()));
  }
  // The groups cover all cavities, so after the loop below no entry of multicavity_of is still -1.
  multicavities = group_multicavities(n, cavity_intersections(grid, disc, progress));
  std::vector<int> multicavity_of(n, -1);
  for (std::size_t m = 0; m < multicavities.size(); ++m) {
    // A grid point holds a single mark, so overlapping cavities share no counted point and their
    // volumes can simply be added.
    double volume = 0;
    for (const auto i : multicavities[m]) {
      volume += cavity_volumes[static_cast<std::size_t>(i)];
      multicavity_of[static_cast<std::size_t>(i)] = static_cast<int>(m);
    }
    multicavity_volumes.push_back(volume);
  }
  std::string volumes_text = "[";
  for (std::size_t m = 0; m < multicavity_volumes.size(); ++m)
    volumes_text += (m ? ", " : "") + util::repr_double(multicavity_volumes[m]);
  util::messages::print_message({"Multicavity volumes:", volumes_text + "]"});

  if (regions) {
    // Regions are connected pieces of cavity points (across the boundary too);
    // a multicavity's shape comes from all its regions, each placed at its
    // periodic image nearest to the largest one.
    const std::size_t m_count = multicavities.size();
    std::vector<std::vector<std::size_t>> regions_of(m_count);
    std::vector<GyrationMoments> moments(regions->size());
    std::vector<char> cyclic(m_count, 0);
    std::vector<char> region_cyclic(regions->size(), 0);
    for (const int r : regions->cyclic_area_indices) region_cyclic[static_cast<std::size_t>(r)] = 1;
    for (std::size_t r = 0; r < regions->size(); ++r) {
      for (auto b = regions->offsets[r]; b < regions->offsets[r + 1]; ++b)
        moments[r].add(regions->boxes[static_cast<std::size_t>(b)], regions->unfolding[static_cast<std::size_t>(b)]);
      // One point is enough to identify a region's multicavity: a mark of -3 gives cavity 2, which
      // is then looked up in multicavity_of.
      const GridPoint first = regions->boxes[static_cast<std::size_t>(regions->offsets[r])].origin;
      const int m = multicavity_of[static_cast<std::size_t>(-grid(first) - 1)];
      regions_of[static_cast<std::size_t>(m)].push_back(r);
      // A single cyclic region is enough to make the whole multicavity cyclic.
      if (region_cyclic[r]) cyclic[static_cast<std::size_t>(m)] = 1;
    }
    std::vector<GyrationParameters> gyration(m_count);
    for (std::size_t m = 0; m < m_count; ++m) {
      const auto& list = regions_of[m];
      if (list.empty()) {  // a cavity without points (a centre on an atom)
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // The NaN entry keeps the shape list aligned with the multicavity indices.
        gyration[m] = {core::Vec3::Constant(nan), nan, nan, nan, nan};
        continue;
      }
      // The region with the most points serves as the anchor; on equal counts the earlier one
      // stays.
      std::size_t primary = list.front();
      for (const std::size_t r : list)
        if (moments[r].count() > moments[primary].count()) primary = r;
      // Shifts are measured from the anchor's own mean, not from the growing total, so the chosen
      // images do not depend on the order of the regions.
      GyrationMoments total = moments[primary];
      for (const std::size_t r : list)
        if (r != primary)
          total.add(moments[r], nearest_lattice_shift(disc, moments[r].mean(), moments[primary].mean()));
      gyration[m] = total.parameters();
    }
    shapes = shape_list(disc, gyration);
    // Created even when nothing is cyclic, so an empty list can be told apart from shapes that
    // were not requested.
    cyclic_area_indices.emplace();
    for (std::size_t m = 0; m < m_count; ++m)
      if (cyclic[m]) cyclic_area_indices->push_back(static_cast<int>(m));
  }

  runs_ = find_object_runs(grid, multicavity_of, multicavities.size(), progress);
  // Step and offset are copied because callers may drop the discretization before the meshes are
  // computed, as Cavity::calculate does.
  step_ = disc.s_step;
  offset_ = disc.discrete_to_continuous(GridPoint{0, 0, 0});
  // Stopped here so that meshing done below is not also counted as shape time.
  shape_timer.stop();
  if (options.release_grid) grid.reset();
  if (!options.defer_triangles) compute_triangles(progress, times);
}

// Does nothing without stored runs, so a call after a completed one leaves the meshes as they are.
// A stop leaves the runs in place, and the meshing can then be started again.
void CavityCalculation::compute_triangles(util::Progress& progress, StageTimes* times) {
  if (!runs_) return;
  StageTimer triangle_timer(times, &StageTimes::triangles);
  progress.check_stop();
  progress.step("Calculating cavity surfaces");
  const double step = step_;
  const core::Vec3 offset = offset_;
  // Both lists get their full size before the parallel loop; each task then writes only its own
  // elements and no reallocation can happen under another task.
  cavity_triangles.resize(multicavities.size());
  cavity_surface_areas.resize(multicavities.size());
  for (std::size_t m = 0; m < multicavities.size(); ++m)
    util::messages::print_message({"Generating triangles for multicavity:", std::to_string(m + 1)});
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, multicavities.size(), 1), [&](const tbb::blocked_range<std::size_t>& r) {
        progress.check_stop();
        for (std::size_t m = r.begin(); m != r.end(); ++m) {
          cavity_triangles[m] =
              object_triangles(*runs_, static_cast<int>(m), 4.0, core::Vec3(step, step, step), offset, progress);
          cavity_surface_areas[m] = cavity_triangles[m].area;
        }
      });
  runs_.reset();
}

}  // namespace vitrel::cavity
