#pragma once
// What the benchmarks share: a minimal reader for the bundled xyz sample,
// wall-clock seconds and the peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

}  // namespace vitrel::bench
