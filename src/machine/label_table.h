#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace stackrun {

/// A label name: its three bytes packed little-end first, so "abc" is 'a' | 'b' << 8 | 'c' << 16.
using LabelName = uint32_t;

inline LabelName MakeLabelName(const uint8_t* bytes) {
  return static_cast<LabelName>(bytes[0]) | static_cast<LabelName>(bytes[1]) << 8 |
         static_cast<LabelName>(bytes[2]) << 16;
}

/// The label definitions of a program, looked up by name in constant time. Of several
/// definitions with one name the first added wins.
class LabelTable {
 public:
  static constexpr int64_t kNotFound = -1;

  void Add(LabelName name, int64_t position);

  /// A read-only view for the run loop, which keeps it in registers; valid until the next Add.
  struct View {
    const uint64_t* slots;
    uint64_t mask;
    int64_t Find(LabelName name) const {
      if (slots == nullptr) return kNotFound;
      for (uint64_t i = Hash(name, mask);; i = (i + 1) & mask) {
        uint64_t slot = slots[i];
        if (slot == kEmpty) return kNotFound;
        if ((slot >> kPositionBits) == name) return static_cast<int64_t>(slot & kPositionMask);
      }
    }
  };
  View view() const { return {slots_.empty() ? nullptr : slots_.data(), mask_}; }
  /// The position of the first definition of |name|, or kNotFound.
  int64_t Find(LabelName name) const { return view().Find(name); }

 private:
  // A slot packs the 24-bit name above a 40-bit position; positions stay below 2^40 since the
  // code buffer never reaches a terabyte.
  static constexpr int kPositionBits = 40;
  static constexpr uint64_t kPositionMask = (uint64_t{1} << kPositionBits) - 1;
  static constexpr uint64_t kEmpty = ~uint64_t{0};

  static uint64_t Hash(LabelName name, uint64_t mask) {
    return (static_cast<uint64_t>(name) * 0x9E3779B97F4A7C15ull >> 32) & mask;
  }
  void Rehash(size_t slotCount);

  std::vector<uint64_t> slots_;
  uint64_t mask_ = 0;
  int64_t distinct_ = 0;
};

}  // namespace stackrun
