// The console instructions and halt.
#include <string_view>

#include "console/console.h"
#include "interp/dispatch.h"

namespace stackrun {

void Report(Machine& m, int64_t at, std::initializer_list<std::string_view> parts) {
  m.reportPlace = ProgramPlace(m, at);
  if (!m.console.PrintLine(parts)) m.signal = Signal::kConsoleError;
  m.reportPlace = -1;
}

uint8_t ReadCharacterCode(Machine& m) {
  const int first = m.console.ReadConsoleLine();
  return first == Console::kEmptyLine ? 255 : static_cast<uint8_t>(first);
}

int64_t WriteCharacter(Machine& m, int64_t, int64_t next) {
  if (!WriteByte(m, PopPrimary(m))) m.signal = Signal::kConsoleError;
  return next;
}

int64_t WriteNumber(Machine& m, int64_t, int64_t next) {
  if (!WriteDecimal(m, PopPrimary(m))) m.signal = Signal::kConsoleError;
  return next;
}

int64_t ReadCharacter(Machine& m, int64_t p, int64_t next) {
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
  m.signal = Signal::kHalt;
  return next;
}

}  // namespace stackrun
