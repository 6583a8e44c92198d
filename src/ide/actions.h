#pragma once

// Quick fixes for findings, as pure functions of the analysis and of the text it analyzed:
// which findings a place in the text touches, and the edits that fix each. Offsets in, offsets
// out, as in features.h.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ide/features.h"

namespace stackrun::ide {

/// The indices in a.findings of the findings whose range touches |range|: overlaps it, or
/// holds it when it is empty (a cursor), either end included.
std::vector<size_t> FindingsTouching(const Analysis& a, Range range);

/// One way to fix one finding.
struct QuickFix {
  size_t finding;  ///< index in a.findings
  std::string title;
  std::vector<TextEdit> edits;  ///< of the text, none overlapping another, in source order
  bool preferred;               ///< the only fix offered for its finding
};

/// The fixes of the findings |findings| (indices in a.findings) of the source |text| that |a|
/// analyzed, in the order of |findings|:
/// - a jump or a call of a name no label defines, when a label that counts has a name one
///   character away: that character rewritten where it stands (for a call, where it was
///   queued), offered only when the edited program is the same but for that one name;
/// - an unclosed comment: a `|` at the end of the line it opens on;
/// - an instruction or a definition split over lines or around a comment: the line ends and
///   comments between its characters removed, which leaves the program as it was.
std::vector<QuickFix> QuickFixes(const Analysis& a, std::string_view text,
                                 const std::vector<size_t>& findings);

}  // namespace stackrun::ide
