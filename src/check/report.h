#pragma once

#include <string>
#include <string_view>

#include "analysis/analysis.h"
#include "analysis/finding_codes.h"

namespace stackrun::check {

/// Counts of what a report holds.
struct Tally {
  int warnings = 0;
  int information = 0;
};

/// The findings of |analysis| in the form compilers use, one line each:
/// "FILE:LINE:COLUMN: warning: message [code]", then a "note:" line for each related place.
/// Lines and columns count from 1; columns in characters. Findings of a kind in |disabled| are
/// left out, and not counted.
std::string TextReport(std::string_view path, const analysis::Analysis& analysis,
                       const analysis::FindingKinds& disabled, Tally& tally);

/// The same findings as a JSON object: {"file": ..., "findings": [...]}, each finding with its
/// code, severity, message, range (line, column, endLine, endColumn, as in the text) and
/// related places.
std::string JsonReport(std::string_view path, const analysis::Analysis& analysis,
                       const analysis::FindingKinds& disabled, Tally& tally);

}  // namespace stackrun::check
