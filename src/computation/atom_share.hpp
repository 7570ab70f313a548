#pragma once
// One of `parts` shares of a loop over atoms, for processes that each take a
// share and sum their integer counts: together the shares visit every atom
// exactly once, so the summed counts equal those of the whole loop.
#include <algorithm>
#include <cmath>
#include <utility>

namespace vitrel::computation {

struct AtomShare {
  int part = 0;
  int parts = 1;
  bool valid() const { return parts >= 1 && part >= 0 && part < parts; }
};

// Atoms [first, last) of the share: contiguous blocks of about n / parts atoms
// (for loops whose atoms cost about the same).
inline std::pair<int, int> share_range(int n, const AtomShare& share) {
  auto start = [&](int k) {
    return k >= share.parts ? n : static_cast<int>(static_cast<long long>(n) * k / share.parts);
  };
  return {start(share.part), std::max(start(share.part), start(share.part + 1))};
}

// For loops whose cost per atom grows along the order (each pair counted from
// its later atom): the share takes every parts-th block of `block` atoms,
// starting with block `part`, which evens out the work: dealt_blocks of them,
// the k-th holding atoms [first, last) = dealt_block(k).
inline int dealt_blocks(int n, int block, const AtomShare& share) {
  const int blocks = (n + block - 1) / block;
  return blocks > share.part ? (blocks - share.part + share.parts - 1) / share.parts : 0;
}
inline std::pair<int, int> dealt_block(int n, int block, const AtomShare& share, int k) {
  const long long first = (static_cast<long long>(share.part) + static_cast<long long>(k) * share.parts) * block;
  return {static_cast<int>(first), static_cast<int>(std::min<long long>(n, first + block))};
}

}  // namespace vitrel::computation
