// mgmtagent edit-config operations a management station relies on, end to end with
// python3-ncclient and the datastore read back from redis-server: a remove of something
// present removes it, a config with two top-level elements is refused whole, and a leaf's own
// "create" never overwrites a stored value.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NcTestHarness.h"
#include "tests/support/TestSupport.h"

namespace {

using nctest::client;
using nctest::editStep;
using nctest::enb;
using nctest::internal;
using nctest::objectExists;
using nctest::steps;
using nctest::stored;

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
auto* const kAgent = nctest::addAgentEnvironment();

bool ok(std::string const& out) { return out.find("<ok/>") != std::string::npos; }

TEST(MgmtAgentEdit, ARemoveOfAStoredContainerOrListEntryRemovesIt) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers><guard-timeout-con>311</guard-timeout-con></timers>"))}))));
  ASSERT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "311");
  std::string out = client(steps({editStep(internal("<timers nc:operation=\\\"remove\\\"/>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists("/enb-internal/timers")) << out;

  const std::string cell = "/enb/cu-cell-list/cell[local-cell-id='41']";
  ASSERT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell><local-cell-id>41</local-cell-id>"
                                            "<tracking-area-code>7</tracking-area-code></cell></cu-cell-list>"))}))));
  ASSERT_EQ(stored(cell.c_str(), "tracking-area-code"), "7");
  out = client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>41</local-cell-id>"
                                   "</cell></cu-cell-list>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_FALSE(objectExists(cell.c_str())) << out;
}

// An edit carries one root: a config with a second top-level element is refused whole, so
// neither element is half applied nor the second silently dropped, whichever comes first.
TEST(MgmtAgentEdit, AConfigWithASecondTopLevelElementIsRefusedWhole) {
  struct Case {
    const char* what;
    bool internalFirst;
    const char* guard;
    const char* cellId;
  } cases[] = {{"enb-internal first", true, "321", "42"}, {"enb first", false, "322", "43"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = internal(std::string("<timers><guard-timeout-con>") + c.guard + "</guard-timeout-con></timers>");
    const std::string b = enb(std::string("<cu-cell-list><cell><local-cell-id>") + c.cellId +
                              "</local-cell-id><tracking-area-code>9</tracking-area-code></cell></cu-cell-list>");
    std::string out = client(steps({editStep(c.internalFirst ? a + b : b + a)}));
    EXPECT_FALSE(ok(out)) << out;
    EXPECT_NE(out.find("one top-level element per request is supported"), std::string::npos) << out;
    EXPECT_NE(stored("/enb-internal/timers", "guard-timeout-con"), c.guard) << out;
    const std::string cell = std::string("/enb/cu-cell-list/cell[local-cell-id='") + c.cellId + "']";
    EXPECT_FALSE(objectExists(cell.c_str())) << out;
    // Each element on its own is a good edit.
    EXPECT_TRUE(ok(client(steps({editStep(a)}))));
    EXPECT_TRUE(ok(client(steps({editStep(b)}))));
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), c.guard);
    EXPECT_EQ(stored(cell.c_str(), "tracking-area-code"), "9");
  }
}

// A leaf's own "create" under a merged container: refused with data-exists when the leaf is
// stored, the stored value and the edit's other leaves untouched; accepted when it is not.
TEST(MgmtAgentEdit, ALeafCreateNeverOverwritesAStoredValue) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers nc:operation=\\\"replace\\\"><guard-timeout-con>331"
                                                 "</guard-timeout-con></timers>"))}))));
  std::string out = client(steps({editStep(internal("<timers><guard-timeout-con nc:operation=\\\"create\\\">332"
                                                    "</guard-timeout-con><guard-timeout-rel>12</guard-timeout-rel></timers>"))}));
  EXPECT_FALSE(ok(out)) << out;
  EXPECT_NE(out.find("data exists"), std::string::npos) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "331");
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "") << "the edit is refused whole";
  out = client(steps({editStep(internal("<timers><guard-timeout-rel nc:operation=\\\"create\\\">13</guard-timeout-rel></timers>"))}));
  EXPECT_TRUE(ok(out)) << out;
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-rel"), "13");
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "331");
}

}  // namespace
