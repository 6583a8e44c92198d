// The byte stacks, the label table and the hexadecimal operand decoder.
#include <gtest/gtest.h>

#include <vector>

#include "interp/dispatch.h"
#include "machine/byte_stack.h"
#include "machine/label_table.h"

namespace stackrun {
namespace {

std::vector<int> Contents(const ByteStack& stack) {
  return std::vector<int>(stack.data(), stack.data() + stack.size());
}

TEST(ByteStack, PushKeepsLowEightBits) {
  ByteStack stack;
  for (int value : {-1, 256, 0x1FF, 200}) stack.Push(value);
  EXPECT_EQ(Contents(stack), (std::vector<int>{255, 0, 255, 200}));
  EXPECT_EQ(stack.Pop(), 200);  // never negative
}

TEST(ByteStack, RemoveAtMovesTheElementsAbove) {
  for (auto [index, removed, left] : std::vector<std::tuple<int, int, std::vector<int>>>{
           {2, 3, {1, 2}}, {0, 1, {2, 3}}, {1, 2, {1, 3}}, {3, 0, {1, 2, 3}}, {-1, 0, {1, 2, 3}}}) {
    ByteStack stack;
    for (int value : {1, 2, 3}) stack.Push(value);
    EXPECT_EQ(stack.RemoveAt(index), removed) << index;
    EXPECT_EQ(Contents(stack), left) << index;
  }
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
  for (int i = 99999; i >= 0; --i) ASSERT_EQ(stack.Pop(), i & 0xFF);
}

TEST(LabelTable, FirstDefinitionWinsAndLookupSurvivesGrowth) {
  LabelTable labels;
  const uint8_t abc[] = {'a', 'b', 'c'};
  labels.Add(MakeLabelName(abc), 7);
  labels.Add(MakeLabelName(abc), 99);
  for (int i = 0; i < 5000; ++i) labels.Add(static_cast<LabelName>(i * 7919 % 0xFFFFFF), 1000 + i);
  EXPECT_EQ(labels.Find(MakeLabelName(abc)), 7);
  EXPECT_EQ(labels.Find(static_cast<LabelName>(4999 * 7919 % 0xFFFFFF)), 1000 + 4999);
  EXPECT_EQ(labels.Find(0xFFFFFF), LabelTable::kNotFound);
  EXPECT_EQ(labels.count(), 5002);
}

TEST(DecodeHex, DigitsOfBothCasesAndNonDigitsAsZero) {
  EXPECT_EQ(DecodeHex("3a"), 58);
  EXPECT_EQ(DecodeHex("3+"), 48);
  EXPECT_EQ(DecodeHex("+3"), 3);
  EXPECT_EQ(DecodeHex("zz"), 0);
  EXPECT_EQ(DecodeHex("f"), 15);
  EXPECT_EQ(DecodeHex("F"), 15);
  EXPECT_EQ(DecodeHex("ff"), 255);
  EXPECT_EQ(DecodeHex(std::string_view("\0", 1)), 0);
}

}  // namespace
}  // namespace stackrun
