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

Grid3<std::int16_t> narrow_signed_marks(Grid3<std::int32_t>&& wide) {
  Grid3<std::int32_t> from = std::move(wide);
  wide.reset();
  Grid3<std::int16_t> to(from.dims());
  const std::size_t n = from.size();
  const std::int32_t* source = from.data();
  std::int16_t* target = to.data();
  // Slabs of whole huge pages of the source: each is converted on all threads,
  // then its pages are given back before the next one is touched.
  constexpr std::size_t slab = 32 * huge_page / sizeof(std::int32_t);
  const auto page_floor = [](std::uintptr_t a) { return a & ~(std::uintptr_t{4096} - 1); };
  for (std::size_t first = 0; first < n; first += slab) {
    const std::size_t last = std::min(n, first + slab);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(first, last, std::size_t{1} << 16),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i)
                          target[i] = static_cast<std::int16_t>(std::min(source[i], std::int32_t{1}));
                      });
    // Pages wholly before the slab's end (the last one may hold values still to read).
    // Never a page that starts before the buffer (a small one shares it with the heap).
    const auto begin = std::max(page_floor(reinterpret_cast<std::uintptr_t>(source + first)),
                                page_floor(reinterpret_cast<std::uintptr_t>(source) + 4095));
    const auto end = page_floor(reinterpret_cast<std::uintptr_t>(source + last));
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }
  return to;
}

void* allocate_huge_page() {
  void* p = std::aligned_alloc(huge_page, huge_page);
  if (!p) throw std::bad_alloc();
  advise_huge_pages(p, huge_page);
  return p;
}

}  // namespace vitrel::cavity
