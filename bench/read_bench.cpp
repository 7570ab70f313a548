// Reading a 99 216-atom xyz file (a 2 x 2 x 3 supercell of the bundled amorphous
// silica model): time of the text parse and of the Atoms construction, and the
// peak resident memory. Then extended xyz: the sample converted to exyz and a
// 99 216-atom exyz supercell whose atoms are jittered (so it is not a
// supercell of anything), read through info + getatoms; with --full also the
// full spglib search on the sample, checked to give the same structure.
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include <random>
#include <string_view>

#include "core/atoms.hpp"
#include "core/io/exyz_file.hpp"
#include "core/io/exyz_symmetry.hpp"
#include "core/io/xyz_file.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// The steady clock never runs backwards, so an adjustment of the system time during a run cannot
// distort an interval.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// Looks for the sample in the directory of the program and then in each one above it, so the
// benchmark works from a build tree inside the project. For /x/build/bench/prog it tries
// /x/build/bench, /x/build and /x. The loop ends at the root, which is its own parent, and the
// path returned then is relative to the working directory.
std::filesystem::path sample_path(const char* argv0) {
  for (auto dir = std::filesystem::absolute(argv0).parent_path(); dir.has_parent_path() && dir != dir.parent_path();
       dir = dir.parent_path()) {
    auto candidate = dir / "data" / "structures" / "a-SiO2_8268_mbuild.xyz";
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return "data/structures/a-SiO2_8268_mbuild.xyz";
}

// Writes atoms as extended xyz with an orthogonal lattice; `jitter` moves every
// coordinate by up to that many Angstrom.
void write_exyz(const std::filesystem::path& path, const vitrel::core::Atoms& unit, int na, int nb, int nc,
                double jitter) {
  // Only the edge lengths go into the written lattice, not the angles, so the unit has to have a
  // rectangular cell.
  const auto* box = unit.volume->parallelepiped();
  const double a = box->a, b = box->b, c = box->c;
  // The fixed seed gives the same jitter on every run, so timings of repeated runs refer to the
  // same file.
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> shake(-jitter, jitter);
  std::ofstream out(path);
  out << unit.number * na * nb * nc << "\n"
      << fmt::format("Lattice=\"{} 0 0 0 {} 0 0 0 {}\" Properties=species:S:1:pos:R:3 pbc=\"T T T\"", na * a,
                     nb * b, nc * c)
      << "\n";
  // Half an edge is added to each coordinate, which turns a cell centred on zero into one starting
  // at zero: with a = 40, x = -20 becomes 0. Whole edges then place the copies, and the jitter is
  // drawn anew for each atom, so no two copies are exact translations of each other.
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j)
      for (int k = 0; k < nc; ++k)
        for (int atom = 0; atom < unit.number; ++atom)
          out << fmt::format("{:<2s} {:12.6f} {:12.6f} {:12.6f}\n", unit.elements[atom],
                             unit.positions(atom, 0) + a / 2 + i * a + shake(rng),
                             unit.positions(atom, 1) + b / 2 + j * b + shake(rng),
                             unit.positions(atom, 2) + c / 2 + k * c + shake(rng));
}

// info + getatoms of an exyz file, best of `repeats`.
double time_exyz(const std::filesystem::path& path, int repeats, int& atoms_read) {
  double best = 1e9;
  for (int r = 0; r < repeats; ++r) {
    auto t0 = Clock::now();
    // A new file object in each round keeps anything parsed before from shortening the next
    // timing.
    vitrel::core::io::EXYZFile file(path.string());
    file.info();
    atoms_read = file.getatoms().number;
    best = std::min(best, seconds_since(t0));
  }
  return best;
}

// Writes two temporary exyz files, times reading them and deletes them at the end. With full set
// it also standardises the sample by both kinds of symmetry search and compares the results.
void exyz_bench(const vitrel::core::Atoms& unit, bool full) {
  using namespace vitrel::core;
  const auto dir = std::filesystem::temp_directory_path();
  const auto sample = dir / "vitrel_read_bench_sample.exyz";
  const auto big = dir / "vitrel_read_bench_big.exyz";
  write_exyz(sample, unit, 1, 1, 1, 0.0);
  write_exyz(big, unit, 2, 2, 3, 0.05);
  int n = 0;
  const double t_sample = time_exyz(sample, 3, n);
  fmt::print("exyz sample ({} atoms), info + getatoms, best of 3: {:.4f} s\n", n, t_sample);
  // The large file is read just once, so this time is a single measurement and not a best of
  // several.
  const double t_big = time_exyz(big, 1, n);
  fmt::print("exyz supercell ({} atoms), info + getatoms: {:.4f} s\n", n, t_big);
  if (full) {
    std::ifstream in(sample);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const io::ExtendedXYZ xyz = io::parse_extended_xyz(text);
    auto t0 = Clock::now();
    // Both searches start from the same parsed data, and parsing lies outside either timing.
    const auto fast = io::standardise(xyz, io::SymmetrySearch::automatic);
    const double t_fast = seconds_since(t0);
    t0 = Clock::now();
    const auto slow = io::standardise(xyz, io::SymmetrySearch::full);
    const double t_full = seconds_since(t0);
    // Lattice and coordinates are compared exactly, without a tolerance, so a difference in the
    // last digit already prints NO.
    const bool same = fast.space_group == slow.space_group && fast.lattice == slow.lattice &&
                      fast.types == slow.types && fast.fractional == slow.fractional;
    fmt::print("exyz sample symmetry search: proven P1 {:.4f} s, full spglib search {:.4f} s ({:.0f}x), identical: {}\n",
               t_fast, t_full, t_full / std::max(t_fast, 1e-9), same ? "yes" : "NO");
  }
  std::filesystem::remove(sample);
  std::filesystem::remove(big);
}

}  // namespace

// Writes the 2 x 2 x 3 supercell as plain xyz, times reading it and building Atoms from it, and
// passes the original unit to the exyz part. The option --full may stand anywhere; of the other
// arguments the first is the sample.
int main(int argc, char** argv) {
  using namespace vitrel::core;
  bool full = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--full") full = true;
    else args.emplace_back(argv[i]);
  }
  const std::filesystem::path sample = !args.empty() ? std::filesystem::path(args[0]) : sample_path(argv[0]);
  io::XYZFile source(sample.string());
  Atoms unit = source.getatoms();
  const auto* box = unit.volume->parallelepiped();
  const double a = box->a, b = box->b, c = box->c;

  const auto path = std::filesystem::temp_directory_path() / "vitrel_read_bench.xyz";
  {
    // The stream lives in its own block so that it is flushed and closed before the file is read
    // below.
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
    // Positions and elements are copied before the clock starts and then moved in, so these copies
    // do not count as construction. The clone of the volume does fall inside the timed span.
    std::vector<std::string> elements = atoms.elements;
    auto t1 = Clock::now();
    Atoms again(std::move(positions), RadiiInput{}, std::move(elements), atoms.volume->clone());
    build_best = std::min(build_best, seconds_since(t1));
  }
  // The peak is taken before the exyz part runs, so it covers the xyz reading alone.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  fmt::print("atoms: {}\n", atoms_read);
  fmt::print("file size: {:.1f} MB\n", std::filesystem::file_size(path) / 1e6);
  fmt::print("read (info + parse + Atoms), best of {}: {:.4f} s\n", repeats, read_best);
  fmt::print("Atoms construction alone, best of {}: {:.4f} s\n", repeats, build_best);
  // The parse time is not measured but is the difference of two minima, which may come from
  // different rounds. With 0.10 s and 0.04 s it is 0.06 s, or 1.65 M atoms/s for 99 216 atoms. The
  // lower bound protects the division when the two are equal or reversed.
  fmt::print("parse share: {:.4f} s ({:.2f} M atoms/s)\n", read_best - build_best,
             atoms_read / std::max(read_best - build_best, 1e-9) / 1e6);
  fmt::print("peak RSS: {:.1f} MB\n", usage.ru_maxrss / 1024.0);
  std::filesystem::remove(path);
  exyz_bench(unit, full);
  return 0;
}
