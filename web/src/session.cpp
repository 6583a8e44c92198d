#include "session.h"

#include <algorithm>

#include "interp/instructions.h"

namespace stackrun::web {

namespace {

/// The page's history: the default memory, in which the output log counts, with the output
/// from before the step where the history starts that the page may show again.
constexpr HistoryLimits kPageHistory{.outputBehind = size_t{1} << 20};

uint8_t Tag(OutputKind kind) { return static_cast<uint8_t>(kind); }

/// The first report at |offset| or after it.
template <typename Iterator>
Iterator ReportFrom(Iterator begin, Iterator end, size_t offset) {
  return std::lower_bound(begin, end, offset,
                          [](const ReportedLine& r, size_t at) { return r.offset < at; });
}

}  // namespace

WriteResult PageStreams::WriteOut(const uint8_t* data, size_t size) {
  if (expected_) {
    Report(data, size);
  } else {
    Put(data, size, Tag(OutputKind::kInterpreter));
  }
  return WriteResult::kOk;
}

WriteResult PageStreams::WriteOutBuffered(const uint8_t* data, size_t size) {
  Put(data, size, Tag(OutputKind::kProgram));
  return WriteResult::kOk;
}

void PageStreams::WriteErr(std::string_view text) {
  Put(reinterpret_cast<const uint8_t*>(text.data()), text.size(), Tag(OutputKind::kError));
}

// Written again after going back, a line takes the place of its report and of those after it,
// which going on writes again. The reports the log has forgotten go once they are half.
void PageStreams::Report(const uint8_t* data, size_t size) {
  reports_.erase(ReportFrom(reports_.begin(), reports_.end(), cursor()), reports_.end());
  const auto kept = ReportFrom(reports_.begin(), reports_.end(), dropped());
  if (static_cast<size_t>(kept - reports_.begin()) > reports_.size() / 2) {
    reports_.erase(reports_.begin(), kept);
  }
  reports_.push_back({cursor(), size, expected_->place, expected_->kind});
  expected_.reset();
  Put(data, size, Tag(OutputKind::kRunError));
}

std::span<const ReportedLine> PageStreams::reports() const {
  const auto from = ReportFrom(reports_.begin(), reports_.end(), dropped());
  const auto to = ReportFrom(from, reports_.end(), cursor());
  return {reports_.data() + (from - reports_.begin()), static_cast<size_t>(to - from)};
}

void Session::Load(std::string_view source, std::string_view name) {
  motion_.reset();
  target_ = -1;
  paused_ = false;
  atBreakpoint_ = false;
  loaded_ = std::make_unique<Loaded>();
  loaded_->machine.sourcePath = std::string(name);
  loaded_->machine.stepBudget = stepLimit_;
  loaded_->watch.Count(counting_);
  countedFrom_ = 0;
  loaded_->run.LoadBytes(source);
  loaded_->history.emplace(loaded_->run, loaded_->streams, kPageHistory);
}

Phase Session::Run(int64_t maxSteps) {
  ProgramRun& run = loaded_->run;
  paused_ = false;
  atBreakpoint_ = false;
  if (maxSteps <= 0) return run.Step(0);
  if (motion_) {
    motion_->Forward(*loaded_->history, maxSteps);
  } else {
    loaded_->history->Forward(maxSteps);
  }
  const bool arrived = motion_ ? motion_->Arrived(machine()) : ArrivedAtTarget();
  paused_ = arrived || run.stoppedAtBreakpoint();
  // Where a run to an instruction arrives, the person's breakpoint is the only one.
  atBreakpoint_ = run.stoppedAtBreakpoint() && !(arrived && target_ >= 0 && !MarkedByPerson());
  if (paused_ || run.phase() != Phase::kRunning) EndMotion();
  return run.phase();
}

void Session::StartMotion(StepKind kind) {
  EndMotion();
  motion_.emplace(kind, machine());
}

bool Session::StartRunTo(int64_t position) {
  EndMotion();
  const Machine& m = machine();
  if (position < 0 || position >= m.codeLength) return false;
  int64_t start = 0;
  for (int64_t p = 0; p <= position; p += OpLength(DecodeOp(m.code.data() + p))) start = p;
  target_ = start;
  loaded_->run.breakpoints().Set(target_, Breakpoints::kRunTo, true);
  return true;
}

void Session::EndMotion() {
  motion_.reset();
  if (target_ >= 0 && loaded_) loaded_->run.breakpoints().Set(target_, Breakpoints::kRunTo, false);
  target_ = -1;
}

bool Session::ArrivedAtTarget() const {
  const ProgramRun& run = loaded_->run;
  return target_ >= 0 && run.stoppedAtBreakpoint() && run.machine().ip == target_;
}

bool Session::MarkedByPerson() const {
  return (loaded_->run.breakpoints().At(target_) & Breakpoints::kAlways) != 0;
}

Landing Session::Back(StepKind kind) {
  EndMotion();
  return Land(FindStepBack(*loaded_->history, kind, machine()));
}

Landing Session::ReverseContinue() {
  EndMotion();
  const int64_t found = loaded_->history->PreviousBreakpoint();
  const Landing landing = Land(found);
  atBreakpoint_ = found >= 0;
  return landing;
}

Landing Session::Land(int64_t target) {
  RunHistory& h = *loaded_->history;
  paused_ = false;
  atBreakpoint_ = false;
  const bool moved = target >= 0;
  h.GoTo(moved ? target : h.firstStep());
  CountFromHere();
  return moved || h.firstStep() == 0 ? Landing::kMoved : Landing::kHistoryStart;
}

bool Session::GoTo(int64_t step) {
  EndMotion();
  paused_ = false;
  atBreakpoint_ = false;
  RunHistory& h = *loaded_->history;
  const bool went = h.GoTo(std::min(step, h.lastStep()));
  CountFromHere();
  return went;
}

// Going to a step executes again from a checkpoint before it: what was counted no longer
// says what the run has executed, so counting begins again where the run now stands.
void Session::CountFromHere() {
  if (!counting_) return;
  loaded_->watch.Count(true);
  countedFrom_ = steps();
}

void Session::Count(bool on) {
  if (on == counting_) return;
  counting_ = on;
  if (!loaded_) return;
  loaded_->watch.Count(on);
  if (on) countedFrom_ = steps();
}

void Session::SetBreakpoint(int64_t position, bool on) {
  loaded_->run.breakpoints().Set(position, Breakpoints::kAlways, on);
}

void Session::SetLabelBreakpoint(int64_t position, bool on) {
  const auto& labels = loaded_->run.labels();
  const bool isLabel = std::any_of(labels.begin(), labels.end(), [&](const LabelDefinition& l) {
    return l.position == position;
  });
  if (!isLabel) return;
  Breakpoints& breakpoints = loaded_->run.breakpoints();
  breakpoints.Set(position, Breakpoints::kAlways, on);
  breakpoints.Set(position + 3, Breakpoints::kOnLanding, on);
}

void Session::ClearBreakpoints() {
  Breakpoints& breakpoints = loaded_->run.breakpoints();
  breakpoints.Clear();
  if (target_ >= 0) breakpoints.Set(target_, Breakpoints::kRunTo, true);
}

}  // namespace stackrun::web
