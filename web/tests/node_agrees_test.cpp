// The end-to-end table of the native tests, run through the node build of the command line:
// every case against its expected bytes (the table's own check, with STACKRUN_BINARY the node
// build), and against what the native binary writes for the same invocation.
#include "e2e_test.cpp"  // the table, Cases(), and its checks

namespace {

class NodeAgrees : public testing::TestWithParam<Case> {};

TEST_P(NodeAgrees, SameBytesAsTheNativeBinary) {
  const Case& c = GetParam();
  const e2e::Result node = e2e::RunBinary(STACKRUN_BINARY, c.how);
  const e2e::Result native = e2e::RunBinary(STACKRUN_NATIVE_BINARY, c.how);
  if (c.how.output != Output::kReaderGoesAway) {  // how much gets through is up to the reader
    EXPECT_EQ(node.out, native.out);
  }
  EXPECT_EQ(node.err, native.err);
  EXPECT_EQ(node.status, native.status);
  EXPECT_EQ(node.signal, native.signal);
}

INSTANTIATE_TEST_SUITE_P(Cases, NodeAgrees, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
