#pragma once
// What the benchmarks share: a minimal reader for the bundled xyz sample,
// wall-clock seconds, the peak resident memory and supercells.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/atoms.hpp"

namespace vitrel::bench {

using core::Vec3;

struct Xyz {
  std::vector<std::string> elements;
  std::vector<Vec3> positions;
  std::string cell;
};

// Just enough of the xyz format for the bundled sample: count, cell string, rows.
inline Xyz read_xyz(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  Xyz xyz;
  std::string line;
  std::getline(in, line);
  const int n = std::stoi(line);
  std::getline(in, xyz.cell);
  for (int i = 0; i < n && std::getline(in, line); ++i) {
    std::istringstream row(line);
    std::string element;
    double x, y, z;
    if (!(row >> element >> x >> y >> z)) throw std::runtime_error("bad atom line: " + line);
    xyz.elements.push_back(element);
    xyz.positions.emplace_back(x, y, z);
  }
  if (static_cast<int>(xyz.positions.size()) != n) throw std::runtime_error("too few atom lines");
  return xyz;
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;  // KiB on Linux
}

// Replicates a periodic structure na x nb x nc times.
inline core::Atoms supercell(const core::Atoms& unit, int na, int nb, int nc) {
  const core::Mat3& m = unit.volume->parallelepiped()->Minv;  // lattice vectors as columns
  const int n = unit.number;
  core::Positions positions(static_cast<Eigen::Index>(n) * na * nb * nc, 3);
  std::vector<std::string> elements;
  Eigen::Index k = 0;
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j)
      for (int l = 0; l < nc; ++l)
        for (int a = 0; a < n; ++a) {
          positions.row(k++) = unit.positions.row(a) + (m.col(0) * i + m.col(1) * j + m.col(2) * l).transpose();
          elements.push_back(unit.elements[a]);
        }
  std::string cell = "TRI";
  const int reps[3] = {na, nb, nc};
  for (int c = 0; c < 3; ++c)
    for (int d = 0; d < 3; ++d) cell += fmt::format(" {:.6f}", m(d, c) * reps[c]);
  return core::Atoms(positions, {}, elements, cell);
}

}  // namespace vitrel::bench
