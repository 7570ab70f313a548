#pragma once
// Long work runs without the GIL, so that other Python threads go on, and stops
// on Ctrl+C: while it runs on the main thread a SIGINT handler asks its
// progress to stop, and the Cancelled that follows becomes KeyboardInterrupt.
#include <pybind11/pybind11.h>

#include <functional>

#include "util/progress.hpp"

namespace vitrel::python {

// Reports nothing; only carries the stop request.
class SilentProgress : public util::Progress {};

// Runs `work(progress)` with the GIL released. Raises KeyboardInterrupt when
// SIGINT stopped it; other exceptions pass unchanged.
void run_interruptible(const std::function<void(util::Progress&)>& work);

}  // namespace vitrel::python
