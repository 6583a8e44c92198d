#pragma once

#include <cstdint>
#include <vector>

#include "machine/machine.h"

namespace stackrun {

/// Where a run stops before it executes an instruction, one mark per program position. A stop
/// is checked where execution arrives, never where it resumes: the instruction execution resumed
/// at runs before any check.
class Breakpoints {
 public:
  /// Stop whenever execution arrives here.
  static constexpr uint8_t kAlways = 1;
  /// The last `_` of a label definition, where a jump lands: stop unless execution came through
  /// the definition itself.
  static constexpr uint8_t kOnLanding = 2;
  /// Where a run to a position goes: stop whenever execution arrives, as kAlways, for that
  /// run alone, which clears it again.
  static constexpr uint8_t kRunTo = 4;

  /// Forgets every mark; positions from 0 to |codeLength| - 1 may then be marked.
  void Reset(int64_t codeLength);
  /// Sets or clears |mark| at |position|; positions outside the program are ignored.
  void Set(int64_t position, uint8_t mark, bool on);
  void Clear();

  uint8_t At(int64_t position) const { return marks_[static_cast<size_t>(position)]; }
  /// Whether arriving at |at| from an instruction at |from| stops there.
  bool StopsAt(int64_t at, int64_t from) const {
    const uint8_t mark = At(at);
    return (mark & (kAlways | kRunTo)) || ((mark & kOnLanding) && from != at - 1);
  }
  bool empty() const { return count_ == 0; }
  int64_t size() const { return static_cast<int64_t>(marks_.size()); }
  /// Changes with every change of the marks.
  uint64_t version() const { return version_; }

 private:
  std::vector<uint8_t> marks_;
  int64_t count_ = 0;  ///< positions with a mark
  uint64_t version_ = 0;
};

/// The plain loop from m.ip, stopping at |breakpoints| with Signal::kBreakpoint (m.ip at the
/// breakpoint, the runs that ended before it finished): the reference for the fast engine's
/// stops. |observer|, when given, hears of every instruction and every run that ends.
Signal RunPlainWithBreakpoints(Machine& m, const Breakpoints& breakpoints,
                               RunObserver* observer = nullptr);

}  // namespace stackrun
