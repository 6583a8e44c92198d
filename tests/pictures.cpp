// Draws the pictures of the machine from the states of real runs: a run with an observer that
// watches every instruction (so it takes the plain loop) and keeps both stacks, the code buffer
// and the runs under way after each. The SVG is plain shapes and text, with no script, no style
// sheet and no link, the same bytes on every run.
#include "pictures.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "interp/program_run.h"
#include "interp/run_observer.h"
#include "machine/text.h"

namespace stackrun::pictures {
namespace {

// ---- The states of a run ----

/// The machine between two instructions.
struct State {
  std::string ran;   ///< the instruction that led here, as it stood; empty for the start
  int64_t at = 0;    ///< its position
  int64_t next = 0;  ///< where execution continues
  std::vector<uint8_t> primary, secondary;
  std::vector<uint8_t> code;  ///< the program after the label pass, then the command area
  std::vector<RunFrame> runs;
};

struct Run {
  int64_t codeLength = 0;
  std::vector<State> states;  ///< the start, then one per executed instruction
};

State Capture(const Machine& m, int64_t next) {
  State s;
  s.next = next;
  s.primary.assign(m.primary.data(), m.primary.data() + m.primary.size());
  s.secondary.assign(m.secondary.data(), m.secondary.data() + m.secondary.size());
  s.code.assign(m.code.data(), m.code.data() + m.codeLength + kTailSize);
  s.runs.assign(m.runs.begin(), m.runs.end());
  return s;
}

/// Keeps the state after the label pass and after every instruction; a run that ends moves the
/// last one on to where its starter resumes.
class Recorder final : public RunObserver {
 public:
  explicit Recorder(Run& run) : run_(run) {}
  bool WatchesInstructions() const override { return true; }
  void LabelsScanned(Machine& m, const std::vector<LabelDefinition>& /*labels*/) override {
    run_.codeLength = m.codeLength;
    run_.states.push_back(Capture(m, m.ip));
  }
  void Executed(Machine& m, const Dispatched& ran, int64_t next, bool /*startedRun*/) override {
    State s = Capture(m, next);
    s.ran.assign(ran.bytes.begin(), ran.bytes.begin() + OpLength(ran.op()));
    s.at = ran.position;
    run_.states.push_back(std::move(s));
  }
  void RunEnded(Machine& m, int64_t resume) override {
    run_.states.back().next = resume;
    run_.states.back().runs.assign(m.runs.begin(), m.runs.end());
  }

 private:
  Run& run_;
};

Run Record(std::string_view program) {
  MemoryStreams streams{"\n"};
  Console console{streams};
  Machine m{console};
  Run run;
  Recorder recorder(run);
  ProgramRun whole(m);
  whole.Observe(&recorder);
  whole.LoadBytes(program);
  whole.Finish();
  return run;
}

/// The index of the |nth| (from 1) state that instruction |ran| led to, or of the state after
/// the |nth| end of a run when |ran| is empty.
size_t After(const Run& run, std::string_view ran, int nth) {
  for (size_t i = 1; i < run.states.size(); ++i) {
    const State& s = run.states[i];
    const bool ended = s.runs.size() < run.states[i - 1].runs.size() + (s.ran[0] == '\\');
    if ((ran.empty() ? ended : s.ran == ran) && --nth == 0) return i;
  }
  return run.states.size() - 1;
}

// ---- Words ----

std::string Place(const Run& run, int64_t position) {
  return position < run.codeLength ? Cat({"@", std::to_string(position)})
                                   : Cat({"tail+", std::to_string(position - run.codeLength)});
}

/// A byte as a cell shows it: a printable character as itself, a space as an open box, any
/// other byte as its two hex digits.
std::string Shown(uint8_t byte) {
  if (byte == ' ') return "\u2423";
  if (byte > ' ' && byte < 0x7f) return std::string(1, static_cast<char>(byte));
  return HexDigits(byte);
}

std::string StackWords(const std::vector<uint8_t>& stack) {
  if (stack.empty()) return "empty";
  std::string words;
  for (uint8_t byte : stack) {
    if (!words.empty()) words += ' ';
    words += HexDigits(byte);
  }
  return words;
}

// ---- SVG ----

std::string Escaped(std::string_view text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// The colours: ink on white, whatever the scheme of the page around the picture.
constexpr std::string_view kInk = "#1b1b1b";
constexpr std::string_view kFaint = "#5c5c5c";
constexpr std::string_view kCell = "#ffffff";
constexpr std::string_view kCommand = "#d6e8ff";    // a command of the innermost run
constexpr std::string_view kLookAhead = "#e6e6e6";  // the three bytes behind the commands
constexpr std::string_view kNext = "#b3261e";       // where execution continues
constexpr std::string_view kRan = "#fff2a8";        // the instruction that led to the state
constexpr std::string_view kLegend =
    "blue: commands of the innermost run, grey: look-ahead, \u25bc: next position";

class Svg {
 public:
  void Rect(int x, int y, int w, int h, std::string_view fill, bool dashed = false) {
    body_ += Cat({"<rect x=\"", std::to_string(x), "\" y=\"", std::to_string(y), "\" width=\"",
                  std::to_string(w), "\" height=\"", std::to_string(h), "\" fill=\"", fill,
                  "\" stroke=\"", kInk, dashed ? "\" stroke-dasharray=\"3 3" : "", "\"/>\n"});
  }
  /// |anchor|: start, middle or end.
  void Text(int x, int y, std::string_view text, int size = 13, std::string_view anchor = "start",
            std::string_view colour = kInk) {
    body_ += Cat({"<text x=\"", std::to_string(x), "\" y=\"", std::to_string(y), "\" font-size=\"",
                  std::to_string(size), "\" text-anchor=\"", anchor, "\" fill=\"", colour, "\">",
                  Escaped(text), "</text>\n"});
  }
  /// A triangle pointing down at |x|, its tip at |y|.
  void Marker(int x, int y) {
    body_ += Cat({"<path d=\"M", std::to_string(x - 5), " ", std::to_string(y - 8), " L",
                  std::to_string(x + 5), " ", std::to_string(y - 8), " L", std::to_string(x), " ",
                  std::to_string(y), " Z\" fill=\"", kNext, "\"/>\n"});
  }
  std::string Finish(int width, int height, std::string_view title, std::string_view desc) const {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    return Cat({"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"",
                w,
                "\" height=\"",
                h,
                "\" viewBox=\"0 0 ",
                w,
                " ",
                h,
                "\" role=\"img\" aria-labelledby=\"title desc\" font-family=\"monospace\">\n",
                "<title id=\"title\">",
                Escaped(title),
                "</title>\n<desc id=\"desc\">",
                Escaped(desc),
                "</desc>\n<rect width=\"",
                w,
                "\" height=\"",
                h,
                "\" fill=\"#ffffff\"/>\n",
                body_,
                "</svg>\n"});
  }

 private:
  std::string body_;
};

// ---- The panels ----

constexpr int kCellW = 44;
constexpr int kCellH = 22;
constexpr int kTailCellW = 16;
constexpr int kPanelW = 320;

/// A stack as a column of cells, its top at the top, its bottom on |bottom|; |rows| cells high.
void DrawStack(Svg& svg, int x, int bottom, std::string_view name,
               const std::vector<uint8_t>& stack, int rows) {
  svg.Text(x + kCellW / 2, bottom - rows * kCellH - 8, name, 12, "middle", kFaint);
  if (stack.empty()) {
    svg.Rect(x, bottom - kCellH, kCellW, kCellH, kCell, true);
    svg.Text(x + kCellW / 2, bottom - 7, "empty", 10, "middle", kFaint);
    return;
  }
  for (size_t i = 0; i < stack.size(); ++i) {
    const int y = bottom - static_cast<int>(i + 1) * kCellH;
    svg.Rect(x, y, kCellW, kCellH, kCell);
    svg.Text(x + kCellW / 2, y + 16, HexDigits(stack[i]), 13, "middle");
    const std::string shown = Shown(stack[i]);
    if (shown.size() == 1) svg.Text(x + kCellW + 4, y + 16, Cat({"'", shown, "'"}), 11);
  }
  svg.Text(x - 4, bottom - static_cast<int>(stack.size()) * kCellH + 16, "top", 10, "end", kFaint);
}

/// The command area as a row of cells from |x|, |y|: the innermost run's commands shaded,
/// the look-ahead grey, a marker over the place where execution continues.
void DrawTail(Svg& svg, const Run& run, const State& s, int x, int y) {
  const int64_t end = s.runs.empty() ? run.codeLength : s.runs.back().end;
  svg.Text(x, y - 14, "command area", 12, "start", kFaint);
  for (int i = 0; i < kTailSize; ++i) {
    const int64_t position = run.codeLength + i;
    const std::string_view fill = i >= kTailCommands ? kLookAhead
                                  : position < end   ? kCommand
                                                     : kCell;
    svg.Rect(x + i * kTailCellW, y, kTailCellW, kCellH, fill);
    const std::string shown = Shown(s.code[static_cast<size_t>(position)]);
    svg.Text(x + i * kTailCellW + kTailCellW / 2, y + 15, shown, shown.size() == 1 ? 12 : 8,
             "middle", shown.size() == 1 ? kInk : kFaint);
  }
  svg.Text(x, y + kCellH + 12, "+0", 9, "start", kFaint);
  svg.Text(x + kTailCommands * kTailCellW, y + kCellH + 12, "+15", 9, "start", kFaint);
  if (s.next >= run.codeLength) {
    svg.Marker(x + static_cast<int>(s.next - run.codeLength) * kTailCellW + kTailCellW / 2, y - 1);
  }
}

/// What a panel says under its picture: where execution continues, and the runs under way.
std::vector<std::string> PanelNotes(const Run& run, const State& s) {
  std::vector<std::string> notes = {Cat({"next: ", Place(run, s.next)})};
  if (s.runs.empty()) {
    notes.push_back("no run under way");
  } else {
    notes.push_back(Cat({"runs under way: ", std::to_string(s.runs.size())}));
    notes.push_back(Cat({"innermost ends at ", Place(run, s.runs.back().end), ", resumes ",
                         Place(run, s.runs.back().resume)}));
  }
  return notes;
}

struct Panel {
  std::string heading;
  size_t state;
};

/// The panels side by side: each with both stacks and, if |tail|, the command area.
std::string StackPicture(const Run& run, const std::vector<Panel>& panels, bool tail,
                         std::string_view title) {
  size_t deepest = 1;
  for (const Panel& p : panels) {
    const State& s = run.states[p.state];
    deepest = std::max({deepest, s.primary.size(), s.secondary.size()});
  }
  const int rows = static_cast<int>(deepest);
  const int bottom = 54 + rows * kCellH;
  const int tailY = bottom + 40;
  const int notesY = tail ? tailY + kCellH + 32 : bottom + 24;
  Svg svg;
  std::string desc;
  for (size_t i = 0; i < panels.size(); ++i) {
    const State& s = run.states[panels[i].state];
    const int x = 16 + static_cast<int>(i) * kPanelW;
    svg.Text(x, 20, panels[i].heading, 14);
    DrawStack(svg, x + 40, bottom, "primary", s.primary, rows);
    DrawStack(svg, x + 170, bottom, "secondary", s.secondary, rows);
    std::vector<std::string> notes;
    if (tail) {
      DrawTail(svg, run, s, x, tailY);
      notes = PanelNotes(run, s);
      for (size_t n = 0; n < notes.size(); ++n) {
        svg.Text(x, notesY + static_cast<int>(n) * 16, notes[n], 11, "start", kFaint);
      }
    }
    desc += Cat({desc.empty() ? "" : " ", panels[i].heading, ": primary ", StackWords(s.primary),
                 ", secondary ", StackWords(s.secondary)});
    for (const std::string& note : notes) desc += Cat({", ", note});
    desc += ".";
  }
  if (tail) svg.Text(16, notesY + 3 * 16 + 6, kLegend, 11, "start", kFaint);
  const int height = tail ? notesY + 4 * 16 + 4 : notesY;
  return svg.Finish(16 + static_cast<int>(panels.size()) * kPanelW, height, title, desc);
}

/// A stack picture of the state before and after the |nth| instruction |ran|.
std::string BeforeAfter(const Run& run, std::string_view ran, int nth, bool tail,
                        std::string_view title) {
  const size_t after = After(run, ran, nth);
  const std::string where = Place(run, run.states[after].at);
  return StackPicture(
      run, {{Cat({"before ", ran, " at ", where}), after - 1}, {Cat({"after ", ran}), after}}, tail,
      title);
}

/// The code buffer in the state |s|: the program's bytes in rows, then the command area.
std::string CodeBuffer(const Run& run, const State& s, std::string_view title) {
  constexpr int kPerRow = 24;
  constexpr int kW = 20;
  constexpr int kLeft = 70;
  Svg svg;
  svg.Text(16, 22, Cat({"after ", s.ran, " at ", Place(run, s.at)}), 14);
  int y = 44;
  for (int64_t start = 0; start < run.codeLength; start += kPerRow, y += kCellH + 6) {
    svg.Text(kLeft - 8, y + 15, Cat({"@", std::to_string(start)}), 11, "end", kFaint);
    for (int64_t p = start; p < std::min<int64_t>(start + kPerRow, run.codeLength); ++p) {
      const int x = kLeft + static_cast<int>(p - start) * kW;
      const bool ran = p >= s.at && p < s.at + static_cast<int64_t>(s.ran.size());
      svg.Rect(x, y, kW, kCellH, ran ? kRan : kCell);
      const std::string shown = Shown(s.code[static_cast<size_t>(p)]);
      svg.Text(x + kW / 2, y + 15, shown, shown.size() == 1 ? 13 : 8, "middle",
               s.code[static_cast<size_t>(p)] == ' ' ? kFaint : kInk);
    }
  }
  y += 36;
  const int64_t end = s.runs.empty() ? run.codeLength : s.runs.back().end;
  svg.Text(kLeft, y - 14, "15 commands", 11, "start", kFaint);
  svg.Text(kLeft + kTailCommands * kW, y - 14, "3 look-ahead", 11, "start", kFaint);
  svg.Text(kLeft - 8, y + 15, "tail+0", 11, "end", kFaint);
  for (int i = 0; i < kTailSize; ++i) {
    const int64_t position = run.codeLength + i;
    const int x = kLeft + i * kW;
    svg.Rect(x, y, kW, kCellH, i >= kTailCommands ? kLookAhead : position < end ? kCommand : kCell);
    const std::string shown = Shown(s.code[static_cast<size_t>(position)]);
    svg.Text(x + kW / 2, y + 15, shown, shown.size() == 1 ? 13 : 8, "middle",
             shown.size() == 1 ? kInk : kFaint);
  }
  if (s.next >= run.codeLength) {
    svg.Marker(kLeft + static_cast<int>(s.next - run.codeLength) * kW + kW / 2, y - 1);
  }
  const std::vector<std::string> notes = PanelNotes(run, s);
  std::string desc = Cat({"The program's ", std::to_string(run.codeLength),
                          " bytes after the label pass, then the command area of ",
                          std::to_string(kTailSize), " bytes: ", std::to_string(kTailCommands),
                          " for commands and 3 of look-ahead. It holds"});
  for (int i = 0; i < kTailSize; ++i) {
    desc += Cat({" ", Shown(s.code[static_cast<size_t>(run.codeLength + i)])});
  }
  desc += ".";
  y += kCellH + 26;
  for (const std::string& note : notes) {
    svg.Text(kLeft, y, note, 12, "start", kFaint);
    desc += Cat({" ", note, "."});
    y += 17;
  }
  svg.Text(kLeft, y + 4, "yellow: the instruction that ran,", 11, "start", kFaint);
  svg.Text(kLeft, y + 20, kLegend, 11, "start", kFaint);
  y += 28;
  return svg.Finish(kLeft + kPerRow * kW + 60, y, title, desc);
}

// The programs. The subroutine is the tutorial's subroutine.txt, byte for byte.
constexpr std::string_view kSubroutine =
    "01/b/u/s/^\\4      | runs ^sub: the 01 is the jump's condition |\n"
    "01/b/u/s/^\\4 #\n"
    "*sub 2a.          | the subroutine writes a star |\n"
    "00 01^ret         | a zero for the return, and a jump to the end |\n"
    "*ret\n";

}  // namespace

std::vector<Picture> MachinePictures() {
  const Run rotate = Record("01 02 03 @");
  const Run pairs = Record("01 02 03 04 :2");
  const Run calls = Record(kSubroutine);
  const size_t started = After(calls, "\\4", 1);
  const size_t jumped = started + 1;
  const size_t returned = After(calls, "", 1);
  return {
      {"code-buffer.svg",
       CodeBuffer(calls, calls.states[started],
                  "The code buffer of subroutine.txt once its first call has started its run")},
      {"rotate.svg", BeforeAfter(rotate, "@", 1, false, "The stacks before and after @")},
      {"swap-pairs.svg", BeforeAfter(pairs, ":2", 1, false, "The stacks before and after :2")},
      {"call.svg",
       StackPicture(calls,
                    {{Cat({"before \\4 at ", Place(calls, calls.states[started].at)}), started - 1},
                     {"after \\4: the run starts", started},
                     {Cat({"after ", calls.states[jumped].ran, ": in the subroutine"}), jumped}},
                    true, "A call: the stacks and the command area before and after it")},
      {"return.svg",
       StackPicture(
           calls,
           {{Cat({"before ", calls.states[returned].ran, " at ",
                  Place(calls, calls.states[returned].at)}),
             returned - 1},
            {Cat({"after ", calls.states[returned].ran, ": the run has ended"}), returned}},
           true, "A return: the stacks and the command area before and after it")},
  };
}

}  // namespace stackrun::pictures
