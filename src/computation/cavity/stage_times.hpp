#pragma once
// Seconds spent in each stage of a cavity calculation, for the benchmark and
// for users who want to know where the time goes: wall clock, and the CPU time
// of the whole process (all threads) during the stage, whose ratio shows how
// well a stage uses the cores.
#include <chrono>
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

// Wall clock in the fields themselves, process CPU time in `cpu`.
struct StageTimes : StageSeconds {
  StageSeconds cpu;

  StageTimes& operator+=(const StageTimes& o) {
    StageSeconds::operator+=(o);
    cpu += o.cpu;
    return *this;
  }
};

// Adds the seconds from construction to `stop()` (or destruction) to a field.
class StageTimer {
 public:
  StageTimer(StageTimes* times, double StageSeconds::*field) : times_(times), field_(field) {}
  ~StageTimer() { stop(); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;
  void stop() {
    if (times_) {
      times_->*field_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      times_->cpu.*field_ += process_cpu_seconds() - start_cpu_;
    }
    times_ = nullptr;
  }

 private:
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
