#pragma once
// Stopping a long computation from another thread, as a Stop button does.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "util/progress.hpp"

namespace vitrel::test {

struct StopOutcome {
  bool cancelled = false;  // ended with util::Cancelled, not by finishing first
  double seconds = 0;      // from the request to the end of the work
};

// Runs `work` on a worker thread and asks it to stop right after its first
// progress report.
inline StopOutcome stop_after_first_report(const std::function<void(util::Progress&)>& work) {
  struct FirstReport : util::Progress {
    std::atomic<bool> reported{false};
    void report(double) override { reported = true; }
  } progress;
  std::atomic<bool> cancelled{false}, finished{false};
  std::thread worker([&] {
    try {
      work(progress);
      finished = true;
    } catch (const util::Cancelled&) {
      cancelled = true;
    }
  });
  while (!progress.reported && !finished) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto asked = std::chrono::steady_clock::now();
  progress.request_stop();
  worker.join();
  return {cancelled, std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()};
}

}  // namespace vitrel::test
