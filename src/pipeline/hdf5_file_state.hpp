#pragma once
// Whether an HDF5 file another run left can be used: sound, busy or damaged.
// A file that fails to open while another process holds it open (HDF5 locks
// every file it opens; h5py, a second batch, the desktop application) is
// busy: the failure says nothing about its content, and the file must never
// be kept aside or replaced for it. Only a file that fails while nobody else
// has it open is damaged. Callers hold the advisory lock beside the file, so
// no writer of ours is half-way through it.
#include <chrono>
#include <functional>
#include <string>

namespace vitrel::pipeline {

enum class FileState { Missing, Sound, Busy, Damaged };

struct FileCheck {
  FileState state = FileState::Missing;
  std::string reason;  // why it is damaged or busy, for messages
};

// Runs `read` (which opens the file and reads what must be readable, throwing
// when it cannot) and classifies the outcome. While the file is busy it tries
// again every 50 ms until `patience` is spent.
FileCheck check_hdf5_file(const std::string& path, const std::function<void(const std::string&)>& read,
                          std::chrono::milliseconds patience);

// The check of a frame-wise results file: it opens, its bookkeeping reads,
// and the groups of stored frames are groups.
FileCheck check_frame_file(const std::string& path, std::chrono::milliseconds patience);

}  // namespace vitrel::pipeline
