#include "session.h"

#include <algorithm>
#include <cstring>

#include "interp/fast_run.h"
#include "interp/instructions.h"
#include "interp/messages.h"
#include "interp/run.h"
#include "interp/run_loop.h"
#include "loader/loader.h"

namespace stackrun::web {

namespace {

constexpr uint8_t kBreakAlways = 1;
/// The last byte of a label definition, where a jump lands: a stop unless execution came
/// through the definition itself.
constexpr uint8_t kBreakOnLanding = 2;

}  // namespace

WriteResult PageStreams::WriteOut(const uint8_t* data, size_t size) {
  if (!swallow_.empty() && std::string_view(reinterpret_cast<const char*>(data), size) == swallow_) {
    swallow_.clear();
    return WriteResult::kOk;
  }
  Append(data, size, OutputKind::kInterpreter);
  return WriteResult::kOk;
}

WriteResult PageStreams::WriteOutBuffered(const uint8_t* data, size_t size) {
  Append(data, size, OutputKind::kProgram);
  return WriteResult::kOk;
}

void PageStreams::WriteErr(std::string_view text) {
  Append(reinterpret_cast<const uint8_t*>(text.data()), text.size(), OutputKind::kError);
}

void PageStreams::Append(const uint8_t* data, size_t size, OutputKind kind) {
  out_.insert(out_.end(), data, data + size);
  kinds_.insert(kinds_.end(), size, static_cast<uint8_t>(kind));
}

size_t PageStreams::ReadIn(uint8_t* buffer, size_t capacity) {
  const size_t left = input_.size() - inputPos_;
  const size_t lineFeed = input_.find('\n', inputPos_);
  size_t count = lineFeed == std::string::npos ? (closed_ ? left : 0) : lineFeed + 1 - inputPos_;
  count = std::min(count, capacity);
  std::memcpy(buffer, input_.data() + inputPos_, count);
  inputPos_ += count;
  if (inputPos_ == input_.size()) {
    input_.clear();
    inputPos_ = 0;
  }
  return count;
}

bool PageStreams::InputWaits() const {
  return !closed_ && input_.find('\n', inputPos_) == std::string::npos;
}

/// Watches the plain engine for breakpoints. It stops the loop after an instruction by raising
/// a signal, which the loop returns before it executes another one; kOutOfSteps, since the run
/// can go on from there like any run whose budget is spent.
struct Session::Watch {
  Session& session;
  int64_t executed = 0;
  bool hitBreakpoint = false;

  void Executed(Machine& m, int64_t position, int64_t next, bool startedRun) {
    if (m.signal == Signal::kNeedInput) return;  // the `,` did not run
    ++executed;
    if (startedRun || m.signal != Signal::kNone) return;  // a stop of the instruction's own
    const int64_t at = Resumed(m, next);
    if (at >= m.codeLength) return;
    const uint8_t mark = session.breakpoints_[static_cast<size_t>(at)];
    if ((mark & kBreakAlways) || ((mark & kBreakOnLanding) && position != at - 1)) {
      hitBreakpoint = true;
      m.signal = Signal::kOutOfSteps;
    }
  }
  void RunEnded(Machine&, int64_t) {}

  /// Where execution goes on from |next|: past the end of a run, where its starter resumes.
  static int64_t Resumed(const Machine& m, int64_t next) {
    for (auto run = m.runs.rbegin(); run != m.runs.rend() && next >= run->end; ++run) {
      next = run->resume;
    }
    return next;
  }
};

void Session::Load(std::string_view source, std::string_view name) {
  loaded_ = std::make_unique<Loaded>();
  sourceMap_ = SourceMap();
  labels_.clear();
  breakpoints_.clear();
  breakpointCount_ = 0;
  atBreakpoint_ = false;
  steps_ = 0;
  status_ = 0;
  Machine& m = machine();
  Console& console = loaded_->console;
  m.sourcePath = std::string(name);
  const LoadResult result = LoadSourceBytes(m, source, &sourceMap_);
  if (result == LoadResult::kUnclosedComment) console.PrintLine(kUnclosedComment);
  ScanLabels(m, &labels_);
  breakpoints_.assign(static_cast<size_t>(m.codeLength), 0);
  console.PrintLine({kExecuting, m.sourcePath});
  console.PrintLine("");
  phase_ = Phase::kRunning;
}

void Session::SetBreakpoint(int64_t position, bool on) {
  if (!loaded() || position < 0 || position >= machine().codeLength) return;
  uint8_t& mark = breakpoints_[static_cast<size_t>(position)];
  const uint8_t was = mark;
  mark = on ? kBreakAlways : 0;
  breakpointCount_ += (mark != 0) - (was != 0);
}

void Session::SetLabelBreakpoint(int64_t position, bool on) {
  SetBreakpoint(position, on);
  const int64_t landing = position + 3;
  if (!loaded() || position < 0 || landing >= machine().codeLength) return;
  uint8_t& mark = breakpoints_[static_cast<size_t>(landing)];
  const uint8_t was = mark;
  mark = on ? kBreakOnLanding : 0;
  breakpointCount_ += (mark != 0) - (was != 0);
}

void Session::ClearBreakpoints() {
  std::fill(breakpoints_.begin(), breakpoints_.end(), 0);
  breakpointCount_ = 0;
}

Phase Session::Run(int64_t maxSteps) {
  atBreakpoint_ = false;
  if (phase_ == Phase::kAtPrompt) return Prompt();
  if (phase_ == Phase::kNeedInput && !loaded_->console.InputWaits()) phase_ = Phase::kRunning;
  if (phase_ != Phase::kRunning) return phase_;
  Machine& m = machine();
  m.signal = Signal::kNone;
  m.stepBudget = maxSteps;
  // A run of count 0 ends where it starts, yet its first command runs. Stopped right after its
  // `\`, the run is continued by the plain loop, which runs that command before any end test;
  // the fast loop, entered there, would end the run at once.
  const bool justStarted = !m.runs.empty() && m.ip >= m.runs.back().end;
  if (breakpointCount_ == 0 && !justStarted) {
    const Signal signal = RunFast(m);
    // A spent budget ends at -1; a `,` that stopped for input was not charged.
    steps_ += signal == Signal::kOutOfSteps ? maxSteps : maxSteps - m.stepBudget;
    return Stopped(signal);
  }
  Watch watch{*this};
  const Signal signal = RunLoopObserved(m, watch);
  steps_ += watch.executed;
  atBreakpoint_ = signal == Signal::kOutOfSteps && watch.hitBreakpoint;
  if (atBreakpoint_) {
    // The loop stopped before its end test: finish the runs that have ended, as it would.
    while (!m.runs.empty() && m.ip >= m.runs.back().end) {
      m.ip = m.runs.back().resume;
      m.runs.pop_back();
    }
  }
  return Stopped(signal);
}

Phase Session::Stopped(Signal signal) {
  Machine& m = machine();
  m.signal = Signal::kNone;
  if (signal == Signal::kOutOfSteps) return phase_;
  if (signal == Signal::kNeedInput) return phase_ = Phase::kNeedInput;
  if (signal == Signal::kConsoleError) {
    loaded_->console.ReportError();
    status_ = kExitStreamError;
    return phase_ = Phase::kEnded;
  }
  return Finish();
}

/// The completion lines, then the prompt, shown at once; the console writes it again when the
/// line it waits for has come, and that write is swallowed.
Phase Session::Finish() {
  Console& console = loaded_->console;
  console.PrintLine("");
  console.PrintLine("");
  console.PrintLine(kExecutionComplete);
  const auto prompt = reinterpret_cast<const uint8_t*>(kPrompt.data());
  streams().WriteOut(prompt, kPrompt.size());
  streams().SwallowNext(kPrompt);
  phase_ = Phase::kAtPrompt;
  return Prompt();
}

Phase Session::Prompt() {
  if (loaded_->console.InputWaits()) return phase_;
  if (!loaded_->console.PromptLine(kPrompt)) {
    loaded_->console.ReportError();
    status_ = kExitStreamError;
  }
  return phase_ = Phase::kEnded;
}

}  // namespace stackrun::web
