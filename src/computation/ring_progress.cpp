/*
 * Draws a one-line progress bar on standard error from fractions or item counts. Both report
 * methods reduce their input to a whole percentage and pass it to draw, which shares the label,
 * last percentage and drawn flag with step under one mutex.
 */
#include "computation/ring_progress.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

#include <fmt/format.h>

namespace vitrel::computation {

ConsoleProgressBar::ConsoleProgressBar(std::string label)
    : label_(std::move(label)), enabled_(isatty(fileno(stderr)) != 0) {}

ConsoleProgressBar::~ConsoleProgressBar() {
  if (drawn_) std::fputs("\n", stderr);
}

void ConsoleProgressBar::report(double fraction) {
  if (!enabled_) return;
  draw(static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0)), "");
}

void ConsoleProgressBar::report_count(std::size_t done, std::size_t total) {
  if (!enabled_ || total == 0) return;
  // Integer division rounds down, so 100 appears only when done reaches total; 3 of 8 gives 37.
  draw(static_cast<int>(std::min(done, total) * 100 / total), fmt::format(" {}/{}", done, total));
}

void ConsoleProgressBar::step(const std::string& text) {
  std::lock_guard lock(mutex_);
  label_ = text;
  last_percent_ = -1;  // a new step draws its bar from the start
}

void ConsoleProgressBar::draw(int percent, const std::string& counts) {
  std::lock_guard lock(mutex_);
  // Threads may report out of order; a late, smaller percentage must not move the bar back.
  if (percent <= last_percent_) return;
  last_percent_ = percent;
  constexpr int width = 30;
  const int filled = percent * width / 100;
  // The deliberate console output: a terminal's progress bar on standard error.
  fmt::print(stderr, "\r{} {:3d}%|{}{}|{}", label_, percent, std::string(filled, '#'),
             std::string(width - filled, ' '), counts);
  std::fflush(stderr);
  drawn_ = true;
}

int progress_percent(std::size_t item, std::size_t items) {
  const double percent = static_cast<double>(item) / static_cast<double>(items) * 100.0;
  // 1 of 4 gives 2.5 and so 20, 3 of 4 gives 7.5 and so 80. items must not be 0.
  return static_cast<int>(std::nearbyint(percent / 10.0)) * 10;  // default rounding: half to even
}

}  // namespace vitrel::computation
