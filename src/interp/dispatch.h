#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "machine/machine.h"

namespace stackrun {

/// An instruction handler gets the position p of its instruction character and returns the
/// position of the last character it used; execution continues one after it.
using Handler = int64_t (*)(Machine& m, int64_t p);

// Handlers, named after their instruction.
int64_t NoOperation(Machine& m, int64_t p);
int64_t PushConstant(Machine& m, int64_t p);
int64_t Duplicate(Machine& m, int64_t p);
int64_t Delete(Machine& m, int64_t p);
int64_t Rotate(Machine& m, int64_t p);
int64_t Nor(Machine& m, int64_t p);
int64_t CompareEqual(Machine& m, int64_t p);
int64_t CompareGreater(Machine& m, int64_t p);
int64_t BlockSwap(Machine& m, int64_t p);
int64_t ConditionalBlockSwap(Machine& m, int64_t p);
int64_t PushCommand(Machine& m, int64_t p);
int64_t CommandRun(Machine& m, int64_t p);
int64_t SecondaryPrefix(Machine& m, int64_t p);
int64_t LabelMark(Machine& m, int64_t p);
int64_t Jump(Machine& m, int64_t p);
int64_t WriteCharacter(Machine& m, int64_t p);
int64_t ReadCharacter(Machine& m, int64_t p);
int64_t WriteNumber(Machine& m, int64_t p);
int64_t Halt(Machine& m, int64_t p);
int64_t Quine(Machine& m, int64_t p);

struct Instruction {
  std::string_view characters;  ///< the bytes that select it
  Handler handler;
  std::string_view name;
};

/// The instruction set, in the order in which a byte is compared with it. This list is the
/// only place an instruction is added; every byte that no row names is a no-operation.
inline constexpr Instruction kInstructions[] = {
    {"_", NoOperation, "no-operation"},
    {"0123456789abcdef", PushConstant, "push constant"},
    {"+", Duplicate, "duplicate"},
    {":", BlockSwap, "block swap"},
    {";", ConditionalBlockSwap, "conditional block swap"},
    {"$", Delete, "delete"},
    {"@", Rotate, "rotate"},
    {"~", Nor, "nor"},
    {"!", CompareEqual, "compare equal"},
    {"?", CompareGreater, "compare greater"},
    {"/", PushCommand, "push command"},
    {"\\", CommandRun, "command run"},
    {"-", SecondaryPrefix, "secondary prefix"},
    {"*", LabelMark, "label mark"},
    {"^", Jump, "jump"},
    {".", WriteCharacter, "write character"},
    {",", ReadCharacter, "read character"},
    {"'", WriteNumber, "write number"},
    {"#", Halt, "halt"},
    {"q", Quine, "quine"},
};

/// The row of kInstructions that each byte selects, or -1.
inline constexpr std::array<int8_t, 256> kInstructionOf = [] {
  std::array<int8_t, 256> table{};
  table.fill(-1);
  for (size_t row = std::size(kInstructions); row-- > 0;) {
    for (char ch : kInstructions[row].characters) {
      table[static_cast<uint8_t>(ch)] = static_cast<int8_t>(row);
    }
  }
  return table;
}();

inline constexpr std::array<Handler, 256> kHandlers = [] {
  std::array<Handler, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    int row = kInstructionOf[byte];
    table[byte] = row < 0 ? NoOperation : kInstructions[row].handler;
  }
  return table;
}();

/// The name of the instruction that |byte| selects.
inline std::string_view InstructionName(uint8_t byte) {
  int row = kInstructionOf[byte];
  return row < 0 ? kInstructions[0].name : kInstructions[row].name;
}

/// The digit value of a hexadecimal digit character (either case); 0 for every other byte.
inline constexpr std::array<uint8_t, 256> kHexValue = [] {
  std::array<uint8_t, 256> table{};
  for (int digit = 0; digit < 10; ++digit) table['0' + digit] = static_cast<uint8_t>(digit);
  for (int digit = 0; digit < 6; ++digit) {
    table['a' + digit] = table['A' + digit] = static_cast<uint8_t>(10 + digit);
  }
  return table;
}();

/// The value of a text of one or two hexadecimal digits, 0 to 255; a character that is no
/// digit counts as the digit 0.
int64_t DecodeHex(std::string_view text);

/// Executes the instruction at |p| and returns the position of its last character.
inline int64_t Execute(Machine& m, int64_t p) { return kHandlers[m.code[p]](m, p); }

/// Writes |parts| as one line; a refused write stops the run with the console error.
void Report(Machine& m, std::initializer_list<std::string_view> parts);
/// The error lines of the instructions, shared by both engines.
void ReportSwapRefused(Machine& m);
void ReportInvalidOperand(Machine& m, uint8_t operand);
void ReportTooDeep(Machine& m);
/// The program's own output: one byte, or a byte in decimal. False when the reader of standard
/// output has gone, which stops the run with the console error.
bool WriteByte(Machine& m, uint8_t byte);
bool WriteDecimal(Machine& m, uint8_t value);

}  // namespace stackrun
