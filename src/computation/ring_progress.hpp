#pragma once
// Progress of long work on the console: a bar on standard error, redrawn only
// when the percentage changes, and only when standard error is a terminal (a
// bar in a log file is noise). Safe to update from several threads. A stop
// requested on it (e.g. from a Ctrl+C handler) stops the work it watches.
#include <cstddef>
#include <mutex>
#include <string>

#include "util/progress.hpp"

namespace vitrel::computation {

class ConsoleProgressBar : public util::Progress {
 public:
  explicit ConsoleProgressBar(std::string label);
  ~ConsoleProgressBar() override;  // ends the line when something was drawn
  ConsoleProgressBar(const ConsoleProgressBar&) = delete;
  ConsoleProgressBar& operator=(const ConsoleProgressBar&) = delete;

  void report(double fraction) override;
  // Shows the counts beside the bar.
  void report_count(std::size_t done, std::size_t total) override;
  // The text before the bar from now on.
  void step(const std::string& text) override;

 private:
  void draw(int percent, const std::string& counts);

  std::string label_;
  bool enabled_;
  bool drawn_ = false;
  int last_percent_ = -1;
  std::mutex mutex_;
};

// "{:}% complete." percentage before item i of `items`: i / items * 100 rounded
// to a multiple of 10, halves to the even multiple.
int progress_percent(std::size_t item, std::size_t items);

}  // namespace vitrel::computation
