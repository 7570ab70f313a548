// Reopening a results file with stored cavities, as the desktop program reads
// it when a structure is opened again. Each way runs in its own child process
// (its peak resident memory is its own):
//   meshes read at once  - the file opened and then every mesh read, as the
//                          readers did before meshes were read when drawn
//   meshes left stored   - the file opened; the meshes stay in the file
//   then every domain    - opened, then every domain's mesh read as drawing
//                          all domains reads them (one file open for all)
// Usage: reopen_bench RESULTS.hdf5 [ROUNDS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <fmt/format.h>

#include "bench_support.hpp"
#include "core/cavity_results.hpp"
#include "core/hdf5.hpp"
#include "core/stored_results.hpp"

using namespace vitrel;

namespace {

enum class Way { AtOnce, Stored, EveryDomain };

std::size_t run(const std::string& path, Way way) {
  auto stored = core::read_stored_results(path);
  const core::ResultsFile& file = *stored.file;
  std::size_t values = 0;
  if (way == Way::AtOnce) {
    const auto h5file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
    const auto& root = h5file.root();
    const core::Domains domains(root.open_group("domains"), true);
    for (const auto& mesh : domains.triangles) values += mesh.values.size();
    for (const char* group : {"surface_cavities", "center_cavities"}) {
      if (!root.has(group)) continue;
      const core::Cavities cavities(root.open_group(group), true);
      for (const auto& mesh : cavities.triangles) values += mesh.values.size();
    }
  } else if (way == Way::EveryDomain && file.domains) {
    std::vector<std::size_t> every(file.domains->mesh_count());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    file.domains->prefetch_meshes(every);
    for (std::size_t i = 0; i < file.domains->mesh_count(); ++i) values += file.domains->mesh(i).values.size();
  }
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reopen_bench RESULTS.hdf5 [ROUNDS]\n");
    return 2;
  }
  const std::string path = argv[1];
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::pair<Way, const char*> ways[] = {
      {Way::AtOnce, "meshes read at once"}, {Way::Stored, "meshes left stored"}, {Way::EveryDomain, "then every domain"}};
  fmt::print("{}\n{:<22} {:>5} {:>10} {:>14} {:>14}\n", path, "way", "round", "seconds", "peak RSS MiB",
             "mesh values");
  for (int round = 1; round <= rounds; ++round)
    for (const auto& [way, name] : ways) {
      int pipe_ends[2];
      if (pipe(pipe_ends) != 0) return 1;
      const pid_t child = fork();
      if (child == 0) {
        close(pipe_ends[0]);
        try {
          const auto start = std::chrono::steady_clock::now();
          const std::size_t values = run(path, way);
          const double seconds = bench::seconds_since(start);
          const std::string line = fmt::format("{:.3f} {}", seconds, values);
          if (write(pipe_ends[1], line.data(), line.size()) < 0) _exit(1);
          _exit(0);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          _exit(1);
        }
      }
      close(pipe_ends[1]);
      char buffer[128] = {};
      const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer - 1);
      close(pipe_ends[0]);
      int status = 0;
      rusage usage{};
      wait4(child, &status, 0, &usage);
      if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
      double seconds = 0;
      unsigned long long values = 0;
      std::sscanf(buffer, "%lf %llu", &seconds, &values);
      fmt::print("{:<22} {:>5} {:>10.3f} {:>14} {:>14}\n", name, round, seconds, usage.ru_maxrss / 1024, values);
      std::fflush(stdout);
    }
  return 0;
}
