/*
 * Writes a readable trace of a plain-loop run through a buffered sink guarded by a mutex. The
 * tracer, as run observer, turns each executed instruction, run end, error line and label scan
 * into lines numbered by its step counts. The sink writes them out at once at a terminal, and
 * otherwise every 64 KiB. After a failed write the sink keeps the error and drops all further
 * text, and Executed then halts the run. running_ is set from LabelsScanned until the end, and it
 * decides how error lines are numbered and whether OutOfMemory writes anything.
 */
#include "trace/tracer.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "console/ending_signals.h"
#include "console/write_all.h"
#include "interp/instructions.h"
#include "machine/text.h"

namespace stackrun::trace {

namespace {

constexpr size_t kSinkBuffer = 1 << 16;

std::string Number(int64_t value) { return std::to_string(value); }

// Shows all three bytes of the name through ShowByte, so a space or control byte in a name shows
// as \xNN.
std::string Name(LabelName name) {
  return Cat({ShowByte(static_cast<uint8_t>(name)), ShowByte(static_cast<uint8_t>(name >> 8)),
              ShowByte(static_cast<uint8_t>(name >> 16))});
}

}  // namespace

std::string ShowByte(uint8_t byte) {
  return ShownByte(byte, [](uint8_t b) { return b > ' ' && b < 0x7F; });  // a space too as \x20
}

void TraceSink::Open(int fd) {
  std::lock_guard lock(mutex_);
  fd_ = fd;
  lineByLine_ = isatty(fd) != 0;
  // Writes any text held from before a destination was set, because Write only buffers while fd_
  // is negative.
  FlushLocked();
}

void TraceSink::Write(std::string_view text) {
  std::lock_guard lock(mutex_);
  // After a failure nothing more is kept, so the buffer stops growing.
  if (failure() != 0) return;
  buffer_.append(text);
  if (fd_ >= 0 && (lineByLine_ || buffer_.size() >= kSinkBuffer)) FlushLocked();
}

void TraceSink::Flush() {
  std::lock_guard lock(mutex_);
  FlushLocked();
}

// The writing thread holds the mutex no longer than one write of the trace takes.
void TraceSink::FlushBeforeEnd() {
  // One deadline bounds both taking the lock and the write that follows.
  const auto giveUp = std::chrono::steady_clock::now() + EndingSignals::kPatience;
  std::unique_lock lock(mutex_, std::defer_lock);
  // Writes nothing if the lock cannot be had in time.
  if (!EndingSignals::LockBy(lock, giveUp)) return;
  if (fd_ < 0 || failure() != 0) return;
  WriteWithin(fd_, reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size(), giveUp);
  buffer_.clear();
}

void TraceSink::FlushLocked() {
  if (fd_ < 0) return;
  std::string_view rest = buffer_;
  // Loops because one write may take only part of the text; a write of zero bytes is recorded as
  // EIO so that the loop cannot spin.
  while (!rest.empty() && failure() == 0) {
    const ssize_t written = WriteReady(fd_, rest.data(), rest.size());
    if (written <= 0) {
      failure_ = written < 0 ? errno : EIO;
      break;
    }
    rest.remove_prefix(static_cast<size_t>(written));
  }
  // The buffer is cleared even after a failure: the unwritten text is dropped, not retried.
  buffer_.clear();
}

std::string Tracer::Where(const Machine& m, int64_t position) const {
  // Program positions show their source line and column, as "@12 (3:4)". Tail positions show their
  // offset past codeLength: with codeLength 20, position 23 gives "@23 (tail+3)".
  if (position < m.codeLength) {
    SourcePosition source = map_.At(position);
    return Cat({"@", Number(position), " (", Number(source.line), ":", Number(source.column), ")"});
  }
  return Cat({"@", Number(position), " (tail+", Number(position - m.codeLength), ")"});
}

std::string Tracer::Stack(const ByteStack& stack) const {
  // Shows the last min(size, depth) bytes, with "..." before them when some are hidden. With bytes
  // 01 02 03 and depth 2 this gives "... 02 03"; an empty stack gives "-", and depth 0 on a
  // non-empty stack gives "...".
  const int64_t shown = std::min(stack.size(), options_.depth);
  if (shown == 0) return stack.size() == 0 ? "-" : "...";
  std::string text = stack.size() > shown ? "... " : "";
  for (int64_t i = stack.size() - shown; i < stack.size(); ++i) {
    text += HexDigits(stack.data()[i]);
    if (i + 1 < stack.size()) text += ' ';
  }
  return text;
}

void Tracer::Executed(Machine& m, const Dispatched& ran, int64_t next, bool startedRun) {
  const int64_t position = ran.position;
  const Op op = ran.op();
  counts_.Count(m, op);
  const int64_t depth = static_cast<int64_t>(m.runs.size());  // the new run's, after a `\`
  // After a `\` the new run is already on m.runs, so the `\` itself ran one level out: depth 3
  // with startedRun gives ranAt 2.
  const int64_t ranAt = depth - (startedRun ? 1 : 0);
  // A jump counts as taken only when the next position is not the one just after it, so a jump
  // that is not taken writes no jump line.
  const bool jumped = op == kOpJump && next != position + OpLength(op);
  // Most instructions write nothing when only the control flow is traced.
  const std::string head = !options_.onlyJumps || jumped || startedRun
                               ? Cat({"#", Number(counts_.steps), " ", Where(m, position)})
                               : std::string();
  if (!options_.onlyJumps) {
    std::string run = ranAt > 0 ? Cat({" run ", Number(ranAt)}) : "";
    sink_.Write(
        Cat({head, position < m.codeLength ? " prog" : " tail", run, " ", ShowByte(ran.bytes[0]),
             " ", OpName(op), "  P: ", Stack(m.primary), "  S: ", Stack(m.secondary), "\n"}));
  }
  if (jumped) {
    sink_.Write(Cat({head, " jump to ", Name(MakeLabelName(ran.operands())), ", continues ",
                     Where(m, next), "\n"}));
  }
  if (startedRun) {
    // The new run's commands are the tail bytes from codeLength up to its end: end = codeLength +
    // 3 lists three commands.
    const int64_t count = m.runs.back().end - m.codeLength;
    std::string commands;
    for (int64_t i = 0; i < count; ++i) commands += ShowByte(m.code[m.codeLength + i]);
    sink_.Write(Cat({head, " run ", Number(depth), " starts: ", Number(count),
                     count == 1 ? " command \"" : " commands \"", commands, "\"\n"}));
  }
  // The run goes no further than its trace; a stream error that came first keeps its signal.
  if (sink_.failure() != 0 && (m.signal == Signal::kNone || m.signal == Signal::kRunStarted)) {
    m.signal = Signal::kHalt;
  }
}

void Tracer::RunEnded(Machine& m, int64_t resume) {
  // Numbers the ended run as size() + 1, the depth it was given when it started, because it is no
  // longer counted in m.runs.
  sink_.Write(
      Cat({"#", Number(counts_.steps), " run ", Number(static_cast<int64_t>(m.runs.size()) + 1),
           " ends, continues ", Where(m, resume), "\n"}));
}

void Tracer::ErrorLine(ErrorKind, int64_t, std::string_view text) {
  // Written while an instruction executes, before Executed counts it; or before the run. The
  // line as standard output gets it: its bytes from 128 up in UTF-8.
  std::string line = running_ ? Cat({"#", Number(counts_.steps + 1), " error: "}) : "error: ";
  AppendUtf8(line, text);
  line += '\n';
  sink_.Write(line);
}

void Tracer::LabelsScanned(Machine& m, const std::vector<LabelDefinition>& definitions) {
  if (options_.labels) {
    sink_.Write(Cat({"labels: ", Number(static_cast<int64_t>(definitions.size())), "\n"}));
    for (const LabelDefinition& label : definitions) {
      sink_.Write(Cat({"  ", Name(label.name), " ", Where(m, label.position), "\n"}));
    }
  }
  // From here on ErrorLine numbers its lines by step, and OutOfMemory reports.
  running_ = true;
}

void Tracer::ExecutionEnded(Machine& m, Signal stopped) {
  if (stopped == Signal::kOutOfSteps) {
    sink_.Write(Cat({"stopped after ", Number(counts_.steps), " steps; the next instruction is at ",
                     Where(m, m.ip), "\n"}));
  }
  // Cleared before Summary, so a later OutOfMemory writes nothing more.
  running_ = false;
  Summary();
}

void Tracer::OutOfMemory() {
  if (!running_) return;  // memory ran out while loading: no run to tell of
  sink_.Write(Cat({"stopped after ", Number(counts_.steps), " steps: out of memory\n"}));
  running_ = false;
  Summary();
}

void Tracer::Summary() {
  if (options_.summary) {
    sink_.Write(Cat({"summary: ", Number(counts_.steps), " steps\n"}));
    // Lists only the instructions run at least once, in opcode order from kFirstInstruction up to
    // but not including kFirstPrepared.
    for (int op = kFirstInstruction; op < kFirstPrepared; ++op) {
      if (counts_.executed[op] == 0) continue;
      sink_.Write(
          Cat({"  ", OpName(static_cast<Op>(op)), ": ", Number(counts_.executed[op]), "\n"}));
    }
    sink_.Write(Cat({"  deepest primary stack: ", Number(counts_.deepestPrimary),
                     "\n  deepest secondary stack: ", Number(counts_.deepestSecondary),
                     "\n  deepest run nesting: ", Number(counts_.deepestRuns), "\n"}));
  }
  // Flushes even without a summary, so the whole trace is written when execution ends.
  sink_.Flush();
}

}  // namespace stackrun::trace
