/*
 * Runs one analysis over chosen frames, keeps each frame's record in an HDF5 file of its own and
 * averages records over frames. compute_frames tries the stored file of each item this process
 * takes; where that fails it reads the atoms, lets run.compute fill a group and renames the
 * finished file into place. read_frames later finds the files through the same names, so it needs
 * the same key and cache directory and an input file left unchanged in between. The averages work
 * in memory on records already read.
 */
#include "pipeline/frame_analyses.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "core/errors.hpp"
#include "pipeline/calculation_cache.hpp"
#include "util/number_text.hpp"

namespace vitrel::pipeline {

namespace fs = std::filesystem;

namespace {

// The comma appended to the text ends the last item like the others, so nothing is left over after
// the loop. Empty items vanish and blanks are dropped even inside an item: "0, 3 - 5,," gives "0"
// and "3-5".
std::vector<std::string> comma_items(const std::string& text) {
  std::vector<std::string> items;
  std::string current;
  for (char c : text + ",") {
    if (c != ',') {
      if (c != ' ' && c != '\t') current.push_back(c);
      continue;
    }
    if (!current.empty()) items.push_back(current);
    current.clear();
  }
  return items;
}

}  // namespace

// Numbers below 0 are refused, so {-1} can only come from "all". Order and duplicates are kept:
// "3,1-2,3" gives {3, 1, 2, 3}.
std::vector<int> parse_frame_list(const std::string& text) {
  if (text == "all") return {-1};
  std::vector<int> frames;
  auto fail = [&] {
    return core::ValueError(
        fmt::format("--frames expects 'all' or frame numbers from 0 and ranges such as 0,3-5, not '{}'.", text));
  };
  for (const auto& item : comma_items(text)) {
    // The search starts at the second character, so a leading minus is not taken for a range dash:
    // "-5" stays one number and is refused as negative, while "3-5" splits into 3 and 5.
    const auto dash = item.find('-', 1);
    const auto first = util::parse_integer(item.substr(0, dash));
    const auto last = dash == std::string::npos ? first : util::parse_integer(item.substr(dash + 1));
    // The upper bound keeps the cast to int in range; a reversed range such as "5-3" fails on last
    // < first.
    if (!first || !last || *first < 0 || *last < *first || *last > 100000000) throw fail();
    for (long long f = *first; f <= *last; ++f) frames.push_back(static_cast<int>(f));
  }
  // Reached with no frames when the text is empty or holds nothing but commas and blanks.
  if (frames.empty()) throw fail();
  return frames;
}

// With "all", a file of 0 frames gives an empty selection and no error. Listed numbers are checked
// one by one: for 10 frames, "8-10" throws at frame 10.
std::vector<int> select_frames(const std::string& text, int num_frames) {
  std::vector<int> frames = parse_frame_list(text);
  if (frames == std::vector<int>{-1}) {
    frames.clear();
    for (int f = 0; f < num_frames; ++f) frames.push_back(f);
    return frames;
  }
  for (const int f : frames)
    if (f >= num_frames)
      throw core::ValueError(fmt::format("--frames: frame {} is not in the file, which has {} frame{} (0 ... {}).", f,
                                         num_frames, num_frames == 1 ? "" : "s", num_frames - 1));
  return frames;
}

// This name is the only link between storing and reading a frame. When the input's time cannot be
// read, size and time both enter as 0, so a missing input still gets a name and no exception.
fs::path frame_result_file(const FrameAnalysisRun& run, int frame) {
  std::error_code ec;
  const fs::path input = fs::absolute(run.input, ec);
  const auto size = fs::file_size(input, ec);
  const auto time = fs::last_write_time(input, ec).time_since_epoch().count();
  // A changed input (rewritten trajectory) gets new names: old frames are never reused for it.
  const std::string identity =
      fmt::format("{}\n{}\n{}\n{}\nframe {}", input.string(), ec ? 0 : size, ec ? 0 : time, run.key, frame);
  return run.cache_dir / "frames" / CalculationCache::cache_file_name(identity);
}

namespace {

// A file counts as stored when it opens, has the "frame" group and passes run.check; without a
// check the group's presence is enough.
bool stored(const FrameAnalysisRun& run, const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  try {
    auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
    if (!file.root().has_group("frame")) return false;
    if (run.check) run.check(file.root().open_group("frame"));
    return true;
  } catch (const std::exception&) {
    return false;  // unreadable: computed again and replaced
  }
}

// Either the target becomes a complete new file or it stays as it was: an exception from
// run.compute or from writing passes on to the caller once the temporary is removed.
void store(const FrameAnalysisRun& run, int frame, const core::Atoms& atoms, util::Progress& progress) {
  const fs::path target = frame_result_file(run, frame);
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // The process id separates processes on one machine, the counter the calls within one process,
  // so two threads given the same frame number still write different temporaries.
  static std::atomic<unsigned> counter{0};
  // The temporary lies in the target's own directory because a rename cannot cross file systems.
  const fs::path temporary =
      target.parent_path() / fmt::format(".{}.{}-{}.tmp", target.filename().string(), getpid(), counter++);
  try {
    {
      // File and group live in an inner scope, so their handles are gone before the rename.
      auto file = core::h5::File::create(temporary);
      auto group = file.root().create_group("frame");
      group.set_attribute("source", run.input);
      group.set_attribute("frame", static_cast<std::int64_t>(frame));
      group.set_attribute("analysis", run.key);
      run.compute(atoms, group, progress);
      file.flush();
    }
    // An existing target, such as a damaged one that stored() turned down, is replaced here in one
    // step.
    fs::rename(temporary, target);
  } catch (...) {
    // Passing ec keeps a failed removal from throwing over the exception being handled.
    fs::remove(temporary, ec);
    throw;
  }
}

}  // namespace

std::size_t compute_frames(const FrameAnalysisRun& run) {
  // Holds positions in run.frames, not frame numbers: with frames {0, 3, 4, 5} and a `takes` that
  // accepts even positions it becomes {0, 2}, meaning frames 0 and 4.
  std::vector<std::size_t> mine;
  for (std::size_t i = 0; i < run.frames.size(); ++i)
    if (!run.takes || run.takes(i)) mine.push_back(i);
  util::Progress& progress = run.progress ? *run.progress : util::no_progress();
  std::atomic<std::size_t> reused{0};
  std::mutex report_mutex;
  std::size_t done = 0;
  auto run_one = [&](std::size_t item) {
    // Checked before each frame, so frames finished earlier are already on disk when a stop takes
    // effect.
    progress.check_stop();
    const int frame = run.frames[item];
    if (!run.recalculate && stored(run, frame_result_file(run, frame))) {
      ++reused;
    } else {
      const core::Atoms atoms = run.read_atoms(frame);
      store(run, frame, atoms, progress);
    }
    // One lock covers both the count and the callback, so calls of on_frame never overlap and
    // `done` rises by one each time; a slow callback holds up the other threads.
    std::lock_guard guard(report_mutex);
    ++done;
    if (run.on_frame) run.on_frame(done, mine.size());
  };
  const int jobs = std::max(1, run.jobs);
  if (jobs == 1 || mine.size() < 2) {
    for (const std::size_t item : mine) run_one(item);
  } else {
    // As the cavity batch: `jobs` frames at once, a frame's own kernels on the
    // same threads, isolated so that a waiting thread starts no second frame.
    tbb::task_arena arena(jobs);
    arena.execute([&] {
      // Grain size 1 lets the range split down to single frames. An exception from one frame
      // cancels those not yet started and is rethrown to the caller of compute_frames.
      tbb::parallel_for(tbb::blocked_range<std::size_t>(0, mine.size(), 1),
                        [&](const tbb::blocked_range<std::size_t>& range) {
                          for (std::size_t k = range.begin(); k != range.end(); ++k)
                            tbb::this_task_arena::isolate([&] { run_one(mine[k]); });
                        });
    });
  }
  return reused;
}

// Goes through the selection in order on the calling thread, so `read` needs no locking. What
// `read` throws is turned into the same FileError as a file that does not open.
void read_frames(const FrameAnalysisRun& run, const std::function<void(const core::h5::Group&, std::size_t)>& read) {
  for (std::size_t k = 0; k < run.frames.size(); ++k) {
    const fs::path path = frame_result_file(run, run.frames[k]);
    try {
      auto file = core::h5::File::open(path, core::h5::File::Mode::ReadOnly);
      read(file.root().open_group("frame"), k);
    } catch (const std::exception& e) {
      throw core::FileError(fmt::format("Cannot read the stored result of frame {} ({})", run.frames[k], path.string()),
                            e.what());
    }
  }
}

namespace {

// Both vectors must hold at least `length` values; nothing is checked here.
void add_into(std::vector<double>& sum, const std::vector<double>& values, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) sum[i] += values[i];
}

void scale(std::vector<double>& values, double factor) {
  for (double& v : values) v *= factor;
}

// The first `rows` rows of a row-major table.
core::Table first_rows(const core::Table& table, std::size_t rows) {
  // Row-major order puts the wanted rows in one block at the start; `rows` must not exceed
  // table.rows.
  core::Table out;
  out.rows = rows;
  out.columns = table.columns;
  out.values.assign(table.values.begin(), table.values.begin() + static_cast<std::ptrdiff_t>(rows * table.columns));
  return out;
}

}  // namespace

core::PdfGroup average_pdf(const std::vector<core::PdfGroup>& frames) {
  if (frames.empty()) throw core::ValueError("No frames to average.");
  const core::PdfGroup& first = frames.front();
  std::size_t nr = first.r.size();
  for (const auto& f : frames) {
    // Compared exactly, without a tolerance. An equal dr lets index i stand for the same r step in
    // each frame, so values can be added by index.
    if (f.partial_gr.columns != first.partial_gr.columns || f.q != first.q || f.dr != first.dr)
      throw core::ValueError(
          "The frames cannot be averaged: their element pairs, r steps or Q points differ.");
    // Frames with 500, 480 and 510 r points give 480.
    nr = std::min(nr, f.r.size());
  }
  // The copy already holds the first frame's values, so the summing loop starts at 1. Fields that
  // are not summed below keep what the first frame had.
  core::PdfGroup mean = first;
  mean.r.resize(nr);
  mean.partial_gr = first_rows(first.partial_gr, nr);
  for (auto* v : {&mean.gr_neutron, &mean.Gr_neutron, &mean.Tr_neutron, &mean.Nr_neutron}) v->resize(nr);
  for (std::size_t k = 1; k < frames.size(); ++k) {
    const auto& f = frames[k];
    add_into(mean.partial_gr.values, f.partial_gr.values, nr * first.partial_gr.columns);
    add_into(mean.gr_neutron, f.gr_neutron, nr);
    add_into(mean.Gr_neutron, f.Gr_neutron, nr);
    add_into(mean.Tr_neutron, f.Tr_neutron, nr);
    add_into(mean.Nr_neutron, f.Nr_neutron, nr);
    add_into(mean.partial_sq.values, f.partial_sq.values, mean.partial_sq.values.size());
    add_into(mean.sq_neutron, f.sq_neutron, mean.sq_neutron.size());
    add_into(mean.sq_xray, f.sq_xray, mean.sq_xray.size());
    // Ends as the smallest rmax among the frames that have one: unset, 12.5 and 11 give 11.
    if (f.rmax && (!mean.rmax || *f.rmax < *mean.rmax)) mean.rmax = f.rmax;
  }
  const double w = 1.0 / static_cast<double>(frames.size());
  for (auto* v : {&mean.partial_gr.values, &mean.gr_neutron, &mean.Gr_neutron, &mean.Tr_neutron, &mean.Nr_neutron,
                  &mean.partial_sq.values, &mean.sq_neutron, &mean.sq_xray})
    scale(*v, w);
  return mean;
}

core::CoordinationNumberGroup average_coordination(const std::vector<core::CoordinationNumberGroup>& frames) {
  if (frames.empty()) throw core::ValueError("No frames to average.");
  std::vector<std::string> elements;
  // The set sorts and removes duplicates: coordination numbers {4, 3} and {5, 4} become the
  // columns 3, 4, 5. Elements keep the order of first appearance instead.
  std::set<std::int64_t> numbers;
  for (const auto& f : frames) {
    for (const auto& e : f.elements)
      if (std::find(elements.begin(), elements.end(), e) == elements.end()) elements.push_back(e);
    numbers.insert(f.coord_num.begin(), f.coord_num.end());
  }
  core::CoordinationNumberGroup mean;
  mean.elements = elements;
  mean.coord_num.assign(numbers.begin(), numbers.end());
  mean.list_counts.rows = elements.size();
  mean.list_counts.columns = mean.coord_num.size();
  mean.list_counts.values.assign(mean.list_counts.rows * mean.list_counts.columns, 0.0);
  const double w = 1.0 / static_cast<double>(frames.size());
  for (const auto& f : frames)
    for (std::size_t e = 0; e < f.elements.size(); ++e) {
      // The lookups of row and column cannot miss, as the first loop collected the elements and
      // numbers of every frame.
      const auto row = static_cast<std::size_t>(
          std::find(elements.begin(), elements.end(), f.elements[e]) - elements.begin());
      for (std::size_t c = 0; c < f.coord_num.size(); ++c) {
        const auto column = static_cast<std::size_t>(
            std::find(mean.coord_num.begin(), mean.coord_num.end(), f.coord_num[c]) - mean.coord_num.begin());
        // A cell absent from a frame adds nothing but still counts in w: 10 in one of two frames
        // and absent in the other gives 0.5 * 10 = 5.
        mean.list_counts.values[row * mean.list_counts.columns + column] += w * f.list_counts(e, c);
      }
    }
  return mean;
}

core::BondAngleGroup average_bond_angles(const std::vector<core::BondAngleGroup>& frames) {
  if (frames.empty()) throw core::ValueError("No frames to average.");
  const auto& first = frames.front();
  std::vector<std::string> trios;
  for (const auto& f : frames) {
    // With equal bins, b means the same angle in every frame, so only the trio's row has to be
    // looked up below.
    if (f.nth != first.nth || f.cth != first.cth)
      throw core::ValueError("The frames cannot be averaged: their angle bins differ.");
    for (const auto& t : f.trios)
      if (std::find(trios.begin(), trios.end(), t) == trios.end()) trios.push_back(t);
  }
  core::BondAngleGroup mean;
  mean.nth = first.nth;
  mean.cth = first.cth;
  mean.trios = trios;
  mean.ncth.rows = trios.size();
  mean.ncth.columns = first.cth.size();
  mean.ncth.values.assign(mean.ncth.rows * mean.ncth.columns, 0.0);
  const double w = 1.0 / static_cast<double>(frames.size());
  for (const auto& f : frames)
    for (std::size_t t = 0; t < f.trios.size(); ++t) {
      // Trios may stand in another order in each frame, hence the lookup by name; one missing from
      // a frame counts as 0 there.
      const auto row = static_cast<std::size_t>(std::find(trios.begin(), trios.end(), f.trios[t]) - trios.begin());
      for (std::size_t b = 0; b < mean.ncth.columns; ++b)
        mean.ncth.values[row * mean.ncth.columns + b] += w * f.ncth(t, b);
    }
  return mean;
}

}  // namespace vitrel::pipeline
