#pragma once
// Ctrl+C during a long computation: while a StopOnInterrupt lives, SIGINT asks
// the given progress to stop (the computation throws util::Cancelled and the
// command leaves its files alone) instead of killing the process. A second
// Ctrl+C ends the process at once.
#include "util/progress.hpp"

namespace vitrel::cli {

class StopOnInterrupt {
 public:
  explicit StopOnInterrupt(util::Progress& progress);
  ~StopOnInterrupt();  // restores the previous handling
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
};

// Exit code of a command stopped by Ctrl+C (128 + SIGINT, as shells report it).
inline constexpr int interrupted_exit_code = 130;

}  // namespace vitrel::cli
