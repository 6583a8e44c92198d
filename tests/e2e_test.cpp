// End-to-end cases: the built interpreter, a program file and standard input, checked against
// the exact bytes of standard output and standard error and the exit status.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "e2e_case.h"
#include "e2e_harness.h"
#include "interp/run.h"

namespace {

using namespace std::string_literals;
using e2e::Case;
using e2e::Completed;
using e2e::EngineChoice;
using e2e::Invocation;
using e2e::kEngines;
using e2e::Line;
using e2e::Output;

std::string Undefined(const std::string& name) {
  return Line("ERROR: Undefined label \"" + name + "\" requested. jumping To 0 instead.");
}

std::string Invalid(const std::string& operand) {
  return Line("ERROR: -" + operand + " is not a valid operand. Ignoring.");
}

const std::string kSwapRefused =
    Line("") + Line("ERROR: Attempt to swap more bytes than exist on the stack. Ignoring.");
const std::string kTooDeep = Line("ERROR: Command runs nested too deeply. Ignoring.");
const std::string kUnclosed = Line("ERROR: Unclosed comment in file. Ignoring.");
const std::string kReadError = "Error reading from stream";
const std::string kWriteError = "Error writing to stream";

/// A program given as code.txt, with one Enter for the final prompt after |input|.
Invocation Program(std::string program, std::string input = "") {
  Invocation how;
  how.program = std::move(program);
  how.input = std::move(input) + "\n";
  return how;
}

Invocation WithArgs(Invocation how, std::string file, std::vector<std::string> args) {
  how.file = std::move(file);
  how.args = std::move(args);
  return how;
}

/// A program given as code.txt with exactly |input| on standard input.
Invocation Raw(std::string program, std::string input) {
  Invocation how;
  how.program = std::move(program);
  how.input = std::move(input);
  return how;
}

Invocation WithOutput(Invocation how, Output output) {
  how.output = output;
  return how;
}

Invocation Closed(Invocation how, bool input, bool error) {
  how.closeInput = input;
  how.closeError = error;
  return how;
}

Invocation NoInput(Invocation how) {
  how.input.clear();
  return how;
}

/// An example program from examples/, run as code.txt.
Invocation Example(const std::string& name, std::string input = "") {
  std::ifstream file(std::string(STACKRUN_EXAMPLES) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return Program(bytes.str(), std::move(input));
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

Invocation SlowPipe(Invocation how) {
  how.output = Output::kPipe;
  how.slowReader = true;
  return how;
}

/// Standard input and output set not to wait: a write the reader is not ready for, or a read
/// before the input has come, fails with EAGAIN, which asks for patience, not for giving up.
Invocation NonBlocking(Invocation how) {
  how.nonBlocking = true;
  return how;
}

/// A program that runs |body| |times| times (1 to 256): a zero under times - 1 ones on the
/// stack, and a loop that pops one byte per pass until it pops the zero.
std::string Loop(int times, const std::string& body) {
  return "00" + Repeat("01", times - 1) + "*lop" + body + "^lop";
}

/// 80,000 bytes of output, more than one buffer holds, then an interpreter line and a little more.
const std::string kLargeOutput = Loop(40, Repeat("q", 1000)) + "-x" + Repeat("q", 10);
const std::string kLargeOut = Repeat("q#", 40000) + Invalid("x") + Repeat("q#", 10);

/// One instruction with what runs before and after it, and the output of the program in both
/// places the instruction can stand: in the program, and queued with `/` and run from the
/// command tail (where a taken jump continues the run in the program and comes back to the tail).
struct InstructionCase {
  std::string name;
  std::string before;
  std::string instruction;
  std::string after;
  std::string out;      ///< before + instruction + after
  std::string tailOut;  ///< before + the instruction queued and run with `\` + after
  std::string input = "";
};

const std::vector<InstructionCase>& InstructionCases() {
  static const std::vector<InstructionCase> cases = {
      {"no_operation", "48", "_", ".", "H", "H"},
      {"label_mark", "48.", "*", "", "H", "H"},  // a `*` at the end defines nothing
      {"push_constant", "", "4a", "'", "74", "74"},
      {"duplicate", "09", "+", "''", "99", "99"},
      {"delete", "0102", "$", "'", "1", "1"},
      {"rotate", "010203", "@", "'''", "132", "132"},
      {"nor", "0700", "~", "'", "0", "0"},
      {"compare_equal", "0404", "!", "'", "1", "1"},
      {"compare_greater", "0305", "?", "'", "1", "1"},
      {"block_swap", "0102", ":1", "''", "12", "12"},
      {"conditional_block_swap", "010201", ";1", "''", "12", "12"},
      {"push_command", "", "/q", "\\1", "q#", "q#"},
      {"command_run", "/q", "\\1", "", "q#", "q#"},
      {"secondary_duplicate", "/q", "-+", "\\2", "q#q#", "q#q#"},
      {"secondary_rotate", "/'/./q", "-@", "\\3", "0q#", "0q#"},
      {"secondary_delete", "/q/'", "-$", "\\1", "q#", "q#"},
      {"secondary_pair_push", "", "-4q", "\\2'", "q#64", "q#64"},
      {"secondary_block_swap", "-12-34", "-:2", "\\4''", "6733", "6733"},
      {"secondary_conditional_block_swap", "-12-34/x", "-;2", "\\4''", "6733", "6733"},
      {"secondary_invalid_operand", "", "-x", "48.", Invalid("x") + "H", Invalid("x") + "H"},
      // Taken from the tail, the jump runs the program after the label and then the queued
      // jump once more, which finds the stack empty.
      {"jump", "0001", "^end", "*end'", "0", "00"},
      {"write_character", "48", ".", "", "H", "H"},
      {"write_number", "ff", "'", "", "255", "255"},
      {"read_character", "", ",", "'", "65", "65", "A\n"},
      {"quine", "", "q", "", "q#", "q#"},
      {"halt", "48.", "#", "q", "H", "H"},
  };
  return cases;
}

/// Pushes the characters of |commands| so that a run of their count executes them in order.
std::string Queued(const std::string& commands) {
  std::string pushes;
  for (auto ch = commands.rbegin(); ch != commands.rend(); ++ch) pushes += std::string("/") + *ch;
  return pushes + "\\" + "0123456789abcdef"[commands.size()];
}

std::vector<Case> EveryInstructionTwice() {
  std::vector<Case> cases;
  for (const InstructionCase& c : InstructionCases()) {
    cases.push_back({"program_" + c.name, Program(c.before + c.instruction + c.after, c.input),
                     Completed(c.out)});
    cases.push_back({"tail_" + c.name, Program(c.before + Queued(c.instruction) + c.after, c.input),
                     Completed(c.tailOut)});
  }
  return cases;
}

std::vector<Case> FixedCases();

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = [] {
    std::vector<Case> all = FixedCases();
    for (Case& c : EveryInstructionTwice()) all.push_back(std::move(c));
    return all;
  }();
  return cases;
}

std::vector<Case> FixedCases() {
  return {
      // The examples, as documented.
      {"example_hello", Example("hello.txt"), Completed("Hello, world!")},
      {"example_echo", Example("echo.txt", "A\n"), Completed("Code: 65")},
      {"example_countdown", Example("countdown.txt"), Completed("9\n8\n7\n6\n5\n4\n3\n2\n1\n")},
      {"example_runs", Example("runs.txt"), Completed("Hi\nH")},
      {"example_swaps", Example("swaps.txt"), Completed("Hello, world")},

      // Driver and loading.
      {"road_of_one_program", Program("|say H| 48.#"), Completed("H")},
      {"empty_program", Program(""), Completed("")},
      {"no_operations_only", Program("x y"), Completed("")},
      {"halt_only", Program("#"), Completed("")},
      {"nothing_runs_after_halt", Program("48.#48."), Completed("H")},
      {"missing_file", WithArgs(Program(""), "other.txt", {"x.txt"}),
       Line("Could not load x.txt") + ">"},
      {"empty_argument", WithArgs(Program(""), "other.txt", {""}), Line("Could not load ") + ">"},
      {"directory_cannot_be_loaded", WithArgs(Program(""), "other.txt", {"."}),
       Line("Could not load .") + ">"},
      {"extra_arguments_ignored", WithArgs(Program("48."), "a.txt", {"a.txt", "b.txt"}),
       Completed("H", "a.txt")},
      {"file_name_bytes_encoded", WithArgs(Program("48."), "\xe9.txt", {"\xe9.txt"}),
       Completed("H", "\xc3\xa9.txt")},
      {"missing_file_without_input", NoInput(WithArgs(Program(""), "other.txt", {"x.txt"})),
       Line("Could not load x.txt") + ">", kReadError, 255},
      {"comment_across_lines", Program("4|x\ny|1."), Completed("A")},
      {"unclosed_comment", Program("48.|4"), kUnclosed + Completed("H")},
      {"two_bars_store_nothing", Program("4||8."), Completed("H")},
      {"three_bars_leave_comment_open", Program("48.|||"), kUnclosed + Completed("H")},
      {"line_ends_and_nul_dropped", Program("4\r8\n\x00.\r\n"s), Completed("H")},
      {"crlf_lf_and_none_load_alike", Program("4\r\n8\n."), Completed("H")},
      {"upper_case_lowered", Program("F0'Q"), Completed("240q#")},
      {"latin1_upper_case_lowered", Program("-\xc9"), Completed(Invalid("\xc3\xa9"))},
      {"latin1_bytes_left_alone", Program("-\xd7-\xdf-\xff"),
       Completed(Invalid("\xc3\x97") + Invalid("\xc3\x9f") + Invalid("\xc3\xbf"))},
      {"input_ends_at_prompt", NoInput(Program("48.")), Completed("H"), kReadError, 255},
      {"input_ends_before_line_feed_at_prompt", Raw("", "abc"), Completed(""), kReadError, 255},
      {"zero_byte_ends_prompt_line", Raw("", "a\0"s), Completed("")},

      // Primary stack instructions, seen through the write instructions.
      {"constant_is_two_characters", Program("123''"), Completed("48")},
      {"constant_second_character_any", Program("7_'"), Completed("112")},
      {"constants_written_as_numbers", Program("ff'00'0a'"), Completed("255010")},
      {"duplicate_then_write", Program("09+''"), Completed("99")},
      {"rotate", Program("05010203@''''"), Completed("1325")},
      {"nor", Program("0000~'0007~'0700~'ffff~'"), Completed("1000")},
      {"compare_equal", Program("0404!'0405!'"), Completed("10")},
      {"compare_greater_unsigned", Program("0305?'0503?'0505?'7f80?'"), Completed("1001")},
      {"empty_stack_reads_zero", Program("+'.'05@'''"), Completed("00050")},
      {"short_stack_nor_and_comparisons", Program("~'05!'05?'01~'"), Completed("1010")},

      // Console instructions.
      {"write_character", Program("48.0a.00.69."), Completed("H\ni")},
      {"write_high_byte_raw", Program("e9."), Completed("\xe9")},
      {"quine", Program("q"), Completed("q#")},
      {"read_letter", Program(",'", "A\n"), Completed("65")},
      {"read_empty_line", Program(",'", "\n"), Completed("255")},
      {"read_first_of_many", Program(",',',", "hello\nB\n\n"), Completed("10466")},
      {"read_single_space", Program(",'", " \n"), Completed("255")},
      {"read_two_spaces", Program(",'", "  \n"), Completed("32")},
      {"read_letter_and_space", Program(",'", "x \n"), Completed("120")},
      {"read_crlf", Program(",','", "A\r\n\r\n"), Completed("65255")},
      {"read_leading_zero_byte", Program(",'", std::string("\0a\n", 3)), Completed("255")},
      {"read_high_byte", Program(",'", "\xff\n"), Completed("255")},
      {"read_after_input_ended", NoInput(Program(",'")), Completed("255"), kReadError, 255},
      {"read_long_line_whole", Program(",','", Repeat("a", 300) + "\nB\n"), Completed("9766")},
      {"read_255_bytes_then_line_feed", Program(",','", Repeat("c", 255) + "\nB\n"),
       Completed("9966")},
      {"read_input_ending_inside_line", Raw(",'", "Z"), Completed("90"), kReadError, 255},
      {"halt_in_command_run", Program("/#\\1q"), Completed("")},

      // Labels and jumps.
      {"countdown_loop", Program("00010203*lop'+^lop"), Completed("321")},
      {"label_name_case_insensitive", Program("0102*AbC'^aBc'"), Completed("200")},
      {"first_definition_wins", Program("0102^abc*abc'*abc'"), Completed("10")},
      {"undefined_label_lands_at_3", Program("01^xyz48."), Completed(Undefined("xyz") + "H")},
      {"undefined_label_every_time", Program("01+_^zzz^zzz"),
       Completed(Undefined("zzz") + Undefined("zzz"))},
      {"jump_not_taken_is_silent", Program("00^zzz48."), Completed("H")},
      {"jump_on_empty_stack_not_taken", Program("^zzz48."), Completed("H")},
      {"label_name_overlapping_its_jump", Program("000201*loop'^loo"), Completed("10")},
      {"loop_while_top_not_zero", Program("000102*lop'+^lop"), Completed("21")},
      {"compare_and_jump_idioms",
       Program("05+07?^ba_48.*ba_'"
               "09+07?^bb_48.*bb_'"
               "+00?^bc_48.*bc_'"
               "+01?^bd_48.*bd_'"
               "07+07!^be_48.*be_'"
               "07+08!^bf_48.*bf_'"),
       Completed("5H9H007H7")},
      {"queued_constants_and_constant_jumps",
       Program("/1/4\\2'-04\\2'-00\\2^ab_48.*ab_-10\\2^ac_48.*ac_01^ad_48.*ad_00^ae_48.*ae_"),
       Completed("6564HH")},
      {"run_of_a_stacked_constant_tested_by_a_jump",
       Program("-10-00_\\2^ab_48.*ab_\\2^ac_48.*ac_q"), Completed("Hq#")},
      {"runs_of_two_with_one_command_or_no_constant",
       Program("/5\\2'/1\\2^ab_48.*ab_'05/'/+_\\2^ac_48.*ac_'"), Completed("80050")},
      {"label_split_by_comment_and_line", Program("01^abc*a|x|\nbc48."), Completed("H")},
      {"jump_name_from_tail", Program("01^"), Completed(Undefined(std::string(3, '\0')))},

      // Secondary stack and command runs.
      {"last_pushed_runs_first", Program("05/'/+\\2'"), Completed("55")},
      {"invalid_operand", Program("-x48."), Completed(Invalid("x") + "H")},
      {"prefix_at_end_reads_tail", Program("-"), Completed(Invalid(std::string(1, '\0')))},
      {"zero_run_on_fresh_tail", Program("\\048."), Completed("H")},
      {"zero_run_repeats_tail", Program("05/'\\106\\0"), Completed("56")},
      {"non_digit_count_is_zero", Program("05/'\\107\\z"), Completed("57")},
      {"run_at_end_counts_from_tail", Program("05/'\\106\\"), Completed("56")},
      {"jump_out_of_run", Program("0205/c/b/a/^\\4*abc'"), Completed("20")},
      {"nested_runs", Program("05/'/1/\\\\2'"), Completed("50")},
      {"nesting_limit", Program("*abc01/c/b/a/^\\4#"), Completed(kTooDeep)},

      // Block swaps.
      {"swap_refused_empty", Program(":1"), Completed(kSwapRefused)},
      {"swap_refused_twice", Program("0102030405:3:f"), Completed(kSwapRefused + kSwapRefused)},
      {"conditional_zero_skips_guard", Program("00;f'"), Completed("0")},
      {"conditional_refused_after_pop", Program("0901;1''"), Completed(kSwapRefused + "90")},
      {"count_character_consumed", Program("01:#'"), Completed("1")},
      {"secondary_swap_refused", Program("-12-:2"), Completed(kSwapRefused)},

      // Regressions found by fuzzing.
      {"regression_zero_swap_before_any_push", Program(":0-:0;0-;0"), Completed("")},

      // Stream faults.
      {"stdout_closed", WithOutput(Program("48."), Output::kClosed), "", kWriteError, 255},
      {"stdout_reader_gone", WithOutput(Program("*abcq01^abc"), Output::kReaderGoesAway), "",
       kWriteError, 255},
      {"stdout_reader_gone_at_error_line",
       WithOutput(Program("*abc-x01^abc"), Output::kReaderGoesAway), "", kWriteError, 255},
      {"stdin_closed_at_read", Closed(Program(",'"), true, false), Completed("255"), kReadError,
       255},
      {"stderr_closed_too", Closed(Program("48."), true, true), Completed("H"), "", 255},
      {"stdout_full", WithOutput(Program("48."), Output::kFull), "", kWriteError, 255},

      // Output beyond one buffer, with an interpreter line after it, on every kind of output.
      {"large_output_to_file", Program(kLargeOutput), Completed(kLargeOut)},
      {"large_output_to_slow_pipe", SlowPipe(Program(kLargeOutput)), Completed(kLargeOut)},
      {"large_output_to_terminal", WithOutput(Program(kLargeOutput), Output::kTerminal),
       Completed(kLargeOut)},
      {"large_output_to_nonblocking_slow_pipe", NonBlocking(SlowPipe(Program(kLargeOutput))),
       Completed(kLargeOut)},
      {"large_output_to_nonblocking_terminal",
       NonBlocking(WithOutput(Program(kLargeOutput), Output::kTerminal)), Completed(kLargeOut)},
  };
}

class EndToEnd : public testing::TestWithParam<Case> {};

TEST_P(EndToEnd, ExactBytes) {
  const Case& c = GetParam();
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, c.how);
  if (c.how.output != Output::kReaderGoesAway) {
    EXPECT_EQ(result.out, c.out);
  }
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, EndToEnd, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Streams, AFileSizeLimitIsARefusedWrite) {
  // As /dev/full refuses: the file keeps what fit, and the next line of the interpreter's own
  // ends the run; the process is not killed.
  Invocation how = Program(kLargeOutput);
  how.limits = "-f 8";
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, how);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, kWriteError);
  EXPECT_EQ(result.out, Completed(kLargeOut).substr(0, 8192));
}

TEST(Streams, AReaderThatHasGoneEndsTheRunAtTheNextWrite) {
  // 4,200 bytes at once, then two bytes after every two million instructions; the reader takes
  // 4,096 bytes and goes. The first bytes that fail to reach it end the run (at the next write,
  // or the flusher's within 100 ms), not the first that no longer fit the held buffer, which at
  // this pace would take minutes.
  const std::string burst = "00" + Repeat("01", 4) + "*brs" + Repeat("q", 420) + "^brs";
  const std::string pause =
      "00" + Repeat("01", 249) + "*dly00" + Repeat("01", 4000) + "*inr^inr^dly";
  Invocation how = WithOutput(Program(burst + "*outq" + pause + "01^out"), Output::kReaderGoesAway);
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, how, 20);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.err, kWriteError);
  EXPECT_EQ(result.status, 255);
}

// The same table in process, on every engine the interpreter has: the plain loop, the fast loop
// counting instructions (as under a step budget) and the fast loop without counting (which runs
// the fused idioms). Cases that need the process around the run (files, streams, limits) stay
// with the binary.

bool RunsInMemory(const Case& c) {
  const Invocation& how = c.how;
  return how.output == Output::kFile && !how.closeInput && !how.closeError && how.limits.empty() &&
         how.args.empty() && how.file == "code.txt" && how.inputRepeat == 0;
}

class InMemory : public testing::TestWithParam<Case> {};

TEST_P(InMemory, EveryEngineGivesTheSameBytes) {
  const Case& c = GetParam();
  if (!RunsInMemory(c)) GTEST_SKIP() << "needs the process";
  e2e::ExpectSameBytesOnEveryEngine(c);
}

INSTANTIATE_TEST_SUITE_P(Cases, InMemory, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// Output held back when standard output is no terminal: a caller that waits for a prompt sees
// it, a program that stops writing still gets its bytes out, an ending signal writes what is
// held and still ends the process, and a terminal gets every write as it happens.

const std::string kStarted = Line("Executing code.txt") + Line("");

/// The interpreter these tests run: STACKRUN_HELD_OUTPUT_BINARY when set, so that CTest runs
/// them again with the interpreter under helgrind and drd.
const char* HeldOutputBinary() {
  const char* wrapped = std::getenv("STACKRUN_HELD_OUTPUT_BINARY");
  return wrapped != nullptr ? wrapped : STACKRUN_BINARY;
}

/// |ms| of processor time for the interpreter to get somewhere; a thread checker spends about
/// fifty times as much on the same instructions.
int CpuMs(int ms) { return std::getenv("STACKRUN_HELD_OUTPUT_BINARY") != nullptr ? 50 * ms : ms; }

/// Writes H, then loops for ever without writing or reading.
const std::string kWriteThenLoop = "48.*abc01^abc";

Invocation Talk(const std::string& program, Output output, std::vector<e2e::Step> steps) {
  Invocation how = Program(program);
  how.output = output;
  how.steps = std::move(steps);
  return how;
}

const char* Named(Output output) {
  switch (output) {
    case Output::kPipe: return "pipe";
    case Output::kTerminal: return "terminal";
    case Output::kFile: return "file";
    default: return "other";
  }
}

TEST(HeldOutput, APromptReachesACallerBeforeItAnswers) {
  for (Output output : {Output::kPipe, Output::kFile, Output::kTerminal}) {
    e2e::Result result =
        e2e::RunBinary(HeldOutputBinary(), Talk("3f.,.3f.,.", output,
                                                {{.awaitOut = kStarted + "?", .answer = "a\n"},
                                                 {.awaitOut = kStarted + "?a?", .answer = "b\n"},
                                                 {.awaitOut = Completed("?a?b"), .answer = "\n"}}));
    EXPECT_FALSE(result.gaveUp) << Named(output);
    EXPECT_EQ(result.out, Completed("?a?b")) << Named(output);
    EXPECT_EQ(result.status, 0) << Named(output);
  }
}

TEST(HeldOutput, ATerminalGetsOneWriteCallPerWrite) {
  // A hundred single bytes before a read: counted when they have all arrived.
  struct Expectation {
    Output output;
    long fewestCalls;
    long mostCalls;
  };
  const std::string dots(100, '.');
  for (const Expectation& e :
       {Expectation{Output::kTerminal, 102, 1000}, Expectation{Output::kPipe, 3, 9}}) {
    e2e::Result result = e2e::RunBinary(
        HeldOutputBinary(),
        Talk(Loop(100, "2e.") + ",", e.output, {{.awaitOut = kStarted + dots, .answer = "\n\n"}}));
    EXPECT_FALSE(result.gaveUp) << Named(e.output);
    EXPECT_GE(result.writeCalls, e.fewestCalls) << Named(e.output);
    EXPECT_LE(result.writeCalls, e.mostCalls) << Named(e.output);
    EXPECT_EQ(result.out, Completed(dots)) << Named(e.output);
  }
}

TEST(HeldOutput, AProgramThatStopsWritingStillGetsItsOutputOut) {
  for (Output output : {Output::kPipe, Output::kFile}) {
    e2e::Result result = e2e::RunBinary(
        HeldOutputBinary(),
        Talk(kWriteThenLoop, output, {{.awaitOut = kStarted + "H", .signal = SIGTERM}}));
    EXPECT_FALSE(result.gaveUp) << Named(output);
    EXPECT_EQ(result.out, kStarted + "H") << Named(output);
    EXPECT_EQ(result.signal, SIGTERM) << Named(output);
  }
}

TEST(HeldOutput, AnEndingSignalWritesWhatIsHeldAndEndsTheProcess) {
  // Sent once the loop has run a while, usually before the held byte is due.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    e2e::Result result = e2e::RunBinary(
        HeldOutputBinary(), Talk(kWriteThenLoop, Output::kFile,
                                 {{.awaitOut = kStarted, .awaitCpuMs = CpuMs(20), .signal = sig}}));
    EXPECT_FALSE(result.gaveUp) << sig;
    EXPECT_EQ(result.out, kStarted + "H") << sig;
    EXPECT_EQ(result.signal, sig);
  }
}

TEST(HeldOutput, AnIgnoredHangupStaysIgnored) {
  Invocation how = Talk(kWriteThenLoop, Output::kFile,
                        {{.awaitOut = kStarted, .awaitCpuMs = CpuMs(20), .signal = SIGHUP},
                         {.awaitCpuMs = CpuMs(40), .signal = SIGTERM}});
  how.ignoredSignals = {SIGHUP};
  e2e::Result result = e2e::RunBinary(HeldOutputBinary(), how);
  EXPECT_FALSE(result.gaveUp);
  EXPECT_EQ(result.out, kStarted + "H");
  EXPECT_EQ(result.signal, SIGTERM);
}

TEST(HeldOutput, NonBlockingStreamsWaitForTheirPeer) {
  // Output more than one buffer holds goes to a reader that takes small pieces, and the line
  // for `,` comes only once all of it has arrived: every byte arrives, in order, and the read
  // waits for its line.
  Invocation how = Talk(kLargeOutput + ",'", Output::kPipe,
                        {{.awaitOut = kStarted + kLargeOut, .answer = "A\n\n"}});
  how.slowReader = true;
  how.nonBlocking = true;
  e2e::Result result = e2e::RunBinary(HeldOutputBinary(), how);
  EXPECT_FALSE(result.gaveUp);
  EXPECT_EQ(result.out, Completed(kLargeOut + "65"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

}  // namespace

namespace {

// The tracer: the same console bytes and status as the interpreter, and a trace.

class TracerAgrees : public testing::TestWithParam<Case> {};

TEST_P(TracerAgrees, SameConsoleBytes) {
  Case c = GetParam();
  if (c.how.output != Output::kFile || c.name == "nesting_limit") GTEST_SKIP() << "not traced";
  c.how.args.insert(c.how.args.begin(), {"--trace-file", "trace.txt"});
  e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, c.how);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Cases, TracerAgrees, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

e2e::Result Trace(const std::string& program, std::vector<std::string> options,
                  const std::string& input = "\n") {
  Invocation how = Raw(program, input);
  how.args = std::move(options);
  how.args.insert(how.args.begin(), {"--trace-file", "trace.txt"});
  how.readBack = "trace.txt";
  return e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
}

TEST(Tracer, LinesPointIntoTheSourceFile) {
  e2e::Result result = Trace("|say|4\n|a comment\nover lines|8.\r\n/q\\1", {"--depth", "2"});
  EXPECT_EQ(result.out, Completed("Hq#"));
  EXPECT_EQ(result.file,
            "#1 @0 (1:6) prog 4 push constant  P: 48  S: -\n"
            "#2 @2 (3:13) prog . write character  P: -  S: -\n"
            "#3 @3 (4:1) prog / push command  P: -  S: 71\n"
            "#4 @5 (4:3) prog \\ command run  P: -  S: -\n"
            "#4 @5 (4:3) run 1 starts: 1 command \"q\"\n"
            "#5 @7 (tail+0) tail run 1 q quine  P: -  S: -\n"
            "#5 run 1 ends, continues @7 (tail+0)\n");
}

TEST(Tracer, NamesWhatRanNotWhatWasWrittenOverIt) {
  // The `\\` at the start of the command tail copies its first command over itself: the trace
  // and the summary name the command run that ran, and no jump that did not.
  e2e::Result result = Trace("/q/1/\\\\2/^/1/\\\\2", {"--depth", "0", "--summary"});
  EXPECT_EQ(result.out, Completed("q#"));
  EXPECT_EQ(result.file,
            "#1 @0 (1:1) prog / push command  P: -  S: ...\n"
            "#2 @2 (1:3) prog / push command  P: -  S: ...\n"
            "#3 @4 (1:5) prog / push command  P: -  S: ...\n"
            "#4 @6 (1:7) prog \\ command run  P: -  S: ...\n"
            "#4 @6 (1:7) run 1 starts: 2 commands \"\\1\"\n"
            "#5 @16 (tail+0) tail run 1 \\ command run  P: -  S: -\n"
            "#5 @16 (tail+0) run 2 starts: 1 command \"q\"\n"
            "#6 @16 (tail+0) tail run 2 q quine  P: -  S: -\n"
            "#6 run 2 ends, continues @18 (tail+2)\n"
            "#6 run 1 ends, continues @8 (1:9)\n"
            "#7 @8 (1:9) prog / push command  P: -  S: ...\n"
            "#8 @10 (1:11) prog / push command  P: -  S: ...\n"
            "#9 @12 (1:13) prog / push command  P: -  S: ...\n"
            "#10 @14 (1:15) prog \\ command run  P: -  S: ...\n"
            "#10 @14 (1:15) run 1 starts: 2 commands \"\\1\"\n"
            "#11 @16 (tail+0) tail run 1 \\ command run  P: -  S: -\n"
            "#11 @16 (tail+0) run 2 starts: 1 command \"^\"\n"
            "#12 @16 (tail+0) tail run 2 ^ jump  P: -  S: -\n"
            "#12 run 2 ends, continues @18 (tail+2)\n"
            "#12 run 1 ends, continues @16 (tail+0)\n"
            "summary: 12 steps\n"
            "  push command: 6\n"
            "  command run: 4\n"
            "  jump: 1\n"
            "  quine: 1\n"
            "  deepest primary stack: 0\n"
            "  deepest secondary stack: 3\n"
            "  deepest run nesting: 2\n");
}

TEST(Tracer, OnlyJumpsLabelsAndSummary) {
  e2e::Result result =
      Trace("01^und 00 01 02\n*lop ' +^lop", {"--only-jumps", "--labels", "--summary"});
  EXPECT_EQ(result.out, Completed(Undefined("und") + "21"));
  EXPECT_EQ(result.file,
            "labels: 1\n"
            "  lop @15 (2:1)\n"
            "#2 error: ERROR: Undefined label \"und\" requested. jumping To 0 instead.\n"
            "#2 @2 (1:3) jump to und, continues @3 (1:4)\n"
            "#19 @23 (2:9) jump to lop, continues @18 (2:4)\n"
            "summary: 25 steps\n"
            "  no-operation: 13\n"
            "  push constant: 5\n"  // the d of "und" and the space after it are one
            "  duplicate: 2\n"
            "  jump: 3\n"
            "  write number: 2\n"
            "  deepest primary stack: 4\n"
            "  deepest secondary stack: 0\n"
            "  deepest run nesting: 0\n");
}

TEST(Tracer, StepsStopAnEndlessLoop) {
  e2e::Result result = Trace("*abc01^abc", {"--steps", "100", "--summary"});
  EXPECT_EQ(result.status, 124);
  EXPECT_EQ(result.out, Line("Executing code.txt") + Line(""));
  EXPECT_NE(result.file.find("stopped after 100 steps; the next instruction is at @"),
            std::string::npos);
  EXPECT_NE(result.file.find("summary: 100 steps\n"), std::string::npos);
}

TEST(Tracer, StepsEndWithTheHeldOutputWritten) {
  e2e::Result result = Trace("48.*abc01^abc", {"--steps", "100"});
  EXPECT_EQ(result.status, 124);
  EXPECT_EQ(result.out, Line("Executing code.txt") + Line("") + "H");
}

TEST(Tracer, SecondaryOperationsGoByTheirOwnNames) {
  e2e::Result result = Trace("-12-@-x", {"--depth", "0", "--summary"});
  EXPECT_EQ(result.out, Completed(Invalid("x")));
  EXPECT_EQ(result.file,
            "#1 @0 (1:1) prog - secondary pair push  P: -  S: ...\n"
            "#2 @3 (1:4) prog - secondary rotate  P: -  S: ...\n"
            "#3 error: ERROR: -x is not a valid operand. Ignoring.\n"
            "#3 @5 (1:6) prog - invalid secondary operand  P: -  S: ...\n"
            "summary: 3 steps\n"
            "  invalid secondary operand: 1\n"
            "  secondary rotate: 1\n"
            "  secondary pair push: 1\n"
            "  deepest primary stack: 0\n"
            "  deepest secondary stack: 3\n"
            "  deepest run nesting: 0\n");
}

TEST(Tracer, StepsNameTheNextInstruction) {
  e2e::Result result = Trace("*abc01^abc", {"--steps", "10", "--only-jumps"});
  EXPECT_EQ(result.status, 124);
  EXPECT_EQ(result.file.substr(result.file.rfind("stopped")),
            "stopped after 10 steps; the next instruction is at @4 (1:5)\n");
}

TEST(Tracer, LinesAndColumnsAreAnEditorsOnes) {
  // LF, CR LF and a lone CR each end a line; a NUL is a character of its line. Columns count
  // characters decoded as UTF-8 (é and 😀 one each), a byte that is no UTF-8 counting one.
  e2e::Result result =
      Trace("48\r.\r\nq\nq|x\r|'\0q\n\xc3\xa9\xf0\x9f\x98\x80q\n\xffq"s, {"--depth", "0"});
  EXPECT_EQ(result.out, Completed("Hq#q#0q#q#q#"));
  EXPECT_EQ(result.file,
            "#1 @0 (1:1) prog 4 push constant  P: ...  S: -\n"
            "#2 @2 (2:1) prog . write character  P: -  S: -\n"
            "#3 @3 (3:1) prog q quine  P: -  S: -\n"
            "#4 @4 (4:1) prog q quine  P: -  S: -\n"
            "#5 @5 (5:2) prog ' write number  P: -  S: -\n"
            "#6 @6 (5:4) prog q quine  P: -  S: -\n"
            "#7 @7 (6:1) prog \\xe3 no-operation  P: -  S: -\n"
            "#8 @8 (6:1) prog \\xa9 no-operation  P: -  S: -\n"
            "#9 @9 (6:2) prog \\xf0 no-operation  P: -  S: -\n"
            "#10 @10 (6:2) prog \\x9f no-operation  P: -  S: -\n"
            "#11 @11 (6:2) prog \\x98 no-operation  P: -  S: -\n"
            "#12 @12 (6:2) prog \\x80 no-operation  P: -  S: -\n"
            "#13 @13 (6:3) prog q quine  P: -  S: -\n"
            "#14 @14 (7:1) prog \\xff no-operation  P: -  S: -\n"
            "#15 @15 (7:2) prog q quine  P: -  S: -\n");
}

TEST(Tracer, ATraceThatCannotBeWrittenIsReported) {
  for (const std::string path : {"/dev/full", "no-such-directory/trace.txt"}) {
    Invocation how = Program("48.");
    how.args = {"--trace-file", path};
    e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
    EXPECT_EQ(result.status, 1) << path;
    EXPECT_NE(result.err.find("stackrun-trace: cannot write the trace to " + path),
              std::string::npos)
        << result.err;
  }
}

TEST(Tracer, ALostTraceOnStandardErrorEndsTheRun) {
  // An endless loop, traced to a standard error that refuses, is closed or whose reader has
  // gone (after 2>&1, as for a pager): the run ends by itself, without its closing lines.
  struct Lost {
    const char* name;
    bool full;
    bool closed;
    Output output;
  };
  for (const Lost& lost :
       {Lost{"full", true, false, Output::kFile}, Lost{"closed", false, true, Output::kFile},
        Lost{"reader gone", false, false, Output::kReaderGoesAway}}) {
    Invocation how = Program("*abc01^abc");
    how.errorFull = lost.full;
    how.closeError = lost.closed;
    how.output = lost.output;
    how.errorToOutput = lost.output == Output::kReaderGoesAway;
    e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how, 20);
    EXPECT_EQ(result.signal, 0) << lost.name;
    EXPECT_EQ(result.status, 1) << lost.name;
    if (lost.output == Output::kFile) {
      EXPECT_EQ(result.out, kStarted) << lost.name;
    }
  }
}

TEST(Tracer, AnEndingSignalWritesTheHeldTrace) {
  // The newest lines, which show where a runaway loop was, are the ones held: the trace ends
  // with a whole line of the loop.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    Invocation how = Talk(kWriteThenLoop, Output::kFile,
                          {{.awaitOut = kStarted, .awaitCpuMs = CpuMs(20), .signal = sig}});
    how.args = {"--trace-file", "trace.txt", "--only-jumps"};
    how.readBack = "trace.txt";
    e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
    EXPECT_FALSE(result.gaveUp) << sig;
    EXPECT_EQ(result.signal, sig);
    EXPECT_EQ(result.out, kStarted + "H") << sig;
    const std::string& trace = result.file;
    ASSERT_TRUE(trace.size() > 1 && trace.back() == '\n') << sig;
    const std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
    EXPECT_TRUE(last.starts_with("#") &&
                last.ends_with(" @9 (1:10) jump to abc, continues @6 (1:7)\n"))
        << sig << ": " << last;
  }
}

TEST(Tracer, AClosedStandardOutputIsNoTraceFile) {
  // The trace file must not take descriptor 1, or the interpreter's lines would land in the
  // trace: the run fails at its first line, as stackrun's does, and the trace holds the labels.
  Invocation how = WithOutput(Program("*lop48."), Output::kClosed);
  how.args = {"--trace-file", "trace.txt", "--labels"};
  how.readBack = "trace.txt";
  e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
  EXPECT_EQ(result.err, kWriteError);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.file, "labels: 1\n  lop @0 (1:1)\n");
}

TEST(Tracer, TheProgramFileIsNeverTheTrace) {
  // A forgotten path leaves --trace-file holding the program's name; the program file as its
  // own trace is refused. Either way the program is unchanged.
  struct Refusal {
    std::string file;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  const std::string itself = "stackrun-trace: cannot write the trace to ";
  for (const Refusal& r : std::vector<Refusal>{
           {"prog.txt", {"--trace-file", "prog.txt"}, Line("Could not load code.txt") + ">", "", 0},
           {"code.txt",
            {"--trace-file", "code.txt"},
            "",
            itself + "code.txt: it is the program file\n",
            1},
           {"prog.txt",
            {"--trace-file", "./prog.txt", "prog.txt"},
            "",
            itself + "./prog.txt: it is the program file\n",
            1},
       }) {
    Invocation how = WithArgs(Program("48."), r.file, r.args);
    how.readBack = r.file;
    e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
    EXPECT_EQ(result.out, r.out) << r.args[1];
    EXPECT_EQ(result.err, r.err) << r.args[1];
    EXPECT_EQ(result.status, r.status) << r.args[1];
    EXPECT_EQ(result.file, "48.") << r.args[1];
  }
}

TEST(Tracer, TheFileOfStandardOutputIsNeverTheTrace) {
  // The harness sends standard output to the file "stdout": as the trace it would be emptied
  // and written into.
  Invocation how = Program("48.");
  how.args = {"--trace-file", "stdout"};
  e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "stackrun-trace: cannot write the trace to stdout: it is the file standard output "
            "goes to\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Tracer, ATerminalShowsTheTraceBeforeARead) {
  // Trace and output share the terminal; what ran before the `,` shows while it waits.
  Invocation how =
      Talk("48.,", Output::kTerminal,
           {{.awaitOut = kStarted + "#1 @0 (1:1) prog 4 push constant  P: 48  S: -\n"
                                    "H#2 @2 (1:3) prog . write character  P: -  S: -\n",
             .answer = "a\n\n"}});
  how.errorToOutput = true;
  e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
  EXPECT_FALSE(result.gaveUp);
  EXPECT_EQ(result.status, 0);
}

TEST(Tracer, OptionErrorsGiveTheUsageLine) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--bogus", "x.txt"},
                                             {"--steps", "many", "x.txt"},
                                             {"--steps", "99999999999999999999999", "x.txt"},
                                             {"--depth"},
                                             {"--trace-file"}}) {
    Invocation how = Program("");
    how.args = args;
    e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
    EXPECT_EQ(result.status, 2) << args[0];
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("\nusage: stackrun-trace "), std::string::npos) << result.err;
  }
  Invocation help = Program("");
  help.args = {"--help"};
  EXPECT_EQ(e2e::RunBinary(STACKRUN_TRACE_BINARY, help).out.rfind("usage: stackrun-trace ", 0), 0u);
  help.args = {"--version"};
  EXPECT_EQ(e2e::RunBinary(STACKRUN_TRACE_BINARY, help).out, "stackrun-trace 0.1.0\n");
}

// Limits: inputs too large to keep in the table.

TEST(Limits, SourceOfHundredsOfMegabytesLoads) {
  std::string chunk;
  while (chunk.size() < (1 << 20)) {
    chunk += "_ Xy\r\n _\n\rZ\0"s;
    chunk += "|Comment With UPPER case\nand\r\nline ends ^abc|";
  }
  Invocation how;
  for (int i = 0; i < 300; ++i) how.program += chunk;
  how.program += "48.";
  how.input = "\n";
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, how, 600);
  EXPECT_EQ(result.out, Completed("H"));
  EXPECT_EQ(result.status, 0);
}

#ifndef STACKRUN_SANITIZED  // the sanitizers reserve more address space than the limit allows
TEST(Limits, AnEndlessInputLineKeepsMemoryBounded) {
  // 300 MB of one line under a 100 MB address space: `,` keeps only the first byte.
  Invocation how = Program(",'");
  how.inputRepeat = 300u << 20;
  how.inputRepeatByte = 'x';
  how.input = "\n\n";  // the end of that line, and the Enter for the prompt
  how.limits = "-v 100000";
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, how, 600);
  EXPECT_EQ(result.out, Completed("120"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
}

TEST(Limits, OutputHeldWhenMemoryRunsOutIsWritten) {
  Invocation how = Program("48.*abc01+^abc");
  how.limits = "-v 100000";
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, how);
  EXPECT_EQ(result.out, Line("Executing code.txt") + Line("") + "H");
  EXPECT_EQ(result.err, "Error: out of memory");
  EXPECT_EQ(result.status, 255);
}

TEST(Limits, TheTraceSaysWhenMemoryRanOut) {
  // Two thousand bytes pushed per jump: a trace of jumps stays small.
  Invocation how = Program("*abc" + Repeat("01", 2000) + "01^abc");
  how.limits = "-v 100000";
  how.args = {"--trace-file", "trace.txt", "--only-jumps", "--summary"};
  how.readBack = "trace.txt";
  e2e::Result result = e2e::RunBinary(STACKRUN_TRACE_BINARY, how);
  EXPECT_EQ(result.err, "Error: out of memory");
  EXPECT_EQ(result.status, 255);
  const size_t stopped = result.file.find(" steps: out of memory\nsummary: ");
  ASSERT_NE(stopped, std::string::npos) << result.file.substr(result.file.size() - 300);
  EXPECT_NE(result.file.find("\n  deepest run nesting: 0\n", stopped), std::string::npos);
}

TEST(Limits, EndlessPushingRunsOutOfMemory) {
  Invocation how = Program("*abc01+^abc");
  how.limits = "-v 100000";
  e2e::Result result = e2e::RunBinary(STACKRUN_BINARY, how);
  EXPECT_EQ(result.out, Line("Executing code.txt") + Line(""));
  EXPECT_EQ(result.err, "Error: out of memory");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.signal, 0);
}
#endif

}  // namespace
