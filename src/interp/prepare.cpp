#include "interp/prepare.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "interp/dispatch.h"

namespace stackrun {

namespace {

FastOp OpOfHandler(Handler handler) {
  const std::pair<Handler, FastOp> ops[] = {
      {PushConstant, kOpConst},
      {Duplicate, kOpDup},
      {BlockSwap, kOpSwap},
      {ConditionalBlockSwap, kOpSwapIf},
      {Delete, kOpDelete},
      {Rotate, kOpRotate},
      {Nor, kOpNor},
      {CompareEqual, kOpEqual},
      {CompareGreater, kOpGreater},
      {PushCommand, kOpPushCommand},
      {CommandRun, kOpRun},
      {SecondaryPrefix, kOpSecondary},
      {Jump, kOpJump},
      {WriteCharacter, kOpWriteChar},
      {ReadCharacter, kOpRead},
      {WriteNumber, kOpWriteNumber},
      {Halt, kOpHalt},
      {Quine, kOpQuine},
  };
  for (auto [known, op] : ops) {
    if (known == handler) return op;
  }
  return kOpNop;  // no-operation and the label mark
}

FastOp SecondaryOp(uint8_t operation) {
  switch (operation) {
    case '+': return kOpSecondaryDup;
    case '@': return kOpSecondaryRotate;
    case '$': return kOpSecondaryDelete;
    case ':': return kOpSecondarySwap;
    case ';': return kOpSecondarySwapIf;
    default: break;
  }
  bool digit = (operation >= '0' && operation <= '9') || (operation >= 'a' && operation <= 'f');
  return digit ? kOpSecondaryPair : kOpSecondaryInvalid;
}

}  // namespace

const std::array<FastOp, 256>& FastOpTable() {
  static const std::array<FastOp, 256> table = [] {
    std::array<FastOp, 256> ops{};
    for (int byte = 0; byte < 256; ++byte) ops[byte] = OpOfHandler(kHandlers[byte]);
    return ops;
  }();
  return table;
}

PreparedProgram::PreparedProgram(const Machine& m, bool fuse)
    : m_(m),
      fuse_(fuse),
      // Zeroed memory is all kOpUnprepared; a large block comes zeroed from the system.
      ops_(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(m.codeLength + kOpsPadding), 1))),
      operands_(new uint8_t[m.codeLength + 4]) {  // written only where prepared
  if (ops_ == nullptr) throw std::bad_alloc();
  std::memset(ops_.get() + m.codeLength, kOpTail, kOpsPadding);
}

void PreparedProgram::PrepareBlockAt(int64_t position) {
  const std::array<FastOp, 256>& opOf = FastOpTable();
  const int64_t length = m_.codeLength;
  const uint8_t* code = m_.code.data();
  uint8_t* ops = ops_.get();
  uint8_t* operands = operands_.get();
  const int64_t start = position >> kBlockBits << kBlockBits;
  const int64_t end = std::min(start + (int64_t{1} << kBlockBits), length);
  // Targets are stored in 32 bits; a longer program decodes its jumps live.
  const bool targetsFit = length + 3 < int64_t{kUndefinedTarget};
  int64_t claimedUntil = -1;  // operands up to here belong to a jump
  for (int64_t p = start; p < end; ++p) {
    FastOp op = opOf[code[p]];
    if (op == kOpConst && p + 1 < length && p > claimedUntil) {
      op = kOpConstReady;
      operands[p] = static_cast<uint8_t>(kHexValue[code[p]] * 16 + kHexValue[code[p + 1]]);
    } else if (op == kOpJump && p + 3 < end && p > claimedUntil && targetsFit) {
      op = kOpJumpReady;
      int64_t label = m_.labels.Find(MakeLabelName(code + p + 1));
      uint32_t target =
          label == LabelTable::kNotFound ? kUndefinedTarget : static_cast<uint32_t>(label + 3);
      std::memcpy(operands + p, &target, 4);
      claimedUntil = p + 3;
    } else if (op == kOpSecondary && p + 1 < length) {
      op = SecondaryOp(code[p + 1]);
    }
    ops[p] = op;
  }
  if (fuse_) Fuse(start, end);
}

// A `+` whose copy is only compared or tested by a jump leaves the stack as it was: the
// sequence amounts to a test of the top byte and a jump.
void PreparedProgram::Fuse(int64_t start, int64_t end) {
  uint8_t* ops = ops_.get();
  const uint8_t* operands = operands_.get();
  auto definedJump = [&](int64_t p) {
    if (ops[p] != kOpJumpReady) return false;  // only then are its operands written
    uint32_t target;
    std::memcpy(&target, operands + p, 4);
    return target != kUndefinedTarget;
  };
  for (int64_t p = start; p < end; ++p) {
    if (ops[p] != kOpDup) continue;
    if (p + 1 < end && definedJump(p + 1)) {
      ops[p] = kOpDupJump;
    } else if (p + 4 < end && ops[p + 1] == kOpConstReady && definedJump(p + 4) &&
               (ops[p + 3] == kOpGreater || ops[p + 3] == kOpEqual)) {
      ops[p] = ops[p + 3] == kOpGreater ? kOpDupConstGreaterJump : kOpDupConstEqualJump;
    }
  }
}

}  // namespace stackrun
