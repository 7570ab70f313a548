#pragma once
// A value computed on first use that several threads may ask for at once: the
// first caller computes it under a lock (the others wait), later callers read it
// without one. Copies take the value, computed or not. Only non-const calls
// (reset, set, the mutable access) change a computed value, so a reference
// handed out by `get` stays valid until the owner is changed.
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>

namespace vitrel::util {

template <class T>
class Lazy {
 public:
  Lazy() = default;
  Lazy(const Lazy& other) {
    std::lock_guard lock(other.mutex_);
    value_ = other.value_;
    ready_.store(other.ready_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  }
  Lazy& operator=(const Lazy& other) {
    if (this != &other) {
      Lazy copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  Lazy(Lazy&& other) noexcept
      : value_(std::move(other.value_)), ready_(other.ready_.load(std::memory_order_relaxed)) {
    other.reset();
  }
  Lazy& operator=(Lazy&& other) noexcept {
    if (this != &other) {
      value_ = std::move(other.value_);
      ready_.store(other.ready_.load(std::memory_order_relaxed), std::memory_order_relaxed);
      other.reset();
    }
    return *this;
  }

  // The value; `compute()` runs on the first call. When it throws, nothing is
  // kept and the next call tries again.
  template <class Compute>
  const T& get(Compute&& compute) const {
    if (ready_.load(std::memory_order_acquire)) return *value_;
    std::lock_guard lock(mutex_);
    if (!ready_.load(std::memory_order_relaxed)) {
      value_.emplace(std::forward<Compute>(compute)());
      ready_.store(true, std::memory_order_release);
    }
    return *value_;
  }
  bool ready() const { return ready_.load(std::memory_order_acquire); }

  // Changes for the owner alone: no other thread may use the object meanwhile.
  void reset() {
    value_.reset();
    ready_.store(false, std::memory_order_relaxed);
  }
  void set(T value) {
    value_ = std::move(value);
    ready_.store(true, std::memory_order_release);
  }
  // The computed value for changing it in place, or null.
  T* mutable_value() { return ready() ? &*value_ : nullptr; }

 private:
  mutable std::mutex mutex_;
  mutable std::optional<T> value_;
  mutable std::atomic<bool> ready_{false};
};

// A flag that const readers on several threads may set: copies take its value.
class SharedFlag {
 public:
  SharedFlag(bool value = false) : value_(value) {}  // NOLINT: used like a bool
  SharedFlag(const SharedFlag& other) : value_(other.value_.load(std::memory_order_relaxed)) {}
  SharedFlag& operator=(const SharedFlag& other) {
    value_.store(other.value_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  SharedFlag& operator=(bool value) {
    value_.store(value, std::memory_order_relaxed);
    return *this;
  }
  operator bool() const { return value_.load(std::memory_order_relaxed); }  // NOLINT: used like a bool
  void set(bool value) const { value_.store(value, std::memory_order_relaxed); }

 private:
  mutable std::atomic<bool> value_;
};

}  // namespace vitrel::util
