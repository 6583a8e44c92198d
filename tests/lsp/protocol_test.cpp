// The server driven through its transport: bad input of every kind gets its error response and
// the next request is still answered; the lifecycle; the position encodings; a huge document;
// the built binary's exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "e2e_harness.h"
#include "lsp/documents.h"
#include "lsp/server.h"

namespace stackrun::lsp {
namespace {

// Content-Length counts bytes, not characters, so a body with characters of several bytes is still
// framed right: a body of `{}` gives "Content-Length: 2", a blank line, then `{}`.
std::string Framed(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// A null |params| leaves the member out entirely, so `Request(id, "shutdown")` sends no "params"
// at all rather than `"params": null`.
std::string Request(const Json& id, std::string_view method, const Json& params = nullptr) {
  Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  return Framed(message.dump());
}

// Having no "id", these get no response from the server. The tests only see their effects:
// publishes, log messages or later answers.
std::string Notification(std::string_view method, const Json& params = nullptr) {
  Json message = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!params.is_null()) message["params"] = params;
  return Framed(message.dump());
}

// The default document of At, Open, InDocument and TokensParams. Tests that need a second document
// name another URI of their own.
const std::string kUri = "file:///work/program.txt";
// Line 1 holds two characters of several bytes, one of them two UTF-16 units, before the
// constant `41` and a jump to a label nothing defines.
const std::string kProgram = "*lop 01 ^lop\n\xc3\xa9\xf0\x9f\x98\x80 41 ^abc\n";

// The id "init" is what tests pass to Session::Response to read the server's advertised
// capabilities.
std::string Initialize(const Json& capabilities = Json::object()) {
  return Request("init", "initialize", {{"processId", nullptr}, {"capabilities", capabilities}});
}

// Opens at version 1, so the first didChange a test sends carries version 2.
std::string Open(std::string_view text = kProgram) {
  return Notification(
      "textDocument/didOpen",
      {{"textDocument",
        {{"uri", kUri}, {"languageId", "stackrun"}, {"version", 1}, {"text", text}}}});
}

// The column counts units of whatever position encoding the server chose at initialize: UTF-16
// unless the client offered UTF-8.
Json At(int64_t line, int64_t character, const std::string& uri = kUri) {
  return {{"textDocument", {{"uri", uri}}},
          {"position", {{"line", line}, {"character", character}}}};
}

Json Position(int64_t line, int64_t character) {
  return {{"line", line}, {"character", character}};
}

/// A didChange of |uri| to |version| that replaces [start, end) with |text|.
std::string Change(const std::string& uri, int64_t version, const Json& start, const Json& end,
                   std::string_view text) {
  // With a null |start| the change has no range and replaces the whole text; |end| is then
  // ignored, as in the "all of it" delta step and the ChangeToUnknownDocument case.
  Json change = {{"text", text}};
  if (!start.is_null()) change["range"] = {{"start", start}, {"end", end}};
  const Json document = {{"uri", uri}, {"version", version}};
  return Notification("textDocument/didChange",
                      {{"textDocument", document}, {"contentChanges", Json::array({change})}});
}

// Shutdown with id "bye" followed by exit; sessions ending this way are expected to report status
// 0.
const std::string kShutdownAndExit = Request("bye", "shutdown") + Notification("exit");

/// What the server wrote, and its exit status.
struct Session {
  // Every message body the server wrote, parsed, in the order written, including notifications and
  // requests the server sent to the client.
  std::vector<Json> messages;
  // Stays -1 until RunServer stores the value Serve returned.
  int status = -1;

  /// The response to request |id|; a null Json when there is none.
  Json Response(const Json& id) const {
    // Messages with a "method" are skipped so that a request from the server (such as an inlay
    // hint refresh) is never taken for the answer. The first match wins.
    for (const Json& m : messages) {
      if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    }
    return Json();
  }
  /// (id, code) of every error response, in order.
  std::vector<std::pair<Json, int>> Errors() const {
    std::vector<std::pair<Json, int>> errors;
    for (const Json& m : messages) {
      // The id is kept as written, so errors for input whose id could not be read pair with a null
      // Json. The code is read as an int.
      if (m.contains("error")) errors.emplace_back(m["id"], m["error"]["code"].get<int>());
    }
    return errors;
  }
  /// The params of the last publishDiagnostics.
  Json LastDiagnostics() const {
    Json last;
    for (const Json& m : messages) {
      // Publishes for every URI are considered and each overwrites the one before, so this is the
      // last one sent for any document. It stays null when nothing was published. `value` yields
      // "" for responses, which have no method.
      if (m.value("method", "") == "textDocument/publishDiagnostics") last = m["params"];
    }
    return last;
  }
};

/// Runs an in-process server over |input| until exit or the end of the input.
Session RunServer(const std::string& input, int64_t chunk = int64_t{1} << 16) {
  // |chunk| goes to MemorySource; the huge-document test passes 4096 where the default is 65536.
  MemorySource in(input, chunk);
  MemorySink out;
  FrameReader frames(in);
  Server server(out, "test");
  Session session;
  // Runs the whole session synchronously: Serve reads every frame of |in| until exit or the end of
  // the input and returns the exit status.
  session.status = Serve(frames, server.endpoint());
  // The output is read back through the same frame reader, so each reply must itself be correctly
  // framed. The loop stops at the first frame that is not a message, and whatever follows it is
  // lost.
  MemorySource written(out.bytes());
  FrameReader replies(written);
  for (Frame frame = replies.Next(); frame.kind == Frame::Kind::kMessage; frame = replies.Next()) {
    // Json::parse throws on a body that is not JSON, which fails the test instead of silently
    // dropping the message.
    session.messages.push_back(Json::parse(frame.body));
  }
  return session;
}

// ErrorCode values are compared as plain ints because Session::Errors reads codes out of the JSON.
int Code(ErrorCode code) { return static_cast<int>(code); }

struct BadInputCase {
  std::string name;
  std::string input;
  // The (id, code) pairs expected from the bad input alone, in order; the probe before and after
  // it must add no error.
  std::vector<std::pair<Json, int>> errors;
};

// The program's second line holds `41` at UTF-16 column 4: the probe hovers there.
const std::string kProbe = Request("probe", "textDocument/hover", At(1, 4));
// Only its body is reused, inside framings with a wrong length. Its own id "lost" is never looked
// up, since those framings may keep it from being answered.
const std::string kValidHover = Request("lost", "textDocument/hover", At(0, 0));
// The id of errors answering input in which no usable id could be read.
const Json kNull;

std::vector<BadInputCase> BadInputCases() {
  const int parse = Code(ErrorCode::kParseError), invalid = Code(ErrorCode::kInvalidRequest);
  const int params = Code(ErrorCode::kInvalidParams), failed = Code(ErrorCode::kRequestFailed);
  // The header claims 40 bytes more than the body holds, so the reader takes the body plus the
  // first 40 bytes of the next frame's header. That is one parse error, and the cut remainder of
  // that header gives a second.
  const std::string tooLong = "Content-Length: " + std::to_string(kValidHover.size() + 40) +
                              "\r\n\r\n" + kValidHover.substr(kValidHover.find('{'));
  // No case may leave the server unable to read the probe that follows it. Far-off positions,
  // unknown notifications, stray responses and changes out of range or to unknown documents must
  // give no error response at all.
  return {
      {"MalformedJson", Framed("{\"jsonrpc\": \"2.0\", \"id\": 1, "), {{kNull, parse}}},
      {"BodyNoObject", Framed("[1, 2]"), {{kNull, invalid}}},
      {"IdAnObject",
       Framed(R"({"jsonrpc":"2.0","id":{},"method":"shutdown"})"),
       {{kNull, invalid}}},
      {"NoVersion", Framed(R"({"id":5,"method":"shutdown"})"), {{5, invalid}}},
      {"NoMethod", Framed(R"({"jsonrpc":"2.0","id":6})"), {{6, invalid}}},
      {"ResponseToNothing", Framed(R"({"jsonrpc":"2.0","id":6,"result":null})"), {}},
      {"UnknownRequest",
       Request(7, "textDocument/formatting", At(0, 0)),
       {{7, Code(ErrorCode::kMethodNotFound)}}},
      {"UnknownNotifications",
       Notification("$/cancelRequest", {{"id", 1}}) +
           Notification("workspace/didChangeWatchedFiles"),
       {}},
      {"ParamsANumber",
       Framed(R"({"jsonrpc":"2.0","id":8,"method":"textDocument/hover","params":3})"),
       {{8, params}}},
      {"NoPosition",
       Request(9, "textDocument/hover", {{"textDocument", {{"uri", kUri}}}}),
       {{9, params}}},
      {"PositionNoNumber",
       Request(
           9, "textDocument/definition",
           {{"textDocument", {{"uri", kUri}}}, {"position", {{"line", "x"}, {"character", 0}}}}),
       {{9, params}}},
      {"PositionFarOutOfRange",
       Request(9, "textDocument/hover", At(1000000, -5)) +
           Request(10, "textDocument/references", At(-3, 1LL << 40)),
       {}},
      {"ChangeOutOfRange", Change(kUri, 2, Position(9, 99), Position(0, 0), "zz"), {}},
      {"UnknownDocument",
       Request(10, "textDocument/hover", At(0, 0, "file:///nowhere.txt")),
       {{10, failed}}},
      {"ChangeToUnknownDocument", Change("file:///nowhere.txt", 2, kNull, kNull, "00"), {}},
      {"InitializeTwice",
       Request(11, "initialize", {{"capabilities", Json::object()}}),
       {{11, invalid}}},
      {"HeaderNoLength", "Content-Type: text/plain\r\n\r\n", {{kNull, parse}}},
      // The body after a header that cannot be used is skipped with the next header.
      {"LengthNoNumber", "Content-Length: ten\r\n\r\n{}", {{kNull, parse}, {kNull, parse}}},
      {"GarbageBytes", std::string("\x01\x02garbage\xff\xfe", 11), {{kNull, parse}}},
      {"LengthTooShort",
       "Content-Length: 5\r\n\r\n" + kValidHover.substr(kValidHover.find('{')),
       {{kNull, parse}, {kNull, parse}}},
      // The body swallows the start of the next frame, whose rest is skipped.
      {"LengthTooLong", tooLong + kValidHover, {{kNull, parse}, {kNull, parse}}},
  };
}

// gtest prints a parameter with this overload, so a failing case shows its name instead of raw
// input bytes.
void PrintTo(const BadInputCase& c, std::ostream* out) { *out << c.name; }

class BadInputTest : public testing::TestWithParam<BadInputCase> {};

// Each case sits between an initialized session with kProgram open and the probe. A probe answer
// that still names 0x41 shows the bad input left both the reader and the document intact.
TEST_P(BadInputTest, AnswersWithErrorsAndServesTheNextRequest) {
  const Session session =
      RunServer(Initialize() + Open() + GetParam().input + kProbe + kShutdownAndExit);
  // The last message is printed on failure, which is usually the one that went wrong.
  EXPECT_EQ(session.Errors(), GetParam().errors) << session.messages.back().dump();
  const Json probe = session.Response("probe");
  // ASSERT rather than EXPECT, so a probe answered with an error stops here before "result" is
  // indexed.
  ASSERT_TRUE(probe.contains("result")) << probe.dump();
  EXPECT_NE(probe["result"]["contents"]["value"].get<std::string>().find("0x41"),
            std::string::npos);
  EXPECT_EQ(session.status, 0);
}

// The generated test names come from the case names, so each must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Protocol, BadInputTest, testing::ValuesIn(BadInputCases()),
                         [](const auto& info) { return info.param.name; });

// Before initialize, both requests are refused with ServerNotInitialized and the didOpen is
// dropped. So the hover after initialize finds no document and fails with RequestFailed, no
// diagnostics are ever published, and exit without an accepted shutdown gives status 1.
TEST(LifecycleTest, RequestsBeforeInitializeAreRefusedAndNotificationsDropped) {
  const Session session =
      RunServer(Request(1, "textDocument/hover", At(0, 0)) + Open() + Request(2, "shutdown") +
                Initialize() + Request(3, "textDocument/hover", At(0, 0)) + Notification("exit"));
  EXPECT_EQ(session.Errors(),
            (std::vector<std::pair<Json, int>>{{1, Code(ErrorCode::kServerNotInitialized)},
                                               {2, Code(ErrorCode::kServerNotInitialized)},
                                               {3, Code(ErrorCode::kRequestFailed)}}));
  EXPECT_TRUE(session.LastDiagnostics().is_null());
  EXPECT_EQ(session.status, 1);
}

// Once shutdown is answered with a null result, the hover is refused as InvalidRequest. Exit then
// ends the session with status 0 and leaves the trailing shutdown unread.
TEST(LifecycleTest, AfterShutdownOnlyExitIsServed) {
  const Session session =
      RunServer(Initialize() + Request(1, "shutdown") + Request(2, "textDocument/hover", At(0, 0)) +
                Notification("exit") + Request(3, "shutdown"));
  EXPECT_EQ(session.Response(1)["result"], kNull);
  EXPECT_EQ(session.Errors(),
            (std::vector<std::pair<Json, int>>{{2, Code(ErrorCode::kInvalidRequest)}}));
  EXPECT_TRUE(session.Response(3).is_null());  // nothing is read after exit
  EXPECT_EQ(session.status, 0);
}

// When the input simply ends, the status depends only on whether shutdown was answered: 1 without
// it, 0 with it. Exit without shutdown also gives 1.
TEST(LifecycleTest, ExitStatusWithoutExit) {
  EXPECT_EQ(RunServer(Initialize()).status, 1);
  EXPECT_EQ(RunServer(Initialize() + Request(1, "shutdown")).status, 0);
  EXPECT_EQ(RunServer(Initialize() + Notification("exit")).status, 1);
}

// Closing publishes an empty list for the URI so the client clears its markers. After that the
// document is unknown, and documentSymbol fails with RequestFailed.
TEST(LifecycleTest, CloseClearsDiagnosticsAndForgetsTheDocument) {
  const Session session =
      RunServer(Initialize() + Open() +
                Notification("textDocument/didClose", {{"textDocument", {{"uri", kUri}}}}) +
                Request(1, "textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}}) +
                kShutdownAndExit);
  EXPECT_EQ(session.LastDiagnostics(), (Json{{"uri", kUri}, {"diagnostics", Json::array()}}));
  EXPECT_EQ(session.Errors(),
            (std::vector<std::pair<Json, int>>{{1, Code(ErrorCode::kRequestFailed)}}));
}

/// The codes of each publishDiagnostics for |uri|, in the order they were sent.
std::vector<std::vector<std::string>> PublishedCodes(const Session& session,
                                                     const std::string& uri) {
  // One entry per publish, including empty lists, so the test checks how many publishes happened
  // as well as what they held.
  std::vector<std::vector<std::string>> published;
  for (const Json& m : session.messages) {
    if (m.value("method", "") != "textDocument/publishDiagnostics") continue;
    if (m["params"]["uri"] != uri) continue;
    std::vector<std::string>& codes = published.emplace_back();
    for (const Json& d : m["params"]["diagnostics"]) codes.push_back(d["code"]);
  }
  return published;
}

// |settings| is sent as given; a null value is passed through unchanged so the server has to cope
// with it.
std::string Configuration(const Json& settings) {
  return Notification("workspace/didChangeConfiguration", {{"settings", settings}});
}

TEST(SettingsTest, DisabledCodesAreLeftOutOfTheDiagnostics) {
  // A count that is no digit, and a jump to a label nothing defines.
  const std::string program = "*lop 01 ^lop\n:z ^abc\n";
  const std::string other = "file:///work/other.txt";
  // "bogus" names no code and must be reported once in the log, without stopping "undefined-label"
  // from being disabled.
  const Json options = {{"disable", {"undefined-label", "bogus"}}};
  const Session session = RunServer(
      Request("init", "initialize",
              {{"processId", nullptr},
               {"capabilities", Json::object()},
               {"initializationOptions", options}}) +
      Open(program) +
      Notification(
          "textDocument/didOpen",
          {{"textDocument",
            {{"uri", other}, {"languageId", "stackrun"}, {"version", 1}, {"text", "^x"}}}}) +
      Configuration({{"stackrun", {{"disable", {"count-not-hex", "operands-past-end"}}}}}) +
      Configuration({{"another", {{"disable", Json::array()}}}}) + Configuration(nullptr) +
      Configuration({{"stackrun", Json::object()}}) + kShutdownAndExit);
  using Codes = std::vector<std::vector<std::string>>;
  // Three publishes for kUri: at open with undefined-label off, after the stackrun setting, and
  // after the empty stackrun object turns everything back on. The "another" section and the null
  // settings publish nothing, because they change no setting of this server.
  EXPECT_EQ(PublishedCodes(session, kUri),
            (Codes{{"count-not-hex"}, {"undefined-label"}, {"count-not-hex", "undefined-label"}}));
  // The other document follows the same three steps: its lone `^x` gives operands-past-end, which
  // the stackrun setting hides and the empty object shows again.
  EXPECT_EQ(PublishedCodes(session, other),
            (Codes{{"operands-past-end"}, {}, {"operands-past-end"}}));
  std::vector<Json> logged;
  for (const Json& m : session.messages) {
    if (m.value("method", "") == "window/logMessage") logged.push_back(m["params"]);
  }
  // Only the initialization option carried an unknown code; the stackrun setting names two real
  // ones, so it logs nothing.
  ASSERT_EQ(logged.size(), 1u);
  // Type 2 is a warning in the LSP MessageType numbering.
  EXPECT_EQ(logged[0]["type"], 2);
  // rfind at position 0 is a prefix check; the message goes on to list more codes than the test
  // spells out.
  EXPECT_EQ(logged[0]["message"].get<std::string>().rfind(
                "unknown code \"bogus\" in the disable setting; the codes are undefined-label, "
                "duplicate-label,",
                0),
            0u)
      << logged[0];
  EXPECT_TRUE(session.Errors().empty());
  EXPECT_EQ(session.status, 0);
}

// The calls of command runs as a call hierarchy: the program's start calls sub, sub calls ter.
TEST(CallHierarchyTest, IncomingAndOutgoingCallsOfSubroutines) {
  const std::string program = "01/b/u/s/^\\4 #\n*sub 01/r/e/t/^\\4 00 01^end\n*ter 00 01^end\n*end";
  // The item carries only a uri and the definition index in "data", so the server must find the
  // subroutine from "data" alone. Index 0 is sub and index 1 is ter, going by the names asserted
  // below.
  const auto item = [](int64_t definition) {
    return Json{{"item", {{"uri", kUri}, {"data", definition}}}};
  };
  const Session session = RunServer(
      Initialize() + Open(program) + Request(1, "textDocument/prepareCallHierarchy", At(1, 2)) +
      Request(2, "callHierarchy/incomingCalls", item(0)) +
      Request(3, "callHierarchy/outgoingCalls", item(0)) +
      Request(4, "callHierarchy/incomingCalls", item(1)) +
      Request(5, "textDocument/prepareCallHierarchy", At(0, 11)) +  // from the run's `\`
      Request(6, "callHierarchy/outgoingCalls", item(7)) + kShutdownAndExit);
  // Both "data" values the test sends by hand are accepted only because the server advertises this
  // capability.
  EXPECT_TRUE(session.Response("init")["result"]["capabilities"]["callHierarchyProvider"]);
  // Position (1, 2) falls inside the name `sub` of its definition, which is what makes prepare
  // return that one item.
  const Json prepared = session.Response(1)["result"];
  ASSERT_EQ(prepared.size(), 1u) << prepared;
  EXPECT_EQ(prepared[0]["name"], "sub");
  EXPECT_EQ(prepared[0]["selectionRange"],
            (Json{{"start", Position(1, 1)}, {"end", Position(1, 4)}}));
  const Json incoming = session.Response(2)["result"];
  ASSERT_EQ(incoming.size(), 1u) << incoming;
  // The caller of the first subroutine is the top level of the program, named "program start", and
  // fromRanges points at its `\4`.
  EXPECT_EQ(incoming[0]["from"]["name"], "program start");
  EXPECT_EQ(incoming[0]["fromRanges"],
            Json::array({{{"start", Position(0, 10)}, {"end", Position(0, 12)}}}));
  const Json outgoing = session.Response(3)["result"];
  ASSERT_EQ(outgoing.size(), 1u) << outgoing;
  EXPECT_EQ(outgoing[0]["to"]["name"], "ter");
  EXPECT_EQ(outgoing[0]["fromRanges"],
            Json::array({{{"start", Position(1, 15)}, {"end", Position(1, 17)}}}));
  // ter's only caller is sub, which shows outgoing and incoming calls agree.
  EXPECT_EQ(session.Response(4)["result"][0]["from"]["name"], "sub");
  EXPECT_EQ(session.Response(5)["result"][0]["name"], "sub");
  // Index 7 is refused with invalid params (-32602).
  EXPECT_EQ(session.Response(6)["error"]["code"], -32602);
  EXPECT_EQ(session.status, 0);
}

/// Semantic tokens with their lines and starts made absolute: line, start, length, type,
/// modifiers.
using AbsoluteTokens = std::vector<std::array<int64_t, 5>>;

// Undoes the LSP relative encoding. The line is a running sum, while the start is added to the
// previous start only when the line did not move. For example, [0,2,3,t,m, 0,4,1,t,m, 1,5,2,t,m]
// gives starts (0,2), (0,6) and (1,5). An incomplete trailing group of fewer than five numbers is
// dropped.
AbsoluteTokens Absolute(const Json& data) {
  AbsoluteTokens tokens;
  int64_t line = 0, start = 0;
  for (size_t k = 0; k + 4 < data.size(); k += 5) {
    const int64_t deltaLine = data[k];
    line += deltaLine;
    start = deltaLine == 0 ? start + data[k + 1].get<int64_t>() : data[k + 1].get<int64_t>();
    tokens.push_back({line, start, data[k + 2], data[k + 3], data[k + 4]});
  }
  return tokens;
}

// The inverse of Absolute, starting from (0, 0). Re-encoding a filtered token list this way gives
// the expected range data, whose deltas differ from the full result wherever tokens were removed.
Json Relative(const AbsoluteTokens& tokens) {
  Json data = Json::array();
  int64_t line = 0, start = 0;
  for (const auto& [tokenLine, tokenStart, length, type, modifiers] : tokens) {
    data.insert(data.end(), {tokenLine - line, tokenLine == line ? tokenStart - start : tokenStart,
                             length, type, modifiers});
    line = tokenLine;
    start = tokenStart;
  }
  return data;
}

/// |data| with the edits of a delta applied, each to the numbers as they stand.
Json Edited(Json data, const Json& edits) {
  for (const Json& edit : edits) {
    const int64_t start = edit["start"];
    data.erase(data.begin() + start, data.begin() + start + edit["deleteCount"].get<int64_t>());
    const Json inserted = edit.value("data", Json::array());
    data.insert(data.begin() + start, inserted.begin(), inserted.end());
  }
  return data;
}

// `update` merges |extra| at the top level, so a key in |extra| replaces the same key of the base
// params.
Json TokensParams(const Json& extra = Json::object()) {
  Json params = {{"textDocument", {{"uri", kUri}}}};
  params.update(extra);
  return params;
}

/// A server in process, driven one message at a time with the input idle after each, so that
/// a request can carry what the answer before it said.
class Client {
 public:
  // server_ is given a reference to out_, which works only because out_ is declared first and so
  // is constructed first.
  Client() : server_(out_, "test") {}

  /// Sends the framed messages |input|; what the server wrote in answer.
  std::vector<Json> Send(const std::string& input) {
    MemorySource in(input);
    FrameReader frames(in);
    for (Frame frame = frames.Next(); frame.kind == Frame::Kind::kMessage; frame = frames.Next()) {
      server_.endpoint().Receive(frame);
    }
    server_.endpoint().Idle();
    MemorySource written(out_.bytes());
    // The sink is emptied after each exchange, so each Send returns only what its own input
    // caused.
    out_.Clear();
    FrameReader replies(written);
    std::vector<Json> messages;
    for (Frame frame = replies.Next(); frame.kind == Frame::Kind::kMessage;
         frame = replies.Next()) {
      messages.push_back(Json::parse(frame.body));
    }
    return messages;
  }
  /// The result of the request |method| with |params|.
  Json Result(std::string_view method, const Json& params) {
    // Each call sends id "r" and expects exactly one reply. Reusing the id is harmless because
    // every request is answered before the next is sent. An error reply gives a null result.
    const std::vector<Json> answer = Send(Request("r", method, params));
    EXPECT_EQ(answer.size(), 1u);
    return answer.empty() ? Json() : answer.back().value("result", Json());
  }

 private:
  // Declared before server_ on purpose; see the constructor.
  MemorySink out_;
  Server server_;
};

// A gallery program, with comments over several lines, and the characters of several bytes and
// UTF-16 units of kProgram after it.
const std::string kTokenProgram = e2e::ReadFile(STACKRUN_EXAMPLES "/bottles.txt") + kProgram;
// kProgram ends in a newline, so this count is also the index of the empty line after the text,
// and the line of `41` is one less.
const int64_t kTokenLines = std::count(kTokenProgram.begin(), kTokenProgram.end(), '\n');

// The full request returns data and a resultId; the delta request names a previous resultId.
constexpr std::string_view kFull = "textDocument/semanticTokens/full";
constexpr std::string_view kDelta = "textDocument/semanticTokens/full/delta";
// The range request returns only data, and no resultId.
constexpr std::string_view kRange = "textDocument/semanticTokens/range";

TEST(SemanticTokensTest, RangeGivesTheFullResultsTokensInIt) {
  // Positions become (line, character) pairs, so the std::pair operator< compares line first, then
  // character.
  const auto place = [](const Json& position) {
    return std::pair(position["line"].get<int64_t>(), position["character"].get<int64_t>());
  };
  // Whole lines, ranges that begin and end inside tokens and comments, an empty one, one past
  // the end of the text and one among characters of two UTF-16 units.
  const int64_t last = kTokenLines - 1;  // the line of `41`
  // The range ending at line kTokenLines + 1 and the one ending nine lines past `41` both end
  // beyond the text. (5,4)-(5,4) is the empty one.
  const std::vector<std::pair<Json, Json>> ranges = {
      {Position(0, 0), Position(kTokenLines + 1, 0)},
      {Position(3, 0), Position(9, 0)},
      {Position(2, 7), Position(2, 8)},
      {Position(last - 2, 9), Position(last, 1)},
      {Position(5, 4), Position(5, 4)},
      {Position(last, 0), Position(last + 9, 0)},
      {Position(last, 1), Position(last, 5)},
  };
  Client client;
  // front() takes the initialize response, which comes before anything the didOpen leads to.
  const Json init = client.Send(Initialize() + Open(kTokenProgram)).front();
  const Json capability = init["result"]["capabilities"]["semanticTokensProvider"];
  // Delta support is advertised inside "full", as {"delta": true}, and range support separately.
  EXPECT_EQ(capability["full"], (Json{{"delta", true}}));
  EXPECT_EQ(capability["range"], true);
  const AbsoluteTokens full = Absolute(client.Result(kFull, TokensParams())["data"]);
  // The gallery program must give well over 100 tokens for the ranges to cut through a good number
  // of them.
  ASSERT_GT(full.size(), 100u);
  for (const auto& [start, end] : ranges) {
    AbsoluteTokens inside;  // those that share a character with the range
    for (const auto& token : full) {
      const auto& [line, column, length, type, modifiers] = token;
      // A half-open overlap test on one line. The range must not be empty, the token must start
      // before the range ends, and it must end after the range starts. A token at (2,5) of length
      // 4 against (2,7)-(2,8) is kept whole, not clipped.
      const bool shares = place(start) < place(end) && std::pair(line, column) < place(end) &&
                          place(start) < std::pair(line, column + length);
      if (shares) inside.push_back(token);
    }
    const Json range = {{"start", start}, {"end", end}};
    const Json result = client.Result(kRange, TokensParams({{"range", range}}));
    // The range result must be exactly the full result's overlapping tokens, with their deltas
    // recomputed.
    EXPECT_EQ(result["data"], Relative(inside)) << range;
    // Range results carry no resultId, so they can never be the base of a delta.
    EXPECT_FALSE(result.contains("resultId"));
  }
}

// After each change a delta against the result sent last: its edits turn the numbers of that
// result into the document's full numbers, and carry few of them for a change of a few lines.
TEST(SemanticTokensTest, DeltaEditsThePreviousResultIntoTheNextOne) {
  struct Step {
    std::string change;
    // The test checks that a change of a few lines needs only a few numbers.
    bool small;  ///< the edits carry less than half of the numbers
  };
  // Versions run 2 through 6 in step. The third change writes after the final newline, the fourth
  // inserts nothing at all, and the fifth replaces the whole text.
  const std::vector<Step> steps = {
      {Change(kUri, 2, Position(0, 0), Position(0, 0), "41. *new ^new\n"), true},  // the start
      {Change(kUri, 3, Position(20, 0), Position(24, 0), ""), true},  // lines taken out
      {Change(kUri, 4, Position(kTokenLines, 0), Position(kTokenLines, 0), "|note|ff"), true},
      {Change(kUri, 5, Position(3, 1), Position(3, 1), ""), true},  // nothing
      {Change(kUri, 6, kNull, kNull, "01 02"), false},              // all of it
  };
  Client client;
  client.Send(Initialize() + Open(kTokenProgram));
  // The first full result is the base for the first delta.
  Json sent = client.Result(kFull, TokensParams());
  for (const Step& step : steps) {
    client.Send(step.change);
    // The delta is asked for right after each change, against the result sent last.
    const Json delta =
        client.Result(kDelta, TokensParams({{"previousResultId", sent["resultId"]}}));
    ASSERT_TRUE(delta.contains("edits")) << delta;
    // Every result, delta or full, gets a fresh id.
    EXPECT_NE(delta["resultId"], sent["resultId"]);
    // The full request after the delta becomes the last result sent. Its id, not the delta's, must
    // be the base of the next step, which is why |sent| takes |full| below.
    const Json full = client.Result(kFull, TokensParams());
    EXPECT_EQ(Edited(sent["data"], delta["edits"]), full["data"]) << step.change;
    size_t carried = 0;
    // Only inserted numbers count toward the size; deletions cost nothing.
    for (const Json& edit : delta["edits"]) carried += edit.value("data", Json::array()).size();
    if (step.small) {
      EXPECT_LT(carried, full["data"].size() / 2) << step.change;
    }
    sent = full;
  }
  // Nothing changed since: no edit.
  const Json same = client.Result(kDelta, TokensParams({{"previousResultId", sent["resultId"]}}));
  EXPECT_EQ(same["edits"], Json::array());
}

TEST(SemanticTokensTest, DeltaAgainstAnUnknownResultGivesTheFullData) {
  Client client;
  client.Send(Initialize() + Open(kTokenProgram));
  const Json first = client.Result(kFull, TokensParams());
  const Json second = client.Result(kFull, TokensParams());
  // An id never given, and one that is no longer the last sent for the document.
  for (const Json& unknown : {Json("no such result"), first["resultId"]}) {
    const Json delta = client.Result(kDelta, TokensParams({{"previousResultId", unknown}}));
    // Falling back means full "data" with no "edits" at all, plus a new string id that can be the
    // next base.
    EXPECT_FALSE(delta.contains("edits")) << unknown;
    EXPECT_EQ(delta["data"], second["data"]) << unknown;
    EXPECT_TRUE(delta["resultId"].is_string());
  }
  // Closed and opened again, the document has no result to edit.
  client.Send(Notification("textDocument/didClose", {{"textDocument", {{"uri", kUri}}}}) +
              Open(kTokenProgram));
  // Closing drops the document's result ids, so even the id that was last before the close gives
  // full data after reopening.
  const Json reopened =
      client.Result(kDelta, TokensParams({{"previousResultId", second["resultId"]}}));
  EXPECT_EQ(reopened["data"], second["data"]);
}

/// The params of every publishDiagnostics for |uri|, in order, and where each stands among
/// the messages.
std::vector<std::pair<size_t, Json>> Published(const Session& session, const std::string& uri) {
  // Each publish keeps its index among all messages, so tests can check order against other
  // messages such as a response.
  std::vector<std::pair<size_t, Json>> published;
  for (size_t k = 0; k < session.messages.size(); ++k) {
    const Json& m = session.messages[k];
    if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri) {
      published.emplace_back(k, m["params"]);
    }
  }
  return published;
}

// Changes to two documents that wait in the input together are applied one after another, each
// to the text the one before left, and each document is analyzed and published once: with what
// opening the final text gives, before the answer to a request that follows them, or once the
// input holds nothing more.
TEST(BurstTest, ChangesWaitingInTheInputArePublishedOnce) {
  const std::string other = "file:///work/other.txt";
  const auto open = [](const std::string& uri, std::string_view text) {
    return Notification(
        "textDocument/didOpen",
        {{"textDocument",
          {{"uri", uri}, {"languageId", "stackrun"}, {"version", 1}, {"text", text}}}});
  };
  constexpr int kChanges = 40;
  // |text| and |otherText| follow what the server should end up with; the reference session opens
  // them directly.
  std::string burst, text = kProgram, otherText = "ff\n";
  for (int k = 0; k < kChanges; ++k) {
    // Line k/2 of a document is the first line of what it was opened with: each line goes in
    // after the ones before it only when every change before it was applied.
    const std::string n = std::to_string(10 + k);
    // For n = 10 the line is `*l10 00^z10 01^l10`: one label, one jump to it and one jump to z10,
    // which nothing defines.
    const std::string line = "*l" + n + " 00^z" + n + " 01^l" + n + "\n";
    // Even changes edit kUri and odd ones the other document, so each document gets kChanges / 2 =
    // 20 changes, interleaved.
    std::string& edited = k % 2 == 0 ? text : otherText;
    const Json at = Position(k / 2, 0);
    edited.insert(edited.size() - (k % 2 == 0 ? kProgram.size() : 3), line);
    // Versions run 2 through 21 per document; the final publish must carry 21 = 1 + kChanges / 2.
    burst += Change(k % 2 == 0 ? kUri : other, 2 + k / 2, at, at, line);
  }
  const std::string symbols =
      Request("symbols", "textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}});
  // The same final texts opened directly give the diagnostics and symbols the burst has to match.
  const Session reference = RunServer(Initialize() + open(kUri, text) + open(other, otherText) +
                                      symbols + kShutdownAndExit);
  // Without a request after the burst the input simply ends, and the publishes must still come
  // out.
  for (const bool requestAfter : {true, false}) {
    SCOPED_TRACE(requestAfter ? "a request after the changes" : "nothing after the changes");
    const Session session =
        RunServer(Initialize() + open(kUri, kProgram) + open(other, "ff\n") + burst +
                  (requestAfter ? symbols + kShutdownAndExit : std::string()));
    for (const std::string& uri : {kUri, other}) {
      const auto published = Published(session, uri);
      // Exactly two publishes per document: one for the open and one for the whole burst, with
      // none per change.
      ASSERT_EQ(published.size(), 2u) << uri;
      const Json& last = published.back().second;
      EXPECT_EQ(last["version"], 1 + kChanges / 2) << uri;
      EXPECT_EQ(last["diagnostics"], Published(reference, uri).back().second["diagnostics"]);
      // A jump to a label nothing defines on each line a change brought, and kProgram's.
      EXPECT_EQ(last["diagnostics"].size(), kChanges / 2 + (uri == kUri ? 1 : 0)) << uri;
    }
    if (!requestAfter) continue;
    const Json answer = session.Response("symbols");
    EXPECT_EQ(answer["result"], reference.Response("symbols")["result"]);
    // kProgram's label lop plus the 20 labels the changes brought to kUri.
    EXPECT_EQ(answer["result"].size(), 1 + kChanges / 2);
    // kUri is published before the other document, and both before the symbols answer: diagnostics
    // are flushed before a request waiting behind the changes is answered.
    EXPECT_LT(Published(session, kUri).back().first, Published(session, other).back().first);
    const auto answered = std::find(session.messages.begin(), session.messages.end(), answer);
    EXPECT_LT(Published(session, other).back().first, answered - session.messages.begin());
  }
}

/// The examples of the gallery with their documented input, from examples/index.json.
std::vector<std::pair<std::string, std::string>> GalleryWithInputs() {
  // In ECMAScript regex `.` does not match a line break, so each entry's "file" and "input" must
  // sit on one line of the index.
  const std::string index = e2e::ReadFile(STACKRUN_EXAMPLES "/index.json");
  const std::regex entry(R"re("file": "([^"]+)".*"input": "([^"]*)")re");
  std::vector<std::pair<std::string, std::string>> gallery;
  for (auto it = std::sregex_iterator(index.begin(), index.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const std::string escaped = (*it)[2];
    // Only the two characters `\n` are decoded; any other backslash is kept as written.
    std::string input;  // the index writes a line feed as \n
    for (size_t at = 0; at < escaped.size(); ++at) {
      const bool lineFeed = escaped.compare(at, 2, "\\n") == 0;
      input.push_back(lineFeed ? '\n' : escaped[at]);
      // Adding the bool skips the `n` of an escape, so "a\nb" as written in the index becomes
      // three characters.
      at += lineFeed;
    }
    gallery.emplace_back((*it)[1], input);
  }
  return gallery;
}

/// Names of the form Qxy that |a| does not use, one for each of |count| labels.
std::vector<std::string> FreshNames(const analysis::Analysis& a, size_t count) {
  // Names from definitions, jumps and calls are all collected, so a fresh name collides with none
  // of them, including jump targets nothing defines.
  std::set<std::string> used;
  for (const analysis::Definition& d : a.definitions) used.insert(analysis::NameText(d.name));
  for (const analysis::Jump& j : a.jumps) used.insert(analysis::NameText(j.name));
  for (const analysis::Call& c : a.calls) used.insert(analysis::NameText(c.name));
  constexpr std::string_view kCharacters = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::vector<std::string> names;
  // At most 36 * 36 = 1296 names are tried. If too few are free, fewer than |count| come back, and
  // the caller asserts on the size.
  for (size_t k = 0; names.size() < count && k < kCharacters.size() * kCharacters.size(); ++k) {
    // The lower-case form is what is compared with the used names, so the upper-case name sent is
    // still fresh once lowered.
    const std::string name = {'q', kCharacters[k / 36], kCharacters[k % 36]};
    if (!used.contains(name)) names.push_back({'Q', name[1], name[2]});  // the loader lowers it
  }
  return names;
}

// Every label of every gallery program renamed through the server to a name no program uses,
// calls included: the renamed program writes what the original writes, byte for byte.
TEST(RenameEverythingTest, GalleryProgramsWriteTheSameAfterEveryLabelIsRenamed) {
  // Counted across every gallery file, so the final check shows that well over 100 renames were
  // exercised.
  int renamed = 0;
  for (const auto& [file, input] : GalleryWithInputs()) {
    const std::string original = e2e::ReadFile(std::string(STACKRUN_EXAMPLES "/") + file);
    const analysis::Analysis a = analysis::Analyze(original);
    std::vector<const analysis::Definition*> labels;
    // Only definitions with `counts` set are renamed.
    for (const analysis::Definition& d : a.definitions) {
      if (d.counts) labels.push_back(&d);
    }
    const std::vector<std::string> names = FreshNames(a, labels.size());
    ASSERT_EQ(names.size(), labels.size()) << file;
    std::string script = Initialize() + Open(original);
    for (size_t k = 0; k < labels.size(); ++k) {
      // Without a negotiated encoding the server counts UTF-16 columns, so the name's byte offset
      // is turned into a UTF-16 position.
      const LineColumn at = a.map.lines().Position(labels[k]->nameRange.begin, ColumnUnit::kUtf16);
      Json params = At(at.line, at.column);
      params["newName"] = names[k];
      // The request id is the label's index, which is how each response is found below.
      script += Request(static_cast<int64_t>(k), "textDocument/rename", params);
    }
    const Session session = RunServer(script + kShutdownAndExit);
    // The server never receives the edits, so every rename answers against the original text, and
    // all ranges are mapped back to byte offsets of that text.
    std::vector<std::pair<analysis::Range, std::string>>
        edits;  // of every rename, on the original text
    for (size_t k = 0; k < labels.size(); ++k) {
      const Json result = session.Response(static_cast<int64_t>(k))["result"];
      ASSERT_TRUE(result.contains("changes"))
          << file << ": " << session.Response(static_cast<int64_t>(k));
      for (const Json& edit : result["changes"][kUri]) {
        const auto offset = [&](const Json& p) {
          return a.map.lines().Offset({p["line"].get<int64_t>(), p["character"].get<int64_t>()},
                                      ColumnUnit::kUtf16);
        };
        edits.push_back({{offset(edit["range"]["start"]), offset(edit["range"]["end"])},
                         edit["newText"].get<std::string>()});
      }
      ++renamed;
    }
    // Sorting by start, last first, makes each replacement leave the offsets of the ones still to
    // apply valid.
    std::sort(edits.begin(), edits.end(),
              [](const auto& x, const auto& y) { return x.first.begin > y.first.begin; });
    std::string source = original;
    for (size_t k = 0; k < edits.size(); ++k) {
      // Edits from different renames must not overlap; an overlap would make the combined result
      // meaningless.
      ASSERT_TRUE(k == 0 || edits[k].first.end <= edits[k - 1].first.begin) << file;
      source.replace(static_cast<size_t>(edits[k].first.begin),
                     static_cast<size_t>(edits[k].first.end - edits[k].first.begin),
                     edits[k].second);
    }
    // Both runs get the example's documented input, so any change in behaviour shows in the output
    // or the status.
    const e2e::Result before =
        e2e::RunBinary(STACKRUN_BINARY, {.program = original, .input = input});
    const e2e::Result after = e2e::RunBinary(STACKRUN_BINARY, {.program = source, .input = input});
    EXPECT_EQ(after.out, before.out) << file;
    EXPECT_EQ(after.status, before.status) << file;
    // A program with labels must actually change, and one without must come through untouched.
    EXPECT_EQ(source == original, labels.empty()) << file;
  }
  EXPECT_GT(renamed, 100);
}

Json Range(int64_t l1, int64_t c1, int64_t l2, int64_t c2) {
  return {{"start", Position(l1, c1)}, {"end", Position(l2, c2)}};
}

Json InDocument(const Json& range) { return {{"textDocument", {{"uri", kUri}}}, {"range", range}}; }

// A jump one character off a label, a constant over two lines and a comment left open.
TEST(CodeActionTest, QuickFixesTiedToTheirDiagnostics) {
  const std::string program = "*lop 01 ^lxp\n4\n1. |open\n";
  // Position (0, 0) is on no finding, so a quick fix can come only through the diagnostics listed
  // in its context.
  Json bySplit = InDocument(Range(0, 0, 0, 0));  // a cursor on no finding
  Json refactor = InDocument(Range(0, 9, 0, 9));
  refactor["context"] = {{"diagnostics", Json::array()}, {"only", Json::array({"refactor"})}};
  Json onlyFixes = InDocument(Range(2, 3, 2, 3));
  onlyFixes["context"] = {{"diagnostics", Json::array()}, {"only", Json::array({"quickfix"})}};
  // Runs a fresh session with |context| in the request that has no finding at its cursor. The
  // first run finds the split diagnostic as published, and the second hands it back as the client
  // would.
  const auto session = [&](const Json& context) {
    bySplit["context"] = context;
    return RunServer(Initialize() + Open(program) +
                     Request(1, "textDocument/codeAction", InDocument(Range(0, 9, 0, 9))) +
                     Request(2, "textDocument/codeAction", bySplit) +
                     Request(3, "textDocument/codeAction", refactor) +
                     Request(4, "textDocument/codeAction", onlyFixes) + kShutdownAndExit);
  };
  // The split constant's diagnostic, as the client has it, brings its fix along.
  Json split;
  const Json published = session(Json::object()).LastDiagnostics();
  for (const Json& d : published["diagnostics"]) {
    if (d["code"] == "split-instruction") split = d;
  }
  ASSERT_FALSE(split.is_null());
  const Session s = session({{"diagnostics", Json::array({split})}});
  EXPECT_EQ(s.Response("init")["result"]["capabilities"]["codeActionProvider"],
            (Json{{"codeActionKinds", Json::array({"quickfix"})}}));
  // Request 1 has no context at all; the jump's quick fix still comes because (0, 9) lies in the
  // diagnostic's range (0,8)-(0,12).
  const Json jump = s.Response(1)["result"];
  ASSERT_EQ(jump.size(), 1u) << jump;
  EXPECT_EQ(jump[0]["title"], "Change `lxp` to `lop` (defined at 1:1)");
  EXPECT_EQ(jump[0]["kind"], "quickfix");
  EXPECT_EQ(jump[0]["isPreferred"], true);
  EXPECT_EQ(jump[0]["diagnostics"][0]["code"], "undefined-label");
  EXPECT_EQ(jump[0]["diagnostics"][0]["range"], Range(0, 8, 0, 12));
  // The edit changes only the one character that differs, the `x` at column 10.
  EXPECT_EQ(jump[0]["edit"]["changes"][kUri],
            Json::array({{{"range", Range(0, 10, 0, 11)}, {"newText", "o"}}}));
  const Json joined = s.Response(2)["result"];
  ASSERT_EQ(joined.size(), 1u) << joined;
  EXPECT_EQ(joined[0]["diagnostics"][0], split);
  EXPECT_EQ(joined[0]["edit"]["changes"][kUri],
            Json::array({{{"range", Range(1, 1, 2, 0)}, {"newText", ""}}}));
  // Only quick fixes are offered, so a request limited to "refactor" gets an empty list.
  EXPECT_EQ(s.Response(3)["result"], Json::array());
  const Json closed = s.Response(4)["result"];
  ASSERT_EQ(closed.size(), 1u) << closed;
  EXPECT_EQ(closed[0]["diagnostics"][0]["code"], "unclosed-comment");
  // The comment is closed by inserting `|` at the end of `1. |open`, at column 8.
  EXPECT_EQ(closed[0]["edit"]["changes"][kUri],
            Json::array({{{"range", Range(2, 8, 2, 8)}, {"newText", "|"}}}));
  EXPECT_TRUE(s.Errors().empty());
}

// A disabled finding shows no diagnostic, and no fix is offered for it.
TEST(CodeActionTest, NoFixForADisabledFinding) {
  const Session session = RunServer(
      Request("init", "initialize",
              {{"processId", nullptr},
               {"capabilities", Json::object()},
               {"initializationOptions", {{"disable", Json::array({"unclosed-comment"})}}}}) +
      Open("41 |open") + Request(1, "textDocument/codeAction", InDocument(Range(0, 4, 0, 4))) +
      kShutdownAndExit);
  // The answer is an empty list, not an error.
  EXPECT_EQ(session.Response(1)["result"], Json::array());
}

/// (line, character, label) of each inlay hint in |hints|.
std::vector<std::tuple<int64_t, int64_t, std::string>> Hints(const Json& hints) {
  // A hint's label is read as a plain string.
  std::vector<std::tuple<int64_t, int64_t, std::string>> shown;
  for (const Json& hint : hints) {
    shown.emplace_back(hint["position"]["line"], hint["position"]["character"], hint["label"]);
  }
  return shown;
}

TEST(InlayHintTest, RangesAndSwitches) {
  // A wide character first: the hints' columns count UTF-16 units.
  const std::string program = "\xf0\x9f\x98\x80 48 49\n/a\\1 #\n";
  const Json all = InDocument(Range(0, 0, 2, 0));
  // The client offers refresh support, which lets the server send workspace/inlayHint/refresh when
  // the switches change.
  const Json capabilities = {{"workspace", {{"inlayHint", {{"refreshSupport", true}}}}}};
  const Session session = RunServer(
      Request("init", "initialize",
              {{"processId", nullptr},
               {"capabilities", capabilities},
               {"initializationOptions", {{"inlayHints", {{"commandRuns", false}}}}}}) +
      Open(program) + Request(1, "textDocument/inlayHint", all) +
      Configuration({{"stackrun", Json::object()}}) + Request(2, "textDocument/inlayHint", all) +
      Request(3, "textDocument/inlayHint", InDocument(Range(0, 6, 1, 0))) +
      Configuration({{"stackrun", {{"disable", Json::array()}}}}) +
      Configuration(
          {{"stackrun",
            {{"inlayHints", {{"constants", "no"}, {"runs", false}, {"commandRuns", false}}}}}}) +
      Request(4, "textDocument/inlayHint", all) +
      Configuration({{"stackrun", {{"inlayHints", {{"constants", false}}}}}}) +
      Request(5, "textDocument/inlayHint", all) + kShutdownAndExit);
  // A server-to-client refresh also carries an id, which Session::Response skips because it has a
  // method.
  EXPECT_TRUE(session.Response("init")["result"]["capabilities"]["inlayHintProvider"]);
  using Shown = std::vector<std::tuple<int64_t, int64_t, std::string>>;
  // The initialization option turns command run hints off, so only the two constants are hinted.
  EXPECT_EQ(Hints(session.Response(1)["result"]), (Shown{{0, 5, "'H'"}, {0, 8, "'I'"}}));
  // The empty stackrun object restores both switches to on, so the run's hint comes back.
  const Json both = session.Response(2)["result"];
  EXPECT_EQ(Hints(both), (Shown{{0, 5, "'H'"}, {0, 8, "'I'"}, {1, 4, "a"}}));
  EXPECT_EQ(both[2]["paddingLeft"], true);
  EXPECT_EQ(both[0]["paddingLeft"], false);
  EXPECT_EQ(Hints(session.Response(3)["result"]), (Shown{{0, 8, "'I'"}}));
  // A switch that is no true or false leaves its kind on, and the log says so.
  EXPECT_EQ(Hints(session.Response(4)["result"]), (Shown{{0, 5, "'H'"}, {0, 8, "'I'"}}));
  // Leaving commandRuns out turns it back on; only constants is off.
  EXPECT_EQ(Hints(session.Response(5)["result"]), (Shown{{1, 4, "a"}}));
  std::vector<std::string> logged, refreshes;
  for (const Json& m : session.messages) {
    if (m.value("method", "") == "window/logMessage") logged.push_back(m["params"]["message"]);
    if (m.value("method", "") == "workspace/inlayHint/refresh") refreshes.push_back(m["id"]);
  }
  // One configuration logs both problems, in the order its keys are read: the value that is no
  // boolean, then the unknown switch.
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "the inlayHints setting: constants is no true or false",
                        "unknown switch \"runs\" in the inlayHints setting; the switches are "
                        "commandRuns and constants"}));
  // A refresh for each change of the switches, and none for the change that kept them.
  EXPECT_EQ(refreshes, (std::vector<std::string>{"stackrun-1", "stackrun-2", "stackrun-3"}));
  EXPECT_TRUE(session.Errors().empty());
  EXPECT_EQ(session.status, 0);
}

TEST(FoldingRangeTest, CommentsAndLabelBodies) {
  // Lines: 0 `*abc 01`, 1–2 a comment, 3 `02`, 4 blank, 5 `*def 03`, 6 `04` with a comment on one
  // line.
  const std::string program = "*abc 01\n|a\nb|\n02\n\n*def 03\n04 | c |\n";
  const Session session =
      RunServer(Initialize() + Open(program) +
                Request(1, "textDocument/foldingRange", {{"textDocument", {{"uri", kUri}}}}) +
                kShutdownAndExit);
  EXPECT_TRUE(session.Response("init")["result"]["capabilities"]["foldingRangeProvider"]);
  EXPECT_EQ(session.Response(1)["result"],
            (Json{{{"startLine", 0}, {"endLine", 3}},
                  {{"startLine", 1}, {"endLine", 2}, {"kind", "comment"}},
                  {{"startLine", 5}, {"endLine", 6}}}));
}

struct EncodingCase {
  std::string name;
  Json offered;  ///< general.positionEncodings, or null for none
  std::string chosen;
  // In UTF-16, é counts 1 and 😀 counts 2, so `41` after the space is at 4; in UTF-8 they count 2
  // and 4, giving 7.
  int64_t constant;  ///< column of `41` on line 1
  // `^abc` is three columns after `41`: 7 in UTF-16 and 10 in UTF-8.
  int64_t jump;      ///< column of `^abc` on line 1
};

// Offering UTF-32 alone still gets UTF-16, since only UTF-8 is taken up when offered.
const std::vector<EncodingCase> kEncodingCases = {
    {"NoneOffered", nullptr, "utf-16", 4, 7},
    {"Utf16Only", {"utf-16"}, "utf-16", 4, 7},
    {"Utf32Only", {"utf-32"}, "utf-16", 4, 7},
    {"Utf8Offered", {"utf-16", "utf-8"}, "utf-8", 7, 10},
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class EncodingTest : public testing::TestWithParam<EncodingCase> {};

// Every column here counts in the chosen encoding, in both requests and answers.
TEST_P(EncodingTest, ColumnsCountInTheNegotiatedEncoding) {
  const EncodingCase& c = GetParam();
  Json capabilities = Json::object();
  // Without "general" the capabilities stay an empty object, which the NoneOffered case relies on.
  if (!c.offered.is_null()) capabilities["general"]["positionEncodings"] = c.offered;
  // `41` becomes `42` through an incremental change in the negotiated columns.
  const Session session = RunServer(
      Initialize(capabilities) + Open() + Request(1, "textDocument/hover", At(1, c.constant)) +
      Change(kUri, 2, Position(1, c.constant + 1), Position(1, c.constant + 2), "2") +
      Request(2, "textDocument/hover", At(1, c.constant + 1)) + kShutdownAndExit);
  EXPECT_EQ(session.Response("init")["result"]["capabilities"]["positionEncoding"], c.chosen);
  const Json hover = session.Response(1)["result"];
  // The hover range spans the two digits, from the constant's column to two past it.
  EXPECT_EQ(hover["range"]["start"]["character"], c.constant);
  EXPECT_EQ(hover["range"]["end"]["character"], c.constant + 2);
  EXPECT_NE(session.Response(2)["result"]["contents"]["value"].get<std::string>().find("0x42"),
            std::string::npos);
  const Json diagnostics = session.LastDiagnostics();
  // The publish after the change carries version 2; the jump range must shift with the encoding
  // just as the constant's does.
  EXPECT_EQ(diagnostics["version"], 2);
  ASSERT_EQ(diagnostics["diagnostics"].size(), 1u);
  const Json& undefined = diagnostics["diagnostics"][0];
  EXPECT_EQ(undefined["code"], "undefined-label");
  EXPECT_EQ(undefined["range"]["start"], Position(1, c.jump));
  // `^abc` is ASCII, so its range is four columns wide in either encoding.
  EXPECT_EQ(undefined["range"]["end"], Position(1, c.jump + 4));
}

INSTANTIATE_TEST_SUITE_P(Protocol, EncodingTest, testing::ValuesIn(kEncodingCases),
                         [](const auto& info) { return info.param.name; });

TEST(HugeDocumentTest, ServedThroughSmallReads) {
  // Some 4 MB of jumps to one label, with comments, and one undefined jump on the last line.
  std::string text = "*lop\n";
  const std::string line = "01 02 ?^lop |a note on the line|\n";
  const int64_t lines = (int64_t{4} << 20) / static_cast<int64_t>(line.size());
  for (int64_t k = 0; k < lines; ++k) text += line;
  text += "ff ^zzz\n";
  // The 4096-byte reads cut the document's message into over a thousand pieces that the reader
  // must join.
  const Session session =
      RunServer(Initialize() + Open(text) + Request(1, "textDocument/hover", At(lines + 1, 3)) +
                    Request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", kUri}}}}) +
                    kShutdownAndExit,
                4096);
  const Json diagnostics = session.LastDiagnostics()["diagnostics"];
  ASSERT_EQ(diagnostics.size(), 1u);
  // Only `^zzz` is undefined: its diagnostic starts at column 3 of the last line.
  EXPECT_EQ(diagnostics[0]["range"]["start"], Position(lines + 1, 3));
  EXPECT_NE(session.Response(1)["result"]["contents"]["value"].get<std::string>().find(
                "no label defines"),
            std::string::npos);
  // The detail for lop counts all 127100 jumps, which shows the whole text was analyzed.
  EXPECT_EQ(session.Response(2)["result"][0]["detail"], std::to_string(lines) + " jumps name it");
  EXPECT_EQ(session.status, 0);
}

struct ChangeCase {
  std::string name;
  // A change with no start or end replaces the whole text.
  std::vector<TextChange> changes;
  ColumnUnit unit;
  std::string expected;
};

// "é😀 ab" then "xy": é is two bytes and one UTF-16 unit, 😀 four bytes and two units.
const std::string kText = "\xc3\xa9\xf0\x9f\x98\x80 ab\nxy\n";

// Columns count in |unit|. In kText, UTF-16 column 3 and byte column 6 are both the place after 😀.
// Across lines, (0,5)-(1,1) removes `b`, the line break and `x`. A column or line past the end
// lands at the end of that line or of the text.
const std::vector<ChangeCase> kChangeCases = {
    {"InsertAfterWideCharactersUtf16",
     {{{{0, 3}}, {{0, 3}}, "+"}},
     ColumnUnit::kUtf16,
     "\xc3\xa9\xf0\x9f\x98\x80+ ab\nxy\n"},
    {"InsertAfterWideCharactersUtf8",
     {{{{0, 6}}, {{0, 6}}, "+"}},
     ColumnUnit::kBytes,
     "\xc3\xa9\xf0\x9f\x98\x80+ ab\nxy\n"},
    {"ReplaceACharacterInCharacters",
     {{{{0, 0}}, {{0, 1}}, "e"}},
     ColumnUnit::kCharacters,
     "e\xf0\x9f\x98\x80 ab\nxy\n"},
    {"ReplaceAcrossLines",
     {{{{0, 5}}, {{1, 1}}, "-"}},
     ColumnUnit::kUtf16,
     "\xc3\xa9\xf0\x9f\x98\x80 a-y\n"},
    {"ColumnPastTheLineEnd",
     {{{{1, 99}}, {{1, 99}}, "!"}},
     ColumnUnit::kUtf16,
     "\xc3\xa9\xf0\x9f\x98\x80 ab\nxy!\n"},
    {"LinePastTheEnd", {{{{7, 0}}, {{9, 0}}, "z"}}, ColumnUnit::kUtf16, kText + "z"},
    {"WholeText", {{std::nullopt, std::nullopt, "00"}}, ColumnUnit::kUtf16, "00"},
    {"EachChangeOnTheTextBefore",
     {{{{1, 0}}, {{1, 0}}, "first\n"}, {{{1, 0}}, {{1, 5}}, "second"}},
     ColumnUnit::kUtf16,
     "\xc3\xa9\xf0\x9f\x98\x80 ab\nsecond\nxy\n"},
};

void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

class DocumentChangeTest : public testing::TestWithParam<ChangeCase> {};

// Change returns the changed document, or null if it is unknown, and marks it changed. Settle then
// lists each changed URI once and clears the mark, and after it the analysis covers the new text.
TEST_P(DocumentChangeTest, AppliesToTheSavedText) {
  Documents documents;
  documents.Open(kUri, 1, kText);
  const Document* changed = documents.Change(kUri, 2, GetParam().changes, GetParam().unit);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->text, GetParam().expected);
  EXPECT_EQ(changed->version, 2);
  EXPECT_TRUE(changed->changed);
  EXPECT_EQ(documents.Settle(), std::vector<std::string>{kUri});
  EXPECT_FALSE(changed->changed);
  EXPECT_EQ(changed->analysis.map.lines().textSize(),
            static_cast<int64_t>(GetParam().expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Documents, DocumentChangeTest, testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return info.param.name; });

struct BinaryCase {
  std::string name;
  std::string input;
  int status;
  // Matched anywhere in the binary's standard output, so a fragment of a serialized message is
  // enough.
  std::string reply;  ///< a piece of standard output
};

void PrintTo(const BinaryCase& c, std::ostream* out) { *out << c.name; }

class BinaryTest : public testing::TestWithParam<BinaryCase> {};

TEST_P(BinaryTest, ExitStatus) {
  e2e::Invocation how;
  how.input = GetParam().input;
  // Runs the real server binary on |input|, passing 60 as RunBinary's third argument.
  const e2e::Result result = e2e::RunBinary(STACKRUN_LSP_BINARY, how, 60);
  EXPECT_EQ(result.status, GetParam().status) << result.err;
  EXPECT_NE(result.out.find(GetParam().reply), std::string::npos) << result.out;
}

// A clean exit gives 0 and shows the null shutdown result; exit without shutdown gives 1 after the
// initialize reply naming the server; garbage followed by the end of input gives a parse error
// (-32700) and status 1.
INSTANTIATE_TEST_SUITE_P(
    Process, BinaryTest,
    testing::Values(BinaryCase{"ShutdownThenExit", Initialize() + kShutdownAndExit, 0,
                               R"("id":"bye","jsonrpc":"2.0","result":null)"},
                    BinaryCase{"ExitWithoutShutdown", Initialize() + Notification("exit"), 1,
                               R"("name":"stackrun-lsp")"},
                    BinaryCase{"GarbageThenEndOfInput", "\xff\xfe garbage\r\n\r\n", 1,
                               R"("code":-32700)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace stackrun::lsp
