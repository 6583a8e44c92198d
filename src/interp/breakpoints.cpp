#include "interp/breakpoints.h"

#include <algorithm>

#include "interp/run_loop.h"
#include "interp/run_observer.h"

namespace stackrun {

void Breakpoints::Reset(int64_t codeLength) {
  marks_.assign(static_cast<size_t>(codeLength), 0);
  count_ = 0;
  ++version_;
}

void Breakpoints::Set(int64_t position, uint8_t mark, bool on) {
  if (position < 0 || position >= size()) return;
  uint8_t& marks = marks_[static_cast<size_t>(position)];
  const uint8_t was = marks;
  marks = on ? static_cast<uint8_t>(marks | mark) : static_cast<uint8_t>(marks & ~mark);
  count_ += (marks != 0) - (was != 0);
  ++version_;
}

void Breakpoints::Clear() {
  std::fill(marks_.begin(), marks_.end(), 0);
  count_ = 0;
  ++version_;
}

namespace {

/// Stops the plain loop after an instruction by raising kBreakpoint, which the loop returns
/// before it executes another one.
struct BreakpointWatch {
  const Breakpoints& breakpoints;
  RunObserver* observer;

  void Executed(Machine& m, const Dispatched& ran, int64_t next, bool startedRun) {
    if (observer != nullptr) observer->Executed(m, ran, next, startedRun);
    if (startedRun || m.signal != Signal::kNone) return;  // a stop of the instruction's own
    const int64_t at = Resumed(m, next);
    if (at < m.codeLength && breakpoints.StopsAt(at, ran.position)) {
      m.signal = Signal::kBreakpoint;
    }
  }
  void RunEnded(Machine& m, int64_t resume) {
    if (observer != nullptr) observer->RunEnded(m, resume);
  }

  /// Where execution goes on from |next|: past the end of a run, where its starter resumes.
  static int64_t Resumed(const Machine& m, int64_t next) {
    for (auto run = m.runs.rbegin(); run != m.runs.rend() && next >= run->end; ++run) {
      next = run->resume;
    }
    return next;
  }
};

}  // namespace

Signal RunPlainWithBreakpoints(Machine& m, const Breakpoints& breakpoints, RunObserver* observer) {
  BreakpointWatch watch{breakpoints, observer};
  const Signal stopped = RunLoopObserved(m, watch);
  if (stopped == Signal::kBreakpoint) {
    // The loop stopped before its end test: finish the runs that have ended, as it would.
    m.signal = Signal::kNone;
    while (!m.runs.empty() && m.ip >= m.runs.back().end) {
      m.ip = m.runs.back().resume;
      m.runs.pop_back();
      watch.RunEnded(m, m.ip);
    }
  }
  return stopped;
}

}  // namespace stackrun
