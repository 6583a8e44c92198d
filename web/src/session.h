#pragma once

// A run of one program for the playground, driven in slices of steps: the page loads a
// source, runs up to N steps at a time and reads the machine between slices. Standard input is
// fed line by line as the page gets it; a `,` or the final prompt that finds no line waits for
// one instead of reading the end of the input (the engines stop with Signal::kNeedInput).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "interp/breakpoints.h"
#include "interp/labels.h"
#include "interp/program_run.h"
#include "interp/run.h"
#include "interp/run_counts.h"
#include "interp/run_observer.h"
#include "loader/source_map.h"
#include "machine/machine.h"

namespace stackrun::web {

/// Which kind of output a byte is: the interpreter's own lines or the program's bytes.
/// Which kind of output a byte is: the program's bytes, the interpreter's lines, its stream
/// errors (standard error), or an error line of the run.
enum class OutputKind : uint8_t { kProgram = 0, kInterpreter = 1, kError = 2, kRunError = 3 };

/// An error line of the run: |size| bytes of out() from |offset|, of |kind|, written by the
/// instruction at program position |place| (see ProgramPlace; -1 for the loader's line).
struct ReportedLine {
  size_t offset;
  size_t size;
  int64_t place;
  ErrorKind kind;
};

/// Streams in memory whose input arrives while the program runs. Output is kept with the kind
/// of every byte, and the error lines of the run with their places, until the page takes it.
class PageStreams final : public ConsoleStreams {
 public:
  WriteResult WriteOut(const uint8_t* data, size_t size) override;
  WriteResult WriteOutBuffered(const uint8_t* data, size_t size) override;
  /// Hands over at most one line (through its line feed), so that the console never holds
  /// more than the line it is reading; with no whole line queued, the rest of a closed input.
  size_t ReadIn(uint8_t* buffer, size_t capacity) override;
  void WriteErr(std::string_view text) override;
  /// A read would have to wait: no whole line is queued and the input is still open.
  bool InputWaits() const override;

  void AddInput(std::string_view bytes) { input_.append(bytes); }
  void CloseInput() { closed_ = true; }
  bool closed() const { return closed_; }

  /// The next interpreter line is an error line of |kind| of the instruction at program
  /// position |place|.
  void ExpectReport(int64_t place, ErrorKind kind) { expected_ = ReportedLine{0, 0, place, kind}; }

  std::vector<uint8_t>& out() { return out_; }
  std::vector<uint8_t>& kinds() { return kinds_; }
  const std::vector<ReportedLine>& reports() const { return reports_; }
  /// The page has taken the output and the reports.
  void TakeOutput() {
    out_.clear();
    kinds_.clear();
    reports_.clear();
  }

 private:
  void Append(const uint8_t* data, size_t size, OutputKind kind);

  std::string input_;
  size_t inputPos_ = 0;
  bool closed_ = false;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> kinds_;
  std::optional<ReportedLine> expected_;  ///< the next line's, when it is an error line
  std::vector<ReportedLine> reports_;
};

/// Where a session stands: see RunPhase.
using Phase = RunPhase;

/// Tells the page's streams which interpreter line is an error line, and where it belongs;
/// while counting, counts every instruction (the run then takes the plain loop).
class PageWatch final : public RunObserver {
 public:
  explicit PageWatch(PageStreams& streams) : streams_(streams) {}
  void ErrorLine(ErrorKind kind, int64_t place, std::string_view) override {
    streams_.ExpectReport(place, kind);
  }
  bool WatchesInstructions() const override { return counting_; }
  void Executed(Machine& m, const Dispatched& ran, int64_t, bool) override {
    counts_.Count(m, ran.op());
  }

  /// Counts from now on, from nothing; or no longer.
  void Count(bool on) {
    counting_ = on;
    if (on) counts_ = RunCounts();
  }
  bool counting() const { return counting_; }
  const RunCounts& counts() const { return counts_; }

 private:
  PageStreams& streams_;
  bool counting_ = false;
  RunCounts counts_;
};

class Session {
 public:
  /// Loads |source| as the file |name| and writes what comes before the first instruction.
  void Load(std::string_view source, std::string_view name);
  /// Runs at most |maxSteps| instructions (or finishes at the prompt); returns the phase. The
  /// fast engine runs, stops at breakpoints too, and keeps its prepared program from call to
  /// call; with machine().engine set to Engine::kPlain, the plain one. Memory running out ends
  /// the session as it ends the interpreter: "Error: out of memory", status 255.
  Phase Run(int64_t maxSteps) { return loaded_->run.Step(maxSteps); }

  /// Breakpoints: execution stops before the instruction at a marked position. A label
  /// breakpoint marks its definition, which execution reaches by falling into it or by a jump.
  void SetBreakpoint(int64_t position, bool on);
  /// |position| is that of the label's `*`; other positions are ignored.
  void SetLabelBreakpoint(int64_t position, bool on);
  void ClearBreakpoints() { loaded_->run.breakpoints().Clear(); }
  bool stoppedAtBreakpoint() const { return loaded_ && loaded_->run.stoppedAtBreakpoint(); }
  /// The session ended because memory ran out.
  bool outOfMemory() const { return loaded_ && loaded_->run.outOfMemory(); }

  /// The loads from now on may execute |limit| instructions in all (negative: no limit); the
  /// run that spends them ends as the interpreter's step limit ends it: no closing lines,
  /// status kExitOutOfSteps.
  void SetStepLimit(int64_t limit) { stepLimit_ = limit; }
  /// The session ended at its step limit.
  bool outOfSteps() const { return phase() == Phase::kEnded && status() == kExitOutOfSteps; }

  /// Counts the instructions executed from now on, by kind (see RunCounts), in this run and
  /// the next ones; or no longer. Counting takes the plain loop.
  void Count(bool on);
  bool counting() const { return counting_; }
  /// What was counted since counting began, in this run or at its load.
  const RunCounts& counts() const { return loaded_->watch.counts(); }
  /// The step of this run at which counting began.
  double countedFrom() const { return countedFrom_; }

  bool loaded() const { return loaded_ != nullptr; }
  PageStreams& streams() { return loaded_->streams; }
  Machine& machine() { return loaded_->machine; }
  const SourceMap& sourceMap() const { return loaded_->run.sourceMap(); }
  const std::vector<LabelDefinition>& labels() const { return loaded_->run.labels(); }
  Phase phase() const { return loaded_ ? loaded_->run.phase() : Phase::kEmpty; }
  int status() const { return loaded_ ? loaded_->run.status() : 0; }
  double steps() const { return loaded_ ? static_cast<double>(loaded_->run.steps()) : 0; }

 private:
  /// Everything one load makes; the console keeps a reference to the streams, the machine
  /// one to the console, the run one to the machine, so they live and go together.
  struct Loaded {
    Loaded() : console(streams), machine(console), run(machine), watch(streams) {
      run.KeepPlaces();
      run.Observe(&watch);
    }
    PageStreams streams;
    Console console;
    Machine machine;
    ProgramRun run;
    PageWatch watch;
  };

  std::unique_ptr<Loaded> loaded_;
  int64_t stepLimit_ = -1;
  bool counting_ = false;
  double countedFrom_ = 0;
};

}  // namespace stackrun::web
