#pragma once

#include "machine/machine.h"

namespace stackrun {

/// Records every label definition (`*` and a three-byte name, all four inside the program) in
/// the label table and overwrites it with four `_`.
void ScanLabels(Machine& m);

/// The position of the first definition of |name|; for an undefined name, prints the
/// undefined-label line and gives 0.
int64_t FindLabel(Machine& m, LabelName name);

}  // namespace stackrun
