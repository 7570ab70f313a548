#pragma once
// One Qt-free seam for long work: it reports progress and step text, and is asked
// often whether to stop. Stopping throws `Cancelled`, which the work lets pass so
// that no partial result or file is left. Any thread may request the stop.
#include <atomic>
#include <stdexcept>
#include <string>

namespace vitrel::util {

class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("Calculation cancelled.") {}
};

class Progress {
 public:
  virtual ~Progress() = default;

  // Fraction 0 ... 1 of the current step done.
  virtual void report(double /*fraction*/) {}
  // The step now running, e.g. "Splitting the grid".
  virtual void step(const std::string& /*text*/) {}

  void request_stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
  bool stop_requested() const noexcept { return stop_.load(std::memory_order_relaxed); }
  // Throws Cancelled when a stop was requested; cheap enough for inner loops
  // that call it every few thousand items.
  void check_stop() const {
    if (stop_requested()) throw Cancelled();
  }

 private:
  std::atomic<bool> stop_{false};
};

// Reports nothing and never stops: for callers that do not watch.
inline Progress& no_progress() {
  static Progress silent;
  return silent;
}

}  // namespace vitrel::util
