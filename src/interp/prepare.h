#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "interp/breakpoints.h"
#include "interp/instructions.h"
#include "machine/machine.h"

namespace stackrun {

/// Which idioms of STACKRUN_PREPARED_OPERATIONS are prepared as one operation.
enum class Fusion : uint8_t {
  kNone,     ///< none: breakpoints may stand anywhere inside one
  kCounted,  ///< those whose steps the loop counts at once; landings and no-operations stay
  kFull,     ///< all, and landings past no-operations: nothing is counted
};

/// The program prepared for the fast loop. After the label pass the program bytes never change
/// (only the command tail does), so the operation at every position can be decided once, block
/// by block when execution first enters the block:
/// - ops[p] is the operation at p, a `-` and the byte after it decoded to their secondary
///   operation. Positions from codeLength on hold kOpTail, so the loop needs no end test while
///   it is inside the program.
/// - a constant whose second character lies in the program has its value in operands[p];
/// - a jump whose name lies in its block and is defined has its landing (see Landing) in
///   operands[p..p+3], little-endian. These four operand bytes belong to the jump: a constant
///   or jump among them decodes its operands live. A jump to an undefined name stays live, to
///   print its error line.
/// Breakpoints are operations too, laid over the prepared ones (see SetBreakpoints), so that a
/// breakpoint costs nothing where execution does not arrive.
class PreparedProgram {
 public:
  static constexpr int kBlockBits = 12;

  PreparedProgram(const Machine& m, Fusion fusion);

  const uint8_t* ops() const { return ops_.get(); }
  const uint8_t* operands() const { return operands_.get(); }
  /// Prepares the block that holds |position|.
  void PrepareBlockAt(int64_t position);
  /// Where a taken jump to the label defined at |label| continues: the last `_` of the
  /// definition (label + 3); with every idiom, where nothing is counted, past it and the
  /// no-operations after it (at most kMaxSkip), which do nothing.
  int64_t Landing(int64_t label) const;

  /// Replaces the breakpoints laid before: kOpBreakpoint at every position |breakpoints|
  /// marks, and kOpPassLanding on the `_` before a landing, so that execution falling through
  /// a definition passes its landing. Their blocks are prepared at once. Only for a program
  /// prepared without idioms, which could cover a breakpoint.
  void SetBreakpoints(const Breakpoints& breakpoints);
  /// Takes away every breakpoint.
  void ClearBreakpoints();
  /// The operation that a kOpBreakpoint at |position| stands in place of.
  Op Under(int64_t position) const;

 private:
  /// The most no-operations that one skip passes; the rest run one by one.
  static constexpr int64_t kMaxSkip = 255;

  void Fuse(int64_t start, int64_t end);
  /// The number of no-operations from |position| on, at most kMaxSkip, in the program.
  int64_t NoOperationsFrom(int64_t position) const;
  /// n when the `/x` at p is the first of n that a `\n` runs right after them, all before
  /// |end|; otherwise 0.
  int64_t QueuedBefore(int64_t p, int64_t end) const;
  void Lay(int64_t position, Op op);

  /// A position's operation before a breakpoint was laid over it, in the order laid.
  struct Laid {
    int64_t position;
    uint8_t op;
  };

  const Machine& m_;
  Fusion fusion_;
  struct Free {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, Free> ops_;
  std::unique_ptr<uint8_t[]> operands_;
  std::vector<Laid> laid_;
  std::vector<Laid> under_;  ///< of each kOpBreakpoint, by position
};

/// The number of kOpTail entries after the program: enough for any position that execution
/// can reach, the end of the command tail included.
inline constexpr int64_t kOpsPadding = kTailSize + 4;

}  // namespace stackrun
