// The functions the page's worker calls. One session per module instance; every number that
// can pass 2^31 goes as a double. Pointers stay valid until the next call that runs, goes
// back or loads.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <string_view>

#include "interp/instructions.h"
#include "session.h"

namespace {

stackrun::web::Session session;

std::string_view Bytes(const char* data, int size) { return {data, static_cast<size_t>(size)}; }

const stackrun::web::ReportedLine& Report(int index) {
  return session.streams().reports()[static_cast<size_t>(index)];
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void sr_load(const char* source, int size, const char* name, int nameSize) {
  session.Load(Bytes(source, size), Bytes(name, nameSize));
}

EMSCRIPTEN_KEEPALIVE int sr_run(double maxSteps) {
  if (!session.loaded()) return 0;
  return static_cast<int>(session.Run(static_cast<int64_t>(maxSteps)));
}

EMSCRIPTEN_KEEPALIVE void sr_input(const char* bytes, int size) {
  if (session.loaded()) session.streams().AddInput(Bytes(bytes, size));
}
EMSCRIPTEN_KEEPALIVE void sr_close_input() {
  if (session.loaded()) session.streams().CloseInput();
}
EMSCRIPTEN_KEEPALIVE int sr_input_waits() {
  return session.loaded() && session.streams().InputWaits();
}

EMSCRIPTEN_KEEPALIVE void sr_breakpoint(double position, int on) {
  session.SetBreakpoint(static_cast<int64_t>(position), on != 0);
}
EMSCRIPTEN_KEEPALIVE void sr_label_breakpoint(double position, int on) {
  session.SetLabelBreakpoint(static_cast<int64_t>(position), on != 0);
}
EMSCRIPTEN_KEEPALIVE void sr_clear_breakpoints() { session.ClearBreakpoints(); }
EMSCRIPTEN_KEEPALIVE int sr_at_breakpoint() { return session.stoppedAtBreakpoint(); }

/// The loads from now on may execute |limit| instructions (negative: no limit).
EMSCRIPTEN_KEEPALIVE void sr_step_limit(double limit) {
  session.SetStepLimit(static_cast<int64_t>(limit));
}
/// 1 when the session ended at its step limit (status 124).
EMSCRIPTEN_KEEPALIVE int sr_out_of_steps() { return session.outOfSteps(); }

/// Counting the instructions by kind, on (1) or off; see Session::Count.
EMSCRIPTEN_KEEPALIVE void sr_count(int on) { session.Count(on != 0); }
EMSCRIPTEN_KEEPALIVE int sr_counting() { return session.loaded() && session.counting(); }
EMSCRIPTEN_KEEPALIVE double sr_counted_from() { return session.countedFrom(); }
EMSCRIPTEN_KEEPALIVE double sr_counted_steps() {
  return static_cast<double>(session.counts().steps);
}
/// The kinds counted: operations 0 to sr_op_kinds() - 1, by their names and forms below.
EMSCRIPTEN_KEEPALIVE int sr_op_kinds() { return stackrun::kFirstPrepared; }
EMSCRIPTEN_KEEPALIVE double sr_op_count(int op) {
  return static_cast<double>(session.counts().executed[static_cast<size_t>(op)]);
}
EMSCRIPTEN_KEEPALIVE const char* sr_op_name(int op) {
  return stackrun::OpName(static_cast<stackrun::Op>(op)).data();
}
EMSCRIPTEN_KEEPALIVE int sr_op_name_size(int op) {
  return static_cast<int>(stackrun::OpName(static_cast<stackrun::Op>(op)).size());
}
EMSCRIPTEN_KEEPALIVE const char* sr_op_form(int op) {
  return stackrun::OpForm(static_cast<stackrun::Op>(op)).data();
}
EMSCRIPTEN_KEEPALIVE int sr_op_form_size(int op) {
  return static_cast<int>(stackrun::OpForm(static_cast<stackrun::Op>(op)).size());
}
/// The deepest command-run nesting and stacks counted.
EMSCRIPTEN_KEEPALIVE double sr_deepest_runs() {
  return static_cast<double>(session.counts().deepestRuns);
}
EMSCRIPTEN_KEEPALIVE double sr_deepest_primary() {
  return static_cast<double>(session.counts().deepestPrimary);
}
EMSCRIPTEN_KEEPALIVE double sr_deepest_secondary() {
  return static_cast<double>(session.counts().deepestSecondary);
}

EMSCRIPTEN_KEEPALIVE int sr_phase() { return static_cast<int>(session.phase()); }
EMSCRIPTEN_KEEPALIVE int sr_status() { return session.status(); }
/// 1 when the session ended because memory ran out (status 255).
EMSCRIPTEN_KEEPALIVE int sr_out_of_memory() { return session.outOfMemory(); }
EMSCRIPTEN_KEEPALIVE double sr_steps() { return session.steps(); }
EMSCRIPTEN_KEEPALIVE double sr_ip() { return static_cast<double>(session.machine().ip); }
EMSCRIPTEN_KEEPALIVE double sr_code_length() {
  return static_cast<double>(session.machine().codeLength);
}
/// The program bytes followed by the command tail.
EMSCRIPTEN_KEEPALIVE const uint8_t* sr_code() { return session.machine().code.data(); }

EMSCRIPTEN_KEEPALIVE const uint8_t* sr_primary() { return session.machine().primary.data(); }
EMSCRIPTEN_KEEPALIVE double sr_primary_size() {
  return static_cast<double>(session.machine().primary.size());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* sr_secondary() { return session.machine().secondary.data(); }
EMSCRIPTEN_KEEPALIVE double sr_secondary_size() {
  return static_cast<double>(session.machine().secondary.size());
}

EMSCRIPTEN_KEEPALIVE double sr_run_depth() {
  return static_cast<double>(session.machine().runs.size());
}
/// Run |index| from the innermost (0) outwards: where it ends and where its starter resumes.
EMSCRIPTEN_KEEPALIVE double sr_run_end(int index) {
  const auto& runs = session.machine().runs;
  return static_cast<double>(runs[runs.size() - 1 - static_cast<size_t>(index)].end);
}
EMSCRIPTEN_KEEPALIVE double sr_run_resume(int index) {
  const auto& runs = session.machine().runs;
  return static_cast<double>(runs[runs.size() - 1 - static_cast<size_t>(index)].resume);
}

/// Where |position| stands in the program's text (see ProgramPlace); -1 for none.
EMSCRIPTEN_KEEPALIVE double sr_program_place(double position) {
  return static_cast<double>(
      stackrun::ProgramPlace(session.machine(), static_cast<int64_t>(position)));
}

EMSCRIPTEN_KEEPALIVE double sr_line(double position) {
  return static_cast<double>(session.sourceMap().At(static_cast<int64_t>(position)).line);
}
EMSCRIPTEN_KEEPALIVE double sr_column(double position) {
  return static_cast<double>(session.sourceMap().At(static_cast<int64_t>(position)).column);
}

EMSCRIPTEN_KEEPALIVE int sr_label_count() { return static_cast<int>(session.labels().size()); }
EMSCRIPTEN_KEEPALIVE int sr_label_name(int index) {
  return static_cast<int>(session.labels()[static_cast<size_t>(index)].name);
}
EMSCRIPTEN_KEEPALIVE double sr_label_position(int index) {
  return static_cast<double>(session.labels()[static_cast<size_t>(index)].position);
}

/// The output log as of the current step: the bytes from offset sr_output_start() to
/// sr_output_end(), every offset counted from the run's first byte, with one kind byte per
/// output byte (see OutputKind). Going back moves the end back; going forward again writes
/// the same bytes.
EMSCRIPTEN_KEEPALIVE const uint8_t* sr_output() {
  return reinterpret_cast<const uint8_t*>(session.streams().Written().data());
}
EMSCRIPTEN_KEEPALIVE const uint8_t* sr_output_kinds() { return session.streams().tags().data(); }
EMSCRIPTEN_KEEPALIVE double sr_output_start() {
  return session.loaded() ? static_cast<double>(session.streams().dropped()) : 0;
}
EMSCRIPTEN_KEEPALIVE double sr_output_end() {
  return session.loaded() ? static_cast<double>(session.streams().cursor()) : 0;
}

/// The run's error lines in that output: where each starts and ends, and the program position
/// it belongs to (see sr_line and sr_column).
EMSCRIPTEN_KEEPALIVE int sr_report_count() {
  return session.loaded() ? static_cast<int>(session.streams().reports().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE double sr_report_offset(int index) {
  return static_cast<double>(Report(index).offset);
}
EMSCRIPTEN_KEEPALIVE int sr_report_size(int index) { return static_cast<int>(Report(index).size); }
/// The kind of the error line (see ErrorKind): 0 unclosed comment, 1 undefined label, 2 invalid
/// operand, 3 refused swap, 4 runs nested too deeply.
EMSCRIPTEN_KEEPALIVE int sr_report_kind(int index) { return static_cast<int>(Report(index).kind); }
EMSCRIPTEN_KEEPALIVE double sr_report_place(int index) {
  return static_cast<double>(Report(index).place);
}

/// The history: the first step it can go back to and the furthest step reached.
EMSCRIPTEN_KEEPALIVE double sr_first_step() { return static_cast<double>(session.firstStep()); }
EMSCRIPTEN_KEEPALIVE double sr_last_step() { return static_cast<double>(session.lastStep()); }
/// Goes to |step| (see Session::GoTo); 0 when it lies outside the history.
EMSCRIPTEN_KEEPALIVE int sr_goto(double step) {
  return session.loaded() && session.GoTo(static_cast<int64_t>(step));
}
/// Goes back one instruction (|kind| 0), over a command run (1) or out of one (2); returns the
/// Landing: 1 when it stopped where the history starts, later than step 0.
EMSCRIPTEN_KEEPALIVE int sr_back(int kind) {
  if (!session.loaded()) return 0;
  return static_cast<int>(session.Back(static_cast<stackrun::StepKind>(kind)));
}
/// Back to the previous breakpoint; returns the Landing as sr_back does.
EMSCRIPTEN_KEEPALIVE int sr_reverse_continue() {
  return session.loaded() ? static_cast<int>(session.ReverseContinue()) : 0;
}
/// Starts a motion that sr_run carries on: over a command run (|kind| 1) or out of one (2).
EMSCRIPTEN_KEEPALIVE void sr_motion(int kind) {
  if (session.loaded()) session.StartMotion(static_cast<stackrun::StepKind>(kind));
}
/// Starts a run to the instruction at program position |position| that sr_run carries on; 0
/// when no instruction of the program is there.
EMSCRIPTEN_KEEPALIVE int sr_run_to(double position) {
  return session.loaded() && session.StartRunTo(static_cast<int64_t>(position));
}
EMSCRIPTEN_KEEPALIVE void sr_end_motion() {
  if (session.loaded()) session.EndMotion();
}
/// 1 when the last sr_run stopped short of its steps: at a breakpoint or where its motion
/// arrived.
EMSCRIPTEN_KEEPALIVE int sr_paused() { return session.paused(); }

}  // extern "C"
