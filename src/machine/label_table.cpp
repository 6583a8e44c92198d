/*
 * Keeps label definitions in a hash table with linear probing, where each slot packs a name above
 * its position. Add doubles the table before it passes half full.
 */
#include "machine/label_table.h"

namespace stackrun {

void LabelTable::Add(LabelName name, int64_t position) {
  // Grows before the table would pass half full: at 8 entries in 16 slots, adding a ninth doubles
  // it to 32. That leaves empty slots, so every probe ends.
  if (static_cast<uint64_t>((distinct_ + 1) * 2) > slots_.size()) {
    Rehash(slots_.empty() ? 16 : slots_.size() * 2);
  }
  uint64_t i = Hash(name, mask_);
  while (slots_[i] != kEmpty) {
    if ((slots_[i] >> kPositionBits) == name) return;  // an earlier definition wins
    i = (i + 1) & mask_;
  }
  slots_[i] = static_cast<uint64_t>(name) << kPositionBits | static_cast<uint64_t>(position);
  ++distinct_;
}

void LabelTable::Rehash(size_t slotCount) {
  std::vector<uint64_t> old;
  old.swap(slots_);
  slots_.assign(slotCount, kEmpty);
  // The slot count starts at 16 and only doubles, so it stays a power of two and the mask wraps
  // probes.
  mask_ = slotCount - 1;
  for (uint64_t slot : old) {
    if (slot == kEmpty) continue;
    uint64_t i = Hash(static_cast<LabelName>(slot >> kPositionBits), mask_);
    while (slots_[i] != kEmpty) i = (i + 1) & mask_;
    slots_[i] = slot;
  }
}

}  // namespace stackrun
