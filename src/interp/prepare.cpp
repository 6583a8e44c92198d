#include "interp/prepare.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace stackrun {

PreparedProgram::PreparedProgram(const Machine& m, Fusion fusion)
    : m_(m),
      fusion_(fusion),
      // Zeroed memory is all kOpUnprepared; a large block comes zeroed from the system.
      ops_(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(m.codeLength + kOpsPadding), 1))),
      operands_(new uint8_t[m.codeLength + 4]) {  // written only where prepared
  if (ops_ == nullptr) throw std::bad_alloc();
  std::memset(ops_.get() + m.codeLength, kOpTail, kOpsPadding);
}

int64_t PreparedProgram::NoOperationsFrom(int64_t position) const {
  const int64_t last = std::min(m_.codeLength, position + kMaxSkip);
  int64_t p = position;
  while (p < last && kInstructionOf[m_.code[p]] == kOpNoOperation) ++p;
  return p - position;
}

int64_t PreparedProgram::Landing(int64_t label) const {
  return fusion_ == Fusion::kFull ? label + 3 + NoOperationsFrom(label + 3) : label + 3;
}

void PreparedProgram::PrepareBlockAt(int64_t position) {
  const int64_t length = m_.codeLength;
  const uint8_t* __restrict code = m_.code.data();
  uint8_t* __restrict ops = ops_.get();
  uint8_t* __restrict operands = operands_.get();
  const int64_t start = position >> kBlockBits << kBlockBits;
  const int64_t end = std::min(start + (int64_t{1} << kBlockBits), length);
  // Targets are stored in 32 bits; a longer program decodes its jumps live.
  const bool targetsFit = length + 3 <= int64_t{UINT32_MAX};
  int64_t claimedUntil = -1;  // operands up to here belong to a jump
  for (int64_t p = start; p < end; ++p) {
    Op op = kInstructionOf[code[p]];
    if (op == kOpPushConstant && p + 1 < length && p > claimedUntil) {
      op = kOpConstantReady;
      operands[p] = ConstantAt(code + p);
    } else if (op == kOpJump && p + 3 < end && p > claimedUntil && targetsFit) {
      const int64_t label = m_.labels.Find(MakeLabelName(code + p + 1));
      if (label != LabelTable::kNotFound) {
        op = kOpJumpReady;
        const uint32_t target = static_cast<uint32_t>(Landing(label));
        std::memcpy(operands + p, &target, 4);
      }
      claimedUntil = p + 3;
    } else if (op == kOpSecondaryPrefix && p + 1 < length) {
      op = kSecondaryOf[code[p + 1]];
    } else if (op == kOpCommandRun && p + 1 < length && kHexValue[code[p + 1]] == 2) {
      op = kOpRunOfTwo;
    }
    ops[p] = op;
  }
  if (fusion_ != Fusion::kNone) Fuse(start, end);
}

// The idioms, each prepared as one operation at its first position:
// - a `+` whose copy is only compared or tested by a jump leaves the stack as it was: the
//   sequence amounts to a test of the top byte and a jump;
// - a constant other than 0 that a jump pops at once is a jump that is always taken;
// - a constant that `.` pops at once is one byte of output, the way programs write text;
// - two commands queued and run at once, the one pushed last a constant digit: the run executes
//   that constant alone, with the other command as its second character, and leaves the
//   secondary stack as it was;
// - no-operations in a row (up to kMaxSkip), passed in one move;
// - a run of two commands that a jump pops at once (`\2^nnn`): when the first command is a
//   constant digit, the jump tests the constant without pushing it;
// - n commands queued with `/x` and run at once (`/a/b/c\3`, a call `/z/y/x/^\4`): the
//   commands go straight from the program into the command tail, and the secondary stack stays
//   as it was.
// Counted, an idiom is as many steps as the instructions it stands for, and runs as one only
// when the budget has room for them all. Uncounted, a compare-and-jump that is not taken goes
// on past the no-operations after it, whose number stands in the operand byte of its `+`; the
// queued idioms keep their constant or their n in the operand byte of their first character.
// Those characters have no operand of their own, but one may be among the four operand bytes
// of a jump just before it, and is then left as it is.
void PreparedProgram::Fuse(int64_t start, int64_t end) {
  // The three arrays never overlap: without __restrict, every byte stored would make the
  // compiler load the others' addresses again.
  uint8_t* __restrict ops = ops_.get();
  uint8_t* __restrict operands = operands_.get();
  const uint8_t* __restrict code = m_.code.data();
  // Only a jump to a defined label is prepared, and only then are its operands written.
  auto definedJump = [&](int64_t p) { return ops[p] == kOpJumpReady; };
  auto runOfTwo = [&](int64_t p) { return ops[p] == kOpRunOfTwo; };
  auto constantDigit = [&](int64_t p) { return kInstructionOf[code[p]] == kOpPushConstant; };
  auto ownsOperand = [&](int64_t p) {
    for (int64_t jump = std::max(start, p - 3); jump < p; ++jump) {
      if (ops[jump] == kOpJumpReady) return false;
    }
    return true;
  };
  // Duplicate at p becomes |fused|, or |skipping| when no-operations follow and its operand
  // byte is free: not taken, that goes on past them as well.
  auto fuseDuplicate = [&](int64_t p, Op fused, Op skipping) {
    const int64_t skip = fusion_ == Fusion::kFull ? NoOperationsFrom(p + OpLength(fused)) : 0;
    if (skip == 0 || !ownsOperand(p)) {
      ops[p] = fused;
      return;
    }
    ops[p] = skipping;
    operands[p] = static_cast<uint8_t>(skip);
  };
  for (int64_t p = start; p < end; ++p) {
    switch (ops[p]) {
      case kOpDuplicate:
        if (p + 1 < end && definedJump(p + 1)) {
          fuseDuplicate(p, kOpDupJump, kOpDupJumpSkip);
        } else if (p + 4 < end && ops[p + 1] == kOpConstantReady && definedJump(p + 4) &&
                   (ops[p + 3] == kOpCompareGreater || ops[p + 3] == kOpCompareEqual)) {
          if (ops[p + 3] == kOpCompareGreater) {
            fuseDuplicate(p, kOpDupConstantGreaterJump, kOpDupConstantGreaterJumpSkip);
          } else {
            fuseDuplicate(p, kOpDupConstantEqualJump, kOpDupConstantEqualJumpSkip);
          }
        }
        break;
      case kOpConstantReady:  // a constant other than 0 that a jump pops at once, or `.`
        if (p + 2 < end && definedJump(p + 2) && operands[p] != 0) {
          ops[p] = kOpConstantJump;
        } else if (p + 2 < end && ops[p + 2] == kOpWriteCharacter) {
          ops[p] = kOpConstantWrite;
        }
        break;
      case kOpPushCommand:  // `/a/h\2`
        if (!ownsOperand(p)) break;
        if (p + 5 < end && ops[p + 2] == kOpPushCommand && runOfTwo(p + 4) &&
            constantDigit(p + 3)) {
          ops[p] = kOpQueuedConstant;
          operands[p] = ConstantOf(code[p + 3], code[p + 1]);
        } else if (const int64_t n = QueuedBefore(p, end); n > 0) {
          ops[p] = kOpQueuedRun;
          operands[p] = static_cast<uint8_t>(n);
        }
        break;
      case kOpNoOperation: {  // spaces, or a label's definition (`*abc` became `____`)
        // Execution enters a stretch at its first position, or at the landing of a definition
        // that begins it (its fourth position); elsewhere the no-operations run one by one.
        const int64_t n = NoOperationsFrom(p);
        for (const int64_t q : {p, p + 3}) {
          if (q - p < n - 1 && q < end && ownsOperand(q)) {
            ops[q] = kOpNoOperations;
            operands[q] = static_cast<uint8_t>(n - (q - p));
          }
        }
        p = std::min(p + n, end) - 1;
        break;
      }
      case kOpRunOfTwo:  // `\2^nnn`
        if (p + 2 < end && definedJump(p + 2)) ops[p] = kOpRunOfTwoJump;
        break;
      case kOpSecondaryPairPush:  // `-ah\2`
        if (p + 4 < end && runOfTwo(p + 3) && constantDigit(p + 2) && ownsOperand(p)) {
          ops[p] = kOpQueuedPairConstant;
          operands[p] = ConstantOf(code[p + 2], code[p + 1]);
        }
        break;
      default: break;
    }
  }
}

int64_t PreparedProgram::QueuedBefore(int64_t p, int64_t end) const {
  const uint8_t* ops = ops_.get();
  // The `/x` at p, p + 2, ... and the `\n` after them, its count inside the block.
  for (int64_t n = 1; n <= kTailCommands && p + 2 * n + 1 < end; ++n) {
    const int64_t at = p + 2 * n;
    if (ops[at] == kOpCommandRun || ops[at] == kOpRunOfTwo) {
      return kHexValue[m_.code[at + 1]] == n ? n : 0;
    }
    if (ops[at] != kOpPushCommand) return 0;
  }
  return 0;
}

void PreparedProgram::Lay(int64_t position, Op op) {
  if (ops_.get()[position] == kOpUnprepared) PrepareBlockAt(position);
  laid_.push_back({position, ops_.get()[position]});
  ops_.get()[position] = op;
}

void PreparedProgram::SetBreakpoints(const Breakpoints& breakpoints) {
  ClearBreakpoints();
  if (breakpoints.empty()) return;
  const int64_t length = std::min(breakpoints.size(), m_.codeLength);
  // Landings first: a breakpoint may stand on the `_` before a landing as well.
  for (int64_t p = 1; p < length; ++p) {
    if (breakpoints.At(p) != Breakpoints::kOnLanding) continue;  // the others stop all the same
    if (ops_.get()[p - 1] == kOpUnprepared) PrepareBlockAt(p - 1);
    if (ops_.get()[p - 1] == kOpNoOperation) Lay(p - 1, kOpPassLanding);
  }
  for (int64_t p = 0; p < length; ++p) {
    if (breakpoints.At(p) == 0) continue;
    Lay(p, kOpBreakpoint);
    under_.push_back(laid_.back());
  }
}

void PreparedProgram::ClearBreakpoints() {
  for (auto laid = laid_.rbegin(); laid != laid_.rend(); ++laid) {
    ops_.get()[laid->position] = laid->op;
  }
  laid_.clear();
  under_.clear();
}

Op PreparedProgram::Under(int64_t position) const {
  const auto found =
      std::lower_bound(under_.begin(), under_.end(), position,
                       [](const Laid& laid, int64_t p) { return laid.position < p; });
  return static_cast<Op>(found->op);
}

}  // namespace stackrun
