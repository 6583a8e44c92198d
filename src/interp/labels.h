#pragma once

#include <vector>

#include "machine/machine.h"

namespace stackrun {

/// A label definition as the label pass met it.
struct LabelDefinition {
  LabelName name;
  int64_t position;  ///< of the `*`
};

/// Records every label definition (`*` and a three-byte name, all four inside the program) in
/// the label table and overwrites it with four `_`. When |definitions| is given, every
/// definition is also appended to it, in program order, duplicates included.
void ScanLabels(Machine& m, std::vector<LabelDefinition>* definitions = nullptr);

/// The position of the first definition of |name|; for an undefined name, prints the
/// undefined-label line and gives 0.
int64_t FindLabel(Machine& m, LabelName name);

}  // namespace stackrun
