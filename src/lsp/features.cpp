/*
 * Answers label questions over one Analysis: which label stands at an offset, where it is used,
 * the outline, renaming and completion after `^`. Stored program positions of names are mapped
 * back to source offsets through the analysis's SourceMap. Rename checks the new name as the
 * loader would read it, checks that no other label holds it, then edits each use found by
 * ForEachUse.
 */
#include "lsp/features.h"

#include <algorithm>
#include <unordered_map>

#include "loader/source_bytes.h"

namespace stackrun::lsp {

namespace {

using analysis::Definition;
using analysis::Jump;

// A name is the three stored program bytes right after the `*` or `^`.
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

/// Calls |visit| with each definition and jump naming |name|, in program order: its position
/// (of the `*` or `^`), its name range and whether it is a definition.
template <typename Visit>
void ForEachUse(const Analysis& a, LabelName name, Visit visit) {
  auto d = a.definitions.begin();
  auto j = a.jumps.begin();
  // Moves each iterator to its next entry naming |name|; a jump counts only when its name is
  // known.
  const auto skip = [&] {
    while (d != a.definitions.end() && d->name != name) ++d;
    while (j != a.jumps.end() && !(j->nameKnown && j->name == name)) ++j;
  };
  for (skip(); d != a.definitions.end() || j != a.jumps.end(); skip()) {
    // A merge by position: the output is in program order as long as each list is in position
    // order, and on equal positions the jump goes first.
    const bool definitionFirst =
        j == a.jumps.end() || (d != a.definitions.end() && d->position < j->position);
    if (definitionFirst) {
      visit(d->position, d->nameRange, true);
      ++d;
    } else {
      visit(j->position, j->nameRange, false);
      ++j;
    }
  }
}

/// The edits that write |text| over the name characters after |position|: one edit when they
/// stand side by side, else one per character, so comments and line ends between them stay.
void AddNameEdits(const Analysis& a, int64_t position, std::string_view text,
                  std::vector<TextEdit>& edits) {
  const int64_t first = a.map.OffsetOf(position + 1);
  // Offsets rise with position, so a span of exactly two between the first and third name byte
  // means three neighbours. Offsets 10, 11, 12 give one edit over [10, 13); offsets 10, 15, 16
  // give three one-byte edits.
  if (a.map.OffsetOf(position + kNameLength) - first == kNameLength - 1) {
    edits.push_back({{first, first + kNameLength}, std::string(text)});
    return;
  }
  for (int64_t k = 0; k < kNameLength; ++k) {
    const int64_t at = a.map.OffsetOf(position + 1 + k);
    edits.push_back({{at, at + 1}, std::string(1, text[static_cast<size_t>(k)])});
  }
}

/// The label name that |text| becomes once loaded, or why it cannot be one.
std::variant<LabelName, std::string> LoadedName(std::string_view text) {
  // The size is counted in bytes, so a two-byte UTF-8 character counts as two.
  if (static_cast<int64_t>(text.size()) != kNameLength) return NameTooLong(text);
  uint8_t bytes[kNameLength];
  for (size_t k = 0; k < text.size(); ++k) {
    const auto byte = static_cast<uint8_t>(text[k]);
    if (kSourceByte[byte] != SourceByte::kCharacter || byte == '*') {
      return std::string(kNameBadByte);
    }
    // Lower-cased as the loader stores it, so "ABC" gives the same LabelName as "abc".
    bytes[k] = LowerCase(byte);
  }
  return MakeLabelName(bytes);
}

bool NameInUse(const Analysis& a, LabelName name) {
  return std::any_of(a.definitions.begin(), a.definitions.end(),
                     [&](const Definition& d) { return d.name == name; }) ||
         std::any_of(a.jumps.begin(), a.jumps.end(),
                     [&](const Jump& j) { return j.nameKnown && j.name == name; });
}

/// True when |text| holds no comment bar or line end: bytes the loader keeps side by side.
bool PlainCharacters(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return kSourceByte[static_cast<uint8_t>(c)] == SourceByte::kCharacter;
  });
}

/// The jump whose `^` stands at source byte |offset|, or nullptr.
const Jump* JumpStartingAt(const Analysis& a, int64_t offset) {
  // A negative index means no jump covers |offset|. A jump whose range covers it but starts
  // elsewhere is refused too.
  const int64_t j = a.JumpAt(offset);
  if (j < 0 || a.jumps[static_cast<size_t>(j)].range.begin != offset) return nullptr;
  return &a.jumps[static_cast<size_t>(j)];
}

}  // namespace

std::string Where(const Analysis& a, int64_t offset) {
  const LineColumn place = a.map.lines().Position(offset, ColumnUnit::kCharacters);
  return std::to_string(place.line + 1) + ":" + std::to_string(place.column + 1);
}

std::string JumpCountText(int64_t jumps) {
  if (jumps == 0) return "no jump names it";
  return jumps == 1 ? "1 jump names it" : std::to_string(jumps) + " jumps name it";
}

std::string NotCountingText(const Analysis& a, const Definition& counting) {
  return "does not count: jumps continue after the definition at " + Where(a, counting.range.begin);
}

std::optional<LabelName> LabelAt(const Analysis& a, int64_t offset) {
  // A definition at the offset wins over a jump; a jump whose name is unknown gives no label.
  if (const int64_t d = a.DefinitionAt(offset); d >= 0) {
    return a.definitions[static_cast<size_t>(d)].name;
  }
  const int64_t j = a.JumpAt(offset);
  if (j < 0 || !a.jumps[static_cast<size_t>(j)].nameKnown) return std::nullopt;
  return a.jumps[static_cast<size_t>(j)].name;
}

const Definition* CountingDefinition(const Analysis& a, LabelName name) {
  const auto found = std::find_if(a.definitions.begin(), a.definitions.end(),
                                  [&](const Definition& d) { return d.counts && d.name == name; });
  return found == a.definitions.end() ? nullptr : &*found;
}

std::vector<LabelUse> UsesOf(const Analysis& a, LabelName name) {
  std::vector<LabelUse> uses;
  ForEachUse(a, name, [&](int64_t, Range range, bool definition) {
    uses.push_back({range, definition});
  });
  return uses;
}

std::vector<Symbol> Symbols(const Analysis& a) {
  std::vector<Symbol> symbols;
  symbols.reserve(a.definitions.size());
  std::unordered_map<LabelName, const Definition*> counting;
  for (const Definition& d : a.definitions) {
    // The map fills as the loop runs, so each non-counting definition needs the counting one of
    // its name earlier in the list, or at() throws. emplace keeps the first counting definition of
    // a name.
    if (d.counts) counting.emplace(d.name, &d);
    std::string detail =
        d.counts ? JumpCountText(d.jumps) : NotCountingText(a, *counting.at(d.name));
    symbols.push_back({analysis::NameText(d.name), std::move(detail), d.range, d.nameRange});
  }
  return symbols;
}

std::optional<RenameTarget> PrepareRename(const Analysis& a, int64_t offset) {
  const std::optional<LabelName> name = LabelAt(a, offset);
  if (!name) return std::nullopt;
  const int64_t d = a.DefinitionAt(offset);
  // LabelAt found a name, so if no definition stands here a jump does, and JumpAt cannot be
  // negative.
  const Range range = d >= 0 ? a.definitions[static_cast<size_t>(d)].nameRange
                             : a.jumps[static_cast<size_t>(a.JumpAt(offset))].nameRange;
  return RenameTarget{range, analysis::NameText(*name)};
}

std::variant<std::vector<TextEdit>, std::string> Rename(const Analysis& a, int64_t offset,
                                                        std::string_view newName) {
  const std::optional<LabelName> name = LabelAt(a, offset);
  if (!name) return std::string(kNoLabelHere);
  const auto loaded = LoadedName(newName);
  if (const auto* problem = std::get_if<std::string>(&loaded)) return *problem;
  const LabelName renamed = std::get<LabelName>(loaded);
  // Renaming to the same loaded name, such as abc to ABC, is allowed; any other name held by a
  // definition or a known jump is refused.
  if (renamed != *name && NameInUse(a, renamed)) return NameTaken(newName);
  std::vector<TextEdit> edits;
  ForEachUse(a, *name,
             [&](int64_t position, Range, bool) { AddNameEdits(a, position, newName, edits); });
  return edits;
}

std::optional<LabelCompletion> CompleteLabel(const Analysis& a, std::string_view text,
                                             int64_t offset) {
  offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(text.size()));
  // Looks back at most three bytes for the `^` of a jump. With text "^ab" and the offset at 3, the
  // caret is found at back 3 and the completion replaces [1, 3). Once three name bytes follow the
  // `^`, it is out of reach and nothing is offered.
  for (int64_t back = 1; back <= std::min(kNameLength, offset); ++back) {
    const int64_t caret = offset - back;
    if (text[static_cast<size_t>(caret)] != '^' || JumpStartingAt(a, caret) == nullptr) continue;
    // Only plain characters may stand between the `^` and the offset; a comment bar or line end
    // there ends the search with no completion.
    if (!PlainCharacters(
            text.substr(static_cast<size_t>(caret + 1), static_cast<size_t>(back - 1)))) {
      return std::nullopt;
    }
    LabelCompletion completion{{caret + 1, offset}, {}};
    for (const Definition& d : a.definitions) {
      if (d.counts) {
        completion.names.emplace_back(analysis::NameText(d.name),
                                      "defined at " + Where(a, d.range.begin));
      }
    }
    return completion;
  }
  return std::nullopt;
}

}  // namespace stackrun::lsp
