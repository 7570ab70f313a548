// Pair histogram (all partials to the half box, dr 0.05) on the bundled a-SiO2
// sample, its supercells and random cubic models of the same density; times on
// all threads (the machine's 2 cores) and on one, pairs per second, and the
// rest of the g(r) / S(Q) sequence on the sample. bench/pdf_reference.py runs
// the same histograms in numpy (and ASE) and prints the ratios.
//
//   pdf_bench [structure.xyz] [--quick]
#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>
#include <tbb/info.h>

#include "computation/pair_distribution.hpp"
#include "core/atoms.hpp"

using namespace vitrel;
using core::Positions;

namespace {

struct Model {
  std::string name;
  std::vector<std::string> elements;
  Positions positions;
  std::string cell;
};

Model read_xyz(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  Model m;
  std::string line;
  std::getline(in, line);
  const int n = std::stoi(line);
  std::getline(in, m.cell);
  m.positions.resize(n, 3);
  for (int i = 0; i < n; ++i) {
    std::getline(in, line);
    std::istringstream row(line);
    std::string element;
    row >> element >> m.positions(i, 0) >> m.positions(i, 1) >> m.positions(i, 2);
    m.elements.push_back(element);
  }
  m.name = "a-SiO2 sample";
  return m;
}

// The sample (cubic, edge a) repeated nx x ny x nz times.
Model supercell(const Model& base, double a, int nx, int ny, int nz) {
  Model m;
  const int n = static_cast<int>(base.positions.rows());
  m.positions.resize(static_cast<Eigen::Index>(n) * nx * ny * nz, 3);
  int row = 0;
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      for (int z = 0; z < nz; ++z)
        for (int i = 0; i < n; ++i, ++row) {
          m.positions.row(row) = base.positions.row(i) + Eigen::RowVector3d(x * a, y * a, z * a);
          m.elements.push_back(base.elements[i]);
        }
  m.cell = fmt::format("ORT {:f} {:f} {:f}", nx * a, ny * a, nz * a);
  m.name = fmt::format("sample {}x{}x{}", nx, ny, nz);
  return m;
}

// Random Si/O positions (1:2) in a cube at the sample's number density.
Model random_cube(int n, double density, unsigned seed) {
  Model m;
  const double a = std::cbrt(n / density);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> coordinate(0, a);
  m.positions.resize(n, 3);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < 3; ++k) m.positions(i, k) = coordinate(rng);
    m.elements.push_back(i % 3 == 0 ? "Si" : "O");
  }
  m.cell = fmt::format("CUB {:f}", a);
  m.name = fmt::format("random cube {}", n);
  return m;
}

double seconds(auto&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void run(const Model& model, int repeats) {
  core::Atoms atoms(model.positions, 2.8, model.elements, model.cell);
  atoms.norm_positions();
  const double n = atoms.number;
  const double pairs = n * (n - 1) / 2;
  for (int threads : {2, 1}) {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    double best = 1e300, best_cpu = 1e300;
    std::int64_t counted = 0;
    for (int r = 0; r < repeats; ++r) {
      const std::clock_t cpu = std::clock();
      best = std::min(best, seconds([&] {
                        auto [grid, histogram] = computation::atom_pair_hist(atoms, 0.05);
                        counted = 0;
                        for (auto c : histogram.values) counted += c;
                      }));
      best_cpu = std::min(best_cpu, double(std::clock() - cpu) / CLOCKS_PER_SEC);
    }
    // CPU time shows what the kernel costs when other processes share the cores.
    fmt::print("{:<22} {:>7d} atoms  {:>2d} thread(s)  wall {:>7.3f} s  cpu {:>7.3f} s  {:>7.1f} Mpairs/s wall  "
               "{:>7.1f} Mpairs/s per cpu-s  ({} pairs in the half box)\n",
               model.name, atoms.number, threads, best, best_cpu, pairs / best / 1e6, pairs / best_cpu / 1e6, counted);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = "data/structures/a-SiO2_8268_mbuild.xyz";
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") quick = true;
    else path = arg;
  }
  fmt::print("threads available: {}\n", tbb::info::default_concurrency());
  const Model sample = read_xyz(path);
  const double edge = std::stod(sample.cell.substr(4));
  const double density = sample.positions.rows() / (edge * edge * edge);

  run(sample, 5);
  {
    core::Atoms atoms(sample.positions, 2.8, sample.elements, sample.cell);
    const double t = seconds([&] { computation::calculate_pdf(atoms); });
    fmt::print("whole g(r)/S(Q) sequence on the sample (2 threads): {:.3f} s\n", t);
  }
  run(random_cube(24000, density, 1), 3);
  if (!quick) {
    run(supercell(sample, edge, 3, 1, 1), 3);
    run(supercell(sample, edge, 2, 2, 3), 1);
    run(random_cube(100000, density, 2), 1);
  }
  return 0;
}
