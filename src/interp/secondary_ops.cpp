// The secondary stack: the `-` prefix, push command, command runs and the block swaps.
#include <algorithm>
#include <string_view>

#include "interp/dispatch.h"
#include "interp/messages.h"

namespace stackrun {

namespace {

bool IsLowerHexDigit(uint8_t byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f');
}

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
// ... a1..aN b1..bN becomes ... b1..bN a1..aN. |q| is the position of the `:` or `;`, and the
// count character after it is always consumed.
int64_t SwapBlocks(Machine& m, ByteStack& stack, int64_t q) {
  int64_t n = kHexValue[m.code[q + 1]];
  if (stack.size() < 2 * n) {
    ReportSwapRefused(m);
    return q + 1;
  }
  uint8_t* top = stack.mutable_data() + stack.size();
  std::rotate(top - 2 * n, top - n, top);
  return q + 1;
}

// The condition byte is popped first; zero skips the count character unread.
int64_t SwapBlocksIf(Machine& m, ByteStack& stack, int64_t q) {
  if (stack.Pop() == 0) return q + 1;
  return SwapBlocks(m, stack, q);
}

}  // namespace

// A refused swap writes an empty line before its error line.
void ReportSwapRefused(Machine& m) {
  Report(m, {""});
  if (m.signal == Signal::kNone) Report(m, {kSwapTooLarge});
}

void ReportInvalidOperand(Machine& m, uint8_t operand) {
  const char shown = static_cast<char>(operand);
  Report(m, {kInvalidOperandBefore, std::string_view(&shown, 1), kInvalidOperandAfter});
}

void ReportTooDeep(Machine& m) { Report(m, {kRunsNestedTooDeeply}); }

int64_t BlockSwap(Machine& m, int64_t p) { return SwapBlocks(m, m.primary, p); }

int64_t ConditionalBlockSwap(Machine& m, int64_t p) { return SwapBlocksIf(m, m.primary, p); }

int64_t SecondaryPrefix(Machine& m, int64_t p) {
  uint8_t operation = m.code[p + 1];
  switch (operation) {
    case '+': PushSecondary(m, m.secondary.Top()); return p + 1;
    case '@': RotateStack(m.secondary); return p + 1;
    case '$': PopSecondary(m); return p + 1;
    case ':': return SwapBlocks(m, m.secondary, p + 1);
    case ';': return SwapBlocksIf(m, m.secondary, p + 1);
    default: break;
  }
  if (IsLowerHexDigit(operation)) {  // a pair push: both bytes as they stand
    PushSecondary(m, operation);
    PushSecondary(m, m.code[p + 2]);
    return p + 2;
  }
  ReportInvalidOperand(m, operation);
  return p + 1;
}

int64_t PushCommand(Machine& m, int64_t p) {
  PushSecondary(m, m.code[p + 1]);
  return p + 1;
}

// Moves N commands from the secondary stack into the tail, the last pushed first, and sets up
// a run over them. The run loop executes the first command before any end test, so a run
// executes at least one instruction, and continues two positions after the `\` once the run's
// position reaches codeLength + N.
int64_t CommandRun(Machine& m, int64_t p) {
  if (static_cast<int64_t>(m.runs.size()) >= m.maxRunDepth) {
    ReportTooDeep(m);
    return p + 1;
  }
  int64_t n = kHexValue[m.code[p + 1]];
  uint8_t* tail = m.code.data() + m.codeLength;
  for (int64_t i = 0; i < n; ++i) tail[i] = PopSecondary(m);
  m.runs.push_back({m.codeLength + n, p + 2});
  m.signal = Signal::kRunStarted;
  return m.codeLength - 1;
}

}  // namespace stackrun
