#include "session.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "interp/fast_run.h"
#include "interp/instructions.h"
#include "interp/messages.h"
#include "interp/run.h"
#include "interp/run_loop.h"
#include "loader/loader.h"

namespace stackrun::web {

WriteResult PageStreams::WriteOut(const uint8_t* data, size_t size) {
  if (!swallow_.empty() &&
      std::string_view(reinterpret_cast<const char*>(data), size) == swallow_) {
    swallow_.clear();
    return WriteResult::kOk;
  }
  if (reportPlace_ != nullptr && *reportPlace_ >= 0)
    reports_.push_back({out_.size(), size, *reportPlace_});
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

void Session::Load(std::string_view source, std::string_view name) {
  loaded_ = std::make_unique<Loaded>();
  sourceMap_ = SourceMap();
  labels_.clear();
  atBreakpoint_ = false;
  outOfMemory_ = false;
  steps_ = 0;
  status_ = 0;
  Machine& m = machine();
  Console& console = loaded_->console;
  m.sourcePath = std::string(name);
  const LoadResult result = LoadSourceBytes(m, source, &sourceMap_);
  if (result == LoadResult::kUnclosedComment) console.PrintLine(kUnclosedComment);
  ScanLabels(m, &labels_);
  breakpoints_.Reset(m.codeLength);
  console.PrintLine({kExecuting, m.sourcePath});
  console.PrintLine("");
  phase_ = Phase::kRunning;
}

void Session::SetBreakpoint(int64_t position, bool on) {
  breakpoints_.Set(position, Breakpoints::kAlways, on);
}

void Session::SetLabelBreakpoint(int64_t position, bool on) {
  const bool isLabel = std::any_of(labels_.begin(), labels_.end(), [&](const LabelDefinition& l) {
    return l.position == position;
  });
  if (!isLabel) return;
  breakpoints_.Set(position, Breakpoints::kAlways, on);
  breakpoints_.Set(position + 3, Breakpoints::kOnLanding, on);
}

void Session::ClearBreakpoints() { breakpoints_.Clear(); }

Phase Session::Run(int64_t maxSteps) {
  atBreakpoint_ = false;
  if (phase_ == Phase::kAtPrompt) return Prompt();
  if (phase_ == Phase::kNeedInput && !loaded_->console.InputWaits()) phase_ = Phase::kRunning;
  if (phase_ != Phase::kRunning) return phase_;
  Machine& m = machine();
  m.signal = Signal::kNone;
  m.stepBudget = maxSteps;
  Signal signal;
  try {
    signal = Execute();
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  // A spent budget ends at -1; a `,` that stopped for input was not charged.
  steps_ += signal == Signal::kOutOfSteps ? maxSteps : maxSteps - m.stepBudget;
  atBreakpoint_ = signal == Signal::kBreakpoint;
  return Stopped(signal);
}

Signal Session::Execute() {
  Machine& m = machine();
  if (m.engine == Engine::kFast) return loaded_->engine.Run(&breakpoints_);
  return breakpoints_.empty() ? RunLoop(m) : RunPlainWithBreakpoints(m, breakpoints_);
}

Phase Session::OutOfMemory() {
  loaded_->console.WriteError(kErrorOutOfMemory);
  outOfMemory_ = true;
  status_ = kExitStreamError;
  return phase_ = Phase::kEnded;
}

Phase Session::Stopped(Signal signal) {
  Machine& m = machine();
  m.signal = Signal::kNone;
  if (signal == Signal::kOutOfSteps || signal == Signal::kBreakpoint) return phase_;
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
