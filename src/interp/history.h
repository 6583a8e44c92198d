#pragma once

// A run that can go back. Checkpoints of the machine are taken every few thousand steps as the
// run goes forward; going to an earlier step restores the checkpoint before it and executes
// forward again to the step. Input is read once into a log and read again from it; output is
// kept in a log with a cursor, so executing again writes the same bytes over what it wrote
// before, and the output "as of the current step" is the log up to the cursor.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "interp/program_run.h"
#include "machine/machine.h"

namespace stackrun {

/// Which stream a byte of the output log went to: the tag HistoryStreams gives it.
enum class Stream : uint8_t { kOut = 0, kErr = 1 };

/// Streams for a run with a history. The input is a log that the debugger adds to and never
/// takes from; reads hand out at most one line of it (through its line feed) and wait, instead
/// of ending, while no whole line is there and the input is open. The output is a log with a
/// tag for every byte: the Stream it went to, or what streams built on these tell apart, which
/// write through Put. Output offsets count every byte written since the run began; the log may
/// have forgotten the oldest ones (dropped()).
class HistoryStreams : public ConsoleStreams {
 public:
  WriteResult WriteOut(const uint8_t* data, size_t size) override;
  size_t ReadIn(uint8_t* buffer, size_t capacity) override;
  void WriteErr(std::string_view text) override;
  bool InputWaits() const override;

  void AddInput(std::string_view bytes) { input_.append(bytes); }
  /// No more input comes: a read past the log finds the end.
  void CloseInput() { closed_ = true; }
  bool closed() const { return closed_; }
  /// Input not read yet, as of the current step.
  std::string_view UnreadInput() const { return std::string_view(input_).substr(readAt_); }

  /// What the log holds of the output written up to the current step: from dropped() on.
  std::string_view Output() const { return Written().substr(0, cursor_ - dropped_); }
  /// The whole log: also what was written after the current step before going back.
  std::string_view Written() const { return out_; }
  /// The tag of every byte of Written().
  const std::vector<uint8_t>& tags() const { return tagOf_; }
  /// The offset of the first byte the log holds.
  size_t dropped() const { return dropped_; }

  size_t cursor() const { return cursor_; }
  size_t readAt() const { return readAt_; }
  /// Back (or on) to an earlier state of both logs.
  void Rewind(size_t cursor, size_t readAt) {
    cursor_ = cursor;
    readAt_ = readAt;
  }
  /// The output before |offset| (at most cursor()) is needed no more. The log lets it go once
  /// it is half of what the log holds, so that it never holds more than twice what is needed
  /// and each byte is moved at most once on average.
  void Forget(size_t offset);

 protected:
  /// Writes |size| bytes at the cursor, each tagged |tag|.
  void Put(const uint8_t* data, size_t size, uint8_t tag);

 private:
  std::string input_;
  size_t readAt_ = 0;  ///< input handed to the console
  bool closed_ = false;
  std::string out_;
  std::vector<uint8_t> tagOf_;
  size_t dropped_ = 0;  ///< bytes forgotten before out_
  size_t cursor_ = 0;   ///< where the next write goes; out_ holds at least this much
};

/// How much a history keeps. Going back costs at most one interval of steps executed again
/// (the fast engine executes tens of millions a second); the default keeps the last 10 million
/// steps or more within 64 MB unless the stacks are large.
struct HistoryLimits {
  size_t memory = size_t{64} << 20;        ///< bytes the checkpoints may hold
  int64_t firstInterval = 8192;            ///< steps between checkpoints at first
  int64_t maxInterval = int64_t{1} << 16;  ///< the most they grow to
  /// The output kept from before the step where the history starts. With a bound, the output
  /// log counts towards |memory| from there on, and what lies further back is forgotten;
  /// without, the log keeps all, for a client that takes the output as it is written.
  size_t outputBehind = SIZE_MAX;
  /// A checkpoint is taken only when the steps since the last one taken are at least this
  /// many per byte of stacks and runs it copies: large stacks are copied seldom enough not to
  /// slow the run down, and going back among them executes more steps again.
  int64_t stepsPerByte = 32;
};

/// A run on HistoryStreams that can go back to any step since the history starts. Memory is
/// bounded: when the checkpoints (and a bounded output log) pass the limit, every other one is
/// dropped and the distance between them doubles, up to maxInterval steps; past that the
/// oldest are dropped and the history starts later. A step limit of the run's own ends it at the
/// same step every time it is reached.
class RunHistory {
 public:
  /// |run| has loaded its program over |streams| and not executed anything yet.
  RunHistory(ProgramRun& run, HistoryStreams& streams, HistoryLimits limits = {});

  /// The number of instructions executed to reach the current state.
  int64_t step() const { return run_.steps(); }
  /// The earliest step the history can go back to.
  int64_t firstStep() const { return checkpoints_.front().step; }
  /// The furthest step reached so far.
  int64_t lastStep() const { return lastStep_; }
  const ProgramRun& run() const { return run_; }

  /// Goes forward as ProgramRun::Step does (breakpoints, input, the end), taking checkpoints.
  RunPhase Forward(int64_t budget = -1);
  /// Goes to |target|, back or forward, ignoring breakpoints; stops early where the run waits
  /// for input or ends. False (and nothing changes) when |target| is before firstStep().
  bool GoTo(int64_t target);
  /// The last step before the current one, from firstStep() on, after which |holds|(machine,
  /// from) is true, where |from| is where the instruction that led there stood; -1 when there is
  /// none. Leaves the run where it was.
  int64_t FindBack(const std::function<bool(const Machine&, int64_t from)>& holds);
  /// The last step before the current one at which going forward stopped at a breakpoint.
  int64_t PreviousBreakpoint();

  /// Bytes the checkpoints hold, and the output log from where it is needed when it counts
  /// (HistoryLimits::outputBehind).
  size_t memory() const;
  int64_t interval() const { return interval_; }
  size_t checkpoints() const { return checkpoints_.size(); }

 private:
  struct Checkpoint {
    int64_t step;
    int64_t ip;
    std::string primary;
    std::string secondary;
    std::array<uint8_t, kTailSize> tail;
    std::vector<RunFrame> runs;
    size_t cursor;
    size_t readAt;  ///< input the console had taken, so without what it held unread
    size_t Bytes() const;
  };

  /// Executes forward to |target| at most (ignoring breakpoints), taking checkpoints.
  void Advance(int64_t target, bool stopAtBreakpoints);
  void TakeCheckpoint();
  /// Whether a checkpoint now is worth its copy (HistoryLimits::stepsPerByte).
  bool WorthACheckpoint() const;
  void EndIfNothingLeft();
  /// The bytes of the command tail (none for an empty program).
  size_t TailBytes() const;
  void Restore(const Checkpoint& checkpoint);
  /// Drops checkpoints until they fit the memory budget, and the output from before the
  /// history that is no longer needed.
  void Thin();
  /// Where the output from before the first checkpoint that is kept begins.
  size_t OutputNeededFrom() const;
  /// The last checkpoint at or before |step|.
  const Checkpoint& Before(int64_t step) const;

  ProgramRun& run_;
  Machine& m_;
  HistoryStreams& streams_;
  HistoryLimits limits_;
  std::vector<Checkpoint> checkpoints_;  ///< by step; the first is where the history starts
  size_t memory_ = 0;
  int64_t interval_;
  int64_t lastStep_ = 0;
  int64_t lastCopy_ = 0;  ///< the step of the last checkpoint taken, kept or not
};

}  // namespace stackrun
