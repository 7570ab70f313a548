#pragma once
// Runs a program as a short-lived child process with a time limit, its
// standard output and error captured, and says how it ended. Used to try
// risky work (reading a file that may crash the HDF5 library) where a crash
// or a hang cannot take the caller down. POSIX: posix_spawn, poll, waitpid.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vitrel::util {

struct ChildOutcome {
  enum class Kind {
    Exited,       // ended by itself; see exit_code
    Signalled,    // killed by a signal it raised or received (a crash); see signal
    TimedOut,     // still running at the time limit, then killed
    NotStarted,   // the program could not be started; see error
  };
  Kind kind = Kind::NotStarted;
  int exit_code = -1;
  int signal = 0;
  std::string output;  // standard output and error interleaved, at most the first kMaxOutput bytes
  std::string error;   // why it could not be started

  static constexpr std::size_t kMaxOutput = 64 * 1024;

  bool succeeded() const { return kind == Kind::Exited && exit_code == 0; }
  // One line for people: "exit code 1", "crashed (signal 11, Segmentation fault)",
  // "did not finish within 20 s", "could not be started: ...".
  std::string describe(std::chrono::milliseconds timeout) const;
};

// Runs argv[0] (a path; PATH is not searched) with the arguments argv[1...] and
// the caller's environment. After `timeout` the child is killed (SIGKILL) and
// reaped. `on_wait`, when given, is called about every 50 ms while waiting (a
// GUI keeps painting there). Never throws for the child's behaviour.
ChildOutcome run_child_process(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                               const std::function<void()>& on_wait = {});

}  // namespace vitrel::util
