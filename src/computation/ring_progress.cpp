#include "computation/ring_progress.hpp"

#include <cmath>
#include <cstdio>

#include <unistd.h>

#include <fmt/format.h>

namespace vitrel::computation {

ConsoleProgressBar::ConsoleProgressBar(std::size_t total, std::string label)
    : total_(total), label_(std::move(label)), enabled_(isatty(fileno(stderr)) != 0) {}

ConsoleProgressBar::~ConsoleProgressBar() {
  if (drawn_) std::fputs("\n", stderr);
}

void ConsoleProgressBar::update(std::size_t done) {
  if (!enabled_ || total_ == 0) return;
  const int percent = static_cast<int>(done * 100 / total_);
  std::lock_guard lock(mutex_);
  if (percent <= last_percent_) return;
  last_percent_ = percent;
  constexpr int width = 30;
  const int filled = percent * width / 100;
  fmt::print(stderr, "\r{} {:3d}%|{}{}| {}/{}", label_, percent, std::string(filled, '#'),
             std::string(width - filled, ' '), done, total_);
  std::fflush(stderr);
  drawn_ = true;
}

int progress_percent(std::size_t item, std::size_t items) {
  const double percent = static_cast<double>(item) / static_cast<double>(items) * 100.0;
  return static_cast<int>(std::nearbyint(percent / 10.0)) * 10;  // default rounding: half to even
}

}  // namespace vitrel::computation
