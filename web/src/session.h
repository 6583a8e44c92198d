#pragma once

// A run of one program for the playground, driven in slices of steps: the page loads a
// source, runs up to N steps at a time and reads the machine between slices. Standard input is
// fed line by line as the page gets it; a `,` or the final prompt that finds no line waits for
// one instead of reading the end of the input (the engines stop with Signal::kNeedInput).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "interp/breakpoints.h"
#include "interp/fast_run.h"
#include "interp/labels.h"
#include "loader/source_map.h"
#include "machine/machine.h"

namespace stackrun::web {

/// Which kind of output a byte is: the interpreter's own lines or the program's bytes.
enum class OutputKind : uint8_t { kProgram = 0, kInterpreter = 1, kError = 2 };

/// An error line of the run: |size| bytes of out() from |offset|, written by the instruction at
/// program position |place| (see Machine::reportPlace).
struct ReportedLine {
  size_t offset;
  size_t size;
  int64_t place;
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
  /// The next WriteOut of exactly |text| writes nothing (it was shown already).
  void SwallowNext(std::string_view text) { swallow_ = text; }

  /// The interpreter lines written while |reportPlace| is not negative are the run's error
  /// lines, and are recorded with it.
  void WatchReports(const int64_t& reportPlace) { reportPlace_ = &reportPlace; }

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
  std::string swallow_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> kinds_;
  const int64_t* reportPlace_ = nullptr;
  std::vector<ReportedLine> reports_;
};

/// Where a session stands.
enum class Phase : int32_t {
  kEmpty = 0,      ///< nothing loaded
  kRunning = 1,    ///< more steps to run
  kNeedInput = 2,  ///< a `,` waits for a line; m.ip is at it
  kAtPrompt = 3,   ///< the completion lines are written, the prompt waits for a line
  kEnded = 4,      ///< the process would have exited; see status() and outOfMemory()
};

class Session {
 public:
  /// Loads |source| as the file |name| and writes what comes before the first instruction.
  void Load(std::string_view source, std::string_view name);
  /// Runs at most |maxSteps| instructions (or finishes at the prompt); returns the phase. The
  /// fast engine runs, stops at breakpoints too, and keeps its prepared program from call to
  /// call; with machine().engine set to Engine::kPlain, the plain one. Memory running out ends
  /// the session as it ends the interpreter: "Error: out of memory", status 255.
  Phase Run(int64_t maxSteps);

  /// Breakpoints: execution stops before the instruction at a marked position. A label
  /// breakpoint marks its definition, which execution reaches by falling into it or by a jump.
  void SetBreakpoint(int64_t position, bool on);
  /// |position| is that of the label's `*`; other positions are ignored.
  void SetLabelBreakpoint(int64_t position, bool on);
  void ClearBreakpoints();
  bool stoppedAtBreakpoint() const { return atBreakpoint_; }
  /// The session ended because memory ran out.
  bool outOfMemory() const { return outOfMemory_; }

  bool loaded() const { return loaded_ != nullptr; }
  PageStreams& streams() { return loaded_->streams; }
  Machine& machine() { return loaded_->machine; }
  const SourceMap& sourceMap() const { return sourceMap_; }
  const std::vector<LabelDefinition>& labels() const { return labels_; }
  Phase phase() const { return phase_; }
  int status() const { return status_; }
  double steps() const { return static_cast<double>(steps_); }

 private:
  Signal Execute();
  Phase Stopped(Signal signal);
  Phase OutOfMemory();
  Phase Finish();
  Phase Prompt();

  /// Everything one load makes; the console keeps a reference to the streams, the machine
  /// one to the console, so they live and go together.
  struct Loaded {
    Loaded() : console(streams), machine(console), engine(machine) {
      streams.WatchReports(machine.reportPlace);
    }
    PageStreams streams;
    Console console;
    Machine machine;
    FastEngine engine;
  };

  std::unique_ptr<Loaded> loaded_;
  SourceMap sourceMap_;
  std::vector<LabelDefinition> labels_;
  Breakpoints breakpoints_;
  bool atBreakpoint_ = false;
  bool outOfMemory_ = false;
  Phase phase_ = Phase::kEmpty;
  int status_ = 0;
  int64_t steps_ = 0;
};

}  // namespace stackrun::web
