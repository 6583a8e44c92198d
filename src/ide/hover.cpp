/*
 * Builds the Markdown shown when hovering: a label definition at the offset wins; otherwise the
 * instruction there is described. An instruction gets its bold name and form, its effect and
 * summary, a paragraph on its operand and, for a command run, what the run executes and calls,
 * with paragraphs separated by blank lines. Offsets outside any definition or instruction give no
 * hover.
 */
#include <string>

#include "ide/features.h"
#include "machine/text.h"

namespace stackrun::ide {

namespace {

using analysis::Definition;
using analysis::Instruction;
using analysis::Jump;

/// |text| as a Markdown code span, whatever backticks it holds.
std::string Code(std::string_view text) {
  // A text holding a backtick is fenced with two backticks and spaces, so "a`b" becomes "`` a`b
  // ``".
  const bool tick = text.find('`') != std::string_view::npos;
  const std::string fence = tick ? "`` " : "`";
  return fence + std::string(text) + (tick ? " ``" : "`");
}

std::string Label(LabelName name) { return Code(analysis::NameText(name)); }

/// A byte as a character people can read, or a word for one they cannot.
std::string Character(uint8_t value) {
  // Only printable ASCII, 0x20 to 0x7e, is shown as a quoted character.
  if (value >= 0x20 && value < 0x7f) return Code(std::string{'\'', static_cast<char>(value), '\''});
  return value == 0 ? "no character (0 writes nothing)" : "no printable character";
}

std::string ConstantText(uint8_t value) {
  return "value " + Code(HexNumber(value)) + " = " + std::to_string(value) + " = " +
         Character(value);
}

std::string JumpText(const Analysis& a, const Jump& j) {
  if (!j.nameKnown) {
    return "its name reaches past the end of the program: the command area supplies it when "
           "the jump runs";
  }
  if (j.definition < 0) {
    return "no label defines " + Label(j.name) +
           ": a taken jump continues at the fourth character of the program";
  }
  const Definition& d = a.definitions[static_cast<size_t>(j.definition)];
  return "label " + Label(j.name) + " is defined at " + Where(a, d.range.begin);
}

/// What the operands of |i| say, as a last paragraph; empty when there is nothing to add.
std::string OperandText(const Analysis& a, const Instruction& i) {
  const auto* at = reinterpret_cast<const uint8_t*>(a.code.data()) + i.position;
  switch (OpOperand(i.op)) {
    case Operand::kConstantDigit: return ConstantText(ConstantAt(at));
    // The count is the hex value of the instruction's last byte.
    case Operand::kCount: return "n = " + std::to_string(kHexValue[at[i.length - 1]]);
    case Operand::kLabelName: {
      const int64_t jump = a.JumpAt(i.range.begin);
      // Looks up the jump that starts at this instruction; with none, nothing is added.
      return jump >= 0 ? JumpText(a, a.jumps[static_cast<size_t>(jump)]) : std::string();
    }
    case Operand::kNone:
    case Operand::kCharacter:
    case Operand::kSecondaryOperation: break;
  }
  return std::string();
}

std::string InstructionText(const Analysis& a, const Instruction& i) {
  std::string text = "**" + std::string(OpName(i.op)) + "** " + Code(OpForm(i.op));
  if (!OpEffect(i.op).empty()) text += "\n\n" + Code(OpEffect(i.op));
  text += "\n\n" + std::string(OpSummary(i.op));
  if (const std::string operands = OperandText(a, i); !operands.empty()) {
    text += "\n\n" + operands;
  }
  if (i.op == kOpCommandRun) {
    if (const int64_t run = a.RunAt(i.range.begin); run >= 0) {
      text += "\n\n" + RunText(a, a.runs[static_cast<size_t>(run)]);
    }
  }
  return text;
}

std::string DefinitionText(const Analysis& a, const Definition& d) {
  // A definition that does not count is described through the counting definition of its name.
  return "**label definition** " + Label(d.name) + "\n\n" +
         (d.counts ? JumpCountText(d.jumps, d.calls)
                   : NotCountingText(a, *CountingDefinition(a, d.name)));
}

}  // namespace

std::optional<HoverText> Hover(const Analysis& a, int64_t offset) {
  if (const int64_t d = a.DefinitionAt(offset); d >= 0) {
    const Definition& definition = a.definitions[static_cast<size_t>(d)];
    return HoverText{definition.range, DefinitionText(a, definition)};
  }
  if (const Instruction* i = a.InstructionAt(offset)) {
    return HoverText{i->range, InstructionText(a, *i)};
  }
  return std::nullopt;
}

}  // namespace stackrun::ide
