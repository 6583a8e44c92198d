#include "ide/actions.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "analysis/findings.h"
#include "loader/source_bytes.h"

namespace stackrun::ide {

namespace {

using analysis::Finding;
using analysis::FindingKind;
using analysis::NameSources;

constexpr size_t kNameLength = 3;

uint8_t NameByte(LabelName name, size_t k) { return static_cast<uint8_t>(name >> (8 * k)); }

std::string ShownName(LabelName name) {
  std::string text;
  for (size_t k = 0; k < kNameLength; ++k) text += analysis::Shown(NameByte(name, k));
  return text;
}

/// A jump or a call whose name no label defines. The fix replaces one character of the text,
/// so every offset and program position stays as it was: the edited program's analysis finds
/// the use at the same place.
struct Misspelt {
  LabelName name;
  NameSources sources;
  int64_t position;  ///< of the jump's `^`, or of the `\` of the run that makes the call
  int64_t offset;    ///< of the call in the command area; -1 for a jump
};

std::optional<Misspelt> UndefinedJump(const Analysis& a, const Finding& f) {
  for (const analysis::Jump& j : a.jumps) {
    if (j.range == f.range && j.nameKnown && j.definition < 0) {
      return Misspelt{j.name, j.nameSources, j.position, -1};
    }
  }
  return std::nullopt;
}

/// The call finding |index| is about: a run that calls several undefined names has a finding
/// for each, in the order of its calls.
std::optional<Misspelt> UndefinedCall(const Analysis& a, size_t index) {
  const Range range = a.findings[index].range;
  size_t before = 0;
  for (size_t k = 0; k < index; ++k) {
    const Finding& f = a.findings[k];
    before += f.kind == FindingKind::kUndefinedCall && f.range == range;
  }
  for (const analysis::Call& call : a.calls) {
    const analysis::CommandRun& run = a.runs[call.run];
    if (run.range != range || call.definition >= 0) continue;
    if (before-- == 0) return Misspelt{call.name, call.nameSources, run.position, call.offset};
  }
  return std::nullopt;
}

/// Where each jump with a known name and each call stands, by program position (a call by its
/// run's and its place in the command area), and the name it has.
std::map<std::pair<int64_t, int64_t>, LabelName> NamedUses(const Analysis& a) {
  std::map<std::pair<int64_t, int64_t>, LabelName> uses;
  for (const analysis::Jump& j : a.jumps) {
    if (j.nameKnown) uses.emplace(std::pair{j.position, int64_t{-1}}, j.name);
  }
  for (const analysis::Call& call : a.calls) {
    uses.emplace(std::pair{a.runs[call.run].position, call.offset}, call.name);
  }
  return uses;
}

bool SameDefinitions(const Analysis& x, const Analysis& y) {
  return std::equal(
      x.definitions.begin(), x.definitions.end(), y.definitions.begin(), y.definitions.end(),
      [](const auto& d, const auto& e) { return d.name == e.name && d.position == e.position; });
}

bool SameInstructions(const Analysis& x, const Analysis& y) {
  return std::equal(
      x.instructions.begin(), x.instructions.end(), y.instructions.begin(), y.instructions.end(),
      [](const auto& i, const auto& j) { return i.position == j.position && i.op == j.op; });
}

/// True when |after| is the program of |before| with |use| naming |name|, a label it defines,
/// and nothing else changed: the same instructions and definitions, and every other jump and
/// call naming what it named. A character queued for several calls, a pair push whose digit
/// would stop being one, or a `*` that would define a label fail here.
bool OnlyTheNameChanged(const Analysis& before, const Analysis& after, const Misspelt& use,
                        LabelName name) {
  if (!SameDefinitions(before, after) || !SameInstructions(before, after)) return false;
  auto expected = NamedUses(before);
  expected[{use.position, use.offset}] = name;
  if (NamedUses(after) != expected) return false;
  if (use.offset < 0) {
    return std::any_of(after.jumps.begin(), after.jumps.end(), [&](const analysis::Jump& j) {
      return j.position == use.position && j.definition >= 0;
    });
  }
  return std::any_of(after.calls.begin(), after.calls.end(), [&](const analysis::Call& c) {
    return after.runs[c.run].position == use.position && c.offset == use.offset &&
           c.definition >= 0;
  });
}

bool Printable(uint8_t byte) { return byte >= 0x20 && byte < 0x7f; }

/// One fix for each label that counts whose name differs from |use|'s in one character.
void NearNames(const Analysis& a, std::string_view text, size_t finding, const Misspelt& use,
               std::vector<QuickFix>& fixes) {
  for (const analysis::Definition& d : a.definitions) {
    if (!d.counts) continue;
    size_t differing = kNameLength, count = 0;
    for (size_t k = 0; k < kNameLength; ++k) {
      if (NameByte(d.name, k) != NameByte(use.name, k)) ++count, differing = k;
    }
    if (count != 1) continue;
    const int64_t at = use.sources[differing];
    const uint8_t wanted = NameByte(d.name, differing);
    // Only a character of one byte is replaced by one: the text stays UTF-8.
    if (at < 0 || !Printable(static_cast<uint8_t>(text[static_cast<size_t>(at)])) ||
        !Printable(wanted)) {
      continue;
    }
    std::string edited(text);
    edited[static_cast<size_t>(at)] = static_cast<char>(wanted);
    if (!OnlyTheNameChanged(a, analysis::Analyze(edited), use, d.name)) continue;
    fixes.push_back({finding,
                     "Change `" + ShownName(use.name) + "` to `" + ShownName(d.name) +
                         "` (defined at " + Where(a, d.range.begin) + ")",
                     {{{at, at + 1}, std::string(1, static_cast<char>(wanted))}},
                     false});
  }
}

void CloseComment(const Finding& f, size_t finding, std::vector<QuickFix>& fixes) {
  fixes.push_back({finding,
                   "Close the comment at the end of its line",
                   {{{f.range.end, f.range.end}, "|"}},
                   false});
}

std::string Counted(int count, std::string_view one) {
  return count == 1 ? "the " + std::string(one) : "the " + std::string(one) + "s";
}

/// Removes what stands between the characters of the split instruction or definition of |f|:
/// the bytes the loader drops (line ends, comments and their bars) inside its range.
void Join(std::string_view text, const Finding& f, size_t finding, std::vector<QuickFix>& fixes) {
  std::vector<TextEdit> edits;
  std::string characters;
  int bars = 0, lineEnds = 0;
  for (int64_t at = f.range.begin; at < f.range.end; ++at) {
    const auto byte = static_cast<uint8_t>(text[static_cast<size_t>(at)]);
    const SourceByte kind = kSourceByte[byte];
    if (kind == SourceByte::kCharacter && bars % 2 == 0) {
      characters += analysis::Shown(LowerCase(byte));
      continue;
    }
    bars += kind == SourceByte::kCommentBar;
    // A CR LF is one line end, and so is a lone CR; a zero byte is none an editor shows.
    const bool lf = byte == '\n';
    const bool cr = kind == SourceByte::kCarriageReturn &&
                    (at + 1 >= f.range.end || text[static_cast<size_t>(at + 1)] != '\n');
    lineEnds += lf || cr;
    if (!edits.empty() && edits.back().range.end == at) {
      ++edits.back().range.end;
    } else {
      edits.push_back({{at, at + 1}, ""});
    }
  }
  if (edits.empty()) return;
  std::string what;
  if (lineEnds > 0) what = Counted(lineEnds, "line end");
  if (bars > 0) what += (what.empty() ? "" : " and ") + Counted(bars / 2, "comment");
  if (what.empty()) what = "what the loader drops";
  fixes.push_back({finding, "Join `" + characters + "`: remove " + what + " between its characters",
                   edits, false});
}

}  // namespace

std::vector<size_t> FindingsTouching(const Analysis& a, Range range) {
  std::vector<size_t> touching;
  for (size_t k = 0; k < a.findings.size(); ++k) {
    const Range r = a.findings[k].range;
    if (r.begin <= range.end && range.begin <= r.end) touching.push_back(k);
  }
  return touching;
}

std::vector<QuickFix> QuickFixes(const Analysis& a, std::string_view text,
                                 const std::vector<size_t>& findings) {
  std::vector<QuickFix> fixes;
  for (size_t index : findings) {
    if (index >= a.findings.size()) continue;
    const Finding& f = a.findings[index];
    const size_t first = fixes.size();
    std::optional<Misspelt> misspelt;
    switch (f.kind) {
      case FindingKind::kUndefinedLabel: misspelt = UndefinedJump(a, f); break;
      case FindingKind::kUndefinedCall: misspelt = UndefinedCall(a, index); break;
      case FindingKind::kUnclosedComment: CloseComment(f, index, fixes); break;
      case FindingKind::kSplitInstruction: Join(text, f, index, fixes); break;
      default: break;
    }
    if (misspelt) NearNames(a, text, index, *misspelt, fixes);
    if (fixes.size() == first + 1) fixes.back().preferred = true;
  }
  return fixes;
}

}  // namespace stackrun::ide
