#pragma once
// One Qt-free seam for long work: it reports progress and step text, and is asked
// often whether to stop. Stopping throws `Cancelled`, which the work lets pass so
// that no partial result or file is left. Any thread may request the stop.
#include <atomic>
#include <cstddef>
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
  // Work counted in items: `done` of `total` finished (reported as a fraction
  // unless the receiver shows the counts).
  virtual void report_count(std::size_t done, std::size_t total) {
    report(total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total));
  }
  // The step now running, e.g. "Splitting the grid".
  virtual void step(const std::string& /*text*/) {}

  // Safe in a signal handler (a lock-free atomic store).
  void request_stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
  bool stop_requested() const noexcept { return stop_.load(std::memory_order_relaxed); }
  // Throws Cancelled when a stop was requested; cheap enough for inner loops
  // that call it every few thousand items.
  void check_stop() const {
    if (stop_requested()) throw Cancelled();
  }

 private:
  std::atomic<bool> stop_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "a stop request must be signal safe");
};

// Reports nothing and never stops: for callers that do not watch.
inline Progress& no_progress() {
  static Progress silent;
  return silent;
}

}  // namespace vitrel::util
