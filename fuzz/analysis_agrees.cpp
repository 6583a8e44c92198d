#include "analysis_agrees.h"

#include <algorithm>
#include <vector>

#include "analysis/analysis.h"
#include "console/console.h"
#include "fuzz_support.h"
#include "input_streams.h"
#include "interp/labels.h"
#include "interp/messages.h"
#include "interp/run.h"
#include "interp/run_loop.h"

namespace stackrun::fuzz {

namespace {

/// Follows the executed jumps and compares each with the analysis.
class JumpWatcher {
 public:
  explicit JumpWatcher(const analysis::Analysis& a) : a_(a) {}

  void Executed(Machine& m, const Dispatched& ran, int64_t next, bool) {
    if (ran.bytes[0] != '^') return;
    const int64_t position = ran.position;
    const bool taken = next != position + 4;
    const bool undefined = m.labels.Find(MakeLabelName(ran.operands())) == LabelTable::kNotFound;
    if (position >= m.codeLength || position + 3 >= m.codeLength) {
      // From the command area or with a name read from it: the label table decides.
      if (taken && undefined) ++undefinedTaken;
      return;
    }
    auto jump =
        std::lower_bound(a_.jumps.begin(), a_.jumps.end(), position,
                         [](const analysis::Jump& j, int64_t value) { return j.position < value; });
    const bool met = jump != a_.jumps.end() && jump->position == position;
    if (!met) {
      // A run that continued at the fourth byte may execute bytes the analysis read as
      // operands; their jumps are checked by the label table alone.
      if (taken && undefined) ++undefinedTaken;
      return;
    }
    if (!taken) return;
    if (jump->definition < 0) {
      ++undefinedTaken;
      if (next != 3) problem = "a jump to an undefined name did not continue at the fourth byte";
    } else if (next != a_.definitions[static_cast<size_t>(jump->definition)].position + 3) {
      problem = "a taken jump did not continue after the definition that counts";
    }
  }
  void RunEnded(Machine&, int64_t) {}

  int64_t undefinedTaken = 0;
  std::string problem;

 private:
  const analysis::Analysis& a_;
};

/// Streams that keep no output and count the undefined-label lines instead. Each line of the
/// interpreter's own is one WriteOut; the program's bytes, which may spell the same text, come
/// through WriteOutBuffered and are not counted.
class UndefinedLabelLines final : public InputStreams {
 public:
  using InputStreams::InputStreams;

  WriteResult WriteOut(const uint8_t* data, size_t size) override {
    if (std::string_view(reinterpret_cast<const char*>(data), size)
            .starts_with(kUndefinedLabelBefore)) {
      ++count;
    }
    return WriteResult::kOk;
  }
  WriteResult WriteOutBuffered(const uint8_t*, size_t) override { return WriteResult::kOk; }
  void WriteErr(std::string_view) override {}

  int64_t count = 0;
};

}  // namespace

std::string AnalysisDisagreement(std::string_view source, std::string_view input, long budget) {
  const analysis::Analysis a = analysis::Analyze(source);
  UndefinedLabelLines lines(input);
  Console console(lines);
  Machine m(console);
  m.engine = Engine::kPlain;
  m.stepBudget = budget;
  m.maxRunDepth = kMaxRunDepth;
  std::vector<LabelDefinition> labels;
  std::string problem;
  JumpWatcher watcher(a);
  RunHooks hooks;
  hooks.labels = &labels;
  hooks.beforeRun = [&](Machine& machine) {
    if (machine.codeLength != a.codeLength ||
        std::string_view(reinterpret_cast<const char*>(machine.code.data()),
                         static_cast<size_t>(machine.codeLength)) !=
            std::string_view(a.code).substr(0, static_cast<size_t>(a.codeLength))) {
      problem = "the program bytes after the label pass differ";
    }
    if (labels.size() != a.definitions.size()) problem = "the label definitions differ";
    for (size_t i = 0; problem.empty() && i < labels.size(); ++i) {
      if (labels[i].name != a.definitions[i].name ||
          labels[i].position != a.definitions[i].position) {
        problem = "the label definitions differ";
      }
    }
  };
  hooks.loop = [&](Machine& machine) { return RunLoopObserved(machine, watcher); };
  RunSource(m, source, hooks);
  if (!problem.empty()) return problem;
  if (!watcher.problem.empty()) return watcher.problem;
  if (lines.count != watcher.undefinedTaken) {
    return "the undefined-label lines written are not the undefined jumps taken";
  }
  return "";
}

}  // namespace stackrun::fuzz
