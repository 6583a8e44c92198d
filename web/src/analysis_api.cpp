// The analysis as the page's editor asks for it: findings as the text changes, and at a place
// the hover text, the definition a jump goes to and the label names to complete. Results are
// JSON texts in module memory, valid until the next call; places are [line, column] from 0,
// columns in UTF-16 units as the editor counts them. One analysis per module instance.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/analysis.h"
#include "ide/features.h"
#include "loader/line_index.h"
#include "machine/text.h"

namespace {

namespace analysis = stackrun::analysis;

/// The findings the editor shows at most; the count says how many there are.
constexpr size_t kFindingsShown = 2000;

struct Analyzed {
  std::string source;
  analysis::Analysis analysis;
  std::string json;
};

Analyzed analyzed;

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const auto byte = static_cast<uint8_t>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += stackrun::HexDigits(byte);
    } else {
      out += ch;
    }
  }
  out += '"';
}

void AppendPlace(std::string& out, int64_t offset) {
  const stackrun::LineColumn place =
      analyzed.analysis.map.lines().Position(offset, stackrun::ColumnUnit::kUtf16);
  out += '[' + std::to_string(place.line) + ',' + std::to_string(place.column) + ']';
}

/// "from":[l,c],"to":[l,c]
void AppendRange(std::string& out, analysis::Range range) {
  out += "\"from\":";
  AppendPlace(out, range.begin);
  out += ",\"to\":";
  AppendPlace(out, range.end);
}

void AppendFinding(std::string& out, const analysis::Finding& finding) {
  out += "{\"code\":";
  AppendString(out, analysis::FindingCode(finding.kind));
  out += ",\"severity\":";
  AppendString(out, analysis::SeverityName(analysis::FindingSeverity(finding.kind)));
  out += ',';
  AppendRange(out, finding.range);
  out += ",\"message\":";
  AppendString(out, finding.message);
  out += ",\"related\":[";
  for (size_t i = 0; i < finding.related.size(); ++i) {
    out += i == 0 ? "{" : ",{";
    AppendRange(out, finding.related[i].range);
    out += ",\"message\":";
    AppendString(out, finding.related[i].message);
    out += '}';
  }
  out += "]}";
}

/// The names of the definitions that count, with where they stand.
void AppendLabels(std::string& out) {
  out += "\"labels\":[";
  bool first = true;
  for (const analysis::Definition& d : analyzed.analysis.definitions) {
    if (!d.counts) continue;
    out += first ? "{\"name\":" : ",{\"name\":";
    first = false;
    AppendString(out, analysis::NameText(d.name));
    out += ",\"jumps\":" + std::to_string(d.jumps) + ',';
    AppendRange(out, d.range);
    out += '}';
  }
  out += ']';
}

/// The lexical row of |op|: {"name","characters","length","operand","operandBytes","category"}.
void AppendLexicalRow(std::string& out, stackrun::Op op) {
  out += "{\"name\":";
  AppendString(out, stackrun::OpName(op));
  out += ",\"characters\":";
  AppendString(out, stackrun::OpCharacters(op));
  out += ",\"length\":" + std::to_string(stackrun::OpLength(op)) + ",\"operand\":";
  AppendString(out, stackrun::OperandName(stackrun::OpOperand(op)));
  out += ",\"operandBytes\":" + std::to_string(stackrun::OperandBytes(stackrun::OpOperand(op)));
  out += ",\"category\":";
  AppendString(out, stackrun::CategoryName(stackrun::OpCategory(op)));
  out += '}';
}

/// "key":[row, …] for the operations [first, end) of one list.
void AppendLexicalList(std::string& out, std::string_view key, int first, int end) {
  AppendString(out, key);
  out += ":[";
  for (int op = first; op < end; ++op) {
    if (op > first) out += ',';
    AppendLexicalRow(out, static_cast<stackrun::Op>(op));
  }
  out += ']';
}

int64_t OffsetOf(double line, double column) {
  return analyzed.analysis.map.lines().Offset(
      {static_cast<int64_t>(line), static_cast<int64_t>(column)}, stackrun::ColumnUnit::kUtf16);
}

const char* Result(std::string text) {
  analyzed.json = std::move(text);
  return analyzed.json.c_str();
}

}  // namespace

extern "C" {

/// Analyzes |source| and returns {"findings":[…],"findingCount":n,"labels":[…]}.
EMSCRIPTEN_KEEPALIVE const char* sr_analyze(const char* source, int size) {
  analyzed.source.assign(source, static_cast<size_t>(size));
  analysis::Analyze(analyzed.source, analyzed.analysis);
  const auto& findings = analyzed.analysis.findings;
  std::string out = "{\"findings\":[";
  for (size_t i = 0; i < findings.size() && i < kFindingsShown; ++i) {
    if (i > 0) out += ',';
    AppendFinding(out, findings[i]);
  }
  out += "],\"findingCount\":" + std::to_string(findings.size()) + ',';
  AppendLabels(out);
  out += '}';
  return Result(std::move(out));
}

/// What stands at a place of the last analyzed source: {"from","to","markdown"} or null.
EMSCRIPTEN_KEEPALIVE const char* sr_hover(double line, double column) {
  const auto hover = stackrun::ide::Hover(analyzed.analysis, OffsetOf(line, column));
  if (!hover) return Result("null");
  std::string out = "{";
  AppendRange(out, hover->range);
  out += ",\"markdown\":";
  AppendString(out, hover->markdown);
  out += '}';
  return Result(std::move(out));
}

/// The name range of the definition that counts for the label named at a place, or null.
EMSCRIPTEN_KEEPALIVE const char* sr_definition(double line, double column) {
  const auto name = stackrun::ide::LabelAt(analyzed.analysis, OffsetOf(line, column));
  const analysis::Definition* d =
      name ? stackrun::ide::CountingDefinition(analyzed.analysis, *name) : nullptr;
  if (d == nullptr) return Result("null");
  std::string out = "{";
  AppendRange(out, d->nameRange);
  out += '}';
  return Result(std::move(out));
}

/// The label names to offer at a place inside a jump's name or after a `/^` that starts a call:
/// {"from","to","names":[[name, detail, text to insert],…]}, or null.
EMSCRIPTEN_KEEPALIVE const char* sr_complete(double line, double column) {
  const auto completion =
      stackrun::ide::CompleteLabel(analyzed.analysis, analyzed.source, OffsetOf(line, column));
  if (!completion) return Result("null");
  std::string out = "{";
  AppendRange(out, completion->replace);
  out += ",\"names\":[";
  for (size_t i = 0; i < completion->names.size(); ++i) {
    out += i == 0 ? "[" : ",[";
    AppendString(out, completion->names[i].first);
    out += ',';
    AppendString(out, completion->names[i].second);
    out += ',';
    const std::string& name = completion->names[i].first;
    AppendString(out, completion->call ? stackrun::ide::CallText(name) : name);
    out += ']';
  }
  out += "]}";
  return Result(std::move(out));
}

/// Every instruction as it is written: [{"name","form","effect","summary"}, …], the
/// instructions first, then the forms after a `-`.
EMSCRIPTEN_KEEPALIVE const char* sr_instructions() {
  std::string out = "[";
  for (int op = stackrun::kFirstInstruction; op < stackrun::kFirstPrepared; ++op) {
    const auto o = static_cast<stackrun::Op>(op);
    // The prefix `-` has a row for each of its forms.
    if (stackrun::OpForm(o).empty() || o == stackrun::kOpSecondaryPrefix) continue;
    out += out.size() == 1 ? "{\"name\":" : ",{\"name\":";
    AppendString(out, stackrun::OpName(o));
    out += ",\"form\":";
    AppendString(out, stackrun::OpForm(o));
    out += ",\"effect\":";
    AppendString(out, stackrun::OpEffect(o));
    out += ",\"summary\":";
    AppendString(out, stackrun::OpSummary(o));
    out += '}';
  }
  out += ']';
  return Result(std::move(out));
}

/// The lexical facts of the instruction list, for the page's highlighter and the lengths of
/// its marks: {"instructions":[row,…],"secondary":[row,…]}, each row {"name","characters",
/// "length","operand","operandBytes","category"}. The first row of a list also takes every
/// byte that no row of the list names; a secondary row's characters are the byte after the
/// `-`, and its length counts from the `-`.
EMSCRIPTEN_KEEPALIVE const char* sr_lexicon() {
  std::string out = "{";
  AppendLexicalList(out, "instructions", stackrun::kFirstInstruction, stackrun::kFirstSecondary);
  out += ',';
  AppendLexicalList(out, "secondary", stackrun::kFirstSecondary, stackrun::kFirstPrepared);
  out += '}';
  return Result(std::move(out));
}

}  // extern "C"
