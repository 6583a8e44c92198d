// The fast run loop. It executes the same instructions as the handlers, byte for byte the same,
// over the prepared form of the program (see prepare.h), with the hot state in locals: the
// position, both stacks as pointer triples, the code buffer and the label view. Dispatch is
// threaded (one indirect jump at the end of every instruction) unless STACKRUN_COMPUTED_GOTO
// is 0, which uses a switch instead.
//
// Command runs need no end test inside the program: a run ends once its position reaches
// codeLength + N, which lies at or past the end of the program. Every position from codeLength
// on holds kOpTail, which executes the command that stands there from its live bytes while the
// position lies before the end of the innermost run, and otherwise carries out the end test of
// the runs under way.
#include "interp/fast_run.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "console/console.h"
#include "interp/dispatch.h"
#include "interp/instructions.h"
#include "interp/labels.h"
#include "interp/messages.h"
#include "interp/prepare.h"

#ifndef STACKRUN_COMPUTED_GOTO
#define STACKRUN_COMPUTED_GOTO 1
#endif

namespace stackrun {

namespace {

[[gnu::noinline, gnu::cold]] void GrowStack(ByteStack& stack) { stack.Reserve(stack.size() + 1); }

static_assert(std::endian::native == std::endian::little, "label names are read as one word");

#define STACKRUN_INLINE [[gnu::always_inline]] inline

/// A stack as the loop keeps it: [base, top) holds the bytes, limit ends the storage. Every
/// function that takes one is inlined, so that the three pointers stay in registers.
struct StackView {
  uint8_t* base;
  uint8_t* top;
  uint8_t* limit;

  STACKRUN_INLINE void Load(ByteStack& stack) {
    base = stack.mutable_data();
    top = base + stack.size();
    limit = base + stack.capacity();
  }
  STACKRUN_INLINE void Save(ByteStack& stack) const { stack.SetSize(top - base); }
  STACKRUN_INLINE int64_t size() const { return top - base; }
  STACKRUN_INLINE uint8_t Pop() { return top > base ? *--top : 0; }
  /// An empty stack reads the zero that ByteStack keeps below its bottom.
  STACKRUN_INLINE uint8_t Top() const { return top[-1]; }
  STACKRUN_INLINE void Push(ByteStack& stack, uint8_t value) {
    if (top == limit) [[unlikely]] {
      Save(stack);
      GrowStack(stack);
      Load(stack);
    }
    *top++ = value;
  }
  /// Pushes |first|, then |second|, with one test for room.
  STACKRUN_INLINE void PushTwo(ByteStack& stack, uint8_t first, uint8_t second) {
    if (limit - top < 2) [[unlikely]] {
      Push(stack, first);
      Push(stack, second);
      return;
    }
    top[0] = first;
    top[1] = second;
    top += 2;
  }
};

// ... z y x -> ... y x z
STACKRUN_INLINE void RotateTop(StackView& s, ByteStack& stack) {
  if (s.size() >= 3) {
    uint8_t z = s.top[-3];
    s.top[-3] = s.top[-2];
    s.top[-2] = s.top[-1];
    s.top[-1] = z;
    return;
  }
  uint8_t x = s.Pop(), y = s.Pop(), z = s.Pop();
  s.Push(stack, y);
  s.Push(stack, x);
  s.Push(stack, z);
}

/// The block swap of the two top blocks of |n| bytes; false when the stack is too small.
STACKRUN_INLINE bool SwapTop(StackView& s, int64_t n) {
  if (s.size() < 2 * n) return false;
  // Byte i of the lower block and byte i of the upper one exchange places; n is at most 15,
  // too few bytes for a call to a copy routine to pay off.
  uint8_t* lower = s.top - 2 * n;
  for (int64_t i = 0; i < n; ++i) std::swap(lower[i], lower[n + i]);
  return true;
}

/// Stores the |n| bytes below |from| at |to|, the nearest first; n is at most 15. Unrolled,
/// since runs are short and a loop costs more than the copy.
// clang-format off
STACKRUN_INLINE void CopyReversed(uint8_t* to, const uint8_t* from, int64_t n) {
  switch (n) {
#define STACKRUN_COPY(i) case i + 1: to[i] = from[-1 - i]; [[fallthrough]];
    STACKRUN_COPY(14) STACKRUN_COPY(13) STACKRUN_COPY(12) STACKRUN_COPY(11) STACKRUN_COPY(10)
    STACKRUN_COPY(9) STACKRUN_COPY(8) STACKRUN_COPY(7) STACKRUN_COPY(6) STACKRUN_COPY(5)
    STACKRUN_COPY(4) STACKRUN_COPY(3) STACKRUN_COPY(2) STACKRUN_COPY(1) STACKRUN_COPY(0)
#undef STACKRUN_COPY
    default: break;
  }
}
// clang-format on

/// Stores the commands that `/x` pushed at |from|, |from| - 2, ... at |to|, the one pushed last
/// first: the n commands of a run queued right before it. n is at most 15.
// clang-format off
STACKRUN_INLINE void CopyQueued(uint8_t* to, const uint8_t* from, int64_t n) {
  switch (n) {
#define STACKRUN_COPY(i) case i + 1: to[i] = from[-2 * (i)]; [[fallthrough]];
    STACKRUN_COPY(14) STACKRUN_COPY(13) STACKRUN_COPY(12) STACKRUN_COPY(11) STACKRUN_COPY(10)
    STACKRUN_COPY(9) STACKRUN_COPY(8) STACKRUN_COPY(7) STACKRUN_COPY(6) STACKRUN_COPY(5)
    STACKRUN_COPY(4) STACKRUN_COPY(3) STACKRUN_COPY(2) STACKRUN_COPY(1) STACKRUN_COPY(0)
#undef STACKRUN_COPY
    default: break;
  }
}
// clang-format on

/// The command runs under way, kept in locals: [base, top) are the frames, innermost last.
/// They live in m.runs, whose storage the loop uses up to its capacity; its size is set when
/// the loop leaves. Below stop another run may start at once: stop is the end of the storage,
/// or the deepest nesting allowed when that comes first, so one test before a run starts finds
/// both a run nested too deeply and storage to grow.
struct FrameStack {
  RunFrame* base;
  RunFrame* top;
  RunFrame* stop;

  STACKRUN_INLINE void Load(RunFrames& runs, int64_t depth, int64_t maxDepth) {
    runs.reserve(64);
    base = runs.data();
    top = base + depth;
    stop = base + std::clamp<int64_t>(maxDepth, 0, static_cast<int64_t>(runs.capacity()));
  }
  STACKRUN_INLINE int64_t depth() const { return top - base; }
};

/// The frames with room for one more run, which their storage lacks.
[[gnu::noinline, gnu::cold]] FrameStack GrownFrames(RunFrames& runs, int64_t depth,
                                                    int64_t maxDepth) {
  runs.SetSize(static_cast<size_t>(depth));
  runs.reserve(runs.capacity() * 2);
  FrameStack frames;
  frames.Load(runs, depth, maxDepth);
  return frames;
}

// Dispatch. Each operation's body is written once, under VM_CASE(Name), and reached by VM_JUMP.
// With computed goto every body ends in its own indirect jump through kLabels; otherwise the
// bodies are the cases of one switch, entered again from its head. kLabels is built from the
// instruction lists in the order of the Op enumeration, so the two cannot disagree; a body that
// is missing is an undefined label, or with the switch an enumerator without a case.
#if STACKRUN_COMPUTED_GOTO
#define VM_SWITCH(op)
#define VM_CASE(Name) L_##Name:
#define VM_JUMP(op) goto* jumpTable[op]
#else
#define VM_SWITCH(op) \
  dispatch:           \
  switch (op)
#define VM_CASE(Name) case kOp##Name:
#define VM_JUMP(op)  \
  do {               \
    selected = (op); \
    goto dispatch;   \
  } while (0)
#endif

template <bool kCounted>
Signal RunPrepared(Machine& m, PreparedProgram& prepared) {
  uint8_t* const code = m.code.data();
  const uint8_t* const ops = prepared.ops();
  const uint8_t* const operands = prepared.operands();
  const int64_t codeLength = m.codeLength;
  const int64_t maxRunDepth = m.maxRunDepth;
  const LabelTable::View labels = m.labels.view();
  LabelName lastName = ~LabelName{0};           // the last name looked up live: never a 24-bit name
  int64_t lastLanding = LabelTable::kNotFound;  // its landing, kNotFound when undefined
  const uint8_t* const hex = kHexValue.data();
  int64_t budget = m.stepBudget;
  int64_t pos = m.ip;
  Signal stop = Signal::kNone;
  StackView p, s;
  p.Load(m.primary);
  s.Load(m.secondary);
  FrameStack frames;
  frames.Load(m.runs, static_cast<int64_t>(m.runs.size()), maxRunDepth);
  // Where the innermost run ends; with no run under way, the end of the program.
  int64_t runEnd = frames.depth() > 0 ? frames.top[-1].end : codeLength;

#if STACKRUN_COMPUTED_GOTO
#define STACKRUN_LABEL(Name, ...) &&L_##Name,
  static void* const kLabels[] = {STACKRUN_ALL_OPERATIONS(STACKRUN_LABEL)};
  static_assert(std::size(kLabels) == kOpCount);
#undef STACKRUN_LABEL
  // The table's address stays in a register for the whole loop. Left to itself, the compiler
  // computes it again before every dispatch: one host instruction more per instruction run.
  void* const* jumpTable = kLabels;
  asm("" : "+r"(jumpTable));
  // Instructions in the command tail are decoded live, from the bytes that stand there now.
  static const std::array<void*, 256> live = [] {
    std::array<void*, 256> labelOf{};
    for (int byte = 0; byte < 256; ++byte) labelOf[byte] = kLabels[kInstructionOf[byte]];
    return labelOf;
  }();
#define GOTO_LIVE() goto* live[code[pos]]
#else
  Op selected;
#define GOTO_LIVE() VM_JUMP(kInstructionOf[code[pos]])
#endif

// Continues with the prepared operation at pos. Counted, every operation is one executed
// instruction but kOpUnprepared, kOpBreakpoint (counted where it lets its operation run) and
// kOpTail (counted where it executes a command), which give their step back; with no step
// left, they still run (see spent_at_dispatch).
#define DISPATCH()                                         \
  do {                                                     \
    if (kCounted && budget-- == 0) goto spent_at_dispatch; \
    VM_JUMP(static_cast<Op>(ops[pos]));                    \
  } while (0)
// The step that DISPATCH took from an operation that is no instruction, given back.
#define NO_STEP()           \
  do {                      \
    if (kCounted) ++budget; \
  } while (0)
// Executes the operation that the breakpoint at pos stands in place of.
#define PASS_BREAKPOINT()                             \
  do {                                                \
    if (kCounted && budget-- == 0) goto out_of_steps; \
    VM_JUMP(prepared.Under(pos));                     \
  } while (0)
// Executes the instruction that stands at pos now (in the command tail).
#define EXECUTE_LIVE()                                \
  do {                                                \
    if (kCounted && budget-- == 0) goto out_of_steps; \
    GOTO_LIVE();                                      \
  } while (0)
// Moves past the bytes that operation Name covers and continues there.
#define NEXT(Name)              \
  do {                          \
    pos += OpLength(kOp##Name); \
    DISPATCH();                 \
  } while (0)
// Before a run starts, or an idiom that stands for one: |tooDeep| when no other run may start
// (the long way reports it), and otherwise the frames have room for one more.
#define ROOM_FOR_RUN(tooDeep)                                    \
  do {                                                           \
    if (frames.top >= frames.stop) [[unlikely]] {                \
      if (frames.depth() >= maxRunDepth) tooDeep;                \
      frames = GrownFrames(m.runs, frames.depth(), maxRunDepth); \
    }                                                            \
  } while (0)
// Starts the run of the `\` at pos, its n commands in the tail; ROOM_FOR_RUN has made room.
#define START_RUN(n)                                                   \
  do {                                                                 \
    runEnd = codeLength + (n);                                         \
    *frames.top++ = {runEnd, pos + OpLength(kOpCommandRun)};           \
    pos = codeLength; /* the first command runs before any end test */ \
    EXECUTE_LIVE();                                                    \
  } while (0)
// Counted, an idiom that stands for |steps| instructions (its dispatch counted one) runs as one
// only when the budget has room for them all; otherwise its first instruction, |unfused|, runs.
#define IDIOM_STEPS(steps, unfused)             \
  do {                                          \
    if (kCounted) {                             \
      if (budget < (steps)-1) VM_JUMP(unfused); \
      budget -= (steps)-1;                      \
    }                                           \
  } while (0)
// The two commands of a run of two go to the tail, the one pushed last first.
#define TAKE_TWO_COMMANDS()            \
  do {                                 \
    uint8_t* tail = code + codeLength; \
    if (s.size() >= 2) {               \
      tail[0] = s.top[-1];             \
      tail[1] = s.top[-2];             \
      s.top -= 2;                      \
    } else {                           \
      tail[0] = s.Pop();               \
      tail[1] = s.Pop();               \
    }                                  \
  } while (0)
// Before an error line: m.runs holds the runs under way, which say where the line belongs.
#define SYNC_RUNS() m.runs.SetSize(static_cast<size_t>(frames.depth()))
// After an error line: a console that failed stops the run, at the position after operation
// Name, as the plain loop leaves it.
#define STOP_ON_SIGNAL_AFTER(Name)   \
  do {                               \
    if (m.signal != Signal::kNone) { \
      pos += OpLength(kOp##Name);    \
      goto signalled;                \
    }                                \
  } while (0)
#define FAIL_AFTER(Name)        \
  do {                          \
    pos += OpLength(kOp##Name); \
    goto console_error;         \
  } while (0)
// Nor and the comparisons take two bytes, a from the top and b from below it, and leave one.
#define BINARY(Name, result) \
  do {                       \
    uint8_t a, b;            \
    if (p.size() >= 2) {     \
      a = p.top[-1];         \
      b = p.top[-2];         \
      --p.top;               \
    } else {                 \
      a = p.Pop();           \
      b = p.Pop();           \
      p.Push(m.primary, 0);  \
    }                        \
    p.top[-1] = (result);    \
    NEXT(Name);              \
  } while (0)
// The block swap of operation Name on the stack |view|, its count character at pos + |at|.
#define SWAP_BLOCKS(Name, view, at)              \
  do {                                           \
    if (!SwapTop(view, hex[code[pos + (at)]])) { \
      SYNC_RUNS();                               \
      ReportSwapRefused(m, pos);                 \
      STOP_ON_SIGNAL_AFTER(Name);                \
    }                                            \
    NEXT(Name);                                  \
  } while (0)
// A taken prepared jump at pos: its landing stands in its operands.
#define TAKE_JUMP()                          \
  do {                                       \
    uint32_t target;                         \
    std::memcpy(&target, operands + pos, 4); \
    pos = target;                            \
    DISPATCH();                              \
  } while (0)
// The compare-and-jump idioms: the jump's landing stands in the jump's operands. Not taken,
// execution goes on |skip| positions after the idiom.
#define JUMP_IF(Name, condition, jumpAt, skip)          \
  do {                                                  \
    if (!(condition)) {                                 \
      pos += OpLength(kOp##Name) + (skip);              \
      DISPATCH();                                       \
    }                                                   \
    uint32_t target;                                    \
    std::memcpy(&target, operands + pos + (jumpAt), 4); \
    pos = target;                                       \
    DISPATCH();                                         \
  } while (0)

  // Resumed inside the command tail, the instruction at pos runs before any end test, as in the
  // plain loop: a stop never leaves pos past the end of the run it is in, except right after
  // a `\0` starts, whose one command must still run.
  if (pos >= codeLength && frames.depth() > 0) EXECUTE_LIVE();
  // Resumed at a breakpoint, its instruction runs: a stop is where execution arrives.
  if (ops[pos] == kOpBreakpoint) PASS_BREAKPOINT();
  DISPATCH();

  // clang-format off
  VM_SWITCH(selected) {
  VM_CASE(NoOperation) NEXT(NoOperation);
  VM_CASE(NoOperations)
    IDIOM_STEPS(operands[pos], kOpNoOperation);
    pos += operands[pos];
    DISPATCH();
  VM_CASE(LabelMark) NEXT(LabelMark);

  VM_CASE(ConstantReady)
    p.Push(m.primary, operands[pos]);
    NEXT(ConstantReady);

  VM_CASE(PushConstant)
    p.Push(m.primary, ConstantAt(code + pos));
    NEXT(PushConstant);

  VM_CASE(Duplicate)
    p.Push(m.primary, p.Top());
    NEXT(Duplicate);

  VM_CASE(Delete)
    if (p.top > p.base) --p.top;
    NEXT(Delete);

  VM_CASE(Rotate)
    RotateTop(p, m.primary);
    NEXT(Rotate);

  VM_CASE(Nor) BINARY(Nor, (a | b) == 0);
  VM_CASE(CompareEqual) BINARY(CompareEqual, a == b);
  VM_CASE(CompareGreater) BINARY(CompareGreater, a > b);

  VM_CASE(BlockSwap) SWAP_BLOCKS(BlockSwap, p, 1);
  VM_CASE(ConditionalBlockSwap)
    if (p.Pop() == 0) NEXT(ConditionalBlockSwap);
    SWAP_BLOCKS(ConditionalBlockSwap, p, 1);

  VM_CASE(PushCommand)
    s.Push(m.secondary, code[pos + 1]);
    NEXT(PushCommand);

  VM_CASE(CommandRun) {
    ROOM_FOR_RUN({
      SYNC_RUNS();
      ReportTooDeep(m, pos);
      STOP_ON_SIGNAL_AFTER(CommandRun);
      NEXT(CommandRun);
    });
    const int64_t n = hex[code[pos + 1]];
    if (n == 2) VM_JUMP(kOpRunOfTwo);  // live in the tail, or with no count in the program
    uint8_t* tail = code + codeLength;
    if (s.size() >= n) {
      CopyReversed(tail, s.top, n);
      s.top -= n;
    } else {
      for (int64_t i = 0; i < n; ++i) tail[i] = s.Pop();
    }
    START_RUN(n);
  }

  // The commonest run: two commands. When the first is a constant digit, the constant covers
  // the whole run, which ends right after it, so it needs no frame; counted, it is one more
  // step. A run that may not start goes the long way, which reports it.
  VM_CASE(RunOfTwo) {
    ROOM_FOR_RUN(VM_JUMP(kOpCommandRun));
    TAKE_TWO_COMMANDS();
    if (kInstructionOf[code[codeLength]] == kOpPushConstant && (!kCounted || budget > 0)) {
      if (kCounted) --budget;
      p.Push(m.primary, ConstantAt(code + codeLength));
      NEXT(RunOfTwo);
    }
    START_RUN(2);
  }
  // With a ready jump after it: the jump tests the run's constant without pushing it. Counted,
  // the run, its constant and the jump are three steps.
  VM_CASE(RunOfTwoJump) {
    ROOM_FOR_RUN(VM_JUMP(kOpCommandRun));
    if (kCounted && budget < 2) VM_JUMP(kOpRunOfTwo);  // no room for the constant and the jump
    TAKE_TWO_COMMANDS();
    if (kInstructionOf[code[codeLength]] == kOpPushConstant) {
      if (kCounted) budget -= 2;
      pos += OpLength(kOpRunOfTwoJump);
      if (ConstantAt(code + codeLength) == 0) NEXT(JumpReady);
      TAKE_JUMP();
    }
    START_RUN(2);
  }

  // Live: the operation character stands in the command tail. Not a step of its own.
  VM_CASE(SecondaryPrefix) VM_JUMP(kSecondaryOf[code[pos + 1]]);

  VM_CASE(InvalidOperand)
    SYNC_RUNS();
    ReportInvalidOperand(m, pos, code[pos + 1]);
    STOP_ON_SIGNAL_AFTER(InvalidOperand);
    NEXT(InvalidOperand);

  VM_CASE(SecondaryDuplicate)
    s.Push(m.secondary, s.Top());
    NEXT(SecondaryDuplicate);

  VM_CASE(SecondaryRotate)
    RotateTop(s, m.secondary);
    NEXT(SecondaryRotate);

  VM_CASE(SecondaryDelete)
    if (s.top > s.base) --s.top;
    NEXT(SecondaryDelete);

  VM_CASE(SecondaryPairPush)
    s.PushTwo(m.secondary, code[pos + 1], code[pos + 2]);
    NEXT(SecondaryPairPush);

  VM_CASE(SecondaryBlockSwap) SWAP_BLOCKS(SecondaryBlockSwap, s, 2);
  VM_CASE(SecondaryConditionalBlockSwap)
    if (s.Pop() == 0) NEXT(SecondaryConditionalBlockSwap);
    SWAP_BLOCKS(SecondaryConditionalBlockSwap, s, 2);

  VM_CASE(JumpReady)
    if (p.Pop() == 0) NEXT(JumpReady);
    TAKE_JUMP();

  VM_CASE(ConstantJump)
    IDIOM_STEPS(2, kOpConstantReady);
    pos += OpLength(kOpConstantReady);
    TAKE_JUMP();

  VM_CASE(ConstantWrite) {  // the byte goes out without passing the stack
    IDIOM_STEPS(2, kOpConstantReady);
    const uint8_t byte = operands[pos];
    if (!WriteByte(m, byte)) [[unlikely]] {
      pos += OpLength(kOpConstantReady);
      FAIL_AFTER(WriteCharacter);
    }
    NEXT(ConstantWrite);
  }

  VM_CASE(Jump) {
    uint32_t word;
    std::memcpy(&word, code + pos, 4);  // the `^` and the three name bytes
    if (p.Pop() == 0) NEXT(Jump);
    if ((word >> 8) != lastName) {  // commands tend to jump to the same label again and again
      lastName = word >> 8;
      const int64_t label = labels.Find(lastName);
      lastLanding = label == LabelTable::kNotFound ? label : prepared.Landing(label);
    }
    if (lastLanding == LabelTable::kNotFound) [[unlikely]] {
      SYNC_RUNS();
      pos = FindLabel(m, pos, word >> 8) + 3;  // prints the undefined-label line and gives 0
      if (m.signal != Signal::kNone) goto signalled;
      DISPATCH();
    }
    pos = lastLanding;
    DISPATCH();
  }

  VM_CASE(DupJump)
    IDIOM_STEPS(2, kOpDuplicate);
    JUMP_IF(DupJump, p.Top() != 0, 1, 0);
  VM_CASE(DupConstantGreaterJump)
    IDIOM_STEPS(4, kOpDuplicate);
    JUMP_IF(DupConstantGreaterJump, operands[pos + 1] > p.Top(), 4, 0);
  VM_CASE(DupConstantEqualJump)
    IDIOM_STEPS(4, kOpDuplicate);
    JUMP_IF(DupConstantEqualJump, operands[pos + 1] == p.Top(), 4, 0);
  // The no-operations after them, as many as the operand byte of the `+` says; prepared only
  // where nothing is counted.
  VM_CASE(DupJumpSkip) JUMP_IF(DupJumpSkip, p.Top() != 0, 1, operands[pos]);
  VM_CASE(DupConstantGreaterJumpSkip)
    JUMP_IF(DupConstantGreaterJumpSkip, operands[pos + 1] > p.Top(), 4, operands[pos]);
  VM_CASE(DupConstantEqualJumpSkip)
    JUMP_IF(DupConstantEqualJumpSkip, operands[pos + 1] == p.Top(), 4, operands[pos]);

  // The run's two commands land in the tail, the one pushed last first, and that constant runs
  // with the other as its second character: its value stands in operands[pos]. A run that may
  // not start goes the long way, which reports it.
#define QUEUED_CONSTANT(Name, unfused, steps, last, other) \
  do {                                                     \
    ROOM_FOR_RUN(VM_JUMP(unfused));                        \
    IDIOM_STEPS(steps, unfused);                           \
    code[codeLength] = code[pos + (last)];                 \
    code[codeLength + 1] = code[pos + (other)];            \
    p.Push(m.primary, operands[pos]);                      \
    NEXT(Name);                                            \
  } while (0)
  VM_CASE(QueuedConstant) QUEUED_CONSTANT(QueuedConstant, kOpPushCommand, 4, 3, 1);
  VM_CASE(QueuedPairConstant) QUEUED_CONSTANT(QueuedPairConstant, kOpSecondaryPairPush, 3, 2, 1);
#undef QUEUED_CONSTANT

  // The n commands of the `/x` at pos, pos + 2, ... go to the tail, the one pushed last first,
  // and the run starts as the `\n` after them starts it. A run that may not start goes the
  // long way, which reports it.
  VM_CASE(QueuedRun) {
    ROOM_FOR_RUN(VM_JUMP(kOpPushCommand));
    const int64_t n = operands[pos];
    IDIOM_STEPS(n + 1, kOpPushCommand);  // the pushes and the `\`; the commands count as they run
    CopyQueued(code + codeLength, code + pos + 2 * n - 1, n);
    pos += 2 * n;  // the `\`
    START_RUN(n);
  }

  VM_CASE(WriteCharacter) {
    const uint8_t byte = p.Pop();
    if (!WriteByte(m, byte)) [[unlikely]]
      FAIL_AFTER(WriteCharacter);
    NEXT(WriteCharacter);
  }

  VM_CASE(WriteNumber)
    if (!WriteDecimal(m, p.Pop())) FAIL_AFTER(WriteNumber);
    NEXT(WriteNumber);

  VM_CASE(Quine)
    if (!m.console.WriteRaw("q#")) FAIL_AFTER(Quine);
    NEXT(Quine);

  VM_CASE(ReadCharacter)
    if (m.console.InputWaits()) [[unlikely]] {
      if (kCounted) ++budget;  // not executed: it runs again once there is input
      stop = Signal::kNeedInput;
      goto done;
    }
    p.Push(m.primary, ReadCharacterCode(m));
    NEXT(ReadCharacter);

  VM_CASE(Halt)
    pos += OpLength(kOpHalt);
    stop = Signal::kHalt;
    goto done;

  VM_CASE(Breakpoint)
    NO_STEP();
    stop = Signal::kBreakpoint;
    goto done;

  // The `_` before a landing, then the landing's own operation: no stop there.
  VM_CASE(PassLanding)
    ++pos;
    if (ops[pos] == kOpBreakpoint) PASS_BREAKPOINT();
    DISPATCH();

  VM_CASE(Tail)
    NO_STEP();
    if (pos < runEnd) EXECUTE_LIVE();  // a command of the innermost run
    // At or past the end of the innermost run, or of the program: the end test of the runs
    // under way, innermost first. A finished run resumes its starter, whose own end is then
    // tested as well.
    do {
      if (frames.top == frames.base) goto done;  // the end of the main loop
      --frames.top;
      pos = frames.top->resume;
      runEnd = frames.top == frames.base ? codeLength : frames.top[-1].end;
    } while (pos >= runEnd);
    DISPATCH();

  VM_CASE(Unprepared)
    NO_STEP();
    prepared.PrepareBlockAt(pos);
    DISPATCH();
  }
  // clang-format on

console_error:
  m.signal = Signal::kConsoleError;
signalled:
  stop = m.signal;
  goto done;

// The budget is spent (-1): an operation that is no instruction still runs, and gives the step
// back; an instruction does not.
spent_at_dispatch:
  if (kCounted && (ops[pos] == kOpUnprepared || ops[pos] >= kOpBreakpoint)) {
    VM_JUMP(static_cast<Op>(ops[pos]));
  }
out_of_steps:
  stop = Signal::kOutOfSteps;

done:
  p.Save(m.primary);
  s.Save(m.secondary);
  m.runs.SetSize(static_cast<size_t>(frames.depth()));
  m.ip = pos;
  m.stepBudget = budget;
  return stop;

#undef GOTO_LIVE
#undef DISPATCH
#undef NO_STEP
#undef PASS_BREAKPOINT
#undef EXECUTE_LIVE
#undef NEXT
#undef SYNC_RUNS
#undef STOP_ON_SIGNAL_AFTER
#undef FAIL_AFTER
#undef BINARY
#undef SWAP_BLOCKS
#undef JUMP_IF
#undef TAKE_JUMP
#undef START_RUN
#undef TAKE_TWO_COMMANDS
#undef IDIOM_STEPS
#undef ROOM_FOR_RUN
}

#undef VM_SWITCH
#undef VM_CASE
#undef VM_JUMP

}  // namespace

Signal RunFast(Machine& m) {
  FastEngine engine(m);
  return engine.Run();
}

FastEngine::FastEngine(Machine& m) : m_(m) {}
FastEngine::~FastEngine() = default;

void FastEngine::Prepare(Fusion fusion, const Breakpoints* breakpoints) {
  if (prepared_ == nullptr || fusion_ != fusion) {
    prepared_ = std::make_unique<PreparedProgram>(m_, fusion);
    fusion_ = fusion;
    laid_ = nullptr;
  }
  if (breakpoints == laid_ && (laid_ == nullptr || laid_->version() == laidVersion_)) return;
  if (breakpoints != nullptr) {
    prepared_->SetBreakpoints(*breakpoints);
    laidVersion_ = breakpoints->version();
  } else {
    prepared_->ClearBreakpoints();
  }
  laid_ = breakpoints;
}

Signal FastEngine::Run(const Breakpoints* breakpoints) {
  if (breakpoints != nullptr && breakpoints->empty()) breakpoints = nullptr;
  const bool counted = m_.stepBudget >= 0;
  // Idioms could cover a breakpoint, and uncounted jumps pass over the landing where a
  // breakpoint may stand: with breakpoints the loop counts, as good as without a budget.
  const Fusion fusion = breakpoints != nullptr ? Fusion::kNone
                        : counted              ? Fusion::kCounted
                                               : Fusion::kFull;
  Prepare(fusion, breakpoints);
  if (fusion == Fusion::kFull) return RunPrepared<false>(m_, *prepared_);
  if (counted) return RunPrepared<true>(m_, *prepared_);
  m_.stepBudget = INT64_MAX;
  const Signal stopped = RunPrepared<true>(m_, *prepared_);
  m_.stepBudget = -1;
  return stopped;
}

}  // namespace stackrun
