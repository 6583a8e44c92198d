// The byte stacks and the label table.
#include <gtest/gtest.h>

#include <vector>

#include "machine/byte_stack.h"
#include "machine/label_table.h"

namespace stackrun {
namespace {

// Copies the stack's bytes from bottom to top, so an expected vector lists them in push order.
std::vector<int> Contents(const ByteStack& stack) {
  return std::vector<int>(stack.data(), stack.data() + stack.size());
}

TEST(ByteStack, PushKeepsLowEightBits) {
  ByteStack stack;
  // Only the low eight bits are kept: -1 becomes 255, 256 becomes 0, and 0x1FF (511) becomes 255.
  for (int value : {-1, 256, 0x1FF, 200}) stack.Push(value);
  EXPECT_EQ(Contents(stack), (std::vector<int>{255, 0, 255, 200}));
  EXPECT_EQ(stack.Pop(), 200);  // never negative
}

TEST(ByteStack, EmptyReadsAsZeros) {
  ByteStack stack;
  EXPECT_EQ(stack.Pop(), 0);
  EXPECT_EQ(stack.Top(), 0);
  EXPECT_EQ(stack.size(), 0);
}

TEST(ByteStack, GrowsAcrossManyPushes) {
  ByteStack stack;
  for (int i = 0; i < 100000; ++i) stack.Push(i);
  ASSERT_EQ(stack.size(), 100000);
  // Pops come back in reverse push order, each cut to its low byte, so 99999 reads as 159.
  for (int i = 99999; i >= 0; --i) ASSERT_EQ(stack.Pop(), i & 0xFF);
}

TEST(LabelTable, FirstDefinitionWinsAndLookupSurvivesGrowth) {
  LabelTable labels;
  const uint8_t abc[] = {'a', 'b', 'c'};
  labels.Add(MakeLabelName(abc), 7);
  labels.Add(MakeLabelName(abc), 99);
  // The modulus keeps every added name at or below 0xFFFFFE, so the loop never adds 0xFFFFFF.
  for (int i = 0; i < 5000; ++i) labels.Add(static_cast<LabelName>(i * 7919 % 0xFFFFFF), 1000 + i);
  EXPECT_EQ(labels.Find(MakeLabelName(abc)), 7);
  EXPECT_EQ(labels.Find(static_cast<LabelName>(4999 * 7919 % 0xFFFFFF)), 1000 + 4999);
  EXPECT_EQ(labels.Find(0xFFFFFF), LabelTable::kNotFound);
}

}  // namespace
}  // namespace stackrun
