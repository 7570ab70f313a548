/*
 * Runs real programs, mostly short shell scripts, through run_child_process and checks the
 * ChildOutcome that comes back: how the child ended, its exit code or signal, the captured output
 * and the describing text. The cases cover normal exits, death by signal, output beyond the stored
 * limit, a hang cut off by the timeout and a program that cannot be started. The hang case also
 * looks in /proc to see that processes the child started are gone, so these tests depend on Linux.
 */
#include "util/child_process.hpp"

#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vitrel::util {
namespace {

using namespace std::chrono_literals;
using Kind = ChildOutcome::Kind;

ChildOutcome shell(const std::string& script, std::chrono::milliseconds timeout = 10s) {
  return run_child_process({"/bin/sh", "-c", script}, timeout);
}

// A process that is gone, or a zombie nobody reaps (containers without init).
bool process_gone(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself contain spaces or parentheses, so the
  // last one is searched for. In "123 (sleep) Z 1" it is at index 10 and the state letter at 12.
  // An empty line counts as not gone, and the caller polls again.
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

TEST(ChildProcess, HowItEnded) {
  struct Case {
    const char* script;
    Kind kind;
    int exit_code;
    int signal;
    const char* description;
  };
  const Case cases[] = {
      {"exit 0", Kind::Exited, 0, 0, "ended with exit code 0"},
      {"exit 3", Kind::Exited, 3, 0, "ended with exit code 3"},
      {"kill -SEGV $$", Kind::Signalled, -1, SIGSEGV, "crashed (signal 11, Segmentation fault)"},
      {"kill -ABRT $$", Kind::Signalled, -1, SIGABRT, "crashed (signal 6, Aborted)"},
      {"cat", Kind::Exited, 0, 0, "ended with exit code 0"},  // stdin is empty, never the caller's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const ChildOutcome outcome = shell(c.script);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_EQ(outcome.exit_code, c.exit_code);
    EXPECT_EQ(outcome.signal, c.signal);
    EXPECT_EQ(outcome.succeeded(), c.kind == Kind::Exited && c.exit_code == 0);
    EXPECT_EQ(outcome.describe(10s), c.description);
  }
}

TEST(ChildProcess, CapturesStandardOutputAndError) {
  const ChildOutcome outcome = shell("echo out; echo err >&2; exit 1");
  EXPECT_EQ(outcome.exit_code, 1);
  // Both streams end up in one text, in the order they were written.
  EXPECT_EQ(outcome.output, "out\nerr\n");
}

TEST(ChildProcess, LongOutputNeitherBlocksTheChildNorGrowsWithoutBound) {
  // 300 000 bytes: far more than a pipe buffer holds.
  const ChildOutcome outcome = shell("head -c 300000 /dev/zero | tr '\\0' x; exit 0");
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(outcome.output.size(), ChildOutcome::kMaxOutput);
  EXPECT_EQ(outcome.output.find_first_not_of('x'), std::string::npos);
}

TEST(ChildProcess, HangIsStoppedAtTheTimeLimitWithWhatItStarted) {
  const auto start = std::chrono::steady_clock::now();
  int waits = 0;
  // The shell prints the pid of a child it started, then hangs.
  const ChildOutcome outcome =
      run_child_process({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, 300ms, [&waits] { ++waits; });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.kind, Kind::TimedOut);
  EXPECT_FALSE(outcome.succeeded());
  // 300 ms is shown as 1 s, not as 0 s.
  EXPECT_EQ(outcome.describe(300ms), "did not finish within 1 s and was stopped");
  EXPECT_GE(elapsed, 300ms);
  EXPECT_LT(elapsed, 5s);
  EXPECT_GT(waits, 0);
  const std::string sleeper = outcome.output.substr(0, outcome.output.find('\n'));
  // With an empty pid, process_gone would read /proc//stat, which describes no single process.
  ASSERT_FALSE(sleeper.empty());
  // A killed process does not vanish at once, so this waits up to 100 * 10 ms = 1 s.
  for (int i = 0; i < 100 && !process_gone(sleeper); ++i) ::usleep(10000);
  EXPECT_TRUE(process_gone(sleeper));
}

TEST(ChildProcess, MissingProgramIsNotStarted) {
  const ChildOutcome outcome = run_child_process({"/nonexistent/vitrel-cli", "results", "x.hdf5"}, 1s);
  EXPECT_EQ(outcome.kind, Kind::NotStarted);
  EXPECT_FALSE(outcome.succeeded());
  EXPECT_EQ(outcome.describe(1s), "could not be started: No such file or directory");
  // An empty argument list names no program and ends the same way.
  EXPECT_EQ(run_child_process({}, 1s).kind, Kind::NotStarted);
}

}  // namespace
}  // namespace vitrel::util
