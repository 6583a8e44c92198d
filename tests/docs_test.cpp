// The instruction table of docs/language.md is the instruction list's own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "interp/instructions.h"

namespace stackrun {
namespace {

constexpr std::string_view kStart =
    "<!-- The table below is written from src/interp/instructions.h; tests/docs_test.cpp "
    "checks it. -->\n";
constexpr std::string_view kEnd = "<!-- end of the instruction table -->\n";

/// The table as the instruction list gives it: every instruction and secondary operation.
std::string InstructionTable() {
  std::string table =
      "| Source | Name | Stack | What it does |\n"
      "|---|---|---|---|\n";
  for (int op = kFirstInstruction; op < kFirstPrepared; ++op) {
    if (op == kOpSecondaryPrefix) continue;  // its operations have rows of their own
    const Op o = static_cast<Op>(op);
    table += "| `" + std::string(OpForm(o)) + "` | " + std::string(OpName(o)) + " | " +
             std::string(OpEffect(o)) + " | " + std::string(OpSummary(o)) + " |\n";
  }
  return table;
}

TEST(Docs, InstructionTableIsTheInstructionList) {
  std::ifstream file(STACKRUN_DOCS "/language.md", std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  const std::string text = contents.str();
  const size_t start = text.find(kStart);
  const size_t end = text.find(kEnd);
  ASSERT_NE(start, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const size_t body = start + kStart.size();
  EXPECT_EQ(text.substr(body, end - body), InstructionTable())
      << "docs/language.md should hold between its markers:\n"
      << InstructionTable();
}

}  // namespace
}  // namespace stackrun
