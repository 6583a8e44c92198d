#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "console/console.h"
#include "interp/instructions.h"
#include "interp/messages.h"
#include "machine/machine.h"

namespace stackrun {

/// A handler of the plain engine gets the position |p| of its instruction and |next|, the
/// position after the bytes the instruction covers, and returns where execution continues:
/// |next|, unless the instruction moves execution elsewhere.
using Handler = int64_t (*)(Machine& m, int64_t p, int64_t next);

// One handler per operation of the instruction lists, named after it.
#define STACKRUN_DECLARE_HANDLER(Name, ...) int64_t Name(Machine& m, int64_t p, int64_t next);
STACKRUN_INSTRUCTIONS(STACKRUN_DECLARE_HANDLER)
STACKRUN_SECONDARY_OPERATIONS(STACKRUN_DECLARE_HANDLER)
#undef STACKRUN_DECLARE_HANDLER

/// The handler of every instruction and secondary operation, by operation.
inline constexpr std::array<Handler, kFirstPrepared> kHandlers = {
    nullptr,  // kOpUnprepared
#define STACKRUN_HANDLER(Name, ...) &Name,
    STACKRUN_INSTRUCTIONS(STACKRUN_HANDLER)  //
    STACKRUN_SECONDARY_OPERATIONS(STACKRUN_HANDLER)
#undef STACKRUN_HANDLER
};

/// The plain loop's tables: the handler and length of the operation each byte selects, so that
/// a step costs one lookup, and one more after a `-`.
struct PlainEntry {
  Handler handler;
  int64_t length;
};
constexpr std::array<PlainEntry, 256> PlainTable(const std::array<Op, 256>& opOf) {
  std::array<PlainEntry, 256> table{};
  for (int byte = 0; byte < 256; ++byte)
    table[byte] = {kHandlers[opOf[byte]], OpLength(opOf[byte])};
  return table;
}
inline constexpr std::array<PlainEntry, 256> kPlainTable = PlainTable(kInstructionOf);
inline constexpr std::array<PlainEntry, 256> kPlainSecondaryTable = PlainTable(kSecondaryOf);

/// Runs |entry|'s handler for the instruction at |p|.
inline int64_t Handle(Machine& m, const PlainEntry& entry, int64_t p) {
  return entry.handler(m, p, p + entry.length);
}

/// Executes the instruction at |p| and returns where execution continues.
inline int64_t Execute(Machine& m, int64_t p) { return Handle(m, kPlainTable[m.code[p]], p); }

/// Writes |parts| as one line, the error line of |kind| of the instruction at |at|, after telling
/// the observer where it stands (ProgramPlace, so m.runs must hold the runs under way); a
/// refused write stops the run with the console error.
void Report(Machine& m, int64_t at, ErrorKind kind, std::initializer_list<std::string_view> parts);
/// The error lines of the instructions, shared by both engines; |at| is the instruction's
/// position.
void ReportSwapRefused(Machine& m, int64_t at);
void ReportInvalidOperand(Machine& m, int64_t at, uint8_t operand);
void ReportTooDeep(Machine& m, int64_t at);
/// The program's own output: one byte, or a byte in decimal. False when the reader of standard
/// output has gone, which stops the run with the console error.
inline bool WriteByte(Machine& m, uint8_t byte) { return byte == 0 || m.console.WriteByte(byte); }

/// Every byte's decimal form: no sign, no leading zeros, "0" to "255", in the first |length|
/// of four bytes, so that the four can be copied at once.
struct DecimalForm {
  uint8_t digits[3];
  uint8_t length;
};
inline constexpr std::array<DecimalForm, 256> kDecimalForms = [] {
  std::array<DecimalForm, 256> forms{};
  for (int value = 0; value < 256; ++value) {
    DecimalForm& form = forms[static_cast<size_t>(value)];
    form.length = value >= 100 ? 3 : value >= 10 ? 2 : 1;
    for (int i = form.length - 1, rest = value; i >= 0; --i, rest /= 10) {
      form.digits[i] = static_cast<uint8_t>('0' + rest % 10);
    }
  }
  return forms;
}();
inline bool WriteDecimal(Machine& m, uint8_t value) {
  const DecimalForm& form = kDecimalForms[value];
  return m.console.WriteSmall(reinterpret_cast<const uint8_t*>(&form), form.length);
}
/// Reads a line for `,`: the code of its first byte, or 255 for an empty line.
uint8_t ReadCharacterCode(Machine& m);

}  // namespace stackrun
