/*
 * Keeps one thread limit for the process as a live TBB control plus the number it was set to,
 * changed together under one mutex. Reading the limit falls back to TBB's default concurrency
 * while no number is set. Text is only parsed here; applying the result is up to the caller.
 */
#include "core/thread_limit.hpp"

#include <tbb/global_control.h>
#include <tbb/info.h>

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::core {

namespace {

std::mutex limit_mutex;
// Never destroyed at exit: the control outlives every worker of the process.
tbb::global_control* limit_control = nullptr;
std::optional<int> limit_value;

}  // namespace

void set_thread_limit(int threads) {
  if (threads < 1) throw ValueError(fmt::format("The number of threads must be at least 1, not {}", threads));
  const std::lock_guard lock(limit_mutex);
  // One control at a time: TBB applies the smallest of all live ones.
  delete limit_control;
  limit_control =
      new tbb::global_control(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
  limit_value = threads;
}

int thread_limit() {
  {
    const std::lock_guard lock(limit_mutex);
    if (limit_value) return *limit_value;
  }
  return std::max(1, tbb::info::default_concurrency());
}

int parse_thread_count(const std::string& text, const std::string& source) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars skips no blanks, takes no plus sign and stops at the first foreign character: "4x"
  // gives 4 but leaves ptr before end. A number too large for int sets ec.
  if (text.empty() || ec != std::errc() || ptr != end || value < 1)
    throw ValueError(fmt::format("{} must be a whole number of threads of at least 1, not '{}'", source, text));
  return value;
}

std::optional<int> thread_limit_from_environment() {
  const char* text = std::getenv("VITREL_NUM_THREADS");
  if (!text || !*text) return std::nullopt;
  return parse_thread_count(text, "VITREL_NUM_THREADS");
}

}  // namespace vitrel::core
