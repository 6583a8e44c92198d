/*
 * Serves the Debug Adapter Protocol for one stack-machine program. Receive parses each JSON
 * message, picks a handler by its command and sends the response. Events raised while a handler
 * runs are queued and sent after that response. Launch loads and analyses the file into a Session
 * with a run and its history, and Begin starts it once both launch and configurationDone have
 * arrived. Handlers that move only set motion_; Serve then calls Work in slices whenever no client
 * message is waiting, and Work stops on breakpoints, finished steps or needed input. AfterMoving
 * turns the program's written bytes into output events and reports the exit.
 */
#include "dap/adapter.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

#include "interp/instructions.h"
#include "machine/text.h"

namespace stackrun::dap {

namespace {

// The adapter's own texts, written once.
constexpr std::string_view kCouldNotLoad = "Could not load ";
constexpr std::string_view kNotLaunched = "no program is launched";
constexpr std::string_view kLaunchedAlready = "a program is launched already";
constexpr std::string_view kUnknownRequest = "unknown request: ";
constexpr std::string_view kBadArguments = "bad arguments: ";
constexpr std::string_view kNotJson =
    "stackrun-dap: a message that is no JSON object was ignored\n";
constexpr std::string_view kWaitsForInput =
    "The program waits for a line of input: type it here.\n";
constexpr std::string_view kHistoryStarts = "history starts at step ";
constexpr std::string_view kOnlyInput =
    "the debug console sends lines to the program's input; there is nothing to evaluate";

/// How many steps a continued run executes between looks at the client's messages, and how
/// many single steps a step over or out of a command run takes.
constexpr int64_t kContinueSlice = int64_t{1} << 20;
constexpr int64_t kSingleSlice = 20000;

// The single thread id given in the threads reply and in every stopped event.
constexpr int64_t kThread = 1;
// The variablesReference of each scope that Scopes returns, and the cases Variables switches on;
// they start at 1, since each variable lists 0 as its own reference (no children).
enum Reference : int64_t { kPrimary = 1, kSecondary, kCommandArea, kLabels, kRunState };

/// A request the adapter cannot carry out; its text is the error response's message.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the whole file; |ok| turns false when the file cannot be opened or the read fails other
// than by reaching the end.
std::string ReadFile(const std::string& path, bool* ok) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  *ok = file.good() || file.eof();
  if (!file.is_open()) *ok = false;
  return text.str();
}

/// The byte as a debugger shows it: hex, decimal and the character when it is printable.
std::string DescribeByte(uint8_t byte) {
  // E.g. byte 65 gets HexNumber's text, then "65", then "'A'"; byte 10 gets no character part,
  // since only 0x20 to 0x7E are added.
  std::string text = Cat({HexNumber(byte), "  ", std::to_string(byte)});
  if (byte >= 0x20 && byte < 0x7F)
    text += Cat({"  '", std::string(1, static_cast<char>(byte)), "'"});
  return text;
}

std::string Shown(std::string_view bytes) {
  std::string text;
  // The test given to ShownByte accepts only bytes above the space and below 0x7F, so the space
  // itself fails it.
  for (char c : bytes)
    text += ShownByte(static_cast<uint8_t>(c), [](uint8_t b) { return b > ' ' && b < 0x7F; });
  return text;
}

/// What a run of |commands| is called: the call of the first label a jump in it names.
std::string RunName(std::string_view commands) {
  // The call needs the three bytes after the '^': for "ab^xyz" the '^' is at 2 and 2 + 4 <= 6,
  // giving "call xyz"; for "^ab", 4 > 3 and the whole text is named as a run.
  const size_t jump = commands.find('^');
  if (jump != std::string_view::npos && jump + 3 < commands.size() + 0 &&
      jump + 4 <= commands.size()) {
    return Cat({"call ", Shown(commands.substr(jump + 1, 3))});
  }
  return Cat({"run \"", Shown(commands), "\""});
}

/// How many bytes of |bytes| end with a whole UTF-8 sequence: a sequence cut by the end waits
/// for the rest.
size_t WholeUtf8(std::string_view bytes) {
  // E.g. text ending E2 82: 82 is a continuation byte, E2 starts 3 bytes but only 2 are there, so
  // the last 2 are held back; ending E2 82 AC, length 3 is not above 3 and all are whole. Text
  // whose last three bytes are all continuation bytes counts as whole.
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto byte = static_cast<uint8_t>(bytes[bytes.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? bytes.size() - back : bytes.size();
  }
  return bytes.size();
}

/// The program positions that are no instruction to a reader: white space and the bytes of label
/// definitions (`*` and the name, which the label pass made `_`). Stepping passes over them and
/// no breakpoint sits on them.
std::vector<bool> Blanks(const analysis::Analysis& a) {
  std::vector<bool> blank(static_cast<size_t>(a.codeLength));
  for (int64_t p = 0; p < a.codeLength; ++p) {
    blank[static_cast<size_t>(p)] =
        std::isspace(static_cast<unsigned char>(a.code[static_cast<size_t>(p)])) != 0;
  }
  for (const auto& definition : a.definitions) {
    // A definition near the end of the code is cut at codeLength, so the table is never indexed
    // past its size.
    for (int64_t p = definition.position; p < definition.position + 4 && p < a.codeLength; ++p) {
      blank[static_cast<size_t>(p)] = true;
    }
  }
  return blank;
}

/// The instruction starts of the program in |a| that are not blank, in program order.
std::vector<int64_t> InstructionStarts(const analysis::Analysis& a) {
  const std::vector<bool> blank = Blanks(a);
  std::vector<int64_t> starts;
  const auto* code = reinterpret_cast<const uint8_t*>(a.code.data());
  // Positions advance by the decoded instruction's length, so only an instruction's first byte is
  // ever a start; blank positions are skipped without being listed.
  for (int64_t p = 0; p < a.codeLength; p += OpLength(DecodeOp(code + p))) {
    if (!blank[static_cast<size_t>(p)]) starts.push_back(p);
  }
  return starts;
}

}  // namespace

// ---- Messages ----

void Adapter::Receive(std::string_view body) {
  // Parsing with exceptions off gives a discarded value for bad JSON, so a malformed message
  // cannot throw out of Receive.
  const Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    Event("output", {{"category", "console"}, {"output", kNotJson}});
    return;
  }
  // Responses and events from the client are dropped without answer.
  if (message.value("type", Json()) != "request") return;
  // Defaults let the response echo seq and command even when the message lacks them.
  const Json seq = message.value("seq", Json(0));
  const Json command = message.value("command", Json(""));
  // Built once; terminate and disconnect share one handler.
  static const std::map<std::string, Handler, std::less<>> kHandlers = {
      {"initialize", &Adapter::Initialize},
      {"launch", &Adapter::Launch},
      {"setBreakpoints", &Adapter::SetBreakpoints},
      {"breakpointLocations", &Adapter::BreakpointLocations},
      {"configurationDone", &Adapter::ConfigurationDone},
      {"threads", &Adapter::Threads},
      {"stackTrace", &Adapter::StackTrace},
      {"scopes", &Adapter::Scopes},
      {"variables", &Adapter::Variables},
      {"continue", &Adapter::Continue},
      {"next", &Adapter::Next},
      {"stepIn", &Adapter::StepIn},
      {"stepOut", &Adapter::StepOut},
      {"pause", &Adapter::Pause},
      {"stepBack", &Adapter::StepBack},
      {"reverseContinue", &Adapter::ReverseContinue},
      {"evaluate", &Adapter::Evaluate},
      {"disconnect", &Adapter::Disconnect},
      {"terminate", &Adapter::Disconnect},
  };
  Json response = {{"type", "response"}, {"request_seq", seq}, {"command", command}};
  // A command that is not a string finds no handler and is refused as unknown, quoted by its dump.
  const auto handler =
      command.is_string() ? kHandlers.find(command.get<std::string>()) : kHandlers.end();
  // While set, Event queues into later_, so every event of this request follows its response.
  handling_ = true;
  try {
    if (handler == kHandlers.end()) throw Refusal(Cat({kUnknownRequest, command.dump()}));
    const Json arguments = message.value("arguments", Json::object());
    if (!arguments.is_object()) throw Refusal(Cat({kBadArguments, "not an object"}));
    response["body"] = (this->*handler->second)(arguments);
    response["success"] = true;
  } catch (const Refusal& refusal) {
    response["success"] = false;
    response["message"] = refusal.what();
    // Events queued by a request that ends refused are dropped with it.
    later_.clear();
  } catch (const Json::exception& error) {
    response["success"] = false;
    // Strips the bracketed id, e.g. "[json.exception.type_error.302] type must be string" becomes
    // "bad arguments: type must be string".
    std::string_view what = error.what();  // "[json.exception.type_error.302] type must be..."
    if (what.starts_with('[') && what.find("] ") != std::string_view::npos) {
      what.remove_prefix(what.find("] ") + 2);
    }
    response["message"] = Cat({kBadArguments, what});
    later_.clear();
  }
  handling_ = false;
  Send(std::move(response));
  // A moved-from vector is left in an unspecified state, so later_ is cleared to start the next
  // request empty.
  std::vector<Json> later = std::move(later_);
  later_.clear();
  for (Json& event : later) Send(std::move(event));
}

void Adapter::Send(Json message) {
  // Every outgoing message, response or event, takes the next number; the first is 1.
  message["seq"] = ++seq_;
  // The replace handler turns invalid UTF-8 (program output may hold any bytes) into U+FFFD
  // instead of throwing.
  lsp::WriteFrame(out_, message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Adapter::Event(std::string_view event, Json body) {
  Json message = {{"type", "event"}, {"event", event}, {"body", std::move(body)}};
  if (handling_) {
    later_.push_back(std::move(message));  // after the response
  } else {
    Send(std::move(message));
  }
}

// ---- Starting ----

Json Adapter::Initialize(const Json&) {
  // Queued, so the client gets the initialized event only after the capabilities in this response.
  Event("initialized");
  return {
      {"supportsConfigurationDoneRequest", true}, {"supportsStepBack", true},
      {"supportsTerminateRequest", true},         {"supportsBreakpointLocationsRequest", true},
      {"supportsSteppingGranularity", true},      {"supportsSingleThreadExecutionRequests", false}};
}

Json Adapter::Launch(const Json& arguments) {
  // An adapter holds at most one session; a second launch is refused.
  if (session_ != nullptr) throw Refusal(std::string(kLaunchedAlready));
  const std::string path = arguments.at("program").get<std::string>();
  bool ok = false;
  const std::string source = ReadFile(path, &ok);
  if (!ok) throw Refusal(Cat({kCouldNotLoad, path}));
  HistoryLimits limits;
  if (arguments.contains("historyMemory")) {
    limits.memory = arguments.at("historyMemory").get<size_t>();
    limits.firstInterval = 64;  // a small history fills its memory within a small run
  }
  auto session = std::make_unique<Session>(limits);
  Session& s = *session;
  s.path = path;
  s.m.sourcePath = path;
  s.analysis = analysis::Analyze(source);
  s.starts = InstructionStarts(s.analysis);
  s.blank = Blanks(s.analysis);
  // Input given at launch is there before the first step.
  if (arguments.contains("input")) s.streams.AddInput(arguments.at("input").get<std::string>());
  stopOnEntry_ = arguments.value("stopOnEntry", false);
  noDebug_ = arguments.value("noDebug", false);  // run without debugging: no stop at all
  s.run.KeepPlaces();
  s.run.LoadBytes(source);
  s.history.emplace(s.run, s.streams, s.limits);
  // Set before LayBreakpoints and AfterMoving, which both dereference session_.
  session_ = std::move(session);
  LayBreakpoints();
  AfterMoving();
  // Either order of launch and configurationDone works: whichever comes second calls Begin.
  if (configured_) Begin();
  return Json::object();
}

Json Adapter::ConfigurationDone(const Json&) {
  configured_ = true;
  if (session_ != nullptr) Begin();
  return Json::object();
}

void Adapter::Begin() {
  // began_ makes Begin run once; ended_ keeps a finished program from starting.
  if (began_ || ended_) return;
  began_ = true;
  // noDebug wins over stopOnEntry: the program only runs.
  if (stopOnEntry_ && !noDebug_) {
    Stop("entry");
  } else {
    // Only sets the motion; the running itself happens in Work, called from Serve.
    Start(Motion::kContinue);
  }
}

Adapter::Session& Adapter::Launched() {
  // Handlers that need a program answer "no program is launched" through this refusal.
  if (session_ == nullptr) throw Refusal(std::string(kNotLaunched));
  return *session_;
}

// ---- Breakpoints ----

Json Adapter::SetBreakpoints(const Json& arguments) {
  const std::string path = arguments.at("source").at("path").get<std::string>();
  // Requests are kept per path and replaced whole, so breakpoints set before launch are laid by
  // Launch.
  std::vector<Requested>& wanted = requested_[path];
  wanted.clear();
  for (const Json& b : arguments.value("breakpoints", Json::array())) {
    // A missing column defaults to 0, which every column reaches, so the line's first instruction
    // is taken.
    wanted.push_back({b.at("line").get<int64_t>(), b.value("column", int64_t{0})});
  }
  // For a file other than the launched one, this reads and analyses it again into scratch_.
  const analysis::Analysis& a = AnalysisOf(path);
  Json answered = Json::array();
  for (const Requested& r : wanted) {
    const int64_t position = PositionAt(a, r.line, r.column);
    Json breakpoint = {{"verified", position >= 0}};
    if (position >= 0) {
      const SourcePosition at = a.map.At(position);
      breakpoint["line"] = at.line;
      breakpoint["column"] = at.column;
    } else {
      breakpoint["message"] = "no instruction on this line";
    }
    answered.push_back(std::move(breakpoint));
  }
  // Only the launched program's breakpoints are re-laid; other paths are just answered.
  if (session_ != nullptr) LayBreakpoints();
  return {{"breakpoints", std::move(answered)}};
}

Json Adapter::BreakpointLocations(const Json& arguments) {
  const std::string path = arguments.at("source").at("path").get<std::string>();
  const int64_t first = arguments.at("line").get<int64_t>();
  // Without endLine the range is the single line.
  const int64_t last = arguments.value("endLine", first);
  const analysis::Analysis& a = AnalysisOf(path);
  Json found = Json::array();
  for (int64_t p : StartsOf(a)) {
    const SourcePosition at = a.map.At(p);
    if (at.line >= first && at.line <= last) {
      found.push_back({{"line", at.line}, {"column", at.column}});
    }
  }
  return {{"breakpoints", std::move(found)}};
}

const analysis::Analysis& Adapter::AnalysisOf(const std::string& path) {
  // The reference to scratch_ stays valid only until the next AnalysisOf call overwrites it.
  if (session_ != nullptr && session_->path == path) return session_->analysis;
  bool ok = false;
  const std::string source = ReadFile(path, &ok);
  if (!ok) throw Refusal(Cat({kCouldNotLoad, path}));
  scratch_ = analysis::Analyze(source);
  scratchStarts_ = InstructionStarts(scratch_);
  return scratch_;
}

const std::vector<int64_t>& Adapter::StartsOf(const analysis::Analysis& a) const {
  // Chosen by identity: only the session's own analysis object gets the session's starts.
  return session_ != nullptr && &a == &session_->analysis ? session_->starts : scratchStarts_;
}

// A line breakpoint sits on the line's first instruction that is not blank; a column one on
// the first such instruction from that column on. Blank lines, and lines of comments, have none.
int64_t Adapter::PositionAt(const analysis::Analysis& a, int64_t line, int64_t column) const {
  for (int64_t p : StartsOf(a)) {
    const SourcePosition at = a.map.At(p);
    if (at.line > line) break;
    if (at.line == line && at.column >= column) return p;
  }
  return -1;
}

void Adapter::LayBreakpoints() {
  Session& s = *session_;
  Breakpoints& breakpoints = s.run.breakpoints();
  // Cleared first, so breakpoints the client removed disappear.
  breakpoints.Clear();
  if (noDebug_) return;
  const auto wanted = requested_.find(s.path);
  if (wanted == requested_.end()) return;
  for (const Requested& r : wanted->second) {
    const int64_t position = PositionAt(s.analysis, r.line, r.column);
    if (position < 0) continue;
    breakpoints.Set(position, Breakpoints::kAlways, true);
  }
}

// ---- Moving ----

void Adapter::Start(Motion motion) {
  Session& s = Launched();
  // Once the program has ended, a motion request changes nothing.
  if (ended_) return;
  motion_ = motion;
  waiting_ = false;
  step_.reset();
  if (motion == Motion::kContinue) return;
  // stepIn steps one instruction, next steps over command runs, and the rest (step out) leaves the
  // current run.
  const StepKind kind = motion == Motion::kStepIn ? StepKind::kInstruction
                        : motion == Motion::kNext ? StepKind::kOver
                                                  : StepKind::kOut;
  // The step is built from where the machine stands now, and the blank table lets it pass white
  // space and label definitions.
  step_.emplace(kind, s.m, &s.blank);
}

void Adapter::Work() {
  Session& s = *session_;
  RunHistory& h = *s.history;
  switch (motion_) {
    case Motion::kNone: return;
    case Motion::kContinue: h.Forward(kContinueSlice); break;
    default: step_->Forward(h, kSingleSlice);
  }
  // The program's run has finished and it waits at its prompt: the adapter answers with an empty
  // line so it can end.
  if (s.run.phase() == RunPhase::kAtPrompt && s.streams.InputWaits()) {
    s.streams.AddInput("\n");  // the run is over: the adapter answers its prompt
    h.Forward();
  }
  if (s.run.phase() == RunPhase::kEnded) return AfterMoving();
  if (s.run.phase() == RunPhase::kNeedInput) {
    // waiting_ makes the output and the notice come once per wait; Evaluate clears it when a line
    // arrives.
    if (!waiting_) {
      AfterMoving();
      Event("output", {{"category", "console"}, {"output", kWaitsForInput}});
    }
    waiting_ = true;
    return;
  }
  // A continue stops on any breakpoint; a step stops for one only after more than one step, so a
  // single step's stop is decided by Arrived.
  if (s.run.stoppedAtBreakpoint() && (!step_ || step_->steps() > 1)) return Stop("breakpoint");
  if (step_ && step_->Arrived(s.m)) Stop("step");
}

void Adapter::Stop(std::string_view reason, std::string_view description) {
  motion_ = Motion::kNone;
  waiting_ = false;
  // Pending output goes out before the stopped event, so the client shows it first.
  AfterMoving();
  Json body = {{"reason", reason}, {"threadId", kThread}, {"allThreadsStopped", true}};
  if (!description.empty()) body["description"] = description;
  Event("stopped", std::move(body));
}

void Adapter::AfterMoving() {
  Session& s = *session_;
  const std::string_view written = s.streams.Written();
  const bool over = s.run.phase() == RunPhase::kEnded;
  // While the program runs, a UTF-8 sequence cut at the end waits for its rest; at the end
  // everything is sent.
  const size_t end = over ? written.size() : WholeUtf8(written);
  const std::vector<uint8_t>& tags = s.streams.tags();  // the log keeps all: from offset 0
  // Each stretch of one stream becomes one event: tags out, out, err give a stdout event of 2
  // bytes and a stderr event of 1.
  while (sent_ < end) {
    size_t to = sent_;
    while (to < end && tags[to] == tags[sent_]) ++to;
    const bool err = tags[sent_] == static_cast<uint8_t>(Stream::kErr);
    Event("output", {{"category", err ? "stderr" : "stdout"},
                     {"output", std::string(written.substr(sent_, to - sent_))}});
    sent_ = to;
  }
  // exited and terminated are sent once, and the motion ends so Work does nothing more.
  if (over && !ended_) {
    ended_ = true;
    motion_ = Motion::kNone;
    Event("exited", {{"exitCode", s.run.status()}});
    Event("terminated");
  }
}

Json Adapter::Continue(const Json&) {
  Start(Motion::kContinue);
  return {{"allThreadsContinued", true}};
}

Json Adapter::Next(const Json& arguments) {
  // Next with instruction granularity becomes a single instruction step.
  Start(arguments.value("granularity", "") == "instruction" ? Motion::kStepIn : Motion::kNext);
  return Json::object();
}

Json Adapter::StepIn(const Json&) {
  Start(Motion::kStepIn);
  return Json::object();
}

Json Adapter::StepOut(const Json&) {
  // With no command run under way there is nothing to step out of, so the run continues.
  Start(Launched().m.runs.empty() ? Motion::kContinue : Motion::kStepOut);
  return Json::object();
}

Json Adapter::Pause(const Json&) {
  Launched();
  // Pausing a stopped program sends no stopped event.
  if (motion_ != Motion::kNone) Stop("pause");
  return Json::object();
}

// ---- Going back ----

Json Adapter::StepBack(const Json& arguments) {
  Session& s = Launched();
  if (ended_) throw Refusal("the program has ended");
  RunHistory& h = *s.history;
  // Back to the last step before an instruction that is not blank: of any run, or of this
  // run or one around it (back over the runs it started).
  const bool overRuns = arguments.value("granularity", "") != "instruction";
  const int64_t target =
      FindStepBack(h, overRuns ? StepKind::kOver : StepKind::kInstruction, s.m, &s.blank);
  GoBackTo(target);
  Stop("step");
  return Json::object();
}

Json Adapter::ReverseContinue(const Json&) {
  Session& s = Launched();
  if (ended_) throw Refusal("the program has ended");
  const int64_t found = s.history->PreviousBreakpoint();
  GoBackTo(found);
  // With no earlier breakpoint GoBackTo clamps to the start of the history, which is reported as a
  // step.
  Stop(found >= 0 ? "breakpoint" : "step");
  return Json::object();
}

void Adapter::GoBackTo(int64_t target) {
  RunHistory& h = *session_->history;
  motion_ = Motion::kNone;
  // E.g. history kept from step 5000 and target -1: the run goes to step 5000 and the console says
  // where the history starts; from step 0 nothing is said.
  if (target < h.firstStep()) {
    target = h.firstStep();
    if (target > 0) {
      Event("output", {{"category", "console"},
                       {"output", Cat({kHistoryStarts, std::to_string(target), "\n"})}});
    }
  }
  h.GoTo(target);
}

// ---- Looking ----

Json Adapter::Threads(const Json&) {
  return {{"threads", Json::array({{{"id", kThread}, {"name", "program"}}})}};
}

Json Adapter::Place(int64_t position) const {
  const Session& s = *session_;
  const int64_t place = ProgramPlace(s.m, position);
  // Without a '/' find_last_of gives npos, and npos + 1 wraps to 0: the whole path is the name.
  const std::string name = s.path.substr(s.path.find_last_of('/') + 1);
  Json frame = {{"source", {{"name", name}, {"path", s.path}}}, {"line", 0}, {"column", 0}};
  if (place >= 0 && place < s.m.codeLength) {
    const SourcePosition at = s.run.sourceMap().At(place);
    frame["line"] = at.line;
    frame["column"] = at.column;
  }
  return frame;
}

// Level 0 is the program; level k the k-th command run from the outside. A run's commands stand
// in the command area only until a run inside it writes its own over them: the analysis's
// commands for the run's `\` come first.
std::string Adapter::FrameName(size_t level) const {
  const Session& s = *session_;
  if (level == 0) return "program";
  const Machine& m = s.m;
  // The run's resume point minus 2 is the `\` that started it.
  const int64_t backslash = m.runs[level - 1].resume - 2;
  for (const analysis::CommandRun& run : s.analysis.runs) {
    if (run.position == backslash && run.known) return RunName(run.commands);
  }
  // Only the innermost run's commands still stand in the command area, past codeLength.
  if (level == m.runs.size()) {
    const auto* tail = reinterpret_cast<const char*>(m.code.data() + m.codeLength);
    return RunName(std::string_view(tail, static_cast<size_t>(m.runs.back().end - m.codeLength)));
  }
  return "run";
}

Json Adapter::StackTrace(const Json& arguments) {
  const Session& s = Launched();
  const Machine& m = s.m;
  const size_t total = m.runs.size() + 1;
  const auto start = static_cast<size_t>(std::max<int64_t>(arguments.value("startFrame", 0), 0));
  const int64_t levels = arguments.value("levels", 0);
  // levels 0 or absent means every frame.
  const size_t count = levels > 0 ? std::min(total, start + static_cast<size_t>(levels)) : total;
  Json frames = Json::array();
  for (size_t i = start; i < count; ++i) {
    // E.g. two runs: total 3; i = 0 is level 2, i = 2 is level 0, the program.
    const size_t level = total - 1 - i;  // innermost first
    // The innermost is where execution stands; each outer one at the `\` of the run inside it.
    const int64_t position = i == 0 ? m.ip : m.runs[level].resume - 2;
    Json frame = Place(position);
    frame["id"] = static_cast<int64_t>(i);
    frame["name"] = FrameName(level);
    frames.push_back(std::move(frame));
  }
  return {{"stackFrames", std::move(frames)}, {"totalFrames", total}};
}

Json Adapter::Scopes(const Json& arguments) {
  const Session& s = Launched();
  const int64_t frame = arguments.at("frameId").get<int64_t>();
  // Every valid frame gets the same scopes: the stacks and command area belong to the whole
  // machine.
  if (frame < 0 || frame > static_cast<int64_t>(s.m.runs.size())) {
    throw Refusal(Cat({kBadArguments, "no frame ", std::to_string(frame)}));
  }
  auto scope = [](std::string_view name, Reference reference, int64_t indexed) {
    Json scope = {{"name", name}, {"variablesReference", reference}, {"expensive", false}};
    // -1 leaves indexedVariables out, as for the Run scope.
    if (indexed >= 0) scope["indexedVariables"] = indexed;
    return scope;
  };
  return {{"scopes",
           {scope("Primary stack", kPrimary, s.m.primary.size()),
            scope("Secondary stack", kSecondary, s.m.secondary.size()),
            scope("Command area", kCommandArea, kTailSize),
            scope("Labels", kLabels, static_cast<int64_t>(s.run.labels().size())),
            scope("Run", kRunState, -1)}}};
}

Json Adapter::Variables(const Json& arguments) {
  const Session& s = Launched();
  const Machine& m = s.m;
  const int64_t reference = arguments.at("variablesReference").get<int64_t>();
  const int64_t start = std::max<int64_t>(arguments.value("start", 0), 0);
  const int64_t count = arguments.value("count", 0);
  auto variable = [](std::string name, std::string value) {
    return Json{{"name", std::move(name)}, {"value", std::move(value)}, {"variablesReference", 0}};
  };
  Json list = Json::array();
  auto page = [&](int64_t size, auto&& item) {
    // E.g. size 10, start 4, count 3 lists items 4, 5 and 6; count 0 lists to the end.
    const int64_t end = count > 0 ? std::min(size, start + count) : size;
    for (int64_t i = start; i < end; ++i) list.push_back(item(i));
  };
  auto stack = [&](const ByteStack& bytes) {
    page(bytes.size(), [&](int64_t i) {  // top first
      // Index 0 is the top byte, the last in data().
      return variable(Cat({"[", std::to_string(i), "]"}),
                      DescribeByte(bytes.data()[bytes.size() - 1 - i]));
    });
  };
  switch (reference) {
    case kPrimary: stack(m.primary); break;
    case kSecondary: stack(m.secondary); break;
    case kCommandArea:
      page(kTailSize, [&](int64_t i) {
        // The command area is read as the kTailSize bytes after the program's code.
        return variable(Cat({"tail+", std::to_string(i)}), DescribeByte(m.code[m.codeLength + i]));
      });
      break;
    case kLabels:
      page(static_cast<int64_t>(s.run.labels().size()), [&](int64_t i) {
        const LabelDefinition& label = s.run.labels()[static_cast<size_t>(i)];
        const SourcePosition at = s.run.sourceMap().At(label.position);
        return variable(
            Shown(LabelNameBytes(label.name)),
            Cat({"line ", std::to_string(at.line), ", column ", std::to_string(at.column)}));
      });
      break;
    case kRunState:
      list.push_back(variable("step", std::to_string(s.history->step())));
      list.push_back(variable("history starts at step", std::to_string(s.history->firstStep())));
      list.push_back(variable("command runs under way", std::to_string(m.runs.size())));
      break;
    // A reference from another scope number or from an old stop is refused.
    default: throw Refusal(Cat({kBadArguments, "no such variablesReference"}));
  }
  return {{"variables", std::move(list)}};
}

// ---- Input and the end ----

Json Adapter::Evaluate(const Json& arguments) {
  const std::string expression = arguments.at("expression").get<std::string>();
  const std::string context = arguments.value("context", "repl");
  // Only repl context is taken; hover and watch expressions are refused, as nothing is evaluated.
  if (context != "repl") throw Refusal(std::string(kOnlyInput));
  Session& s = Launched();
  // The expression becomes one line of program input; clearing waiting_ lets a later wait for
  // input be announced again.
  s.streams.AddInput(expression + "\n");
  waiting_ = false;
  return {{"result", ""}, {"variablesReference", 0}};
}

Json Adapter::Disconnect(const Json&) {
  // finished_ ends Serve's loop once this response is sent.
  finished_ = true;
  // After a natural end the terminated event went out already, so it is not repeated.
  if (!ended_ && session_ != nullptr) Event("terminated");
  return Json::object();
}

int Serve(lsp::ByteSource& in, lsp::FrameReader& frames, Adapter& adapter) {
  while (!adapter.finished()) {
    // Work runs only when no byte or frame waits, so client requests such as pause are handled
    // between slices.
    if (adapter.busy() && !in.Ready() && !frames.Buffered()) {
      adapter.Work();
      continue;
    }
    const lsp::Frame frame = frames.Next();
    // The end of the input stream ends the adapter with status 0.
    if (frame.kind == lsp::Frame::Kind::kEnd) return 0;
    if (frame.kind == lsp::Frame::Kind::kMessage) adapter.Receive(frame.body);
  }
  return 0;
}

}  // namespace stackrun::dap
