/*
 * Checks the static analysis of a program against a run of the same program on the plain engine.
 * AnalysisDisagreement analyzes the source, then runs it with a JumpWatcher that compares the
 * label pass's bytes and definitions in LabelsScanned, and each executed jump or command-run start
 * in Executed, with what the analysis recorded. Jumps, runs and calls are found in the analysis by
 * binary search on position. The watcher keeps only the first problem it meets. After the run, the
 * function checks that an analysis which lost track names no runs or calls, and that each
 * undefined jump taken wrote one error line.
 */
#include "analysis_agrees.h"

#include <algorithm>
#include <vector>

#include "analysis/analysis.h"
#include "console/console.h"
#include "fuzz_support.h"
#include "input_streams.h"
#include "interp/labels.h"
#include "interp/messages.h"
#include "interp/program_run.h"
#include "interp/run_observer.h"

namespace stackrun::fuzz {

namespace {

/// Follows the executed jumps and command runs and compares each with the analysis; counts the
/// undefined-label lines written.
class JumpWatcher final : public RunObserver {
 public:
  // Holds a reference, so the analysis must outlive the watcher.
  explicit JumpWatcher(const analysis::Analysis& a) : a_(a) {}

  bool WatchesInstructions() const override { return true; }
  void ErrorLine(ErrorKind kind, int64_t, std::string_view) override {
    if (kind == ErrorKind::kUndefinedLabel) ++undefinedLines;
  }
  /// The program bytes after the label pass and the definitions are the analysis's.
  void LabelsScanned(Machine& m, const std::vector<LabelDefinition>& labels) override {
    // The analysis's code may be longer than its codeLength, so only its first codeLength bytes
    // are compared.
    if (m.codeLength != a_.codeLength ||
        std::string_view(reinterpret_cast<const char*>(m.code.data()),
                         static_cast<size_t>(m.codeLength)) !=
            std::string_view(a_.code).substr(0, static_cast<size_t>(a_.codeLength))) {
      Fail("the program bytes after the label pass differ");
    }
    if (labels.size() != a_.definitions.size()) Fail("the label definitions differ");
    // Stops at the first problem, since Fail keeps only the first one anyway.
    for (size_t i = 0; problem.empty() && i < labels.size(); ++i) {
      if (labels[i].name != a_.definitions[i].name ||
          labels[i].position != a_.definitions[i].position) {
        Fail("the label definitions differ");
      }
    }
  }
  void Executed(Machine& m, const Dispatched& ran, int64_t next, bool startedRun) override {
    if (startedRun) return CheckRun(m, ran);
    if (ran.bytes[0] != '^') return;
    const int64_t position = ran.position;
    // A jump that is not taken continues four bytes on, past the `^` and its three name bytes; a
    // jump at 10 that falls through has next 14.
    const bool taken = next != position + 4;
    const LabelName name = MakeLabelName(ran.operands());
    const bool undefined = m.labels.Find(name) == LabelTable::kNotFound;
    if (taken && undefined) ++undefinedTaken;
    // Positions at or past codeLength lie in the command area that follows the program, so a jump
    // there is checked as a call.
    if (position >= m.codeLength) {
      if (taken) CheckCall(m, position, name, next);
      return;
    }
    const analysis::Jump* jump = JumpAt(position);
    const bool named = jump != nullptr && jump->nameKnown;
    // Without a flowKnown analysis, nothing further is checked for a jump the analysis did not
    // name.
    if (!named) {
      // Bytes the walk in program order read as operands, or a name read from the command
      // area that differs between paths: only a run the analysis followed must have named it.
      if (taken && a_.flowKnown) Fail("a jump the analysis did not name was taken");
      return;
    }
    if (jump->name != name) Fail("a jump named another label than the analysis said");
    if (!taken) return;
    // A negative definition means no definition; the run then continues at position 3.
    if (jump->definition < 0) {
      if (next != 3) Fail("a jump to an undefined name did not continue at the fourth byte");
    } else if (next != a_.definitions[static_cast<size_t>(jump->definition)].position + 3) {
      Fail("a taken jump did not continue after the definition that counts");
    }
  }
  int64_t undefinedTaken = 0;
  int64_t undefinedLines = 0;
  std::string problem;

 private:
  void Fail(const char* what) {
    if (problem.empty()) problem = what;
  }

  // Requires a_.jumps sorted by position, and returns null unless a jump sits at exactly
  // |position|.
  const analysis::Jump* JumpAt(int64_t position) const {
    auto jump =
        std::lower_bound(a_.jumps.begin(), a_.jumps.end(), position,
                         [](const analysis::Jump& j, int64_t value) { return j.position < value; });
    return jump != a_.jumps.end() && jump->position == position ? &*jump : nullptr;
  }

  /// The index of the analysis's run whose `\` in the program started the innermost run that
  /// started from the program, or -1.
  int64_t RunIndex(const Machine& m) const {
    // Goes from the innermost run outward, skipping runs started from the command area, until it
    // finds one whose `\` lies in the program.
    for (auto run = m.runs.rbegin(); run != m.runs.rend(); ++run) {
      // The `\` lies two bytes before the run's resume position, as in `\2` at 20 resuming at 22.
      const int64_t backslash = run->resume - 2;
      if (backslash >= m.codeLength) continue;
      auto found = std::lower_bound(
          a_.runs.begin(), a_.runs.end(), backslash,
          [](const analysis::CommandRun& r, int64_t value) { return r.position < value; });
      if (found == a_.runs.end() || found->position != backslash) return -1;
      return found - a_.runs.begin();
    }
    return -1;
  }

  void CheckRun(const Machine& m, const Dispatched& ran) {
    if (!a_.flowKnown || ran.position >= m.codeLength) return;
    const int64_t index = RunIndex(m);
    if (index < 0 || !a_.runs[static_cast<size_t>(index)].known) {
      return Fail("a command run started that the analysis did not follow");
    }
    // The innermost run's commands span from codeLength to that run's end.
    const int64_t n = m.runs.back().end - m.codeLength;
    const std::string_view commands(reinterpret_cast<const char*>(m.code.data() + m.codeLength),
                                    static_cast<size_t>(n));
    if (commands != a_.runs[static_cast<size_t>(index)].commands) {
      Fail("a command run executed other commands than the analysis said");
    }
  }

  void CheckCall(const Machine& m, int64_t position, LabelName name, int64_t next) {
    if (!a_.flowKnown) return;
    const int64_t run = RunIndex(m);
    const analysis::Call* call = nullptr;
    if (run >= 0) {
      // Only calls listed for the enclosing run are searched; if several share the offset, the
      // last one is used.
      for (size_t index : a_.runs[static_cast<size_t>(run)].calls) {
        if (a_.calls[index].offset == position - m.codeLength) call = &a_.calls[index];
      }
    }
    if (call == nullptr) return Fail("a call the analysis did not name was made");
    if (call->name != name) return Fail("a call named another label than the analysis said");
    // With a definition at 12, the call must continue at 15; with none, at 3.
    const int64_t expected =
        call->definition < 0 ? 3
                             : a_.definitions[static_cast<size_t>(call->definition)].position + 3;
    if (next != expected) Fail("a call did not continue where the analysis said");
  }

  const analysis::Analysis& a_;
};

/// Streams that keep no output.
class NoOutput final : public InputStreams {
 public:
  using InputStreams::InputStreams;
  WriteResult WriteOut(const uint8_t*, size_t) override { return WriteResult::kOk; }
  WriteResult WriteOutBuffered(const uint8_t*, size_t) override { return WriteResult::kOk; }
  void WriteErr(std::string_view) override {}
};

}  // namespace

std::string AnalysisDisagreement(std::string_view source, std::string_view input, long budget) {
  const analysis::Analysis a = analysis::Analyze(source);
  NoOutput streams(input);
  Console console(streams);
  Machine m(console);
  // Only the plain engine is compared, so fast-engine fusions play no part here.
  m.engine = Engine::kPlain;
  m.stepBudget = budget;
  m.maxRunDepth = kMaxRunDepth;
  JumpWatcher watcher(a);
  ProgramRun run(m);
  run.Observe(&watcher);
  run.LoadBytes(source);
  run.Finish();
  if (!watcher.problem.empty()) return watcher.problem;
  if (!a.flowKnown) {
    for (const analysis::CommandRun& r : a.runs) {
      if (r.known || !r.calls.empty()) return "a run is known where the analysis lost track";
    }
    if (!a.calls.empty()) return "calls are named where the analysis lost track";
  }
  // This count check applies whether or not the analysis followed every path.
  if (watcher.undefinedLines != watcher.undefinedTaken) {
    return "the undefined-label lines written are not the undefined jumps taken";
  }
  return "";
}

}  // namespace stackrun::fuzz
