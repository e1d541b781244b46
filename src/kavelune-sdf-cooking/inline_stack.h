#pragma once
// A stack whose first N entries live inside the object: a traversal that
// stays shallow never touches the heap; a deeper one spills to a vector.

#include <array>
#include <cstddef>
#include <vector>

namespace kavelune_sdf_cooking {

template <class T, std::size_t N>
class InlineStack {
 public:
  void push(const T& v) {
    if (size_ < N) {
      inline_[size_] = v;
    } else {
      spill_.push_back(v);
    }
    ++size_;
  }
  // The stack must not be empty.
  T pop() {
    --size_;
    if (size_ < N) return inline_[size_];
    T v = spill_.back();
    spill_.pop_back();
    return v;
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  std::array<T, N> inline_{};
  std::vector<T> spill_;
  std::size_t size_ = 0;
};

}  // namespace kavelune_sdf_cooking
