// The fast run loop. It executes the same instructions as the handlers, byte for byte the same,
// with the hot state in locals: the position, both stacks as pointer triples, the code buffer
// and the label view. Dispatch is threaded (one indirect jump at the end of every instruction)
// unless STACKRUN_COMPUTED_GOTO is 0, which uses a switch instead.
//
// Command runs need no end test inside the program: a run ends once its position reaches
// codeLength + N, which lies at or past the end of the program. So an instruction in the
// program checks only pos < codeLength before the next dispatch; everything at or past the end
// (the end of the main loop, commands in the tail, finished runs) goes through `tail`.
#include <bit>
#include <cstring>

#include "console/console.h"
#include "interp/dispatch.h"
#include "interp/fast_run.h"
#include "interp/labels.h"
#include "interp/messages.h"

#ifndef STACKRUN_COMPUTED_GOTO
#define STACKRUN_COMPUTED_GOTO 1
#endif

namespace stackrun {

namespace {

static_assert(std::endian::native == std::endian::little, "label names are read as one word");

/// A stack as the loop keeps it: [base, top) holds the bytes, limit ends the storage.
struct StackView {
  uint8_t* base;
  uint8_t* top;
  uint8_t* limit;

  void Load(ByteStack& stack) {
    base = stack.mutable_data();
    top = base + stack.size();
    limit = base + stack.capacity();
  }
  void Save(ByteStack& stack) const { stack.SetSize(top - base); }
  int64_t size() const { return top - base; }
  uint8_t Pop() { return top > base ? *--top : 0; }
  uint8_t Top() const { return top > base ? top[-1] : 0; }
  void Push(ByteStack& stack, uint8_t value) {
    if (top == limit) Grow(stack);
    *top++ = value;
  }
  [[gnu::noinline]] void Grow(ByteStack& stack) {
    Save(stack);
    stack.Reserve(stack.size() + 1);
    Load(stack);
  }
};

// ... z y x -> ... y x z
void RotateTop(StackView& s, ByteStack& stack) {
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
bool SwapTop(StackView& s, int64_t n) {
  if (s.size() < 2 * n) return false;
  if (n == 0) return true;  // the stack may have no storage yet
  uint8_t saved[kTailCommands];
  std::memcpy(saved, s.top - 2 * n, static_cast<size_t>(n));
  std::memmove(s.top - 2 * n, s.top - n, static_cast<size_t>(n));
  std::memcpy(s.top - n, saved, static_cast<size_t>(n));
  return true;
}

[[gnu::cold]] void ReportSwapRefused(Machine& m) {
  Report(m, {""});
  if (m.signal == Signal::kNone) Report(m, {kSwapTooLarge});
}

[[gnu::cold]] void ReportInvalidOperand(Machine& m, uint8_t operand) {
  const char shown = static_cast<char>(operand);
  Report(m, {kInvalidOperandBefore, std::string_view(&shown, 1), kInvalidOperandAfter});
}

[[gnu::cold]] void ReportTooDeep(Machine& m) { Report(m, {kRunsNestedTooDeeply}); }

bool WriteByte(Machine& m, uint8_t byte) {
  const char ch = static_cast<char>(byte);
  return m.console.WriteRaw(std::string_view(&ch, 1));
}

bool WriteDecimal(Machine& m, uint8_t value) {
  char digits[3];
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value = static_cast<uint8_t>(value / 10);
  } while (value != 0);
  return m.console.WriteRaw(std::string_view(first, static_cast<size_t>(digits + 3 - first)));
}

/// The dense operation numbers of the loop, one per handler of the instruction list.
enum FastOp : uint8_t {
  kOpNop, kOpConst, kOpDup, kOpSwap, kOpSwapIf, kOpDelete, kOpRotate, kOpNor, kOpEqual,
  kOpGreater, kOpPushCommand, kOpRun, kOpSecondary, kOpJump, kOpWriteChar, kOpRead,
  kOpWriteNumber, kOpHalt, kOpQuine,
};

FastOp OpOfHandler(Handler handler) {
  const std::pair<Handler, FastOp> ops[] = {
      {PushConstant, kOpConst},     {Duplicate, kOpDup},       {BlockSwap, kOpSwap},
      {ConditionalBlockSwap, kOpSwapIf}, {Delete, kOpDelete},  {Rotate, kOpRotate},
      {Nor, kOpNor},                {CompareEqual, kOpEqual},  {CompareGreater, kOpGreater},
      {PushCommand, kOpPushCommand}, {CommandRun, kOpRun},     {SecondaryPrefix, kOpSecondary},
      {Jump, kOpJump},              {WriteCharacter, kOpWriteChar}, {ReadCharacter, kOpRead},
      {WriteNumber, kOpWriteNumber}, {Halt, kOpHalt},           {Quine, kOpQuine},
  };
  for (auto [known, op] : ops) {
    if (known == handler) return op;
  }
  return kOpNop;  // no-operation and the label mark
}

/// The operation of every byte, from the one instruction list.
const std::array<FastOp, 256>& OpTable() {
  static const std::array<FastOp, 256> table = [] {
    std::array<FastOp, 256> ops{};
    for (int byte = 0; byte < 256; ++byte) ops[byte] = OpOfHandler(kHandlers[byte]);
    return ops;
  }();
  return table;
}

template <bool kCounted>
Signal Run(Machine& m) {
  const std::array<FastOp, 256>& opOf = OpTable();
  uint8_t* const code = m.code.data();
  const int64_t codeLength = m.codeLength;
  const LabelTable::View labels = m.labels.view();
  const uint8_t* const hex = kHexValue.data();
  std::vector<RunFrame>& runs = m.runs;
  int64_t budget = m.stepBudget;
  int64_t pos = m.ip;
  Signal stop = Signal::kNone;
  StackView p, s;
  p.Load(m.primary);
  s.Load(m.secondary);

#if STACKRUN_COMPUTED_GOTO
  static void* const kLabels[] = {
      &&op_nop,     &&op_const,   &&op_dup,          &&op_swap,       &&op_swap_if,
      &&op_delete,  &&op_rotate,  &&op_nor,          &&op_equal,      &&op_greater,
      &&op_push_command, &&op_run, &&op_secondary,   &&op_jump,       &&op_write_char,
      &&op_read,    &&op_write_number, &&op_halt,    &&op_quine,
  };
  void* table[256];
  for (int byte = 0; byte < 256; ++byte) table[byte] = kLabels[opOf[byte]];
#define EXECUTE_AT_POS() goto* table[code[pos]]
#else
#define EXECUTE_AT_POS() goto dispatch
#endif

// Executes the instruction at pos: the only place an instruction starts.
#define EXECUTE()                                   \
  do {                                              \
    if (kCounted && budget-- == 0) goto out_of_steps; \
    EXECUTE_AT_POS();                               \
  } while (0)
// Moves on by |length| characters and executes what follows.
#define NEXT(length)                  \
  do {                                \
    pos += (length);                  \
    if (pos >= codeLength) goto tail; \
    EXECUTE();                        \
  } while (0)
#define STOP_ON_SIGNAL()                      \
  do {                                        \
    if (m.signal != Signal::kNone) goto signalled; \
  } while (0)

  if (pos >= codeLength) goto finished;
  EXECUTE();

#if !STACKRUN_COMPUTED_GOTO
dispatch:
  switch (opOf[code[pos]]) {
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
  }
#endif

op_nop:
  NEXT(1);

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

op_nor:
op_equal:
op_greater: {
  uint8_t op = opOf[code[pos]];
  uint8_t a, b;
  if (p.size() >= 2) {
    a = p.top[-1];
    b = p.top[-2];
    --p.top;
  } else {
    a = p.Pop();
    b = p.Pop();
    p.Push(m.primary, 0);
  }
  p.top[-1] = op == kOpNor ? (a | b) == 0 : op == kOpEqual ? a == b : a > b;
  NEXT(1);
}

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
  if (static_cast<int64_t>(runs.size()) >= m.maxRunDepth) {
    ReportTooDeep(m);
    STOP_ON_SIGNAL();
    NEXT(2);
  }
  const int64_t n = hex[code[pos + 1]];
  for (int64_t i = 0; i < n; ++i) code[codeLength + i] = s.Pop();
  runs.push_back({codeLength + n, pos + 2});
  pos = codeLength;  // the first command runs before any end test
  EXECUTE();
}

op_secondary: {
  const uint8_t operation = code[pos + 1];
  switch (operation) {
    case '+': s.Push(m.secondary, s.Top()); NEXT(2);
    case '@': RotateTop(s, m.secondary); NEXT(2);
    case '$': s.Pop(); NEXT(2);
    case ';':
      if (s.Pop() == 0) NEXT(3);
      [[fallthrough]];
    case ':':
      if (!SwapTop(s, hex[code[pos + 2]])) {
        ReportSwapRefused(m);
        STOP_ON_SIGNAL();
      }
      NEXT(3);
    default: break;
  }
  if ((operation >= '0' && operation <= '9') || (operation >= 'a' && operation <= 'f')) {
    s.Push(m.secondary, operation);
    s.Push(m.secondary, code[pos + 2]);
    NEXT(3);
  }
  ReportInvalidOperand(m, operation);
  STOP_ON_SIGNAL();
  NEXT(2);
}

op_jump: {
  uint32_t word;
  std::memcpy(&word, code + pos, 4);  // the `^` and the three name bytes
  if (p.Pop() == 0) NEXT(4);
  int64_t label = labels.Find(word >> 8);
  if (label == LabelTable::kNotFound) {
    label = FindLabel(m, word >> 8);  // prints the undefined-label line and gives 0
    STOP_ON_SIGNAL();
  }
  pos = label + 3;  // the last `_` of the definition
  if (pos >= codeLength) goto tail;
  EXECUTE();
}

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

tail:
  // At or past the end of the program: the end test of the runs under way, innermost first.
  while (!runs.empty() && pos >= runs.back().end) {
    pos = runs.back().resume;
    runs.pop_back();
  }
  if (pos < codeLength || !runs.empty()) EXECUTE();
finished:
  stop = Signal::kNone;
  goto done;

console_error:
  m.signal = Signal::kConsoleError;
signalled:
  stop = m.signal;
  goto done;

out_of_steps:
  stop = Signal::kOutOfSteps;

done:
  p.Save(m.primary);
  s.Save(m.secondary);
  m.ip = pos;
  m.stepBudget = budget;
  return stop;

#undef EXECUTE_AT_POS
#undef EXECUTE
#undef NEXT
#undef STOP_ON_SIGNAL
}

}  // namespace

Signal RunFast(Machine& m) { return m.stepBudget >= 0 ? Run<true>(m) : Run<false>(m); }

}  // namespace stackrun
