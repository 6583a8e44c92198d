#include "ide/hints.h"

#include <algorithm>

#include "analysis/findings.h"

namespace stackrun::ide {

namespace {

/// The items of |items| (in source order) that end in |range|.
template <typename Item>
auto EndingIn(const std::vector<Item>& items, Range range) {
  const auto first = std::partition_point(
      items.begin(), items.end(), [&](const Item& item) { return item.range.end < range.begin; });
  const auto last = std::partition_point(
      first, items.end(), [&](const Item& item) { return item.range.end <= range.end; });
  return std::pair{first, last};
}

/// What a run executes, its bytes shown as in the findings' messages.
std::string CommandsLabel(std::string_view commands) {
  if (commands.empty()) return analysis::CommandsText(commands);
  std::string label;
  for (char ch : commands) label += analysis::Shown(static_cast<uint8_t>(ch));
  return label;
}

void AddRuns(const Analysis& a, Range range, std::vector<InlayHint>& hints) {
  const auto [first, last] = EndingIn(a.runs, range);
  for (auto run = first; run != last; ++run) {
    if (run->known) hints.push_back({run->range.end, CommandsLabel(run->commands), true});
  }
}

void AddConstants(const Analysis& a, Range range, std::vector<InlayHint>& hints) {
  const auto [first, last] = EndingIn(a.instructions, range);
  for (auto i = first; i != last; ++i) {
    // A constant whose second digit lies past the end reads it from the command area.
    if (OpCategory(i->op) != Category::kConstant || i->position + i->length > a.codeLength) {
      continue;
    }
    const uint8_t value = ConstantAt(reinterpret_cast<const uint8_t*>(a.code.data()) + i->position);
    if (value < 0x20 || value >= 0x7f) continue;
    hints.push_back({i->range.end, std::string{'\'', static_cast<char>(value), '\''}, false});
  }
}

}  // namespace

std::vector<InlayHint> InlayHints(const Analysis& a, Range range, HintKinds kinds) {
  std::vector<InlayHint> hints;
  if (kinds.commandRuns) AddRuns(a, range, hints);
  if (kinds.constants) AddConstants(a, range, hints);
  std::stable_sort(hints.begin(), hints.end(),
                   [](const InlayHint& x, const InlayHint& y) { return x.offset < y.offset; });
  return hints;
}

}  // namespace stackrun::ide
