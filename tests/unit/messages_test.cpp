/*
 * Tests the process-wide message module, which hands log lines, progress, messages, errors and
 * printed text to installed receivers. Log lines sent before a log receiver exists are buffered
 * and replayed on installation, while the other callbacks drop their calls when nothing is
 * installed. Since this state outlives a single test, the fixture resets the callbacks before and
 * after each one. LogCollector gathers lines under a lock, so the same helper serves the
 * single-threaded tests and the one with several workers.
 */
#include "util/messages.hpp"

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace vitrel::util::messages {
namespace {

// The defaulted equality lets whole vectors of lines be compared at once, text and level together.
struct LogLine {
  std::string text;
  int level;
  bool operator==(const LogLine&) const = default;
};

// Collects log lines from any thread.
struct LogCollector {
  std::mutex mutex;
  std::vector<LogLine> lines;
  // The returned function keeps a plain pointer to this collector, so the collector must stay
  // alive and in place for as long as log lines can reach it.
  LogReceiver receiver() {
    return [this](const std::string& text, int level) {
      std::lock_guard lock(mutex);
      lines.push_back({text, level});
    };
  }
  // Returns a copy made under the lock, so the caller can inspect it while other threads go on
  // logging.
  std::vector<LogLine> snapshot() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// The module is process-wide: start each test with no receivers and an empty buffer.
class Messages : public ::testing::Test {
 protected:
  // The order of the two calls matters. The first installs a log receiver that discards its input,
  // which drains lines left in the buffer; the second removes it again. The second call alone
  // would keep old lines, because the buffer waits until a log receiver arrives.
  void SetUp() override {
    set_output_callbacks({}, {}, {}, {}, [](const std::string&, int) {});
    set_output_callbacks({}, {}, {}, {}, {});
  }
  // Receivers installed by a test often capture its local variables by reference, so they must be
  // gone before the next test runs.
  void TearDown() override { SetUp(); }
};

TEST_F(Messages, LogCallsBeforeInstallationAreReplayedInOrderThenDelivered) {
  log("first", LEVEL_INFO);
  log("second", LEVEL_WARNING);
  LogCollector collector;
  set_output_callbacks({}, {}, {}, {}, collector.receiver());
  EXPECT_EQ(collector.snapshot(), (std::vector<LogLine>{{"first", LEVEL_INFO}, {"second", LEVEL_WARNING}}));
  log("third", LEVEL_ERROR);
  // Three lines in total, so the two replayed ones were not delivered again along with the third.
  EXPECT_EQ(collector.snapshot().size(), 3u);
  EXPECT_EQ(collector.snapshot().back(), (LogLine{"third", LEVEL_ERROR}));

  // Installing again does not replay what was already delivered.
  LogCollector second;
  set_output_callbacks({}, {}, {}, {}, second.receiver());
  EXPECT_TRUE(second.snapshot().empty());
}

TEST_F(Messages, BufferWaitsForALogReceiver) {
  log("kept", LEVEL_DEBUG);
  int progress_calls = 0;
  // The log receiver is empty here, so this installation must neither replay the buffered line nor
  // throw it away.
  set_output_callbacks([&](int) { ++progress_calls; }, {}, {}, {}, {});
  LogCollector collector;
  set_output_callbacks({}, {}, {}, {}, collector.receiver());
  EXPECT_EQ(collector.snapshot(), (std::vector<LogLine>{{"kept", LEVEL_DEBUG}}));
}

TEST_F(Messages, OtherCallbacksReachTheirReceiverOrNothing) {
  // Nothing installed: the calls do nothing.
  progress(50);
  print_message({"Number of domains:", "12"});
  finish();
  error("lost");

  std::vector<int> values;
  std::vector<std::vector<std::string>> printed;
  int finished = 0;
  std::vector<std::string> errors;
  set_output_callbacks([&](int value) { values.push_back(value); },
                       [&](const std::vector<std::string>& args) { printed.push_back(args); }, [&] { ++finished; },
                       [&](const std::string& text) { errors.push_back(text); }, {});
  progress(50);
  print_message({"Number of domains:", "12"});
  finish();
  error("Cannot read file info.");
  // A single 50, although progress(50) was called twice: the call made before installation was
  // dropped, not buffered as a log line would be.
  EXPECT_EQ(values, std::vector<int>{50});
  EXPECT_EQ(printed, (std::vector<std::vector<std::string>>{{"Number of domains:", "12"}}));
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(errors, std::vector<std::string>{"Cannot read file info."});

  // Empty receivers uninstall.
  set_output_callbacks({}, {}, {}, {}, {});
  progress(70);
  finish();
  EXPECT_EQ(values, std::vector<int>{50});
  EXPECT_EQ(finished, 1);
}

TEST_F(Messages, ReceiverMayCallBackIntoTheModule) {
  LogCollector collector;
  // The progress receiver logs while the module is still calling it. A module that held a
  // non-recursive lock during the callback would hang here.
  set_output_callbacks([](int value) { log("progress " + std::to_string(value), LEVEL_DEBUG); }, {}, {}, {},
                       collector.receiver());
  progress(10);
  EXPECT_EQ(collector.snapshot(), (std::vector<LogLine>{{"progress 10", LEVEL_DEBUG}}));
}

TEST_F(Messages, ReplayingReceiverThatLogsKeepsOrder) {
  log("a", LEVEL_INFO);
  log("b", LEVEL_INFO);
  std::vector<std::string> seen;
  set_output_callbacks({}, {}, {}, {}, [&](const std::string& text, int) {
    seen.push_back(text);
    // Only one-letter texts trigger another log call. Without this test "a'" would log "a''" and
    // so on without end.
    if (text.size() == 1) log(text + "'", LEVEL_DEBUG);  // logs from inside the receiver
  });
  // While "a" is being replayed, "b" is still waiting, so "a'" has to queue behind it rather than
  // overtake it.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a'", "b'"}));
}

TEST_F(Messages, CallsFromSeveralThreadsArriveOnceAndInPerThreadOrder) {
  constexpr int threads = 4, per_thread = 2000;
  LogCollector collector;
  std::atomic<int> progress_sum{0};
  // Starting gate: the workers spin until it opens, so that they log at the same time instead of
  // one after the other.
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value because the loop goes on changing its own copy; the
    // rest is shared by reference.
    workers.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < per_thread; ++i) {
        log(std::to_string(t) + ":" + std::to_string(i), LEVEL_INFO);
        progress(1);
      }
    });
  }
  go = true;
  // Installed while the workers run: early lines are buffered, later ones direct.
  std::this_thread::yield();
  set_output_callbacks([&](int value) { progress_sum += value; }, {}, {}, {}, collector.receiver());
  // All workers must be finished before the snapshot, or lines could still be missing from it.
  for (auto& worker : workers) worker.join();

  const auto lines = collector.snapshot();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(threads * per_thread));
  std::vector<int> next(threads, 0);
  for (const auto& line : lines) {
    const auto colon = line.text.find(':');
    const int t = std::stoi(line.text.substr(0, colon));
    const int i = std::stoi(line.text.substr(colon + 1));
    // Lines of different threads may interleave freely, but within one thread the numbers must run
    // 0, 1, 2 and so on. For 0:0, 1:0, 0:1 the counters end at 2 and 1; a lost, repeated or
    // swapped line breaks the match.
    ASSERT_EQ(i, next[t]) << "thread " << t;
    ++next[t];
  }
}

// Printed lines reach an installed receiver and nothing else; without one
// they go to standard output (errors to standard error), one line each.
TEST_F(Messages, PrintedTextGoesToTheReceiverOrTheStandardStreams) {
  std::vector<std::pair<std::string, bool>> seen;
  set_text_receiver([&](const std::string& line, bool error) { seen.emplace_back(line, error); });
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  print_text("Not found bond pair : ('Si', 'Na')");
  print_text("Could not write x", true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"Not found bond pair : ('Si', 'Na')", false},
                                                             {"Could not write x", true}}));

  // The fixture resets only the output callbacks, so the text receiver, which refers to a local
  // vector, is removed here.
  set_text_receiver({});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  print_text("to the console");
  print_text("an error", true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "to the console\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "an error\n");
  EXPECT_EQ(seen.size(), 2u);
}

// Progress fractions become each percentage once, step texts one-word messages.
TEST_F(Messages, MessagesProgressForwardsPercentagesAndSteps) {
  std::vector<int> percents;
  std::vector<std::vector<std::string>> steps;
  set_output_callbacks([&](int value) { percents.push_back(value); },
                       [&](const std::vector<std::string>& words) { steps.push_back(words); }, {}, {}, {});
  MessagesProgress progress;
  progress.step("Counting pairs");
  // Six fractions give four calls: 0.0 and 0.004 share percentage 0, and the three values around
  // one half yield just 50 and 51. The count 3 of 4 below is forwarded as 75 although 100 came
  // before, so a falling percentage is not suppressed.
  for (const double fraction : {0.0, 0.004, 0.5, 0.509, 0.51, 1.0}) progress.report(fraction);
  progress.report_count(3, 4);
  EXPECT_EQ(percents, (std::vector<int>{0, 50, 51, 100, 75}));
  EXPECT_EQ(steps, (std::vector<std::vector<std::string>>{{"Counting pairs"}}));
  EXPECT_FALSE(progress.stop_requested());
  progress.request_stop();
  EXPECT_THROW(progress.check_stop(), Cancelled);
}

}  // namespace
}  // namespace vitrel::util::messages
