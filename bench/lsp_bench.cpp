// Wall time from an incremental change of a 1 MB document to its diagnostics, in process: the
// didChange goes into the language server as a frame's body, and the time runs until the
// server has written the publishDiagnostics that answers it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>

#include "lsp/server.h"
#include "sample_program.h"

namespace {

using stackrun::lsp::Json;

/// Keeps the size of what is written and counts the diagnostics notifications.
class CountingSink final : public stackrun::lsp::ByteSink {
 public:
  bool Write(std::string_view bytes) override {
    bytes_ += static_cast<int64_t>(bytes.size());
    // Keys are written in order, so "method" comes within the first bytes after the header.
    if (bytes.substr(0, 120).find("textDocument/publishDiagnostics") != std::string_view::npos) {
      ++published_;
    }
    return true;
  }
  int64_t published() const { return published_; }
  int64_t bytes() const { return bytes_; }

 private:
  int64_t published_ = 0;
  int64_t bytes_ = 0;
};

std::string Message(const Json& message) { return message.dump(); }

std::string Change(int64_t version, int64_t line, int64_t removed, std::string_view text) {
  const Json start = {{"line", line}, {"character", 3}};
  const Json end = {{"line", line}, {"character", 3 + removed}};
  const Json change = {{"range", {{"start", start}, {"end", end}}}, {"text", text}};
  return Message({{"jsonrpc", "2.0"},
                  {"method", "textDocument/didChange"},
                  {"params",
                   {{"textDocument", {{"uri", "file:///bench.txt"}, {"version", version}}},
                    {"contentChanges", {change}}}}});
}

stackrun::lsp::Frame Frame(std::string body) {
  return {stackrun::lsp::Frame::Kind::kMessage, std::move(body), false};
}

/// Types a character into the middle of the document and takes it out again, one change per
/// iteration, each answered with the document's diagnostics.
void ChangeToDiagnostics(benchmark::State& state) {
  const std::string text =
      stackrun::bench::SampleProgram(1 << 20, static_cast<int>(state.range(0)));
  CountingSink out;
  stackrun::lsp::Server server(out, "bench");
  stackrun::lsp::Endpoint& endpoint = server.endpoint();
  endpoint.Receive(Frame(Message({{"jsonrpc", "2.0"},
                                  {"id", 1},
                                  {"method", "initialize"},
                                  {"params", {{"capabilities", Json::object()}}}})));
  const Json item = {
      {"uri", "file:///bench.txt"}, {"languageId", "stackrun"}, {"version", 1}, {"text", text}};
  endpoint.Receive(Frame(Message({{"jsonrpc", "2.0"},
                                  {"method", "textDocument/didOpen"},
                                  {"params", {{"textDocument", item}}}})));
  const int64_t middle = static_cast<int64_t>(std::count(text.begin(), text.end(), '\n')) / 2;
  const int64_t before = out.published(), bytesBefore = out.bytes();
  int64_t version = 1;
  for (auto _ : state) {
    ++version;
    const bool insert = version % 2 == 0;
    endpoint.Receive(Frame(Change(version, middle, insert ? 0 : 1, insert ? "+" : "")));
  }
  const int64_t published = out.published() - before;
  if (published != static_cast<int64_t>(state.iterations())) {
    state.SkipWithError("a change was not answered with its diagnostics");
  }
  state.counters["publish_bytes"] =
      static_cast<double>(out.bytes() - bytesBefore) / static_cast<double>(published);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
// A finding every 20 blocks (about 700 diagnostics) and every block (about 14,000).
BENCHMARK(ChangeToDiagnostics)->Arg(20)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
