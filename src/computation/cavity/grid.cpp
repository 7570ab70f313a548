#include "computation/cavity/grid.hpp"

#include <sys/mman.h>

#include <algorithm>

#include <tbb/parallel_for.h>

namespace vitrel::cavity {

namespace {
constexpr std::size_t huge_page = std::size_t{2} << 20;
}

void advise_huge_pages(void* data, std::size_t bytes) {
  // Only whole huge pages inside the range can be advised.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge_page - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void populate(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::size_t page = 4096;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
  if (end <= begin) return;
  // The kernel zeroes every page it maps: in stretches of whole huge pages,
  // each on its own thread, so that a mesh of a gigabyte is not mapped by one.
  constexpr std::size_t stretch = 16 * huge_page;
  const std::uintptr_t base = begin & ~(huge_page - 1);
  const std::size_t stretches = (end - base + stretch - 1) / stretch;
  tbb::parallel_for(std::size_t{0}, stretches, [&](std::size_t n) {
    const std::uintptr_t from = std::max<std::uintptr_t>(begin, base + n * stretch);
    const std::uintptr_t to = std::min<std::uintptr_t>(end, base + (n + 1) * stretch);
    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a hint: failure is harmless
  });
#else
  (void)data;
  (void)bytes;
#endif
}

void* allocate_large(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  void* p = nullptr;
  if (bytes >= 2 * huge_page) {
    const std::size_t rounded = (bytes + huge_page - 1) & ~(huge_page - 1);
    p = std::aligned_alloc(huge_page, rounded);
    if (p) advise_huge_pages(p, rounded);
  } else {
    p = std::malloc(bytes);
  }
  if (!p) throw std::bad_alloc();
  return p;
}

void* allocate_huge_page() {
  void* p = std::aligned_alloc(huge_page, huge_page);
  if (!p) throw std::bad_alloc();
  advise_huge_pages(p, huge_page);
  return p;
}

}  // namespace vitrel::cavity
