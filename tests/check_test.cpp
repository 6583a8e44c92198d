// stackrun-check end to end: the findings in the form compilers use, and its exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_harness.h"

namespace {

using e2e::Invocation;
using e2e::Output;

using e2e::ReadFile;

// Runs the checker binary through the harness. It stores the program text under the name in `file`
// and passes `args` unchanged. That means the file named on the command line can differ from the
// stored one, or be "-". `args` is taken by value so it can be moved into the invocation.
e2e::Result Check(const std::string& program, std::vector<std::string> args,
                  const std::string& file = "prog.srun") {
  Invocation how;
  how.program = program;
  how.file = file;
  how.args = std::move(args);
  return e2e::RunBinary(STACKRUN_CHECK_BINARY, how);
}

TEST(Check, OneFaultOfEachKind) {
  // The fixture's text is stored under its own name and named as the only argument, so every
  // report line starts with "faults.srun:".
  e2e::Result result =
      Check(ReadFile(STACKRUN_FIXTURES "/faults.srun"), {"faults.srun"}, "faults.srun");
  // Kept apart only for length. The message quotes what the run itself prints, and the column
  // where the run then continues.
  const std::string undefined =
      "no label \"tpo\" is defined: when this jump is taken, the run writes \"ERROR: Undefined "
      "label \"tpo\" requested. jumping To 0 instead.\" and continues at the fourth character "
      "of the program, at 2:4";
  // Each finding is "file:line:column: severity: message [code]", ordered by position. The note at
  // 2:1 comes right after the duplicate-label warning it belongs to, even though its position is
  // earlier.
  EXPECT_EQ(
      result.out,
      "faults.srun:2:15: warning: " + undefined +
          " [undefined-label]\n"
          "faults.srun:3:1: warning: label \"top\" is defined again: this definition never counts, "
          "jumps continue after the first one, at 2:1 [duplicate-label]\n"
          "faults.srun:2:1: note: the definition of \"top\" that counts\n"
          "faults.srun:3:7: information: no jump in the program and no command run names label "
          "\"one\" "
          "[unused-label]\n"
          "faults.srun:4:1: information: push constant \"48\" continues on the next line: lines "
          "are "
          "joined, so its characters are read as one instruction [split-instruction]\n"
          "faults.srun:5:4: warning: \"-x\" is no secondary operation: the run writes \"ERROR: -x "
          "is not a valid operand. Ignoring.\" and continues after the \"x\" [invalid-operand]\n"
          "faults.srun:5:7: warning: the count \"z\" of the block swap is no hex digit and counts "
          "as 0, so it changes nothing [count-not-hex]\n"
          "faults.srun:5:10: warning: the constant's second character \"_\" is no hex digit and "
          "counts as 0: \"7_\" pushes 0x70 (112), and the \"_\" is not executed "
          "[constant-digit-not-hex]\n"
          "faults.srun:6:2: warning: the label pass takes \"*two\" as a definition of \"two\" and "
          "makes it \"____\" before the run, so the push command before it reads \"_\" as its "
          "operand [definition-in-operand]\n"
          "faults.srun:7:1: information: push constant \"48\" continues after a comment: comments "
          "are dropped, so its characters are read as one instruction [split-instruction]\n"
          "faults.srun:8:1: warning: a \"*\" in the last three characters of the program defines "
          "no label: it does nothing, and the characters after it run as instructions "
          "[label-mark-defines-nothing]\n"
          "faults.srun:8:2: warning: push constant reads 1 byte past the end of the program, from "
          "the command area: zero bytes when the run starts, or what command runs left there "
          "[operands-past-end]\n"
          "faults.srun:9:1: warning: this comment is never closed: everything after its \"|\" is "
          "dropped, and the run first writes \"ERROR: Unclosed comment in file. Ignoring.\" "
          "[unclosed-comment]\n");
  // Findings of any severity go only to standard output.
  EXPECT_EQ(result.err, "");
  // Status 1 means the files were read and findings were reported. Compare 0 for the examples and
  // 2 for usage or read errors.
  EXPECT_EQ(result.status, 1);
}

TEST(Check, ExamplesHaveNoWarnings) {
  // The example programs may still draw information findings. The test only requires that none is
  // a warning and that the status is 0.
  for (const char* name : {"hello", "echo", "countdown", "runs", "swaps"}) {
    const std::string file = std::string(name) + ".txt";
    e2e::Result result = Check(ReadFile(STACKRUN_EXAMPLES "/" + file), {file}, file);
    EXPECT_EQ(result.status, 0) << result.out;
    // The whole report is streamed on failure, so the unexpected warning is visible.
    EXPECT_EQ(result.out.find(": warning: "), std::string::npos) << result.out;
  }
}

TEST(Check, Json) {
  e2e::Result result = Check("*abc\n01^abc\n\xc3\xa9-x", {"--format=json", "prog.srun"});
  // Each file gives one JSON object on one line. Quotes in the message are escaped, and "related"
  // is an empty array when there is no note.
  EXPECT_EQ(result.out,
            "{\"file\":\"prog.srun\",\"findings\":[{\"code\":\"invalid-operand\",\"severity\":"
            "\"warning\",\"message\":\"\\\"-x\\\" is no secondary operation: the run writes "
            "\\\"ERROR: -x is not a valid operand. Ignoring.\\\" and continues after the "
            "\\\"x\\\"\",\"range\":{\"line\":3,\"column\":2,\"endLine\":3,\"endColumn\":4},"
            "\"related\":[]}]}\n");
  EXPECT_EQ(result.status, 1);
}

// Each row runs against the same one-line program "-x". Nothing reaches standard output unless a
// file is actually checked.
TEST(Check, UsageErrorsAndUnreadableFiles) {
  struct Row {
    std::vector<std::string> args;
    std::string out, err;
  };
  // Usage text ends every error about options, after the specific message.
  const std::string usage =
      "usage: stackrun-check [--format=text|json] [--disable=CODE[,CODE]...] FILE...\n";
  // Only an unknown --disable code also lists the valid codes. Matching is exact and
  // case-sensitive, and an empty value is rejected.
  const std::string codes =
      "stackrun-check: the codes are undefined-label, duplicate-label, unused-label, "
      "unclosed-comment, invalid-operand, split-instruction, operands-past-end, "
      "label-mark-defines-nothing, count-not-hex, constant-digit-not-hex, "
      "definition-in-operand, undefined-call\n";
  for (const Row& row : std::vector<Row>{
           {{}, "", "stackrun-check: no program file given\n" + usage},
           {{"--format=xml", "prog.srun"},
            "",
            "stackrun-check: unknown option --format=xml\n" + usage},
           {{"--format", "xml", "prog.srun"},
            "",
            "stackrun-check: unknown option --format xml\n" + usage},
           {{"prog.srun", "--format"}, "", "stackrun-check: --format needs a value\n" + usage},
           // An unknown code among known ones, an empty one, and a code in another case.
           {{"--disable=invalid-operand,bogus", "prog.srun"},
            "",
            "stackrun-check: unknown code \"bogus\" in --disable\n" + codes + usage},
           {{"--disable", "", "prog.srun"},
            "",
            "stackrun-check: unknown code \"\" in --disable\n" + codes + usage},
           {{"--disable=Invalid-Operand", "prog.srun"},
            "",
            "stackrun-check: unknown code \"Invalid-Operand\" in --disable\n" + codes + usage},
           {{"prog.srun", "--disable"}, "", "stackrun-check: --disable needs a value\n" + usage},
           // The other files are still checked.
           {{"missing.srun", "prog.srun", "."},
            "prog.srun:1:1: warning: \"-x\" is no secondary operation: the run writes \"ERROR: "
            "-x is not a valid operand. Ignoring.\" and continues after the \"x\" "
            "[invalid-operand]\n",
            "stackrun-check: missing.srun: No such file or directory\n"
            "stackrun-check: .: Is a directory\n"}}) {
    // The program file is always stored as prog.srun, so "missing.srun" does not exist and "." is
    // a directory.
    e2e::Result result = Check("-x", row.args);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    // Status 2 wins even in the last row, where prog.srun is checked and draws a warning that
    // alone would give 1.
    EXPECT_EQ(result.status, 2);
  }
}

TEST(Check, VersionIsTheOtherToolsVersion) {
  Invocation how;
  how.args = {"--version"};
  // The trace tool's version line is the reference. Its text after "stackrun-trace " is whatever
  // that binary reports.
  const std::string trace = e2e::RunBinary(STACKRUN_TRACE_BINARY, how).out;
  const std::string prefix = "stackrun-trace ";
  // rfind(prefix, 0) == 0 is a starts-with test. It is an ASSERT because substr below needs the
  // prefix to be there.
  ASSERT_EQ(trace.rfind(prefix, 0), 0u) << trace;
  const e2e::Result result = e2e::RunBinary(STACKRUN_CHECK_BINARY, how);
  // The remainder, including its line end, must be identical, so the two tools report the same
  // version.
  EXPECT_EQ(result.out, "stackrun-check " + trace.substr(prefix.size()));
  EXPECT_EQ(result.status, 0);
}

TEST(Check, HelpDescribesEveryOptionAndCode) {
  // Help is written to standard output with status 0. Only the listed phrases are required, not
  // the exact text.
  const e2e::Result result = Check("", {"--help"});
  EXPECT_EQ(result.status, 0);
  for (const char* part :
       {"usage: stackrun-check ", "--format=text|json", "--format text|json", "--disable=CODE",
        "--disable CODE", "--version", "standard input, reported as <stdin>", "undefined-label",
        "definition-in-operand", "Exit status: "}) {
    EXPECT_NE(result.out.find(part), std::string::npos) << part << " in:\n" << result.out;
  }
}

TEST(Check, FormatTakesItsValueEitherWay) {
  const e2e::Result joined = Check("-x", {"--format=json", "prog.srun"});
  // With json chosen, the report must start with the file object and a finding, since "-x" draws
  // invalid-operand.
  EXPECT_EQ(joined.out.rfind("{\"file\":\"prog.srun\",\"findings\":[{\"code\":", 0), 0u)
      << joined.out;
  EXPECT_EQ(Check("-x", {"--format", "json", "prog.srun"}).out, joined.out);
  // When --format is given twice, the later value counts. The output must equal the default text
  // report.
  const e2e::Result text = Check("-x", {"--format=json", "--format", "text", "prog.srun"});
  EXPECT_EQ(text.out, Check("-x", {"prog.srun"}).out);
  EXPECT_EQ(text.out.rfind("prog.srun:1:1: warning: ", 0), 0u) << text.out;
}

TEST(Check, StandardInputIsTheFileNamedDash) {
  // The program file holds something else: only standard input is read for "-".
  Invocation how;
  // This stored file would draw an undefined-label finding. The first run names only "-", so none
  // appears there.
  how.program = "01^abc";
  how.file = "prog.srun";
  // Standard input's second line ":z" gives count-not-hex at 2:1, the first finding in the JSON
  // report.
  how.input = "_\n:z";
  how.args = {"-", "--format", "json"};
  const e2e::Result json = e2e::RunBinary(STACKRUN_CHECK_BINARY, how);
  EXPECT_EQ(json.out.rfind("{\"file\":\"<stdin>\",\"findings\":[{\"code\":\"count-not-hex\"", 0),
            0u)
      << json.out;
  EXPECT_EQ(json.status, 1);
  // Files are reported in argument order. The prog.srun finding at position 0 comes before the
  // <stdin> one, which starts after a newline.
  how.args = {"prog.srun", "-"};
  const e2e::Result text = e2e::RunBinary(STACKRUN_CHECK_BINARY, how);
  EXPECT_EQ(text.out.find("prog.srun:1:3: warning: no label \"abc\""), 0u) << text.out;
  EXPECT_NE(text.out.find("\n<stdin>:2:1: warning: the count \"z\""), std::string::npos)
      << text.out;
  EXPECT_EQ(text.err, "");
}

TEST(Check, DisabledCodesAreLeftOutAndNotCounted) {
  // A program that ends with a jump whose name the command area gives on purpose, and a
  // block swap by a count that is no digit.
  const std::string program = ":z 00^";
  const std::string swap =
      "prog.srun:1:1: warning: the count \"z\" of the block swap is no hex digit and counts as "
      "0, so it changes nothing [count-not-hex]\n";
  const std::string pastEnd =
      "prog.srun:1:6: warning: jump reads 3 bytes past the end of the program, from the "
      "command area: zero bytes when the run starts, or what command runs left there "
      "[operands-past-end]\n";
  struct Row {
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  // Codes can be disabled joined or separated, in one list or across repeated options. Once no
  // finding is left the status falls to 0, and JSON shows an empty findings array.
  for (const Row& row : std::vector<Row>{
           {{"prog.srun"}, swap + pastEnd, 1},
           {{"--disable=operands-past-end", "prog.srun"}, swap, 1},
           {{"--disable", "count-not-hex", "prog.srun"}, pastEnd, 1},
           {{"--disable=count-not-hex,operands-past-end", "prog.srun"}, "", 0},
           {{"--disable=count-not-hex", "--disable", "operands-past-end", "prog.srun"}, "", 0},
           {{"--format=json", "--disable=count-not-hex,operands-past-end", "prog.srun"},
            "{\"file\":\"prog.srun\",\"findings\":[]}\n",
            0},
       }) {
    const e2e::Result result = Check(program, row.args);
    // The first argument tells the rows apart in a failure message.
    EXPECT_EQ(result.out, row.out) << row.args[0];
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, row.status) << row.args[0];
  }
}

TEST(Check, AReportThatCannotBeWrittenIsNoCleanCheck) {
  Invocation how;
  how.program = "-x";
  how.file = "prog.srun";
  how.args = {"prog.srun"};
  // Output::kFull makes writing the report fail with the no-space error shown below.
  how.output = Output::kFull;
  e2e::Result result = e2e::RunBinary(STACKRUN_CHECK_BINARY, how);
  // The failed report is itself an error. The status is 2, not the 1 that the "-x" finding would
  // give.
  EXPECT_EQ(result.err, "stackrun-check: cannot write the report: No space left on device\n");
  EXPECT_EQ(result.status, 2);
}

#ifndef STACKRUN_SANITIZED  // the sanitizers reserve more address space than the limit allows
TEST(Check, MemoryRunningOutIsReportedAndTheOtherFilesChecked) {
  // A source as large as the whole address space allowed cannot even be read.
  Invocation how;
  // 120u << 20 is 125,829,120 newline bytes, about 120 MiB.
  how.program = std::string(120u << 20, '\n');
  how.file = "huge.srun";
  // The same file is named twice. After the first read runs out of memory the second is still
  // tried, so the message appears twice.
  how.args = {"huge.srun", "huge.srun"};
  // Read as ulimit -v, the value is in kibibytes: 100000 KiB is about 98 MiB, below the 120 MiB
  // source.
  how.limits = "-v 100000";
  e2e::Result result = e2e::RunBinary(STACKRUN_CHECK_BINARY, how);
  EXPECT_EQ(result.err,
            "stackrun-check: huge.srun: out of memory\nstackrun-check: huge.srun: out of memory\n");
  // The checker must end by its own exit, not be killed by a signal such as the abort of an
  // uncaught allocation failure.
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 2);
}
#endif

}  // namespace
