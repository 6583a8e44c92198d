#pragma once

// Folding ranges, as a pure function of the analysis and of the text it analyzed: comments of
// several lines, and the body of each label. Lines count from 0, as the document's LineIndex
// counts them, and are the same in every position encoding.

#include <cstdint>
#include <string_view>
#include <vector>

#include "ide/features.h"

namespace stackrun::ide {

struct Fold {
  int64_t firstLine;
  int64_t lastLine;  ///< after firstLine
  bool comment;      ///< a comment; otherwise the body of a label
  bool operator==(const Fold&) const = default;
};

/// The folds of the source |text| that |a| analyzed, by first line, an outer fold before the
/// one inside it:
/// - each comment of several lines, to the line of its closing `|`, or to the line before when
///   more text follows the `|` on its line;
/// - each label definition's body, from its line to the last line before the next definition
///   that is not blank (for the last definition, the last such line of the text).
std::vector<Fold> Folds(const Analysis& a, std::string_view text);

}  // namespace stackrun::ide
