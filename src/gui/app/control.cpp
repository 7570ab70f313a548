/*
 * Holds the loaded files as lists of frames, with two indices selecting the current frame, and
 * runs calculations through a replaceable callback. visualize selects or loads a file and
 * get_result resolves the indices. calculate packs the work into a body for the callback, which
 * runs it directly by default or through the runner given to calculate_through. The body and
 * update take the same lock, so update waits for a body running on another thread.
 */
#include "gui/app/control.hpp"

#include <exception>

#include "config/configuration.hpp"
#include "util/messages.hpp"

namespace vitrel::gui {

namespace msg = util::messages;

Control::Control() : config(&config::config()), calculation(*config), calculationcallback(&Control::defaultcallback) {
  ensure_cache_dir();
}

std::shared_ptr<core::Results> Control::get_result() const {
  if (!results || results->empty()) return nullptr;
  auto wrap = [](int index, std::size_t size) {
    // Negative indices count from the end: with 3 entries -1 becomes 2, while -4 becomes -1 and
    // fails the range check, giving null.
    return index < 0 ? static_cast<long>(size) + index : static_cast<long>(index);
  };
  const long r = wrap(result_index, results->size());
  if (r < 0 || r >= static_cast<long>(results->size())) return nullptr;
  const auto& frames = (*results)[r];
  const long f = wrap(frame_index, frames.size());
  if (f < 0 || f >= static_cast<long>(frames.size())) return nullptr;
  return frames[f];
}

std::optional<core::FileInfo> Control::get_info(const std::string& filename) const {
  if (!info) return std::nullopt;
  for (const auto& [path, file_info] : *info)
    if (path == filename) return file_info;
  return std::nullopt;
}

void Control::visualize(const std::string& filename, int frame, std::optional<int> resolution) {
  result_index = -1;
  frame_index = -1;
  if (!results) {
    results.emplace();
    info.emplace();
  } else {
    for (std::size_t i = 0; i < results->size(); ++i) {
      const auto& frames = (*results)[i];
      if (!frames.empty() && frames.front() && frames.front()->filepath == filename) {
        result_index = static_cast<int>(i);
        frame_index = frame;
      }
    }
  }
  // Still -1 means no loaded file matched. The new one is appended last, so the -1 indices then
  // select its last frame.
  if (result_index < 0) {
    auto [frames, file_info] = calculation.get_results(filename, resolution);
    info->emplace_back(filename, std::move(file_info));
    results->push_back(std::move(frames));
  }
  update(true);
}

void Control::calculate(const CalculationSettings& settings) {
  Body body = [this](const CalculationSettings& s, util::Progress& progress) {
    // Locked inside the body, so the lock is held by whichever thread runs the work and only while
    // it runs.
    std::lock_guard guard(calculation.lock);
    if (!s.datasets.empty()) {
      pipeline::BatchOptions options;
      options.progress = &progress;
      calculated = calculation.calculate(s, options);
    } else if (auto result = get_result()) {
      calculation.calculate_results(*result, frame_index, s, progress);
    }
  };
  calculationcallback(std::move(body), settings.copy());
}

void Control::update(bool /*was_successful*/) {
  // Waits for a running calculation; the scene is always drawn from the
  // current structure, so nothing of the record is kept here.
  std::lock_guard guard(calculation.lock);
}

bool Control::calculate_through(const CalculationSettings& settings,
                                const std::function<bool(const std::function<void(util::Progress&)>&)>& run) {
  bool finished = false;
  calculationcallback = [&run, &finished](Body body, CalculationSettings s) {
    finished = run([&](util::Progress& progress) { body(s, progress); });
  };
  // Cleared first, so a run that fails does not leave an earlier batch's results behind.
  calculated.clear();
  try {
    calculate(settings);
  } catch (const std::exception& e) {
    finished = false;
    msg::error(e.what());
    msg::finish();
  }
  // The temporary callback refers to this call's locals, so it must be replaced before returning,
  // also after an exception.
  calculationcallback = &Control::defaultcallback;
  update(finished);
  return finished;
}

void Control::defaultcallback(Body function, CalculationSettings settings) { function(settings, util::no_progress()); }

}  // namespace vitrel::gui
