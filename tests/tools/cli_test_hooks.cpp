// Linked only into vitrel-cli-test-hooks, the command line the save tests run:
// through the environment a test stops a save at a chosen moment or stretches
// it so that two saves overlap.
//   VITREL_TEST_KILL_AT_WRITE=k    the process kills itself (SIGKILL) at the
//                                  k-th change of an HDF5 file
//   VITREL_TEST_WRITE_DELAY_MS=ms  every change of an HDF5 file takes ms longer
//   VITREL_TEST_LOCK_WAIT_MS=ms    a save waits ms (not 10 s) for another writer
//   VITREL_TEST_FILL_DISK_AT_WRITE=k  at the k-th change another program seems
//     to fill the disk: the file VITREL_TEST_FILL_FILE grows until its file
//     system is full
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "core/hdf5.hpp"
#include "core/results_update.hpp"

namespace {

long kill_at = 0;
long delay_ms = 0;
long fill_at = 0;
long writes = 0;

void fill_disk() {
  const char* path = std::getenv("VITREL_TEST_FILL_FILE");
  if (!path) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  static char block[4096];
  while (::write(fd, block, sizeof block) > 0) {
  }
  ::close(fd);
}

void on_write() {
  if (delay_ms > 0) ::usleep(static_cast<useconds_t>(delay_ms * 1000));
  ++writes;
  if (kill_at > 0 && writes == kill_at) ::raise(SIGKILL);
  if (fill_at > 0 && writes == fill_at) fill_disk();
}

long number_from(const char* name) {
  const char* text = std::getenv(name);
  return text ? std::strtol(text, nullptr, 10) : 0;
}

const bool installed = [] {
  kill_at = number_from("VITREL_TEST_KILL_AT_WRITE");
  delay_ms = number_from("VITREL_TEST_WRITE_DELAY_MS");
  fill_at = number_from("VITREL_TEST_FILL_DISK_AT_WRITE");
  if (kill_at > 0 || delay_ms > 0 || fill_at > 0) vitrel::core::h5::set_write_hook(on_write);
  if (const long wait_ms = number_from("VITREL_TEST_LOCK_WAIT_MS"); wait_ms > 0)
    vitrel::core::set_default_lock_timeout(std::chrono::milliseconds(wait_ms));
  return true;
}();

}  // namespace
