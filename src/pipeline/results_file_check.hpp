#pragma once
// Guards a program against results files that crash or hang the HDF5
// library: such a file is first read by the command-line tool in a child
// process ("vitrel-cli results FILE"), whose crash or hang costs nothing.
// Files this process wrote itself, or already found sound, are not checked
// again while their size and modification time stay the same. Sessions use it
// through their opening policy (pipeline/session_opening.hpp); the desktop
// application turns it on.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "util/child_process.hpp"

namespace vitrel::pipeline {

// Remembers the file as it is now (path, size, modification time). Call after
// every write of a results file; any thread.
void remember_sound_results_file(const std::string& path);
// True while the file is unchanged since it was remembered.
bool known_sound_results_file(const std::string& path);

// Time the checker gets: generous for big files, which a sound read takes
// longer to get through.
std::chrono::milliseconds results_check_timeout(std::uintmax_t file_size);

struct ResultsCheck {
  std::string checker;  // the program that read the file
  util::ChildOutcome outcome;
  std::chrono::milliseconds timeout{0};

  bool sound() const { return outcome.succeeded(); }
  bool checker_missing() const { return outcome.kind == util::ChildOutcome::Kind::NotStarted; }
  // What happened, for the user: "crashed (signal 11, Segmentation fault)",
  // "ended with exit code 1 (FileError: Cannot read results. ...)", ...
  std::string what_happened() const;
};

// Runs `checker results PATH` with the timeout for the file's size; a sound
// file is remembered. `on_wait` runs about every 50 ms while the check runs.
ResultsCheck check_results_file(const std::string& checker, const std::string& path,
                                const std::function<void()>& on_wait = {});

// The name a damaged file is kept under: "dir/model.damaged-N.hdf5" for
// "dir/model.hdf5", with the first N for which no file exists.
std::string damaged_file_name(const std::string& path);

}  // namespace vitrel::pipeline
