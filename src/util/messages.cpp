#include "util/messages.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

namespace vitrel::util::messages {

namespace {

struct LogCall {
  std::string text;
  int level;
};

// Receivers are copied under the lock and called outside it, so a receiver may
// itself call into this module (or take long) without blocking other threads.
struct State {
  std::mutex mutex;
  ProgressReceiver progress;
  PrintReceiver print;
  FinishReceiver finish;
  ErrorReceiver error;
  LogReceiver log;
  TextReceiver text;
  std::vector<LogCall> buffer;
  // While buffered calls are replayed, new calls queue behind them so that the
  // receiver sees every line in call order.
  bool replaying = false;
};

State& state() {
  static State instance;
  return instance;
}

template <typename Receiver>
Receiver receiver_copy(Receiver State::*member) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.*member;
}

}  // namespace

void print_message(const std::vector<std::string>& arguments) {
  if (auto receiver = receiver_copy(&State::print)) receiver(arguments);
}

void progress(int value) {
  if (auto receiver = receiver_copy(&State::progress)) receiver(value);
}

void finish() {
  if (auto receiver = receiver_copy(&State::finish)) receiver();
}

void error(const std::string& text) {
  if (auto receiver = receiver_copy(&State::error)) receiver(text);
}

void log(const std::string& text, int level) {
  State& s = state();
  LogReceiver receiver;
  {
    std::lock_guard lock(s.mutex);
    if (!s.log || s.replaying) {
      s.buffer.push_back({text, level});
      return;
    }
    receiver = s.log;
  }
  receiver(text, level);
}

void set_output_callbacks(ProgressReceiver progress, PrintReceiver print, FinishReceiver finish,
                          ErrorReceiver error, LogReceiver log) {
  State& s = state();
  LogReceiver receiver;
  {
    std::lock_guard lock(s.mutex);
    s.progress = std::move(progress);
    s.print = std::move(print);
    s.finish = std::move(finish);
    s.error = std::move(error);
    s.log = std::move(log);
    if (!s.log || s.buffer.empty() || s.replaying) return;
    s.replaying = true;
    receiver = s.log;
  }
  // Replay in batches: calls arriving meanwhile (from other threads or from the
  // receiver itself) were appended to the buffer and follow in order.
  for (;;) {
    std::vector<LogCall> pending;
    {
      std::lock_guard lock(s.mutex);
      if (s.buffer.empty()) {
        s.replaying = false;
        return;
      }
      pending.swap(s.buffer);
    }
    try {
      for (const LogCall& call : pending) receiver(call.text, call.level);
    } catch (...) {
      std::lock_guard lock(s.mutex);
      s.replaying = false;
      throw;
    }
  }
}

void print_text(const std::string& line, bool error) {
  if (auto receiver = receiver_copy(&State::text)) {
    receiver(line, error);
    return;
  }
  // One write per line, so lines from several threads do not interleave.
  std::FILE* stream = error ? stderr : stdout;
  const std::string with_newline = line + "\n";
  std::fwrite(with_newline.data(), 1, with_newline.size(), stream);
  std::fflush(stream);
}

void set_text_receiver(TextReceiver receiver) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.text = std::move(receiver);
}

void MessagesProgress::report(double fraction) {
  const int percent = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100.0));
  int last = last_percent_.load(std::memory_order_relaxed);
  while (percent != last) {
    if (last_percent_.compare_exchange_weak(last, percent, std::memory_order_relaxed)) {
      progress(percent);
      return;
    }
  }
}

void MessagesProgress::step(const std::string& text) { print_message({text}); }

}  // namespace vitrel::util::messages
