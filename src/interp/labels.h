#pragma once

#include <cstring>
#include <vector>

#include "machine/machine.h"

namespace stackrun {

/// A label definition as the label pass met it.
struct LabelDefinition {
  LabelName name;
  int64_t position;  ///< of the `*`
};

/// Calls |found|(name, position) for every label definition in the |codeLength| program bytes
/// at |code|, in program order, and overwrites each with four `_`.
template <typename Found>
void EraseLabelDefinitions(uint8_t* code, int64_t codeLength, Found&& found) {
  const int64_t last = codeLength - 4;  // the name must lie inside the program
  for (int64_t p = 0; p <= last;) {
    auto star =
        static_cast<uint8_t*>(std::memchr(code + p, '*', static_cast<size_t>(last - p + 1)));
    if (star == nullptr) break;
    p = star - code;
    found(MakeLabelName(star + 1), p);
    std::memset(star, '_', 4);
    p += 4;  // the name bytes are `_` now, so no definition starts among them
  }
}

/// Records every label definition (`*` and a three-byte name, all four inside the program) in
/// the label table and overwrites it with four `_`. When |definitions| is given, every
/// definition is also appended to it, in program order, duplicates included.
void ScanLabels(Machine& m, std::vector<LabelDefinition>* definitions = nullptr);

/// The position of the first definition of |name|; for an undefined name, prints the
/// undefined-label line as the error of the jump at |at| and gives 0.
int64_t FindLabel(Machine& m, int64_t at, LabelName name);

}  // namespace stackrun
