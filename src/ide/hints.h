#pragma once

// Inlay hints, as a pure function of the analysis: short texts the editor shows inside the
// program, after what they describe. Offsets in, offsets out, as in features.h.

#include <cstdint>
#include <string>
#include <vector>

#include "ide/features.h"

namespace stackrun::ide {

/// The kinds of hints to give; the server's settings switch each off.
struct HintKinds {
  bool commandRuns = true;  ///< after a command run whose commands are known, what it runs
  bool constants = true;    ///< after a constant, its character when it is printable
};

struct InlayHint {
  int64_t offset;  ///< where it stands: just after what it describes
  std::string label;
  bool commandRun;  ///< about a command run, not a constant
};

/// The hints of |kinds| whose offset lies in |range|, ends included, in source order.
std::vector<InlayHint> InlayHints(const Analysis& a, Range range, HintKinds kinds);

}  // namespace stackrun::ide
