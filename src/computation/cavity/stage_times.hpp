#pragma once
// Wall-clock seconds spent in each stage of a cavity calculation, for the
// benchmark and for users who want to know where the time goes.
#include <chrono>

namespace vitrel::cavity {

struct StageTimes {
  double discretization = 0;  // building (or loading) the discretization grid
  double atoms_to_grid = 0;   // atom spheres and nearest-atom distances
  double split = 0;
  double merge = 0;     // merge, periodic neighbours, periodic merge, areas
  double shapes = 0;    // volumes, centres, gyration tensors, touching cavities
  double cavities = 0;  // marking cavity points
  double triangles = 0;

  StageTimes& operator+=(const StageTimes& o) {
    discretization += o.discretization, atoms_to_grid += o.atoms_to_grid, split += o.split, merge += o.merge;
    shapes += o.shapes, cavities += o.cavities, triangles += o.triangles;
    return *this;
  }
  double total() const { return discretization + atoms_to_grid + split + merge + shapes + cavities + triangles; }
};

// Adds the seconds from construction to `stop()` (or destruction) to a field.
class StageTimer {
 public:
  StageTimer(StageTimes* times, double StageTimes::*field) : times_(times), field_(field) {}
  ~StageTimer() { stop(); }
  StageTimer(const StageTimer&) = delete;
  StageTimer& operator=(const StageTimer&) = delete;
  void stop() {
    if (times_) times_->*field_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    times_ = nullptr;
  }

 private:
  StageTimes* times_;
  double StageTimes::*field_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace vitrel::cavity
