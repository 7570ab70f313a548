// Ring enumeration speed and memory on the a-SiO2 sample and a ~23 000-atom
// beta-cristobalite supercell: Guttman, King and primitive rings (cutoff 12, 16,
// 20), serially and on two workers; the sample repeated 2x2x3 shows how memory
// grows with the number of atoms. Every run happens in a forked child, so the
// peak resident memory reported is that run's own (structure and bonds included;
// the "base" line is the peak of loading the structure and computing bonds only).
//
//   rings_bench [--quick] [sample.xyz] [cristobalite_3x3x3.xyz]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "computation/rings.hpp"
#include "core/file.hpp"
#include "bench_support.hpp"

using namespace vitrel;
using bench::supercell;
using computation::RingType;

namespace {

// Each measurement runs in a forked child through in_child, which fills an Outcome from two
// sources: the time and the size-to-count histogram arrive as text over a pipe, and the peak
// memory comes from the kernel's accounting for that child. main takes a base run for each model,
// then one run per ring type, cutoff and worker count. The parent keeps only functions that load a
// structure, so the atoms exist in the children alone. One table row is printed per run.
struct Outcome {
  double seconds = 0;
  long peak_kib = 0;
  std::map<int, long> histogram;
};

// Runs `work` in a child process; the child sends back the time and histogram.
Outcome in_child(const std::function<std::pair<double, std::map<int, long>>()>& work) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid == 0) {
    // The child must end in _exit on every path: returning or throwing would carry on the parent's
    // loop in a second process, and a normal exit could print again the output buffered before the
    // fork.
    close(fds[0]);
    std::pair<double, std::map<int, long>> result;
    try {
      result = work();
    } catch (const std::exception& e) {
      fmt::print(stderr, "run failed: {}\n", e.what());
      _exit(1);
    }
    const auto& [seconds, histogram] = result;
    // The message is the seconds followed by size:count pairs, for example "1.25 6:40 8:12".
    std::string text = fmt::format("{}", seconds);
    for (const auto& [size, count] : histogram) text += fmt::format(" {}:{}", size, count);
    if (write(fds[1], text.data(), text.size()) < 0) _exit(1);
    close(fds[1]);
    _exit(0);
  }
  // The parent has to give up its own write end, otherwise read would never see the end of the
  // stream after the child has finished.
  close(fds[1]);
  std::string text;
  char buffer[4096];
  // The pipe is drained before waiting, because a child whose text overfills the pipe blocks in
  // write and would never exit.
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  rusage usage{};
  // wait4 returns the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // among all children waited for so far.
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(fmt::format("benchmark run failed (status {})", status));
  Outcome outcome;
  outcome.peak_kib = usage.ru_maxrss;
  // Each conversion leaves p behind the number it read, and p + 1 steps over the space or the
  // colon. The terminating null of the string ends the loop.
  char* p = text.data();
  outcome.seconds = std::strtod(p, &p);
  while (*p == ' ') {
    const long size = std::strtol(p + 1, &p, 10);
    outcome.histogram[static_cast<int>(size)] = std::strtol(p + 1, &p, 10);
  }
  return outcome;
}

std::string histogram_text(const std::map<int, long>& histogram) {
  std::string text;
  for (const auto& [size, count] : histogram) text += fmt::format(" {}:{}", size, count);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) quick = true;
    else paths.emplace_back(argv[i]);
  }
  const std::string sample = paths.size() > 0 ? paths[0] : "data/structures/a-SiO2_8268_mbuild.xyz";
  const std::string crystal = paths.size() > 1 ? paths[1] : "tests/data/beta-cristobalite_ideal_3x3x3.xyz";

  struct Model {
    std::string name;
    std::function<core::Atoms()> load;
  };
  const std::vector<Model> models{
      {"a-SiO2 sample", [&] { return core::File::open(sample)->getatoms(); }},
      {"beta-cristobalite 9x9x12", [&] { return supercell(core::File::open(crystal)->getatoms(), 3, 3, 4); }},
      // For the memory scaling: the sample repeated 2 x 2 x 3 (99 216 atoms).
      {"a-SiO2 sample 2x2x3", [&] { return supercell(core::File::open(sample)->getatoms(), 2, 2, 3); }},
  };
  struct Case {
    RingType type;
    int cutoff;
  };
  // The cutoff of 24 is handed to calculate for these two types too, although the table shows "-"
  // for them.
  std::vector<Case> cases{{RingType::GUTTMAN, 24}, {RingType::KING, 24}};
  for (const int cutoff : {12, 16, 20}) cases.push_back({RingType::PRIMITIVE, cutoff});
  // Zero workers is the run printed as "serial"; --quick leaves it out.
  const std::vector<int> workers = quick ? std::vector<int>{2} : std::vector<int>{0, 2};

  fmt::print("{:<26} {:<10} {:>6} {:>8} {:>9} {:>10} {:>8}  sizes:count\n", "model", "type", "cutoff", "workers",
             "seconds", "peak MiB", "rings");
  for (const auto& model : models) {
    // The atom count travels under histogram key 0, since the child's variables are out of the
    // parent's reach.
    const Outcome base = in_child([&] {
      core::Atoms atoms = model.load();
      const auto start = std::chrono::steady_clock::now();
      atoms.bonds();
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return std::make_pair(seconds, std::map<int, long>{{0, atoms.number}});
    });
    fmt::print("{:<26} {:<10} {:>6} {:>8} {:>9.3f} {:>10.1f} {:>8}  (atoms; time = bond detection)\n", model.name, "base",
               "-", "-", base.seconds, base.peak_kib / 1024.0, base.histogram.at(0));
    for (const auto& [type, cutoff] : cases)
      for (const int num_parallel : workers) {
        // The init captures copy type and cutoff because some compilers cannot capture structured
        // bindings directly.
        const Outcome run = in_child([&, type = type, cutoff = cutoff] {
          core::Atoms atoms = model.load();
          atoms.bonds();
          computation::RINGs rings(atoms);
          // Loading, bond detection and the RINGs constructor stay outside the measured time, as
          // does the counting of sizes afterwards.
          const auto start = std::chrono::steady_clock::now();
          rings.calculate(type, {.cutoff_size = cutoff, .num_parallel = num_parallel});
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          std::map<int, long> histogram;
          for (const auto& ring : rings.rings) ++histogram[ring.number()];
          return std::make_pair(seconds, histogram);
        });
        long total = 0;
        for (const auto& [size, count] : run.histogram) total += count;
        const bool uses_cutoff = type == RingType::PRIMITIVE;
        fmt::print("{:<26} {:<10} {:>6} {:>8} {:>9.3f} {:>10.1f} {:>8} {}\n", model.name, computation::to_string(type),
                   uses_cutoff ? std::to_string(cutoff) : "-", num_parallel == 0 ? "serial" : std::to_string(num_parallel),
                   run.seconds, run.peak_kib / 1024.0, total, histogram_text(run.histogram));
        // Flushing shows each row as soon as its run ends and leaves nothing buffered for the next
        // fork to copy.
        std::fflush(stdout);
      }
  }
  return 0;
}
