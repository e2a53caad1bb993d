// The pages of a pattern match (HSCAN): each page's checks in the order its reply is read
// (array, two elements, the cursor as a text, the cursor as a whole unsigned 64-bit number,
// then the result object and its pairs), so that a page wrong in two ways is refused for
// the first; the cursor sent for the next page is the number the page gave. Redis sends no
// such pages, so a stand-in server plays them.

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "framework/distributeddata/tests/RespStandIn.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace DistributedData;

// The first page's answer; a later page (any cursor but "0") is the empty last page.
struct Page {
  const char* name;
  std::string first;
  GBL::CmnResult result;
  const char* line;          // the error line of the refusal, or null
  const char* secondCursor;  // the cursor sent for the second page, or null when there is none
};

void PrintTo(const Page& page, std::ostream* out) { *out << page.name; }

class ScanPages : public ::testing::TestWithParam<Page> {};

TEST_P(ScanPages, AreCheckedInTheOrderTheirReplyIsRead) {
  const Page& page = GetParam();
  std::mutex lock;
  std::vector<std::string> cursors;
  ddtest::RespStandIn server([&](const std::vector<std::string>& command, bool&) -> std::string {
    if (command.empty() || command[0] != "HSCAN") return "+OK\r\n";  // SELECT
    const std::string cursor = command.size() > 2 ? command[2] : std::string();
    std::lock_guard<std::mutex> guard(lock);
    cursors.push_back(cursor);
    return cursor == "0" ? page.first : std::string("*2\r\n$1\r\n0\r\n*0\r\n");
  });
  ASSERT_NE(server.port(), 0);
  ddtest::ClientAt client("127.0.0.1", server.port());
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_APPL_DATADIST, LoggingUtils::LEVEL_DEBUG);
  auto& backend = RedisClientImplementation::get();
  DDconnection* conn = backend.openConnection();
  ASSERT_TRUE(conn->connected);
  GBL::KeyValueSet found(1);
  EXPECT_EQ(backend.hmatch(*conn, "test::/enb/cell", "*", found), page.result);
  (void)backend.releaseConnection(conn);
  const std::string text = log.text();
  if (page.line != nullptr) {
    EXPECT_EQ(enbtest::countLogLines(text, "error", "hmatch", page.line), 1) << text;
  }
  for (const char* other : {"HSCAN result object MUST be an ARRAY OBJECT",
                            "HSCAN ARRAY OBJECT must have even number of items",
                            "Cursor value from HSCAN reply is not an integer"}) {
    if (page.line == nullptr || std::string(other) != page.line) {
      EXPECT_EQ(enbtest::countLogLines(text, "error", "hmatch", other), 0) << text;
    }
  }
  std::lock_guard<std::mutex> guard(lock);
  ASSERT_EQ(cursors.size(), page.secondCursor != nullptr ? 2u : 1u);
  if (page.secondCursor != nullptr) {
    EXPECT_EQ(cursors[1], page.secondCursor);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ScanPages,
    ::testing::Values(
        Page{"CursorNoNumberAndNoResultArray", "*2\r\n$1\r\nx\r\n:7\r\n", GBL::RESULT_FAILURE,
             "Cursor value from HSCAN reply is not an integer", nullptr},
        Page{"CursorNoNumberAndAnOddResult", "*2\r\n$1\r\nx\r\n*1\r\n$1\r\na\r\n", GBL::RESULT_FAILURE,
             "Cursor value from HSCAN reply is not an integer", nullptr},
        Page{"CursorBeyondSixtyFourBits", "*2\r\n$20\r\n18446744073709551616\r\n*0\r\n", GBL::RESULT_FAILURE,
             "Cursor value from HSCAN reply is not an integer", nullptr},
        Page{"NumberCursorAndNoResultArray", "*2\r\n$1\r\n5\r\n:7\r\n", GBL::RESULT_FAILURE,
             "HSCAN result object MUST be an ARRAY OBJECT", nullptr},
        Page{"CursorWithLeadingZerosGoesOnAsItsNumber",
             "*2\r\n$5\r\n00017\r\n*2\r\n$20\r\n/enb/cell[id='1']/rf\r\n$3\r\nk#1\r\n", GBL::RESULT_SUCCESS,
             nullptr, "17"},
        Page{"LastPageFirst", "*2\r\n$1\r\n0\r\n*0\r\n", GBL::RESULT_NO_RESULTS, nullptr, nullptr}),
    [](const ::testing::TestParamInfo<Page>& page) { return std::string(page.param.name); });

}  // namespace
