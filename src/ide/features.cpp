/*
 * Answers editor questions about labels by scanning the definitions, jumps, calls and command runs
 * of an Analysis: which label stands at an offset, where it is used, how to rename it, what the
 * outline and the call hierarchy show, and which names complete after a `^`. A rename passes
 * through LabelAt, then LoadedName and NameInUse to check the new name, then UsesWithSources to
 * gather the source offset of every name character, then NameEdits to turn those offsets into
 * merged edits. No state is kept between calls; each function reads only the analysis and the text
 * it is given.
 */
#include "ide/features.h"

#include <algorithm>
#include <unordered_map>

#include "analysis/findings.h"
#include "loader/source_bytes.h"

namespace stackrun::ide {

namespace {

using analysis::Definition;
using analysis::Jump;

// Used both to check the length of a new name and to limit how far back completion looks for a
// jump's `^`.
constexpr int64_t kNameLength = 3;

std::string NameTooLong(std::string_view name) {
  return "a label name is three characters (bytes of the program); \"" + std::string(name) +
         "\" has " + std::to_string(name.size());
}
constexpr std::string_view kNameBadByte =
    "a label name cannot hold a line end, a zero byte, '|' or '*'";
constexpr std::string_view kNoLabelHere = "there is no label definition or jump here";

std::string NameTaken(std::string_view name) {
  return "the name \"" + std::string(name) + "\" is taken: a label or a jump uses it already";
}

/// A definition, jump or call naming a label, with where each of its name characters stands.
struct Use {
  LabelUse use;
  analysis::NameSources sources;
};

analysis::NameSources DefinitionSources(const Analysis& a, const Definition& d) {
  // The three name characters follow the `*` at d.position in the loaded program; a.map turns each
  // back into a source offset, so a comment or line end inside the name leaves a gap between them.
  return {a.map.OffsetOf(d.position + 1), a.map.OffsetOf(d.position + 2),
          a.map.OffsetOf(d.position + 3)};
}

/// Every definition, jump with a known name and call that names |name|, in source order.
std::vector<Use> UsesWithSources(const Analysis& a, LabelName name) {
  std::vector<Use> uses;
  for (const Definition& d : a.definitions) {
    if (d.name == name) uses.push_back({{d.nameRange, true}, DefinitionSources(a, d)});
  }
  for (const Jump& j : a.jumps) {
    if (j.nameKnown && j.name == name) uses.push_back({{j.nameRange, false}, j.nameSources});
  }
  for (const analysis::Call& call : a.calls) {
    // A call's range is that of its whole run, while its name sources are the bytes its name was
    // queued from.
    if (call.name == name) uses.push_back({{a.runs[call.run].range, false}, call.nameSources});
  }
  // Stable, so uses that begin at the same offset keep the order definitions, jumps, calls.
  std::stable_sort(uses.begin(), uses.end(), [](const Use& x, const Use& y) {
    return x.use.range.begin < y.use.range.begin;
  });
  return uses;
}

std::string NotInText(const Analysis& a, const Use& use) {
  return "the name at " + Where(a, use.use.range.begin) +
         " is not written in the text character by character (a command run builds it, or it "
         "reads bytes of the command area): rename it by hand";
}

/// True when source byte |offset| is the digit of a secondary pair push, which must stay one.
bool IsPairDigit(const Analysis& a, int64_t offset) {
  const analysis::Instruction* i = a.InstructionAt(offset);
  // The byte at position + 1 is the first character after the op, the one that must stay a hex
  // digit.
  return i != nullptr && i->op == kOpSecondaryPairPush && a.map.OffsetOf(i->position + 1) == offset;
}

std::string PairDigitText(const Analysis& a, int64_t offset, char ch) {
  return "the character at " + Where(a, offset) +
         " is queued by a pair push, whose first character must be a hex digit: \"" +
         std::string(1, ch) + "\" would make it another instruction";
}

/// The edits that write |text| over the name characters of |uses|: one edit for each stretch
/// of characters that stand side by side, so comments and line ends between them stay.
std::variant<std::vector<TextEdit>, std::string> NameEdits(const Analysis& a,
                                                           const std::vector<Use>& uses,
                                                           std::string_view text) {
  // Pairs of (source offset, new character), one for each name character of each use, so six for a
  // definition and a jump of the same name.
  std::vector<std::pair<int64_t, char>> writes;
  for (const Use& use : uses) {
    for (size_t k = 0; k < use.sources.size(); ++k) {
      // A negative source means the character is not spelled in the text, so the whole rename is
      // refused rather than done in part.
      if (use.sources[k] < 0) return NotInText(a, use);
      writes.emplace_back(use.sources[k], text[k]);
    }
  }
  // Sorting by offset puts writes to the same byte next to each other and lets side-by-side bytes
  // merge below.
  std::sort(writes.begin(), writes.end());
  for (const auto& [at, ch] : writes) {
    if (IsPairDigit(a, at) && !IsHexDigit(static_cast<uint8_t>(ch)))
      return PairDigitText(a, at, ch);
  }
  std::vector<TextEdit> edits;
  for (size_t k = 0; k < writes.size(); ++k) {
    const auto [at, ch] = writes[k];
    // One source byte can feed two name positions; when both want the same character a single edit
    // covers them, otherwise no edits can satisfy both.
    if (k > 0 && writes[k - 1].first == at) {
      if (writes[k - 1].second != ch) {
        return "one character of the text stands in two places of the name: it cannot be "
               "renamed to \"" +
               std::string(text) + "\"";
      }
      continue;
    }
    // Offsets 10, 11, 12 become one edit [10, 13); offsets 12 and 14 give two edits, leaving byte
    // 13 as it was.
    if (!edits.empty() && edits.back().range.end == at) {
      edits.back().range.end = at + 1;
      edits.back().text.push_back(ch);
    } else {
      edits.push_back({{at, at + 1}, std::string(1, ch)});
    }
  }
  return edits;
}

/// The label name that |text| becomes once loaded, or why it cannot be one.
std::variant<LabelName, std::string> LoadedName(std::string_view text) {
  // Only exactly three bytes are accepted; "ab" and "abcd" are both refused.
  if (static_cast<int64_t>(text.size()) != kNameLength) return NameTooLong(text);
  uint8_t bytes[kNameLength];
  for (size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<uint8_t>(text[k]);
    // Only bytes the loader keeps as characters pass, and `*` is refused besides.
    if (kSourceByte[byte] != SourceByte::kCharacter || byte == '*') {
      return std::string(kNameBadByte);
    }
    // Lower-cased, so "ABC" and "abc" load as the same name; Rename therefore compares loaded
    // names, not texts.
    bytes[k] = LowerCase(byte);
  }
  return MakeLabelName(bytes);
}

bool NameInUse(const Analysis& a, LabelName name) {
  // Checks the same three kinds of use that UsesWithSources gathers.
  return std::any_of(a.definitions.begin(), a.definitions.end(),
                     [&](const Definition& d) { return d.name == name; }) ||
         std::any_of(a.jumps.begin(), a.jumps.end(),
                     [&](const Jump& j) { return j.nameKnown && j.name == name; }) ||
         std::any_of(a.calls.begin(), a.calls.end(),
                     [&](const analysis::Call& c) { return c.name == name; });
}

/// True when |text| holds no comment bar or line end: bytes the loader keeps side by side.
bool PlainCharacters(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return kSourceByte[static_cast<uint8_t>(c)] == SourceByte::kCharacter;
  });
}

/// The jump whose `^` stands at source byte |offset|, or nullptr.
const Jump* JumpStartingAt(const Analysis& a, int64_t offset) {
  const int64_t j = a.JumpAt(offset);
  // JumpAt finds the jump covering |offset|; requiring its range to begin there makes only the `^`
  // itself match.
  if (j < 0 || a.jumps[static_cast<size_t>(j)].range.begin != offset) return nullptr;
  return &a.jumps[static_cast<size_t>(j)];
}

}  // namespace

std::string Where(const Analysis& a, int64_t offset) { return a.map.lines().Place(offset); }

namespace {

std::string Counted(int64_t count, std::string_view one) {
  std::string text = std::to_string(count) + " " + std::string(one);
  // "1 jump" but "0 jumps" and "2 jumps".
  if (count != 1) text += "s";
  return text;
}

}  // namespace

std::string JumpCountText(int64_t jumps, int64_t calls) {
  // With jumps = 2 and calls = 1 this gives "2 jumps and 1 call name it"; with jumps = 0 and calls
  // = 1, "1 call names it".
  if (jumps == 0 && calls == 0) return "no jump and no call names it";
  std::string text = jumps > 0 ? Counted(jumps, "jump") : std::string();
  if (calls > 0) text += (text.empty() ? "" : " and ") + Counted(calls, "call");
  return text + (jumps + calls == 1 ? " names it" : " name it");
}

std::string RunText(const Analysis& a, const analysis::CommandRun& run) {
  if (!run.known) {
    // An unknown run that is reached, or whose reachability is not known, may vary; otherwise it
    // is unreachable.
    return run.reached || !a.flowKnown
               ? "Its commands are not the same on every path, or not known before the run."
               : "No path of the program reaches it.";
  }
  std::string text = "Executes " + analysis::CommandsText(run.commands) + ".";
  for (size_t index : run.calls) {
    const analysis::Call& call = a.calls[index];
    text += "\n\nCalls `" + analysis::NameText(call.name) + "`";
    text += call.definition < 0
                ? std::string(", which no definition names.")
                : ", defined at " +
                      Where(a, a.definitions[static_cast<size_t>(call.definition)].range.begin) +
                      ".";
  }
  return text;
}

std::vector<CallSite> CallSites(const Analysis& a) {
  std::vector<CallSite> sites;
  for (const analysis::Call& call : a.calls) {
    const analysis::CommandRun& run = a.runs[call.run];
    // Requires a.definitions ordered by position: the first definition after the run is found, and
    // the one before it opens the stretch the run lies in.
    auto after = std::upper_bound(
        a.definitions.begin(), a.definitions.end(), run.position,
        [](int64_t position, const Definition& d) { return position < d.position; });
    int64_t caller = -1;
    if (after != a.definitions.begin()) {
      // The caller is reported as the definition of that name that counts, which need not be the
      // one just before the run.
      const Definition* counting = CountingDefinition(a, (after - 1)->name);
      caller = counting - a.definitions.data();
    }
    sites.push_back({caller, call.definition, run.range});
  }
  return sites;
}

int64_t CallAt(const Analysis& a, int64_t offset) {
  for (size_t k = 0; k < a.calls.size(); ++k) {
    const analysis::Call& call = a.calls[k];
    const analysis::CommandRun& run = a.runs[call.run];
    // A call matches on any byte of its run, on the source byte its `^` was queued from
    // (run.sources at call.offset), or on any byte its name was queued from; the first call in
    // a.calls that matches wins.
    const bool onRun = run.range.begin <= offset && offset < run.range.end;
    const bool onJump = static_cast<size_t>(call.offset) < run.sources.size() &&
                        run.sources[static_cast<size_t>(call.offset)] == offset;
    if (onRun || onJump ||
        std::find(call.nameSources.begin(), call.nameSources.end(), offset) !=
            call.nameSources.end()) {
      return static_cast<int64_t>(k);
    }
  }
  return -1;
}

std::string NotCountingText(const Analysis& a, const Definition& counting) {
  return "does not count: jumps continue after the definition at " + Where(a, counting.range.begin);
}

std::string ApplyEdits(std::string text, std::vector<TextEdit> edits) {
  // Last first, so that the offsets of the ones before stay valid.
  std::sort(edits.begin(), edits.end(),
            [](const TextEdit& x, const TextEdit& y) { return x.range.begin > y.range.begin; });
  for (const TextEdit& edit : edits) {
    // With edits [5, 6) → "z" and [2, 3) → "xy" on "abcdefg", the first gives "abcdezg", then the
    // second gives "abxydezg".
    text.replace(static_cast<size_t>(edit.range.begin),
                 static_cast<size_t>(edit.range.end - edit.range.begin), edit.text);
  }
  return text;
}

std::optional<LabelName> LabelAt(const Analysis& a, int64_t offset) {
  if (const int64_t d = a.DefinitionAt(offset); d >= 0) {
    return a.definitions[static_cast<size_t>(d)].name;
  }
  // Tried after definitions; a jump whose name is not known falls through to the search for a
  // call.
  const int64_t j = a.JumpAt(offset);
  if (j >= 0 && a.jumps[static_cast<size_t>(j)].nameKnown)
    return a.jumps[static_cast<size_t>(j)].name;
  const int64_t call = CallAt(a, offset);
  if (call < 0) return std::nullopt;
  return a.calls[static_cast<size_t>(call)].name;
}

const Definition* CountingDefinition(const Analysis& a, LabelName name) {
  // The first definition in a.definitions that counts for |name|.
  const auto found = std::find_if(a.definitions.begin(), a.definitions.end(),
                                  [&](const Definition& d) { return d.counts && d.name == name; });
  return found == a.definitions.end() ? nullptr : &*found;
}

std::vector<LabelUse> UsesOf(const Analysis& a, LabelName name) {
  std::vector<LabelUse> uses;
  for (const Use& use : UsesWithSources(a, name)) uses.push_back(use.use);
  return uses;
}

std::vector<Symbol> Symbols(const Analysis& a) {
  std::vector<Symbol> symbols;
  symbols.reserve(a.definitions.size());
  std::unordered_map<LabelName, const Definition*> counting;
  for (const Definition& d : a.definitions) {
    // The map holds only definitions already visited, so a definition that does not count is
    // looked up through one that counts earlier in a.definitions.
    if (d.counts) counting.emplace(d.name, &d);
    std::string detail =
        d.counts ? JumpCountText(d.jumps, d.calls) : NotCountingText(a, *counting.at(d.name));
    symbols.push_back(
        {analysis::NameText(d.name), std::move(detail), d.calls > 0, d.range, d.nameRange});
  }
  return symbols;
}

std::optional<RenameTarget> PrepareRename(const Analysis& a, int64_t offset) {
  const std::optional<LabelName> name = LabelAt(a, offset);
  if (!name) return std::nullopt;
  const int64_t d = a.DefinitionAt(offset);
  const int64_t j = a.JumpAt(offset);
  Range range;
  if (d >= 0) {
    range = a.definitions[static_cast<size_t>(d)].nameRange;
  } else if (j >= 0 && a.jumps[static_cast<size_t>(j)].nameKnown) {
    range = a.jumps[static_cast<size_t>(j)].nameRange;
  } else {
    // Reached only when LabelAt found the name through a call, so CallAt finds that call here.
    range = {offset, offset + 1};  // a character queued for the call, or its run
    const analysis::Call& call = a.calls[static_cast<size_t>(CallAt(a, offset))];
    const Range run = a.runs[call.run].range;
    // Inside the run the whole run is the target; otherwise only the single queued character under
    // the cursor is.
    if (run.begin <= offset && offset < run.end) range = run;
  }
  return RenameTarget{range, analysis::NameText(*name)};
}

std::variant<std::vector<TextEdit>, std::string> Rename(const Analysis& a, int64_t offset,
                                                        std::string_view newName) {
  const std::optional<LabelName> name = LabelAt(a, offset);
  if (!name) return std::string(kNoLabelHere);
  const auto loaded = LoadedName(newName);
  if (const auto* problem = std::get_if<std::string>(&loaded)) return *problem;
  const LabelName renamed = std::get<LabelName>(loaded);
  // Renaming to the same loaded name, such as "ABC" for "abc", is let through and rewrites the
  // case; any other name already used is refused so that two labels do not merge.
  if (renamed != *name && NameInUse(a, renamed)) return NameTaken(newName);
  return NameEdits(a, UsesWithSources(a, *name), newName);
}

std::string CallText(std::string_view name) {
  std::string text;
  // Walks the name backwards, appending a `/` and the character for each.
  for (auto ch = name.rbegin(); ch != name.rend(); ++ch) text.append({'/', *ch});
  return text + "/^\\4";
}

namespace {

/// Every definition that counts, with where it is defined.
std::vector<std::pair<std::string, std::string>> CompletionNames(const Analysis& a,
                                                                 std::string_view what) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const Definition& d : a.definitions) {
    if (d.counts) {
      names.emplace_back(analysis::NameText(d.name),
                         std::string(what) + "defined at " + Where(a, d.range.begin));
    }
  }
  return names;
}

/// True when a push command `/` starts at source byte |offset|.
bool PushCommandAt(const Analysis& a, int64_t offset) {
  const analysis::Instruction* i = a.InstructionAt(offset);
  return i != nullptr && i->op == kOpPushCommand && i->range.begin == offset;
}

}  // namespace

std::optional<LabelCompletion> CompleteLabel(const Analysis& a, std::string_view text,
                                             int64_t offset) {
  // Clamped so the substrings below never reach outside |text|.
  offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text.size()));
  // A `/` push command that starts two bytes back and is followed by `^` begins a call; the
  // completion replaces those two bytes.
  if (offset >= 2 && text.substr(static_cast<size_t>(offset - 2), 2) == "/^" &&
      PushCommandAt(a, offset - 2)) {
    return LabelCompletion{{offset - 2, offset}, CompletionNames(a, "call: "), true};
  }
  // back = 1 is a `^` right before the cursor; back = 3 is a `^` followed by two typed name
  // characters, as in "^ab" with the cursor after the b.
  for (int64_t back = 1; back <= std::min(kNameLength, offset); ++back) {
    const int64_t caret = offset - back;
    if (text[static_cast<size_t>(caret)] != '^' || JumpStartingAt(a, caret) == nullptr) continue;
    // A bar or line end between the `^` and the cursor means the cursor is not in the jump's name,
    // so nothing is offered.
    if (!PlainCharacters(
            text.substr(static_cast<size_t>(caret + 1), static_cast<size_t>(back - 1)))) {
      return std::nullopt;
    }
    return LabelCompletion{{caret + 1, offset}, CompletionNames(a, ""), false};
  }
  return std::nullopt;
}

}  // namespace stackrun::ide
