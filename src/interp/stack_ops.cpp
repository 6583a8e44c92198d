// The primary stack instructions: constants, duplicate, delete, rotate, nor and comparisons.
#include "interp/dispatch.h"

namespace stackrun {

int64_t NoOperation(Machine&, int64_t, int64_t next) { return next; }

// A constant always has two characters; the second is read wherever it stands, also in the
// command tail, and counts 0 when it is no hexadecimal digit.
int64_t PushConstant(Machine& m, int64_t p, int64_t next) {
  PushPrimary(m, ConstantAt(&m.code[p]));
  return next;
}

int64_t Duplicate(Machine& m, int64_t, int64_t next) {
  PushPrimary(m, m.primary.Top());
  return next;
}

int64_t Delete(Machine& m, int64_t, int64_t next) {
  PopPrimary(m);
  return next;
}

// ... z b a -> ... b a z
int64_t Rotate(Machine& m, int64_t, int64_t next) {
  uint8_t a = PopPrimary(m);
  uint8_t b = PopPrimary(m);
  uint8_t z = PopPrimary(m);
  PushPrimary(m, b);
  PushPrimary(m, a);
  PushPrimary(m, z);
  return next;
}

int64_t Nor(Machine& m, int64_t, int64_t next) {
  uint8_t a = PopPrimary(m);
  uint8_t b = PopPrimary(m);
  PushPrimary(m, a == 0 && b == 0);
  return next;
}

int64_t CompareEqual(Machine& m, int64_t, int64_t next) {
  uint8_t a = PopPrimary(m);
  uint8_t b = PopPrimary(m);
  PushPrimary(m, a == b);
  return next;
}

// Pushes 1 when the byte on top is greater than the one below it.
int64_t CompareGreater(Machine& m, int64_t, int64_t next) {
  uint8_t a = PopPrimary(m);
  uint8_t b = PopPrimary(m);
  PushPrimary(m, a > b);
  return next;
}

}  // namespace stackrun
