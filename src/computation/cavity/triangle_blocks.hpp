#pragma once
// Fixed blocks of doubles for triangles while they are being made, handed back
// and reused across the objects of one computation: growing one buffer per
// piece copied it at every doubling, and every copy and every fresh buffer
// cost the kernel new zeroed pages.
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "computation/cavity/grid.hpp"

namespace vitrel::cavity {

class TriangleBlocks {
 public:
  // Whole triangles of one kind (corners or normals), just under one huge page.
  static constexpr std::size_t block_doubles = 9 * 29127;
  using Block = std::unique_ptr<double[], FreeDeleter>;

  // At most `keep` blocks wait for reuse (64 MiB: enough for the many small
  // objects; more would only raise the peak memory beside the finished meshes).
  explicit TriangleBlocks(std::size_t keep = 32) : keep_(keep) {}

  Block take() {
    {
      const std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        Block block = std::move(free_.back());
        free_.pop_back();
        return block;
      }
    }
    // Not zeroed: every value is written before it is read.
    return Block(static_cast<double*>(allocate_huge_page()));
  }

  void give(Block block) {
    const std::lock_guard lock(mutex_);
    if (free_.size() < keep_) free_.push_back(std::move(block));
  }

 private:
  std::mutex mutex_;
  std::vector<Block> free_;
  std::size_t keep_;
};

}  // namespace vitrel::cavity
