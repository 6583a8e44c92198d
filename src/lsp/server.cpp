/*
 * Turns protocol requests into calls on the document store and the analysis features, and turns
 * their results back into protocol JSON. The constructor registers one member function per method
 * with the endpoint, and every handler except didChange first settles the store. Edits therefore
 * pile up unanalyzed until another message or an idle moment arrives, and settling republishes the
 * diagnostics of each document it reports. Positions and ranges cross over through the column unit
 * chosen at initialize. The disabled finding kinds and inlay-hint switches, set at initialize and
 * by configuration changes, shape diagnostics, code actions and hints, and semantic tokens keep
 * the last numbers sent per document for answering deltas.
 */
#include "lsp/server.h"

#include <algorithm>
#include <map>
#include <utility>

#include "ide/actions.h"
#include "lsp/convert.h"
#include "ide/features.h"
#include "ide/folding.h"
#include "lsp/json_writer.h"
#include "lsp/token_encoding.h"

namespace stackrun::lsp {

namespace {

constexpr std::string_view kSource = "stackrun";
constexpr std::string_view kPublishDiagnostics = "textDocument/publishDiagnostics";
// The start of the failure message for a document that is not open; the uri is appended after it.
constexpr std::string_view kNotOpen = "the document is not open: ";

// Protocol enumerations the server uses.
constexpr int kSeverityWarning = 2;
constexpr int kSeverityInformation = 3;
constexpr int kSyncIncremental = 2;
constexpr int kHighlightRead = 2;
constexpr int kHighlightWrite = 3;
constexpr int kSymbolFunction = 12;
constexpr int kSymbolModule = 2;
constexpr int kCompletionFunction = 3;
constexpr std::string_view kQuickFix = "quickfix";
constexpr std::string_view kFoldComment = "comment";

// Byte columns are chosen only when the offered position encodings form an array holding "utf-8".
// Otherwise, also when nothing is offered or the value is no array, columns count UTF-16 units,
// the protocol's default.
ColumnUnit NegotiateEncoding(const Json& params) {
  static const Json::json_pointer kOffered("/capabilities/general/positionEncodings");
  if (!params.contains(kOffered)) return ColumnUnit::kUtf16;
  const Json& offered = params.at(kOffered);
  const bool utf8 =
      offered.is_array() && std::find(offered.begin(), offered.end(), "utf-8") != offered.end();
  return utf8 ? ColumnUnit::kBytes : ColumnUnit::kUtf16;
}

// The protocol reads each token's type as an index into tokenTypes and its modifiers as bits over
// tokenModifiers, so these lists follow the order of the name tables exactly.
Json Legend() {
  Json types = Json::array(), modifiers = Json::array();
  for (std::string_view name : kTokenTypeNames) types.push_back(name);
  for (std::string_view name : kTokenModifierNames) modifiers.push_back(name);
  return {{"tokenTypes", types}, {"tokenModifiers", modifiers}};
}

// The positionEncoding named here must be the unit the server converts with, since the client
// reads every position it receives by it.
Json Capabilities(ColumnUnit unit) {
  return {
      {"positionEncoding", unit == ColumnUnit::kBytes ? "utf-8" : "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", kSyncIncremental}}},
      {"hoverProvider", true},
      {"definitionProvider", true},
      {"referencesProvider", true},
      {"documentHighlightProvider", true},
      {"documentSymbolProvider", true},
      {"renameProvider", {{"prepareProvider", true}}},
      {"completionProvider", {{"triggerCharacters", {"^"}}}},
      {"semanticTokensProvider",
       {{"legend", Legend()}, {"full", {{"delta", true}}}, {"range", true}}},
      {"callHierarchyProvider", true},
      {"codeActionProvider", {{"codeActionKinds", Json::array({kQuickFix})}}},
      {"inlayHintProvider", true},
      {"foldingRangeProvider", true},
  };
}

// A change without a range keeps a default start and end; in the protocol such a change carries
// the document's whole new text.
std::vector<TextChange> ChangesOf(const Json& changes) {
  std::vector<TextChange> parsed;
  for (const Json& change : changes) {
    TextChange& next = parsed.emplace_back();
    next.text = change.at("text").get<std::string>();
    const auto range = change.find("range");
    if (range == change.end()) continue;
    next.start = ToLineColumn(range->at("start"));
    next.end = ToLineColumn(range->at("end"));
  }
  return parsed;
}

/// The range of the document that a request's |params| name, as source byte offsets.
analysis::Range RangeOf(const LineIndex& lines, const Json& range, ColumnUnit unit) {
  return {ToOffset(lines, range.at("start"), unit), ToOffset(lines, range.at("end"), unit)};
}

// Keys go out in sorted order, the order a Json object keeps them in. Every finding whose severity
// is not a warning is reported as information.
void WriteDiagnostic(JsonWriter& out, const std::string& uri, LineIndex::Cursor& places,
                     const analysis::Finding& finding) {
  const bool warning = analysis::FindingSeverity(finding.kind) == analysis::Severity::kWarning;
  out.BeginObject().Key("code").String(analysis::FindingCode(finding.kind));
  out.Key("message").String(finding.message).Key("range");
  WriteRange(out, places, finding.range);
  if (!finding.related.empty()) {
    out.Key("relatedInformation").BeginArray();
    for (const analysis::Related& place : finding.related) {
      out.BeginObject().Key("location").BeginObject().Key("range");
      WriteRange(out, places, place.range);
      out.Key("uri").String(uri).EndObject();
      out.Key("message").String(place.message).EndObject();
    }
    out.EndArray();
  }
  out.Key("severity").Number(warning ? kSeverityWarning : kSeverityInformation);
  out.Key("source").String(kSource).EndObject();
}

/// The diagnostic of |finding| as a Json value, for a code action that names it: the same as
/// publishDiagnostics writes it.
Json Diagnostic(const std::string& uri, const LineIndex& lines, const analysis::Finding& finding,
                ColumnUnit unit) {
  // Built through the same writer and then parsed back, so a code action's diagnostic matches the
  // published one field for field.
  JsonWriter out;
  LineIndex::Cursor places(lines, unit);
  WriteDiagnostic(out, uri, places, finding);
  return Json::parse(out.Take().text);
}

}  // namespace

Server::Server(ByteSink& out, std::string version) : endpoint_(out), version_(std::move(version)) {
  // Each entry binds a method name to a member function. The registered lambdas keep this, so the
  // Server must stay at its address for as long as the endpoint may call them.
  static constexpr std::pair<std::string_view, Method> kMethods[] = {
      {"initialize", &Server::Initialize},
      {"initialized", &Server::Ignore},
      {"textDocument/didOpen", &Server::DidOpen},
      {"textDocument/didChange", &Server::DidChange},
      {"textDocument/didClose", &Server::DidClose},
      {"workspace/didChangeConfiguration", &Server::DidChangeConfiguration},
      {"textDocument/didSave", &Server::Ignore},
      {"textDocument/hover", &Server::HoverAt},
      {"textDocument/definition", &Server::DefinitionAt},
      {"textDocument/references", &Server::ReferencesAt},
      {"textDocument/documentHighlight", &Server::HighlightsAt},
      {"textDocument/documentSymbol", &Server::DocumentSymbols},
      {"textDocument/prepareRename", &Server::PrepareRenameAt},
      {"textDocument/rename", &Server::RenameAt},
      {"textDocument/completion", &Server::CompletionAt},
      {"textDocument/semanticTokens/full", &Server::SemanticTokensFull},
      {"textDocument/semanticTokens/full/delta", &Server::SemanticTokensDelta},
      {"textDocument/semanticTokens/range", &Server::SemanticTokensRange},
      {"textDocument/prepareCallHierarchy", &Server::PrepareCallHierarchy},
      {"callHierarchy/incomingCalls", &Server::IncomingCalls},
      {"callHierarchy/outgoingCalls", &Server::OutgoingCalls},
      {"textDocument/codeAction", &Server::CodeActions},
      {"textDocument/inlayHint", &Server::InlayHintsIn},
      {"textDocument/foldingRange", &Server::FoldingRanges},
  };
  for (const auto& entry : kMethods) {
    endpoint_.On(std::string(entry.first), [this, method = entry.second](const Json& params) {
      // Only didChange skips settling, so a burst of edits is analyzed once, when the next other
      // message or the idle call comes; every other handler sees a settled analysis.
      if (method != &Server::DidChange) Settle();
      return (this->*method)(params);
    });
  }
  // With no messages waiting, edits made so far are analyzed and their diagnostics published.
  endpoint_.OnIdle([this] { Settle(); });
}

// A request about a document that was never opened, or was already closed, fails with
// kRequestFailed and names the uri.
std::variant<const Document*, Failure> Server::DocumentOf(const std::string& uri) const {
  const Document* document = documents_.Find(uri);
  if (document == nullptr) return Failure{ErrorCode::kRequestFailed, std::string(kNotOpen) + uri};
  return document;
}

// The position is read in the negotiated unit and turned into the source byte offset that every
// feature takes.
std::variant<Server::Place, Failure> Server::PlaceOf(const Json& params) const {
  auto uri = params.at("textDocument").at("uri").get<std::string>();
  const auto found = DocumentOf(uri);
  if (const auto* failure = std::get_if<Failure>(&found)) return *failure;
  const Document* document = std::get<const Document*>(found);
  const int64_t offset = ToOffset(document->lines(), params.at("position"), unit_);
  return Place{std::move(uri), document, offset};
}

// Runs |answer| on the request's place, and passes a failure through unchanged when the document
// is not open.
template <typename Answer>
Reply Server::AtPlace(const Json& params, Answer answer) const {
  const auto place = PlaceOf(params);
  if (const auto* failure = std::get_if<Failure>(&place)) return *failure;
  return answer(std::get<Place>(place));
}

Json Server::RangeJson(const Document& document, analysis::Range range) const {
  return ToRange(document.lines(), range, unit_);
}

Json Server::Location(const Place& at, analysis::Range range) const {
  return {{"uri", at.uri}, {"range", RangeJson(*at.document, range)}};
}

// Sets the column unit, the disabled codes and the hint switches before any document opens. A
// missing initializationOptions hands SwitchHints a null, which leaves both switches at their
// defaults. Later hint refreshes are requested only when the client reports refreshSupport as a
// literal true.
Reply Server::Initialize(const Json& params) {
  if (!params.is_object()) return Failure{ErrorCode::kInvalidParams, "initialize needs params"};
  unit_ = NegotiateEncoding(params);
  static const Json::json_pointer kDisable("/initializationOptions/disable");
  if (params.contains(kDisable)) Disable(params.at(kDisable));
  SwitchHints(params.value("initializationOptions", Json()));
  static const Json::json_pointer kRefresh("/capabilities/workspace/inlayHint/refreshSupport");
  hintRefresh_ = params.contains(kRefresh) && params.at(kRefresh) == true;
  return Json{{"capabilities", Capabilities(unit_)},
              {"serverInfo", {{"name", kServerName}, {"version", version_}}}};
}

Reply Server::Ignore(const Json&) { return nullptr; }

Reply Server::DidOpen(const Json& params) {
  const Json& item = params.at("textDocument");
  const auto uri = item.at("uri").get<std::string>();
  const Document& document =
      documents_.Open(uri, item.at("version").get<int64_t>(), item.at("text").get<std::string>());
  // A reopened document starts with no token result sent, so a delta naming an older result id
  // gets full data.
  sentTokens_.erase(uri);
  PublishDiagnostics(uri, &document);
  return nullptr;
}

Reply Server::DidChange(const Json& params) {
  const Json& item = params.at("textDocument");
  const auto uri = item.at("uri").get<std::string>();
  const std::vector<TextChange> changes = ChangesOf(params.at("contentChanges"));
  const Document* document =
      documents_.Change(uri, item.at("version").get<int64_t>(), changes, unit_);
  // A change to a document that is not open fails; since this is a notification, the endpoint
  // reports the failure to the client's log.
  if (document == nullptr) return Failure{ErrorCode::kRequestFailed, std::string(kNotOpen) + uri};
  return nullptr;  // analyzed and published when the server settles
}

Reply Server::DidClose(const Json& params) {
  const auto uri = params.at("textDocument").at("uri").get<std::string>();
  documents_.Close(uri);
  sentTokens_.erase(uri);
  // A null document publishes an empty list without a version, which clears the client's
  // diagnostics for the closed uri.
  PublishDiagnostics(uri, nullptr);
  return nullptr;
}

// Settings come under a section named after the server's language; a change without that section
// leaves them as they were, one without `disable` in it disables nothing.
Reply Server::DidChangeConfiguration(const Json& params) {
  static const Json::json_pointer kSection("/settings/stackrun");
  if (!params.contains(kSection)) return nullptr;
  Disable(params.at(kSection).value("disable", Json::array()));
  // The disabled set may have changed, so the diagnostics of every open document go out again.
  for (const std::string& uri : documents_.Uris()) PublishDiagnostics(uri, documents_.Find(uri));
  // A refresh is requested only when a switch really changed and the client supports refresh.
  if (SwitchHints(params.at(kSection)) && hintRefresh_)
    endpoint_.Request("workspace/inlayHint/refresh");
  return nullptr;
}

Reply Server::HoverAt(const Json& params) {
  return AtPlace(params, [&](const Place& at) -> Json {
    const std::optional<HoverText> hover = Hover(at.document->analysis, at.offset);
    // A null result tells the client there is nothing to show.
    if (!hover) return nullptr;
    const Json contents = {{"kind", "markdown"}, {"value", hover->markdown}};
    return {{"contents", contents}, {"range", RangeJson(*at.document, hover->range)}};
  });
}

Reply Server::DefinitionAt(const Json& params) {
  return AtPlace(params, [&](const Place& at) -> Json {
    const analysis::Analysis& a = at.document->analysis;
    const std::optional<LabelName> name = LabelAt(a, at.offset);
    // A definition is returned only when the label has one that CountingDefinition finds;
    // otherwise the answer is null.
    const analysis::Definition* target = name ? CountingDefinition(a, *name) : nullptr;
    return target != nullptr ? Location(at, target->nameRange) : Json();
  });
}

Reply Server::ReferencesAt(const Json& params) {
  static const Json::json_pointer kDeclarations("/context/includeDeclaration");
  // includeDeclaration defaults to false, and in that case uses that are definitions are left out.
  const bool declarations = params.value(kDeclarations, false);
  return AtPlace(params, [&](const Place& at) -> Json {
    const std::optional<LabelName> name = LabelAt(at.document->analysis, at.offset);
    Json locations = Json::array();
    if (!name) return locations;
    for (const LabelUse& use : UsesOf(at.document->analysis, *name)) {
      if (declarations || !use.definition) locations.push_back(Location(at, use.range));
    }
    return locations;
  });
}

Reply Server::HighlightsAt(const Json& params) {
  return AtPlace(params, [&](const Place& at) -> Json {
    const std::optional<LabelName> name = LabelAt(at.document->analysis, at.offset);
    Json highlights = Json::array();
    if (!name) return highlights;
    for (const LabelUse& use : UsesOf(at.document->analysis, *name)) {
      // A definition is reported as a write of the label, and every other use as a read.
      highlights.push_back({{"range", RangeJson(*at.document, use.range)},
                            {"kind", use.definition ? kHighlightWrite : kHighlightRead}});
    }
    return highlights;
  });
}

Reply Server::DocumentSymbols(const Json& params) {
  const auto found = DocumentOf(params.at("textDocument").at("uri").get<std::string>());
  if (const auto* failure = std::get_if<Failure>(&found)) return *failure;
  const Document& document = *std::get<const Document*>(found);
  LineIndex::Cursor places(document.lines(), unit_);
  JsonWriter out;
  // Symbols are written as text through JsonWriter with sorted keys, and each one takes the
  // function kind.
  out.BeginArray();
  for (const Symbol& symbol : Symbols(document.analysis)) {
    out.BeginObject().Key("detail").String(symbol.detail).Key("kind").Number(kSymbolFunction);
    out.Key("name").String(symbol.name).Key("range");
    WriteRange(out, places, symbol.range);
    out.Key("selectionRange");
    WriteRange(out, places, symbol.selection);
    out.EndObject();
  }
  return out.EndArray().Take();
}

Json Server::CallItem(const std::string& uri, const Document& document, int64_t index) const {
  // Index -1 stands for the program start: an item with an empty range at the document's
  // beginning. data carries the index so that later incoming or outgoing requests can find the
  // definition again.
  if (index < 0) {
    const Json start = RangeJson(document, {0, 0});
    return {{"name", "program start"}, {"kind", kSymbolModule},   {"uri", uri},
            {"range", start},          {"selectionRange", start}, {"data", -1}};
  }
  // Callers pass an index already checked against the current definitions.
  const analysis::Definition& d = document.analysis.definitions[static_cast<size_t>(index)];
  return {{"name", analysis::NameText(d.name)},
          {"kind", kSymbolFunction},
          {"uri", uri},
          {"range", RangeJson(document, d.range)},
          {"selectionRange", RangeJson(document, d.nameRange)},
          {"data", index}};
}

Reply Server::PrepareCallHierarchy(const Json& params) {
  return AtPlace(params, [&](const Place& at) -> Json {
    const analysis::Analysis& a = at.document->analysis;
    const std::optional<LabelName> name = LabelAt(a, at.offset);
    const analysis::Definition* target = name ? CountingDefinition(a, *name) : nullptr;
    if (target == nullptr) return nullptr;
    // The definition's index is its distance from the start of the definitions vector.
    return Json::array({CallItem(at.uri, *at.document, target - a.definitions.data())});
  });
}

Reply Server::IncomingCalls(const Json& params) { return CallsOf(params, true); }
Reply Server::OutgoingCalls(const Json& params) { return CallsOf(params, false); }

Reply Server::CallsOf(const Json& params, bool incoming) const {
  const Json& item = params.at("item");
  const auto uri = item.at("uri").get<std::string>();
  const auto found = DocumentOf(uri);
  if (const auto* failure = std::get_if<Failure>(&found)) return *failure;
  const Document& document = *std::get<const Document*>(found);
  // A missing data field reads as -2 and is rejected like any other bad index. An index taken from
  // an older analysis may point past the current definitions.
  const int64_t index = item.value("data", int64_t{-2});
  if (index < -1 || index >= static_cast<int64_t>(document.analysis.definitions.size())) {
    return Failure{ErrorCode::kInvalidParams, "this call hierarchy item is out of date"};
  }
  std::map<int64_t, Json> byOther;  // the other end's definition, and the ranges of its calls
  for (const CallSite& site : CallSites(document.analysis)) {
    const int64_t self = incoming ? site.callee : site.caller;
    const int64_t other = incoming ? site.caller : site.callee;
    // Outgoing calls skip negative callees, so only definitions appear as targets. Incoming calls
    // keep a negative caller, which shows as the program start item.
    if (self != index || (!incoming && other < 0)) continue;
    byOther[other].push_back(RangeJson(document, site.range));
  }
  Json calls = Json::array();
  // std::map walks its keys in order, so the program start comes first, then definitions by index.
  // For example, sites (caller 0, callee 2) and (caller -1, callee 2), asked for incoming calls of
  // 2, give byOther {-1: [r1], 0: [r0]} and two calls.
  for (auto& [other, ranges] : byOther) {
    calls.push_back({{incoming ? "from" : "to", CallItem(uri, document, other)},
                     {"fromRanges", std::move(ranges)}});
  }
  return calls;
}

Reply Server::PrepareRenameAt(const Json& params) {
  return AtPlace(params, [&](const Place& at) -> Json {
    const std::optional<RenameTarget> target = PrepareRename(at.document->analysis, at.offset);
    if (!target) return nullptr;
    return {{"range", RangeJson(*at.document, target->range)}, {"placeholder", target->name}};
  });
}

Reply Server::RenameAt(const Json& params) {
  const auto newName = params.at("newName").get<std::string>();
  return AtPlace(params, [&](const Place& at) -> Reply {
    auto renamed = Rename(at.document->analysis, at.offset, newName);
    // The text Rename gives for a refusal becomes the failure message.
    if (auto* problem = std::get_if<std::string>(&renamed)) {
      return Failure{ErrorCode::kRequestFailed, std::move(*problem)};
    }
    Json edits = Json::array();
    for (const TextEdit& edit : std::get<std::vector<TextEdit>>(renamed)) {
      edits.push_back({{"range", RangeJson(*at.document, edit.range)}, {"newText", edit.text}});
    }
    return Json{{"changes", {{at.uri, edits}}}};
  });
}

Reply Server::CompletionAt(const Json& params) {
  return AtPlace(params, [&](const Place& at) -> Json {
    Json items = Json::array();
    const auto completion = CompleteLabel(at.document->analysis, at.document->text, at.offset);
    // With no completion at the offset, the answer is an empty list marked complete.
    if (completion) {
      const Json replace = RangeJson(*at.document, completion->replace);
      for (const auto& [name, detail] : completion->names) {
        // completion->call picks CallText(name) over the bare name as the inserted text; both
        // replace the same range.
        items.push_back(
            {{"label", name},
             {"kind", kCompletionFunction},
             {"detail", detail},
             {"textEdit",
              {{"range", replace}, {"newText", completion->call ? CallText(name) : name}}}});
      }
    }
    return {{"isIncomplete", false}, {"items", items}};
  });
}

Reply Server::SemanticTokensFull(const Json& params) { return AnswerTokens(params, nullptr); }

Reply Server::SemanticTokensDelta(const Json& params) {
  const auto previous = params.at("previousResultId").get<std::string>();
  return AnswerTokens(params, &previous);
}

// tokens_ and data_ are scratch buffers reused across calls. A delta is answered only when
// previous names the last result sent for this uri. resultIds_ is shared by all documents and
// grows with every answer, full or delta.
Reply Server::AnswerTokens(const Json& params, const std::string* previous) {
  const auto uri = params.at("textDocument").at("uri").get<std::string>();
  const auto found = DocumentOf(uri);
  if (const auto* failure = std::get_if<Failure>(&found)) return *failure;
  const Document& document = *std::get<const Document*>(found);
  SemanticTokens(document.analysis, tokens_);
  EncodeTokens(tokens_, document.lines(), unit_, data_);
  // operator[] creates an empty entry for a uri asked about for the first time, and its empty
  // resultId never allows a delta.
  SentTokens& sent = sentTokens_[uri];
  const std::string resultId = std::to_string(++resultIds_);
  JsonWriter out;
  out.BeginObject();
  if (previous != nullptr && !sent.resultId.empty() && *previous == sent.resultId) {
    const TokenEdit edit = DiffTokens(sent.data, data_);
    out.Key("edits").BeginArray();
    // An unchanged document gives an empty edits array; otherwise a single edit covers the
    // difference DiffTokens finds.
    if (edit.deleteCount > 0 || !edit.data.empty()) {
      out.BeginObject().Key("data").Numbers(edit.data);
      out.Key("deleteCount").Number(static_cast<int64_t>(edit.deleteCount));
      out.Key("start").Number(static_cast<int64_t>(edit.start)).EndObject();
    }
    out.EndArray();
  } else {
    // A full result also answers a delta whose previous result is not the last one sent.
    out.Key("data").Numbers(data_);
  }
  out.Key("resultId").String(resultId).EndObject();
  sent.resultId = resultId;
  std::swap(sent.data, data_);  // the numbers sent before keep their storage for the next
  return out.Take();
}

// Range answers neither read nor update the sent tokens, so they carry no resultId and leave later
// deltas untouched.
Reply Server::SemanticTokensRange(const Json& params) {
  const auto found = DocumentOf(params.at("textDocument").at("uri").get<std::string>());
  if (const auto* failure = std::get_if<Failure>(&found)) return *failure;
  const Document& document = *std::get<const Document*>(found);
  const analysis::Range wanted = RangeOf(document.lines(), params.at("range"), unit_);
  SemanticTokens(document.analysis, tokens_);
  JsonWriter out;
  out.BeginObject().Key("data").Numbers(
      EncodeTokens(TokensIn(tokens_, wanted), document.lines(), unit_));
  return out.EndObject().Take();
}

// Disabled kinds are left out. With a null document the list is empty, and no version is sent.
void Server::PublishDiagnostics(const std::string& uri, const Document* document) {
  JsonWriter out;
  out.BeginObject().Key("diagnostics").BeginArray();
  if (document != nullptr) {
    LineIndex::Cursor places(document->lines(), unit_);
    for (const analysis::Finding& finding : document->analysis.findings) {
      if (!disabled_.Contains(finding.kind)) WriteDiagnostic(out, uri, places, finding);
    }
  }
  out.EndArray().Key("uri").String(uri);
  if (document != nullptr) out.Key("version").Number(document->version);
  endpoint_.Notify(kPublishDiagnostics, out.EndObject().Take());
}

void Server::Settle() {
  // The store reports the uris whose state changed since the last settle, and each gets its
  // diagnostics republished with what Find now returns for it.
  for (const std::string& uri : documents_.Settle()) PublishDiagnostics(uri, documents_.Find(uri));
}

// Each call replaces the whole disabled set: the set is cleared first, so a setting that is no
// list leaves every kind enabled after a warning.
void Server::Disable(const Json& codes) {
  constexpr std::string_view kSetting = "the disable setting";
  disabled_.Clear();
  if (!codes.is_array()) return endpoint_.Warn(std::string(kSetting) + " is no list of codes");
  for (const Json& code : codes) {
    // A code that is no string is looked up by its JSON text, so 12 is tried as "12". Unknown
    // codes are warned about and skipped, and the rest still apply.
    const std::string text = code.is_string() ? code.get<std::string>() : code.dump();
    const std::optional<analysis::FindingKind> kind = analysis::FindingKindOf(text);
    if (kind) {
      disabled_.Add(*kind);
    } else {
      endpoint_.Warn(analysis::UnknownCodeMessage(text, kSetting) + "; " +
                     analysis::KnownCodesMessage());
    }
  }
}

namespace {

/// True when the kinds a code action request's |context| asks for (all when it names none)
/// take in quick fixes.
bool WantsQuickFixes(const Json& context) {
  // No context, or no only list, asks for every kind.
  if (!context.is_object() || !context.contains("only")) return true;
  const Json& only = context.at("only");
  return std::any_of(only.begin(), only.end(), [](const Json& kind) {
    const std::string asked = kind.get<std::string>();
    // An empty kind or quickfix itself matches. The last test also accepts a kind that is a dotted
    // parent of quickfix.
    return asked.empty() || asked == kQuickFix ||
           std::string_view(kQuickFix).starts_with(asked + ".");
  });
}

}  // namespace

// Collects the findings touching the range, plus each finding whose range and code equal those of
// a diagnostic the client sends back. The union is sorted, duplicates are removed, and disabled
// kinds are dropped, so hidden diagnostics get no quick fixes.
std::vector<size_t> Server::FindingsOf(const Json& params, const Document& document) const {
  const analysis::Analysis& a = document.analysis;
  std::vector<size_t> findings =
      FindingsTouching(a, RangeOf(document.lines(), params.at("range"), unit_));
  static const Json::json_pointer kDiagnostics("/context/diagnostics");
  const Json given = params.contains(kDiagnostics) ? params.at(kDiagnostics) : Json::array();
  for (const Json& diagnostic : given) {
    const analysis::Range range = RangeOf(document.lines(), diagnostic.at("range"), unit_);
    // A diagnostic without a string code is compared as an empty code.
    const std::string code = diagnostic.value("code", Json()).is_string()
                                 ? diagnostic.at("code").get<std::string>()
                                 : "";
    for (size_t k = 0; k < a.findings.size(); ++k) {
      const analysis::Finding& f = a.findings[k];
      if (f.range == range && analysis::FindingCode(f.kind) == code) findings.push_back(k);
    }
  }
  std::sort(findings.begin(), findings.end());
  findings.erase(std::unique(findings.begin(), findings.end()), findings.end());
  std::erase_if(findings, [&](size_t k) { return disabled_.Contains(a.findings[k].kind); });
  return findings;
}

Reply Server::CodeActions(const Json& params) {
  const auto uri = params.at("textDocument").at("uri").get<std::string>();
  const auto found = DocumentOf(uri);
  if (const auto* failure = std::get_if<Failure>(&found)) return *failure;
  const Document& document = *std::get<const Document*>(found);
  Json actions = Json::array();
  // A request limited to kinds other than quickfix gets an empty list.
  if (!WantsQuickFixes(params.value("context", Json()))) return actions;
  const analysis::Analysis& a = document.analysis;
  for (const QuickFix& fix : QuickFixes(a, document.text, FindingsOf(params, document))) {
    Json edits = Json::array();
    for (const TextEdit& edit : fix.edits) {
      edits.push_back({{"range", RangeJson(document, edit.range)}, {"newText", edit.text}});
    }
    // Each action names exactly the one diagnostic of its finding, rebuilt the way
    // publishDiagnostics writes it.
    actions.push_back({{"title", fix.title},
                       {"kind", kQuickFix},
                       {"diagnostics", Json::array({Diagnostic(uri, document.lines(),
                                                               a.findings[fix.finding], unit_)})},
                       {"isPreferred", fix.preferred},
                       {"edit", {{"changes", {{uri, edits}}}}}});
  }
  return actions;
}

Reply Server::InlayHintsIn(const Json& params) {
  const auto found = DocumentOf(params.at("textDocument").at("uri").get<std::string>());
  if (const auto* failure = std::get_if<Failure>(&found)) return *failure;
  const Document& document = *std::get<const Document*>(found);
  const analysis::Range range = RangeOf(document.lines(), params.at("range"), unit_);
  Json hints = Json::array();
  for (const InlayHint& hint : InlayHints(document.analysis, range, hints_)) {
    // paddingLeft is set only for hints of command runs.
    hints.push_back({{"position", ToPosition(document.lines(), hint.offset, unit_)},
                     {"label", hint.label},
                     {"paddingLeft", hint.commandRun}});
  }
  return hints;
}

Reply Server::FoldingRanges(const Json& params) {
  const auto found = DocumentOf(params.at("textDocument").at("uri").get<std::string>());
  if (const auto* failure = std::get_if<Failure>(&found)) return *failure;
  const Document& document = *std::get<const Document*>(found);
  Json ranges = Json::array();
  for (const Fold& fold : Folds(document.analysis, document.text)) {
    Json range = {{"startLine", fold.firstLine}, {"endLine", fold.lastLine}};
    // Only folds over comments carry a kind; the rest leave it out.
    if (fold.comment) range["kind"] = kFoldComment;
    ranges.push_back(std::move(range));
  }
  return ranges;
}

// Resets both switches to their defaults, then applies the ones the section names. Returns whether
// either switch ends up different from before. Unknown names and non-boolean values are warned
// about, and they skip only themselves.
bool Server::SwitchHints(const Json& section) {
  constexpr std::string_view kSetting = "the inlayHints setting";
  const HintKinds before = hints_;
  hints_ = HintKinds{};
  const auto changed = [&] {
    return hints_.commandRuns != before.commandRuns || hints_.constants != before.constants;
  };
  // No inlayHints object means defaults, which counts as a change when a switch was off its
  // default before.
  if (!section.is_object() || !section.contains("inlayHints")) return changed();
  const Json& switches = section.at("inlayHints");
  if (!switches.is_object()) {
    endpoint_.Warn(std::string(kSetting) + " is no object of switches");
    return changed();
  }
  for (const auto& [name, value] : switches.items()) {
    bool* kind = name == "commandRuns" ? &hints_.commandRuns
                 : name == "constants" ? &hints_.constants
                                       : nullptr;
    if (kind == nullptr) {
      endpoint_.Warn("unknown switch \"" + name + "\" in " + std::string(kSetting) +
                     "; the switches are commandRuns and constants");
    } else if (!value.is_boolean()) {
      endpoint_.Warn(std::string(kSetting) + ": " + name + " is no true or false");
    } else {
      *kind = value.get<bool>();
    }
  }
  return changed();
}

}  // namespace stackrun::lsp
