#pragma once
// A vector of trivially copyable values with room for N of them inline, so
// that the short per-face and per-iteration lists of the hull builder do not
// allocate in the common case.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace qchull {

template <class T, std::size_t N>
class SmallVec {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  SmallVec() = default;
  SmallVec(const SmallVec& o) { assign(o); }
  SmallVec& operator=(const SmallVec& o) {
    if (this != &o) {
      size_ = 0;
      assign(o);
    }
    return *this;
  }
  SmallVec(SmallVec&& o) noexcept { steal(o); }
  SmallVec& operator=(SmallVec&& o) noexcept {
    if (this != &o) {
      heap_.reset();
      steal(o);
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T* data() { return heap_ ? heap_.get() : inline_; }
  const T* data() const { return heap_ ? heap_.get() : inline_; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

  void push_back(const T& v) {
    if (size_ == capacity_) grow(capacity_ * 2);
    data()[size_++] = v;
  }
  void clear() { size_ = 0; }
  // Drops every element equal to v, keeping the order of the rest.
  void remove_all(const T& v) {
    T* d = data();
    size_ = static_cast<std::size_t>(std::remove(d, d + size_, v) - d);
  }
  // Releases heap storage (used when a face is retired).
  void release() {
    heap_.reset();
    capacity_ = N;
    size_ = 0;
  }

 private:
  void grow(std::size_t cap) {
    auto mem = std::make_unique_for_overwrite<T[]>(cap);
    std::memcpy(mem.get(), data(), size_ * sizeof(T));
    heap_ = std::move(mem);
    capacity_ = cap;
  }
  void assign(const SmallVec& o) {
    if (o.size_ > capacity_) grow(o.size_);
    std::memcpy(data(), o.data(), o.size_ * sizeof(T));
    size_ = o.size_;
  }
  void steal(SmallVec& o) {
    if (o.heap_) {
      heap_ = std::move(o.heap_);
      capacity_ = o.capacity_;
    } else {
      capacity_ = N;
      std::memcpy(inline_, o.inline_, o.size_ * sizeof(T));
    }
    size_ = o.size_;
    o.size_ = 0;
    o.capacity_ = N;
  }

  T inline_[N];
  std::unique_ptr<T[]> heap_;
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
};

}  // namespace qchull
