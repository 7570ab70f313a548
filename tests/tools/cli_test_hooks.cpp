// Linked only into vitrel-cli-test-hooks, the command line the save tests run:
// through the environment a test stops a save at a chosen moment or stretches
// it so that two saves overlap.
//   VITREL_TEST_KILL_AT_WRITE=k    the process kills itself (SIGKILL) at the
//                                  k-th change of an HDF5 file
//   VITREL_TEST_WRITE_DELAY_MS=ms  every change of an HDF5 file takes ms longer
//   VITREL_TEST_LOCK_WAIT_MS=ms    a save waits ms (not 10 s) for another writer
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "core/hdf5.hpp"
#include "core/results_update.hpp"

namespace {

long kill_at = 0;
long delay_ms = 0;
long writes = 0;

void on_write() {
  if (delay_ms > 0) ::usleep(static_cast<useconds_t>(delay_ms * 1000));
  if (kill_at > 0 && ++writes == kill_at) ::raise(SIGKILL);
}

long number_from(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : 0;
}

const bool installed = [] {
  kill_at = number_from("VITREL_TEST_KILL_AT_WRITE");
  delay_ms = number_from("VITREL_TEST_WRITE_DELAY_MS");
  if (kill_at > 0 || delay_ms > 0) vitrel::core::h5::set_write_hook(on_write);
  if (const long wait_ms = number_from("VITREL_TEST_LOCK_WAIT_MS"); wait_ms > 0)
    vitrel::core::set_default_lock_timeout(std::chrono::milliseconds(wait_ms));
  return true;
}();

}  // namespace
