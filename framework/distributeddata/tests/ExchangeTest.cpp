// One command's exchange: the client watches its socket for the answer for a short while and
// then sleeps in the blocking read. Whatever way the answer comes (at once, in pieces, only
// after the watch, or not at all before the server closes), the reply is the whole answer or
// a clear failure. The server is a scripted peer on a loopback socket, so the test decides
// how its bytes come.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "framework/distributeddata/tests/DatastoreTestSupport.h"
#include "framework/distributeddata/tests/RespStandIn.h"

namespace {

using namespace DistributedData;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

// How the scripted peer answers the command after the connection's SELECT: `first` after
// `before`, then `second` after `between`; then it closes the connection.
struct Answer {
  const char* name;
  std::chrono::milliseconds before;
  std::string first;
  std::chrono::milliseconds between;
  std::string second;
  bool replied;  // the answer is whole: the client gets it as its reply
};

// A peer that takes one connection, answers its SELECT with +OK and its next command as the
// case says, and closes it. Its pauses shape the bytes' arrival; no result depends on them.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(const Answer& answer) : answer_(answer) {
    listener_ = ddtest::listenOnLoopback(1, port_);
    if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  int port() const { return port_; }

 private:
  // Reads until `count` whole commands (RESP arrays) have come; false when the client closed.
  bool readCommands(int fd, int count) {
    std::string in;
    char buffer[512];
    while (commandsIn(in) < count) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  // The whole commands at the front of `in` (each "*N\r\n" then N "$len\r\n<bytes>\r\n").
  static int commandsIn(const std::string& in) {
    int whole = 0;
    std::size_t at = 0;
    while (at < in.size() && in[at] == '*') {
      std::size_t eol = in.find("\r\n", at);
      if (eol == std::string::npos) return whole;
      const long parts = std::stol(in.substr(at + 1, eol - at - 1));
      at = eol + 2;
      for (long p = 0; p < parts; ++p) {
        eol = in.find("\r\n", at);
        if (eol == std::string::npos || in[at] != '$') return whole;
        const std::size_t bytes = std::stoul(in.substr(at + 1, eol - at - 1));
        at = eol + 2 + bytes + 2;
        if (at > in.size()) return whole;
      }
      ++whole;
    }
    return whole;
  }
  void serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    if (readCommands(fd, 1) && ::send(fd, "+OK\r\n", 5, MSG_NOSIGNAL) == 5 && readCommands(fd, 1)) {
      std::this_thread::sleep_for(answer_.before);
      (void)::send(fd, answer_.first.data(), answer_.first.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(answer_.between);
      (void)::send(fd, answer_.second.data(), answer_.second.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
  }

  Answer answer_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

using std::chrono::milliseconds;

class Exchange : public ::testing::TestWithParam<Answer> {};

TEST_P(Exchange, GivesTheWholeAnswerOrAClearFailure) {
  const Answer& answer = GetParam();
  ScriptedPeer peer(answer);
  ASSERT_NE(peer.port(), 0);
  ddtest::ClientAt client("127.0.0.1", peer.port());
  auto& backend = RedisClientImplementation::get();
  DDconnection* conn = backend.openConnection();
  ASSERT_TRUE(conn->connected);
  const auto tripsBefore = RedisClientImplementation::roundTrips();
  const auto timeBefore = RedisClientImplementation::exchangeNanoseconds();
  redisReply* reply = backend.command(*conn, {"GET", "k"});
  EXPECT_EQ(RedisClientImplementation::roundTrips() - tripsBefore, 1u);
  EXPECT_GT(RedisClientImplementation::exchangeNanoseconds(), timeBefore);
  if (answer.replied) {
    ASSERT_NE(reply, nullptr) << conn->transportError;
    ASSERT_EQ(reply->type, REDIS_REPLY_STRING);
    EXPECT_EQ(std::string(reply->str, reply->len), "0123456789");
    freeReplyObject(reply);
  } else {
    EXPECT_EQ(reply, nullptr);
    EXPECT_FALSE(conn->transportError.empty());
  }
  (void)backend.releaseConnection(conn);
}

const std::string kWhole = "$10\r\n0123456789\r\n";

INSTANTIATE_TEST_SUITE_P(
    Arrivals, Exchange,
    ::testing::Values(Answer{"AtOnce", milliseconds(0), kWhole, milliseconds(0), "", true},
                      Answer{"OnlyAfterTheWatch", milliseconds(20), kWhole, milliseconds(0), "", true},
                      Answer{"SecondPieceAfterTheWatch", milliseconds(0), "$10\r\n01234", milliseconds(20),
                             "56789\r\n", true},
                      Answer{"HeaderAloneThenTheRest", milliseconds(0), "$10\r\n", milliseconds(20),
                             "0123456789\r\n", true},
                      Answer{"ClosedWithoutAnswer", milliseconds(0), "", milliseconds(0), "", false},
                      Answer{"ClosedInsideTheAnswer", milliseconds(0), "$10\r\n0123", milliseconds(20), "", false}),
    [](const ::testing::TestParamInfo<Answer>& arrival) { return std::string(arrival.param.name); });

// An object read again is read in one exchange from the entity its path named before (HGETALL
// of the entity, HGET of the path), its answer read where it lies when it came whole, else by
// the library: whether it comes at once or in pieces, the read gives the object; a connection
// lost inside that answer, between its replies or inside the record, fails the read cleanly
// (nothing bound, nothing freed twice) and the next read on a good server gives the object.
class GuessedRead : public ::testing::TestWithParam<Answer> {};

TEST_P(GuessedRead, GivesTheObjectOrFailsCleanly) {
  static constexpr const char ns[37] = "cut";
  auto& dd = DataDistributionInterface::get();
  const auto readTop = [&](GBL::KeyValueSet& out, std::string& error) {
    DDconnection* conn = dd.openConnection();
    const GBL::CmnResult r = dd.getObject(*conn, ns, "/top", out);
    char text[256] = {};
    dd.getLastErrorMsg(*conn, text, sizeof text);
    error = text;
    (void)dd.releaseConnection(conn);
    return r;
  };
  const std::map<std::string, std::string> stored{{"a", "1"}, {"b", "2"}};
  ddtest::RawRedis raw(enbtest::sharedRedis().port());
  ASSERT_TRUE(raw.ok());
  raw.flush();
  {
    ddtest::ClientAt good("127.0.0.1", enbtest::sharedRedis().port());
    DDconnection* conn = dd.openConnection();
    ASSERT_EQ(dd.addObject(*conn, ns, "/top", *ddtest::fields({{"a", "1"}, {"b", "2"}})), RESULT_SUCCESS);
    (void)dd.releaseConnection(conn);
    GBL::KeyValueSet first(1);
    std::string error;
    ASSERT_EQ(readTop(first, error), RESULT_SUCCESS) << error;  // the path's entity is remembered
  }
  {
    ScriptedPeer peer(GetParam());
    ASSERT_NE(peer.port(), 0);
    ddtest::ClientAt scripted("127.0.0.1", peer.port());
    GBL::KeyValueSet out(1);
    std::string error;
    if (GetParam().replied) {
      EXPECT_EQ(readTop(out, error), RESULT_SUCCESS) << error;
      EXPECT_EQ(ddtest::toMap(out), stored);
    } else {
      EXPECT_EQ(readTop(out, error), RESULT_FAILURE);
      EXPECT_EQ(error, "Unable to find objectRef for : /top (datastore unreachable: Server closed the connection)");
      EXPECT_EQ(out.getSize(), 0u);
    }
  }
  ddtest::ClientAt good("127.0.0.1", enbtest::sharedRedis().port());
  GBL::KeyValueSet again(1);
  std::string error;
  ASSERT_EQ(readTop(again, error), RESULT_SUCCESS) << error;
  EXPECT_EQ(ddtest::toMap(again), stored);
}

const std::string kRecord = "*4\r\n$1\r\na\r\n$1\r\n1\r\n$1\r\nb\r\n$1\r\n2\r\n";
const std::string kEntity = "$11\r\ncut::top##1\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, GuessedRead,
    ::testing::Values(Answer{"AtOnce", milliseconds(0), kRecord + kEntity, milliseconds(0), "", true},
                      Answer{"InTwoPiecesAfterTheWatch", milliseconds(0), (kRecord + kEntity).substr(0, 30),
                             milliseconds(20), (kRecord + kEntity).substr(30), true},
                      Answer{"CutAfterTheFirstReplies", milliseconds(0), kRecord, milliseconds(0), "", false},
                      Answer{"CutInsideTheRecord", milliseconds(0), kRecord.substr(0, 20), milliseconds(20), "", false}),
    [](const ::testing::TestParamInfo<Answer>& answer) { return std::string(answer.param.name); });

}  // namespace
