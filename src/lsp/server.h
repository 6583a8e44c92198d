#pragma once

// The language server: the methods it serves, each turning the params of a message into a call
// of the features on an open document and the answer back into protocol values.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "analysis/finding_codes.h"
#include "lsp/documents.h"
#include "ide/features.h"
#include "ide/hints.h"
#include "lsp/protocol.h"

namespace stackrun::lsp {

// The features the server shares with the page, by their own names.
using namespace stackrun::ide;

/// The name and version the server reports in its initialize result.
inline constexpr std::string_view kServerName = "stackrun-lsp";

class Server {
 public:
  /// Writes its responses and notifications to |out|; |version| is reported to the client.
  Server(ByteSink& out, std::string version);
  Endpoint& endpoint() { return endpoint_; }

 private:
  /// An open document and a byte offset in it, as a request's params name them.
  struct Place {
    std::string uri;
    const Document* document;
    int64_t offset;
  };
  using Method = Reply (Server::*)(const Json& params);

  Reply Initialize(const Json& params);
  Reply Ignore(const Json& params);
  Reply DidOpen(const Json& params);
  Reply DidChange(const Json& params);
  Reply DidClose(const Json& params);
  Reply DidChangeConfiguration(const Json& params);
  Reply HoverAt(const Json& params);
  Reply DefinitionAt(const Json& params);
  Reply ReferencesAt(const Json& params);
  Reply HighlightsAt(const Json& params);
  Reply DocumentSymbols(const Json& params);
  Reply PrepareRenameAt(const Json& params);
  Reply RenameAt(const Json& params);
  Reply CompletionAt(const Json& params);
  Reply SemanticTokensFull(const Json& params);
  Reply SemanticTokensDelta(const Json& params);
  Reply SemanticTokensRange(const Json& params);
  /// The tokens of the document |params| name as a full result, or as the edit of the result
  /// |previous| when that was the last one sent for the document; remembers them as the last.
  Reply AnswerTokens(const Json& params, const std::string* previous);
  Reply PrepareCallHierarchy(const Json& params);
  Reply IncomingCalls(const Json& params);
  Reply OutgoingCalls(const Json& params);
  Reply CodeActions(const Json& params);
  Reply InlayHintsIn(const Json& params);
  Reply FoldingRanges(const Json& params);
  /// The findings a code action request names: those its range touches and those among the
  /// diagnostics of its context, without the disabled ones.
  std::vector<size_t> FindingsOf(const Json& params, const Document& document) const;
  /// The calls into (|incoming|) or out of the item |params| name, grouped by the other end.
  Reply CallsOf(const Json& params, bool incoming) const;
  /// A call hierarchy item for definition |index| of |document|, -1 for the program's start.
  Json CallItem(const std::string& uri, const Document& document, int64_t index) const;

  std::variant<const Document*, Failure> DocumentOf(const std::string& uri) const;
  std::variant<Place, Failure> PlaceOf(const Json& params) const;
  /// Calls |answer| with the place |params| name, or gives the failure to find it.
  template <typename Answer>
  Reply AtPlace(const Json& params, Answer answer) const;
  Json RangeJson(const Document& document, analysis::Range range) const;
  Json Location(const Place& at, analysis::Range range) const;
  void PublishDiagnostics(const std::string& uri, const Document* document);
  /// Analyzes the documents changed since their analysis and publishes their diagnostics: once
  /// the input holds no more messages, and before any handler but didChange's runs, so a burst
  /// of changes costs one analysis and every request sees all the changes before it.
  void Settle();
  /// Takes the `disable` setting |codes|, a list of finding codes, in place of the one before;
  /// what it cannot use goes to the client's log.
  void Disable(const Json& codes);
  /// Takes the `inlayHints` setting of the settings |section| in place of the one before: each
  /// kind of hint on unless it is switched off; what it cannot use goes to the client's log.
  /// True when a kind was switched on or off.
  bool SwitchHints(const Json& section);

  Endpoint endpoint_;
  Documents documents_;
  std::string version_;
  ColumnUnit unit_ = ColumnUnit::kUtf16;
  /// The kinds of findings the `disable` setting leaves out of the diagnostics.
  analysis::FindingKinds disabled_;
  /// The kinds of inlay hints the `inlayHints` setting leaves on.
  HintKinds hints_;
  /// The client asks again for inlay hints when told to.
  bool hintRefresh_ = false;

  /// The semantic tokens last sent for a document, which a delta request edits.
  struct SentTokens {
    std::string resultId;
    std::vector<uint32_t> data;
  };
  std::unordered_map<std::string, SentTokens> sentTokens_;
  int64_t resultIds_ = 0;  ///< result ids given so far; the next is one more
  /// Storage kept from one semantic tokens request to the next, which a large document would
  /// otherwise take afresh each time: the tokens, and the numbers of a result before they
  /// become the last sent.
  std::vector<Token> tokens_;
  std::vector<uint32_t> data_;
};

}  // namespace stackrun::lsp
