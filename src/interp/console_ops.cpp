// The console instructions and halt.
#include <string_view>

#include "console/console.h"
#include "interp/dispatch.h"

namespace stackrun {

namespace {

void Write(Machine& m, std::string_view bytes) {
  if (!m.console.WriteRaw(bytes)) m.signal = Signal::kConsoleError;
}

}  // namespace

void Report(Machine& m, std::initializer_list<std::string_view> parts) {
  if (!m.console.PrintLine(parts)) m.signal = Signal::kConsoleError;
}

int64_t WriteCharacter(Machine& m, int64_t p) {
  char byte = static_cast<char>(PopPrimary(m));
  Write(m, std::string_view(&byte, 1));
  return p;
}

int64_t WriteNumber(Machine& m, int64_t p) {
  char digits[3];
  int value = PopPrimary(m);
  char* first = digits + sizeof digits;
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  Write(m, std::string_view(first, static_cast<size_t>(digits + sizeof digits - first)));
  return p;
}

// Each `,` takes one whole line; an empty line, or input that has ended, gives 255.
int64_t ReadCharacter(Machine& m, int64_t p) {
  std::string_view line = m.console.ReadConsoleLine();
  PushPrimary(m, line.empty() ? -1 : static_cast<uint8_t>(line[0]));
  return p;
}

int64_t Quine(Machine& m, int64_t p) {
  Write(m, "q#");
  return p;
}

int64_t Halt(Machine& m, int64_t p) {
  m.signal = Signal::kHalt;
  return p;
}

}  // namespace stackrun
