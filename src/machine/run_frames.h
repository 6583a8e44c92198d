#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>

namespace stackrun {

/// A command run under way: it ends once its position reaches |end|, and the run or main loop
/// that started it then continues at |resume|, two positions after its `\`.
struct RunFrame {
  int64_t end;
  int64_t resume;
};
static_assert(std::is_trivially_copyable_v<RunFrame>, "frames move with realloc");

/// The command runs under way, innermost last. A vector whose storage the fast loop uses up to
/// its capacity: SetSize changes the size without writing or walking the frames, so that
/// entering and leaving the loop costs nothing however deep the runs are.
class RunFrames {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  size_t capacity() const { return capacity_; }
  RunFrame* data() { return frames_.get(); }
  const RunFrame* data() const { return frames_.get(); }
  RunFrame& operator[](size_t i) { return frames_.get()[i]; }
  const RunFrame& operator[](size_t i) const { return frames_.get()[i]; }
  RunFrame& back() { return frames_.get()[size_ - 1]; }
  const RunFrame& back() const { return frames_.get()[size_ - 1]; }
  const RunFrame* begin() const { return data(); }
  const RunFrame* end() const { return data() + size_; }
  auto rbegin() const { return std::make_reverse_iterator(end()); }
  auto rend() const { return std::make_reverse_iterator(begin()); }

  void push_back(const RunFrame& frame) {
    if (size_ == capacity_) reserve(capacity_ < 16 ? 16 : capacity_ * 2);
    frames_.get()[size_++] = frame;
  }
  void pop_back() { --size_; }
  void clear() { size_ = 0; }

  /// Makes room for |count| frames; throws std::bad_alloc when memory runs out. The frames
  /// grow with realloc, which can move a large block without copying it.
  void reserve(size_t count) {
    if (count <= capacity_) return;
    if (count > SIZE_MAX / sizeof(RunFrame)) throw std::bad_alloc();
    void* grown = std::realloc(frames_.get(), count * sizeof(RunFrame));  // new frames unwritten
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(frames_.release());
    frames_.reset(static_cast<RunFrame*>(grown));
    capacity_ = count;
  }
  /// The first |size| frames, at most capacity(), hold the runs; frames beyond the old size
  /// must have been written through data().
  void SetSize(size_t size) { size_ = size; }

 private:
  struct Free {
    void operator()(RunFrame* frames) const { std::free(frames); }
  };
  std::unique_ptr<RunFrame, Free> frames_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace stackrun
