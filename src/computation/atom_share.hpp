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

// Atoms [first, last) of the share: contiguous blocks of about n / parts atoms.
inline std::pair<int, int> share_range(int n, const AtomShare& share) {
  auto start = [&](int k) {
    return k >= share.parts ? n : static_cast<int>(static_cast<long long>(n) * k / share.parts);
  };
  return {start(share.part), std::max(start(share.part), start(share.part + 1))};
}

}  // namespace vitrel::computation
