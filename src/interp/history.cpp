/*
 * HistoryStreams keeps input and output as logs with movable positions, so a stretch executed
 * again reads the same input and writes over its earlier output. RunHistory copies the stacks, ip,
 * command tail, command runs and both stream positions into checkpoints as Advance goes forward.
 * Going back restores the last checkpoint at or before the target and executes forward from it.
 * Thin keeps the checkpoints within the memory limit and lets the output log forget what no kept
 * checkpoint needs. FindBack executes each interval again one step at a time to test a condition,
 * then returns to where the run was.
 */
#include "interp/history.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace stackrun {

namespace {

std::string Bytes(const ByteStack& stack) {
  return std::string(reinterpret_cast<const char*>(stack.data()),
                     static_cast<size_t>(stack.size()));
}

// Reserving before SetSize gives the stack room for the new size; an empty string leaves the stack
// empty without a copy.
void SetStack(ByteStack& stack, const std::string& bytes) {
  const auto size = static_cast<int64_t>(bytes.size());
  stack.Reserve(size);
  stack.SetSize(size);
  if (size > 0) std::memcpy(stack.mutable_data(), bytes.data(), bytes.size());
}

}  // namespace

void HistoryStreams::Put(const uint8_t* data, size_t size, uint8_t tag) {
  // out_ begins at offset dropped_, so the cursor's index into it is cursor_ - dropped_. After a
  // rewind, writes overwrite in place: with dropped_ 100, cursor_ 150 and 10 bytes, bytes 50..59
  // of an 80-byte log are replaced and nothing grows.
  const size_t at = cursor_ - dropped_;
  const size_t end = at + size;
  if (end > out_.size()) {
    out_.resize(end);
    tagOf_.resize(end);
  }
  std::memcpy(out_.data() + at, data, size);
  std::fill(tagOf_.begin() + static_cast<ptrdiff_t>(at),
            tagOf_.begin() + static_cast<ptrdiff_t>(end), tag);
  cursor_ += size;
}

void HistoryStreams::Forget(size_t offset) {
  offset = std::min(offset, cursor_);
  // Nothing is dropped until the unneeded part is half the log: with dropped_ 0 and 100 bytes
  // held, offset 40 keeps all, while offset 60 erases 60 bytes and dropped_ becomes 60.
  if (offset <= dropped_ || offset - dropped_ < out_.size() / 2) return;
  const size_t unneeded = offset - dropped_;
  out_.erase(0, unneeded);
  tagOf_.erase(tagOf_.begin(), tagOf_.begin() + static_cast<ptrdiff_t>(unneeded));
  dropped_ += unneeded;
}

WriteResult HistoryStreams::WriteOut(const uint8_t* data, size_t size) {
  Put(data, size, static_cast<uint8_t>(Stream::kOut));
  return WriteResult::kOk;
}

void HistoryStreams::WriteErr(std::string_view text) {
  Put(reinterpret_cast<const uint8_t*>(text.data()), text.size(),
      static_cast<uint8_t>(Stream::kErr));
}

size_t HistoryStreams::ReadIn(uint8_t* buffer, size_t capacity) {
  const size_t count = LineInputBytes(input_, readAt_, closed_, capacity);
  std::memcpy(buffer, input_.data() + readAt_, count);
  // Advancing readAt_ lets Rewind set it back, so reads made again hand out the same bytes.
  readAt_ += count;
  return count;
}

bool HistoryStreams::InputWaits() const { return LineInputWaits(input_, readAt_, closed_); }

size_t RunHistory::Checkpoint::Bytes() const {
  return sizeof(Checkpoint) + primary.size() + secondary.size() + runs.size() * sizeof(RunFrame);
}

RunHistory::RunHistory(ProgramRun& run, HistoryStreams& streams, HistoryLimits limits)
    : run_(run),
      m_(run.machine()),
      streams_(streams),
      limits_(limits),
      interval_(std::max<int64_t>(limits.firstInterval, 1)) {
  lastStep_ = step();
  // This first checkpoint is where the history starts; Before and firstStep rely on one always
  // being there.
  TakeCheckpoint();
  EndIfNothingLeft();
}

// The step that executes a run's last instruction also ends it; a run with nothing to execute
// (an empty program, or the place a checkpoint put it) ends without a step of its own.
void RunHistory::EndIfNothingLeft() {
  if (run_.phase() == RunPhase::kRunning && m_.runs.empty() && m_.ip >= m_.codeLength) {
    run_.Step(0, false);
  }
}

RunPhase RunHistory::Forward(int64_t budget) {
  const int64_t target =
      budget < 0 ? std::numeric_limits<int64_t>::max() : step() + std::max<int64_t>(budget, 1);
  Advance(target, true);
  return run_.phase();
}

bool RunHistory::GoTo(int64_t target) {
  if (target < firstStep()) return false;
  // A checkpoint between here and the target, or the target behind: start from the checkpoint.
  const Checkpoint& before = Before(target);
  // Going forward with no checkpoint in between continues from the current state, which is nearer
  // than any checkpoint.
  if (target < step() || before.step > step()) Restore(before);
  Advance(target, false);
  EndIfNothingLeft();
  return true;
}

void RunHistory::Advance(int64_t target, bool stopAtBreakpoints) {
  while (step() < target) {
    // due is the next multiple of the interval: interval 8192 at step 10000 gives 16384. Stopping
    // each Step there keeps checkpoint steps on multiples, which Thin's modulo test needs.
    const int64_t due = (step() / interval_ + 1) * interval_;
    const int64_t from = step();
    run_.Step(std::min(target, due) - from, stopAtBreakpoints);
    lastStep_ = std::max(lastStep_, step());
    const bool running = run_.phase() == RunPhase::kRunning;
    // due must lie past the last checkpoint, since executing again after a rewind passes steps
    // already covered.
    if (running && step() == due && due > checkpoints_.back().step && WorthACheckpoint()) {
      TakeCheckpoint();
    }
    // A step count that did not move means the run waits for input.
    if (!running || run_.stoppedAtBreakpoint() || step() == from) return;
  }
}

void RunHistory::TakeCheckpoint() {
  Checkpoint c;
  c.step = step();
  c.ip = m_.ip;
  std::memcpy(c.tail.data(), m_.code.data() + m_.codeLength, TailBytes());
  c.cursor = streams_.cursor();
  // The console's buffered, unread input is left out, so after a restore ForgetInput makes it be
  // read again from the log.
  c.readAt = streams_.readAt() - m_.console.BufferedInput();
  try {
    c.primary = Bytes(m_.primary);
    c.secondary = Bytes(m_.secondary);
    c.runs.assign(m_.runs.begin(), m_.runs.end());
    checkpoints_.push_back(std::move(c));
  } catch (const std::bad_alloc&) {
    if (checkpoints_.empty()) throw;  // the history has nowhere to start
    return;  // without the memory for it, the checkpoints taken before serve
  }
  memory_ += checkpoints_.back().Bytes();
  lastCopy_ = step();
  Thin();
}

bool RunHistory::WorthACheckpoint() const {
  const size_t bytes = static_cast<size_t>(m_.primary.size() + m_.secondary.size()) +
                       m_.runs.size() * sizeof(RunFrame);
  // With 1000 bytes of stacks and runs and stepsPerByte 32, a checkpoint needs 32000 steps since
  // the last copy.
  return bytes <= limits_.memory &&
         static_cast<int64_t>(bytes) * limits_.stepsPerByte <= step() - lastCopy_;
}

// An empty program has no command tail: its code is a single zero byte, which nothing writes.
size_t RunHistory::TailBytes() const {
  return static_cast<size_t>(std::min<int64_t>(kTailSize, m_.code.size() - m_.codeLength));
}

void RunHistory::Restore(const Checkpoint& c) {
  m_.ip = c.ip;
  SetStack(m_.primary, c.primary);
  SetStack(m_.secondary, c.secondary);
  std::memcpy(m_.code.data() + m_.codeLength, c.tail.data(), TailBytes());
  m_.runs.clear();
  m_.runs.reserve(c.runs.size());
  for (const RunFrame& frame : c.runs) m_.runs.push_back(frame);
  // Clearing the signal keeps a stop from a later step off the restored state.
  m_.signal = Signal::kNone;
  streams_.Rewind(c.cursor, c.readAt);
  m_.console.ForgetInput();
  run_.Rewind(c.step);
}

size_t RunHistory::memory() const {
  if (limits_.outputBehind == SIZE_MAX) return memory_;
  // Each byte of the log and its tag, from where it is needed to its end.
  const size_t end = streams_.dropped() + streams_.Written().size();
  // Each log byte counts twice, since it has a tag byte beside it.
  return memory_ + 2 * (end - std::min(end, std::max(OutputNeededFrom(), streams_.dropped())));
}

size_t RunHistory::OutputNeededFrom() const {
  const size_t start = checkpoints_.front().cursor;
  // A first checkpoint at cursor 500 with outputBehind 200 needs output from 300; at cursor 100
  // the min gives 0 instead of wrapping.
  return start - std::min(start, limits_.outputBehind);
}

void RunHistory::Thin() {
  while (memory() > limits_.memory && checkpoints_.size() > 1) {
    if (interval_ < limits_.maxInterval) {
      // Keeping only multiples of the doubled interval drops every other checkpoint;
      // stable_partition keeps the order Before's binary search needs.
      interval_ *= 2;
      // The first stays: the history starts there.
      auto kept =
          std::stable_partition(checkpoints_.begin() + 1, checkpoints_.end(),
                                [&](const Checkpoint& c) { return c.step % interval_ == 0; });
      for (auto c = kept; c != checkpoints_.end(); ++c) memory_ -= c->Bytes();
      checkpoints_.erase(kept, checkpoints_.end());
    } else {
      // At maxInterval the oldest go instead, and firstStep moves later.
      memory_ -= checkpoints_.front().Bytes();
      checkpoints_.erase(checkpoints_.begin());
    }
  }
  if (limits_.outputBehind != SIZE_MAX) streams_.Forget(OutputNeededFrom());
}

const RunHistory::Checkpoint& RunHistory::Before(int64_t step) const {
  auto after = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), step,
                                [](int64_t s, const Checkpoint& c) { return s < c.step; });
  return *(after - 1);  // the first checkpoint is at or before every step asked for
}

int64_t RunHistory::FindBack(const std::function<bool(const Machine&, int64_t from)>& holds) {
  const int64_t here = step();
  int64_t found = -1;
  // The candidates are the steps after firstStep() and before here, searched an interval
  // between checkpoints at a time, the latest first.
  for (int64_t last = here - 1; last > firstStep() && found < 0;) {
    // The checkpoint at or before last - 1 starts the interval; each single step is tested, so a
    // later match in it replaces an earlier one.
    const Checkpoint& c = Before(last - 1);
    const int64_t start = c.step;
    Restore(c);
    while (step() < last) {
      const int64_t from = m_.ip;
      const int64_t was = step();
      run_.Step(1, false);
      if (step() == was) break;
      if (holds(m_, from)) found = step();
    }
    last = start;
  }
  // GoTo ignores breakpoints, so the run comes back to exactly the step it left.
  GoTo(here);
  return found;
}

int64_t RunHistory::PreviousBreakpoint() {
  const Breakpoints& breakpoints = run_.breakpoints();
  if (breakpoints.empty()) return -1;
  return FindBack([&](const Machine& m, int64_t from) {
    // Positions from codeLength on are the command tail, where no breakpoint is tested.
    return m.ip < m.codeLength && breakpoints.StopsAt(m.ip, from);
  });
}

}  // namespace stackrun
