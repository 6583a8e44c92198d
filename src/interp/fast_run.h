#pragma once

#include "machine/machine.h"

namespace stackrun {

/// Executes from m.ip exactly as RunLoop does, faster: returns the same signal and leaves the
/// same state, output and stacks.
Signal RunFast(Machine& m);

}  // namespace stackrun
