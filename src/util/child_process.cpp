/*
 * Starts a program with its output tied to a pipe, then loops until it ends or its time is up.
 * Each round checks for the exit, then the deadline, then waits briefly for output and calls the
 * caller's hook. Reading during the loop matters: a child that fills an undrained pipe would block
 * and run into the time limit. The outcome is filled along the way and later put into words by
 * describe().
 */
#include "util/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace vitrel::util {

namespace {

using Clock = std::chrono::steady_clock;
// Upper limit for one wait, and so also for how late an exit is noticed while the child is silent.
constexpr std::chrono::milliseconds kPollStep{50};

// Closes a descriptor once, whatever path leaves the function.
struct Descriptor {
  // -1 marks a closed descriptor, so the destructor does nothing after an early close_now().
  int fd = -1;
  ~Descriptor() { close_now(); }
  void close_now() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Drops what exceeds the limit while the caller goes on draining the pipe. With 65000 bytes held,
// room is 65536 - 65000 = 536, so 536 of 4096 new bytes are kept. The inner min keeps the unsigned
// subtraction from wrapping.
void keep_output(ChildOutcome& outcome, const char* data, std::size_t size) {
  const std::size_t room = ChildOutcome::kMaxOutput - std::min(outcome.output.size(), ChildOutcome::kMaxOutput);
  outcome.output.append(data, std::min(size, room));
}

// Reads what is available now; false once the pipe is at its end.
bool read_available(int fd, ChildOutcome& outcome) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      keep_output(outcome, buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // An empty but open pipe gives EAGAIN and counts as open; other errors are treated like its
    // end.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Retries when a signal interrupts the call. With WNOHANG a result of 0 means that the child is
// still running.
pid_t wait_for(pid_t pid, int* status, int options) {
  pid_t r;
  do r = ::waitpid(pid, status, options);
  while (r < 0 && errno == EINTR);
  return r;
}

void record_status(ChildOutcome& outcome, int status) {
  if (WIFSIGNALED(status)) {
    outcome.kind = ChildOutcome::Kind::Signalled;
    outcome.signal = WTERMSIG(status);
  } else {
    outcome.kind = ChildOutcome::Kind::Exited;
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
}

}  // namespace

std::string ChildOutcome::describe(std::chrono::milliseconds timeout) const {
  switch (kind) {
    case Kind::Exited: return fmt::format("ended with exit code {}", exit_code);
    case Kind::Signalled: {
      const char* name = ::strsignal(signal);
      return fmt::format("crashed (signal {}, {})", signal, name ? name : "unknown signal");
    }
    // Rounds up to whole seconds, so a limit of 1500 ms reads "2 s" and one of 200 ms does not
    // read "0 s".
    case Kind::TimedOut:
      return fmt::format("did not finish within {} s and was stopped",
                         static_cast<long long>(std::ceil(timeout.count() / 1000.0)));
    case Kind::NotStarted: return "could not be started: " + error;
  }
  return {};
}

ChildOutcome run_child_process(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                               const std::function<void()>& on_wait) {
  ChildOutcome outcome;
  if (argv.empty()) {
    outcome.error = "no program given";
    return outcome;
  }

  int fds[2];
  // O_CLOEXEC keeps both original descriptors out of the child; the dup2 copies made below do not
  // inherit the flag and stay open.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    outcome.error = std::strerror(errno);
    return outcome;
  }
  Descriptor read_end{fds[0]}, write_end{fds[1]};
  ::fcntl(read_end.fd, F_SETFL, ::fcntl(read_end.fd, F_GETFL) | O_NONBLOCK);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads standard input gets end of file at once instead of waiting on the caller's
  // terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, write_end.fd, STDERR_FILENO);

  // Default signal handling and mask in the child, whatever this process set
  // up; its own process group, so a timeout also stops what it started.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  write_end.close_now();  // the child holds its own copy; EOF comes when it is gone
  if (spawned != 0) {
    outcome.error = std::strerror(spawned);
    return outcome;
  }

  const auto deadline = Clock::now() + timeout;
  bool pipe_open = true;
  int status = 0;
  while (true) {
    const pid_t r = wait_for(pid, &status, WNOHANG);
    if (r == pid) {
      record_status(outcome, status);
      break;
    }
    if (r < 0) {  // reaped elsewhere: how it ended is unknown
      outcome.kind = ChildOutcome::Kind::Exited;
      outcome.exit_code = -1;
      break;
    }
    const auto now = Clock::now();
    // The child leads its own group, so -pid reaches the processes it started as well. The
    // blocking wait after the kills reaps it, so no zombie remains.
    if (now >= deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      wait_for(pid, &status, 0);
      outcome.kind = ChildOutcome::Kind::TimedOut;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    // The cast to milliseconds truncates, so 0.4 ms left becomes 0; adding 1 prevents a busy loop.
    // With 200 ms left the wait is 50 + 1 = 51.
    const int wait_ms = static_cast<int>(std::min(left, kPollStep).count()) + 1;
    // Once the pipe is at its end, poll would return immediately each time, so the loop sleeps
    // instead.
    if (pipe_open) {
      pollfd p{read_end.fd, POLLIN, 0};
      if (::poll(&p, 1, wait_ms) > 0) pipe_open = read_available(read_end.fd, outcome);
    } else {
      ::usleep(static_cast<useconds_t>(wait_ms) * 1000);
    }
    if (on_wait) on_wait();
  }
  // What the child wrote just before it ended (a process it left behind may
  // still hold the pipe: never block on it).
  if (pipe_open) read_available(read_end.fd, outcome);
  return outcome;
}

}  // namespace vitrel::util
