#pragma once

// What can be known of a program before it runs: its instructions in the order the run meets
// them, its labels and the jumps that name them, and findings about what the run will do that
// the author may not expect. Bytes in, results out; the checker, the language server, the
// playground, the tests, the benchmark and the fuzzer all call Analyze.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "interp/instructions.h"
#include "loader/source_map.h"
#include "machine/label_table.h"

namespace stackrun::analysis {

enum class Severity : uint8_t { kWarning, kInformation };

// Every kind of finding, named once: X(Name, "code", severity). The code is stable: tools,
// editors and people's scripts match on it.
#define STACKRUN_FINDINGS(X)                                         \
  X(UndefinedLabel, "undefined-label", kWarning)                     \
  X(DuplicateLabel, "duplicate-label", kWarning)                     \
  X(UnusedLabel, "unused-label", kInformation)                       \
  X(UnclosedComment, "unclosed-comment", kWarning)                   \
  X(InvalidOperand, "invalid-operand", kWarning)                     \
  X(SplitInstruction, "split-instruction", kInformation)             \
  X(OperandsPastEnd, "operands-past-end", kWarning)                  \
  X(LabelMarkDefinesNothing, "label-mark-defines-nothing", kWarning) \
  X(CountNotHex, "count-not-hex", kWarning)                          \
  X(ConstantDigitNotHex, "constant-digit-not-hex", kWarning)         \
  X(DefinitionInOperand, "definition-in-operand", kWarning)

enum class FindingKind : uint8_t {
#define STACKRUN_FINDING_ENUM(Name, code, severity) k##Name,
  STACKRUN_FINDINGS(STACKRUN_FINDING_ENUM)
#undef STACKRUN_FINDING_ENUM
};

/// The stable code of |kind|, such as "undefined-label".
std::string_view FindingCode(FindingKind kind);
Severity FindingSeverity(FindingKind kind);
/// "warning" or "information".
std::string_view SeverityName(Severity severity);

/// Source bytes [begin, end).
struct Range {
  int64_t begin = 0;
  int64_t end = 0;
  bool operator==(const Range&) const = default;
};

/// Another place a finding refers to, such as the definition that counts.
struct Related {
  Range range;
  std::string message;
};

struct Finding {
  FindingKind kind;
  Range range;
  std::string message;  ///< says what will happen at run time
  std::vector<Related> related;
};

/// One instruction of the program, as the run meets it going forward from the first byte:
/// each instruction starts where the one before it ends. Jumps land on these boundaries too
/// (a taken jump continues after a label definition, a command run two bytes after its `\`);
/// only a taken jump to an undefined name, which continues at the fourth byte, may land inside
/// one.
struct Instruction {
  int64_t position;  ///< of its first byte in the program
  Range range;       ///< source bytes from its first character to its last one in the program,
                     ///< comments and line ends between them included
  Op op;             ///< with the byte after a `-` decoded: kOpSecondaryDuplicate and so on
  uint8_t length;    ///< program bytes it covers with its operands, also those read past the
                     ///< end of the program from the command area
};

/// A label definition: a `*` and three name bytes, all inside the program.
struct Definition {
  LabelName name;
  int64_t position;  ///< of the `*`
  Range range;       ///< the `*` to the last name character
  Range nameRange;   ///< the three name characters
  bool counts;       ///< the first definition of its name: the one jumps continue after
  int64_t jumps;     ///< how many jumps name it (for a definition that does not count, 0)
};

/// A jump instruction `^` and its three name bytes.
struct Jump {
  LabelName name;
  int64_t position;  ///< of the `^`
  Range range;
  Range nameRange;     ///< the name characters inside the program
  bool nameKnown;      ///< false when the name reaches past the end of the program, whose
                       ///< command area holds what command runs left there
  int64_t definition;  ///< index in Analysis::definitions of the one that counts, or -1
};

struct Analysis {
  /// The program bytes after the label pass (definitions are `_` now), then the command area
  /// as the run starts with it: 18 zero bytes.
  std::string code;
  int64_t codeLength = 0;
  /// Stored positions to source offsets, and the source's lines.
  SourceMap map;
  /// Every instruction the run meets going forward, except no-operations of one byte (every
  /// byte that is no instruction and `_`), in program order.
  std::vector<Instruction> instructions;
  std::vector<Definition> definitions;  ///< in program order
  std::vector<Jump> jumps;              ///< in program order
  /// Each comment from its opening `|` to its closing one; an unclosed one to the end.
  std::vector<Range> comments;
  /// Ordered by where they begin.
  std::vector<Finding> findings;

  /// The instruction whose range holds source byte |offset|, or nullptr.
  const Instruction* InstructionAt(int64_t offset) const;
  /// The definition or jump whose name range or range holds |offset|: the definition's index
  /// or -1, and the jump's index or -1.
  int64_t DefinitionAt(int64_t offset) const;
  int64_t JumpAt(int64_t offset) const;
  /// The bytes of instruction |i| after its first one: its operands.
  std::string_view Operands(const Instruction& i) const;
};

/// Analyzes the program whose source file holds |source|.
Analysis Analyze(std::string_view source);
/// The same into |analysis|, whose storage is kept and reused: a tool that analyzes a document
/// again after every change allocates nothing once the document has stopped growing.
void Analyze(std::string_view source, Analysis& analysis);

/// The three bytes of |name| as text.
std::string NameText(LabelName name);

}  // namespace stackrun::analysis
