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

e2e::Result Check(const std::string& program, std::vector<std::string> args,
                  const std::string& file = "prog.srun") {
  Invocation how;
  how.program = program;
  how.file = file;
  how.args = std::move(args);
  return e2e::RunBinary(STACKRUN_CHECK_BINARY, how);
}

TEST(Check, OneFaultOfEachKind) {
  e2e::Result result =
      Check(ReadFile(STACKRUN_FIXTURES "/faults.srun"), {"faults.srun"}, "faults.srun");
  const std::string undefined =
      "no label \"tpo\" is defined: when this jump is taken, the run writes \"ERROR: Undefined "
      "label \"tpo\" requested. jumping To 0 instead.\" and continues at the fourth character "
      "of the program, at 2:4";
  EXPECT_EQ(
      result.out,
      "faults.srun:2:15: warning: " + undefined +
          " [undefined-label]\n"
          "faults.srun:3:1: warning: label \"top\" is defined again: this definition never counts, "
          "jumps continue after the first one, at 2:1 [duplicate-label]\n"
          "faults.srun:2:1: note: the definition of \"top\" that counts\n"
          "faults.srun:3:7: information: no jump in the program and no command run names label \"one\" "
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
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
}

TEST(Check, ExamplesHaveNoWarnings) {
  for (const char* name : {"hello", "echo", "countdown", "runs", "swaps"}) {
    const std::string file = std::string(name) + ".txt";
    e2e::Result result = Check(ReadFile(STACKRUN_EXAMPLES "/" + file), {file}, file);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out.find(": warning: "), std::string::npos) << result.out;
  }
}

TEST(Check, Json) {
  e2e::Result result = Check("*abc\n01^abc\n\xc3\xa9-x", {"--format=json", "prog.srun"});
  EXPECT_EQ(result.out,
            "{\"file\":\"prog.srun\",\"findings\":[{\"code\":\"invalid-operand\",\"severity\":"
            "\"warning\",\"message\":\"\\\"-x\\\" is no secondary operation: the run writes "
            "\\\"ERROR: -x is not a valid operand. Ignoring.\\\" and continues after the "
            "\\\"x\\\"\",\"range\":{\"line\":3,\"column\":2,\"endLine\":3,\"endColumn\":4},"
            "\"related\":[]}]}\n");
  EXPECT_EQ(result.status, 1);
}

TEST(Check, UsageErrorsAndUnreadableFiles) {
  struct Row {
    std::vector<std::string> args;
    std::string out, err;
  };
  const std::string usage =
      "usage: stackrun-check [--format=text|json] FILE...\n"
      "Reports, for each program FILE, what its run will do that may not be meant: jumps to\n"
      "undefined labels, labels defined twice, unclosed comments, invalid operands and more.\n"
      "Exit status: 0 without warnings, 1 with warnings, 2 on a usage error, an unreadable file\n"
      "or memory running out.\n";
  for (const Row& row : std::vector<Row>{
           {{}, "", "stackrun-check: no program file given\n" + usage},
           {{"--format=xml", "prog.srun"},
            "",
            "stackrun-check: unknown option --format=xml\n" + usage},
           // The other files are still checked.
           {{"missing.srun", "prog.srun", "."},
            "prog.srun:1:1: warning: \"-x\" is no secondary operation: the run writes \"ERROR: "
            "-x is not a valid operand. Ignoring.\" and continues after the \"x\" "
            "[invalid-operand]\n",
            "stackrun-check: missing.srun: No such file or directory\n"
            "stackrun-check: .: Is a directory\n"}}) {
    e2e::Result result = Check("-x", row.args);
    EXPECT_EQ(result.out, row.out);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.status, 2);
  }
}

TEST(Check, AReportThatCannotBeWrittenIsNoCleanCheck) {
  Invocation how;
  how.program = "-x";
  how.file = "prog.srun";
  how.args = {"prog.srun"};
  how.output = Output::kFull;
  e2e::Result result = e2e::RunBinary(STACKRUN_CHECK_BINARY, how);
  EXPECT_EQ(result.err, "stackrun-check: cannot write the report: No space left on device\n");
  EXPECT_EQ(result.status, 2);
}

#ifndef STACKRUN_SANITIZED  // the sanitizers reserve more address space than the limit allows
TEST(Check, MemoryRunningOutIsReportedAndTheOtherFilesChecked) {
  // A source as large as the whole address space allowed cannot even be read.
  Invocation how;
  how.program = std::string(120u << 20, '\n');
  how.file = "huge.srun";
  how.args = {"huge.srun", "huge.srun"};
  how.limits = "-v 100000";
  e2e::Result result = e2e::RunBinary(STACKRUN_CHECK_BINARY, how);
  EXPECT_EQ(result.err,
            "stackrun-check: huge.srun: out of memory\nstackrun-check: huge.srun: out of memory\n");
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.status, 2);
}
#endif

}  // namespace
