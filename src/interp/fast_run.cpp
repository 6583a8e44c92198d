// The fast run loop. It executes the same instructions as the handlers, byte for byte the same,
// over the prepared form of the program (see prepare.h), with the hot state in locals: the
// position, both stacks as pointer triples, the code buffer and the label view. Dispatch is
// threaded (one indirect jump at the end of every instruction) unless STACKRUN_COMPUTED_GOTO
// is 0, which uses a switch instead.
//
// Command runs need no end test inside the program: a run ends once its position reaches
// codeLength + N, which lies at or past the end of the program. Every position from codeLength
// on holds kOpTail, which carries out the end test of the runs under way and executes commands
// in the tail from their live bytes.
#include "interp/fast_run.h"

#include <bit>
#include <cstring>

#include "console/console.h"
#include "interp/dispatch.h"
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
  STACKRUN_INLINE uint8_t Top() const { return top > base ? top[-1] : 0; }
  STACKRUN_INLINE void Push(ByteStack& stack, uint8_t value) {
    if (top == limit) [[unlikely]] {
      Save(stack);
      GrowStack(stack);
      Load(stack);
    }
    *top++ = value;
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
  if (n == 0) return true;  // the stack may have no storage yet
  uint8_t saved[kTailCommands];
  std::memcpy(saved, s.top - 2 * n, static_cast<size_t>(n));
  std::memmove(s.top - 2 * n, s.top - n, static_cast<size_t>(n));
  std::memcpy(s.top - n, saved, static_cast<size_t>(n));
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

/// The command runs under way, kept in locals: [base, top) are the frames, innermost last.
/// They live in m.runs, whose size is kept at its capacity while the loop runs.
struct FrameStack {
  RunFrame* base;
  RunFrame* top;
  RunFrame* limit;

  STACKRUN_INLINE void Load(std::vector<RunFrame>& runs, size_t depth) {
    if (runs.size() < 64) runs.resize(64);
    runs.resize(runs.capacity());
    base = runs.data();
    top = base + depth;
    limit = base + runs.size();
  }
  STACKRUN_INLINE int64_t depth() const { return top - base; }
};

[[gnu::noinline, gnu::cold]] void GrowFrames(std::vector<RunFrame>& runs) {
  runs.resize(runs.size() * 2);
}

template <bool kCounted>
Signal Run(Machine& m, PreparedProgram& prepared) {
  uint8_t* const code = m.code.data();
  const uint8_t* const ops = prepared.ops();
  const uint8_t* const operands = prepared.operands();
  const int64_t codeLength = m.codeLength;
  const int64_t maxRunDepth = m.maxRunDepth;
  const LabelTable::View labels = m.labels.view();
  LabelName lastName = ~LabelName{0};  // the last name looked up live: never a 24-bit name
  int64_t lastLabel = LabelTable::kNotFound;
  const uint8_t* const hex = kHexValue.data();
  int64_t budget = m.stepBudget;
  int64_t pos = m.ip;
  Signal stop = Signal::kNone;
  StackView p, s;
  p.Load(m.primary);
  s.Load(m.secondary);
  FrameStack frames;
  frames.Load(m.runs, m.runs.size());
  // Where the innermost run ends; with no run under way, the end of the program.
  int64_t runEnd = frames.depth() > 0 ? frames.top[-1].end : codeLength;

  // A taken jump lands on the last `_` of the definition. Uncounted, the loop skips that
  // no-operation and goes straight to the instruction after it.
  constexpr int64_t kLanding = kCounted ? 0 : 1;

#if STACKRUN_COMPUTED_GOTO
  static void* const kLabels[kOpCount] = {
      &&op_unprepared,
      &&op_nop,
      &&op_const,
      &&op_dup,
      &&op_swap,
      &&op_swap_if,
      &&op_delete,
      &&op_rotate,
      &&op_nor,
      &&op_equal,
      &&op_greater,
      &&op_push_command,
      &&op_run,
      &&op_secondary,
      &&op_jump,
      &&op_write_char,
      &&op_read,
      &&op_write_number,
      &&op_halt,
      &&op_quine,
      &&op_const_ready,
      &&op_jump_ready,
      &&op_secondary_dup,
      &&op_secondary_rotate,
      &&op_secondary_delete,
      &&op_secondary_pair,
      &&op_secondary_swap,
      &&op_secondary_swap_if,
      &&op_secondary_invalid,
      &&op_dup_jump,
      &&op_dup_const_greater_jump,
      &&op_dup_const_equal_jump,
      &&op_tail,
  };
  // Instructions in the command tail are decoded live, from the bytes that stand there now.
  void* live[256];
  const std::array<FastOp, 256>& opOf = FastOpTable();
  for (int byte = 0; byte < 256; ++byte) live[byte] = kLabels[opOf[byte]];
#define GOTO_OP(op) goto* kLabels[op]
#define GOTO_LIVE() goto* live[code[pos]]
#else
  const std::array<FastOp, 256>& opOf = FastOpTable();
  FastOp selected;
#define GOTO_OP(op)                     \
  do {                                  \
    selected = static_cast<FastOp>(op); \
    goto dispatch;                      \
  } while (0)
#define GOTO_LIVE() GOTO_OP(opOf[code[pos]])
#endif

// Continues with the prepared operation at pos. Counted, every operation but kOpUnprepared and
// kOpTail is one executed instruction.
#define DISPATCH()                                                                       \
  do {                                                                                   \
    if (kCounted && ops[pos] != kOpUnprepared && ops[pos] != kOpTail && budget-- == 0) { \
      goto out_of_steps;                                                                 \
    }                                                                                    \
    GOTO_OP(ops[pos]);                                                                   \
  } while (0)
// Executes the instruction that stands at pos now (in the command tail).
#define EXECUTE_LIVE()                                \
  do {                                                \
    if (kCounted && budget-- == 0) goto out_of_steps; \
    GOTO_LIVE();                                      \
  } while (0)
#define NEXT(length) \
  do {               \
    pos += (length); \
    DISPATCH();      \
  } while (0)
#define STOP_ON_SIGNAL()                           \
  do {                                             \
    if (m.signal != Signal::kNone) goto signalled; \
  } while (0)

  DISPATCH();

  // The handlers are labels, one after the other, kept as written.
  // clang-format off
#if !STACKRUN_COMPUTED_GOTO
dispatch:
  switch (selected) {
    case kOpNop: goto op_nop;
    case kOpConst: goto op_const;
    case kOpDup: goto op_dup;
    case kOpSwap: goto op_swap;
    case kOpSwapIf: goto op_swap_if;
    case kOpDelete: goto op_delete;
    case kOpRotate: goto op_rotate;
    case kOpNor: goto op_nor;
    case kOpEqual: goto op_equal;
    case kOpGreater: goto op_greater;
    case kOpPushCommand: goto op_push_command;
    case kOpRun: goto op_run;
    case kOpSecondary: goto op_secondary;
    case kOpJump: goto op_jump;
    case kOpWriteChar: goto op_write_char;
    case kOpRead: goto op_read;
    case kOpWriteNumber: goto op_write_number;
    case kOpHalt: goto op_halt;
    case kOpQuine: goto op_quine;
    case kOpConstReady: goto op_const_ready;
    case kOpJumpReady: goto op_jump_ready;
    case kOpSecondaryDup: goto op_secondary_dup;
    case kOpSecondaryRotate: goto op_secondary_rotate;
    case kOpSecondaryDelete: goto op_secondary_delete;
    case kOpSecondaryPair: goto op_secondary_pair;
    case kOpSecondarySwap: goto op_secondary_swap;
    case kOpSecondarySwapIf: goto op_secondary_swap_if;
    case kOpSecondaryInvalid: goto op_secondary_invalid;
    case kOpDupJump: goto op_dup_jump;
    case kOpDupConstGreaterJump: goto op_dup_const_greater_jump;
    case kOpDupConstEqualJump: goto op_dup_const_equal_jump;
    case kOpTail: goto op_tail;
    case kOpUnprepared: goto op_unprepared;
    case kOpCount: break;
  }
#endif

op_nop:
  NEXT(1);

op_const_ready:
  p.Push(m.primary, operands[pos]);
  NEXT(2);

op_const:
  p.Push(m.primary, static_cast<uint8_t>(hex[code[pos]] * 16 + hex[code[pos + 1]]));
  NEXT(2);

op_dup:
  p.Push(m.primary, p.Top());
  NEXT(1);

op_delete:
  if (p.top > p.base) --p.top;
  NEXT(1);

op_rotate:
  RotateTop(p, m.primary);
  NEXT(1);

// Nor and the comparisons take two bytes, a from the top and b from below it, and leave one.
#define BINARY(result)      \
  do {                      \
    uint8_t a, b;           \
    if (p.size() >= 2) {    \
      a = p.top[-1];        \
      b = p.top[-2];        \
      --p.top;              \
    } else {                \
      a = p.Pop();          \
      b = p.Pop();          \
      p.Push(m.primary, 0); \
    }                       \
    p.top[-1] = (result);   \
    NEXT(1);                \
  } while (0)

op_nor:
  BINARY((a | b) == 0);
op_equal:
  BINARY(a == b);
op_greater:
  BINARY(a > b);
#undef BINARY

op_swap_if:
  if (p.Pop() == 0) NEXT(2);
op_swap:
  if (!SwapTop(p, hex[code[pos + 1]])) {
    ReportSwapRefused(m);
    STOP_ON_SIGNAL();
  }
  NEXT(2);

op_push_command:
  s.Push(m.secondary, code[pos + 1]);
  NEXT(2);

op_run: {
  if (frames.depth() >= maxRunDepth) [[unlikely]] {
    ReportTooDeep(m);
    STOP_ON_SIGNAL();
    NEXT(2);
  }
  const int64_t n = hex[code[pos + 1]];
  uint8_t* tail = code + codeLength;
  if (s.size() >= n) {
    CopyReversed(tail, s.top, n);
    s.top -= n;
  } else {
    for (int64_t i = 0; i < n; ++i) tail[i] = s.Pop();
  }
  if (frames.top == frames.limit) [[unlikely]] {
    const int64_t depth = frames.depth();
    GrowFrames(m.runs);
    frames.Load(m.runs, static_cast<size_t>(depth));
  }
  runEnd = codeLength + n;
  *frames.top++ = {runEnd, pos + 2};
  pos = codeLength;  // the first command runs before any end test
  EXECUTE_LIVE();
}

op_secondary:
  // Live: the sub-operation character stands in the command tail.
  switch (code[pos + 1]) {
    case '+': goto op_secondary_dup;
    case '@': goto op_secondary_rotate;
    case '$': goto op_secondary_delete;
    case ':': goto op_secondary_swap;
    case ';': goto op_secondary_swap_if;
    default: break;
  }
  if ((code[pos + 1] >= '0' && code[pos + 1] <= '9') ||
      (code[pos + 1] >= 'a' && code[pos + 1] <= 'f')) {
    goto op_secondary_pair;
  }
  goto op_secondary_invalid;

op_secondary_dup:
  s.Push(m.secondary, s.Top());
  NEXT(2);

op_secondary_rotate:
  RotateTop(s, m.secondary);
  NEXT(2);

op_secondary_delete:
  if (s.top > s.base) --s.top;
  NEXT(2);

op_secondary_pair:
  s.Push(m.secondary, code[pos + 1]);
  s.Push(m.secondary, code[pos + 2]);
  NEXT(3);

op_secondary_swap_if:
  if (s.Pop() == 0) NEXT(3);
op_secondary_swap:
  if (!SwapTop(s, hex[code[pos + 2]])) {
    ReportSwapRefused(m);
    STOP_ON_SIGNAL();
  }
  NEXT(3);

op_secondary_invalid:
  ReportInvalidOperand(m, code[pos + 1]);
  STOP_ON_SIGNAL();
  NEXT(2);

op_jump_ready: {
  if (p.Pop() == 0) NEXT(4);
  uint32_t target;
  std::memcpy(&target, operands + pos, 4);
  if (target == kUndefinedTarget) [[unlikely]] {
    uint32_t word;
    std::memcpy(&word, code + pos, 4);
    pos = FindLabel(m, word >> 8) + 3;  // prints the undefined-label line and gives 0
    STOP_ON_SIGNAL();
    DISPATCH();
  }
  pos = target + kLanding;
  DISPATCH();
}

op_jump: {
  uint32_t word;
  std::memcpy(&word, code + pos, 4);  // the `^` and the three name bytes
  if (p.Pop() == 0) NEXT(4);
  if ((word >> 8) != lastName) {  // commands tend to jump to the same label again and again
    lastName = word >> 8;
    lastLabel = labels.Find(lastName);
  }
  if (lastLabel == LabelTable::kNotFound) [[unlikely]] {
    pos = FindLabel(m, word >> 8) + 3;  // prints the undefined-label line and gives 0
    STOP_ON_SIGNAL();
    DISPATCH();
  }
  pos = lastLabel + 3 + kLanding;
  DISPATCH();
}

// The idioms: the jump's target is defined and stands in the jump's operands.
#define JUMP_IF(condition, jumpAt, length)              \
  do {                                                  \
    if (!(condition)) NEXT(length);                     \
    uint32_t target;                                    \
    std::memcpy(&target, operands + pos + (jumpAt), 4); \
    pos = target + kLanding;                            \
    DISPATCH();                                         \
  } while (0)

op_dup_jump:
  JUMP_IF(p.Top() != 0, 1, 5);
op_dup_const_greater_jump:
  JUMP_IF(operands[pos + 1] > p.Top(), 4, 8);
op_dup_const_equal_jump:
  JUMP_IF(operands[pos + 1] == p.Top(), 4, 8);
#undef JUMP_IF

op_write_char: {
  uint8_t byte = p.Pop();
  if (byte != 0 && !WriteByte(m, byte)) goto console_error;
  NEXT(1);
}

op_write_number:
  if (!WriteDecimal(m, p.Pop())) goto console_error;
  NEXT(1);

op_quine:
  if (!m.console.WriteRaw("q#")) goto console_error;
  NEXT(1);

op_read: {
  std::string_view line = m.console.ReadConsoleLine();
  p.Push(m.primary, line.empty() ? 255 : static_cast<uint8_t>(line[0]));
  NEXT(1);
}

op_halt:
  stop = Signal::kHalt;
  goto done;

op_tail:
  // At or past the end of the program: the end test of the runs under way, innermost first.
  while (pos >= runEnd) {
    if (frames.top == frames.base) goto done;  // the end of the main loop
    --frames.top;
    pos = frames.top->resume;
    runEnd = frames.top == frames.base ? codeLength : frames.top[-1].end;
  }
  if (pos < codeLength) DISPATCH();
  EXECUTE_LIVE();

op_unprepared:
  prepared.PrepareBlockAt(pos);
  DISPATCH();

console_error:
  m.signal = Signal::kConsoleError;
signalled:
  stop = m.signal;
  goto done;

out_of_steps:
  stop = Signal::kOutOfSteps;

done:
  // clang-format on
  p.Save(m.primary);
  s.Save(m.secondary);
  m.runs.resize(static_cast<size_t>(frames.depth()));
  m.ip = pos;
  m.stepBudget = budget;
  return stop;

#undef GOTO_OP
#undef GOTO_LIVE
#undef DISPATCH
#undef EXECUTE_LIVE
#undef NEXT
#undef STOP_ON_SIGNAL
}

}  // namespace

Signal RunFast(Machine& m) {
  PreparedProgram prepared(m, /*fuse=*/m.stepBudget < 0);
  return m.stepBudget >= 0 ? Run<true>(m, prepared) : Run<false>(m, prepared);
}

}  // namespace stackrun
