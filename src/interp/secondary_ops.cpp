// The secondary stack: the `-` prefix and its operations, push command, command runs and the
// block swaps.
#include <algorithm>
#include <string_view>

#include "interp/dispatch.h"
#include "interp/messages.h"

namespace stackrun {

namespace {

// ... z y x -> ... y x z, on either stack.
void RotateStack(ByteStack& stack) {
  uint8_t x = stack.Pop();
  uint8_t y = stack.Pop();
  uint8_t z = stack.Pop();
  stack.Push(y);
  stack.Push(x);
  stack.Push(z);
}

// The two blocks of N bytes on top of |stack| exchange places, each keeping its order:
// ... a1..aN b1..bN becomes ... b1..bN a1..aN. N is the count character at |count|, which is
// consumed whatever it is.
void SwapBlocks(Machine& m, int64_t at, ByteStack& stack, int64_t count) {
  const int64_t n = kHexValue[m.code[count]];
  if (stack.size() < 2 * n) {
    ReportSwapRefused(m, at);
    return;
  }
  uint8_t* top = stack.mutable_data() + stack.size();
  std::rotate(top - 2 * n, top - n, top);
}

// The condition byte is popped first; zero skips the count character unread.
void SwapBlocksIf(Machine& m, int64_t at, ByteStack& stack, int64_t count) {
  if (stack.Pop() != 0) SwapBlocks(m, at, stack, count);
}

}  // namespace

// A refused swap writes an empty line before its error line.
void ReportSwapRefused(Machine& m, int64_t at) {
  if (!m.console.PrintLine("")) {
    m.signal = Signal::kConsoleError;
    return;
  }
  Report(m, at, ErrorKind::kSwapRefused, {kSwapTooLarge});
}

void ReportInvalidOperand(Machine& m, int64_t at, uint8_t operand) {
  const char shown = static_cast<char>(operand);
  Report(m, at, ErrorKind::kInvalidOperand,
         {kInvalidOperandBefore, std::string_view(&shown, 1), kInvalidOperandAfter});
}

void ReportTooDeep(Machine& m, int64_t at) {
  Report(m, at, ErrorKind::kTooDeep, {kRunsNestedTooDeeply});
}

int64_t BlockSwap(Machine& m, int64_t p, int64_t next) {
  SwapBlocks(m, p, m.primary, p + 1);
  return next;
}

int64_t ConditionalBlockSwap(Machine& m, int64_t p, int64_t next) {
  SwapBlocksIf(m, p, m.primary, p + 1);
  return next;
}

// The byte after the `-` selects the operation, whose handler gets the position of the `-`.
int64_t SecondaryPrefix(Machine& m, int64_t p, int64_t) {
  return Handle(m, kPlainSecondaryTable[m.code[p + 1]], p);
}

int64_t SecondaryDuplicate(Machine& m, int64_t, int64_t next) {
  PushSecondary(m, m.secondary.Top());
  return next;
}

int64_t SecondaryRotate(Machine& m, int64_t, int64_t next) {
  RotateStack(m.secondary);
  return next;
}

int64_t SecondaryDelete(Machine& m, int64_t, int64_t next) {
  PopSecondary(m);
  return next;
}

// Both bytes as they stand, the digit and the byte after it, which ends on top.
int64_t SecondaryPairPush(Machine& m, int64_t p, int64_t next) {
  PushSecondary(m, m.code[p + 1]);
  PushSecondary(m, m.code[p + 2]);
  return next;
}

int64_t SecondaryBlockSwap(Machine& m, int64_t p, int64_t next) {
  SwapBlocks(m, p, m.secondary, p + 2);
  return next;
}

int64_t SecondaryConditionalBlockSwap(Machine& m, int64_t p, int64_t next) {
  SwapBlocksIf(m, p, m.secondary, p + 2);
  return next;
}

int64_t InvalidOperand(Machine& m, int64_t p, int64_t next) {
  ReportInvalidOperand(m, p, m.code[p + 1]);
  return next;
}

int64_t PushCommand(Machine& m, int64_t p, int64_t next) {
  PushSecondary(m, m.code[p + 1]);
  return next;
}

// Moves N commands from the secondary stack into the tail, the last pushed first, and sets up
// a run over them that continues at |next| once its position reaches codeLength + N. The run
// loop executes the first command before any end test, so a run executes at least one
// instruction.
int64_t CommandRun(Machine& m, int64_t p, int64_t next) {
  if (static_cast<int64_t>(m.runs.size()) >= m.maxRunDepth) {
    ReportTooDeep(m, p);
    return next;
  }
  const int64_t n = kHexValue[m.code[p + 1]];
  uint8_t* tail = m.code.data() + m.codeLength;
  for (int64_t i = 0; i < n; ++i) tail[i] = PopSecondary(m);
  m.runs.push_back({m.codeLength + n, next});
  m.signal = Signal::kRunStarted;
  return m.codeLength;
}

}  // namespace stackrun
