#pragma once
// Integer grid points, boxes of grid points and dense 3-D grids indexed
// (x, y, z) with z fastest, the storage every cavity kernel works on.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace vitrel::cavity {

// A point of the integer grid (or a difference of two, e.g. a discrete lattice
// vector). Kept apart from Cartesian coordinates on purpose.
struct GridPoint {
  int x = 0, y = 0, z = 0;

  int& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
  int operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
  friend GridPoint operator+(GridPoint a, GridPoint b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
  friend GridPoint operator-(GridPoint a, GridPoint b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
  friend GridPoint operator-(GridPoint a) { return {-a.x, -a.y, -a.z}; }
  friend GridPoint operator*(int k, GridPoint a) { return {k * a.x, k * a.y, k * a.z}; }
  GridPoint& operator+=(GridPoint b) {
    x += b.x, y += b.y, z += b.z;
    return *this;
  }
  GridPoint& operator-=(GridPoint b) {
    x -= b.x, y -= b.y, z -= b.z;
    return *this;
  }
  friend bool operator==(GridPoint, GridPoint) = default;
};

inline std::int64_t squared_norm(GridPoint p) {
  return std::int64_t{p.x} * p.x + std::int64_t{p.y} * p.y + std::int64_t{p.z} * p.z;
}

// Grid points per axis.
using GridDims = std::array<int, 3>;

// An axis-aligned box of grid points: origin .. origin + size - 1 on each axis.
struct GridBox {
  GridPoint origin;
  GridPoint size;

  std::int64_t volume() const { return std::int64_t{size.x} * size.y * size.z; }
  GridPoint last() const { return {origin.x + size.x - 1, origin.y + size.y - 1, origin.z + size.z - 1}; }
  bool contains(GridPoint p) const {
    return p.x >= origin.x && p.x < origin.x + size.x && p.y >= origin.y && p.y < origin.y + size.y &&
           p.z >= origin.z && p.z < origin.z + size.z;
  }
  friend bool operator==(const GridBox&, const GridBox&) = default;
};

// Boxes whose index ranges overlap or meet on every axis: they share a face,
// an edge, a corner or points.
inline bool is_neighboring(const GridBox& a, const GridBox& b) {
  for (int k = 0; k < 3; ++k)
    if (!(b.origin[k] - a.size[k] <= a.origin[k] && a.origin[k] <= b.origin[k] + b.size[k])) return false;
  return true;
}

// Large buffers are backed by huge pages where the system allows it: first
// touches of a grid of 10^9 points would otherwise cost a page fault per 4 KiB.
void advise_huge_pages(void* data, std::size_t bytes);
void* allocate_large(std::size_t bytes);
// Maps the pages of a buffer that is about to be written in one call: a fault
// per 4 KiB page costs far more (most of all in a virtual machine).
void populate(void* data, std::size_t bytes);
// One huge page (2 MiB, aligned), to be freed with std::free.
void* allocate_huge_page();

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// A dense grid of `T`, x slowest and z fastest. The storage is not initialised
// unless a fill value is given (filled in parallel, which also spreads the
// pages over the threads that will use them).
template <typename T>
class Grid3 {
 public:
  Grid3() = default;
  explicit Grid3(GridDims dims) : dims_(dims), data_(static_cast<T*>(allocate_large(count(dims) * sizeof(T)))) {
    static_assert(std::is_trivial_v<T>);
  }
  Grid3(GridDims dims, T value) : Grid3(dims) { fill(value); }
  Grid3(Grid3&&) noexcept = default;
  Grid3& operator=(Grid3&&) noexcept = default;

  const GridDims& dims() const { return dims_; }
  std::size_t size() const { return count(dims_); }
  bool empty() const { return data_ == nullptr; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }

  std::size_t index(int x, int y, int z) const {
    return (static_cast<std::size_t>(x) * static_cast<std::size_t>(dims_[1]) + static_cast<std::size_t>(y)) *
               static_cast<std::size_t>(dims_[2]) +
           static_cast<std::size_t>(z);
  }
  std::size_t index(GridPoint p) const { return index(p.x, p.y, p.z); }
  GridPoint point(std::size_t index) const {
    const auto dz = static_cast<std::size_t>(dims_[2]), dy = static_cast<std::size_t>(dims_[1]);
    return {static_cast<int>(index / (dy * dz)), static_cast<int>(index / dz % dy), static_cast<int>(index % dz)};
  }
  bool contains(GridPoint p) const {
    return p.x >= 0 && p.x < dims_[0] && p.y >= 0 && p.y < dims_[1] && p.z >= 0 && p.z < dims_[2];
  }

  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& operator()(int x, int y, int z) { return data_[index(x, y, z)]; }
  const T& operator()(int x, int y, int z) const { return data_[index(x, y, z)]; }
  T& operator()(GridPoint p) { return data_[index(p)]; }
  const T& operator()(GridPoint p) const { return data_[index(p)]; }
  // Start of the z row at (x, y).
  T* row(int x, int y) { return data_.get() + index(x, y, 0); }
  const T* row(int x, int y) const { return data_.get() + index(x, y, 0); }

  void fill(T value) {
    T* base = data_.get();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size(), std::size_t{1} << 20),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i) base[i] = value;
                      });
  }
  Grid3 clone() const {
    Grid3 copy(dims_);
    const T* from = data_.get();
    T* to = copy.data();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, size(), std::size_t{1} << 20),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i) to[i] = from[i];
                      });
    return copy;
  }
  void reset() {
    data_.reset();
    dims_ = {0, 0, 0};
  }

 private:
  static std::size_t count(const GridDims& d) {
    if (d[0] < 0 || d[1] < 0 || d[2] < 0) throw std::invalid_argument("negative grid size");
    return static_cast<std::size_t>(d[0]) * static_cast<std::size_t>(d[1]) * static_cast<std::size_t>(d[2]);
  }

  GridDims dims_{0, 0, 0};
  std::unique_ptr<T[], FreeDeleter> data_;
};

// The 16-bit copy of a grid whose values all lie in [-32768, 32767] after
// positive values are clamped to 1 (only their sign is kept). The wide grid is
// used up and released slab by slab as it is read, so both never reside at once.
Grid3<std::int16_t> narrow_signed_marks(Grid3<std::int32_t>&& wide);

}  // namespace vitrel::cavity
