#include "cli/stop_on_interrupt.hpp"

#include <atomic>
#include <csignal>

namespace vitrel::cli {

namespace {

std::atomic<util::Progress*> watched{nullptr};
struct sigaction previous {};

extern "C" void on_interrupt(int) {
  // Only async-signal-safe work: a lock-free store, and the default action
  // back for a second Ctrl+C.
  if (util::Progress* progress = watched.load()) progress->request_stop();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(SIGINT, &fallback, nullptr);
}

}  // namespace

StopOnInterrupt::StopOnInterrupt(util::Progress& progress) {
  static_assert(std::atomic<util::Progress*>::is_always_lock_free);
  watched.store(&progress);
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous);
}

StopOnInterrupt::~StopOnInterrupt() {
  sigaction(SIGINT, &previous, nullptr);
  watched.store(nullptr);
}

}  // namespace vitrel::cli
