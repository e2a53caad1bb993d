// A peer process gets this process's environment with the overrides, prepared before the fork.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/PeerProcess.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(PeerProcess, ThePeerSeesTheEnvironmentWithItsOverrides) {
  ::setenv("PEER_TEST_KEPT", "kept", 1);
  ::setenv("PEER_TEST_REPLACED", "old", 1);
  auto texts = enbtest::environmentWith({{"PEER_TEST_REPLACED", "new"}, {"PEER_TEST_ADDED", "a=b"}});
  int replaced = 0;
  for (auto const& t : texts) replaced += t.rfind("PEER_TEST_REPLACED=", 0) == 0;
  EXPECT_EQ(1, replaced);
  auto pointers = enbtest::execPointers(texts);
  ASSERT_EQ(texts.size() + 1, pointers.size());
  EXPECT_EQ(nullptr, pointers.back());

  enbtest::TempRoot root;
  std::string out = root.pathOf("/env.txt");
  enbtest::PeerProcess peer("/bin/sh", {"-c", "echo \"$PEER_TEST_KEPT $PEER_TEST_REPLACED $PEER_TEST_ADDED\" > " + out},
                            {{"PEER_TEST_REPLACED", "new"}, {"PEER_TEST_ADDED", "a=b"}});
  EXPECT_EQ(0, peer.waitExit(std::chrono::seconds(10)));
  EXPECT_EQ("kept new a=b\n", enbtest::readFile(out));
}

}  // namespace
