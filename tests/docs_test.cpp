// The instruction table of docs/language.md is the instruction list's own, and the pictures of
// docs/pictures/ are what runs of their programs draw.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "interp/instructions.h"
#include "pictures.h"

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

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream contents;
  contents << file.rdbuf();
  return contents.str();
}

TEST(DocsPictures, AreWhatTheRunsDraw) {
  const std::filesystem::path folder = std::filesystem::path(STACKRUN_DOCS) / "pictures";
  std::set<std::string> drawn;
  for (const pictures::Picture& picture : pictures::MachinePictures()) {
    SCOPED_TRACE(picture.file + " (make pictures draws them anew)");
    drawn.insert(picture.file);
    EXPECT_EQ(Contents(folder / picture.file), picture.svg);
    // Pictures the page shows hold shapes and text only.
    for (const char* word : {"<script", "<style", "href", "<foreignObject"}) {
      EXPECT_EQ(picture.svg.find(word), std::string::npos) << word;
    }
    EXPECT_FALSE(std::regex_search(picture.svg, std::regex(" on[a-z]+=")));
  }
  std::set<std::string> committed;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    committed.insert(entry.path().filename().string());
  }
  EXPECT_EQ(committed, drawn) << "docs/pictures/ should hold the drawn pictures and no others";
}

}  // namespace
}  // namespace stackrun
