#pragma once

// What can be known of a program before it runs: its instructions in the order the run meets
// them, its labels and the jumps that name them, and findings about what the run will do that
// the author may not expect. Bytes in, results out; the checker, the language server, the
// playground, the tests, the benchmark and the fuzzer all call Analyze.

#include <array>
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
  X(DefinitionInOperand, "definition-in-operand", kWarning)          \
  X(UndefinedCall, "undefined-call", kWarning)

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
  int64_t calls;     ///< how many calls name it (for a definition that does not count, 0)
};

/// Where each of a name's three characters was written in the source: a source offset, or -1
/// for a character that stands nowhere in the text (a zero byte of the command area, a byte
/// copied from places that differ between paths).
using NameSources = std::array<int64_t, 3>;

/// A jump instruction `^` and its three name bytes.
struct Jump {
  LabelName name;
  int64_t position;  ///< of the `^`
  Range range;
  Range nameRange;          ///< the name characters inside the program
  bool nameKnown;           ///< false when the name reaches past the end of the program into the
                            ///< command area and the bytes there are not the same on every path
  int64_t definition;       ///< index in Analysis::definitions of the one that counts, or -1
  NameSources nameSources;  ///< for a known name
  /// Met only by the run continuing inside another instruction (a taken jump to an undefined
  /// name continues at the fourth byte): the walk in program order reads its bytes as operands.
  bool offbeat = false;
};

/// A command run `\n` that stands in the program, and what it runs.
struct CommandRun {
  int64_t position;  ///< of the `\`
  Range range;       ///< the `\` and its count
  bool reached;      ///< a path that the analysis follows executes it
  /// Reached, with the same count and the same commands on every path: the commands below are
  /// exactly what the run executes. False wherever the analysis lost track (Analysis::flowKnown).
  bool known;
  std::string commands;          ///< in the order they execute, from the command area's start
  std::vector<int64_t> sources;  ///< for each command, where it was queued, or -1
  std::vector<size_t> calls;     ///< indices in Analysis::calls, in the order they stand
};

/// A jump that a command run executes from the command area, where on some path the byte it
/// pops may not be 0: a call of the label it names,
/// made from the run's `\` in the program. A run nested inside the commands of another counts
/// as the outer run's.
struct Call {
  LabelName name;
  size_t run;          ///< index in Analysis::runs
  int64_t offset;      ///< the jump's place in the command area, from its start
  int64_t definition;  ///< index in Analysis::definitions of the one that counts, or -1
  NameSources nameSources;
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
  std::vector<CommandRun> runs;         ///< every `\` of the walk in program order
  std::vector<Call> calls;              ///< by run, then by offset
  /// True when the analysis followed every path the run can take: every command run's count
  /// and commands, every name read from the command area, within its limits. When false, the
  /// analysis claims nothing about runs and calls (no run is known, no call is listed), and
  /// no label is reported unused: an unknown run may call any of them.
  bool flowKnown = true;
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
  /// The command run whose range holds |offset|, or -1.
  int64_t RunAt(int64_t offset) const;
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
