// The primary stack instructions: constants, duplicate, delete, rotate, nor and comparisons.
#include "interp/dispatch.h"

namespace stackrun {

int64_t NoOperation(Machine&, int64_t p) { return p; }

// A constant always has two characters; the second is read wherever it stands, also in the
// command tail, and counts 0 when it is no hexadecimal digit.
int64_t PushConstant(Machine& m, int64_t p) {
  PushPrimary(m, kHexValue[m.code[p]] * 16 + kHexValue[m.code[p + 1]]);
  return p + 1;
}

int64_t Duplicate(Machine& m, int64_t p) {
  PushPrimary(m, m.primary.Top());
  return p;
}

int64_t Delete(Machine& m, int64_t p) {
  PopPrimary(m);
  return p;
}

// ... z b a -> ... b a z
int64_t Rotate(Machine& m, int64_t p) {
  uint8_t a = PopPrimary(m);
  uint8_t b = PopPrimary(m);
  uint8_t z = PopPrimary(m);
  PushPrimary(m, b);
  PushPrimary(m, a);
  PushPrimary(m, z);
  return p;
}

int64_t Nor(Machine& m, int64_t p) {
  uint8_t a = PopPrimary(m);
  uint8_t b = PopPrimary(m);
  PushPrimary(m, a == 0 && b == 0);
  return p;
}

int64_t CompareEqual(Machine& m, int64_t p) {
  uint8_t a = PopPrimary(m);
  uint8_t b = PopPrimary(m);
  PushPrimary(m, a == b);
  return p;
}

// Pushes 1 when the byte on top is greater than the one below it.
int64_t CompareGreater(Machine& m, int64_t p) {
  uint8_t a = PopPrimary(m);
  uint8_t b = PopPrimary(m);
  PushPrimary(m, a > b);
  return p;
}

int64_t DecodeHex(std::string_view text) {
  int64_t value = 0;
  for (char ch : text) value = value * 16 + kHexValue[static_cast<uint8_t>(ch)];
  return value;
}

}  // namespace stackrun
