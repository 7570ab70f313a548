#pragma once
// Seconds spent in each stage of a cavity calculation, for the benchmark and
// for users who want to know where the time goes: wall clock, and the CPU time
// of the whole process (all threads) during the stage, whose ratio shows how
// well a stage uses the cores.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace vitrel::cavity {

struct StageSeconds {
  double discretization = 0;  // building (or loading) the discretization grid
  double atoms_to_grid = 0;   // atom spheres and nearest-atom distances
  double split = 0;
  double merge = 0;     // merge, periodic neighbours, periodic merge, areas
  double shapes = 0;    // volumes, centres, gyration tensors, touching cavities
  double cavities = 0;  // marking cavity points
  double triangles = 0;

  StageSeconds& operator+=(const StageSeconds& o) {
    discretization += o.discretization, atoms_to_grid += o.atoms_to_grid, split += o.split, merge += o.merge;
    shapes += o.shapes, cavities += o.cavities, triangles += o.triangles;
    return *this;
  }
  double total() const { return discretization + atoms_to_grid + split + merge + shapes + cavities + triangles; }
};

// Wall clock in the fields themselves, process CPU time in `cpu`. With
// `track_peaks` also the peak resident memory (GiB) reached during each stage
// in `peak_gib` (the largest over its timers): the process's high-water mark is
// reset when a stage starts, so only the benchmark turns it on.
struct StageTimes : StageSeconds {
  StageSeconds cpu;
  bool track_peaks = false;
  StageSeconds peak_gib;

  StageTimes& operator+=(const StageTimes& o) {
    StageSeconds::operator+=(o);
    cpu += o.cpu;
    return *this;
  }
};

// Adds the seconds from construction to `stop()` (or destruction) to a field.
class StageTimer {
 public:
  StageTimer(StageTimes* times, double StageSeconds::*field) : times_(times), field_(field) {
    if (times_ && times_->track_peaks) reset_peak();
  }
  ~StageTimer() { stop(); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;
  void stop() {
    if (times_) {
      times_->*field_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      times_->cpu.*field_ += process_cpu_seconds() - start_cpu_;
      if (times_->track_peaks) times_->peak_gib.*field_ = std::max(times_->peak_gib.*field_, peak_gib());
    }
    times_ = nullptr;
  }

 private:
  static void reset_peak() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
      std::fputs("5", f);
      std::fclose(f);
    }
  }
  static double peak_gib() {
    long kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
      std::fclose(f);
    }
    return static_cast<double>(kib) / (1024.0 * 1024.0);
  }
  static double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
  }

  StageTimes* times_;
  double StageSeconds::*field_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double start_cpu_ = process_cpu_seconds();
};

}  // namespace vitrel::cavity
