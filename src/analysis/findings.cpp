/*
 * Builds the user-facing text of each finding from small pieces joined by Cat. Finding codes and
 * severities come from a table generated from the STACKRUN_FINDINGS list. Label names and program
 * bytes are shown through Shown, so unprintable bytes stay readable in messages. Quotes of what
 * the interpreter itself writes go through Latin1 instead, so they match its output byte for byte.
 */
#include "analysis/findings.h"

#include <initializer_list>

#include "analysis/analysis.h"
#include "console/console.h"
#include "interp/messages.h"
#include "machine/text.h"

namespace stackrun::analysis {

namespace {

// One row per STACKRUN_FINDINGS entry, in list order; FindingCode and FindingSeverity index it by
// the kind's integer value.
struct KindRow {
  std::string_view code;
  Severity severity;
};

constexpr KindRow kKinds[] = {
#define STACKRUN_FINDING_ROW(Name, code, severity) {code, Severity::severity},
    STACKRUN_FINDINGS(STACKRUN_FINDING_ROW)
#undef STACKRUN_FINDING_ROW
};

std::string Quoted(std::string_view text) { return Cat({"\"", text, "\""}); }

// The three name bytes are taken lowest first: bits 0–7 give the first character, 8–15 the second,
// 16–23 the third.
std::string Name(LabelName name) {
  return Shown(static_cast<uint8_t>(name)) + Shown(static_cast<uint8_t>(name >> 8)) +
         Shown(static_cast<uint8_t>(name >> 16));
}

// Only the low byte of |value| reaches HexNumber.
std::string Hex(unsigned value) { return HexNumber(static_cast<uint8_t>(value)); }

}  // namespace

std::string_view FindingCode(FindingKind kind) { return kKinds[static_cast<int>(kind)].code; }
Severity FindingSeverity(FindingKind kind) { return kKinds[static_cast<int>(kind)].severity; }
// Any severity other than kWarning reads as "information".
std::string_view SeverityName(Severity severity) {
  return severity == Severity::kWarning ? "warning" : "information";
}

// Raw name bytes, unlike Name, which escapes unprintable ones for display.
std::string NameText(LabelName name) { return LabelNameBytes(name); }

std::string Latin1(std::string_view bytes) {
  std::string text;
  AppendUtf8(text, bytes);
  return text;
}

// Printable means 0x20 through 0x7E; 0x7F and every byte from 0x80 up are passed to ShownByte as
// unprintable.
std::string Shown(uint8_t byte) {
  return ShownByte(byte, [](uint8_t b) { return b >= ' ' && b < 0x7F; });
}

std::string UnclosedCommentMessage() {
  return Cat(
      {"this comment is never closed: everything after its \"|\" is dropped, and the run "
       "first writes ",
       Quoted(kUnclosedComment)});
}

std::string DuplicateLabelMessage(LabelName name, const std::string& counting) {
  return Cat({"label ", Quoted(Name(name)),
              " is defined again: this definition never counts, jumps continue after the "
              "first one, at ",
              counting});
}

std::string CountingDefinitionNote(LabelName name) {
  return Cat({"the definition of ", Quoted(Name(name)), " that counts"});
}

std::string UnusedLabelMessage(LabelName name) {
  return Cat({"no jump in the program and no command run names label ", Quoted(Name(name))});
}

namespace {

/// What the run writes when a jump to |name| is taken, and where it goes on.
std::string UndefinedOutcome(LabelName name, const std::string& landing) {
  // The quoted line is what the run itself prints, so the name goes through Latin1 rather than
  // Name.
  const std::string line =
      Cat({kUndefinedLabelBefore, Latin1(LabelNameBytes(name)), kUndefinedLabelAfter});
  // An empty |landing| means the jump to position 3 lands past the end of the program, so the run
  // stops there.
  const std::string then =
      landing.empty()
          ? std::string(" and continues past the end of the program, so the run ends")
          : Cat({" and continues at the fourth character of the program, at ", landing});
  return Cat({"the run writes ", Quoted(line), then});
}

}  // namespace

std::string UndefinedLabelMessage(LabelName name, const std::string& landing) {
  return Cat({"no label ", Quoted(Name(name)), " is defined: when this jump is taken, ",
              UndefinedOutcome(name, landing)});
}

std::string UndefinedCallMessage(LabelName name, std::string_view commands,
                                 const std::string& landing) {
  return Cat({"this command run executes ", CommandsText(commands), ", a call of label ",
              Quoted(Name(name)), ", which no definition names: when the call is made, ",
              UndefinedOutcome(name, landing)});
}

// Each command byte is escaped separately, so a command run of "a", 0x01 reads as one quoted
// string with the second byte shown escaped.
std::string CommandsText(std::string_view commands) {
  if (commands.empty()) return "no command of its own";
  std::string shown;
  for (char ch : commands) shown += Shown(static_cast<uint8_t>(ch));
  return Quoted(shown);
}

std::string InvalidOperandMessage(uint8_t operand) {
  // A one-byte buffer lets the operand go through Latin1 as a string_view.
  const char byte[1] = {static_cast<char>(operand)};
  const std::string line =
      Cat({kInvalidOperandBefore, Latin1(std::string_view(byte, 1)), kInvalidOperandAfter});
  return Cat({Quoted(Cat({"-", Shown(operand)})), " is no secondary operation: the run writes ",
              Quoted(line), " and continues after the ", Quoted(Shown(operand))});
}

std::string SplitMessage(std::string_view what, std::string_view bytes, bool lineEnd,
                         bool comment) {
  std::string shown;
  for (char ch : bytes) shown += Shown(static_cast<uint8_t>(ch));
  // Both flags pick the combined text; only |lineEnd| picks "next line"; every other case picks
  // the comment text.
  const char* where = lineEnd && comment ? "on a later line, after a comment: lines are joined "
                                           "and comments dropped"
                      : lineEnd          ? "on the next line: lines are joined"
                                         : "after a comment: comments are dropped";
  // Only the exact text "label definition" becomes "definition"; anything else is called an
  // instruction.
  const std::string_view one = what == "label definition" ? "definition" : "instruction";
  return Cat({what, " ", Quoted(shown), " continues ", where,
              ", so its characters are read as one ", one});
}

// A count of 1 uses "byte"; every other count, 0 included, uses "bytes".
std::string PastEndMessage(std::string_view what, int64_t bytes) {
  return Cat({what, " reads ", std::to_string(bytes), bytes == 1 ? " byte" : " bytes",
              " past the end of the program, from the command area: zero bytes when the run "
              "starts, or what command runs left there"});
}

std::string LabelMarkMessage() {
  return "a \"*\" in the last three characters of the program defines no label: it does "
         "nothing, and the characters after it run as instructions";
}

std::string CountMessage(Op op, uint8_t count) {
  // The effect depends on the op: a command run still runs once, either conditional block swap
  // still pops its condition, and any other op changes nothing.
  const char* effect = op == kOpCommandRun
                           ? "the run executes the first byte of the command area once"
                       : op == kOpConditionalBlockSwap || op == kOpSecondaryConditionalBlockSwap
                           ? "it only pops its condition"
                           : "it changes nothing";
  return Cat({"the count ", Quoted(Shown(count)), " of the ", OpName(op),
              " is no hex digit and counts as 0, so ", effect});
}

std::string ConstantDigitMessage(uint8_t digit, uint8_t second) {
  // The second character counts as 0, so only the first digit adds to the value; a first digit
  // worth 3 gives 3 × 16 = 48.
  const unsigned value = kHexValue[digit] * 16u;
  return Cat({"the constant's second character ", Quoted(Shown(second)),
              " is no hex digit and counts as 0: ", Quoted(Cat({Shown(digit), Shown(second)})),
              " pushes ", Hex(value), " (", std::to_string(value), "), and the ",
              Quoted(Shown(second)), " is not executed"});
}

// |what| names the instruction whose operand the rewritten definition takes over.
std::string DefinitionInOperandMessage(LabelName name, std::string_view what) {
  return Cat({"the label pass takes ", Quoted(Cat({"*", Name(name)})), " as a definition of ",
              Quoted(Name(name)), " and makes it \"____\" before the run, so the ", what,
              " before it reads \"_\" as its operand"});
}

}  // namespace stackrun::analysis
