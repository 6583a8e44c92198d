// The console instructions and halt.
#include <string>
#include <string_view>

#include "console/console.h"
#include "interp/dispatch.h"
#include "interp/run_observer.h"

namespace stackrun {

void Report(Machine& m, int64_t at, ErrorKind kind, std::initializer_list<std::string_view> parts) {
  // The parts are joined only for the observer; the console gets them as separate pieces of one
  // line.
  if (m.observer != nullptr) {
    std::string text;
    for (std::string_view part : parts) text.append(part);
    m.observer->ErrorLine(kind, ProgramPlace(m, at), text);
  }
  if (!m.console.PrintLine(parts)) m.signal = Signal::kConsoleError;
}

uint8_t ReadCharacterCode(Machine& m) {
  const int first = m.console.ReadConsoleLine();
  // An empty line and a line that starts with byte 255 read the same.
  const uint8_t code = first == Console::kEmptyLine ? 255 : static_cast<uint8_t>(first);
  if (m.observer != nullptr) m.observer->Read(code);
  return code;
}

int64_t WriteCharacter(Machine& m, int64_t, int64_t next) {
  // A popped zero byte writes nothing and counts as written, so it never sets the console error.
  if (!WriteByte(m, PopPrimary(m))) m.signal = Signal::kConsoleError;
  return next;
}

int64_t WriteNumber(Machine& m, int64_t, int64_t next) {
  if (!WriteDecimal(m, PopPrimary(m))) m.signal = Signal::kConsoleError;
  return next;
}

int64_t ReadCharacter(Machine& m, int64_t p, int64_t next) {
  // Nothing is popped, read or pushed before the signal, so the retry starts from the same stacks.
  if (m.console.InputWaits()) {
    m.signal = Signal::kNeedInput;
    return p;  // to run again once there is input
  }
  PushPrimary(m, ReadCharacterCode(m));
  return next;
}

int64_t Quine(Machine& m, int64_t, int64_t next) {
  if (!m.console.WriteRaw("q#")) m.signal = Signal::kConsoleError;
  return next;
}

int64_t Halt(Machine& m, int64_t, int64_t next) {
  // Returning next leaves execution past the halt, as the fast loop's Halt does when it adds its
  // length.
  m.signal = Signal::kHalt;
  return next;
}

}  // namespace stackrun
