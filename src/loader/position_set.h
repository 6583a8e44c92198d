#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace stackrun {

/// The set bits of |word|. Counted in a register: without a popcnt instruction in the target,
/// std::popcount is a library call.
inline int Ones(uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555;
  word = (word & 0x3333333333333333) + ((word >> 2) & 0x3333333333333333);
  word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0f;
  return static_cast<int>((word * 0x0101010101010101) >> 56);
}

/// For each byte, the place of its set bit that has n set bits below it, for n < 8.
inline constexpr std::array<std::array<uint8_t, 8>, 256> kSelectInByte = [] {
  std::array<std::array<uint8_t, 8>, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    for (int bit = 0, n = 0; bit < 8; ++bit) {
      if ((byte >> bit & 1) != 0) table[byte][n++] = static_cast<uint8_t>(bit);
    }
  }
  return table;
}();

/// The place of the set bit of |word| that has |rank| set bits below it, |rank| < Ones(word).
inline int SelectInWord(uint64_t word, int rank) {
  constexpr uint64_t kEachByte = 0x0101010101010101, kHighBits = 0x8080808080808080;
  // Byte i of |sums| counts the set bits of bytes 0 to i (at most 64, so the high bit is clear).
  uint64_t bytes = word - ((word >> 1) & 0x5555555555555555);
  bytes = (bytes & 0x3333333333333333) + ((bytes >> 2) & 0x3333333333333333);
  bytes = (bytes + (bytes >> 4)) & 0x0f0f0f0f0f0f0f0f;
  const uint64_t sums = bytes * kEachByte;
  // The high bit of each byte whose sum is at most |rank|: those bytes come first, and the bit
  // is in the byte after them.
  const uint64_t atMost =
      ((static_cast<uint64_t>(rank) * kEachByte | kHighBits) - sums) & kHighBits;
  const int shift = static_cast<int>(((atMost >> 7) * kEachByte) >> 56) * 8;
  const int below = static_cast<int>(((sums << 8) >> shift) & 0xff);
  return shift + kSelectInByte[(word >> shift) & 0xff][rank - below];
}

/// A set of positions in [0, size), filled in increasing order, with rank and select: the
/// storage of the line index and of the source map. A bitmap in blocks of 512 positions with the
/// count of members before each block; a block without members keeps no bitmap and a set
/// without members keeps nothing. Memory: 12 bytes per block, and 64 more per block that holds a
/// member, so at most 76 bytes per 512 positions (0.15 a position). Rank and membership cost a
/// few word reads; select a binary search over the blocks and a scan of at most 8 words.
class PositionSet {
 public:
  static constexpr int kBlockShift = 9;  ///< a block covers 1 << kBlockShift positions
  static constexpr int kWordsPerBlock = 8;

  PositionSet() = default;
  /// An empty set over [0, |size|), to be filled by Add and then ended by Finish.
  explicit PositionSet(int64_t size);
  /// Adds |position|, which is past every member added so far.
  void Add(int64_t position) { AddBits(position / 64, uint64_t{1} << (position % 64)); }
  /// Adds the positions 64 * |word| + i for each set bit i of |bits|, past every member added
  /// so far. The members of one word are held apart until a member of a later word comes.
  void AddBits(int64_t word, uint64_t bits) {
    if (word != pendingWord_) Store(word);
    pending_ |= bits;
  }
  /// Ends the filling: counts the members before each block and frees what holds none.
  void Finish();

  int64_t size() const { return size_; }
  int64_t count() const { return count_; }
  /// Whether |position| is a member; false for any position outside [0, size).
  bool Has(int64_t position) const;
  /// The members before |position|, 0 <= |position| <= size.
  int64_t Rank(int64_t position) const;
  /// The member with |rank| members before it, 0 <= |rank| < count.
  int64_t Select(int64_t rank) const;
  /// The block that holds the member with |rank| members before it, 0 <= |rank| < count.
  int64_t BlockOfRank(int64_t rank) const;
  /// Positions 64 * |word| to 64 * |word| + 63 as the bits of a word, 0 where the block holds
  /// no member; |word| within the blocks.
  uint64_t Word(int64_t word) const {
    const uint64_t* block = BlockWords(word / kWordsPerBlock);
    return block == nullptr ? 0 : block[word % kWordsPerBlock];
  }

  /// Select for ranks asked for mostly in increasing order. It keeps the last word it looked at
  /// and the run of side-by-side members where it last found one (from that word up to 8
  /// words on): a rank in that run costs an addition, one elsewhere in the word a select in the
  /// word, one a few words on a look at each; one far ahead or behind is searched.
  class Cursor {
   public:
    explicit Cursor(const PositionSet& set) : set_(set) {}
    int64_t Select(int64_t rank) {
      const int64_t inRun = rank - runRank_;
      if (static_cast<uint64_t>(inRun) < static_cast<uint64_t>(runLength_)) {
        return runStart_ + inRun;
      }
      return SelectInRun(rank);
    }

   private:
    /// Finds the member with |rank| and makes its run the cursor's.
    int64_t SelectInRun(int64_t rank);
    /// Makes word_ the word that holds |rank|: a few words on, or searched.
    void MoveTo(int64_t rank);
    void Load() {
      bits_ = set_.Word(word_);
      ones_ = Ones(bits_);
    }

    const PositionSet& set_;
    /// The word last looked at, its bits and the members before it; at first an empty word
    /// before the set's first.
    int64_t word_ = -1;
    uint64_t bits_ = 0;
    int ones_ = 0;
    int64_t wordRank_ = 0;
    /// Members runRank_ to runRank_ + runLength_ - 1 stand side by side from runStart_ on.
    int64_t runRank_ = 0;
    int64_t runLength_ = 0;
    int64_t runStart_ = 0;
  };

 private:
  static constexpr uint32_t kNoWords = UINT32_MAX;
  /// Writes the pending word into its block and makes |next| the pending word.
  void Store(int64_t next);
  /// The words of |block|, or nullptr when it holds no member.
  const uint64_t* BlockWords(int64_t block) const {
    if (count_ == 0 || wordsAt_[static_cast<size_t>(block)] == kNoWords) return nullptr;
    return words_.data() +
           static_cast<size_t>(wordsAt_[static_cast<size_t>(block)]) * kWordsPerBlock;
  }

  int64_t size_ = 0;
  int64_t count_ = 0;
  int64_t pendingWord_ = 0;  ///< the word that members being added fall in, and its bits
  uint64_t pending_ = 0;
  /// Per block: the members before it, and where its words start in words_ (in blocks), or
  /// kNoWords. Both empty when the set has no member.
  std::vector<int64_t> before_;
  std::vector<uint32_t> wordsAt_;
  std::vector<uint64_t> words_;
};

}  // namespace stackrun
