// Bond detection on a large a-SiO2 model: the bundled 8268-atom structure
// repeated nx x ny x nz times (default 2 x 2 x 3 = 99 216 atoms). Times the
// Atoms construction, the normalised positions and grid, and the bond search
// (all threads and one thread), and prints the peak resident memory.
//
//   bonds_bench [structure.xyz] [nx ny nz]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "bench_support.hpp"
#include "core/atoms.hpp"
#include "core/bonds.hpp"
#include "core/neighbour_grid.hpp"

using namespace vitrel::core;

namespace {

using vitrel::bench::Xyz;
using vitrel::bench::peak_rss_mib;
using vitrel::bench::read_xyz;
using vitrel::bench::seconds_since;

}  // namespace

// Tiles the cubic sample into an orthorhombic box, then times construction, grid and bond search
// on one Atoms object, in that order. The first bond list becomes the reference for six more
// searches, three on all threads and three on one. A missing or differing list ends the run with
// exit code 1 before the report.
int main(int argc, char** argv) {
  // Default: the sample beside this source file's project root.
  const std::string sample =
      (std::filesystem::path(__FILE__).parent_path().parent_path() / "data/structures/a-SiO2_8268_mbuild.xyz").string();
  const std::string path = argc > 1 ? argv[1] : sample;
  int reps[3] = {2, 2, 3};
  // The three counts are taken only together: a path followed by just one or two numbers keeps 2 x
  // 2 x 3.
  if (argc > 4)
    for (int k = 0; k < 3; ++k) reps[k] = std::stoi(argv[2 + k]);

  const Xyz xyz = read_xyz(path);
  const CellPtr base = Volume::fromstring(xyz.cell);
  const TriclinicVolume* cell = base ? base->parallelepiped() : nullptr;
  // The tiling below uses the single edge a for all three axes, so it holds only for a cubic cell.
  // A null volume and one without a parallelepiped also end here.
  if (cell == nullptr || cell->shape() != CellShape::Cubic) {
    std::cerr << "the benchmark expects a cubic cell\n";
    return 1;
  }
  const double a = cell->a;
  const auto super = std::make_shared<OrthorhombicVolume>(reps[0] * a, reps[1] * a, reps[2] * a);
  // Puts the centre of the box at zero. With 2 x 2 x 3 copies the origin becomes (-a, -a, -1.5a),
  // so the box runs from -a to a in x.
  super->origin = -(super->Minv * Vec3(0.5, 0.5, 0.5));

  const int n0 = static_cast<int>(xyz.positions.size());
  const int n = n0 * reps[0] * reps[1] * reps[2];
  Positions positions(n, 3);
  std::vector<std::string> elements;
  elements.reserve(n);
  int row = 0;
  for (int i = 0; i < reps[0]; ++i)
    for (int j = 0; j < reps[1]; ++j)
      for (int k = 0; k < reps[2]; ++k)
        for (int q = 0; q < n0; ++q) {
          // Atom q of copy (i, j, k) lands in row ((i * ny + j) * nz + k) * n0 + q. Elements are
          // appended in the same order, so that index q of both arrays means the same atom.
          positions.row(row++) = (xyz.positions[q] + Vec3(i * a, j * a, k * a)).transpose();
          elements.push_back(xyz.elements[q]);
        }
  fmt::print("structure: {} atoms ({} x {} x {} copies of {}), cell {}\n", n, reps[0], reps[1], reps[2], n0,
             super->to_string());

  auto start = std::chrono::steady_clock::now();
  Atoms atoms(positions, std::monostate{}, elements, super);
  const double t_construct = seconds_since(start);

  start = std::chrono::steady_clock::now();
  atoms.norm_positions();
  Grid* grid = atoms.grid();
  const double t_grid = seconds_since(start);

  start = std::chrono::steady_clock::now();
  const auto& bonds = atoms.bonds();
  const double t_bonds = seconds_since(start);
  if (!bonds) {
    std::cerr << "no bonds: the cell is too small\n";
    return 1;
  }
  std::size_t entries = 0;
  for (const auto& list : *bonds) entries += list.size();

  // Repeated searches (best of three, as other work shares the machine), on all
  // threads and on one thread for the parallel speed-up.
  double t_parallel = 1e300, t_serial = 1e300;
  for (int repeat = 0; repeat < 3; ++repeat) {
    start = std::chrono::steady_clock::now();
    const auto again = get_bonds_with_radii(atoms, 1.0);
    // The clock stops before the lists are compared, so checking them does not count as search
    // time.
    t_parallel = std::min(t_parallel, seconds_since(start));
    if (!again || again->bonds != *bonds) {
      std::cerr << "repeated bond lists differ\n";
      return 1;
    }
  }
  {
    // The limit lasts as long as this object lives, so the enclosing braces give TBB its threads
    // back before the report asks for the concurrency.
    tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    for (int repeat = 0; repeat < 3; ++repeat) {
      start = std::chrono::steady_clock::now();
      const auto serial = get_bonds_with_radii(atoms, 1.0);
      t_serial = std::min(t_serial, seconds_since(start));
      // The comparison includes the order of the entries, so a search whose order depended on
      // thread scheduling would also fail here.
      if (!serial || serial->bonds != *bonds) {
        std::cerr << "serial and parallel bond lists differ\n";
        return 1;
      }
    }
  }

  fmt::print("Atoms construction       : {:8.3f} s\n", t_construct);
  fmt::print("norm_positions + grid    : {:8.3f} s (rmax {:.2f} A, cell width {:.3f} A)\n", t_grid, grid->rmax,
             grid->cell_width);
  fmt::print("bonds, first call        : {:8.3f} s\n", t_bonds);
  fmt::print("bonds, all threads       : {:8.3f} s (best of 3, {} threads)\n", t_parallel,
             tbb::this_task_arena::max_concurrency());
  fmt::print("bonds, one thread        : {:8.3f} s (best of 3)\n", t_serial);
  // A bond stands in the lists of both its atoms, hence the halving. The per-atom figure is not
  // halved and is the mean number of neighbours: one Si with four and two O with two each give 8 /
  // 3 = 2.667.
  fmt::print("bonds                    : {} ({:.3f} per atom)\n", entries / 2, static_cast<double>(entries) / n);
  fmt::print("peak RSS                 : {} MiB\n", peak_rss_mib());
  return 0;
}
