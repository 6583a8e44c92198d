#include "analysis/flow.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "machine/machine.h"

namespace stackrun::analysis {

namespace {

constexpr int64_t kNoOrigin = -1;
/// Bytes kept on top of each stack; below them the stack is unknown.
constexpr size_t kStackKept = 64;
/// Runs inside runs that the analysis follows; a deeper one loses track.
constexpr size_t kMaxDepth = 16;
constexpr size_t kMaxContexts = size_t{1} << 20;

/// A byte of a stack or of the command area: known or not, and the program position it was
/// copied from when that is the same on every path.
struct Value {
  int16_t byte = -1;  ///< -1: unknown
  int64_t origin = kNoOrigin;
  bool known() const { return byte >= 0; }
  bool operator==(const Value&) const = default;
};

Value Known(uint8_t byte, int64_t origin = kNoOrigin) { return {byte, origin}; }

Value Join(Value x, Value y) {
  if (x.byte != y.byte) return {};
  return {x.byte, x.origin == y.origin ? x.origin : kNoOrigin};
}

/// The top of a byte stack as far as it is known. When |exact|, nothing lies below the items,
/// so popping an empty stack gives 0 as the machine's does; otherwise unknown bytes do.
class Stack {
 public:
  Value Pop() {
    if (items_.empty()) return exact_ ? Known(0) : Value{};
    const Value top = items_.back();
    items_.pop_back();
    return top;
  }
  Value Top() const { return items_.empty() ? (exact_ ? Known(0) : Value{}) : items_.back(); }
  void Push(Value value) {
    if (items_.size() == kStackKept) {
      items_.erase(items_.begin());
      exact_ = false;
    }
    items_.push_back(value);
  }
  void Forget() {
    items_.clear();
    exact_ = false;
  }
  /// The block swap of |n| bytes: a refused one (too few bytes) changes nothing.
  void SwapBlocks(size_t n) {
    if (items_.size() >= 2 * n) {
      std::rotate(items_.end() - static_cast<ptrdiff_t>(2 * n),
                  items_.end() - static_cast<ptrdiff_t>(n), items_.end());
    } else if (!exact_) {
      Forget();  // refused or not: the machine knows, the analysis does not
    }
  }
  /// Becomes what both stacks have in common; true when that changed it.
  bool JoinWith(const Stack& other) {
    if (exact_ && other.exact_ && items_.size() == other.items_.size()) {
      return JoinTop(other, items_.size());
    }
    const size_t kept = std::min(items_.size(), other.items_.size());
    const bool shrinks = exact_ || kept != items_.size();
    items_.erase(items_.begin(), items_.end() - static_cast<ptrdiff_t>(kept));
    exact_ = false;
    return JoinTop(other, kept) || shrinks;
  }

 private:
  bool JoinTop(const Stack& other, size_t count) {
    bool changed = false;
    for (size_t k = 1; k <= count; ++k) {
      Value& mine = items_[items_.size() - k];
      const Value joined = Join(mine, other.items_[other.items_.size() - k]);
      changed |= joined != mine;
      mine = joined;
    }
    return changed;
  }

  std::vector<Value> items_;
  bool exact_ = true;
};

struct State {
  Stack primary;
  Stack secondary;
  std::array<Value, kTailSize> tail;

  bool JoinWith(const State& other) {
    bool changed = primary.JoinWith(other.primary);
    changed |= secondary.JoinWith(other.secondary);
    for (size_t k = 0; k < tail.size(); ++k) {
      const Value joined = Join(tail[k], other.tail[k]);
      changed |= joined != tail[k];
      tail[k] = joined;
    }
    return changed;
  }
};

/// The commands of runs under way, one context per parent context and list of commands: every
/// `\` that starts the same commands from the same context shares it, and its end returns to
/// each of their continuations.
struct Context {
  size_t parent;
  int64_t end;                   ///< where its commands end: codeLength + N
  size_t depth;                  ///< runs under way, this one included
  std::vector<int64_t> resumes;  ///< where the starters continue, in the parent context
  std::vector<size_t> runs;      ///< the runs in the program that start it
  bool fromTail = false;         ///< started from the command area too
  std::optional<State> exit;     ///< what the stacks hold when it ends, on every path
};

/// What one jump named, on every path that may take it.
struct Named {
  LabelName name;
  NameSources origins;  ///< program positions, or kNoOrigin
};

class Flow {
 public:
  Flow(Analysis& a, const std::unordered_map<LabelName, size_t>& counting)
      : a_(a),
        counting_(counting),
        code_(reinterpret_cast<const uint8_t*>(a.code.data())),
        length_(a.codeLength),
        budget_(8 * (a.codeLength + kTailSize) + 200'000),
        landing_(static_cast<size_t>(a.codeLength + kTailSize), false) {}

  void Run() {
    for (CommandRun& run : a_.runs) runAt_.emplace(run.position, &run - a_.runs.data());
    landing_[3] = true;
    for (const auto& [name, index] : counting_) landing_[a_.definitions[index].position + 3] = true;
    contexts_.push_back({0, 0, 0, {}, {}, false, std::nullopt});
    State start;
    start.tail.fill(Known(0));
    Merge(0, 0, start);
    while (known_ && !work_.empty()) {
      const size_t slot = work_.front();
      work_.pop_front();
      queued_[slot] = false;
      Walk(slot);
    }
    if (known_) Publish();  // which may still lose track
    a_.flowKnown = known_;
  }

 private:
  /// Loses track: the analysis claims nothing about runs and calls.
  void Lose() { known_ = false; }

  Value At(const State& s, int64_t p) const {
    if (p < length_) return Known(code_[p], p);
    return s.tail[static_cast<size_t>(p - length_)];
  }

  /// Joins |s| into the state kept for |p| in |context|, and queues it when that changed.
  void Merge(int64_t p, size_t context, const State& s) {
    if (contexts_.size() >= kMaxContexts) return Lose();
    const uint64_t key = static_cast<uint64_t>(p) << 20 | context;
    auto [found, added] = slotOf_.try_emplace(key, states_.size());
    if (added) {
      states_.push_back(s);
      places_.push_back({p, context});
      queued_.push_back(false);
    } else if (!states_[found->second].JoinWith(s)) {
      return;
    }
    if (!queued_[found->second]) {
      queued_[found->second] = true;
      work_.push_back(found->second);
    }
  }

  /// Goes on at |p| in |context|, where an instruction or a run that ended left execution: a run
  /// whose end that is returns, the program may end, or the state there is joined.
  void Land(int64_t p, size_t context, const State& s) {
    if (context != 0 && p >= contexts_[context].end) return Return(context, s);
    if (context == 0 && p >= length_) return;  // the program ends
    Merge(p, context, s);
  }

  /// The run of |context| ends with |s|: its starters continue.
  void Return(size_t context, const State& s) {
    Context& c = contexts_[context];
    if (c.exit) {
      if (!c.exit->JoinWith(s)) return;
    } else {
      c.exit = s;
    }
    const State exit = *c.exit;  // Land may add contexts and move this one
    const std::vector<int64_t> resumes = c.resumes;
    for (int64_t resume : resumes) Land(resume, c.parent, exit);
  }

  /// After an instruction that left execution at |next|: true when the walk goes on there,
  /// false when a join point, the end of a run or of the program took over.
  bool Continue(int64_t next, size_t context, const State& s) {
    const bool walkOn = next < length_ ? !landing_[static_cast<size_t>(next)]
                                       : context != 0 && next < contexts_[context].end;
    if (walkOn) return true;
    Land(next, context, s);
    return false;
  }

  void Walk(size_t slot) {
    State s = states_[slot];
    auto [p, context] = places_[slot];
    for (;;) {
      if (++steps_ > budget_) return Lose();
      const Value first = At(s, p);
      if (!first.known()) return Lose();
      Op op = kInstructionOf[static_cast<uint8_t>(first.byte)];
      if (op == kOpSecondaryPrefix) {
        const Value second = At(s, p + 1);
        if (!second.known()) return Lose();
        op = kSecondaryOf[static_cast<uint8_t>(second.byte)];
      }
      int64_t next = p + OpLength(op);
      switch (op) {
        case kOpJump:
          if (!Jump(s, p, context)) return;
          break;
        case kOpCommandRun: return StartRun(s, p, context);
        case kOpHalt: return;
        default: Execute(s, p, op); break;
      }
      if (!Continue(next, context, s)) return;
      p = next;
    }
  }

  /// The effect of every instruction that neither jumps nor starts a run nor halts.
  void Execute(State& s, int64_t p, Op op) {
    Stack& primary = s.primary;
    Stack& secondary = s.secondary;
    switch (op) {
      case kOpPushConstant: {
        const Value low = At(s, p + 1);
        primary.Push(low.known() ? Known(static_cast<uint8_t>(
                                       kHexValue[static_cast<uint8_t>(At(s, p).byte)] * 16 +
                                       kHexValue[static_cast<uint8_t>(low.byte)]))
                                 : Value{});
        break;
      }
      case kOpDuplicate: primary.Push(primary.Top()); break;
      case kOpDelete:
      case kOpWriteCharacter:
      case kOpWriteNumber: primary.Pop(); break;
      case kOpRotate: Rotate(primary); break;
      case kOpNor:
      case kOpCompareEqual:
      case kOpCompareGreater: Compare(primary, op); break;
      case kOpBlockSwap: SwapBlocks(s, primary, p + 1, false); break;
      case kOpConditionalBlockSwap: SwapBlocks(s, primary, p + 1, true); break;
      case kOpReadCharacter: primary.Push({}); break;
      case kOpPushCommand: secondary.Push(At(s, p + 1)); break;
      case kOpSecondaryDuplicate: secondary.Push(secondary.Top()); break;
      case kOpSecondaryRotate: Rotate(secondary); break;
      case kOpSecondaryDelete: secondary.Pop(); break;
      case kOpSecondaryPairPush:
        secondary.Push(At(s, p + 1));
        secondary.Push(At(s, p + 2));
        break;
      case kOpSecondaryBlockSwap: SwapBlocks(s, secondary, p + 2, false); break;
      case kOpSecondaryConditionalBlockSwap: SwapBlocks(s, secondary, p + 2, true); break;
      default: break;  // no-operations, a `*` that defines nothing, an invalid operand, `q`
    }
  }

  static void Rotate(Stack& stack) {
    const Value x = stack.Pop(), y = stack.Pop(), z = stack.Pop();
    stack.Push(y);
    stack.Push(x);
    stack.Push(z);
  }

  static void Compare(Stack& stack, Op op) {
    const Value a = stack.Pop(), b = stack.Pop();
    if (!a.known() || !b.known()) return stack.Push({});
    const bool result = op == kOpNor            ? a.byte == 0 && b.byte == 0
                        : op == kOpCompareEqual ? a.byte == b.byte
                                                : a.byte > b.byte;
    stack.Push(Known(result));
  }

  void SwapBlocks(State& s, Stack& stack, int64_t countAt, bool conditional) {
    if (conditional) {
      const Value condition = stack.Pop();
      if (condition.known() && condition.byte == 0) return;
      if (!condition.known()) return stack.Forget();
    }
    const Value count = At(s, countAt);
    if (!count.known()) return stack.Forget();
    stack.SwapBlocks(kHexValue[static_cast<uint8_t>(count.byte)]);
  }

  /// A jump at |p|: joins the state where a taken jump continues; true when it may fall through.
  bool Jump(State& s, int64_t p, size_t context) {
    const Value condition = s.primary.Pop();
    const bool mayFall = !condition.known() || condition.byte == 0;
    if (condition.known() && condition.byte == 0) return true;
    uint8_t bytes[3];
    Named named{};
    for (int k = 0; k < 3; ++k) {
      const Value byte = At(s, p + 1 + k);
      if (!byte.known()) {
        Lose();
        return false;
      }
      bytes[k] = static_cast<uint8_t>(byte.byte);
      named.origins[static_cast<size_t>(k)] = byte.origin;
    }
    named.name = MakeLabelName(bytes);
    Record(p, context, named);
    const auto found = counting_.find(named.name);
    Land(found == counting_.end() ? 3 : a_.definitions[found->second].position + 3, context, s);
    return mayFall && known_;
  }

  /// Notes the name a jump at |p| takes, which must be the same on every path.
  void Record(int64_t p, size_t context, const Named& named) {
    auto& seen = p < length_ ? jumps_ : calls_;
    const auto key = p < length_ ? std::pair<size_t, int64_t>{0, p}
                                 : std::pair<size_t, int64_t>{context, p - length_};
    auto [found, added] = seen.try_emplace(key, named);
    if (!added && !JoinNamed(found->second, named)) Lose();
  }

  /// Keeps in |kept| what it has in common with |other|, which another path named; false when
  /// the two name different labels.
  static bool JoinNamed(Named& kept, const Named& other) {
    if (kept.name != other.name) return false;
    for (size_t k = 0; k < 3; ++k) {
      if (kept.origins[k] != other.origins[k]) kept.origins[k] = kNoOrigin;
    }
    return true;
  }

  void StartRun(State& s, int64_t p, size_t context) {
    const Value count = At(s, p + 1);
    if (!count.known() || contexts_[context].depth >= kMaxDepth) return Lose();
    const int64_t n = kHexValue[static_cast<uint8_t>(count.byte)];
    std::string commands;
    for (int64_t i = 0; i < n; ++i) {
      const Value command = s.secondary.Pop();
      if (!command.known()) return Lose();
      s.tail[static_cast<size_t>(i)] = command;
      commands.push_back(static_cast<char>(command.byte));
    }
    const size_t started = ContextOf(context, n, commands);
    if (p < length_) {
      const auto found = runAt_.find(p);
      if (found == runAt_.end()) return Lose();  // inside another instruction
      if (!Observe(a_.runs[found->second], s, n)) return Lose();
      AddOnce(contexts_[started].runs, found->second);
    } else {
      contexts_[started].fromTail = true;
    }
    if (AddOnce(contexts_[started].resumes, p + 2) && contexts_[started].exit) {
      const State exit = *contexts_[started].exit;
      Land(p + 2, context, exit);
    }
    Merge(length_, started, s);
  }

  template <typename T>
  static bool AddOnce(std::vector<T>& items, T item) {
    if (std::find(items.begin(), items.end(), item) != items.end()) return false;
    items.push_back(item);
    return true;
  }

  size_t ContextOf(size_t parent, int64_t n, const std::string& commands) {
    auto [found, added] = contextOf_.try_emplace({parent, commands, n}, contexts_.size());
    if (added) {
      contexts_.push_back(
          {parent, length_ + n, contexts_[parent].depth + 1, {}, {}, false, std::nullopt});
    }
    return found->second;
  }

  /// Notes the commands of |run|; false when they differ from those of another path.
  bool Observe(CommandRun& run, const State& s, int64_t n) {
    std::string commands;
    for (int64_t i = 0; i < n; ++i) {
      commands.push_back(static_cast<char>(s.tail[static_cast<size_t>(i)].byte));
    }
    if (!run.reached) {
      run.reached = true;
      run.commands = std::move(commands);
      run.sources.clear();
      for (int64_t i = 0; i < n; ++i) run.sources.push_back(s.tail[static_cast<size_t>(i)].origin);
      return true;
    }
    if (run.commands != commands) return false;
    for (int64_t i = 0; i < n; ++i) {
      if (run.sources[static_cast<size_t>(i)] != s.tail[static_cast<size_t>(i)].origin) {
        run.sources[static_cast<size_t>(i)] = kNoOrigin;
      }
    }
    return true;
  }

  int64_t Definition(LabelName name) const {
    const auto found = counting_.find(name);
    return found == counting_.end() ? -1 : static_cast<int64_t>(found->second);
  }

  int64_t Source(int64_t origin) const { return origin < 0 ? -1 : a_.map.OffsetOf(origin); }

  NameSources Sources(const NameSources& origins) const {
    return {Source(origins[0]), Source(origins[1]), Source(origins[2])};
  }

  /// Writes what the walk learnt into the analysis.
  void Publish() {
    if (!PublishCalls()) return;
    for (CommandRun& run : a_.runs) {
      run.known = run.reached;
      for (int64_t& source : run.sources) source = Source(source);
    }
    const size_t inOrder = a_.jumps.size();
    for (const auto& [key, named] : jumps_) PublishJump(key.second, named, inOrder);
    std::sort(
        a_.jumps.begin(), a_.jumps.end(),
        [](const analysis::Jump& x, const analysis::Jump& y) { return x.position < y.position; });
  }

  /// The runs in the program that each context belongs to: those that start it, and for a run
  /// started from the command area, those of the context it was started from.
  std::vector<std::vector<size_t>> RunsOfContexts() const {
    std::vector<std::vector<size_t>> runs(contexts_.size());
    for (size_t c = 1; c < contexts_.size(); ++c) {  // a parent comes before its children
      runs[c] = contexts_[c].runs;
      if (contexts_[c].fromTail) {
        for (size_t run : runs[contexts_[c].parent]) AddOnce(runs[c], run);
      }
    }
    return runs;
  }

  /// Each jump taken from a command area, as a call of each run in the program it belongs to;
  /// false (and the analysis loses track) when one run would call two names from one place.
  bool PublishCalls() {
    const std::vector<std::vector<size_t>> runsOf = RunsOfContexts();
    std::map<std::pair<size_t, int64_t>, Named> byRun;
    for (const auto& [key, named] : calls_) {
      for (size_t run : runsOf[key.first]) {
        Named own = named;
        const std::vector<size_t>& starters = contexts_[key.first].runs;
        if (std::find(starters.begin(), starters.end(), run) != starters.end()) {
          NameFromCommands(a_.runs[run], key.second, own.origins);
        }
        auto [found, added] = byRun.try_emplace({run, key.second}, own);
        if (!added && !JoinNamed(found->second, own)) {
          Lose();
          return false;
        }
      }
    }
    for (const auto& [key, named] : byRun) {
      const int64_t definition = Definition(named.name);
      if (definition >= 0) ++a_.definitions[static_cast<size_t>(definition)].calls;
      a_.runs[key.first].calls.push_back(a_.calls.size());
      a_.calls.push_back({named.name, key.first, key.second, definition, Sources(named.origins)});
    }
    return true;
  }

  /// A run started from several places shares its walk with them; where each name character
  /// was queued is known for each run in the program from its own commands.
  static void NameFromCommands(const CommandRun& run, int64_t offset, NameSources& origins) {
    for (size_t k = 0; k < 3; ++k) {
      const size_t command = static_cast<size_t>(offset) + 1 + k;
      if (command < run.sources.size()) origins[k] = run.sources[command];
    }
  }

  /// A jump at |p| that the walk took: one whose name it read from the command area gets that
  /// name, and one the walk in program order did not meet is added.
  void PublishJump(int64_t p, const Named& named, size_t inOrder) {
    const auto end = a_.jumps.begin() + static_cast<ptrdiff_t>(inOrder);
    const auto met =
        std::lower_bound(a_.jumps.begin(), end, p,
                         [](const analysis::Jump& j, int64_t value) { return j.position < value; });
    const int64_t definition = Definition(named.name);
    if (met != end && met->position == p) {
      if (met->nameKnown) return;
      met->nameKnown = true;
      met->name = named.name;
      met->definition = definition;
      met->nameSources = Sources(named.origins);
    } else {
      const int64_t last = std::min(p + 3, length_ - 1);
      const Range range{a_.map.OffsetOf(p), a_.map.OffsetOf(last) + 1};
      const Range nameRange =
          last > p ? Range{a_.map.OffsetOf(p + 1), range.end} : Range{range.end, range.end};
      a_.jumps.push_back(
          {named.name, p, range, nameRange, true, definition, Sources(named.origins), true});
    }
    if (definition >= 0) ++a_.definitions[static_cast<size_t>(definition)].jumps;
  }

  Analysis& a_;
  const std::unordered_map<LabelName, size_t>& counting_;
  const uint8_t* code_;
  int64_t length_;
  int64_t budget_;
  int64_t steps_ = 0;
  bool known_ = true;
  std::vector<bool> landing_;  ///< where taken jumps continue: joins happen there
  std::unordered_map<int64_t, size_t> runAt_;
  std::map<std::tuple<size_t, std::string, int64_t>, size_t> contextOf_;
  std::vector<Context> contexts_;
  std::unordered_map<uint64_t, size_t> slotOf_;
  std::vector<State> states_;
  std::vector<std::pair<int64_t, size_t>> places_;
  std::vector<bool> queued_;
  std::deque<size_t> work_;
  std::map<std::pair<size_t, int64_t>, Named> jumps_;  ///< by program position
  std::map<std::pair<size_t, int64_t>, Named> calls_;  ///< by context and place in its area
};

}  // namespace

void FollowFlow(Analysis& a, const std::unordered_map<LabelName, size_t>& counting) {
  Flow(a, counting).Run();
}

}  // namespace stackrun::analysis
