/*
 * Lets the commands share work among MPI ranks through one small interface that also works in a
 * single process. The constructor settles rank and size; the collective calls then do nothing, or
 * hand back the caller's own data, when the size is 1, so callers need no separate path. With more
 * ranks, each collective must be reached by every rank in the same order, or the run hangs. Rank 0
 * is the one that receives gathered texts and sums.
 */
#include "cli/batch_ranks.hpp"

#include <algorithm>
#include <cstdlib>

#ifdef VITREL_HAVE_MPI
#include <mpi.h>
#endif

namespace vitrel::cli {

namespace {

#ifdef VITREL_HAVE_MPI
// Set by Open MPI's and other launchers' process managers; a plain start
// stays out of MPI (a singleton start would probe the network for nothing).
bool started_by_launcher() {
  // The presence of a variable is enough; its value is not read.
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"})
    if (std::getenv(name)) return true;
  return false;
}
#endif

}  // namespace

BatchRanks::BatchRanks() {
#ifdef VITREL_HAVE_MPI
  // Leaves rank 0 of size 1, which sends the other methods down their single-process path.
  if (!started_by_launcher()) return;
  int initialized = 0;
  MPI_Initialized(&initialized);
  if (!initialized) {
    int provided = 0;
    // Only the main thread talks to MPI; the frames' worker threads do not.
    MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
    // Set only when MPI was started here, so the destructor does not finalize an MPI run that
    // someone else began.
    joined_ = true;
  }
  MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &size_);
#endif
}

BatchRanks::~BatchRanks() {
#ifdef VITREL_HAVE_MPI
  if (joined_) MPI_Finalize();
#endif
}

void BatchRanks::barrier() {
#ifdef VITREL_HAVE_MPI
  if (size_ > 1) MPI_Barrier(MPI_COMM_WORLD);
#endif
}

std::vector<std::string> BatchRanks::gather(const std::string& text) {
  if (size_ == 1) return {text};
#ifdef VITREL_HAVE_MPI
  int length = static_cast<int>(text.size());
  std::vector<int> lengths(rank_ == 0 ? size_ : 0);
  MPI_Gather(&length, 1, MPI_INT, lengths.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  std::vector<int> offsets(lengths.size());
  int total = 0;
  // Lengths 3, 0, 5 give offsets 0, 3, 3 and a total of 8. On other ranks the vectors are empty
  // and the loops do nothing.
  for (std::size_t i = 0; i < lengths.size(); ++i) offsets[i] = total, total += lengths[i];
  std::string all(static_cast<std::size_t>(total), '\0');
  MPI_Gatherv(text.data(), length, MPI_CHAR, all.data(), lengths.data(), offsets.data(), MPI_CHAR, 0,
              MPI_COMM_WORLD);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < lengths.size(); ++i)
    texts.push_back(all.substr(static_cast<std::size_t>(offsets[i]), static_cast<std::size_t>(lengths[i])));
  return texts;
#else
  return {text};
#endif
}

void BatchRanks::sum_to_root(std::span<std::int64_t> values) {
  if (size_ == 1) return;
#ifdef VITREL_HAVE_MPI
  const int count = static_cast<int>(values.size());
  if (rank_ == 0)
    MPI_Reduce(MPI_IN_PLACE, values.data(), count, MPI_INT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
  else
    MPI_Reduce(values.data(), nullptr, count, MPI_INT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
#endif
}

std::int64_t BatchRanks::largest(std::int64_t value) {
  std::int64_t result = value;
#ifdef VITREL_HAVE_MPI
  if (size_ > 1) MPI_Allreduce(&value, &result, 1, MPI_INT64_T, MPI_MAX, MPI_COMM_WORLD);
#endif
  return result;
}

void BatchRanks::sum_rows_to_root(std::vector<std::vector<std::int64_t>>& rows) {
  if (size_ == 1) return;
  std::int64_t longest = 0;
  for (const auto& row : rows) longest = std::max<std::int64_t>(longest, static_cast<std::int64_t>(row.size()));
  // Rows may differ in length between ranks, so all agree on one width, and shorter rows are
  // padded with zeros to let the sum line up.
  const std::size_t width = static_cast<std::size_t>(largest(longest));
  if (width == 0) return;
  std::vector<std::int64_t> flat(rows.size() * width, 0);
  for (std::size_t r = 0; r < rows.size(); ++r) std::copy(rows[r].begin(), rows[r].end(), flat.begin() + r * width);
  sum_to_root(flat);
  if (rank_ != 0) return;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A summed row 4, 0, 2, 0, 0 is cut to length 3; a row of zeros keeps one element.
    std::size_t length = width;
    while (length > 1 && flat[r * width + length - 1] == 0) --length;
    rows[r].assign(flat.begin() + r * width, flat.begin() + r * width + std::max<std::size_t>(length, 1));
  }
}

int BatchRanks::first_failure(bool failed) {
  // `size_` stands for "no failure": it is above any rank, so the minimum finds the lowest failed
  // rank.
  int first = failed ? rank_ : size_;
#ifdef VITREL_HAVE_MPI
  if (size_ > 1) {
    const int mine = first;
    MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  }
#endif
  return first < size_ ? first : -1;
}

void BatchRanks::abort(int code) {
#ifdef VITREL_HAVE_MPI
  if (size_ > 1) MPI_Abort(MPI_COMM_WORLD, code);
#endif
  std::exit(code);
}

}  // namespace vitrel::cli
