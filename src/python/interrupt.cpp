#include "python/interrupt.hpp"

#include <csignal>

#include <atomic>
#include <optional>

namespace vitrel::python {

namespace py = pybind11;

namespace {

// The progress of the work now running on the main thread (at most one: the
// main thread runs one call at a time).
std::atomic<util::Progress*> active{nullptr};

extern "C" void stop_on_sigint(int) {
  if (util::Progress* progress = active.load()) progress->request_stop();
}

bool on_main_thread() {
  py::object threading = py::module_::import("threading");
  return threading.attr("current_thread")().is(threading.attr("main_thread")());
}

// Installs the handler for its lifetime; Python's own handler comes back after.
class SigintScope {
 public:
  explicit SigintScope(util::Progress& progress) {
    struct sigaction action {};
    action.sa_handler = stop_on_sigint;
    sigemptyset(&action.sa_mask);
    active.store(&progress);
    installed_ = sigaction(SIGINT, &action, &previous_) == 0;
  }
  ~SigintScope() {
    if (installed_) sigaction(SIGINT, &previous_, nullptr);
    active.store(nullptr);
  }
  SigintScope(const SigintScope&) = delete;
  SigintScope& operator=(const SigintScope&) = delete;

 private:
  struct sigaction previous_ {};
  bool installed_ = false;
};

}  // namespace

void run_interruptible(const std::function<void(util::Progress&)>& work) {
  SilentProgress progress;
  // A nested call (a callback of the work calling back in) keeps the outer handler.
  const bool watch = on_main_thread() && active.load() == nullptr;
  bool cancelled = false;
  {
    std::optional<SigintScope> scope;
    if (watch) scope.emplace(progress);
    py::gil_scoped_release release;
    try {
      work(progress);
    } catch (const util::Cancelled&) {
      cancelled = true;
    }
  }
  if (cancelled) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
    throw py::error_already_set();
  }
}

}  // namespace vitrel::python
