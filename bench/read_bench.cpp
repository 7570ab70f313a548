// Reading a 99 216-atom xyz file (a 2 x 2 x 3 supercell of the bundled amorphous
// silica model): time of the text parse and of the Atoms construction, and the
// peak resident memory.
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "core/atoms.hpp"
#include "core/io/xyz_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::filesystem::path sample_path(const char* argv0) {
  for (auto dir = std::filesystem::absolute(argv0).parent_path(); dir.has_parent_path() && dir != dir.parent_path();
       dir = dir.parent_path()) {
    auto candidate = dir / "data" / "structures" / "a-SiO2_8268_mbuild.xyz";
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return "data/structures/a-SiO2_8268_mbuild.xyz";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vitrel::core;
  const std::filesystem::path sample = argc > 1 ? std::filesystem::path(argv[1]) : sample_path(argv[0]);
  io::XYZFile source(sample.string());
  Atoms unit = source.getatoms();
  const auto* box = unit.volume->parallelepiped();
  const double a = box->a, b = box->b, c = box->c;

  const auto path = std::filesystem::temp_directory_path() / "vitrel_read_bench.xyz";
  {
    std::ofstream out(path);
    const int n = unit.number * 2 * 2 * 3;
    out << n << "\n" << fmt::format("ORT {:f} {:f} {:f}", 2 * a, 2 * b, 3 * c) << "\n";
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 3; ++k)
          for (int atom = 0; atom < unit.number; ++atom)
            out << fmt::format("{:<2s} {:12.6f} {:12.6f} {:12.6f}\n", unit.elements[atom],
                               unit.positions(atom, 0) + i * a, unit.positions(atom, 1) + j * b,
                               unit.positions(atom, 2) + k * c);
  }

  const int repeats = 5;
  double read_best = 1e9, build_best = 1e9;
  int atoms_read = 0;
  for (int r = 0; r < repeats; ++r) {
    auto t0 = Clock::now();
    io::XYZFile file(path.string());
    Atoms atoms = file.getatoms();
    read_best = std::min(read_best, seconds_since(t0));
    atoms_read = atoms.number;

    // Construction alone, from arrays already in memory.
    Positions positions = atoms.positions;
    std::vector<std::string> elements = atoms.elements;
    auto t1 = Clock::now();
    Atoms again(std::move(positions), RadiiSpec{}, std::move(elements), atoms.volume->clone());
    build_best = std::min(build_best, seconds_since(t1));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print("atoms: {}\n", atoms_read);
  fmt::print("file size: {:.1f} MB\n", std::filesystem::file_size(path) / 1e6);
  fmt::print("read (info + parse + Atoms), best of {}: {:.4f} s\n", repeats, read_best);
  fmt::print("Atoms construction alone, best of {}: {:.4f} s\n", repeats, build_best);
  fmt::print("parse share: {:.4f} s ({:.2f} M atoms/s)\n", read_best - build_best,
             atoms_read / std::max(read_best - build_best, 1e-9) / 1e6);
  fmt::print("peak RSS: {:.1f} MB\n", usage.ru_maxrss / 1024.0);
  std::filesystem::remove(path);
  return 0;
}
