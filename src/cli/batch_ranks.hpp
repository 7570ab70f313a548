#pragma once
// The processes one batch run is shared among: the ranks of an MPI run when
// vitrel-cli was started by mpirun (and built with MPI), else this process
// alone.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vitrel::cli {

class BatchRanks {
 public:
  BatchRanks();   // joins the MPI run when there is one
  ~BatchRanks();  // leaves it
  BatchRanks(const BatchRanks&) = delete;
  BatchRanks& operator=(const BatchRanks&) = delete;

  int rank() const { return rank_; }
  int size() const { return size_; }
  void barrier();
  // On rank 0 every rank's text in rank order; elsewhere nothing.
  std::vector<std::string> gather(const std::string& text);
  // Sums every rank's `values` into rank 0's (the same length on every rank);
  // the other ranks' values are left as they were.
  void sum_to_root(std::span<std::int64_t> values);
  // Rows of counts of any lengths (the same number of rows on every rank):
  // rank 0 gets the sums, each row as long as its last non-zero sum + 1 (at
  // least 1); the other ranks' rows are left as they were.
  void sum_rows_to_root(std::vector<std::vector<std::int64_t>>& rows);
  // The largest of every rank's `value`, on every rank.
  std::int64_t largest(std::int64_t value);
  // The lowest rank for which `failed` is true, on every rank; -1 when none.
  int first_failure(bool failed);
  // Ends every rank: one failing rank would leave the others waiting.
  [[noreturn]] void abort(int code);

 private:
  int rank_ = 0;
  int size_ = 1;
  bool joined_ = false;
};

}  // namespace vitrel::cli
