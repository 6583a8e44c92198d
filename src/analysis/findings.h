#pragma once

// The texts of the findings, each written once.

#include <cstdint>
#include <string>
#include <string_view>

#include "interp/instructions.h"
#include "machine/label_table.h"

namespace stackrun::analysis {

/// Text as the interpreter writes it in its own lines: each byte the character of that code,
/// encoded as UTF-8.
std::string Latin1(std::string_view bytes);
/// A program byte in a message: itself when printable, otherwise \xNN.
std::string Shown(uint8_t byte);

std::string UnclosedCommentMessage();
std::string DuplicateLabelMessage(LabelName name, const std::string& counting);
std::string CountingDefinitionNote(LabelName name);
std::string UnusedLabelMessage(LabelName name);
/// What a command run executes, for messages and hovers: its commands, or that there are none.
std::string CommandsText(std::string_view commands);
/// |landing| is where the run continues (line:column), empty when that is past the end.
std::string UndefinedLabelMessage(LabelName name, const std::string& landing);
/// A command run whose |commands| jump to |name|, which no definition names.
std::string UndefinedCallMessage(LabelName name, std::string_view commands,
                                 const std::string& landing);
std::string InvalidOperandMessage(uint8_t operand);
std::string SplitMessage(std::string_view what, std::string_view bytes, bool lineEnd, bool comment);
std::string PastEndMessage(std::string_view what, int64_t bytes);
std::string LabelMarkMessage();
std::string CountMessage(Op op, uint8_t count);
std::string ConstantDigitMessage(uint8_t digit, uint8_t second);
std::string DefinitionInOperandMessage(LabelName name, std::string_view what);

}  // namespace stackrun::analysis
