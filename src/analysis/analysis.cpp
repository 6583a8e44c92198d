#include "analysis/analysis.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "analysis/findings.h"
#include "analysis/flow.h"
#include "interp/labels.h"
#include "loader/loader.h"
#include "machine/machine.h"

namespace stackrun::analysis {

namespace {

/// Sets |code| to the program bytes of |source| followed by the command area as a run starts
/// with it.
void LoadCode(std::string_view source, std::string& code) {
  ByteBuffer buffer;
  SourceFilter filter(buffer);
  filter.Feed(reinterpret_cast<const uint8_t*>(source.data()), source.size());
  code.assign(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(buffer.size()));
  code.append(static_cast<size_t>(kTailSize), '\0');
}

/// How many instructions other than no-operations |code| can hold at most: one per byte that
/// starts one.
size_t MostInstructions(std::string_view code) {
  size_t count = 0;
  for (char byte : code) count += kInstructionOf[static_cast<uint8_t>(byte)] != kOpNoOperation;
  return count;
}

/// Each comment from its opening `|` to its closing one, or to the end of the source when it
/// is never closed.
void FindComments(std::string_view source, std::vector<Range>& comments, bool& unclosed) {
  comments.clear();
  unclosed = false;
  for (size_t at = source.find('|'); at != std::string_view::npos;) {
    const size_t close = source.find('|', at + 1);
    unclosed = close == std::string_view::npos;
    const size_t end = unclosed ? source.size() : close + 1;
    comments.push_back({static_cast<int64_t>(at), static_cast<int64_t>(end)});
    at = unclosed ? close : source.find('|', close + 1);
  }
}

/// Builds an Analysis in passes over the program: labels, then the instructions in the order
/// the run meets them, then what the labels and jumps tell together.
class Analyzer {
 public:
  Analyzer(std::string_view source, Analysis& a) : source_(source), a_(a) {}

  void Run() {
    LoadCode(source_, a_.code);
    a_.codeLength = static_cast<int64_t>(a_.code.size()) - kTailSize;
    a_.instructions.clear();
    a_.definitions.clear();
    a_.jumps.clear();
    a_.runs.clear();
    a_.calls.clear();
    a_.flowKnown = true;
    a_.findings.clear();
    // Room for every instruction at once: the vector is the analysis's largest part, and
    // growing it would copy it several times.
    a_.instructions.reserve(MostInstructions(a_.code));
    a_.map.Build(source_);
    CheckComments();
    CollectDefinitions();
    Walk();
    if (a_.codeLength > 0) FollowFlow(a_, firstDefinition_);
    CheckFlow();
    CheckLabels();
    std::stable_sort(
        a_.findings.begin(), a_.findings.end(),
        [](const Finding& x, const Finding& y) { return x.range.begin < y.range.begin; });
  }

 private:
  int64_t Offset(int64_t position) { return cursor_.OffsetOf(position); }
  /// The source range of program bytes [first, last].
  Range Span(int64_t first, int64_t last) { return {Offset(first), Offset(last) + 1}; }
  std::string Where(int64_t offset) const { return a_.map.lines().Place(offset); }
  void Add(FindingKind kind, Range range, std::string message, std::vector<Related> related = {}) {
    a_.findings.push_back({kind, range, std::move(message), std::move(related)});
  }

  void CheckComments() {
    bool unclosed = false;
    FindComments(source_, a_.comments, unclosed);
    if (!unclosed) return;
    const int64_t opening = a_.comments.back().begin;
    const int64_t line = a_.map.lines().Position(opening, ColumnUnit::kBytes).line;
    Add(FindingKind::kUnclosedComment, {opening, a_.map.lines().LineEnd(line)},
        UnclosedCommentMessage());
  }

  void CollectDefinitions() {
    EraseLabelDefinitions(reinterpret_cast<uint8_t*>(a_.code.data()), a_.codeLength,
                          [&](LabelName name, int64_t p) { AddDefinition(name, p); });
  }

  void AddDefinition(LabelName name, int64_t p) {
    auto [first, added] = firstDefinition_.try_emplace(name, a_.definitions.size());
    a_.definitions.push_back({name, p, Span(p, p + 3), Span(p + 1, p + 3), added, 0, 0});
    const Definition& d = a_.definitions.back();
    if (!added) {
      const Definition& counting = a_.definitions[first->second];
      Add(FindingKind::kDuplicateLabel, d.range,
          DuplicateLabelMessage(name, Where(counting.range.begin)),
          {{counting.range, CountingDefinitionNote(name)}});
    }
    CheckSplit("label definition", p, 4);
  }

  /// Reports an instruction or definition of |count| program bytes from |p| whose characters
  /// do not stand side by side in the source.
  void CheckSplit(std::string_view what, int64_t p, int64_t count) {
    const int64_t first = Offset(p), last = Offset(p + count - 1);
    if (last - first == count - 1) return;
    const LineIndex& lines = a_.map.lines();
    const bool lineEnd = lines.Position(first, ColumnUnit::kBytes).line !=
                         lines.Position(last, ColumnUnit::kBytes).line;
    const bool comment =
        source_.substr(static_cast<size_t>(first), static_cast<size_t>(last - first)).find('|') !=
        std::string_view::npos;
    Add(FindingKind::kSplitInstruction, {first, last + 1},
        SplitMessage(
            what,
            std::string_view(a_.code).substr(static_cast<size_t>(p), static_cast<size_t>(count)),
            lineEnd, comment));
  }

  void Walk() {
    size_t nextDefinition = 0;
    for (int64_t p = 0; p < a_.codeLength;) {
      const auto* at = reinterpret_cast<const uint8_t*>(a_.code.data()) + p;
      const Op op = DecodeOp(at);
      const int64_t length = OpLength(op);
      if (op != kOpNoOperation) {
        const int64_t inProgram = std::min(length, a_.codeLength - p);
        a_.instructions.push_back(
            {p, Span(p, p + inProgram - 1), op, static_cast<uint8_t>(length)});
        CheckInstruction(a_.instructions.back(), inProgram);
        if (inProgram > 1) CheckSplit(OpName(op), p, inProgram);
        nextDefinition = CheckDefinitionsInOperands(nextDefinition, p, p + inProgram);
      }
      p += length;
    }
  }

  /// Reports the label definitions whose `*` stands among the operands in (p, end).
  size_t CheckDefinitionsInOperands(size_t next, int64_t p, int64_t end) {
    auto& definitions = a_.definitions;
    while (next < definitions.size() && definitions[next].position <= p) ++next;
    for (; next < definitions.size() && definitions[next].position < end; ++next) {
      const Definition& d = definitions[next];
      Add(FindingKind::kDefinitionInOperand, d.range,
          DefinitionInOperandMessage(d.name, OpName(a_.instructions.back().op)));
    }
    return next;
  }

  void CheckInstruction(const Instruction& i, int64_t inProgram) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(a_.code.data()) + i.position;
    if (i.op == kOpCommandRun) a_.runs.push_back({i.position, i.range, false, false, {}, {}, {}});
    if (inProgram < i.length) {
      // Named by its first byte: a `-` whose operation lies past the end is the prefix.
      Add(FindingKind::kOperandsPastEnd, i.range,
          PastEndMessage(OpName(kInstructionOf[at[0]]), i.length - inProgram));
    }
    if (inProgram == i.length) CheckDigit(i, at);
    switch (i.op) {
      case kOpInvalidOperand:
        if (inProgram == 2)
          Add(FindingKind::kInvalidOperand, i.range, InvalidOperandMessage(at[1]));
        break;
      case kOpLabelMark:
        Add(FindingKind::kLabelMarkDefinesNothing, i.range, LabelMarkMessage());
        break;
      case kOpJump: AddJump(i, inProgram); break;
      default: break;
    }
  }

  /// Reports a count, or the second character of a constant, that is no hex digit; |at| holds
  /// the whole instruction.
  void CheckDigit(const Instruction& i, const uint8_t* at) {
    const Operand operand = OpOperand(i.op);
    const uint8_t digit = at[i.length - 1];
    if (IsHexDigit(digit)) return;
    if (operand == Operand::kConstantDigit) {
      Add(FindingKind::kConstantDigitNotHex, i.range, ConstantDigitMessage(at[0], digit));
    } else if (operand == Operand::kCount) {
      Add(FindingKind::kCountNotHex, i.range, CountMessage(i.op, digit));
    }
  }

  void AddJump(const Instruction& i, int64_t inProgram) {
    const auto* at = reinterpret_cast<const uint8_t*>(a_.code.data()) + i.position;
    const LabelName name = MakeLabelName(at + 1);
    const bool known = inProgram == 4;
    const Range nameRange = inProgram > 1 ? Span(i.position + 1, i.position + inProgram - 1)
                                          : Range{i.range.end, i.range.end};
    int64_t definition = -1;
    NameSources sources{-1, -1, -1};
    if (known) {
      for (int64_t k = 0; k < 3; ++k) sources[static_cast<size_t>(k)] = Offset(i.position + 1 + k);
      auto found = firstDefinition_.find(name);
      if (found != firstDefinition_.end()) {
        definition = static_cast<int64_t>(found->second);
        ++a_.definitions[found->second].jumps;
      } else {
        Add(FindingKind::kUndefinedLabel, i.range, UndefinedLabelMessage(name, Landing()));
      }
    }
    a_.jumps.push_back({name, i.position, i.range, nameRange, known, definition, sources});
  }

  /// Where a taken jump to an undefined name continues, or empty past the end of the program.
  std::string Landing() { return a_.codeLength > 3 ? Where(a_.map.OffsetOf(3)) : std::string(); }

  /// The findings of the walk along the control flow: calls of undefined names, and jumps to
  /// undefined names that only the flow tells (a name read from the command area, a jump inside
  /// another instruction).
  void CheckFlow() {
    if (!a_.flowKnown) return;
    for (const Call& call : a_.calls) {
      if (call.definition >= 0) continue;
      const CommandRun& run = a_.runs[call.run];
      Add(FindingKind::kUndefinedCall, run.range,
          UndefinedCallMessage(call.name, run.commands, Landing()));
    }
    for (const Jump& j : a_.jumps) {
      const bool byFlow = j.offbeat || j.position + 3 >= a_.codeLength;
      if (byFlow && j.nameKnown && j.definition < 0) {
        Add(FindingKind::kUndefinedLabel, j.range, UndefinedLabelMessage(j.name, Landing()));
      }
    }
  }

  void CheckLabels() {
    if (!a_.flowKnown) return;  // an unknown run may call any label
    for (const Definition& d : a_.definitions) {
      if (d.counts && d.jumps == 0 && d.calls == 0)
        Add(FindingKind::kUnusedLabel, d.nameRange, UnusedLabelMessage(d.name));
    }
  }

  std::string_view source_;
  Analysis& a_;
  std::unordered_map<LabelName, size_t> firstDefinition_;
  SourceMap::Cursor cursor_{a_.map};
};

template <typename Item>
int64_t IndexAt(const std::vector<Item>& items, int64_t offset) {
  auto after =
      std::upper_bound(items.begin(), items.end(), offset,
                       [](int64_t value, const Item& item) { return value < item.range.begin; });
  if (after == items.begin()) return -1;
  const Item& item = *(after - 1);
  return offset < item.range.end ? (after - 1) - items.begin() : -1;
}

}  // namespace

Analysis Analyze(std::string_view source) {
  Analysis analysis;
  Analyze(source, analysis);
  return analysis;
}

void Analyze(std::string_view source, Analysis& analysis) { Analyzer(source, analysis).Run(); }

const Instruction* Analysis::InstructionAt(int64_t offset) const {
  const int64_t index = IndexAt(instructions, offset);
  return index < 0 ? nullptr : &instructions[static_cast<size_t>(index)];
}

int64_t Analysis::DefinitionAt(int64_t offset) const { return IndexAt(definitions, offset); }
int64_t Analysis::JumpAt(int64_t offset) const { return IndexAt(jumps, offset); }
int64_t Analysis::RunAt(int64_t offset) const { return IndexAt(runs, offset); }

std::string_view Analysis::Operands(const Instruction& i) const {
  return std::string_view(code).substr(static_cast<size_t>(i.position + 1),
                                       static_cast<size_t>(i.length - 1));
}

}  // namespace stackrun::analysis
