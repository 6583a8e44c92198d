#pragma once

#include <cstdint>
#include <string_view>

namespace stackrun {

/// The kinds of the interpreter's error lines, the texts below that start with "ERROR: ".
enum class ErrorKind : uint8_t {
  kUnclosedComment,  ///< written while loading, before the run
  kUndefinedLabel,
  kInvalidOperand,
  kSwapRefused,
  kTooDeep,
};

/// The interpreter's own lines, each written with PrintLine.
inline constexpr std::string_view kCouldNotLoad = "Could not load ";
inline constexpr std::string_view kUnclosedComment = "ERROR: Unclosed comment in file. Ignoring.";
inline constexpr std::string_view kExecuting = "Executing ";
inline constexpr std::string_view kExecutionComplete = "Execution complete.";
inline constexpr std::string_view kPrompt = ">";
/// The undefined-label line is kUndefinedLabelBefore, the three name bytes, kUndefinedLabelAfter.
inline constexpr std::string_view kUndefinedLabelBefore = "ERROR: Undefined label \"";
inline constexpr std::string_view kUndefinedLabelAfter = "\" requested. jumping To 0 instead.";
/// The invalid-operand line is kInvalidOperandBefore, the byte after `-`, kInvalidOperandAfter.
inline constexpr std::string_view kInvalidOperandBefore = "ERROR: -";
inline constexpr std::string_view kInvalidOperandAfter = " is not a valid operand. Ignoring.";
/// A refused block swap writes an empty line and then this one.
inline constexpr std::string_view kSwapTooLarge =
    "ERROR: Attempt to swap more bytes than exist on the stack. Ignoring.";
inline constexpr std::string_view kRunsNestedTooDeeply =
    "ERROR: Command runs nested too deeply. Ignoring.";

}  // namespace stackrun
