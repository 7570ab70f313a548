#pragma once
// Reading and growing frame-wise results files (the calculation cache, the
// batch's HDF5 export) from several threads and processes at once. Every
// access holds the advisory lock beside the file. A frame's results are
// appended in place: these files grow to gigabytes over a trajectory, and a
// copy of the whole file per frame would make a run quadratic in its length.
// The new records are written under a temporary name and renamed into place,
// then the bookkeeping is replaced the same way, and the file is closed
// between frames; a file that no longer opens while no other process holds it
// is kept aside and started anew (one held open elsewhere is waited for). Each
// stored frame carries a digest of its content: a frame that no longer
// matches it, or holds values no calculation gives, is not reused. Files
// written before digests were kept are read as they are, with the same value
// checks. Room for a frame is claimed before the file is touched, so a full
// disk ends with core::DiskFullError and leaves the frames stored before it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/io/result_info.hpp"
#include "core/results.hpp"

namespace vitrel::pipeline {

// Runs `work` while holding the file's writer lock (waits for other writers).
void with_frame_file_lock(const std::string& path, const std::function<void()>& work);

// `source` is the structure file the results belong to; empty: the one the
// file names.
// The bookkeeping of an existing frame-wise file; absent when the file is
// missing or cannot be read (the reason is logged at debug level).
std::optional<core::io::ResultInfo> read_frame_info(const std::string& path, const std::string& source);

// The stored results of a frame at a resolution, absent when there are none.
// FileError when they cannot be read. Without triangles the meshes stay empty:
// such results are for reading only, never to be stored again.
std::optional<core::Results> read_frame_results(const std::string& path, const std::string& source, int frame,
                                                int resolution, bool with_triangles = true);

// Stores the frame's atoms (when the file has none for the frame yet), its
// cavity records (replacing those at the same frame and resolution) and their
// timestamps. `num_frames` is the source's frame count. DiskFullError when the
// file system cannot hold the frame; FileSystemError when another process
// holds the file open for longer than a writer waits.
void append_frame_results(const std::string& path, const std::string& source, int num_frames,
                          const core::Results& results);

// True when the file has the frame-wise layout (an `info` group beside
// per-frame atoms), not that of a desktop results file.
bool is_frame_file(const std::string& path);

// One recorded frame at one resolution, as read back with every check.
struct StoredFrame {
  int frame = 0;  // from 0
  int resolution = 0;
  int domains = 0, critical_domains = 0;
  std::optional<int> surface_cavities, center_cavities;
  std::string problem;  // why the frame would be computed again; empty when it is reused
};

struct FrameFileContents {
  core::io::ResultInfo info;
  std::vector<StoredFrame> frames;  // by resolution, then frame
};

// Reads every recorded frame of the file, meshes included. FileError when the
// file or its bookkeeping cannot be read.
FrameFileContents read_frame_file(const std::string& path);

}  // namespace vitrel::pipeline
