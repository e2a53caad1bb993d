// mgmtagent's own transport met by real clients: OpenSSH's `ssh -s ... netconf` writing raw
// NETCONF framing (both framings) and reading what comes back, next to python3-ncclient
// sessions. Bad chunk headers, messages too big, too many attributes, namespace declarations
// or elements, an rpc without message-id; lock, unlock and kill-session; the idle time-out.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/NcServer.h"
#include "application/remoteManagement/netconf/module/NcTransport.h"
#include "framework/common/LoggingUtils.h"
#include "ClosingTransport.h"
#include "NcTestHarness.h"

namespace {

// Several sessions are served at once here: each one below is answered, none refused.
const bool kSessions = setenv("NETCONF_MAX_SESSIONS", "4", 1) == 0;
const bool kAgentWithServers = nctest::addAgentWithServers();

using nctest::client;
using nctest::getStep;
using nctest::internal;
using nctest::steps;
using nctest::stored;

constexpr const char* kBase = "urn:ietf:params:xml:ns:netconf:base:1.0";
constexpr const char* kInternalNs = "http://www.orvanta.com/ns/yang/orvanta-enb-internal";
constexpr auto kDeadline = std::chrono::seconds(90);

std::string hello(bool base11) {
  return std::string("<hello xmlns=\"") + kBase + "\"><capabilities><capability>urn:ietf:params:netconf:base:1.0</capability>" +
         (base11 ? "<capability>urn:ietf:params:netconf:base:1.1</capability>" : "") + "</capabilities></hello>]]>]]>";
}
std::string rpc(std::string const& id, std::string const& body, std::string const& attributes = "") {
  return "<rpc" + (id.empty() ? std::string() : " message-id=\"" + id + "\"") + " xmlns=\"" + kBase + "\"" + attributes + ">" +
         body + "</rpc>";
}
std::string chunk(std::string const& message) { return "\n#" + std::to_string(message.size()) + "\n" + message + "\n##\n"; }
std::string eom(std::string const& message) { return message + "]]>]]>"; }
std::string getTimers() {
  return std::string("<get><filter type=\"subtree\"><enb-internal xmlns=\"") + kInternalNs +
         "\"><timers/></enb-internal></filter></get>";
}
std::string editTimers(std::string const& leaves) {
  return std::string("<edit-config><target><running/></target><config><enb-internal xmlns=\"") + kInternalNs +
         "\"><timers>" + leaves + "</timers></enb-internal></config></edit-config>";
}
std::string guardTimeout(int value) { return "<guard-timeout-con>" + std::to_string(value) + "</guard-timeout-con>"; }

// A file's bytes ("" when it cannot be read).
std::string contentOf(std::string const& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// OpenSSH's client on the netconf subsystem, logged in with the test account's key: what is
// written goes to the agent as it is, what the agent sends is collected.
class RawSession {
 public:
  explicit RawSession(const char* subsystem = "netconf") {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::string key = nctest::rootPath("/etc/netconf/client");
    std::string port = std::to_string(nctest::port());
    std::string user = std::string(nctest::kUser) + "@127.0.0.1";
    static int counter = 0;
    errorFile_ = nctest::rootPath("/tmp/ssh-" + std::to_string(++counter) + ".err");
    std::string const& errorFile = errorFile_;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      // ssh's own complaints, for the failure message.
      int errors = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(errors, 2);
      execlp("ssh", "ssh", "-F", "/dev/null", "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
             "-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes", "-o", "LogLevel=ERROR", "-i", key.c_str(), "-p",
             port.c_str(), "-s", user.c_str(), subsystem, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~RawSession() {
    closeInput();
    if (writer_.joinable()) writer_.join();
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) close(output_);
  }
  // Writes `bytes` on a thread of its own (a peer that stops reading must not stop the test).
  void send(std::string bytes) {
    if (writer_.joinable()) writer_.join();
    int fd = input_;
    writer_ = std::thread([fd, data = std::move(bytes)] {
      std::size_t at = 0;
      while (at < data.size()) {
        ssize_t n = write(fd, data.data() + at, data.size() - at);
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
      }
    });
  }
  void closeInput() {
    if (writer_.joinable()) writer_.join();
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  // Reads until `text` has come (true) or the agent closed the session or the deadline passed.
  bool waitFor(std::string const& text) {
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (received_.find(text) == std::string::npos) {
      if (!readSome(end)) return false;
    }
    return true;
  }
  // Reads until the agent closed the session and ssh ended: true, or false at the deadline.
  bool waitClosed() {
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (readSome(end)) {
    }
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid_, &status_, WNOHANG) == pid_) return exited_ = true;
      pollfd none{-1, 0, 0};
      (void)poll(&none, 0, 20);
    }
    return false;
  }
  std::string const& received() const { return received_; }
  // Reads what ssh has written to us already, `most` bytes at most, without waiting.
  void readNow(std::size_t most) {
    char buffer[65536];
    pollfd p{output_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    ssize_t n = read(output_, buffer, std::min(most, sizeof(buffer)));
    if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
  }
  // ssh's exit status after waitClosed() (-1 when it did not exit).
  int exitStatus() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
  // Without reading: waits until ssh's output to us is stuck (it holds half the pipe or more
  // and grew no further for a second: ssh then stops reading its channel, and the agent's
  // window closes). False at the deadline.
  bool waitOutputStuck() {
    int capacity = fcntl(output_, F_GETPIPE_SZ);
    auto end = std::chrono::steady_clock::now() + kDeadline;
    int last = -1;
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
      int unread = 0;
      if (ioctl(output_, FIONREAD, &unread) != 0) return false;
      if (unread != last) {
        last = unread;
        since = std::chrono::steady_clock::now();
      } else if (unread >= capacity / 2 && std::chrono::steady_clock::now() - since > std::chrono::seconds(1)) {
        return true;
      }
      pollfd none{-1, 0, 0};
      (void)poll(&none, 0, 20);
    }
    return false;
  }
  // What ssh itself said on its standard error.
  std::string complaints() const { return contentOf(errorFile_); }
  // The reply to the request `id` (from its message-id to the end of the reply), "" when none
  // came before the deadline or the close.
  std::string reply(std::string const& id, std::chrono::seconds deadline = kDeadline) {
    std::string mark = "message-id=\"" + id + "\"";
    auto end = std::chrono::steady_clock::now() + deadline;
    while (received_.find(mark) == std::string::npos) {
      if (!readSome(end)) return "";
    }
    std::size_t at = received_.find(mark);
    while (received_.find("</rpc-reply>", at) == std::string::npos) {
      if (!readSome(end)) return "";
    }
    return received_.substr(at, received_.find("</rpc-reply>", at) - at);
  }
  // The session id the agent's hello gives.
  std::string sessionId() {
    if (!waitFor("</session-id>")) return "";
    std::size_t start = received_.find("<session-id>") + 12;
    return received_.substr(start, received_.find("</session-id>") - start);
  }

 private:
  // False once the output ended or the deadline passed.
  bool readSome(std::chrono::steady_clock::time_point end) {
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{output_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[65536];
      ssize_t n = read(output_, buffer, sizeof(buffer));
      if (n <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    return false;
  }
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::thread writer_;
  std::string received_;
  std::string errorFile_;
};

bool answered(std::string const& ncclientOutput) { return ncclientOutput.find("\"ok\": true") != std::string::npos; }

// Each bad chunk header of RFC 6242 section 4.2 ends its own session: the request before it
// is answered, the one after it never read; a get on another session is answered. A session
// ended so is no clean end: OpenSSH is told no exit status 0 (only a NETCONF session that
// ended, as by close-session, is).
TEST(MgmtAgentTransport, EachBadChunkHeaderClosesItsSessionAloneAndTheNextSessionIsAnswered) {
  struct Case {
    const char* what;
    std::string bytes;
  } const cases[] = {
      {"a size that is no number", "\n#abc\n<rpc/>\n##\n"},
      {"a size of zero", "\n#0\n<rpc/>\n##\n"},
      {"an end of chunks without a chunk", "\n##\n"},
      {"a negative size", "\n#-5\n<rpc/>\n##\n"},
      {"a header without its leading line feed", "#5\nabcde\n##\n"},
  };
  for (Case const& c : cases) {
    RawSession bad;
    bad.send(hello(true) + chunk(rpc("1", getTimers())) + c.bytes + chunk(rpc("2", getTimers())));
    EXPECT_TRUE(bad.waitClosed()) << c.what;
    EXPECT_NE(bad.exitStatus(), 0) << c.what << ": " << bad.complaints();
    EXPECT_NE(bad.received().find("message-id=\"1\""), std::string::npos) << c.what << ": " << bad.received();
    EXPECT_EQ(bad.received().find("message-id=\"2\""), std::string::npos) << c.what << ": " << bad.received();
    EXPECT_TRUE(answered(client(steps({getStep(internal("<timers/>"))})))) << c.what;
  }
  EXPECT_NE(nctest::agentLog().find("framing error"), std::string::npos);
}

// A message beyond the cap is refused too-big as it arrives (a chunk by its header), its
// session closed, while another session is answered. The refusal's message-id is read from the
// message's first 4 KiB: one whose closing quote is the 4096th byte is still found.
TEST(MgmtAgentTransport, AThirtyMegabyteMessageIsRefusedWhileAnotherSessionIsAnswered) {
  std::string big(30u << 20, '1');
  std::string leaf = "<wireshark-logging><trace-ip-address>" + big + "</trace-ip-address></wireshark-logging>";
  std::string edit = rpc("7", std::string("<edit-config><target><running/></target><config><enb-internal xmlns=\"") +
                                  kInternalNs + "\">" + leaf + "</enb-internal></config></edit-config>");
  std::string inChunks;
  for (std::size_t at = 0; at < edit.size(); at += 1u << 20) inChunks += "\n#" + std::to_string(std::min<std::size_t>(1u << 20, edit.size() - at)) + "\n" + edit.substr(at, 1u << 20);
  const std::string idStart = "<rpc message-id=\"";
  const std::string longId(4096 - idStart.size() - 1, '8');
  const std::string longIdEdit = idStart + longId + edit.substr(idStart.size() + 1);
  struct Case {
    const char* what;
    std::string bytes;
    std::string id;  // the message-id the refusal carries ("": none can be known yet)
  } const cases[] = {
      {"base:1.0, one message", hello(false) + eom(edit), "7"},
      {"base:1.1, one chunk announced", hello(true) + "\n#" + std::to_string(edit.size()) + "\n" + edit + "\n##\n", ""},
      {"base:1.1, chunks of 1 MiB", hello(true) + inChunks + "\n##\n", "7"},
      {"base:1.0, a message-id ending at the 4096th byte", hello(false) + eom(longIdEdit), longId},
  };
  for (Case const& c : cases) {
    RawSession bad;
    bad.send(c.bytes);
    std::string other = client(steps({getStep(internal("<timers/>"))}));
    EXPECT_TRUE(bad.waitClosed()) << c.what;
    EXPECT_NE(bad.received().find("<error-tag>too-big</error-tag>"), std::string::npos) << c.what << ": " << bad.received();
    if (!c.id.empty()) {
      EXPECT_NE(bad.received().find("message-id=\"" + c.id + "\""), std::string::npos) << c.what;
    }
    EXPECT_TRUE(answered(other)) << c.what << ": " << other;
  }
}

// Too many attributes, namespace declarations or elements: refused too-big before the library
// reads the message; the session answers its next request; another session is answered.
TEST(MgmtAgentTransport, TooManyAttributesNamespacesOrElementsAreRefusedAndTheSessionGoesOn) {
  std::string attributes, declarations, spread, siblings;
  for (int i = 0; i < 100000; ++i) {
    std::string n = std::to_string(i);
    attributes += " a" + n + "=\"x\"";
    declarations += " xmlns:p" + n + "=\"urn:p" + n + "\"";
    if (i < 20000) spread += "<q:x xmlns:q=\"urn:q" + n + "\"/>";
    siblings += "<guard-timeout-con>5</guard-timeout-con>";
  }
  struct Case {
    const char* what;
    std::string message;
  } const cases[] = {
      {"100,000 attributes on the rpc", rpc("9", getTimers(), attributes)},
      {"100,000 namespace declarations on the rpc", rpc("9", getTimers(), declarations)},
      {"20,000 namespace declarations on as many elements", rpc("9", "<get><filter type=\"subtree\">" + spread + "</filter></get>")},
      {"100,000 sibling leaves in an edit", rpc("9", editTimers(siblings))},
  };
  for (Case const& c : cases) {
    for (bool base11 : {false, true}) {
      RawSession s;
      auto frame = [base11](std::string const& m) { return base11 ? chunk(m) : eom(m); };
      s.send(hello(base11) + frame(c.message) + frame(rpc("10", getTimers())));
      std::string other = client(steps({getStep(internal("<timers/>"))}));
      EXPECT_NE(s.reply("10").find("<data"), std::string::npos) << c.what << ": " << s.received().substr(0, 2000)
                                                                 << s.complaints();
      std::string const& got = s.received();
      std::size_t refusal = got.find("<error-tag>too-big</error-tag>");
      EXPECT_NE(refusal, std::string::npos) << c.what << ": " << got.substr(0, 2000);
      EXPECT_NE(got.find("message-id=\"9\""), std::string::npos) << c.what;
      EXPECT_LT(refusal, got.find("message-id=\"10\"")) << c.what << ": replies out of order";
      EXPECT_TRUE(answered(other)) << c.what << ": " << other;
    }
  }
}

// An <rpc> without message-id is refused missing-attribute (RFC 6241 section 4.1) and not
// executed; the next request of the session is.
TEST(MgmtAgentTransport, AnRpcWithoutMessageIdIsRefusedMissingAttributeAndNotExecuted) {
  for (bool base11 : {false, true}) {
    int refusedValue = base11 ? 43 : 41, storedValue = base11 ? 44 : 42;
    RawSession s;
    auto frame = [base11](std::string const& m) { return base11 ? chunk(m) : eom(m); };
    s.send(hello(base11) + frame(rpc("", editTimers(guardTimeout(refusedValue)))) +
           frame(rpc("3", editTimers(guardTimeout(storedValue)))));
    EXPECT_NE(s.reply("3").find("<ok/>"), std::string::npos) << s.received();
    std::string const& got = s.received();
    EXPECT_NE(got.find("<error-tag>missing-attribute</error-tag>"), std::string::npos) << got;
    EXPECT_NE(got.find("<bad-attribute>message-id</bad-attribute><bad-element>rpc</bad-element>"), std::string::npos) << got;
    EXPECT_LT(got.find("missing-attribute"), got.find("message-id=\"3\"")) << "replies out of order";
    EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), std::to_string(storedValue));
  }
}

// What the library cannot take never reaches it: a message without an element (only a
// comment, an XML declaration or a processing instruction), one beginning with or holding a
// NUL byte, text that is no XML, a root other than <rpc>, a second <hello>, a document type
// declaration. Each is refused by the transport (malformed-message in base:1.1,
// operation-failed in base:1.0) and the session answers its next request; the agent lives,
// so another session is answered.
TEST(MgmtAgentTransport, AMessageTheLibraryCannotTakeIsRefusedAndTheAgentLives) {
  struct Case {
    const char* what;
    std::string message;
  } const cases[] = {
      {"only a comment", "<!-- nothing -->"},
      {"only an XML declaration", "<?xml version=\"1.0\"?>"},
      {"only a processing instruction", "<?pi x?>"},
      {"a NUL byte first", std::string(1, '\0') + rpc("8", getTimers())},
      {"a NUL byte inside", rpc("8", "<get>" + std::string(1, '\0') + "</get>")},
      {"text that is no XML", "hello world"},
      {"binary bytes", std::string("\x01\xff\xfe<\x80>\x7f", 7)},
      {"only an end tag", "</rpc>"},
      {"a second hello", hello(false).substr(0, hello(false).size() - 6)},
      {"a root other than rpc", std::string("<get xmlns=\"") + kBase + "\"/>"},
      {"an rpc outside the base namespace", "<rpc message-id=\"8\" xmlns=\"urn:x\"><get/></rpc>"},
      {"two roots", rpc("8", getTimers()) + rpc("9", getTimers())},
      {"an unclosed element", "<rpc message-id=\"8\" xmlns=\"" + std::string(kBase) + "\"><get>"},
      {"a document type declaration", "<!DOCTYPE rpc [<!ENTITY a \"aaaa\">]>" + rpc("8", "<get>&a;</get>")},
      {"an undeclared prefix", "<nc:rpc message-id=\"8\"><nc:get/></nc:rpc>"},
      {"text in the rpc in place of its operation", rpc("8", "text")},
  };
  for (Case const& c : cases) {
    for (bool base11 : {false, true}) {
      RawSession s;
      auto frame = [base11](std::string const& m) { return base11 ? chunk(m) : eom(m); };
      s.send(hello(base11) + frame(c.message) + frame(rpc("10", getTimers())));
      std::string next = s.reply("10");
      EXPECT_NE(next.find("<data"), std::string::npos) << c.what << (base11 ? " (base:1.1)" : " (base:1.0)") << ": "
                                                        << s.received().substr(0, 2000) << s.complaints();
      std::string const& got = s.received();
      std::size_t refusal = got.find(base11 ? "<error-tag>malformed-message</error-tag>" : "<error-tag>operation-failed</error-tag>");
      EXPECT_NE(refusal, std::string::npos) << c.what << (base11 ? " (base:1.1)" : " (base:1.0)") << ": " << got.substr(0, 2000);
      EXPECT_LT(refusal, got.find("message-id=\"10\"")) << c.what << ": replies out of order";
      EXPECT_TRUE(answered(client(steps({getStep(internal("<timers/>"))})))) << c.what;
    }
  }
}

// A message of white space alone (a blank line framed as a message, as a keep-alive) is no
// request: it is passed over without a reply, before the hello as after it, and the session
// answers its requests as if it had not come.
TEST(MgmtAgentTransport, AMessageOfWhiteSpaceAloneIsPassedOverWithoutAReply) {
  const std::string blank = " \r\n\t\n";
  for (bool base11 : {false, true}) {
    const char* framing = base11 ? " (base:1.1)" : " (base:1.0)";
    auto frame = [base11](std::string const& m) { return base11 ? chunk(m) : eom(m); };
    RawSession s;
    s.send(eom(blank) + hello(base11) + frame(blank) + frame(rpc("10", getTimers())) + frame(blank) + frame(rpc("11", getTimers())));
    EXPECT_NE(s.reply("11").find("<data"), std::string::npos) << framing << ": " << s.received().substr(0, 2000) << s.complaints();
    std::string const& got = s.received();
    EXPECT_NE(got.find("message-id=\"10\""), std::string::npos) << framing << ": " << got.substr(0, 2000);
    EXPECT_EQ(got.find("<rpc-error>"), std::string::npos) << framing << ": a blank message answered: " << got.substr(0, 2000);
  }
}

// `text` as a JSON string (for the steps of nc_client.py).
std::string jsonString(std::string const& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The JSON string value of `field` at or after `from` in nc_client.py's output, escapes
// undone (\uXXXX as '?'); `found` false when the field is not there or is not a string.
std::string jsonValue(std::string const& out, std::string const& field, std::size_t from, bool& found) {
  std::size_t at = out.find("\"" + field + "\": ", from);
  found = at != std::string::npos && out.compare(at + field.size() + 4, 1, "\"") == 0;
  std::string text;
  if (!found) return text;
  for (std::size_t i = at + field.size() + 5; i < out.size() && out[i] != '"'; ++i) {
    if (out[i] != '\\' || i + 1 >= out.size()) {
      text += out[i];
      continue;
    }
    char e = out[++i];
    text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e == 'u' ? (i += 4, '?') : e;
  }
  return text;
}

struct RawReply {
  std::string xml;
  std::string complaint;  // lxml's, "" when the reply parsed
  bool hasMessageId = false;
  std::string messageId;  // as lxml read it
};

// A raw session of paramiko (nc_client.py) writing `messages` in one framing: each one's reply
// as lxml parsed it (the hello left out, its session id in `sessionId` when given); fewer when
// the session ended before. With `readAfter` (a path under the temporary root) the client writes
// them all, then reads nothing until that file exists (nc_client.py's read-after).
std::vector<RawReply> rawSession(std::vector<std::string> const& messages, bool base11, std::string* sessionId = nullptr,
                                 std::string const& readAfter = "") {
  std::string list;
  for (std::string const& m : messages) list += (list.empty() ? "" : ",") + jsonString(m);
  std::string held = readAfter.empty() ? "" : R"(,"read-after":)" + jsonString(nctest::rootPath(readAfter));
  std::string out = client(std::string(R"([{"op":"raw-session","base11":)") + (base11 ? "true" : "false") + held +
                           R"(,"messages":[)" + list + "]}]");
  std::size_t idAt = out.find("<session-id>");
  if (sessionId != nullptr && idAt != std::string::npos) *sessionId = out.substr(idAt + 12, out.find("</session-id>", idAt) - idAt - 12);
  std::vector<RawReply> replies;
  for (std::size_t at = out.find("\"wellformed\": "); at != std::string::npos; at = out.find("\"wellformed\": ", at + 1)) {
    RawReply r;
    bool found = false;
    std::size_t entry = out.rfind("{\"ok\"", at);
    r.xml = jsonValue(out, "xml", entry, found);
    r.complaint = jsonValue(out, "wellformed", at, found);
    r.messageId = jsonValue(out, "message-id", at, r.hasMessageId);
    replies.push_back(r);
  }
  if (replies.size() != messages.size()) ADD_FAILURE() << "replies missing: " << out.substr(0, 4000);
  return replies;
}

// One message of a raw session and what its reply must be.
struct RawCase {
  const char* what;
  std::string message;
  const char* tag;        // the error-tag in base:1.1 (malformed-message is operation-failed in base:1.0); null: data
  const char* messageId;  // as the client reads it, null for none
};

// Writes the cases' messages in one raw session of each framing: every reply parses (lxml),
// carries its tag (or data) and the message-id the client reads.
void expectRawReplies(std::vector<RawCase> const& cases) {
  for (bool base11 : {false, true}) {
    std::vector<std::string> messages;
    for (RawCase const& c : cases) messages.push_back(c.message);
    std::vector<RawReply> replies = rawSession(messages, base11);
    for (std::size_t i = 0; i < replies.size() && i < messages.size(); ++i) {
      RawCase const& c = cases[i];
      SCOPED_TRACE(std::string(c.what) + (base11 ? " (base:1.1)" : " (base:1.0)"));
      RawReply const& r = replies[i];
      EXPECT_EQ(r.complaint, "") << r.xml;
      if (c.tag == nullptr) {
        EXPECT_NE(r.xml.find("<data"), std::string::npos) << r.xml;
      } else {
        std::string tag = !base11 && std::strcmp(c.tag, "malformed-message") == 0 ? "operation-failed" : c.tag;
        EXPECT_NE(r.xml.find("<error-tag>" + tag + "</error-tag>"), std::string::npos) << r.xml;
      }
      EXPECT_EQ(r.hasMessageId, c.messageId != nullptr) << r.xml;
      if (c.messageId != nullptr) {
        EXPECT_EQ(r.messageId, c.messageId) << r.xml;
      }
    }
  }
}

// Every refusal of the transport is one well-formed XML document an XML parser reads (lxml, in
// paramiko raw sessions of both framings), whatever the client's text it quotes: the reason is
// escaped (a '<', '&' or ']]>' of the client's, an XML declaration whose encoding reads
// "</error-message>" or, in base:1.0, the end-of-message mark), a value quoted is cut between
// UTF-8 characters, and a message-id is written back so that the parser reads the one sent.
TEST(MgmtAgentTransport, EveryRefusalOfTheTransportParsesAsXmlInBothFramings) {
  const std::string base = std::string(" xmlns=\"") + kBase + "\"";
  std::string attributes;
  for (int i = 0; i < 40; ++i) attributes += " a" + std::to_string(i) + "=\"x\"";
  expectRawReplies({
      {"an rpc of another namespace", "<rpc message-id=\"1\" xmlns=\"urn:x\"><get/></rpc>", "malformed-message", nullptr},
      {"a bare '&' in an attribute", "<rpc message-id=\"2\"" + base + " a=\"x&y\"><get/></rpc>", "malformed-message", nullptr},
      {"'<' in an attribute value", "<rpc message-id=\"3\"" + base + " a=\"x<y\"><get/></rpc>", "malformed-message", nullptr},
      {"']]>' in text", "<rpc message-id=\"4\"" + base + "><get>]]></get></rpc>", "malformed-message", nullptr},
      {"an encoding that closes the message",
       "<?xml version=\"1.0\" encoding=\"&lt;/error-message&gt;\"?><rpc message-id=\"5\"" + base + "><get/></rpc>",
       "malformed-message", nullptr},
      {"an encoding of end-of-message marks",
       "<?xml version=\"1.0\" encoding=\"]]&gt;]]&gt;\"?><rpc message-id=\"6\"" + base + "><get/></rpc>", "malformed-message",
       nullptr},
      {"an encoding of non-ASCII text cut at 16 bytes",
       "<?xml version=\"1.0\" encoding=\"x\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\"?><rpc message-id=\"7\"" +
           base + "><get/></rpc>",
       "malformed-message", nullptr},
      {"a <foo> root", "<foo/>", "malformed-message", nullptr},
      {"a second hello", std::string("<hello") + base + "><capabilities><capability>urn:ietf:params:netconf:base:1.0</capability>"
                                                       "</capabilities></hello>",
       "malformed-message", nullptr},
      {"too many attributes, an id of escapes", "<rpc message-id=\"a&amp;b&lt;c&gt;d&quot;\"" + base + attributes + "><get/></rpc>",
       "too-big", "a&b<c>d\""},
      {"no message-id", "<rpc" + base + "><get/></rpc>", "missing-attribute", nullptr},
      {"text in the rpc beside its operation", "<rpc message-id=\"12\"" + base + ">text<get/></rpc>", "malformed-message", nullptr},
      {"more than 1 MiB of text",
       "<rpc message-id=\"13\"" + base + "><get><filter><x xmlns=\"urn:x\">" + std::string((1u << 20) + 1, 'x') + "</x></filter></get></rpc>",
       "too-big", "13"},
  });
}

// What the library cannot take never reaches it, and what it writes back reads as sent:
// two attributes of one namespace and local name are refused (the library's reply repeated
// one attribute twice), a reference to a character the library refuses is refused by the
// transport in both framings (base:1.0 had no answer and the session waited 40 s), and a
// message-id holding TAB, line feed and carriage return by reference is read back as sent
// (it came back raw, which a parser reads as spaces). The session answers its next request.
TEST(MgmtAgentTransport, AttributesTheLibraryCannotTakeAreRefusedAndMessageIdsComeBackAsSent) {
  const std::string base = std::string(" xmlns=\"") + kBase + "\"";
  const std::string get = "<get-config><source><running/></source></get-config>";
  expectRawReplies({
      {"two attributes of one expanded name",
       "<rpc message-id=\"1\"" + base + " xmlns:a=\"urn:q\" xmlns:b=\"urn:q\" a:x=\"1\" b:x=\"2\">" + get + "</rpc>",
       "malformed-message", nullptr},
      {"U+10FFFF in the message-id", "<rpc message-id=\"&#x10FFFF;\"" + base + ">" + get + "</rpc>", "malformed-message", nullptr},
      {"U+FDD0 in the message-id", "<rpc message-id=\"x&#xFDD0;\"" + base + ">" + get + "</rpc>", "malformed-message", nullptr},
      {"U+1FFFF in the message-id", "<rpc message-id=\"&#x1FFFF;\"" + base + ">" + get + "</rpc>", "malformed-message", nullptr},
      {"U+FDD0 in an attribute of the operation",
       "<rpc message-id=\"5\"" + base + "><get-config a=\"&#xFDD0;\"><source><running/></source></get-config></rpc>",
       "malformed-message", nullptr},
      {"TAB, line feed and carriage return by reference", "<rpc message-id=\"a&#9;b&#10;c&#13;d\"" + base + ">" + get + "</rpc>",
       nullptr, "a\tb\nc\rd"},
      {"the session's next request", "<rpc message-id=\"7\"" + base + ">" + get + "</rpc>", nullptr, "7"},
  });
}

// RFC 6241 Appendix A's tags for requests our models cannot serve: a get-config without
// <source> and an edit-config without <target> are missing-element naming it; an edit
// operation attribute of "none" (a default-operation only) is bad-attribute naming the
// attribute and its element; operations of capabilities the server does not announce are
// operation-not-supported, as copy-config is. Raw bytes: ncclient refuses to send these.
TEST(MgmtAgentTransport, RequestsOutsideTheModelsGetTheTagsOfRfc6241) {
  const std::string nc = " xmlns:nc=\"urn:ietf:params:xml:ns:netconf:base:1.0\"";
  struct Case {
    const char* what;
    std::string body;
    const char* tag;
    std::string info;  // a part of error-info ("" for none expected)
  } const cases[] = {
      {"get-config without source", "<get-config/>", "missing-element", "<bad-element>source</bad-element>"},
      {"edit-config without target",
       std::string("<edit-config><config><enb-internal xmlns=\"") + kInternalNs + "\"><timers>" + guardTimeout(57) +
           "</timers></enb-internal></config></edit-config>",
       "missing-element", "<bad-element>target</bad-element>"},
      {"an operation of none on a node",
       std::string("<edit-config><target><running/></target><config><enb-internal xmlns=\"") + kInternalNs + "\"" + nc +
           "><timers nc:operation=\"none\">" + guardTimeout(57) + "</timers></enb-internal></config></edit-config>",
       "bad-attribute", "<bad-attribute>operation</bad-attribute><bad-element>timers</bad-element>"},
      {"discard-changes", "<discard-changes/>", "operation-not-supported", ""},
      {"commit", "<commit/>", "operation-not-supported", ""},
      {"validate", "<validate><source><running/></source></validate>", "operation-not-supported", ""},
      {"cancel-commit", "<cancel-commit/>", "operation-not-supported", ""},
      {"copy-config", "<copy-config><target><running/></target><source><running/></source></copy-config>",
       "operation-not-supported", ""},
  };
  std::vector<std::string> messages;
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) messages.push_back(rpc(std::to_string(i + 1), cases[i].body));
  std::vector<RawReply> replies = rawSession(messages, true);
  for (std::size_t i = 0; i < replies.size() && i < messages.size(); ++i) {
    Case const& c = cases[i];
    SCOPED_TRACE(c.what);
    RawReply const& r = replies[i];
    EXPECT_EQ(r.complaint, "") << r.xml;
    EXPECT_EQ(r.messageId, std::to_string(i + 1)) << r.xml;
    EXPECT_NE(r.xml.find("<error-tag>" + std::string(c.tag) + "</error-tag>"), std::string::npos) << r.xml;
    EXPECT_NE(r.xml.find(c.info), std::string::npos) << r.xml;
  }
  EXPECT_NE(stored("/enb-internal/timers", "guard-timeout-con"), "57");
}

// A refused value of non-ASCII text is quoted by whole characters: through ncclient, whose
// session died on a reply cut inside a character (UnicodeDecodeError, then "Not connected"),
// the refusal is read and the session answers its next request.
TEST(MgmtAgentTransport, ARefusedValueOfNonAsciiTextIsQuotedByWholeCharactersAndTheSessionGoesOn) {
  std::string umlauts, han;
  for (int i = 0; i < 70; ++i) umlauts += "\xc3\xa4";
  for (int i = 0; i < 20; ++i) han += "\xe4\xb8\xad";
  struct Case {
    const char* what;
    std::string edit;
  } const cases[] = {
      {"a name of 71 characters", nctest::enb("<enb-name>x" + umlauts + "</enb-name>")},
      {"a number of 20 Han characters", internal("<timers><guard-timeout-con>" + han + "</guard-timeout-con></timers>")},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = client(steps({nctest::editStep(c.edit), getStep(internal("<timers/>"))}));
    EXPECT_NE(out.find("\"tag\": \"invalid-value\""), std::string::npos) << out;
    // The get after it, on the same session.
    EXPECT_NE(out.find("}, {\"ok\": true, \"xml\": \"<?xml"), std::string::npos) << out;
    EXPECT_EQ(out.find("UnicodeDecodeError"), std::string::npos) << out;
  }
}

// A hello whose elements carry a prefix of the base namespace is the same XML as one without:
// it gets the same session, in both framings.
TEST(MgmtAgentTransport, AHelloOfAPrefixGetsTheSameSession) {
  const std::string ns = std::string("\"") + kBase + "\"";
  for (bool base11 : {false, true}) {
    std::string capabilities = std::string("urn:ietf:params:netconf:base:1.0</nc:capability>") +
                               (base11 ? "<nc:capability>urn:ietf:params:netconf:base:1.1</nc:capability>" : "");
    for (std::string const& prefixed :
         {"<nc:hello xmlns:nc=" + ns + "><nc:capabilities><nc:capability>" + capabilities + "</nc:capabilities></nc:hello>",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nc:hello xmlns:nc=" + ns + " xmlns=" + ns +
              ">\n  <capabilities>\n    <nc:capability>" + capabilities + "\n  </capabilities>\n</nc:hello>"}) {
      SCOPED_TRACE(prefixed);
      RawSession s;
      s.send(prefixed + "]]>]]>" + (base11 ? chunk(rpc("1", getTimers())) : eom(rpc("1", getTimers()))));
      EXPECT_FALSE(s.sessionId().empty()) << s.received() << s.complaints();
      EXPECT_NE(s.reply("1").find("<data"), std::string::npos) << s.received().substr(s.received().find("</hello>"));
      // The reply's framing is the session's version.
      EXPECT_NE(s.received().find(base11 ? "]]>]]>\n#" : "]]>]]><rpc-reply"), std::string::npos) << s.received();
    }
  }
}

// A base:1.0 message the library would not answer never hangs its session: the transport
// answers it, and the session's next request is answered at once.
TEST(MgmtAgentTransport, ABase10MessageTheLibraryDoesNotAnswerNeverHangsItsSession) {
  struct Case {
    const char* what;
    std::string bytes;
  } const cases[] = {
      {"text that is no XML", "hello world]]>]]>"},
      {"a second hello", hello(false)},
      {"an end tag alone", "</rpc>]]>]]>"},
      {"binary bytes", std::string("\x00\x01\x02\xff\xfe]]>]]>", 11)},
  };
  for (Case const& c : cases) {
    RawSession s;
    s.send(hello(false) + c.bytes + eom(rpc("2", getTimers())));
    // The idle time-out (600 s) ended such a session before.
    EXPECT_NE(s.reply("2", std::chrono::seconds(30)).find("<data"), std::string::npos) << c.what << ": " << s.received().substr(0, 2000);
    EXPECT_NE(s.received().find("<error-tag>operation-failed</error-tag>"), std::string::npos) << c.what;
  }
}

// A request the library has not answered within the transport's wait closes its session with
// a line saying why, instead of holding the session slot until the idle time-out. The wait is
// set to nothing here, so no reply can come before it ends.
TEST(MgmtAgentTransport, ARequestTheLibraryHasNotAnsweredWithinTheWaitClosesItsSession) {
  RawSession s;
  s.send(hello(false));
  std::string id = s.sessionId();
  ASSERT_FALSE(id.empty());
  NetConf::setReplyWaitForTest(0);
  s.send(eom(rpc("5", getTimers())));
  bool closed = s.waitClosed();
  NetConf::setReplyWaitForTest(40);
  EXPECT_TRUE(closed) << s.received().substr(s.received().find("</hello>"));
  EXPECT_NE(nctest::agentLog().find("no reply from the NETCONF library within 0 s: the session is closed"), std::string::npos);
  // Its input is read no further, and the line says why.
  EXPECT_NE(nctest::agentLog().find("Session " + id + ": input ended (no reply from the library)"), std::string::npos);
  EXPECT_TRUE(answered(client(steps({getStep(internal("<timers/>"))}))));
}

// Volume the library would take seconds and hundreds of megabytes over: a 3 MB CDATA section,
// 500,000 comments in one edit. Refused at once, the session answers its next request.
TEST(MgmtAgentTransport, AHugeCdataSectionOrHalfAMillionCommentsAreRefusedAtOnce) {
  std::string comments;
  for (int i = 0; i < 500000; ++i) comments += "<!---->";
  struct Case {
    const char* what;
    std::string message;
  } const cases[] = {
      {"a 3 MB CDATA section", rpc("8", editTimers("<guard-timeout-con><![CDATA[" + std::string(3u << 20, '7') + "]]></guard-timeout-con>"))},
      {"a 3 MB CDATA section in a filter", rpc("8", "<get><filter type=\"subtree\"><enb-internal xmlns=\"" + std::string(kInternalNs) +
                                                      "\"><timers><![CDATA[" + std::string(3u << 20, ' ') + "]]></timers></enb-internal></filter></get>")},
      {"500,000 comments", rpc("8", editTimers(guardTimeout(5) + comments))},
  };
  for (Case const& c : cases) {
    for (bool base11 : {false, true}) {
      RawSession s;
      auto frame = [base11](std::string const& m) { return base11 ? chunk(m) : eom(m); };
      auto start = std::chrono::steady_clock::now();
      s.send(hello(base11) + frame(c.message) + frame(rpc("10", getTimers())));
      std::string refused = s.reply("8");
      // The transport's own refusal (type rpc), before the library reads the message.
      EXPECT_NE(refused.find("<error-type>rpc</error-type>"), std::string::npos) << c.what << ": " << refused.substr(0, 2000);
      EXPECT_NE(s.reply("10").find("<data"), std::string::npos) << c.what << ": " << s.received().substr(0, 2000);
      // Generous for a loaded machine; the library took minutes over the CDATA section.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << c.what;
    }
  }
}

// The CPU time this process (the agent and the test) used so far, in clock ticks.
long long cpuTicks() {
  FILE* f = std::fopen("/proc/self/stat", "r");
  if (f == nullptr) return -1;
  char buffer[4096];
  std::size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, f);
  std::fclose(f);
  buffer[n] = '\0';
  // Fields 14 and 15 (utime, stime), counted after the command name's closing parenthesis.
  const char* at = std::strrchr(buffer, ')');
  long long utime = 0, stime = 0;
  if (at == nullptr || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) != 2) return -1;
  return utime + stime;
}

// The share of one core this process used over `seconds`.
double cpuShareOver(std::chrono::seconds seconds) {
  long long before = cpuTicks();
  auto start = std::chrono::steady_clock::now();
  pollfd none{-1, 0, 0};
  while (std::chrono::steady_clock::now() - start < seconds) (void)poll(&none, 0, 100);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return static_cast<double>(cpuTicks() - before) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
}

// Sessions that send nothing cost the agent next to nothing: its session loop sleeps until a
// session has input, a new session comes or the agent stops (it spun on the library's poll,
// a tenth of a core for one idle session). A request on a session idle so long is answered.
TEST(MgmtAgentTransport, IdleSessionsCostTheAgentNextToNoCpu) {
  // What the agent (and the test) cost without a session: the sanitizers' builds cost more.
  double none = cpuShareOver(std::chrono::seconds(3));
  for (int count : {1, 4}) {
    std::vector<std::unique_ptr<RawSession>> sessions;
    for (int i = 0; i < count; ++i) {
      sessions.push_back(std::make_unique<RawSession>());
      sessions.back()->send(hello(false) + eom(rpc("1", getTimers())));
    }
    for (auto const& s : sessions) ASSERT_NE(s->reply("1").find("<data"), std::string::npos) << s->complaints();
    // Generous: the machine is shared and the test's own threads count too.
    double share = cpuShareOver(std::chrono::seconds(5));
    EXPECT_LT(share - none, 0.05) << "share of one core the agent used with " << count << " idle session(s), beyond "
                                  << none << " without one";
    for (auto const& s : sessions) {
      s->send(eom(rpc("2", getTimers())));
      EXPECT_NE(s->reply("2").find("<data"), std::string::npos) << s->received().substr(0, 2000);
    }
  }
}

// Of the threads of this process named `name`, summed: the clock ticks of processor time they
// have used and their voluntary context switches (the wakes of a thread that sleeps); -1, -1
// when there is none.
std::pair<long long, long long> costOfThreadsNamed(const char* name) {
  std::pair<long long, long long> cost{-1, -1};
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return cost;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string folder = std::string("/proc/self/task/") + e->d_name;
    if (contentOf(folder + "/comm") != std::string(name) + "\n") continue;
    std::string stat = contentOf(folder + "/stat"), status = contentOf(folder + "/status");
    const char* at = std::strrchr(stat.c_str(), ')');
    long long utime = 0, stime = 0;
    std::size_t wakesAt = status.find("\nvoluntary_ctxt_switches:");
    if (at == nullptr || wakesAt == std::string::npos ||
        std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime) != 2) {
      continue;  // the thread ended meanwhile
    }
    if (cost.first < 0) cost = {0, 0};
    cost.first += utime + stime;
    cost.second += std::atoll(status.c_str() + wakesAt + 26);
  }
  closedir(d);
  return cost;
}

// Once the sessions admitted have woken it and been served, the session loop sleeps: while they
// are idle its thread wakes about once a second (its idle pass) and uses next to no processor
// time (a loop that left a wake in its pipe would find the pipe ready at once, again and again).
TEST(MgmtAgentTransport, TheSessionLoopSleepsOnceItsWakesAreTaken) {
  std::vector<std::unique_ptr<RawSession>> sessions;
  for (int i = 0; i < 3; ++i) {
    sessions.push_back(std::make_unique<RawSession>());
    sessions.back()->send(hello(false) + eom(rpc("1", getTimers())));
  }
  for (auto const& s : sessions) ASSERT_NE(s->reply("1").find("<data"), std::string::npos) << s->complaints();
  const auto before = costOfThreadsNamed("nc-sessions");
  ASSERT_GE(before.first, 0) << "no session loop thread";
  pollfd none{-1, 0, 0};
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3); std::chrono::steady_clock::now() < until;) {
    (void)poll(&none, 0, 100);
  }
  const auto after = costOfThreadsNamed("nc-sessions");
  // Far above what three idle passes cost, far below a loop that spins.
  EXPECT_LT(after.first - before.first, sysconf(_SC_CLK_TCK) / 10) << "clock ticks of the session loop in 3 s";
  EXPECT_LT(after.second - before.second, 300) << "wakes of the session loop in 3 s";
}

// A session is polled from its admission on: its first request is answered at once, not at the
// session loop's next idle check (an hour here, so a session polled only from then on would
// get no answer at all), beside a session the loop polled already.
TEST(MgmtAgentTransport, ANewSessionsFirstRequestIsAnsweredWithoutWaitingForTheIdleCheck) {
  RawSession earlier;
  earlier.send(hello(false) + eom(rpc("1", getTimers())));
  ASSERT_NE(earlier.reply("1").find("<data"), std::string::npos) << earlier.complaints();
  NetConf::setIdleCheckForTest(3600 * 1000);
  std::string first, second;
  {
    RawSession fresh;
    fresh.send(hello(false) + eom(rpc("7", getTimers())));
    first = fresh.reply("7", std::chrono::seconds(15));
    fresh.send(eom(rpc("8", getTimers())));
    second = fresh.reply("8", std::chrono::seconds(15));
  }
  earlier.send(eom(rpc("2", getTimers())));
  std::string again = earlier.reply("2", std::chrono::seconds(15));
  NetConf::setIdleCheckForTest(1000);
  EXPECT_NE(first.find("<data"), std::string::npos) << "the new session's first request";
  EXPECT_NE(second.find("<data"), std::string::npos) << "its second";
  EXPECT_NE(again.find("<data"), std::string::npos) << "the earlier session's";
}

// The session loop pauses only after input the library did not take: a pass that served a
// request goes straight back to its wait, so each request of a session's run is answered at once
// (here the pause is 30 s, so a loop that paused after serving would answer the next one after it).
TEST(MgmtAgentTransport, RequestsInARowAreAnsweredWithoutThePauseForInputTheLibraryLeft) {
  NetConf::setUntakenInputPauseForTest(30 * 1000);
  std::vector<std::string> replies;
  {
    RawSession s;
    s.send(hello(false));
    for (int id = 1; id <= 3; ++id) {
      s.send(eom(rpc(std::to_string(id), getTimers())));
      replies.push_back(s.reply(std::to_string(id), std::chrono::seconds(20)));
    }
  }
  NetConf::setUntakenInputPauseForTest(10);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_NE(replies[i].find("<data"), std::string::npos) << "request " << i + 1 << " of the run";
  }
}

// The session loop's lines of a session's life: its admission under its id, each request an
// event of its own (a bad rpc: an operation of a namespace the library does not know), and
// its end with the reason (close-session, a client gone) as it is removed.
TEST(MgmtAgentTransport, TheSessionLoopSaysEachSessionsAdmissionRequestsAndEnd) {
  const std::size_t logAt = nctest::agentLog().size();
  std::string closedId, droppedId;
  {
    RawSession closing;
    closing.send(hello(false) + eom(rpc("1", getTimers())) + eom(rpc("2", "<foo xmlns=\"urn:x\"/>")) +
                 eom(rpc("3", "<close-session/>")));
    closedId = closing.sessionId();
    EXPECT_NE(closing.reply("2").find("<error-tag>operation-failed</error-tag>"), std::string::npos) << closing.received();
    EXPECT_NE(closing.reply("3").find("<ok/>"), std::string::npos) << closing.received();
    EXPECT_TRUE(closing.waitClosed());
  }
  {
    RawSession dropping;
    dropping.send(hello(false) + eom(rpc("1", getTimers())));
    droppedId = dropping.sessionId();
    EXPECT_NE(dropping.reply("1").find("<data"), std::string::npos) << dropping.received();
  }  // its ssh is killed: the connection ends without close-session
  ASSERT_FALSE(closedId.empty());
  ASSERT_FALSE(droppedId.empty());
  auto count = [&logAt](std::string const& text) {
    std::string log = nctest::agentLog().substr(logAt);
    int n = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  };
  const std::string dropped = "Closing session " + droppedId + ", reason = transport layer connection was unexpectedly closed";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (count(dropped) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string log = nctest::agentLog().substr(logAt);
  EXPECT_EQ(count("|handleRequests|New Netconf session accepted"), 2) << log;
  for (std::string const& id : {closedId, droppedId}) {
    EXPECT_EQ(count("|handleRequests|Successfull added session " + id + " to poll\n"), 1) << log;
  }
  EXPECT_EQ(count("|handleRequests|Session " + closedId + ":  event new RPC\n"), 2) << "the get and the close-session: " << log;
  EXPECT_EQ(count("|handleRequests|Session " + closedId + ": thread event bad RPC\n"), 1) << "the operation of no known namespace: " << log;
  EXPECT_EQ(count(": thread event bad RPC\n"), 1) << log;
  EXPECT_EQ(count("|localTerminateSession|Closing session " + closedId + ", reason = closed by client in a normal fashion\n"), 1)
      << log;
  EXPECT_EQ(count("|handleRequests|Session " + droppedId + ":  event new RPC\n"), 1) << log;
  EXPECT_EQ(count("|handleRequests|Session " + droppedId + ":  event session terminated\n"), 1) << log;
  EXPECT_EQ(count(dropped + "\n"), 1) << log;
  EXPECT_EQ(count("An unhandled request came in"), 0) << log;
  EXPECT_EQ(count("refused:"), 0) << log;
}

// While APPL_NETCONF writes debug lines, every 201st idle pass of the session loop says how many
// blocks the memory service holds (a leak shows as a count that grows); not without debug lines.
TEST(MgmtAgentTransport, EveryTwoHundredAndFirstIdlePassSaysTheBlocksInUseInDebugLines) {
  const std::string line = "|handleRequests|Number of blocks in use by the system ";
  auto* logging = LoggingUtils::LoggingUtilsInterface::get().getBase();
  std::int32_t level = logging->getLogLevel(LoggingUtils::LOG_APPL_NETCONF);
  NetConf::setIdleCheckForTest(1);  // an idle pass a millisecond
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  bool without = nctest::agentLog().find(line) != std::string::npos;
  logging->setLogLevel(LoggingUtils::LOG_APPL_NETCONF, LoggingUtils::LEVEL_DEBUG);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (nctest::agentLog().find(line) == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  logging->setLogLevel(LoggingUtils::LOG_APPL_NETCONF, level);
  NetConf::setIdleCheckForTest(1000);
  EXPECT_FALSE(without) << "said without debug lines";
  std::string log = nctest::agentLog();
  std::size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << "never said in 30 s of idle passes";
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(log[at + line.size()]))) << log.substr(at, 80);
}

// A client that stops reading (its SSH channel window closed) costs the agent no CPU: its
// connection waits for the window adjustment instead of polling a socket writable at once.
TEST(MgmtAgentTransport, AClientThatStopsReadingCostsNoCpu) {
  const std::string getSchema =
      "<get-schema xmlns=\"urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring\"><identifier>orvanta-enb</identifier></get-schema>";
  RawSession s;
  s.send(hello(false) + eom(rpc("99", getSchema)));
  ASSERT_FALSE(s.reply("99").empty()) << s.complaints();
  // What an open session costs anyway (the library's poll of its sessions).
  double idle = cpuShareOver(std::chrono::seconds(2));
  // About 70 KB each: far more than ssh's window and its pipe to us hold.
  std::string requests;
  for (int i = 0; i < 60; ++i) requests += eom(rpc(std::to_string(100 + i), getSchema));
  s.send(requests);
  ASSERT_TRUE(s.waitOutputStuck()) << s.complaints();
  // The agent may still be answering the requests handed on before the stall: the cost is
  // taken over windows of 2 s until one is quiet; a spinning connection thread never is.
  double lowest = 1e9;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (lowest - idle >= 0.3 && std::chrono::steady_clock::now() < end) {
    lowest = std::min(lowest, cpuShareOver(std::chrono::seconds(2)));
  }
  EXPECT_LT(lowest - idle, 0.3) << "share of one core the agent used while the client did not read, beyond "
                                << idle << " of an idle session";
  // The session goes on once the client reads again.
  EXPECT_FALSE(s.reply("159").empty());
}

// A client that sends its requests and ends its input at once, and reads its replies only a
// second later, still gets every reply, far past its channel's window (ssh's 2 MB): the
// connection ends only after the client has written out what its channel held and closed it.
TEST(MgmtAgentTransport, AClientThatEndsItsInputGetsEveryReplyPastItsWindow) {
  const std::string getSchema =
      "<get-schema xmlns=\"urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring\"><identifier>orvanta-enb</identifier></get-schema>";
  RawSession s;
  std::string requests = hello(false);
  for (int i = 0; i < 60; ++i) requests += eom(rpc(std::to_string(100 + i), getSchema));  // about 70 KB each
  s.send(requests);
  s.closeInput();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(s.waitClosed()) << s.complaints();
  for (int i = 0; i < 60; ++i) {
    EXPECT_NE(s.received().find("message-id=\"" + std::to_string(100 + i) + "\""), std::string::npos) << "reply " << 100 + i;
  }
}

// A client that reads nothing while its replies are written, and then reads them without
// sending anything more (its window never needs adjusting), gets every one: what the SSH
// library still holds of them once the socket is full goes out as the socket drains, not
// only with the client's next packet.
TEST(MgmtAgentTransport, RepliesHeldWhileTheClientReadsNothingGoOutOnceItReadsAgain) {
  const std::string getSchema =
      "<get-schema xmlns=\"urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring\"><identifier>orvanta-enb</identifier></get-schema>";
  std::string mark = stored("/enb-internal/timers", "guard-timeout-con") == "47" ? "48" : "47";
  std::vector<std::string> messages;
  // About 70 KB each: far more than the sockets between the agent and the client hold.
  for (int i = 0; i < 80; ++i) messages.push_back(rpc(std::to_string(100 + i), getSchema));
  messages.push_back(rpc("mark", editTimers(guardTimeout(std::stoi(mark)))));
  const std::string release = "/tmp/read-again";
  std::vector<RawReply> replies;
  std::thread session([&] { replies = rawSession(messages, false, nullptr, release); });
  // The library answers a session's requests one at a time, in order: the edit is stored once
  // every reply before it has been handed to the client's connection.
  auto until = std::chrono::steady_clock::now() + kDeadline;
  while (stored("/enb-internal/timers", "guard-timeout-con") != mark && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  nctest::writeRootFile(release, "");
  session.join();
  ASSERT_EQ(replies.size(), messages.size());
  for (std::size_t i = 0; i < replies.size(); ++i) {
    std::string id = i + 1 < messages.size() ? std::to_string(100 + i) : "mark";
    EXPECT_EQ(replies[i].complaint, "") << id << ": " << replies[i].xml.substr(0, 400);
    EXPECT_EQ(replies[i].messageId, id) << replies[i].xml.substr(0, 400);
  }
  EXPECT_NE(replies.back().xml.find("<ok/>"), std::string::npos) << replies.back().xml;
}

// lock and unlock of running, and kill-session, between two sessions (RFC 6241 sections 7.5,
// 7.6, 7.9): a held lock is denied to everyone, names its holder, and keeps other sessions'
// edits out; only the holder unlocks; a killed session is closed (its ssh told exit status 0,
// as after close-session) and its lock released.
TEST(MgmtAgentTransport, LockUnlockAndKillSessionOnRunning) {
  RawSession a, b;
  a.send(hello(false));
  b.send(hello(false));
  std::string aId = a.sessionId(), bId = b.sessionId();
  ASSERT_FALSE(aId.empty());
  ASSERT_FALSE(bId.empty());
  auto lock = [](const char* verb, const char* target) {
    return std::string("<") + verb + "><target><" + target + "/></target></" + verb + ">";
  };
  struct Step {
    RawSession* session;
    std::string id;
    std::string body;
    std::vector<std::string> expected;
  } const script[] = {
      {&a, "1", lock("lock", "running"), {"<ok/>"}},
      {&b, "2", lock("lock", "running"), {"lock-denied", "</error-message><error-info><session-id>" + aId + "</session-id>"}},
      // The denied lock left it with its holder.
      {&b, "2a", editTimers(guardTimeout(30)), {"in-use", "locked by session " + aId}},
      {&a, "2b", editTimers(guardTimeout(29)), {"<ok/>"}},
      {&a, "3", lock("lock", "running"), {"lock-denied"}},
      {&b, "4", editTimers(guardTimeout(31)), {"in-use", "locked by session " + aId}},
      {&a, "5", editTimers(guardTimeout(32)), {"<ok/>"}},
      {&b, "6", lock("unlock", "running"), {"operation-failed"}},
      {&b, "7", lock("lock", "candidate"), {"<rpc-error>"}},  // no candidate datastore
      {&a, "8", lock("unlock", "running"), {"<ok/>"}},
      {&b, "9", lock("lock", "running"), {"<ok/>"}},
      {&b, "10", lock("unlock", "running"), {"<ok/>"}},
      {&a, "11", lock("lock", "running"), {"<ok/>"}},
      {&b, "12", "<kill-session><session-id>" + bId + "</session-id></kill-session>", {"invalid-value"}},
      {&b, "13", "<kill-session><session-id>999999</session-id></kill-session>", {"invalid-value"}},
      {&b, "14", "<kill-session><session-id>" + aId + "</session-id></kill-session>", {"<ok/>"}},
      {&b, "15", lock("lock", "running"), {"<ok/>"}},
      {&b, "16", editTimers(guardTimeout(33)), {"<ok/>"}},
  };
  for (Step const& step : script) {
    step.session->send(eom(rpc(step.id, step.body)));
    std::string reply = step.session->reply(step.id);
    ASSERT_FALSE(reply.empty()) << step.body << ": " << step.session->received();
    for (std::string const& e : step.expected) EXPECT_NE(reply.find(e), std::string::npos) << step.body << ": " << reply;
    if (step.id == "14") {
      EXPECT_TRUE(a.waitClosed()) << "the killed session stays open";
      EXPECT_EQ(a.exitStatus(), 0) << "the killed session's ssh: " << a.complaints();
    }
  }
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), "33");
  b.send(eom(rpc("17", lock("unlock", "running"))));
  EXPECT_NE(b.reply("17").find("<ok/>"), std::string::npos);
}

std::string lockRunning(const char* verb) { return std::string("<") + verb + "><target><running/></target></" + verb + ">"; }

// kill-session takes the killed session's lock with it at once: the killer's lock, sent in the
// same write as its kill-session, is granted, also while the killed session's connection is
// still writing out the replies its client does not read (its close waits for them a while).
TEST(MgmtAgentTransport, TheKillersLockSentWithItsKillSessionIsGranted) {
  const std::string getSchema =
      "<get-schema xmlns=\"urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring\"><identifier>orvanta-enb</identifier></get-schema>";
  RawSession a, b;
  a.send(hello(false) + eom(rpc("1", lockRunning("lock"))));
  std::string aId = a.sessionId();
  ASSERT_NE(a.reply("1").find("<ok/>"), std::string::npos) << a.received();
  b.send(hello(false));
  ASSERT_FALSE(b.sessionId().empty());
  // About 70 KB each: far more than ssh's window and its pipe to us hold.
  std::string requests;
  for (int i = 0; i < 60; ++i) requests += eom(rpc(std::to_string(100 + i), getSchema));
  a.send(requests);
  ASSERT_TRUE(a.waitOutputStuck()) << a.complaints();
  b.send(eom(rpc("2", "<kill-session><session-id>" + aId + "</session-id></kill-session>")) + eom(rpc("3", lockRunning("lock"))));
  EXPECT_NE(b.reply("2").find("<ok/>"), std::string::npos) << b.received();
  std::string lock = b.reply("3");
  EXPECT_NE(lock.find("<ok/>"), std::string::npos) << "the lock after the kill: " << lock;
  b.send(eom(rpc("4", lockRunning("unlock"))));
  EXPECT_NE(b.reply("4").find("<ok/>"), std::string::npos) << b.received();
}

// A session whose client is killed while it holds the lock of running takes the lock with it
// as it ends: with the session loop's idle check an hour away, another session's lock is
// granted within seconds (the loop sees the connection's end, not its next idle pass).
TEST(MgmtAgentTransport, AKilledClientsLockGoesWithItsSessionBeforeTheIdleCheck) {
  RawSession b;
  b.send(hello(false));
  ASSERT_FALSE(b.sessionId().empty());
  NetConf::setIdleCheckForTest(3600 * 1000);
  std::string locked;
  {
    RawSession a;
    a.send(hello(false) + eom(rpc("1", lockRunning("lock"))));
    locked = a.reply("1");
  }  // its ssh is killed: the connection ends without close-session
  std::string granted;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int i = 0; granted.find("<ok/>") == std::string::npos && std::chrono::steady_clock::now() < until; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string id = "L" + std::to_string(i);
    b.send(eom(rpc(id, lockRunning("lock"))));
    granted = b.reply(id, std::chrono::seconds(15));
  }
  NetConf::setIdleCheckForTest(1000);
  EXPECT_NE(locked.find("<ok/>"), std::string::npos) << "the killed client's lock";
  EXPECT_NE(granted.find("<ok/>"), std::string::npos) << "the lock after the client was killed: " << granted;
  b.send(eom(rpc("U", lockRunning("unlock"))));
  EXPECT_NE(b.reply("U").find("<ok/>"), std::string::npos) << b.received();
}

// Reads the agent's log until `text` is there after its first `from` bytes (true), or the
// deadline passed.
bool waitLoggedSince(std::size_t from, std::string const& text) {
  auto end = std::chrono::steady_clock::now() + kDeadline;
  while (nctest::agentLog().find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// How many replies `received` holds, and whether each one came whole (its end-of-message mark
// after it, nothing cut off after the last).
struct ReplyCount {
  int started = 0;
  int whole = 0;
};
ReplyCount countReplies(std::string const& received) {
  ReplyCount count;
  for (std::size_t at = received.find("<rpc-reply"); at != std::string::npos; at = received.find("<rpc-reply", at + 1)) ++count.started;
  const std::string end = "</rpc-reply>]]>]]>";
  for (std::size_t at = received.find(end); at != std::string::npos; at = received.find(end, at + 1)) ++count.whole;
  return count;
}

// A killed session's connection writes out what it owes its client (its close waits for that
// a while): a client that reads again at once gets every reply handed to it whole, the last
// one too, far past its window; one that never reads again, or reads a little now and then,
// holds the connection no longer than that while (its close is logged while the client still
// has not read everything), and costs no CPU meanwhile (each little read opens the window by
// as much, which the close writes and then waits again).
TEST(MgmtAgentTransport, AKilledSessionWritesOutWhatItOwesItsClientForAWhileOnly) {
  const std::string getSchema =
      "<get-schema xmlns=\"urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring\"><identifier>orvanta-enb</identifier></get-schema>";
  struct Case {
    const char* what;
    bool readsAgain;
    bool readsALittle;  // 16 KB every 100 ms while the close waits
  } const cases[] = {{"the client reads again at once", true, false},
                     {"the client never reads again", false, false},
                     {"the client reads a little now and then", false, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    RawSession a, b;
    a.send(hello(false));
    std::string aId = a.sessionId();
    b.send(hello(false));
    ASSERT_FALSE(aId.empty()) << a.complaints();
    ASSERT_FALSE(b.sessionId().empty()) << b.complaints();
    // What two open sessions cost anyway (the library's poll of its sessions).
    double idle = c.readsAgain ? 0 : cpuShareOver(std::chrono::seconds(2));
    // About 70 KB each: far more than ssh's window and its pipe to us hold.
    std::string requests;
    for (int i = 0; i < 60; ++i) requests += eom(rpc(std::to_string(100 + i), getSchema));
    a.send(requests);
    ASSERT_TRUE(a.waitOutputStuck()) << a.complaints();
    std::size_t logAt = nctest::agentLog().size();
    long long ticksAt = cpuTicks();
    auto killedAt = std::chrono::steady_clock::now();
    b.send(eom(rpc("2", "<kill-session><session-id>" + aId + "</session-id></kill-session>")));
    ASSERT_NE(b.reply("2").find("<ok/>"), std::string::npos) << b.received();
    if (c.readsAgain) {
      EXPECT_TRUE(a.waitClosed()) << a.complaints();
      ReplyCount count = countReplies(a.received());
      EXPECT_GT(count.whole, 0);
      EXPECT_EQ(count.whole, count.started) << "a reply cut off at the close, the last of "
                                            << a.received().substr(a.received().size() - std::min<std::size_t>(200, a.received().size()));
      EXPECT_TRUE(a.received().size() >= 6 && a.received().compare(a.received().size() - 6, 6, "]]>]]>") == 0);
    } else {
      const std::string closed = "Session " + aId + ": connection closed";
      if (c.readsALittle) {
        auto end = std::chrono::steady_clock::now() + kDeadline;
        while (nctest::agentLog().find(closed, logAt) == std::string::npos && std::chrono::steady_clock::now() < end) {
          a.readNow(16384);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      }
      EXPECT_TRUE(waitLoggedSince(logAt, closed)) << "the killed session's connection still open while its client does not read";
      // The close waits for the client's window without spinning. A sanitizer's instrumented
      // build was measured spending a whole core meanwhile even so (over the 4 MB of replies it
      // took in), so the share is held to its bound in the plain build only.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
      double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - killedAt).count();
      double share = static_cast<double>(cpuTicks() - ticksAt) / static_cast<double>(sysconf(_SC_CLK_TCK)) / elapsed;
      EXPECT_LT(share - idle, 0.3) << "share of one core the agent used while the killed session's close waited, beyond "
                                   << idle << " of two idle sessions";
#else
      (void)idle, (void)ticksAt, (void)killedAt;
#endif
    }
  }
}

// A client gone while the replies it owes wait ends its connection at the first write that
// fails, also after it ended its input in order: the requests it sent behind them are never
// handed on (the edit at their end changes nothing).
TEST(MgmtAgentTransport, AClientGoneAfterItsInputEndedHasNoRequestExecutedPastItsEnd) {
  const std::string getSchema =
      "<get-schema xmlns=\"urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring\"><identifier>orvanta-enb</identifier></get-schema>";
  std::string before = stored("/enb-internal/timers", "guard-timeout-con");
  int edited = before == "44" ? 45 : 44;
  std::string id;
  std::size_t logAt = 0;
  {
    RawSession a;
    a.send(hello(false));
    id = a.sessionId();
    ASSERT_FALSE(id.empty()) << a.complaints();
    // About 70 KB each: 14 MB, far more than the connection holds for a client that does not
    // read (the rest waits unread, the edit behind them).
    std::string requests;
    for (int i = 0; i < 200; ++i) requests += eom(rpc(std::to_string(100 + i), getSchema));
    a.send(requests + eom(rpc("edit", editTimers(guardTimeout(edited)))));
    a.closeInput();
    ASSERT_TRUE(a.waitOutputStuck()) << a.complaints();
    logAt = nctest::agentLog().size();
  }  // its ssh is killed
  EXPECT_TRUE(waitLoggedSince(logAt, "Session " + id + ": connection closed")) << "the gone client's connection never ended";
  EXPECT_EQ(stored("/enb-internal/timers", "guard-timeout-con"), before) << "a request behind the unwritten replies executed";
}

// How often the agent's log holds `text` after its first `from` bytes.
int timesLoggedSince(std::size_t from, std::string const& text) {
  std::string log = nctest::agentLog().substr(from);
  int n = 0;
  for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

// The log says who took the lock of running and who gave it back, who killed whom, and whose
// lock went with the end of its session (killed, or its client gone while it held it); a lock
// denied, an unlock refused or a kill refused says none of it. The killer's replies are read
// by lxml (a paramiko raw session).
TEST(MgmtAgentTransport, TheLogSaysWhoLockedUnlockedOrKilledAndWhoseLockWentWithItsSession) {
  const std::size_t logAt = nctest::agentLog().size();
  // A session opened before the one killed: the kill ends the session it names, not the first.
  RawSession bystander;
  bystander.send(hello(false));
  ASSERT_FALSE(bystander.sessionId().empty()) << bystander.complaints();
  // The session killed has an id of two digits at least, which only a decimal reading names.
  std::unique_ptr<RawSession> held;
  std::string holderId;
  while (holderId.size() < 2) {
    held = std::make_unique<RawSession>();
    held->send(hello(false));
    holderId = held->sessionId();
    ASSERT_FALSE(holderId.empty()) << held->complaints();
  }
  RawSession& holder = *held;
  holder.send(eom(rpc("1", lockRunning("lock"))));
  ASSERT_FALSE(holder.reply("1").empty()) << holder.received();
  const std::string kill = "<kill-session><session-id>" + holderId + "</session-id></kill-session>";
  struct Step {
    std::string body;
    const char* tag;  // the reply's error-tag, null for <ok/>
  } const steps[] = {
      {lockRunning("lock"), "lock-denied"},
      {lockRunning("unlock"), "operation-failed"},
      {"<kill-session><session-id>999999</session-id></kill-session>", "invalid-value"},
      {kill, nullptr},
      {lockRunning("lock"), nullptr},
      {lockRunning("unlock"), nullptr},
      {lockRunning("lock"), nullptr},  // held as the killer's session ends
  };
  std::vector<std::string> messages;
  for (Step const& step : steps) messages.push_back(rpc(std::to_string(messages.size() + 1), step.body));
  std::string killerId;
  std::vector<RawReply> replies = rawSession(messages, false, &killerId);
  ASSERT_FALSE(killerId.empty());
  for (std::size_t i = 0; i < replies.size() && i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].body);
    EXPECT_EQ(replies[i].complaint, "") << replies[i].xml;
    EXPECT_EQ(replies[i].messageId, std::to_string(i + 1)) << replies[i].xml;
    std::string expected = steps[i].tag == nullptr ? "<ok/>" : std::string("<error-tag>") + steps[i].tag + "</error-tag>";
    EXPECT_NE(replies[i].xml.find(expected), std::string::npos) << replies[i].xml;
  }
  ASSERT_FALSE(replies.empty());
  EXPECT_NE(replies[0].xml.find("<session-id>" + holderId + "</session-id>"), std::string::npos) << "the holder named: " << replies[0].xml;
  EXPECT_TRUE(holder.waitClosed()) << "the killed session stays open";
  bystander.send(eom(rpc("1", getTimers())));
  EXPECT_NE(bystander.reply("1").find("<data"), std::string::npos) << "the session opened before: " << bystander.received();
  const std::string killerReleased = "The lock of running held by session " + killerId + " is released: the session ended\n";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (timesLoggedSince(logAt, killerReleased) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  struct Line {
    std::string text;
    int times;
  } const lines[] = {
      {"Session " + holderId + " locked the running datastore\n", 1},
      {"Session " + killerId + " locked the running datastore\n", 2},
      {"Session " + killerId + " unlocked the running datastore\n", 1},
      {"Session " + holderId + " unlocked the running datastore\n", 0},
      {"Session " + holderId + " killed by session " + killerId + "\n", 1},
      {" killed by session ", 1},
      {"The lock of running held by session " + holderId + " is released: the session ended\n", 1},
      {killerReleased, 1},
  };
  for (Line const& line : lines) {
    EXPECT_EQ(timesLoggedSince(logAt, line.text), line.times) << line.text << nctest::agentLog().substr(logAt);
  }
}

// A session that sends nothing is closed after the idle time-out, so its slot is free again.
TEST(MgmtAgentTransport, AnIdleSessionIsClosedAfterTheIdleTimeout) {
  NetConf::setIdleTimeoutForTest(2);
  RawSession idle;
  idle.send(hello(true));
  EXPECT_FALSE(idle.sessionId().empty());
  EXPECT_TRUE(idle.waitClosed());
  NetConf::setIdleTimeoutForTest(600);
  EXPECT_NE(nctest::agentLog().find("terminated because of inactivity"), std::string::npos);
  EXPECT_TRUE(answered(client(steps({getStep(internal("<timers/>"))}))));
}

// After close-session the channel tells OpenSSH exit status 0 before it closes: ssh ends
// with 0 (it said "closed by remote host" and ended with 255).
TEST(MgmtAgentTransport, CloseSessionEndsOpenSshWithExitStatusZero) {
  RawSession session;
  session.send(hello(false) + eom(rpc("1", "<close-session/>")));
  EXPECT_NE(session.reply("1").find("<ok/>"), std::string::npos) << session.received();
  ASSERT_TRUE(session.waitClosed()) << session.received();
  EXPECT_EQ(session.exitStatus(), 0) << session.complaints();
}

// A hello the library refuses (no base capability in common; a client's <session-id>) gives no
// session: what the client sent after it is neither read nor answered (an rpc without
// message-id, which the transport itself would refuse, and a get), and the connection ends
// without an exit status of an end in order.
TEST(MgmtAgentTransport, AHelloTheLibraryRefusesGetsNoReplyToWhatFollows) {
  struct Case {
    const char* what;
    std::string hello;
  } const cases[] = {
      {"no base capability", std::string("<hello xmlns=\"") + kBase +
                                 "\"><capabilities><capability>urn:example:no-netconf:1.0</capability></capabilities></hello>]]>]]>"},
      {"a session-id", std::string("<hello xmlns=\"") + kBase +
                           "\"><capabilities><capability>urn:ietf:params:netconf:base:1.0</capability></capabilities>"
                           "<session-id>7</session-id></hello>]]>]]>"},
  };
  for (Case const& c : cases) {
    const std::size_t logAt = nctest::agentLog().size();
    RawSession session;
    session.send(c.hello + eom(rpc("", getTimers())) + eom(rpc("2", getTimers())));
    ASSERT_TRUE(session.waitClosed()) << c.what;
    EXPECT_NE(session.received().find("<hello"), std::string::npos) << c.what << ": the server's hello";
    std::size_t reply = session.received().find("<rpc-reply");
    EXPECT_EQ(reply, std::string::npos) << c.what << ": " << session.received().substr(std::min(reply, session.received().size()));
    EXPECT_NE(session.exitStatus(), 0) << c.what;
    std::string log = nctest::agentLog().substr(logAt);
    EXPECT_NE(log.find("No NETCONF session: the client's hello did not come or was refused"), std::string::npos)
        << c.what << ": " << log;
  }
}

// A client that ends its input after its last request (ssh's standard input closed) ends its
// session in order: every reply, then exit status 0 (ssh ended with 255, "closed by remote
// host"). Input that ends inside a message is no end in order: no exit status comes.
TEST(MgmtAgentTransport, AnInputEndedAfterAWholeMessageEndsOpenSshWithExitStatusZero) {
  struct Case {
    const char* what;
    std::string bytes;
    int status;
  } const cases[] = {
      {"base:1.0", hello(false) + eom(rpc("1", getTimers())) + "\n", 0},
      {"base:1.1", hello(true) + chunk(rpc("1", getTimers())), 0},
      {"inside a message", hello(false) + eom(rpc("1", getTimers())) + "<rpc message-id=\"2\"", 255},
      {"inside a chunk", hello(true) + chunk(rpc("1", getTimers())) + "\n#40\n<rpc", 255},
  };
  for (Case const& c : cases) {
    RawSession session;
    session.send(c.bytes);
    session.closeInput();
    EXPECT_NE(session.reply("1").find("<data"), std::string::npos) << c.what << ": " << session.received();
    ASSERT_TRUE(session.waitClosed()) << c.what;
    EXPECT_EQ(session.exitStatus(), c.status) << c.what << ": " << session.complaints();
  }
}

// A client that goes on sending after its close-session (here 4 MB it never ends) still gets the
// ok and the clean end: what it sent after is read and dropped as the connection ends, so the
// close is no reset that could cost the last reply.
TEST(MgmtAgentTransport, ACloseSessionFollowedByMoreInputStillEndsOpenSshWithExitStatusZero) {
  for (int round = 0; round < 4; ++round) {  // a reset does not always overtake the end
    RawSession session;
    session.send(hello(false) + eom(rpc("1", "<close-session/>")) + "<rpc message-id=\"2\"><get><filter>" +
                 std::string(4 << 20, 'x'));
    EXPECT_NE(session.reply("1").find("<ok/>"), std::string::npos) << session.received();
    ASSERT_TRUE(session.waitClosed()) << session.received();
    EXPECT_EQ(session.exitStatus(), 0) << "round " << round << ": " << session.complaints();
  }
}

// Only the netconf subsystem is served: OpenSSH asking for another one on the same login gets
// no NETCONF hello and ends with a failure; the next netconf session is answered.
TEST(MgmtAgentTransport, ASubsystemOtherThanNetconfIsRefused) {
  for (const char* subsystem : {"sftp", "netconf2", "netcon"}) {
    RawSession other(subsystem);
    other.send(hello(false));
    // False once ssh's output ended without a hello.
    bool served = other.waitFor("<hello");
    EXPECT_FALSE(served) << subsystem << ": " << other.received();
    if (served) continue;
    ASSERT_TRUE(other.waitClosed()) << subsystem;
    EXPECT_NE(other.exitStatus(), 0) << subsystem << ": " << other.complaints();
  }
  RawSession netconf;
  netconf.send(hello(false) + eom(rpc("1", getTimers())));
  EXPECT_NE(netconf.reply("1").find("<data"), std::string::npos) << netconf.received() << netconf.complaints();
}

mode_t modeOf(std::string const& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A host key is private to the agent's user: the one generated at the start and one generated
// into folders not there yet (made private too) are mode 0600 whatever the umask; a key that
// exists is kept as it is.
TEST(MgmtAgentTransport, AGeneratedHostKeyIsPrivateAndAnExistingOneIsKept) {
  EXPECT_EQ(modeOf(nctest::hostKeyPath()), 0600u);
  mode_t before = umask(022);
  std::string folder = nctest::rootPath("/var/lib/new-keys");
  std::string key = folder + "/deeper/hostkey";
  int made = NetConf::ensureHostKey(key);
  umask(before);
  ASSERT_EQ(made, 0);
  EXPECT_EQ(modeOf(key), 0600u);
  EXPECT_EQ(modeOf(folder), 0700u) << std::oct << modeOf(folder);
  EXPECT_EQ(modeOf(folder + "/deeper"), 0700u) << std::oct << modeOf(folder + "/deeper");
  std::string first = contentOf(key);
  EXPECT_NE(first.find("PRIVATE KEY"), std::string::npos) << first;
  ASSERT_EQ(NetConf::ensureHostKey(key), 0);
  EXPECT_EQ(contentOf(key), first);
}

// The transport is run once: a null transport is refused, and a run of one already running
// answers at once that it runs, leaving its one listener (which the stop then ends).
TEST(MgmtAgentTransport, ARunOfATransportAlreadyRunningAnswersAtOnce) {
  EXPECT_FALSE(NetConf::runTransport(nullptr));
  NetConf::Transport* transport = nctest::openClosingTransport();
  ASSERT_NE(transport, nullptr);
  ASSERT_TRUE(NetConf::runTransport(transport));
  // A second run that waited for the running listener would wait until the stop: its answer is
  // awaited far longer than a busy machine needs, and the test ends at once without it.
  auto answered = std::make_shared<std::promise<bool>>();
  std::thread([transport, answered] { answered->set_value(NetConf::runTransport(transport)); }).detach();
  std::future<bool> again = answered->get_future();
  if (again.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "a second run of a running transport still waits after 60 s";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  EXPECT_TRUE(again.get());
  NetConf::freeTransport(transport);
}

}  // namespace
