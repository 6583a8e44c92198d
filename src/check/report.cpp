/*
 * Turns an analysis's findings into either the compiler-style text report or one JSON object,
 * leaving out disabled kinds and counting each finding it writes into the caller's tally. Both
 * forms turn byte offsets into 1-based lines and character columns through the analysis's line
 * map, so the text and JSON positions agree.
 */
#include "check/report.h"

#include <nlohmann/json.hpp>

namespace stackrun::check {

namespace {

using analysis::Analysis;
using analysis::Finding;
using analysis::Range;
using analysis::Severity;

LineColumn From1(const Analysis& a, int64_t offset) {
  const LineColumn place = a.map.lines().Position(offset, ColumnUnit::kCharacters);
  return {place.line + 1, place.column + 1};
}

std::string Prefix(std::string_view path, const Analysis& a, int64_t offset) {
  const LineColumn place = From1(a, offset);
  return std::string(path) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) +
         ": ";
}

// Anything not a warning counts as information, so only warnings can turn a check's exit status to
// 1.
void Count(const Finding& finding, Tally& tally) {
  if (FindingSeverity(finding.kind) == Severity::kWarning) {
    ++tally.warnings;
  } else {
    ++tally.information;
  }
}

// Both ends go through From1, so endColumn is in characters like column.
nlohmann::ordered_json RangeJson(const Analysis& a, Range range) {
  const LineColumn begin = From1(a, range.begin);
  const LineColumn end = From1(a, range.end);
  return {{"line", begin.line},
          {"column", begin.column},
          {"endLine", end.line},
          {"endColumn", end.column}};
}

}  // namespace

std::string TextReport(std::string_view path, const Analysis& a,
                       const analysis::FindingKinds& disabled, Tally& tally) {
  std::string text;
  for (const Finding& finding : a.findings) {
    // A disabled finding is neither written nor counted.
    if (disabled.Contains(finding.kind)) continue;
    Count(finding, tally);
    text += Prefix(path, a, finding.range.begin);
    text += SeverityName(FindingSeverity(finding.kind));
    text += ": " + finding.message + " [";
    text += FindingCode(finding.kind);
    text += "]\n";
    // Each note carries its own position, which may lie elsewhere in the file.
    for (const analysis::Related& related : finding.related) {
      text += Prefix(path, a, related.range.begin) + "note: " + related.message + "\n";
    }
  }
  return text;
}

std::string JsonReport(std::string_view path, const Analysis& a,
                       const analysis::FindingKinds& disabled, Tally& tally) {
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const Finding& finding : a.findings) {
    if (disabled.Contains(finding.kind)) continue;
    Count(finding, tally);
    nlohmann::ordered_json related = nlohmann::ordered_json::array();
    for (const analysis::Related& place : finding.related) {
      related.push_back({{"range", RangeJson(a, place.range)}, {"message", place.message}});
    }
    findings.push_back({{"code", FindingCode(finding.kind)},
                        {"severity", SeverityName(FindingSeverity(finding.kind))},
                        {"message", finding.message},
                        {"range", RangeJson(a, finding.range)},
                        {"related", related}});
  }
  // A path is bytes; one that is no UTF-8 is shown with its bad bytes replaced.
  const nlohmann::ordered_json report = {{"file", std::string(path)}, {"findings", findings}};
  // Indent -1 puts the whole object on one line, which the caller ends with a line feed;
  // ensure_ascii false keeps non-ASCII text as UTF-8.
  return report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace stackrun::check
