#include "NcFuzzTarget.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "application/remoteManagement/netconf/NcServer.h"
#include "application/remoteManagement/netconf/module/NcFraming.h"
#include "../NcTestHarness.h"
#include "tests/support/TestSupport.h"

namespace ncfuzz {

namespace {

constexpr const char* kBase = "urn:ietf:params:xml:ns:netconf:base:1.0";
constexpr const char* kInternalNs = "http://www.orvanta.com/ns/yang/orvanta-enb-internal";
constexpr const char* kEnbNs = "http://www.orvanta.com/ns/yang/orvanta-enb";
constexpr const char* kMonitoringNs = "urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring";
// Long for a loaded machine; the transport's own wait for the library is far shorter.
constexpr auto kSessionDeadline = std::chrono::seconds(60);
constexpr unsigned kReplyWaitSeconds = 15;
// The transport's line for a request the library left unanswered.
constexpr const char* kUnansweredLine = "no reply from the NETCONF library";

Counters gCounters;
std::string gLog;        // the agent's log file
std::streamoff gLogAt = 0;  // what of it was read

std::string hello(bool base11) {
  return std::string("<hello xmlns=\"") + kBase + "\"><capabilities><capability>urn:ietf:params:netconf:base:1.0</capability>" +
         (base11 ? "<capability>urn:ietf:params:netconf:base:1.1</capability>" : "") + "</capabilities></hello>]]>]]>";
}
std::string frame(std::string const& message, bool base11) {
  return base11 ? "\n#" + std::to_string(message.size()) + "\n" + message + "\n##\n" : message + "]]>]]>";
}
std::string rpc(std::string const& id, std::string const& body) {
  return "<rpc message-id=\"" + id + "\" xmlns=\"" + kBase + "\">" + body + "</rpc>";
}

// The log written since the last call.
std::string newLog() {
  std::ifstream in(gLog, std::ios::binary);
  in.seekg(0, std::ios::end);
  std::streamoff end = in.tellg();
  if (end < gLogAt) gLogAt = 0;
  std::string text(static_cast<std::size_t>(end - gLogAt), '\0');
  in.seekg(gLogAt);
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  gLogAt = end;
  return text;
}

[[noreturn]] void fail(const char* what, const std::uint8_t* data, std::size_t size) {
  std::fprintf(stderr, "mgmtagent fuzz: %s; the input (%zu bytes):", what, size);
  for (std::size_t i = 0; i < size; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

// A connection to the agent, tried again for 10 s: on a machine where many tests connect
// over the loopback address the ephemeral ports may be out for a moment.
int connectAgent() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(nctest::port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
    int error = errno;
    if (fd >= 0) close(fd);
    if (std::chrono::steady_clock::now() > deadline) {
      errno = error;
      return -1;
    }
    pollfd none{-1, 0, 0};
    (void)poll(&none, 0, 50);
  }
}

// Writes `bytes` while reading what comes back (a client that reads, so the agent's replies
// never stall the writing), ends the input, and reads until the agent closes: false at the
// deadline.
bool converse(int fd, std::string const& bytes, std::string& received) {
  auto deadline = std::chrono::steady_clock::now() + kSessionDeadline;
  std::size_t written = 0;
  bool inputEnded = false;
  char buffer[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    if (written == bytes.size() && !inputEnded) {
      (void)shutdown(fd, SHUT_WR);
      inputEnded = true;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (inputEnded ? 0 : POLLOUT)), 0};
    if (poll(&p, 1, 100) <= 0) continue;
    if ((p.revents & POLLOUT) != 0) {
      ssize_t n = send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = bytes.size();  // the agent closed
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
      if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return false;
}

// The first reply of `received` (after the server's hello) that is no well-formed XML document
// in UTF-8, "" when every one is: the transport's own and the library's alike.
std::string badReply(std::string const& received, bool base11) {
  std::size_t hello = received.find("]]>]]>");
  if (hello == std::string::npos) return "";
  NetConf::Deframer replies(std::string::npos / 2);
  replies.setMode(base11 ? NetConf::Deframer::Mode::kChunked : NetConf::Deframer::Mode::kEndOfMessage);
  NetConf::MessageLimits roomy;
  roomy.maxBytes = roomy.maxTextBytes = roomy.maxNoteBytes = std::string::npos / 2;
  roomy.maxAttributes = roomy.maxNamespaces = roomy.maxElements = roomy.maxDepth = roomy.maxNotes = 1u << 30;
  std::string rest = received.substr(hello + 6);
  for (std::size_t at = 0; at < rest.size();) {
    NetConf::Deframer::State state = NetConf::Deframer::State::kNeedMore;
    at += replies.feed(rest.data() + at, rest.size() - at, state);
    if (state == NetConf::Deframer::State::kNeedMore) break;  // the session ended inside a reply
    if (state != NetConf::Deframer::State::kMessage) return "replies whose framing breaks: " + rest.substr(0, 200);
    std::string reply = replies.take();
    // Its root is no <rpc>: a well-formed reply is "unexpected", one that is not "malformed".
    NetConf::MessageCheck check = NetConf::checkMessage(reply, roomy, false);
    if (check.verdict == NetConf::MessageCheck::Verdict::kMalformed) return check.why + ": " + reply.substr(0, 2000);
  }
  return "";
}

std::size_t count(std::string const& text, const char* what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

bool setUp() {
  static int started = -1;
  if (started >= 0) return started == 1;
  started = 0;
  // The servers live for the process; being statics they stop after the agent (tearDown is
  // registered after them, so it runs first).
  static enbtest::RedisServer redisServer;
  static enbtest::NatsServer natsServer;
  auto* redis = &redisServer;
  auto* nats = &natsServer;
  if (!redis->start() || !nats->start()) {
    std::fprintf(stderr, "mgmtagent fuzz: %s %s\n", redis->lastError().c_str(), nats->lastError().c_str());
    return false;
  }
  // Plain loopback TCP (the SSH layer is libssh's, not ours), several sessions at once so a
  // session the poll has not removed yet does not refuse the next.
  setenv("NETCONF_PLAIN_SOCKETS", "true", 1);
  setenv("NETCONF_MAX_SESSIONS", "4", 1);
  std::string why;
  if (!nctest::startAgent(redis->port(), nats->url(), why)) {
    std::fprintf(stderr, "mgmtagent fuzz: %s\n", why.c_str());
    return false;
  }
  NetConf::setReplyWaitForTest(kReplyWaitSeconds);
  std::atexit(tearDown);
  gLog = nctest::rootPath("/var/log/agent.log");
  started = 1;
  return true;
}

void tearDown() {
  static bool stopped = false;
  if (stopped) return;
  stopped = true;
  nctest::stopAgent();
}

void sessionInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  bool base11 = (data[0] & 1) != 0;
  bool framed = (data[0] & 2) != 0;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string bytes = hello(base11);
  if (framed) {
    bytes += frame(rest, base11) + frame(rpc("fuzz-end", std::string("<get><filter type=\"subtree\"><enb-internal xmlns=\"") +
                                                            kInternalNs + "\"><timers/></enb-internal></filter></get>"),
                                         base11);
  } else {
    bytes += rest;
  }
  int fd = connectAgent();
  if (fd < 0) {
    std::fprintf(stderr, "mgmtagent fuzz: connect: %s\n", std::strerror(errno));
    fail("the agent does not accept connections", data, size);
  }
  std::string received;
  bool ended = converse(fd, bytes, received);
  close(fd);
  ++gCounters.sessions;
  gCounters.replies += count(received, "<rpc-reply");
  gCounters.transportErrors += count(received, "<error-type>rpc</error-type>");
  gCounters.answeredData += count(received, "<data");
  if (!ended) fail("the session did not end", data, size);
  std::string bad = badReply(received, base11);
  if (!bad.empty()) {
    std::fprintf(stderr, "mgmtagent fuzz: %s\n", bad.c_str());
    fail("a reply that is no well-formed XML", data, size);
  }
  if (newLog().find(kUnansweredLine) != std::string::npos) fail("a request the library left unanswered", data, size);
}

Counters const& counters() { return gCounters; }

std::vector<Bytes> seeds() {
  std::string timers = std::string("<enb-internal xmlns=\"") + kInternalNs + "\"><timers/></enb-internal>";
  std::string editTimers = std::string("<edit-config><target><running/></target><config><enb-internal xmlns=\"") +
                           kInternalNs + "\"><timers><guard-timeout-con>7</guard-timeout-con></timers></enb-internal></config></edit-config>";
  std::string messages[] = {
      rpc("1", "<get/>"),
      rpc("2", "<get><filter type=\"subtree\">" + timers + "</filter></get>"),
      rpc("3", "<get-config><source><running/></source><filter type=\"subtree\">" + timers + "</filter></get-config>"),
      rpc("4", editTimers),
      rpc("5", "<edit-config><target><running/></target><default-operation>replace</default-operation><config><enb-internal xmlns=\"" +
                   std::string(kInternalNs) + "\" xmlns:nc=\"" + kBase +
                   "\"><timers nc:operation=\"delete\"/></enb-internal></config></edit-config>"),
      rpc("6", "<lock><target><running/></target></lock>"),
      rpc("7", "<unlock><target><running/></target></unlock>"),
      rpc("8", "<kill-session><session-id>99</session-id></kill-session>"),
      rpc("9", std::string("<get-schema xmlns=\"") + kMonitoringNs + "\"><identifier>orvanta-enb-internal</identifier><format>yang</format></get-schema>"),
      rpc("10", "<close-session/>"),
      rpc("11", "<reboot xmlns=\"http://www.orvanta.com/ns/yang/orvanta-custom-rpcs\"/>"),
      rpc("12", "<get><filter type=\"xpath\" select=\"/enb\"/></get>"),
      rpc("13", std::string("<get><filter type=\"subtree\"><enb xmlns=\"") + kEnbNs + "\"/></filter></get>"),
      rpc("14", "<copy-config><target><running/></target><source><running/></source></copy-config>"),
      rpc("15", "<validate><source><running/></source></validate>"),
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nc:rpc xmlns:nc=\"" + std::string(kBase) +
          "\" message-id=\"urn:uuid:1\"><nc:get><nc:filter type=\"subtree\">" + timers + "</nc:filter></nc:get></nc:rpc>",
      rpc("16", "<!-- c --><get><filter type=\"subtree\"><![CDATA[x]]>" + timers + "</filter></get>"),
      "<rpc xmlns=\"" + std::string(kBase) + "\"><get/></rpc>",
      // Shapes at the edge of what the library reads: no operation, two, text, an unknown one,
      // an rpc in an rpc, attributes of other namespaces.
      rpc("30", ""),
      rpc("31", "<get/><get-config><source><running/></source></get-config>"),
      rpc("32", "text"),
      rpc("33", "<frobnicate xmlns=\"urn:unknown\"/>"),
      rpc("34", rpc("35", "<get/>")),
      rpc("36", "<get xmlns:x=\"urn:x\" x:a=\"1\"><filter type=\"subtree\"/></get>"),
      rpc("37", "<get><filter type=\"subtree\"><enb-internal xmlns=\"" + std::string(kInternalNs) + "\"><timers>&lt;&amp;&#x10FFFF;</timers></enb-internal></filter></get>"),
      // What the transport refuses or mends itself: operations of capabilities not announced,
      // an edit operation of none, attributes of one expanded name, references the library
      // refuses, a message-id of white space by reference, a client's text in a refusal.
      rpc("40", "<commit/>"),
      rpc("41", "<discard-changes/>"),
      rpc("42", "<cancel-commit/>"),
      rpc("43", "<edit-config><target><running/></target><config><enb-internal xmlns=\"" + std::string(kInternalNs) +
                    "\" xmlns:nc=\"" + kBase + "\"><timers nc:operation=\"none\"/></enb-internal></config></edit-config>"),
      rpc("44", "<get xmlns:a=\"urn:q\" xmlns:b=\"urn:q\" a:x=\"1\" b:x=\"2\"/>"),
      rpc("45&#xFDD0;", "<get a=\"&#x1FFFF;\"/>"),
      rpc("46&#9;&#10;&#13;", "<get-config><source><running/></source></get-config>"),
      rpc("47", "<get/>").insert(0, "<?xml version=\"1.0\" encoding=\"]]&gt;]]&gt;&lt;/x&gt;\"?>"),
      rpc("48", "<get-config/>"),
      rpc("49", "<edit-config><config/></edit-config>"),
      rpc("50", std::string(editTimers).replace(editTimers.find(">7<") + 1, 1, "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad"
                                                                  "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad")),
  };
  std::vector<Bytes> out;
  for (std::string const& m : messages) {
    for (std::uint8_t mode : {2, 3}) {
      Bytes b{mode};
      b.insert(b.end(), m.begin(), m.end());
      out.push_back(std::move(b));
    }
  }
  // Raw streams: two messages in chunks, one split in two chunks, and in base:1.0.
  std::string get = rpc("20", "<get/>"), edit = rpc("21", editTimers);
  std::string raw11 = frame(get, true) + "\n#10\n" + edit.substr(0, 10) + "\n#" + std::to_string(edit.size() - 10) + "\n" +
                      edit.substr(10) + "\n##\n";
  std::string raw10 = get + "]]>]]>" + edit + "]]>]]>";
  Bytes a{1}, b{0};
  a.insert(a.end(), raw11.begin(), raw11.end());
  b.insert(b.end(), raw10.begin(), raw10.end());
  out.push_back(a);
  out.push_back(b);
  return out;
}

std::vector<Bytes> dictionary() {
  const char* tokens[] = {
      "<rpc", "</rpc>", "message-id=\"", "xmlns=\"", "urn:ietf:params:xml:ns:netconf:base:1.0", "<hello", "<get>", "<get/>",
      "</get>", "<get-config>", "<edit-config>", "<config>", "</config>", "<filter", " type=\"subtree\"", " type=\"xpath\"",
      " select=\"", "<target>", "<running/>", "<source>", "operation=\"", "delete", "remove", "create", "replace", "merge",
      "<lock>", "<unlock>", "<kill-session>", "<session-id>", "<close-session/>", "<get-schema", "<identifier>", "<format>",
      "yin", "<!--", "-->", "<![CDATA[", "]]>", "<?xml version=\"1.0\"?>", "<?", "?>", "<!DOCTYPE", "&amp;", "&lt;", "&#x",
      "&#", ";", "xmlns:nc=\"", "nc:", "\"", "'", "/>", ">", "<", "</", "\n#", "\n##\n", "]]>]]>", "\x00", "\xff",
      "http://www.orvanta.com/ns/yang/orvanta-enb-internal", "http://www.orvanta.com/ns/yang/orvanta-enb", "<enb-internal",
      "<timers>", "<guard-timeout-con>", "<enb", "<reboot", "4294967295", "-1", "0",
      "<commit/>", "<discard-changes/>", "<validate>", "<cancel-commit/>", "none", "nc:operation=\"", "xmlns:a=\"", "a:",
      "&#xFDD0;", "&#x10FFFF;", "&#9;", "&#10;", "&#13;", "\xe4\xb8\xad", "\xc3\xa4",
  };
  std::vector<Bytes> out;
  for (const char* t : tokens) {
    std::size_t n = std::strlen(t);
    if (n == 0) n = 1;  // the NUL byte
    out.emplace_back(t, t + n);
  }
  return out;
}

}  // namespace ncfuzz
