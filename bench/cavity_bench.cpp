// Cavity computation speed and memory on the a-SiO2 sample (cutoff 2.8 A for
// every atom): domains, surface-based and centre-based cavities with their
// triangles, at several resolutions, with the time of every stage and the peak
// resident memory of each run (each run happens in a forked child). The
// discretization cache is measured separately: a cold run that builds and
// stores the grid, then a warm run that reads it. Each resolution runs with
// grid spheres and with exact spheres, one after the other.
//
//   cavity_bench [--resolutions 128,256,512[,1024]] [--spheres grid|exact] [--gyration] [--profile RES] [sample.xyz]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "computation/cavity/cavity.hpp"
#include "computation/cavity/domain_calculation.hpp"
#include "computation/cavity/discretization_cache.hpp"
#include "computation/cavity/grid_budget.hpp"
#include "core/file.hpp"

using namespace vitrel;

namespace {

// The measurements pass through Outcome: run does the full cavity calculation and domains_only
// just the domain part, and both fill in the timings and counts they produce. For the tables, main
// hands them to in_child, which sends the struct through a pipe as raw bytes and then adds the CPU
// time and peak memory that the kernel reports for the child. A member that owns heap memory, such
// as a string, must therefore not be added, since its pointer would mean nothing in the parent.
// With --profile, main calls run directly instead, prints one detailed report and skips the
// tables.
struct Outcome {
  cavity::StageTimes times;
  double seconds = 0;
  double cpu_seconds = 0;  // user + system time of the run's process
  long peak_kib = 0;
  int domains = 0, surface = 0, center = 0;
  double domain_percent = 0, surface_percent = 0, center_percent = 0;
  long domain_triangles = 0, surface_triangles = 0, center_triangles = 0;
  std::uint64_t digest[3] = {0, 0, 0};  // of every triangle value, area and volume, per kind
};

// FNV-1a over the bits of the values: a speed-up must leave every bit of the
// triangles, areas and volumes as it was.
std::uint64_t digest(const core::CavitiesBase* record) {
  // A null record returns this starting value, so it still prints a stable digest.
  std::uint64_t h = 1469598103934665603ull;
  const auto add = [&](const std::vector<double>& values) {
    for (const double v : values) {
      std::uint64_t bits;
      // Copying the bytes gives the exact bit pattern without an aliasing violation; 0.0 and -0.0
      // compare equal but hash differently.
      std::memcpy(&bits, &v, sizeof bits);
      // Takes a whole 64-bit value per step and wraps modulo 2^64. The order counts: the same
      // triangles emitted in another order change the digest.
      h = (h ^ bits) * 1099511628211ull;
    }
  };
  if (record) {
    for (const auto& mesh : record->triangles) add(mesh.values);
    add(record->surface_areas);
    add(record->volumes);
  }
  return h;
}

// A null record counts as zero triangles.
long triangle_count(const core::CavitiesBase* record) {
  long n = 0;
  if (record)
    for (const auto& mesh : record->triangles) n += static_cast<long>(mesh.triangle_count());
  return n;
}

// Runs `work` in a child process; the child sends back its outcome.
Outcome in_child(const std::function<Outcome()>& work) {
  // fds[0] is the read end, kept by the parent; fds[1] is the write end, kept by the child.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Outcome outcome;
    try {
      outcome = work();
    } catch (const std::exception& e) {
      fmt::print(stderr, "run failed: {}\n", e.what());
      // _exit skips the flush of stdio buffers. The child inherited a copy of whatever the parent
      // had printed but not yet flushed, and a normal exit could print those table rows a second
      // time.
      _exit(1);
    }
    // An incomplete write becomes exit status 1, which the parent turns into an exception.
    if (write(fds[1], &outcome, sizeof outcome) != static_cast<ssize_t>(sizeof outcome)) _exit(1);
    close(fds[1]);
    _exit(0);
  }
  // The parent has to drop its own write end before reading: otherwise a child that dies without
  // writing would never cause an end of file, and read would block forever.
  close(fds[1]);
  Outcome outcome;
  // Blocks until the child has finished its work and written the result, or has ended without one,
  // in which case the count is too short.
  const ssize_t got = read(fds[0], &outcome, sizeof outcome);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, so the peak of an earlier, larger run cannot leak
  // into a later row.
  wait4(pid, &status, 0, &usage);
  // WIFEXITED is false when a signal ended the child, for instance when the system ran out of
  // memory. The message shows the raw wait status, so exit code 1 appears as 256.
  if (got != static_cast<ssize_t>(sizeof outcome) || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(fmt::format("benchmark run failed (status {})", status));
  // These two fields are filled in after the read, because the received bytes would overwrite
  // them.
  outcome.peak_kib = usage.ru_maxrss;
  outcome.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return outcome;
}

// Share of the cell taken by the summed volumes: 30 and 20 in a cell of 1000 give 5 percent. A
// null record gives 0.
double percent(const core::CavitiesBase* record, double cell_volume) {
  if (!record) return 0;
  return 100.0 * std::accumulate(record->volumes.begin(), record->volumes.end(), 0.0) / cell_volume;
}

// The cache directory is used only if one is passed; std::nullopt makes the run build its grid
// itself.
Outcome run(const std::string& path, int resolution, bool gyration, std::optional<std::filesystem::path> cache,
            core::Spheres spheres = core::Spheres::exact) {
  auto reader = core::File::open(path);
  auto atoms = std::make_shared<core::Atoms>(reader->getatoms(0));
  cavity::Cavity cavity(atoms);
  cavity::CavityParameters parameters;
  parameters.resolution = resolution;
  parameters.cutoff_radii = 2.8;
  parameters.gyration_tensor_parameters = gyration;
  parameters.cache_directory = std::move(cache);
  // Discards the messages, which would otherwise break up the table.
  parameters.messenger = [](const std::string&, int) {};
  parameters.force = true;  // measures whatever resolution it is given
  parameters.spheres = spheres;
  Outcome outcome;
  // Has to be set before calculate, which receives these times and fills them in.
  outcome.times.track_peaks = true;
  const auto start = std::chrono::steady_clock::now();
  cavity.calculate(parameters, util::no_progress(), &outcome.times);
  // The clock covers calculate alone. Loading the file, counting triangles and hashing fall
  // outside it, yet they do count in the child's cpu_seconds.
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cell = *atoms->volume->cell_volume();
  outcome.domains = cavity.domains()->number;
  outcome.surface = cavity.surface_cavities()->number;
  outcome.center = cavity.center_cavities()->number;
  outcome.domain_percent = percent(cavity.domains(), cell);
  outcome.surface_percent = percent(cavity.surface_cavities(), cell);
  outcome.center_percent = percent(cavity.center_cavities(), cell);
  outcome.domain_triangles = triangle_count(cavity.domains());
  outcome.surface_triangles = triangle_count(cavity.surface_cavities());
  outcome.center_triangles = triangle_count(cavity.center_cavities());
  // The slots are domains, surface-based, centre-based, the order in which main prints them.
  outcome.digest[0] = digest(cavity.domains());
  outcome.digest[1] = digest(cavity.surface_cavities());
  outcome.digest[2] = digest(cavity.center_cavities());
  return outcome;
}

// The domains alone, as the numpy/scipy reference computes them (no cache).
Outcome domains_only(const std::string& path, int resolution) {
  auto reader = core::File::open(path);
  auto atoms = std::make_shared<core::Atoms>(reader->getatoms(0));
  // Here the radii are set on the atoms directly, since no CavityParameters carries the cutoff. It
  // must happen before the atoms are discretized below.
  atoms->set_radii(2.8);
  Outcome outcome;
  const auto start = std::chrono::steady_clock::now();
  auto disc = std::make_shared<const cavity::Discretization>(atoms->volume, resolution);
  // Grid spheres: what the reference labels.
  auto atom_disc = std::make_shared<const cavity::AtomDiscretization>(*atoms, *disc, core::Spheres::grid);
  cavity::DomainCalculation domains(disc, atom_disc, util::no_progress(), &outcome.times);
  // Covers the grid, the atoms on it and the domain search. Triangles and percentages keep their
  // zero defaults.
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.domains = static_cast<int>(domains.number());
  return outcome;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> resolutions{128, 256, 512};
  bool gyration = false;
  std::vector<core::Spheres> modes{core::Spheres::grid, core::Spheres::exact};
  int profile = 0;  // one run in this process (for a profiler or /usr/bin/time), no table
  std::string sample = "data/structures/a-SiO2_8268_mbuild.xyz";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--resolutions") == 0 && i + 1 < argc) {
      resolutions.clear();
      // For "128,512", strtol reads 128 and stops at the comma, p steps past it, and the next pass
      // reads 512 and ends at the terminator.
      for (const char* p = argv[++i]; *p;) {
        char* end = nullptr;
        resolutions.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (std::strcmp(argv[i], "--profile") == 0 && i + 1 < argc) {
      // Text that is not a number gives 0, which leaves the table mode on.
      profile = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--spheres") == 0 && i + 1 < argc) {
      const auto mode = core::parse_spheres(argv[++i]);
      if (!mode) {
        fmt::print(stderr, "--spheres takes grid or exact\n");
        return 2;
      }
      modes = {*mode};
    } else if (std::strcmp(argv[i], "--gyration") == 0) {
      gyration = true;
    } else {
      // Whatever matches no option is taken as the sample path, and the last such argument wins.
      sample = argv[i];
    }
  }
  if (profile > 0) {
    // Uses the first mode, so grid spheres unless --spheres says otherwise. Without a child
    // process, cpu_seconds and peak_kib stay 0 and are not printed.
    const Outcome o = run(sample, profile, gyration, std::nullopt, modes.front());
    const auto& t = o.times;
    fmt::print("{:.2f} s, {} domains; triangles: {} domains, {} surface-based, {} centre-based\n", o.seconds, o.domains,
               o.domain_triangles, o.surface_triangles, o.center_triangles);
    fmt::print("stages (s): discretization {:.2f}, atoms {:.2f}, split {:.2f}, merge {:.2f}, shapes {:.2f}, "
               "cavities {:.2f}, triangles {:.2f}\n",
               t.discretization, t.atoms_to_grid, t.split, t.merge, t.shapes, t.cavities, t.triangles);
    fmt::print("cpu per stage (s): discretization {:.2f}, atoms {:.2f}, split {:.2f}, merge {:.2f}, shapes {:.2f}, "
               "cavities {:.2f}, triangles {:.2f}\n",
               t.cpu.discretization, t.cpu.atoms_to_grid, t.cpu.split, t.cpu.merge, t.cpu.shapes, t.cpu.cavities,
               t.cpu.triangles);
    fmt::print("peak per stage (GiB): discretization {:.2f}, atoms {:.2f}, split {:.2f}, merge {:.2f}, shapes {:.2f}, "
               "cavities {:.2f}, triangles {:.2f}\n",
               t.peak_gib.discretization, t.peak_gib.atoms_to_grid, t.peak_gib.split, t.peak_gib.merge,
               t.peak_gib.shapes, t.peak_gib.cavities, t.peak_gib.triangles);
    fmt::print("domains {:.3f} %, surface-based {:.3f} % ({}), center-based {:.3f} % ({})\n", o.domain_percent,
               o.surface_percent, o.surface, o.center_percent, o.center);
    fmt::print("digests (triangles, areas, volumes): domains {:016x}, surface-based {:016x}, center-based {:016x}\n",
               o.digest[0], o.digest[1], o.digest[2]);
    return 0;
  }
  fmt::print("cavity_bench: {} (cutoff 2.8 A{})\n\n", sample, gyration ? ", gyration parameters" : "");
  fmt::print("seconds of wall-clock time per stage, then CPU seconds per stage (all threads); cpu: user + system "
             "seconds of the whole run\n");
  // The column widths must match those of the row format below; the last column holds the
  // surface-based and centre-based counts as one pair.
  fmt::print("{:>5} {:>7} {:>7} {:>7} {:>7} {:>7} {:>7} {:>7} {:>9} {:>8} {:>8} {:>9} | {:>7} {:>8} {:>8} {:>8} {:>8}\n",
             "res", "spheres", "discr", "atoms", "split", "merge", "shapes", "cavity", "triangles", "total", "cpu", "peak MiB",
             "domains", "domain%", "surface%", "center%", "cavities");
  for (const int resolution : resolutions)
    for (const core::Spheres spheres : modes) {
    // Capturing by reference is fine because in_child finishes the work before it returns.
    const Outcome o = in_child([&] { return run(sample, resolution, gyration, std::nullopt, spheres); });
    const auto& t = o.times;
    fmt::print(
        "{:>5} {:>7} {:>7.2f} {:>7.2f} {:>7.2f} {:>7.2f} {:>7.2f} {:>7.2f} {:>9.2f} {:>8.2f} {:>8.2f} {:>9.0f} | {:>7} "
        "{:>8.3f} {:>8.3f} {:>8.3f} {:>4}/{:<4}\n",
        resolution, core::to_string(spheres), t.discretization, t.atoms_to_grid, t.split, t.merge, t.shapes, t.cavities, t.triangles, o.seconds,
        o.cpu_seconds, o.peak_kib / 1024.0, o.domains, o.domain_percent, o.surface_percent, o.center_percent, o.surface,
        o.center);
    // Second line of the row, aligned under the stage columns. Its total adds up the stages only,
    // while the cpu column above covers the whole child, including loading and hashing.
    fmt::print("{:>5} {:>7} {:>7.2f} {:>7.2f} {:>7.2f} {:>7.2f} {:>7.2f} {:>7.2f} {:>9.2f} {:>8.2f}  (cpu per stage)\n",
               "", "", t.cpu.discretization, t.cpu.atoms_to_grid, t.cpu.split, t.cpu.merge, t.cpu.shapes, t.cpu.cavities,
               t.cpu.triangles, t.cpu.total());
  }

  // What the cavity command checks against the available memory before it
  // allocates: the grids alone, so a lower bound of the peak above.
  fmt::print("\n");
  const auto volume = core::File::open(sample)->getatoms().volume;
  for (const int resolution : resolutions)
    fmt::print("grid estimate {:>5}: {:.0f} MiB\n", resolution,
               static_cast<double>(cavity::cavity_grid_bytes(*volume, resolution)) / 1048576.0);

  fmt::print("\n");
  for (const int resolution : resolutions) {
    const Outcome o = in_child([&] { return domains_only(sample, resolution); });
    fmt::print("domains only {:>5}: {:.3f} s ({} domains; cpu {:.2f} s, peak {:.0f} MiB)\n", resolution, o.seconds,
               o.domains, o.cpu_seconds, o.peak_kib / 1024.0);
  }

  // The discretization cache: build and store, then read back.
  const auto directory = std::filesystem::temp_directory_path() / fmt::format("cavity_bench_cache_{}", getpid());
  // The process id in the name keeps simultaneous benchmarks from sharing a cache.
  std::filesystem::create_directories(directory);
  fmt::print("\ndiscretization cache ({}):\n", directory.string());
  for (const int resolution : resolutions) {
    // The cold run must come first, as it fills the directory that the warm run reads. Each has
    // its own process, so only the files on disk carry over. Both use the default exact spheres,
    // whatever --spheres says.
    const Outcome cold = in_child([&] { return run(sample, resolution, false, directory); });
    const Outcome warm = in_child([&] { return run(sample, resolution, false, directory); });
    // A grid built in 2.0 s and read in 0.1 s shows 20.0x; the lower limit of 1e-9 prevents a
    // division by zero.
    fmt::print("{:>5}: discretization {:.3f} s built and stored, {:.3f} s read ({:.1f}x)\n", resolution,
               cold.times.discretization, warm.times.discretization,
               cold.times.discretization / std::max(1e-9, warm.times.discretization));
  }
  std::filesystem::remove_all(directory);
  return 0;
}
