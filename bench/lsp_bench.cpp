// Wall time of the language server's work on a 1 MB document, in process: a message goes into
// the server as a frame's body, and the time runs until the server has written what answers
// it. An incremental change and its publishDiagnostics, and the requests an editor makes after
// every change: the semantic tokens (all of them, a screen of them, the edits since the last
// answer) and the outline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "lsp/server.h"
#include "sample_program.h"

namespace {

using stackrun::lsp::Json;

constexpr std::string_view kUri = "file:///bench.txt";

/// Keeps the size of what is written and the ends of the last frame, and counts the
/// diagnostics notifications.
class CountingSink final : public stackrun::lsp::ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    bytes_ += static_cast<int64_t>(bytes.size());
    ++frames_;
    head_.assign(bytes.substr(0, 100));
    tail_.assign(bytes.substr(bytes.size() - std::min<size_t>(bytes.size(), 100)));
    // Keys are written in order, so "method" comes within the first bytes after the header.
    if (bytes.substr(0, 120).find("textDocument/publishDiagnostics") != std::string_view::npos) {
      ++published_;
    }
    return true;
  }
  int64_t published() const { return published_; }
  int64_t frames() const { return frames_; }
  int64_t bytes() const { return bytes_; }
  /// The first bytes of the last frame.
  const std::string& head() const { return head_; }
  /// The last bytes of the last frame: a semantic tokens result ends with its id.
  const std::string& tail() const { return tail_; }

 private:
  std::string head_;
  std::string tail_;
  int64_t published_ = 0;
  int64_t frames_ = 0;
  int64_t bytes_ = 0;
};

stackrun::lsp::Frame Frame(const Json& message) {
  return {stackrun::lsp::Frame::Kind::kMessage, message.dump(), false};
}

Json Notification(std::string_view method, Json params) {
  return {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
}

Json Request(int64_t id, std::string_view method, Json params) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

Json Change(int64_t version, int64_t line, int64_t removed, std::string_view text) {
  const Json start = {{"line", line}, {"character", 3}};
  const Json end = {{"line", line}, {"character", 3 + removed}};
  const Json change = {{"range", {{"start", start}, {"end", end}}}, {"text", text}};
  return Notification(
      "textDocument/didChange",
      {{"textDocument", {{"uri", kUri}, {"version", version}}}, {"contentChanges", {change}}});
}

/// A server with the sample program of 1 MB open, a finding in one block of |findingEvery|.
class OpenDocument {
 public:
  explicit OpenDocument(int findingEvery)
      : text_(stackrun::bench::SampleProgram(1 << 20, findingEvery)), server_(out_, "bench") {
    Receive(Request(1, "initialize", {{"capabilities", Json::object()}}));
    const Json item = {{"uri", kUri}, {"languageId", "stackrun"}, {"version", 1}, {"text", text_}};
    Receive(Notification("textDocument/didOpen", {{"textDocument", item}}));
    middle_ = static_cast<int64_t>(std::count(text_.begin(), text_.end(), '\n')) / 2;
  }

  void Receive(const Json& message) { server_.endpoint().Receive(Frame(message)); }
  /// Types a character into the middle line, or takes it out again, as version |version|; the
  /// input then holds nothing more, as when an editor waits for the diagnostics.
  void Edit(int64_t version) {
    const bool insert = version % 2 == 0;
    Receive(Change(version, middle_, insert ? 0 : 1, insert ? "+" : ""));
    server_.endpoint().Idle();
  }

  const std::string& text() const { return text_; }
  int64_t middle() const { return middle_; }
  const CountingSink& out() const { return out_; }

 private:
  std::string text_;
  CountingSink out_;
  stackrun::lsp::Server server_;
  int64_t middle_ = 0;
};

Json Document() { return {{"textDocument", {{"uri", kUri}}}}; }

/// Reports the bytes written per iteration since |bytesBefore| and the source bytes served.
void Count(benchmark::State& state, const OpenDocument& document, int64_t bytesBefore) {
  state.counters["answer_bytes"] = static_cast<double>(document.out().bytes() - bytesBefore) /
                                   static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.text().size()));
}

/// Types a character into the middle of the document and takes it out again, one change per
/// iteration, each answered with the document's diagnostics.
void ChangeToDiagnostics(benchmark::State& state) {
  OpenDocument document(static_cast<int>(state.range(0)));
  const int64_t before = document.out().published(), bytesBefore = document.out().bytes();
  int64_t version = 1;
  for (auto _ : state) document.Edit(++version);
  if (document.out().published() - before != static_cast<int64_t>(state.iterations())) {
    state.SkipWithError("a change was not answered with its diagnostics");
  }
  Count(state, document, bytesBefore);
}
// A finding every 20 blocks (about 400 diagnostics) and every block (about 7,400).
BENCHMARK(ChangeToDiagnostics)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);

/// Answers the request that |make| makes for the document once per iteration, the document
/// unchanged.
template <typename Make>
void Answer(benchmark::State& state, Make make) {
  OpenDocument document(20);
  const Json request = make(document);
  const int64_t frames = document.out().frames(), bytesBefore = document.out().bytes();
  for (auto _ : state) document.Receive(request);
  if (document.out().frames() - frames != static_cast<int64_t>(state.iterations())) {
    state.SkipWithError("a request was not answered");
  }
  Count(state, document, bytesBefore);
}

/// A request for the whole document.
auto Whole(std::string_view method) {
  return [method](const OpenDocument&) { return Request(2, method, Document()); };
}

void SemanticTokensFull(benchmark::State& state) {
  Answer(state, Whole("textDocument/semanticTokens/full"));
}
BENCHMARK(SemanticTokensFull)->Unit(benchmark::kMillisecond);

/// The result id that the last answer, a semantic tokens result, ends with.
std::string LastResultId(const CountingSink& out) {
  constexpr std::string_view kKey = "\"resultId\":\"";
  const size_t key = out.tail().rfind(kKey);
  if (key == std::string::npos) return "";
  const size_t start = key + kKey.size();
  return out.tail().substr(start, out.tail().find('"', start) - start);
}

/// After each change, the edits of the tokens since the result before it. The change and its
/// diagnostics are not timed.
void SemanticTokensDelta(benchmark::State& state) {
  OpenDocument document(20);
  document.Receive(Request(2, "textDocument/semanticTokens/full", Document()));
  int64_t version = 1, answerBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string previous = LastResultId(document.out());
    document.Edit(++version);
    Json params = Document();
    params["previousResultId"] = previous;
    const Json request = Request(3, "textDocument/semanticTokens/full/delta", params);
    const int64_t before = document.out().bytes();
    state.ResumeTiming();
    document.Receive(request);
    answerBytes += document.out().bytes() - before;
  }
  if (document.out().head().find("\"edits\"") == std::string::npos) {
    state.SkipWithError("the last answer holds no edits");
  }
  state.counters["answer_bytes"] = static_cast<double>(answerBytes) /
                                   static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.text().size()));
}
BENCHMARK(SemanticTokensDelta)->Unit(benchmark::kMillisecond);

/// The tokens of a screen of 60 lines in the middle of the document.
void SemanticTokensRange(benchmark::State& state) {
  Answer(state, [](const OpenDocument& document) {
    Json params = Document();
    params["range"] = {{"start", {{"line", document.middle()}, {"character", 0}}},
                       {"end", {{"line", document.middle() + 60}, {"character", 0}}}};
    return Request(2, "textDocument/semanticTokens/range", params);
  });
}
BENCHMARK(SemanticTokensRange)->Unit(benchmark::kMillisecond);

void DocumentSymbols(benchmark::State& state) {
  Answer(state, Whole("textDocument/documentSymbol"));
}
BENCHMARK(DocumentSymbols)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
