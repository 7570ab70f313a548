#pragma once
// Progress of a long ring enumeration on the console: a bar on standard error,
// redrawn only when the percentage changes, and only when standard error is a
// terminal (a bar in a log file is noise). Safe to update from several threads.
#include <cstddef>
#include <mutex>
#include <string>

namespace vitrel::computation {

class ConsoleProgressBar {
 public:
  ConsoleProgressBar(std::size_t total, std::string label);
  ~ConsoleProgressBar();  // ends the line when something was drawn
  ConsoleProgressBar(const ConsoleProgressBar&) = delete;
  ConsoleProgressBar& operator=(const ConsoleProgressBar&) = delete;

  void update(std::size_t done);

 private:
  std::size_t total_;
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
