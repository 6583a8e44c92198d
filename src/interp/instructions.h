#pragma once

// The instruction set, named once. Every table of the interpreter is built from the lists below:
// the plain engine's handler table, the operations of the fast engine with their dispatch table
// or switch, and the names and lengths that the tracer shows; so are the analysis's operand
// checks, the language server's hover texts and semantic tokens, and the playground's
// highlighter. Adding an instruction means a row here, its handler and its body in the fast
// loop, and the places that "Adding an instruction" in docs/developers.md lists; the compiler or
// a test points at whatever is missing.
//
// Each row is X(Name, characters, length, operand, category, "name shown", "form", "stack effect",
// "summary"):
// - Name: the plain handler `Name` and the operation `kOpName`;
// - characters: the bytes that select the row; the first row of a list also takes every byte
//   that no row names;
// - length: the bytes the instruction covers, its own character and the operands it consumes,
//   so that execution continues |length| bytes on unless the instruction moves it;
// - operand: what the bytes after its character are (a row of STACKRUN_OPERANDS); the length is
//   its character, the `-` before it for a secondary operation, and the operand's bytes;
// - category: the kind of work it does (a row of STACKRUN_CATEGORIES), which the language
//   server's semantic tokens, the playground's highlighter and the editors' grammars colour;
// - "name shown": how traces and summaries call it;
// - "form", "stack effect" and "summary": how it is written and what it does, for hover texts,
//   the playground's help and the instruction table of docs/language.md.

#include <array>
#include <cstdint>
#include <string_view>

// What the bytes after an instruction's character are: X(Name, bytes, "name"). A count, and the
// second character of a constant, take a hex digit in either case; any other byte counts 0.
#define STACKRUN_OPERANDS(X)                                                     \
  X(None, 0, "none")                                                             \
  X(ConstantDigit, 1, "constant digit") /* the second hex digit of a constant */ \
  X(Count, 1, "count")                  /* a hex digit n */                      \
  X(Character, 1, "character")          /* any byte, taken as it is */           \
  X(LabelName, 3, "label name")                                                  \
  X(SecondaryOperation, 1, "secondary operation") /* selects a secondary row */

// The kinds of work an instruction does, as highlighters colour them: X(Name, "name").
#define STACKRUN_CATEGORIES(X)                                                         \
  X(NoOperation, "no-operation")                                                       \
  X(Constant, "constant")                                                              \
  X(Stack, "stack")     /* moves, copies, drops or compares stack bytes */             \
  X(Control, "control") /* where the run goes: jumps, command runs, halt */            \
  X(Console, "console")                                                                \
  X(CommandQueue, "command queue") /* pushes commands for a command run */             \
  X(Invalid, "invalid")            /* a `-` before a byte that selects no operation */ \
  X(Engine, "engine")              /* an operation of the fast engine alone */

// The instructions, selected by the byte at the position being executed.
#define STACKRUN_INSTRUCTIONS(X)                                                                   \
  X(NoOperation, "_", 1, None, NoOperation, "no-operation", "_", "",                               \
    "does nothing; so does every byte that is no instruction, and each label definition")          \
  X(PushConstant, "0123456789abcdef", 2, ConstantDigit, Constant, "push constant", "hc",           \
    "… → … v", "pushes v = 16 × h + c; h is 0-9 or a-f, and a c that is no hex digit counts 0")    \
  X(Duplicate, "+", 1, None, Stack, "duplicate", "+", "… a → … a a",                               \
    "pushes a copy of the top byte")                                                               \
  X(BlockSwap, ":", 2, Count, Stack, "block swap", ":n", "… a1..an b1..bn → … b1..bn a1..an",      \
    "exchanges the top two blocks of n bytes (n a hex digit)")                                     \
  X(ConditionalBlockSwap, ";", 2, Count, Stack, "conditional block swap", ";n",                    \
    "… c → …, then :n if c ≠ 0",                                                                   \
    "pops c; when c is not 0, exchanges the top two blocks of n bytes")                            \
  X(Delete, "$", 1, None, Stack, "delete", "$", "… a → …", "pops the top byte")                    \
  X(Rotate, "@", 1, None, Stack, "rotate", "@", "… z b a → … b a z",                               \
    "moves the third byte to the top")                                                             \
  X(Nor, "~", 1, None, Stack, "nor", "~", "… b a → … r", "r is 1 when a and b are both 0, else 0") \
  X(CompareEqual, "!", 1, None, Stack, "compare equal", "!", "… b a → … r",                        \
    "r is 1 when a = b, else 0")                                                                   \
  X(CompareGreater, "?", 1, None, Stack, "compare greater", "?", "… b a → … r",                    \
    "r is 1 when a > b, unsigned, else 0")                                                         \
  X(PushCommand, "/", 2, Character, CommandQueue, "push command", "/x", "secondary: … → … x",      \
    "pushes the character x, unexecuted, onto the secondary stack")                                \
  X(CommandRun, "\\", 2, Count, Control, "command run", "\\n", "secondary: … c1..cn → …",          \
    "moves n queued commands (n a hex digit) into the command area and runs them, the last "       \
    "pushed first")                                                                                \
  /* the byte after `-` selects a row of the next list, which gives the length */                  \
  X(SecondaryPrefix, "-", 2, SecondaryOperation, Stack, "secondary prefix", "-", "",               \
    "applies the next character to the secondary stack")                                           \
  X(LabelMark, "*", 1, None, Control, "label mark", "*", "",                                       \
    "a `*` in the last three characters defines no label and does nothing")                        \
  X(Jump, "^", 4, LabelName, Control, "jump", "^nnn", "… c → …",                                   \
    "pops c; when c is not 0, continues after the definition of the label nnn")                    \
  X(WriteCharacter, ".", 1, None, Console, "write character", ".", "… a → …",                      \
    "writes the byte a (nothing for 0)")                                                           \
  X(ReadCharacter, ",", 1, None, Console, "read character", ",", "… → … v",                        \
    "reads a line; v is its first character's code, or 255 for an empty line, a line of one "      \
    "white-space character or ended input")                                                        \
  X(WriteNumber, "'", 1, None, Console, "write number", "'", "… a → …", "writes a in decimal")     \
  X(Halt, "#", 1, None, Control, "halt", "#", "", "ends the run at once")                          \
  X(Quine, "q", 1, None, Console, "quine", "q", "", "writes q#")

// The operations of the secondary prefix, selected by the byte after the `-`; their lengths
// count from the `-`.
#define STACKRUN_SECONDARY_OPERATIONS(X)                                                      \
  X(InvalidOperand, "", 2, None, Invalid, "invalid secondary operand", "-x", "",              \
    "no operation: writes the line \"ERROR: -x is not a valid operand. Ignoring.\"")          \
  X(SecondaryDuplicate, "+", 2, None, Stack, "secondary duplicate", "-+",                     \
    "secondary: … a → … a a", "pushes a copy of the secondary stack's top byte")              \
  X(SecondaryRotate, "@", 2, None, Stack, "secondary rotate", "-@",                           \
    "secondary: … z b a → … b a z", "moves the secondary stack's third byte to its top")      \
  X(SecondaryDelete, "$", 2, None, Stack, "secondary delete", "-$", "secondary: … a → …",     \
    "pops the secondary stack's top byte")                                                    \
  X(SecondaryPairPush, "0123456789abcdef", 3, Character, CommandQueue, "secondary pair push", \
    "-hy", "secondary: … → … h y", "pushes the characters h and y themselves, y on top")      \
  X(SecondaryBlockSwap, ":", 3, Count, Stack, "secondary block swap", "-:n",                  \
    "secondary: … a1..an b1..bn → … b1..bn a1..an",                                           \
    "exchanges the secondary stack's top two blocks of n bytes")                              \
  X(SecondaryConditionalBlockSwap, ";", 3, Count, Stack, "secondary conditional block swap",  \
    "-;n", "secondary: … c → …, then -:n if c ≠ 0",                                           \
    "pops c off the secondary stack; when c is not 0, exchanges its top two blocks of n bytes")

// Operations that only the fast engine's prepared form has: an instruction whose operands were
// decoded when its block was prepared, and idioms that run as one operation when no breakpoint
// is laid. Their lengths cover the whole sequence.
#define STACKRUN_PREPARED_OPERATIONS(X)                                       \
  /* the value stands in operands[p] */                                       \
  X(ConstantReady, "", 2, None, Engine, "push constant", "", "", "")          \
  /* the continuation stands in operands[p..p+3] */                           \
  X(JumpReady, "", 4, None, Engine, "jump", "", "", "")                       \
  /* a constant other than 0 and a jump */                                    \
  X(ConstantJump, "", 6, None, Engine, "hh^nnn", "", "", "")                  \
  X(DupJump, "", 5, None, Engine, "+^nnn", "", "", "")                        \
  X(DupConstantGreaterJump, "", 8, None, Engine, "+hh?^nnn", "", "", "")      \
  X(DupConstantEqualJump, "", 8, None, Engine, "+hh!^nnn", "", "", "")        \
  /* the same, then no-operations: their number stands in operands[p] */      \
  X(DupJumpSkip, "", 5, None, Engine, "+^nnn_", "", "", "")                   \
  X(DupConstantGreaterJumpSkip, "", 8, None, Engine, "+hh?^nnn_", "", "", "") \
  X(DupConstantEqualJumpSkip, "", 8, None, Engine, "+hh!^nnn_", "", "", "")   \
  X(QueuedConstant, "", 6, None, Engine, "/a/h\\2", "", "", "")               \
  X(QueuedPairConstant, "", 5, None, Engine, "-ah\\2", "", "", "")            \
  /* n commands queued with `/x` and run at once: n stands in operands[p] */  \
  X(QueuedRun, "", 2, None, Engine, "/x../x\\n", "", "", "")                  \
  /* a run of two commands; then a jump that pops what the run pushed */      \
  X(RunOfTwo, "", 2, None, Engine, "\\2", "", "", "")                         \
  X(RunOfTwoJump, "", 2, None, Engine, "\\2^nnn", "", "", "")                 \
  /* no-operations in a row: their number stands in operands[p] */            \
  X(NoOperations, "", 1, None, Engine, "no-operations", "", "", "")           \
  /* a constant written at once: text */                                      \
  X(ConstantWrite, "", 3, None, Engine, "hh.", "", "", "")                    \
  /* a `_` before a breakpoint on landing: falling through is no landing */   \
  X(PassLanding, "", 1, None, Engine, "no-operation", "", "", "")

// The operations of the fast engine that are no instruction; see Op.
#define STACKRUN_ENGINE_OPERATIONS_FIRST(X) \
  X(Unprepared, "", 1, None, Engine, "unprepared", "", "", "")
#define STACKRUN_ENGINE_OPERATIONS_LAST(X)                     \
  X(Breakpoint, "", 1, None, Engine, "breakpoint", "", "", "") \
  X(Tail, "", 1, None, Engine, "end of program", "", "", "")

// Every operation, in the order of the Op enumeration.
#define STACKRUN_ALL_OPERATIONS(X)    \
  STACKRUN_ENGINE_OPERATIONS_FIRST(X) \
  STACKRUN_INSTRUCTIONS(X)            \
  STACKRUN_SECONDARY_OPERATIONS(X)    \
  STACKRUN_PREPARED_OPERATIONS(X)     \
  STACKRUN_ENGINE_OPERATIONS_LAST(X)

namespace stackrun {

/// What the bytes after an instruction's character are (STACKRUN_OPERANDS).
enum class Operand : uint8_t {
#define STACKRUN_OPERAND_ENUM(Name, bytes, shown) k##Name,
  STACKRUN_OPERANDS(STACKRUN_OPERAND_ENUM)
#undef STACKRUN_OPERAND_ENUM
};

/// The kind of work an instruction does (STACKRUN_CATEGORIES).
enum class Category : uint8_t {
#define STACKRUN_CATEGORY_ENUM(Name, shown) k##Name,
  STACKRUN_CATEGORIES(STACKRUN_CATEGORY_ENUM)
#undef STACKRUN_CATEGORY_ENUM
};

/// Every operation, instructions and secondary operations first. Three are no instructions:
/// kOpUnprepared is 0, so that zeroed memory is an unprepared program; kOpBreakpoint stands
/// in place of the operation at a breakpoint; kOpTail stands at every position from the end of
/// the program on, where commands are executed from the bytes that stand there now.
enum Op : uint8_t {
#define STACKRUN_OP_ENUM(Name, ...) kOp##Name,
  STACKRUN_ALL_OPERATIONS(STACKRUN_OP_ENUM)
#undef STACKRUN_OP_ENUM
};

/// The number of operations.
inline constexpr int kOpCount = kOpTail + 1;
// The fast loop counts an operation as an executed instruction with one comparison, which
// needs the operations that are no instruction at both ends of the enumeration.
static_assert(kOpUnprepared == 0 && kOpBreakpoint + 1 == kOpTail, "engine operations out of place");

namespace instructions_detail {

struct Row {
  std::string_view characters;
  uint8_t length;
  Operand operand;
  Category category;
  std::string_view shown;
  std::string_view form;
  std::string_view effect;
  std::string_view summary;
};

#define STACKRUN_OP_ROW(Name, characters, length, operand, category, shown, form, effect, summary) \
  Row{characters, length, Operand::k##operand, Category::k##category, shown, form, effect, summary},
inline constexpr Row kRows[] = {STACKRUN_ALL_OPERATIONS(STACKRUN_OP_ROW)};
static_assert(std::size(kRows) == kOpCount);
#undef STACKRUN_OP_ROW

struct OperandRow {
  uint8_t bytes;
  std::string_view shown;
};

#define STACKRUN_OPERAND_ROW(Name, bytes, shown) OperandRow{bytes, shown},
inline constexpr OperandRow kOperands[] = {STACKRUN_OPERANDS(STACKRUN_OPERAND_ROW)};
#undef STACKRUN_OPERAND_ROW
#define STACKRUN_CATEGORY_NAME(Name, shown) shown,
inline constexpr std::string_view kCategoryNames[] = {STACKRUN_CATEGORIES(STACKRUN_CATEGORY_NAME)};
#undef STACKRUN_CATEGORY_NAME

/// True when every instruction and secondary operation covers its character (with the `-`
/// before a secondary operation) and its operand's bytes, and nothing more.
constexpr bool LengthsAreOperands(Op firstSecondary, Op end) {
  for (int op = 0; op < end; ++op) {
    if (kRows[op].category == Category::kEngine) continue;
    const int own = op >= firstSecondary ? 2 : 1;
    if (kRows[op].length != own + kOperands[static_cast<int>(kRows[op].operand)].bytes) {
      return false;
    }
  }
  return true;
}

/// The operation of each byte among the rows [first, end): the first row that names it, or
/// |first| when none does.
constexpr std::array<Op, 256> Select(Op first, Op end) {
  std::array<Op, 256> table{};
  table.fill(first);
  for (int op = end - 1; op >= first; --op) {
    for (char ch : kRows[op].characters) table[static_cast<uint8_t>(ch)] = static_cast<Op>(op);
  }
  return table;
}

}  // namespace instructions_detail

/// The first operation of each list.
inline constexpr Op kFirstInstruction = kOpNoOperation;
inline constexpr Op kFirstSecondary = kOpInvalidOperand;
inline constexpr Op kFirstPrepared = kOpConstantReady;

static_assert(instructions_detail::LengthsAreOperands(kFirstSecondary, kFirstPrepared),
              "an instruction's length is its characters and its operand's bytes");

/// The instruction each byte selects.
inline constexpr std::array<Op, 256> kInstructionOf =
    instructions_detail::Select(kFirstInstruction, kFirstSecondary);
/// The secondary operation each byte after a `-` selects.
inline constexpr std::array<Op, 256> kSecondaryOf =
    instructions_detail::Select(kFirstSecondary, kFirstPrepared);

/// How many bytes |op| covers: its character and its operands.
inline constexpr int64_t OpLength(Op op) { return instructions_detail::kRows[op].length; }
/// The bytes that select |op| in its list: the instruction's character (any case of a letter
/// once loaded), or for a secondary operation the character after the `-`; empty for the row
/// that takes every other byte and for the operations of the fast engine alone.
inline constexpr std::string_view OpCharacters(Op op) {
  return instructions_detail::kRows[op].characters;
}
/// What the bytes after the character of |op| are.
inline constexpr Operand OpOperand(Op op) { return instructions_detail::kRows[op].operand; }
/// The kind of work |op| does.
inline constexpr Category OpCategory(Op op) { return instructions_detail::kRows[op].category; }
/// How many bytes an operand of |kind| takes.
inline constexpr int OperandBytes(Operand kind) {
  return instructions_detail::kOperands[static_cast<int>(kind)].bytes;
}
/// The name of |kind|, such as "count", for people and the playground.
inline constexpr std::string_view OperandName(Operand kind) {
  return instructions_detail::kOperands[static_cast<int>(kind)].shown;
}
/// The name of |category|, such as "console".
inline constexpr std::string_view CategoryName(Category category) {
  return instructions_detail::kCategoryNames[static_cast<int>(category)];
}
/// How traces call |op|.
inline constexpr std::string_view OpName(Op op) { return instructions_detail::kRows[op].shown; }
/// How |op| is written: its characters, with h a hex digit, n a count, nnn a label name and x or
/// y any character; empty for the operations of the fast engine alone.
inline constexpr std::string_view OpForm(Op op) { return instructions_detail::kRows[op].form; }
/// What |op| does to a stack, bottom to top with the top at the right ("secondary: " when it
/// works on the secondary stack); empty when it touches neither.
inline constexpr std::string_view OpEffect(Op op) { return instructions_detail::kRows[op].effect; }
/// What |op| does, in one line.
inline constexpr std::string_view OpSummary(Op op) {
  return instructions_detail::kRows[op].summary;
}

/// The operation of the instruction that starts at |at|, with `-` and the byte after it
/// decoded to their secondary operation. |at| must have one byte after it.
inline Op DecodeOp(const uint8_t* at) {
  const Op op = kInstructionOf[at[0]];
  return op == kOpSecondaryPrefix ? kSecondaryOf[at[1]] : op;
}

/// The digit value of a hexadecimal digit character (either case); 0 for every other byte. A
/// count or constant operand that is no digit counts as 0.
inline constexpr std::array<uint8_t, 256> kHexValue = [] {
  std::array<uint8_t, 256> table{};
  for (int digit = 0; digit < 10; ++digit) table['0' + digit] = static_cast<uint8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    table['a' + digit] = table['A' + digit] = static_cast<uint8_t>(10 + digit);
  }
  return table;
}();

/// True for a hexadecimal digit character, in either case.
inline constexpr bool IsHexDigit(uint8_t byte) { return kHexValue[byte] != 0 || byte == '0'; }

/// The value a constant pushes: its digit |high| and the byte after it, 0 to 255.
inline constexpr uint8_t ConstantOf(uint8_t high, uint8_t low) {
  return static_cast<uint8_t>(kHexValue[high] * 16 + kHexValue[low]);
}
inline constexpr uint8_t ConstantAt(const uint8_t* at) { return ConstantOf(at[0], at[1]); }

}  // namespace stackrun
