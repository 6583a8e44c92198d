// Labels and the jump instruction.
#include "interp/labels.h"

#include <string_view>

#include "interp/dispatch.h"
#include "interp/messages.h"

namespace stackrun {

void ScanLabels(Machine& m, std::vector<LabelDefinition>* definitions) {
  EraseLabelDefinitions(m.code.data(), m.codeLength, [&](LabelName name, int64_t p) {
    m.labels.Add(name, p);
    if (definitions != nullptr) definitions->push_back({name, p});
  });
}

int64_t FindLabel(Machine& m, int64_t at, LabelName name) {
  int64_t position = m.labels.Find(name);
  if (position != LabelTable::kNotFound) return position;
  const char bytes[3] = {static_cast<char>(name), static_cast<char>(name >> 8),
                         static_cast<char>(name >> 16)};
  Report(m, at, ErrorKind::kUndefinedLabel,
         {kUndefinedLabelBefore, std::string_view(bytes, 3), kUndefinedLabelAfter});
  return 0;
}

// A `*` left at run time stands in the last three positions of the program or in the command
// tail, and defines nothing.
int64_t LabelMark(Machine&, int64_t, int64_t next) { return next; }

// The name is read before the pop, and the pop happens whether or not the jump is taken. A
// taken jump continues at L + 3, the last `_` of the definition at L.
int64_t Jump(Machine& m, int64_t p, int64_t next) {
  LabelName name = MakeLabelName(&m.code[p + 1]);
  if (PopPrimary(m) == 0) return next;
  return FindLabel(m, p, name) + 3;
}

}  // namespace stackrun
