#pragma once

// The debug adapter: one program run with a history, driven by the requests of a debugger
// client (the Debug Adapter Protocol), over the language server's frame layer.

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "console/console.h"
#include "interp/history.h"
#include "interp/program_run.h"
#include "interp/step_motion.h"
#include "lsp/transport.h"
#include "machine/machine.h"

namespace stackrun::dap {

using Json = nlohmann::json;

/// What a request asked the run to do, carried out a slice at a time between messages.
enum class Motion : uint8_t {
  kNone,
  kContinue,  ///< to a breakpoint, a read that waits, or the end
  kStepIn,    ///< one instruction
  kNext,      ///< one instruction, and the whole command run it starts
  kStepOut,   ///< until the current command run has ended
};

class Adapter {
 public:
  explicit Adapter(lsp::ByteSink& out) : out_(out) {}

  /// Handles one message body; bad messages get error responses (or are dropped when they
  /// are no request), never the end of the adapter.
  void Receive(std::string_view body);
  /// True while a motion is under way: Work should be called whenever no message waits.
  bool busy() const { return motion_ != Motion::kNone && !waiting_; }
  /// Carries the motion under way on for a slice of steps.
  void Work();
  /// The client has said goodbye.
  bool finished() const { return finished_; }

 private:
  /// Everything one launch makes; the console keeps a reference to the streams, the machine
  /// one to the console, the run and the history to the machine.
  struct Session {
    explicit Session(HistoryLimits limits) : console(streams), m(console), run(m), limits(limits) {}
    HistoryStreams streams;
    Console console;
    Machine m;
    ProgramRun run;
    HistoryLimits limits;
    std::optional<RunHistory> history;
    analysis::Analysis analysis;
    std::string path;
    std::vector<int64_t> starts;  ///< the instruction starts that are not blank, in order
    PassedOver blank;             ///< per program position: no instruction to a reader
  };

  using Handler = Json (Adapter::*)(const Json& arguments);
  Json Initialize(const Json& arguments);
  Json Launch(const Json& arguments);
  Json SetBreakpoints(const Json& arguments);
  Json BreakpointLocations(const Json& arguments);
  Json ConfigurationDone(const Json& arguments);
  Json Threads(const Json& arguments);
  Json StackTrace(const Json& arguments);
  Json Scopes(const Json& arguments);
  Json Variables(const Json& arguments);
  Json Continue(const Json& arguments);
  Json Next(const Json& arguments);
  Json StepIn(const Json& arguments);
  Json StepOut(const Json& arguments);
  Json Pause(const Json& arguments);
  Json StepBack(const Json& arguments);
  Json ReverseContinue(const Json& arguments);
  Json Evaluate(const Json& arguments);
  Json Disconnect(const Json& arguments);

  /// A breakpoint as the client asked for it; column 0: the line's.
  struct Requested {
    int64_t line;
    int64_t column;
  };

  Session& Launched();
  /// Launched and configured: stops at the entry or starts running, once.
  void Begin();
  void Start(Motion motion);
  /// Goes back to |target|, or to where the history starts when it is before that.
  void GoBackTo(int64_t target);
  /// Marks the launched program's breakpoints as the client asked for them.
  void LayBreakpoints();
  /// The analysis of the program at |path|: the launched one's, or one made now.
  const analysis::Analysis& AnalysisOf(const std::string& path);
  /// The instruction starts of an analysis AnalysisOf gave.
  const std::vector<int64_t>& StartsOf(const analysis::Analysis& a) const;
  /// The motion under way has come to a stop for |reason|.
  void Stop(std::string_view reason, std::string_view description = {});
  /// Sends what the program wrote beyond what was sent; ends the session when the run has.
  void AfterMoving();
  /// Where the history could not go back further: says so on the debug console.
  void HistoryStartsAt(int64_t step);
  void Send(Json message);
  void Event(std::string_view event, Json body = Json::object());
  /// The program position of a breakpoint at a source line and column (1-based), or -1.
  int64_t PositionAt(const analysis::Analysis& a, int64_t line, int64_t column) const;
  Json Place(int64_t position) const;
  std::string FrameName(size_t level) const;

  lsp::ByteSink& out_;
  int64_t seq_ = 0;
  bool handling_ = false;    ///< a request is being handled: events wait for its response
  std::vector<Json> later_;  ///< the events that wait
  std::map<std::string, std::vector<Requested>> requested_;  ///< by source path
  analysis::Analysis scratch_;                               ///< of a program not launched
  std::vector<int64_t> scratchStarts_;                       ///< its instruction starts
  std::unique_ptr<Session> session_;
  Motion motion_ = Motion::kNone;
  std::optional<StepMotion> step_;  ///< the step motion under way, when it is one
  bool stopOnEntry_ = false;
  bool noDebug_ = false;
  bool began_ = false;
  bool waiting_ = false;  ///< the run waits for a line of input
  bool configured_ = false;
  bool ended_ = false;
  bool finished_ = false;
  bool pauseAsked_ = false;
  size_t sent_ = 0;  ///< bytes of the output log sent as output events
};

/// Reads frames from |in| and hands them to |adapter| until it is finished or the input ends,
/// running the motion under way whenever no message waits. The process's exit status.
int Serve(lsp::ByteSource& in, lsp::FrameReader& frames, Adapter& adapter);

}  // namespace stackrun::dap
