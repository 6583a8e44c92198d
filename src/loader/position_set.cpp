#include "loader/position_set.h"

#include <algorithm>
#include <bit>

namespace stackrun {

namespace {

constexpr int64_t kBlockSize = int64_t{1} << PositionSet::kBlockShift;

}  // namespace

PositionSet::PositionSet(int64_t size)
    : size_(size), wordsAt_(static_cast<size_t>(size / kBlockSize + 1), kNoWords) {}

void PositionSet::Store(int64_t next) {
  if (pending_ != 0) {
    const auto block = static_cast<size_t>(pendingWord_ / kWordsPerBlock);
    if (wordsAt_[block] == kNoWords) {
      wordsAt_[block] = static_cast<uint32_t>(words_.size() / kWordsPerBlock);
      words_.resize(words_.size() + kWordsPerBlock);
    }
    words_[static_cast<size_t>(wordsAt_[block]) * kWordsPerBlock +
           static_cast<size_t>(pendingWord_ % kWordsPerBlock)] = pending_;
    count_ += Ones(pending_);
  }
  pendingWord_ = next;
  pending_ = 0;
}

void PositionSet::Finish() {
  Store(0);
  if (count_ == 0) {
    std::vector<uint32_t>().swap(wordsAt_);
    std::vector<uint64_t>().swap(words_);
    return;
  }
  words_.shrink_to_fit();
  before_.resize(wordsAt_.size());
  int64_t seen = 0;
  for (size_t block = 0; block < wordsAt_.size(); ++block) {
    before_[block] = seen;
    const uint64_t* words = BlockWords(static_cast<int64_t>(block));
    for (int i = 0; words != nullptr && i < kWordsPerBlock; ++i) seen += Ones(words[i]);
  }
}

bool PositionSet::Has(int64_t position) const {
  if (position < 0 || position >= size_) return false;
  return (Word(position / 64) >> (position % 64) & 1) != 0;
}

int64_t PositionSet::Rank(int64_t position) const {
  if (count_ == 0) return 0;
  const int64_t block = position / kBlockSize;
  int64_t rank = before_[static_cast<size_t>(block)];
  const uint64_t* words = BlockWords(block);
  if (words == nullptr) return rank;
  const int64_t within = position % kBlockSize;
  for (int64_t i = 0; i < within / 64; ++i) rank += Ones(words[i]);
  if (within % 64 != 0) rank += Ones(words[within / 64] & ((uint64_t{1} << (within % 64)) - 1));
  return rank;
}

int64_t PositionSet::BlockOfRank(int64_t rank) const {
  // The last block with at most |rank| members before it: the next holds more, so this one
  // holds the member.
  return std::upper_bound(before_.begin(), before_.end(), rank) - before_.begin() - 1;
}

int64_t PositionSet::Select(int64_t rank) const {
  const int64_t block = BlockOfRank(rank);
  const uint64_t* words = BlockWords(block);
  rank -= before_[static_cast<size_t>(block)];
  for (int i = 0;; ++i) {
    const int ones = Ones(words[i]);
    if (rank < ones) {
      return block * kBlockSize + i * 64 + SelectInWord(words[i], static_cast<int>(rank));
    }
    rank -= ones;
  }
}

int64_t PositionSet::Cursor::SelectInRun(int64_t rank) {
  if (rank < wordRank_ || rank >= wordRank_ + ones_) MoveTo(rank);
  const int place = SelectInWord(bits_, static_cast<int>(rank - wordRank_));
  // The set bits next to |place| below it and from it on.
  const int below = std::countl_one(bits_ << (63 - place)) - 1;
  const int from = std::countr_one(bits_ >> place);
  runRank_ = rank - below;
  runLength_ = below + from;
  runStart_ = word_ * 64 + place - below;
  // A run that reaches the end of the word may go on in the next words: followed at most
  // kRunWords on, so that a walk along it comes back here once per kRunWords words at most.
  constexpr int kRunWords = 8;
  const auto words = static_cast<int64_t>(set_.wordsAt_.size()) * kWordsPerBlock;
  for (int64_t next = word_ + 1; next < words && next <= word_ + kRunWords; ++next) {
    if (runStart_ + runLength_ != next * 64) break;
    runLength_ += std::countr_one(set_.Word(next));
  }
  return word_ * 64 + place;
}

void PositionSet::Cursor::MoveTo(int64_t rank) {
  // Words a walk looks through before it gives way to a search.
  constexpr int kSteps = 8;
  for (int step = 0; step < kSteps && rank >= wordRank_; ++step) {
    wordRank_ += ones_;
    ++word_;
    Load();
    if (rank < wordRank_ + ones_) return;
  }
  const int64_t block = set_.BlockOfRank(rank);
  word_ = block * kWordsPerBlock;
  wordRank_ = set_.before_[static_cast<size_t>(block)];
  Load();
  // The member is in this block, so the words that follow hold it.
  while (rank >= wordRank_ + ones_) {
    wordRank_ += ones_;
    ++word_;
    Load();
  }
}

}  // namespace stackrun
