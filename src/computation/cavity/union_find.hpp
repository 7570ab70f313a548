#pragma once
// Union-find whose joins may run on several threads at once: a root is always
// linked below a smaller root, so every set ends with its smallest member as
// root whatever the order of the joins, and no cycle can form.
#include <atomic>
#include <numeric>
#include <utility>
#include <vector>

namespace vitrel::cavity {

class ConcurrentUnionFind {
 public:
  explicit ConcurrentUnionFind(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }

  std::size_t size() const { return parent_.size(); }

  int find(int x) {
    while (true) {
      int p = ref(x).load(std::memory_order_acquire);
      if (p == x) return x;
      const int grand = ref(p).load(std::memory_order_acquire);
      if (grand != p) ref(x).compare_exchange_weak(p, grand, std::memory_order_acq_rel);  // path halving
      x = grand;
    }
  }

  void unite(int a, int b) {
    while (true) {
      a = find(a);
      b = find(b);
      if (a == b) return;
      if (a > b) std::swap(a, b);
      int expected = b;
      if (ref(b).compare_exchange_strong(expected, a, std::memory_order_acq_rel)) return;
    }
  }

  // After the parallel joins: every entry holds its root.
  std::vector<int> roots() {
    for (std::size_t i = 0; i < parent_.size(); ++i) parent_[i] = find(static_cast<int>(i));
    return parent_;
  }

 private:
  std::atomic_ref<int> ref(int i) { return std::atomic_ref<int>(parent_[static_cast<std::size_t>(i)]); }
  std::vector<int> parent_;
};

}  // namespace vitrel::cavity
