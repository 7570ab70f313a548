// Local-structure statistics on a large a-SiO2 model: the bundled 8268-atom
// structure repeated nx x ny x nz times (default 2 x 2 x 3 = 99 216 atoms).
// Times the coordination histogram, the bond-angle triplets (all threads and
// one thread), the neighbour tally and the tetrahedral order, and the bond
// suggestion from g(r) on the bundled structure itself (its pair histogram
// visits every pair, so it is not run on the copies).
//
//   local_structure_bench [structure.xyz] [nx ny nz]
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

#include "computation/bond_angles.hpp"
#include "computation/bond_suggestion.hpp"
#include "computation/coordination.hpp"
#include "computation/polyhedra.hpp"
#include "bench_support.hpp"
#include "core/atoms.hpp"

using namespace vitrel::core;
namespace computation = vitrel::computation;

namespace {

using vitrel::bench::Xyz;
using vitrel::bench::peak_rss_mib;
using vitrel::bench::read_xyz;
using vitrel::bench::seconds_since;

// Builds the tiled model, or throws if the cell is not cubic, since one edge a serves all three
// axes. Copies are shifted by whole edges, and positions and elements are filled in the same order
// so that their indices match. Counts of 1 x 1 x 1 give the structure itself.
Atoms repeated(const Xyz& xyz, const int reps[3]) {
  const CellPtr base = Volume::fromstring(xyz.cell);
  const TriclinicVolume* cell = base ? base->parallelepiped() : nullptr;
  if (cell == nullptr || cell->shape() != CellShape::Cubic) throw std::runtime_error("the benchmark expects a cubic cell");
  const double a = cell->a;
  const auto super = std::make_shared<OrthorhombicVolume>(reps[0] * a, reps[1] * a, reps[2] * a);
  // Centres the box on zero: for a single copy the origin is -a/2 on each axis and the box runs
  // from -a/2 to a/2.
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
          positions.row(row++) = (xyz.positions[q] + Vec3(i * a, j * a, k * a)).transpose();
          elements.push_back(xyz.elements[q]);
        }
  return Atoms(positions, std::monostate{}, elements, super);
}

// Returns the shortest of three timings, as load from other processes can only lengthen one. The
// work really runs three times, so anything it adds up outside itself has to be reset at its
// start.
template <class F>
double best_of_three(F&& work) {
  double best = 1e300;
  for (int repeat = 0; repeat < 3; ++repeat) {
    const auto start = std::chrono::steady_clock::now();
    work();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// Times each statistic on one Atoms object and prints seconds and microseconds per atom. The
// per-atom figures make the sample and its larger copy comparable: work that grows linearly with
// the atom count gives about the same value for both.
void run(const Xyz& xyz, const int reps[3], bool suggest) {
  Atoms atoms = repeated(xyz, reps);
  const int n = atoms.number;
  // Without this call the first statistic to need the bonds would carry the cost of finding them.
  atoms.bonds();  // bonds and grid are set-up, timed by bonds_bench
  fmt::print("structure: {} atoms ({} x {} x {} copies)\n", n, reps[0], reps[1], reps[2]);
  // Converts seconds to microseconds per atom: 0.5 s for 99 216 atoms is 5.04 us.
  auto per_atom = [n](double t) { return 1e6 * t / n; };

  const double t_cn = best_of_three([&] { computation::coordination_numbers(atoms); });
  std::int64_t angles = 0;
  const double t_angles = best_of_three([&] {
    const auto d = computation::triplets(atoms, 100, false);
    // The closure runs three times; without the reset the printed number of angles would be three
    // times too high.
    angles = 0;
    for (auto t : d.totals) angles += t;
  });
  double t_angles_serial;
  {
    // Holds TBB to one thread until the closing brace. The call uses the same arguments as the one
    // above, so the two times differ only in the thread count.
    tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
    t_angles_serial = best_of_three([&] { computation::triplets(atoms, 100, false); });
  }
  const std::vector<double> rmin{0, 0, 0}, rmax{1.32, 1.77, 2.22};
  const double t_tally = best_of_three([&] { computation::tally_neighbours(atoms, rmin, rmax); });
  std::size_t tetrahedra = 0;
  const double t_q = best_of_three([&] {
    // Only one centre and neighbour combination is asked for, so its values are in the first list,
    // one per tetrahedron found.
    tetrahedra = computation::tetrahedral_order(atoms, {{"Si", "O", "2.0", 2.0}}).list_q[0].size();
  });
  fmt::print("  coordination histogram : {:8.4f} s ({:.3f} us/atom)\n", t_cn, per_atom(t_cn));
  fmt::print("  triplets, all threads  : {:8.4f} s ({:.3f} us/atom, {} angles, {} threads)\n", t_angles,
             per_atom(t_angles), angles, tbb::this_task_arena::max_concurrency());
  fmt::print("  triplets, one thread   : {:8.4f} s ({:.3f} us/atom)\n", t_angles_serial, per_atom(t_angles_serial));
  fmt::print("  neighbour tally        : {:8.4f} s ({:.3f} us/atom)\n", t_tally, per_atom(t_tally));
  fmt::print("  tetrahedral order      : {:8.4f} s ({:.3f} us/atom, {} tetrahedra)\n", t_q, per_atom(t_q), tetrahedra);
  if (suggest) {
    const double t_suggest = best_of_three([&] { computation::suggest_bond_lengths(atoms); });
    fmt::print("  bond suggestion (g(r)) : {:8.4f} s\n", t_suggest);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string sample =
      (std::filesystem::path(__FILE__).parent_path().parent_path() / "data/structures/a-SiO2_8268_mbuild.xyz").string();
  const std::string path = argc > 1 ? argv[1] : sample;
  int reps[3] = {2, 2, 3};
  // nx, ny and nz count only when all three follow the path; with fewer the default stays.
  if (argc > 4)
    for (int k = 0; k < 3; ++k) reps[k] = std::stoi(argv[2 + k]);
  const Xyz xyz = read_xyz(path);
  const int one[3] = {1, 1, 1};
  // The single copy goes first and is the one with the bond suggestion. The peak memory printed at
  // the end is the high-water mark of the process and so covers both runs.
  run(xyz, one, true);
  run(xyz, reps, false);
  fmt::print("peak RSS: {} MiB\n", peak_rss_mib());
  return 0;
}
