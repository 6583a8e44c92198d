#pragma once

// Finding codes as people write them in options and settings: the kind each code names, and a
// set of kinds to leave out of a report on purpose.

#include <bitset>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis.h"

namespace stackrun::analysis {

/// Every kind of finding, in the order of STACKRUN_FINDINGS.
inline constexpr FindingKind kFindingKinds[] = {
#define STACKRUN_FINDING_KIND(Name, code, severity) FindingKind::k##Name,
    STACKRUN_FINDINGS(STACKRUN_FINDING_KIND)
#undef STACKRUN_FINDING_KIND
};

/// The kind whose code is |code|, or none.
inline std::optional<FindingKind> FindingKindOf(std::string_view code) {
  for (FindingKind kind : kFindingKinds) {
    if (FindingCode(kind) == code) return kind;
  }
  return std::nullopt;
}

/// Says that |code|, found in |where|, names no kind of finding.
inline std::string UnknownCodeMessage(std::string_view code, std::string_view where) {
  return "unknown code \"" + std::string(code) + "\" in " + std::string(where);
}

/// "the codes are undefined-label, duplicate-label, ...": every code, in the order of the list.
inline std::string KnownCodesMessage() {
  std::string text = "the codes are ";
  for (FindingKind kind : kFindingKinds) {
    if (kind != kFindingKinds[0]) text += ", ";
    text += FindingCode(kind);
  }
  return text;
}

/// A set of kinds of findings, such as those a user disabled.
class FindingKinds {
 public:
  void Add(FindingKind kind) { kinds_.set(static_cast<size_t>(kind)); }
  bool Contains(FindingKind kind) const { return kinds_.test(static_cast<size_t>(kind)); }
  void Clear() { kinds_.reset(); }

 private:
  std::bitset<std::size(kFindingKinds)> kinds_;
};

}  // namespace stackrun::analysis
