#pragma once
// Guards a program against HDF5 files that crash or hang the HDF5 library:
// such a file is first read by the command-line tool in a child process
// ("vitrel-cli vet KIND FILE"), whose crash or hang costs nothing. Files this
// process wrote itself, or already found sound, are not checked again while
// they stay the same file, size and times (core/file_vetting.hpp). Every
// program that reads files it did not write installs it at start-up
// (install_file_vetting): the command-line tool, the Python module and the
// desktop application.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/file_vetting.hpp"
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

// Runs `checker vet KIND PATH` with the timeout for the file's size; a sound
// file is remembered. `on_wait` runs about every 50 ms while the check runs.
ResultsCheck check_results_file(const std::string& checker, const std::string& path,
                                const std::function<void()>& on_wait = {},
                                core::VettedKind kind = core::VettedKind::Results);

// The one vetting path: returns for a file known sound or found sound by
// `checker`; core::DamagedFileError when the check crashed, hung or refused
// the file. Without a checker that starts, the file passes and one warning
// says so (the program can still work, unprotected).
void vet_file(const std::filesystem::path& path, core::VettedKind kind, const std::string& checker);

// Makes every read of a file this process did not write go through vet_file
// with this checker (core::set_file_vetter).
void install_file_vetting(const std::string& checker);

// The checker program: $VITREL_CLI when set, else the first of `candidates`
// that is an executable file; empty when there is none.
std::string find_checker(const std::vector<std::string>& candidates);

// The name a damaged file is kept under: "dir/model.damaged-N.hdf5" for
// "dir/model.hdf5", with the first N for which no file exists.
std::string damaged_file_name(const std::string& path);

}  // namespace vitrel::pipeline
