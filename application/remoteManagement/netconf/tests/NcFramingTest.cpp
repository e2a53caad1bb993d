// The transport's de-framer and message checks alone: a stream taken apart into its messages
// (both framings, whole or a byte at a time) up to its first fault, what a NETCONF client
// writes passes, and every message the library cannot take is refused with its verdict,
// without any connection; the plain listener on descriptor 0 and on a port taken, the SSH
// listener's host key, its authorised key entries that cannot serve and its keys let go, its
// ports, its IPv4-mapped address, its refused connections held and let go, a login's trace on
// descriptor 0 and one that fails at the descriptor limit; a connection's end (and its sweep)
// when a stand-in library writes what the transport cannot read or never answers a request.

#include <arpa/inet.h>
#include <crypt.h>
#include <dirent.h>
#include <fcntl.h>
#include <libnetconf2/session_server.h>
#include <libssh/libssh.h>
#include <libyang/libyang.h>
#include <limits.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/module/NcFraming.h"
#include "application/remoteManagement/netconf/module/NcTransport.h"
#include "LoopbackPort.h"
#include "SocketReads.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Shell.h"

namespace {

using NetConf::Deframer;
using NetConf::MessageCheck;
using nctest::readUpTo;
using Verdict = MessageCheck::Verdict;

constexpr const char* kBase = "urn:ietf:params:xml:ns:netconf:base:1.0";

std::string rpc(std::string const& body, std::string const& attributes = " message-id=\"1\"") {
  return "<rpc" + attributes + " xmlns=\"" + kBase + "\">" + body + "</rpc>";
}

// A message the check refuses, and the reason it must give (the client reads it in its
// error-message).
struct Refused {
  std::string message, why;
};

// Checks each message of `rows` with the default limits, past the hellos: each is malformed,
// for its own reason.
template <std::size_t N>
void expectEachMalformed(Refused const (&rows)[N]) {
  for (Refused const& r : rows) {
    MessageCheck check = NetConf::checkMessage(r.message, NetConf::MessageLimits{}, false);
    EXPECT_EQ(check.verdict, Verdict::kMalformed) << r.message;
    EXPECT_EQ(check.why, r.why) << r.message;
  }
}

// What a de-framer makes of a stream: its messages, then how it ended (kNeedMore: every byte
// was taken without a fault), and the bytes it consumed.
struct Deframed {
  std::vector<std::string> messages;
  Deframer::State end = Deframer::State::kNeedMore;
  std::size_t consumed = 0;
};

// Feeds `stream` in pieces of `piece` bytes, each piece until it is consumed or a fault stops it.
Deframed deframe(std::string const& stream, Deframer::Mode mode, std::size_t maxBytes, std::size_t piece) {
  Deframer in(maxBytes);
  in.setMode(mode);
  Deframed out;
  for (std::size_t at = 0; at < stream.size();) {
    std::size_t size = std::min(piece, stream.size() - at);
    Deframer::State state = Deframer::State::kNeedMore;
    std::size_t used = in.feed(stream.data() + at, size, state);
    EXPECT_LE(used, size);
    out.consumed += used;
    if (state == Deframer::State::kMessage) out.messages.push_back(in.take());
    if (state == Deframer::State::kFramingError || state == Deframer::State::kTooBig) {
      out.end = state;
      return out;
    }
    if (state == Deframer::State::kNeedMore && used != size) {
      ADD_FAILURE() << "needs more but left " << size - used << " bytes";
      return out;
    }
    at += used;
  }
  return out;
}

TEST(NcDeframer, TakesAStreamApartUpToItsFirstFault) {
  using Mode = Deframer::Mode;
  using State = Deframer::State;
  constexpr auto kEom = Mode::kEndOfMessage;
  constexpr auto kChunks = Mode::kChunked;
  constexpr auto kMore = State::kNeedMore;
  constexpr auto kError = State::kFramingError;
  constexpr auto kTooBig = State::kTooBig;
  struct Row {
    const char* what;
    Mode mode;
    std::size_t maxBytes;
    std::string stream;
    std::vector<std::string> messages;
    State end;
  } const rows[] = {
      {"one message", kEom, 64, "<a/>]]>]]>", {"<a/>"}, kMore},
      {"two messages and the start of a third", kEom, 64, "a]]>]]>b]]>]]>c", {"a", "b"}, kMore},
      {"an empty message", kEom, 64, "]]>]]>", {""}, kMore},
      {"a ']' before the mark", kEom, 64, "a]]]>]]>", {"a]"}, kMore},
      {"']]' before the mark", kEom, 64, "a]]]]>]]>", {"a]]"}, kMore},
      {"half a mark inside", kEom, 64, "a]]>b]]>]]>", {"a]]>b"}, kMore},
      {"a ']' and another byte before half a mark", kEom, 64, "a]x]>]]>b]]>]]>", {"a]x]>]]>b"}, kMore},
      {"']]>]' and '>' before half a mark", kEom, 64, "a]]>]>]]>b]]>]]>", {"a]]>]>]]>b"}, kMore},
      {"a message beginning with ']]>' after another", kEom, 64, "a]]>]]>]]>b]]>]]>", {"a", "]]>b"}, kMore},
      {"the mark's first five bytes, then ']'", kEom, 64, "a]]>]]]>]]>", {"a]]>]"}, kMore},
      {"a mark cut short at the end", kEom, 64, "a]]>]]", {}, kMore},
      {"exactly the limit", kEom, 4, "abcd]]>]]>", {"abcd"}, kMore},
      {"one byte beyond the limit", kEom, 4, "abcde]]>]]>", {}, kTooBig},
      {"one chunk", kChunks, 64, "\n#4\nabcd\n##\n", {"abcd"}, kMore},
      {"two chunks of one message", kChunks, 64, "\n#2\nab\n#1\nc\n##\n", {"abc"}, kMore},
      {"two messages", kChunks, 64, "\n#1\na\n##\n\n#1\nb\n##\n", {"a", "b"}, kMore},
      {"a chunk holding the end-of-chunks bytes", kChunks, 64, "\n#5\n\n##\nx\n##\n", {"\n##\nx"}, kMore},
      {"a size of ten", kChunks, 64, "\n#10\n0123456789\n##\n", {"0123456789"}, kMore},
      {"a size of nine", kChunks, 64, "\n#9\n123456789\n##\n", {"123456789"}, kMore},
      {"a chunk not complete yet", kChunks, 64, "\n#4\nab", {}, kMore},
      {"exactly the limit in two chunks", kChunks, 4, "\n#2\nab\n#2\ncd\n##\n", {"abcd"}, kMore},
      {"a size with a leading 0", kChunks, 64, "\n#04\nabcd\n##\n", {}, kError},
      {"a size of 0", kChunks, 64, "\n#0\n", {}, kError},
      {"a size that is no number", kChunks, 64, "\n#x\n", {}, kError},
      {"a size followed by a space", kChunks, 64, "\n#4 \nabcd", {}, kError},
      {"a size followed by another byte than its line feed", kChunks, 64, "\n#4xabcd\n##\n", {}, kError},
      {"a chunk followed by another byte than a line feed", kChunks, 64, "\n#1\naX#1\nb\n##\n", {}, kError},
      {"a size beyond 4294967295", kChunks, 64, "\n#4294967296\n", {}, kError},
      {"a header without its line feed", kChunks, 64, "#4\nabcd", {}, kError},
      {"a header without '#'", kChunks, 64, "\n4\nabcd", {}, kError},
      {"a header of another byte than '#'", kChunks, 64, "\nX4\nabcd\n##\n", {}, kError},
      {"an end of chunks without a chunk", kChunks, 64, "\n##\n", {}, kError},
      {"an end of chunks without its line feed", kChunks, 64, "\n#1\na\n##x", {}, kError},
      {"a chunk longer than it said", kChunks, 64, "\n#1\nab\n##\n", {}, kError},
      {"a fault after a message", kChunks, 64, "\n#1\na\n##\n\n#0\n", {"a"}, kError},
      {"a size of 4294967295 beyond the limit", kChunks, 64, "\n#4294967295\n", {}, kTooBig},
      {"a chunk beyond the limit", kChunks, 4, "\n#5\n", {}, kTooBig},
      {"chunks beyond the limit together", kChunks, 4, "\n#4\nabcd\n#1\n", {}, kTooBig},
  };
  for (Row const& r : rows) {
    for (std::size_t piece : {r.stream.size(), std::size_t{1}}) {
      Deframed got = deframe(r.stream, r.mode, r.maxBytes, piece);
      std::string how = std::string(r.what) + (piece == 1 ? " (a byte at a time)" : " (whole)");
      EXPECT_EQ(got.messages, r.messages) << how;
      EXPECT_EQ(static_cast<int>(got.end), static_cast<int>(r.end)) << how;
      if (r.end == kMore) {
        EXPECT_EQ(got.consumed, r.stream.size()) << how;
      }
    }
  }
}

// A de-framer stopped by a fault stays stopped: it takes no byte more and says the same fault.
TEST(NcDeframer, AFaultIsFinal) {
  struct Row {
    Deframer::Mode mode;
    std::size_t maxBytes;
    std::string stream;
    Deframer::State fault;
  } const rows[] = {
      {Deframer::Mode::kChunked, 64, "\n#0\n", Deframer::State::kFramingError},
      {Deframer::Mode::kChunked, 4, "\n#5\n", Deframer::State::kTooBig},
      {Deframer::Mode::kEndOfMessage, 2, "abc", Deframer::State::kTooBig},
  };
  for (Row const& r : rows) {
    Deframer in(r.maxBytes);
    in.setMode(r.mode);
    Deframer::State state = Deframer::State::kNeedMore;
    (void)in.feed(r.stream.data(), r.stream.size(), state);
    ASSERT_EQ(static_cast<int>(state), static_cast<int>(r.fault)) << r.stream;
    const std::string next = "\n#1\na\n##\n]]>]]>";
    state = Deframer::State::kNeedMore;  // the fault is said again, not left from before
    EXPECT_EQ(in.feed(next.data(), next.size(), state), 0u) << r.stream;
    EXPECT_EQ(static_cast<int>(state), static_cast<int>(r.fault)) << r.stream;
    EXPECT_NE(in.fault(), nullptr);
  }
}

// Whether a stream ended between messages (a client that closed in order) or inside one: in
// base:1.0 only white space may follow the last mark; in base:1.1 the last end of chunks.
TEST(NcDeframer, SaysWhetherTheStreamIsBetweenMessages) {
  using Mode = Deframer::Mode;
  struct Row {
    Mode mode;
    std::string stream;
    bool between;
  } const rows[] = {
      {Mode::kEndOfMessage, "", true},
      {Mode::kEndOfMessage, " \r\n\t", true},
      {Mode::kEndOfMessage, "a]]>]]>", true},
      {Mode::kEndOfMessage, "a]]>]]>\n ", true},
      {Mode::kEndOfMessage, "a]]>]]>\n<r", false},
      {Mode::kEndOfMessage, "a]]>]]>]]", false},
      {Mode::kChunked, "", true},
      {Mode::kChunked, "\n#1\na\n##\n", true},
      {Mode::kChunked, "\n", false},
      {Mode::kChunked, "\n#", false},
      {Mode::kChunked, "\n#2\na", false},
      {Mode::kChunked, "\n#1\na", false},
      {Mode::kChunked, "\n#1\na\n##\n\n#1\nb\n", false},
  };
  for (Row const& r : rows) {
    Deframer in(64);
    in.setMode(r.mode);
    for (std::size_t at = 0; at < r.stream.size();) {
      Deframer::State state = Deframer::State::kNeedMore;
      at += in.feed(r.stream.data() + at, r.stream.size() - at, state);
      ASSERT_NE(state, Deframer::State::kFramingError) << r.stream;
      if (state == Deframer::State::kMessage) (void)in.take();
    }
    EXPECT_EQ(in.betweenMessages(), r.between) << (r.mode == Mode::kChunked ? "chunked: " : "end of message: ") << r.stream;
  }
}

// What the transport frames, its de-framer gives back whole, in either framing.
TEST(NcDeframer, AFramedMessageComesBackWhole) {
  for (Deframer::Mode mode : {Deframer::Mode::kEndOfMessage, Deframer::Mode::kChunked}) {
    for (std::string const& message : {std::string("<rpc-reply/>"), std::string("a]]>b"), std::string(70000, 'x')}) {
      Deframed got = deframe(NetConf::frameMessage(message, mode), mode, 1u << 20, 4096);
      EXPECT_EQ(got.messages, std::vector<std::string>{message}) << message.substr(0, 20);
      EXPECT_EQ(static_cast<int>(got.end), static_cast<int>(Deframer::State::kNeedMore));
    }
  }
}

struct Case {
  const char* what;
  std::string message;
  Verdict verdict;
};

void expectVerdicts(std::vector<Case> const& cases, bool hello) {
  NetConf::MessageLimits limits;
  for (Case const& c : cases) {
    MessageCheck check = NetConf::checkMessage(c.message, limits, hello);
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(c.verdict)) << c.what << ": " << check.why;
  }
}

// A declaration refused names the field, its value (its first 16 bytes, cut between characters)
// and what the field takes.
TEST(NcFraming, ARefusedDeclarationNamesItsFieldItsValueAndWhatItTakes) {
  NetConf::MessageLimits limits;
  struct Row {
    std::string declaration, why;
  } const rows[] = {
      {"<?xml version=\"2.0\"?>", "an XML declaration with the version \"2.0\" (1.x only)"},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "an XML declaration with the encoding \"UTF-16\" (UTF-8 only)"},
      {"<?xml version=\"1.0\" standalone=\"maybe\"?>", "an XML declaration with the standalone \"maybe\" (yes or no only)"},
      {"<?xml version=\"1.a\"?>", "an XML declaration with the version \"1.a\" (1.x only)"},
      {"<?xml?>", "an XML declaration without its version"},
      {"<?xml encoding=\"UTF-8\"?>", "an XML declaration without its version"},
      {"<?xml version=\"1.0\" x?>", "an XML declaration that is not well-formed"},
      {"<?xml version=\"1.0\" encoding=\"abcdefghijklmnopqrstuvwxyz\"?>",
       "an XML declaration with the encoding \"abcdefghijklmnop\" (UTF-8 only)"},
      {"<?xml version=\"1.0\" encoding=\"abcdefghijklmn\xc3\xa9xyz\"?>",
       "an XML declaration with the encoding \"abcdefghijklmn\xc3\xa9\" (UTF-8 only)"},
      {"<?xml version=\"1.0\" encoding=\"abcdefghijklmno\xc3\xa9xyz\"?>",
       "an XML declaration with the encoding \"abcdefghijklmno\" (UTF-8 only)"},
  };
  // And a message whose root element is missing says what stands in its place (the client reads
  // it in its error-message).
  Refused const roots[] = {
      {"<!-- a comment alone -->", "no element"},
      {"<?xml version=\"1.0\"?> ", "no element"},
      {"<?xml ", "an XML declaration without its version"},
      {"x" + rpc("<get/>"), "text outside the root element"},
      {"<!-- a comment --> &amp;" + rpc("<get/>"), "text outside the root element"},
      {"<1rpc/>", "no element where one begins"},
      {"<", "no element where one begins"},
      {"<![CDATA[x]]>" + rpc("<get/>"), "no element where one begins"},
  };
  expectEachMalformed(roots);
  for (Row const& r : rows) {
    MessageCheck check = NetConf::checkMessage(r.declaration + rpc("<get/>"), limits, false);
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(Verdict::kMalformed)) << r.declaration;
    EXPECT_EQ(check.why, r.why) << r.declaration;
  }
}

// `count` empty elements, each declaring a namespace of its own for its prefix.
std::string declaringElements(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "<q:x xmlns:q=\"urn:q" + std::to_string(i) + "\"/>";
  return out;
}

// One character of each lead byte UTF-8 has (C2 to DF, E0 to EF, F0 to F4), none a surrogate.
std::string aCharacterOfEachLeadByte() {
  auto utf8 = [](std::uint32_t c) {
    std::string out;
    if (c < 0x800) return out + static_cast<char>(0xC0 | (c >> 6)) + static_cast<char>(0x80 | (c & 0x3F));
    if (c < 0x10000) {
      return out + static_cast<char>(0xE0 | (c >> 12)) + static_cast<char>(0x80 | ((c >> 6) & 0x3F)) +
             static_cast<char>(0x80 | (c & 0x3F));
    }
    return out + static_cast<char>(0xF0 | (c >> 18)) + static_cast<char>(0x80 | ((c >> 12) & 0x3F)) +
           static_cast<char>(0x80 | ((c >> 6) & 0x3F)) + static_cast<char>(0x80 | (c & 0x3F));
  };
  std::string text;
  for (std::uint32_t lead = 0x2; lead <= 0x1F; ++lead) text += utf8(lead << 6 | 0x25);
  for (std::uint32_t lead = 0x0; lead <= 0xF; ++lead) text += utf8(lead << 12 | (lead == 0xD ? 0x05A : 0xA5A));
  for (std::uint32_t lead = 0x0; lead <= 0x4; ++lead) text += utf8(lead << 18 | (lead == 0 ? 0x1A5A5 : 0x0A5A5));
  return text;
}

TEST(NcFraming, WhatClientsWritePasses) {
  std::string ns = std::string(" xmlns:nc=\"") + kBase + "\"";
  expectVerdicts(
      {
          {"a plain rpc", rpc("<get/>"), Verdict::kPass},
          {"ncclient's form", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nc:rpc" + ns + " message-id=\"urn:uuid:5\"><nc:get/></nc:rpc>", Verdict::kPass},
          {"white space and a line feed before the declaration", "\n  <?xml version='1.0'?>\n" + rpc("<get/>") + "\n", Verdict::kPass},
          {"references and CDATA", rpc("<edit-config><config><x xmlns=\"urn:x\">a&lt;&#x41;&#66;<![CDATA[<b>]]></x></config></edit-config>"), Verdict::kPass},
          {"a comment and an instruction inside", rpc("<!-- c --><?pi data?><get/>"), Verdict::kPass},
          {"white space before an end tag's '>'", rpc("<get><filter></filter \n\t></get >"), Verdict::kPass},
          {"a version 1.9 (XML 1.0 takes any 1.x)", "<?xml version=\"1.9\"?>" + rpc("<get/>"), Verdict::kPass},
          {"white space around the declaration's '=' and before its '?>'",
           "<?xml version = \"1.0\" encoding\t=\n'UTF-8' standalone =\"no\" ?>" + rpc("<get/>"), Verdict::kPass},
          {"white space around an attribute's '='", rpc("<get><filter type =\n\"subtree\"/></get>", " message-id= \"1\""),
           Verdict::kPass},
          {"UTF-8 text", rpc("<get><filter><x xmlns=\"urn:x\">\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</x></filter></get>"), Verdict::kPass},
          {"4096 namespace declarations, the rpc's own among them", rpc("<get>" + declaringElements(4095) + "</get>"), Verdict::kPass},
          {"UTF-8 text of each lead byte", rpc("<get><filter><x xmlns=\"urn:x\">" + aCharacterOfEachLeadByte() + "</x></filter></get>"),
           Verdict::kPass},
          {"xml:lang and a prefixed attribute", rpc("<get xml:lang=\"en\"><f xmlns:p=\"urn:p\" p:a=\"1\"/></get>"), Verdict::kPass},
          {"a default namespace undeclared below", rpc("<get><x xmlns=\"\"/></get>"), Verdict::kPass},
          {"the base namespace written with a character reference",
           "<rpc message-id=\"1\" xmlns=\"urn:ietf:params:xml:ns:netconf:base&#58;1.0\"><get/></rpc>", Verdict::kPass},
          {"an rpc without message-id", rpc("<get/>", ""), Verdict::kMissingMessageId},
          {"an operation attribute beside the config, not in it",
           rpc(std::string("<edit-config><target><running/></target><config><x xmlns=\"urn:x\"/></config><error-option xmlns:nc=\"") +
               kBase + "\" nc:operation=\"none\">stop-on-error</error-option></edit-config>"),
           Verdict::kPass},
          {"names beginning with '_' (XML and YANG allow them)",
           rpc("<get><filter><_x xmlns=\"urn:x\" _a=\"1\"><_.-9/></_x></filter></get>"), Verdict::kPass},
          {"names beginning with the first and last letters, of each letter and digit",
           rpc("<get><filter><A xmlns=\"urn:x\" Z=\"1\" a=\"2\" z=\"3\"><Z/><a/><z/><a09AZaz_-./></A></filter></get>"), Verdict::kPass},
          {"one local name in two namespaces", rpc("<get xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" a:x=\"1\" b:x=\"2\" x=\"3\"/>"),
           Verdict::kPass},
          {"references to the characters next to those the library refuses",
           rpc("<get a=\"&#xFDCF;&#xFDF0;&#xFFFD;&#x10FFD;&#x10FFFD;&#xEFFE;\"/>"), Verdict::kPass},
          {"the edit operations", rpc(std::string("<edit-config><target><running/></target><config><x xmlns=\"urn:x\" xmlns:nc=\"") +
                                      kBase + "\"><a nc:operation=\"merge\"/><b nc:operation=\"replace\"/><c nc:operation=\"create\"/>"
                                      "<d nc:operation=\"delete\"/><e nc:operation=\"remove\"/></x></config></edit-config>"),
           Verdict::kPass},
          {"an operation attribute outside an edit's config",
           rpc(std::string("<get xmlns:nc=\"") + kBase + "\"><filter><x xmlns=\"urn:x\" nc:operation=\"none\"/></filter></get>"),
           Verdict::kPass},
          {"a default-operation of none",
           rpc("<edit-config><target><running/></target><default-operation>none</default-operation><config/></edit-config>"),
           Verdict::kPass},
          {"a comment of exactly the 16 KiB of comments (its text and its \"-->\" counted)",
           rpc("<!--" + std::string(16381, 'c') + "--><get/>"), Verdict::kPass},
          {"1 MiB of text, white space between the tags aside",
           rpc("\n  <get>\n    <filter><x xmlns=\"urn:x\">" + std::string(1u << 20, 'x') + "</x>\n    </filter>\n  </get>\n"),
           Verdict::kPass},
      },
      false);
  expectVerdicts({{"the client's hello", std::string("<hello xmlns=\"") + kBase + "\"><capabilities><capability>urn:ietf:params:netconf:base:1.0</capability></capabilities></hello>", Verdict::kPass}}, true);
}

TEST(NcFraming, WhatTheLibraryCannotTakeIsRefused) {
  std::string comments, deep, cdata = "<![CDATA[" + std::string((1u << 20) + 1, 'x') + "]]>";
  for (int i = 0; i < 65; ++i) comments += "<!---->";
  for (int i = 0; i < 64; ++i) deep += "<a>";
  for (int i = 0; i < 64; ++i) deep += "</a>";
  expectVerdicts(
      {
          {"empty", "", Verdict::kMalformed},
          {"only a comment", "<!-- nothing -->", Verdict::kMalformed},
          {"only an XML declaration", "<?xml version=\"1.0\"?>", Verdict::kMalformed},
          {"only a processing instruction", "<?pi x?>", Verdict::kMalformed},
          {"a NUL first", std::string(1, '\0') + rpc("<get/>"), Verdict::kMalformed},
          {"a NUL in text", rpc(std::string("<get>a") + '\0' + "</get>"), Verdict::kMalformed},
          {"a NUL in an attribute", rpc("<get/>", std::string(" message-id=\"1") + '\0' + "\""), Verdict::kMalformed},
          {"a control character", rpc("<get>\x01</get>"), Verdict::kMalformed},
          {"bytes that are no UTF-8", rpc("<get>\xff</get>"), Verdict::kMalformed},
          {"a lead byte where a continuation byte belongs", rpc("<get>\xc3\xc3</get>"), Verdict::kMalformed},
          {"a 3-byte character ended by a lead byte", rpc("<get>\xe2\x82\xe2</get>"), Verdict::kMalformed},
          {"an overlong UTF-8 form", rpc("<get>\xc0\xbc</get>"), Verdict::kMalformed},
          {"an overlong 3-byte form of U+07FF", rpc("<get>\xe0\x9f\xbf</get>"), Verdict::kMalformed},
          {"an overlong 4-byte form of U+8000", rpc("<get>\xf0\x88\x80\x80</get>"), Verdict::kMalformed},
          {"an overlong 4-byte form of U+FFFF", rpc("<get>\xf0\x8f\xbf\xbf</get>"), Verdict::kMalformed},
          {"an overlong 4-byte form of U+0041", rpc("<get>\xf0\x80\x81\x81</get>"), Verdict::kMalformed},
          {"a UTF-8 surrogate", rpc("<get>\xed\xa0\x80</get>"), Verdict::kMalformed},
          {"a reference to a NUL", rpc("<get>&#0;</get>"), Verdict::kMalformed},
          {"an undeclared entity", rpc("<get>&nbsp;</get>"), Verdict::kMalformed},
          {"a bare ampersand", rpc("<get>a & b</get>"), Verdict::kMalformed},
          {"text that is no XML", "hello world", Verdict::kMalformed},
          {"only an end tag", "</rpc>", Verdict::kMalformed},
          {"an unclosed element", rpc("<get>").substr(0, rpc("<get>").size() - 6), Verdict::kMalformed},
          {"mismatched tags", rpc("<get></got>"), Verdict::kMalformed},
          {"two roots", rpc("<get/>") + rpc("<get/>"), Verdict::kMalformed},
          {"text after the root", rpc("<get/>") + "x", Verdict::kMalformed},
          {"a document type declaration", "<!DOCTYPE rpc>" + rpc("<get/>"), Verdict::kMalformed},
          {"a declaration after the start", rpc("<?xml version=\"1.0\"?><get/>"), Verdict::kMalformed},
          {"a declaration after the start, its name in capitals", rpc("<?XML version=\"1.0\"?><get/>"), Verdict::kMalformed},
          {"a declaration after the start, its name in mixed case", rpc("<?xMl?><get/>"), Verdict::kMalformed},
          {"an encoding other than UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + rpc("<get/>"), Verdict::kMalformed},
          {"a version without its minor number", "<?xml version=\"1.\"?>" + rpc("<get/>"), Verdict::kMalformed},
          {"a reference in the declaration", "<?xml version=\"1&#46;0\"?>" + rpc("<get/>"), Verdict::kMalformed},
          {"a reference in the declaration's encoding", "<?xml version=\"1.0\" encoding=\"UTF&#45;8\"?>" + rpc("<get/>"),
           Verdict::kMalformed},
          {"a version of another major number", "<?xml version=\"2.0\"?>" + rpc("<get/>"), Verdict::kMalformed},
          {"a version with a letter", "<?xml version=\"1.0a\"?>" + rpc("<get/>"), Verdict::kMalformed},
          {"a declaration's version without its '='", "<?xml version:\"1.0\"?>" + rpc("<get/>"), Verdict::kMalformed},
          {"a declaration's encoding without its '='", "<?xml version=\"1.0\" encoding:\"UTF-8\"?>" + rpc("<get/>"),
           Verdict::kMalformed},
          {"no message-id and malformed further on: malformed", rpc("<get><x></get>", ""), Verdict::kMalformed},
          {"no message-id and a NUL further on: malformed", rpc(std::string("<get>a") + '\0' + "</get>", ""), Verdict::kMalformed},
          {"an undeclared prefix", "<nc:rpc message-id=\"1\"><nc:get/></nc:rpc>", Verdict::kMalformed},
          {"an attribute given twice", rpc("<get a=\"1\" a=\"2\"/>"), Verdict::kMalformed},
          {"attributes without space between them", rpc("<get a=\"1\"b=\"2\"/>"), Verdict::kMalformed},
          {"the declaration's fields without space between them", "<?xml version=\"1.0\"encoding=\"UTF-8\"?>" + rpc("<get/>"),
           Verdict::kMalformed},
          {"'<' in an attribute", rpc("<get a=\"<\"/>"), Verdict::kMalformed},
          {"']]>' in text", rpc("<get>]]></get>"), Verdict::kMalformed},
          {"'--' in a comment", rpc("<!-- a -- b --><get/>"), Verdict::kMalformed},
          {"a comment without its end", rpc("<get/>") + "<!--", Verdict::kMalformed},
          {"a name that is no identifier", rpc("<1get/>"), Verdict::kMalformed},
          {"an attribute's name that is no identifier", rpc("<get 1a=\"1\"/>"), Verdict::kMalformed},
          {"an attribute's name of '-' first", rpc("<get -a=\"1\"/>"), Verdict::kMalformed},
          {"a processing instruction's target that is no identifier", rpc("<?1pi x?><get/>"), Verdict::kMalformed},
          {"a processing instruction's target followed by neither space nor its end", rpc("<?pi/x?><get/>"), Verdict::kMalformed},
          {"a prefixed name without its local part", rpc("<get xmlns:a=\"urn:a\" a:=\"1\"/>"), Verdict::kMalformed},
          {"a prefixed name whose local part begins with a digit", rpc("<get xmlns:a=\"urn:a\" a:1=\"1\"/>"), Verdict::kMalformed},
          {"a UTF-8 byte order mark", "\xef\xbb\xbf" + rpc("<get/>"), Verdict::kMalformed},
          {"a second hello", std::string("<hello xmlns=\"") + kBase + "\"/>", Verdict::kUnexpected},
          {"a root other than rpc", std::string("<get xmlns=\"") + kBase + "\"/>", Verdict::kUnexpected},
          {"an rpc of another namespace", "<rpc message-id=\"1\" xmlns=\"urn:x\"><get/></rpc>", Verdict::kUnexpected},
          {"an rpc without namespace", "<rpc message-id=\"1\"><get/></rpc>", Verdict::kUnexpected},
          {"text in the rpc", rpc("text"), Verdict::kUnexpected},
          {"text of a reference alone in the rpc", rpc("&lt;<get/>"), Verdict::kUnexpected},
          {"CDATA in the rpc", rpc("<![CDATA[x]]><get/>"), Verdict::kUnexpected},
          {"65 comments", rpc(comments + "<get/>"), Verdict::kTooBig},
          {"a comment of more than 16 KiB", rpc("<!--" + std::string(16400, 'c') + "--><get/>"), Verdict::kTooBig},
          {"a comment one byte beyond the 16 KiB of comments (its text and its \"-->\" counted)",
           rpc("<!--" + std::string(16382, 'c') + "--><get/>"), Verdict::kTooBig},
          {"more than 1 MiB of CDATA", rpc("<get>" + cdata + "</get>"), Verdict::kTooBig},
          {"more than 1 MiB of text", rpc("<get><filter><x xmlns=\"urn:x\">" + std::string((1u << 20) + 1, 'x') + "</x></filter></get>"),
           Verdict::kTooBig},
          {"65 elements deep", rpc(deep), Verdict::kTooBig},
          {"4097 namespace declarations, the rpc's own among them", rpc("<get>" + declaringElements(4096) + "</get>"), Verdict::kTooBig},
          {"two attributes of one namespace and local name",
           rpc("<get xmlns:a=\"urn:q\" xmlns:b=\"urn:q\" a:x=\"1\" b:x=\"2\"/>"), Verdict::kMalformed},
          {"two attributes of one namespace, a character of 3 bytes by reference in one",
           rpc("<get xmlns:a=\"urn:&#x4E2D;\" xmlns:b=\"urn:\xe4\xb8\xad\" a:x=\"1\" b:x=\"2\"/>"), Verdict::kMalformed},
          {"two attributes of one namespace, a character of 4 bytes by reference in one",
           rpc("<get xmlns:a=\"urn:&#128512;\" xmlns:b=\"urn:\xf0\x9f\x98\x80\" a:x=\"1\" b:x=\"2\"/>"), Verdict::kMalformed},
          {"two attributes of one namespace, a character of 2 bytes by reference in one",
           rpc("<get xmlns:a=\"urn:&#xE4;\" xmlns:b=\"urn:\xc3\xa4\" a:x=\"1\" b:x=\"2\"/>"), Verdict::kMalformed},
          {"two attributes of one namespace, a character of 4 bytes of an odd number by reference in one",
           rpc("<get xmlns:a=\"urn:&#128513;\" xmlns:b=\"urn:\xf0\x9f\x98\x81\" a:x=\"1\" b:x=\"2\"/>"), Verdict::kMalformed},
          {"two attributes of one namespace, a character of 2 bytes of an odd number by reference in one",
           rpc("<get xmlns:a=\"urn:&#xE5;\" xmlns:b=\"urn:\xc3\xa5\" a:x=\"1\" b:x=\"2\"/>"), Verdict::kMalformed},
          {"two attributes of one namespace, the least character of 2 bytes by reference in one",
           rpc("<get xmlns:a=\"urn:&#x80;\" xmlns:b=\"urn:\xc2\x80\" a:x=\"1\" b:x=\"2\"/>"), Verdict::kMalformed},
          {"two attributes of one namespace, an entity reference in one",
           rpc("<get xmlns:a=\"urn:a&amp;b\" xmlns:b=\"urn:a&#38;b\" a:x=\"1\" b:x=\"2\"/>"), Verdict::kMalformed},
          {"an attribute of the xml prefix twice, once through a declaration",
           rpc("<get xml:lang=\"en\" xmlns:l=\"http://www.w3.org/XML/1998/namespace\" l:lang=\"de\"/>"), Verdict::kMalformed},
          {"U+FDD0 by reference in the message-id", rpc("<get/>", " message-id=\"&#xFDD0;\""), Verdict::kMalformed},
          {"U+FDEF by reference in text", rpc("<get><filter><x xmlns=\"urn:x\">&#xFDEF;</x></filter></get>"), Verdict::kMalformed},
          {"U+1FFFF by reference", rpc("<get a=\"&#x1FFFF;\"/>"), Verdict::kMalformed},
          {"U+10FFFF by reference", rpc("<get a=\"&#1114111;\"/>"), Verdict::kMalformed},
          {"U+10FFE by reference", rpc("<get a=\"&#x10FFE;\"/>"), Verdict::kMalformed},
          {"commit", rpc("<commit/>"), Verdict::kUnsupported},
          {"commit after a processing instruction", rpc("<?pi x?><commit/>"), Verdict::kUnsupported},
          {"discard-changes of a prefix", std::string("<nc:rpc message-id=\"1\" xmlns:nc=\"") + kBase + "\"><nc:discard-changes/></nc:rpc>",
           Verdict::kUnsupported},
          {"validate", rpc("<validate><source><running/></source></validate>"), Verdict::kUnsupported},
          {"cancel-commit", rpc("<cancel-commit/>"), Verdict::kUnsupported},
          {"create-subscription", rpc("<create-subscription xmlns=\"urn:ietf:params:xml:ns:netconf:notification:1.0\"/>"),
           Verdict::kUnsupported},
          {"an edit operation of none",
           rpc(std::string("<edit-config><target><running/></target><config><x xmlns=\"urn:x\" xmlns:nc=\"") + kBase +
               "\"><y nc:operation=\"none\"/></x></config></edit-config>"),
           Verdict::kBadAttribute},
          {"an operation attribute of no namespace in a config",
           rpc("<edit-config><target><running/></target><config><x xmlns=\"urn:x\" operation=\"delete\"/></config></edit-config>"),
           Verdict::kUnknownAttribute},
          {"an operation attribute of no namespace below a node of the base one's",
           rpc(std::string("<edit-config><target><running/></target><config><x xmlns=\"urn:x\" xmlns:nc=\"") + kBase +
               "\" nc:operation=\"merge\"><y operation=\"remove\"/></x></config></edit-config>"),
           Verdict::kUnknownAttribute},
          {"an empty edit operation on the top node",
           rpc(std::string("<edit-config><target><running/></target><config><x xmlns=\"urn:x\" xmlns:nc=\"") + kBase +
               "\" nc:operation=\"\"/></config></edit-config>"),
           Verdict::kBadAttribute},
      },
      false);
  expectVerdicts({{"an rpc in place of the hello", rpc("<get/>"), Verdict::kUnexpected},
                  {"a hello that is only a comment", "<!-- hello -->", Verdict::kMalformed}},
                 true);
}

// A namespace declaration holds inside its element only: once the element is closed, a
// sibling after it neither has its prefix nor lies in its default namespace.
TEST(NcFraming, ADeclarationEndsWithItsElement) {
  const std::string nc = std::string(" xmlns:nc=\"") + kBase + "\"";
  expectVerdicts(
      {
          {"a prefix declared on a sibling before", rpc("<get><a xmlns:p=\"urn:p\"/><p:b/></get>"), Verdict::kMalformed},
          {"a prefix declared on a closed parent", rpc("<get><a xmlns:p=\"urn:p\"><b/></a><p:c/></get>"), Verdict::kMalformed},
          {"a default namespace of a sibling before: the config is still the base one's",
           rpc("<edit-config><target xmlns=\"urn:t\"/><config><x xmlns=\"urn:x\"" + nc +
               " nc:operation=\"none\"/></config></edit-config>"),
           Verdict::kBadAttribute},
      },
      false);
}

// Only the rpc's operation, its first child element, is held against the capabilities this
// server announces: an element of such a name deeper in the rpc, or after the operation, is
// no operation.
TEST(NcFraming, OnlyTheRpcsOperationIsHeldAgainstTheCapabilities) {
  expectVerdicts(
      {
          {"a commit as the operation", rpc("<commit/>"), Verdict::kUnsupported},
          {"a commit inside a filter", rpc("<get><filter><commit/><validate/></filter></get>"), Verdict::kPass},
          {"a commit after the operation", rpc("<get/><commit/>"), Verdict::kPass},
      },
      false);
}

// The bytes of text of a message are counted once each, as written, in character data and
// in CDATA sections alike (their markup aside): a message of as many as the limit allows
// passes, one byte more is too big.
TEST(NcFraming, TheTextLimitCountsEachByteOfTextOnce) {
  NetConf::MessageLimits limits;
  limits.maxTextBytes = 8;
  struct Row {
    const char* what;
    std::string text;
    Verdict verdict;
  } const rows[] = {
      {"text at the limit", "abcdefgh", Verdict::kPass},
      {"text past the limit", "abcdefghi", Verdict::kTooBig},
      {"a CDATA section at the limit", "<![CDATA[abcdefgh]]>", Verdict::kPass},
      {"a CDATA section past the limit", "<![CDATA[abcdefghi]]>", Verdict::kTooBig},
      {"two CDATA sections at the limit", "<![CDATA[abcd]]><![CDATA[efgh]]>", Verdict::kPass},
      {"text and a CDATA section past the limit", "abcd<![CDATA[efghi]]>", Verdict::kTooBig},
      {"a reference counted as written", "abcd&lt;", Verdict::kPass},
  };
  for (Row const& r : rows) {
    MessageCheck check = NetConf::checkMessage(rpc("<get><filter><x xmlns=\"urn:x\">" + r.text + "</x></filter></get>"), limits, false);
    EXPECT_EQ(check.verdict, r.verdict) << r.what << ": " << check.why;
  }
}

// A root the library does not read at this point is refused with what it is: a second hello,
// an element of another name or namespace (its name cut to 32 bytes), a hello without
// capabilities, an rpc with text beside its operation.
TEST(NcFraming, AnUnexpectedRootIsRefusedWithWhatItIs) {
  const std::string caps = "<capabilities><capability>urn:ietf:params:netconf:base:1.1</capability></capabilities>";
  const std::string base = std::string(" xmlns=\"") + kBase + "\"";
  const std::string longName(40, 'g');
  struct Row {
    std::string message;
    bool hello;
    std::string why;
  } const rows[] = {
      {"<hello" + base + ">" + caps + "</hello>", false, "a <hello> after the hellos"},
      {"<hello xmlns=\"urn:x\">" + caps + "</hello>", false, "<hello> where an <rpc> of the base namespace belongs"},
      {"<get" + base + "/>", false, "<get> where an <rpc> of the base namespace belongs"},
      {"<" + longName + base + "/>", false, "<" + longName.substr(0, 32) + "> where an <rpc> of the base namespace belongs"},
      {"<rpc message-id=\"1\" xmlns=\"urn:x\"><get/></rpc>", false,
       "<rpc> of another namespace where an <rpc> of the base namespace belongs"},
      {rpc("<get/>"), true, "<rpc> where an <hello> of the base namespace belongs"},
      {"<hello xmlns=\"urn:x\">" + caps + "</hello>", true, "<hello> of another namespace where an <hello> of the base namespace belongs"},
      {"<hello" + base + "><capabilities/></hello>", true, "a <hello> without capabilities"},
      {rpc("x<get/>"), false, "text in the <rpc> beside its operation"},
  };
  for (Row const& r : rows) {
    MessageCheck check = NetConf::checkMessage(r.message, NetConf::MessageLimits{}, r.hello);
    EXPECT_EQ(check.verdict, Verdict::kUnexpected) << r.message;
    EXPECT_EQ(check.why, r.why) << r.message;
  }
}

// A malformed element, start tag or end tag is refused for what is wrong with it (the client
// reads the reason in its error-message).
TEST(NcFraming, MalformedMarkupIsRefusedForWhatIsWrongWithIt) {
  const std::string nc = std::string(" xmlns:nc=\"") + kBase + "\"";
  Refused const rows[] = {
      {rpc("<get><1x/></get>"), "markup that is not well-formed"},
      {rpc("<get>< x/></get>"), "markup that is not well-formed"},
      {rpc("<get><!DOCTYPE x></get>"), "markup that is not well-formed"},
      {rpc("<get></get"), "an end tag without its end"},
      {rpc("<get></got>"), "an end tag that does not match its start tag"},
      {rpc("<get>]]></get>"), "']]>' in text"},
      {rpc("<get a/>"), "an attribute without its value"},
      {rpc("<get a=\"1\"b=\"2\"/>"), "attributes without space between them"},
      {rpc("<get a=\"1\" a=\"2\"/>"), "an attribute given twice"},
      {rpc("<p:get/>"), "an element of a prefix not declared"},
      {rpc("<get p:a=\"1\"/>"), "an attribute of a prefix not declared"},
      {rpc("<get xmlns:xml=\"urn:x\"/>"), "a namespace declaration XML does not allow"},
      {rpc("<get xmlns:p=\"\"/>"), "a namespace declaration XML does not allow"},
      {rpc("<get" + nc + " nc:a=\"1\" xmlns:b=\"" + kBase + "\" b:a=\"2\"/>"), "two attributes of one namespace and local name"},
      {"<rpc message-id=\"1\"" + nc + " xmlns=\"" + kBase + "\"><get>", "an element without its end tag"},
      {"<rpc message-id=\"1\"" + nc + " xmlns=\"" + kBase + "\"><get>abc", "an element without its end tag"},
  };
  expectEachMalformed(rows);
}

// A character refused says what is wrong with it (the client reads it in its error-message):
// bytes that are no UTF-8 (a stray or missing byte, a lead byte of none, an overlong form, a
// character cut by the message's end) or a character XML does not allow, in text, in an
// attribute value, a comment or CDATA alike.
TEST(NcFraming, ARefusedCharacterSaysWhatIsWrongWithIt) {
  const std::string noUtf8 = "bytes that are no UTF-8";
  const std::string notXml = "a character XML does not allow (a NUL or another control character)";
  const std::string open = std::string("<rpc message-id=\"1\" xmlns=\"") + kBase + "\"><get>";
  Refused const rows[] = {
      {rpc("<get>\xff</get>"), noUtf8},
      {rpc("<get>\xfe</get>"), noUtf8},
      {rpc("<get>\x80</get>"), noUtf8},
      {rpc("<get>\xbf</get>"), noUtf8},
      {rpc("<get>\xc3(</get>"), noUtf8},
      {rpc("<get>\xe4\xb8(</get>"), noUtf8},
      {rpc("<get>\xc0\xbc</get>"), noUtf8},
      {rpc("<get>\xc1\xbf</get>"), noUtf8},
      {rpc("<get>\xe0\x9f\xbf</get>"), noUtf8},
      {rpc("<get>\xf0\x8f\xbf\xbf</get>"), noUtf8},
      {rpc("<get>\xf8\x88\x80\x80\x80</get>"), noUtf8},
      {open + "\xe4\xb8", noUtf8},
      {open + "\xf0\x9f\x98", noUtf8},
      {rpc(std::string("<get>a") + '\0' + "</get>"), notXml},
      {rpc("<get>\x01</get>"), notXml},
      {rpc("<get>\x1f</get>"), notXml},
      {rpc("<get>\xef\xbf\xbf</get>"), notXml},
      {rpc("<get>\xf4\x90\x80\x80</get>"), notXml},
      {rpc("<get>\xed\xbf\xbf</get>"), notXml},
      {rpc("<get/>", std::string(" message-id=\"1") + '\0' + "\""), notXml},
      {rpc("<get/>", " message-id=\"1\xff\""), noUtf8},
      {rpc("<!-- \x02 --><get/>"), notXml},
      {rpc("<!-- \xc3 --><get/>"), noUtf8},
      {rpc("<get><![CDATA[\x0b]]></get>"), notXml},
      {rpc("<get><![CDATA[\xe0\x80\x80]]></get>"), noUtf8},
  };
  expectEachMalformed(rows);
}

// A message may hold as many elements as the limit says, one more is too big.
TEST(NcFraming, TheElementLimitAllowsAsManyElementsAsItSays) {
  NetConf::MessageLimits limits;
  limits.maxElements = 3;
  EXPECT_EQ(NetConf::checkMessage(rpc("<get><filter/></get>"), limits, false).verdict, Verdict::kPass);
  EXPECT_EQ(NetConf::checkMessage(rpc("<get><filter><x/></filter></get>"), limits, false).verdict, Verdict::kTooBig);
}

// An element may carry as many attributes as the limit says, its namespace declarations among
// them; one more is too big.
TEST(NcFraming, TheAttributeLimitAllowsAsManyAttributesAsItSays) {
  NetConf::MessageLimits limits;
  limits.maxAttributes = 2;
  EXPECT_EQ(NetConf::checkMessage(rpc("<get a=\"1\" xmlns:p=\"urn:p\"/>"), limits, false).verdict, Verdict::kPass);
  EXPECT_EQ(NetConf::checkMessage(rpc("<get a=\"1\" xmlns:p=\"urn:p\" b=\"2\"/>"), limits, false).verdict, Verdict::kTooBig);
}

// A message may hold as many comments and processing instructions as the limit says, one
// more is too big.
TEST(NcFraming, TheNoteLimitAllowsAsManyNotesAsItSays) {
  NetConf::MessageLimits limits;
  limits.maxNotes = 3;
  struct Row {
    std::string notes;
    Verdict verdict;
  } const rows[] = {
      {"<!-- a --><?pi b?><!-- c -->", Verdict::kPass},
      {"<!-- a --><?pi b?><!-- c --><!-- d -->", Verdict::kTooBig},
  };
  for (Row const& r : rows) {
    EXPECT_EQ(NetConf::checkMessage(rpc(r.notes + "<get/>"), limits, false).verdict, r.verdict) << r.notes;
  }
}

// A reference or an attribute value refused says what is wrong with it: an entity XML does not
// declare (a name of up to 10 bytes), an '&' that begins none, a character reference that is
// no number, one to a character XML does not allow, one the library refuses; a value without
// quotes, with a '<' or without its end.
TEST(NcFraming, ARefusedReferenceOrAttributeValueSaysWhatIsWrongWithIt) {
  const std::string undeclared = "a reference to an entity XML does not declare";
  const std::string noReference = "an '&' that begins no reference";
  const std::string notAllowed = "a character reference to a character XML does not allow";
  const std::string refused = "a character reference the NETCONF library refuses (U+FDD0 to U+FDEF, U+nFFFE, U+nFFFF and the like)";
  Refused const rows[] = {
      {rpc("<get>&nbsp;</get>"), undeclared},
      {rpc("<get>&abcdefghij;</get>"), undeclared},
      {rpc("<get>&abcdefghijk;</get>"), noReference},
      {rpc("<get a=\"&b;\"/>"), undeclared},
      {rpc("<get>&;</get>"), noReference},
      {rpc("<get>a & b</get>"), noReference},
      {rpc("<get>&#;</get>"), noReference},
      {rpc("<get>&#xg;</get>"), noReference},
      {rpc("<get>&#12a;</get>"), "a character reference that is no number"},
      {rpc("<get>&#x4g;</get>"), "a character reference that is no number"},
      {rpc("<get>&#0;</get>"), notAllowed},
      {rpc("<get>&#x1F;</get>"), notAllowed},
      {rpc("<get>&#xD800;</get>"), notAllowed},
      {rpc("<get>&#xFFFE;</get>"), notAllowed},
      {rpc("<get>&#xFFFF;</get>"), notAllowed},
      {rpc("<get>&#xDFFF;</get>"), notAllowed},
      {rpc("<get>&#x110000;</get>"), notAllowed},
      {rpc("<get>&#xFDD0;</get>"), refused},
      {rpc("<get>&#x1FFFE;</get>"), refused},
      {rpc("<get>&#x10FFFF;</get>"), refused},
      {rpc("<get a=1/>"), "an attribute value without quotes"},
      {rpc("<get a=\"<\"/>"), "'<' inside an attribute value"},
      {"<rpc message-id=\"1", "an attribute value without its end"},
  };
  expectEachMalformed(rows);
}

// A message cut short by the size limit still names the id of its reply.
TEST(NcFraming, TheMessageIdOfAMessageCutShortIsRead) {
  MessageCheck check = NetConf::checkMessage(rpc("<get>").substr(0, 60), NetConf::MessageLimits{}, false);
  EXPECT_EQ(check.messageId, "1");
  EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(Verdict::kMalformed));
}

// The message-id is the root's: a start tag inside a comment or a processing instruction that
// the message's head (all that is read of a message too big) cuts short names no id.
TEST(NcFraming, TheMessageIdIsTheRootsOnly) {
  const std::string hidden = std::string("<rpc message-id=\"7\" xmlns=\"") + kBase + "\"><get>";
  for (std::string const& head : {"<!--" + hidden, "<!-- " + hidden, "<!--" + hidden + "a -- b", "<?pi " + hidden, "<?pi?" + hidden}) {
    MessageCheck check = NetConf::checkMessage(head, NetConf::MessageLimits{}, false);
    EXPECT_EQ(check.verdict, Verdict::kMalformed) << head;
    EXPECT_EQ(check.messageId, "") << head;
  }
}

// A message that ends inside a start tag (after its name, an attribute or the space after one)
// is refused for that, not for what the scan would have read next.
TEST(NcFraming, AMessageEndingInsideAStartTagSaysSo) {
  const std::string open = std::string("<rpc message-id=\"1\" xmlns=\"") + kBase + "\">";
  for (std::string const& message :
       {std::string("<r"), std::string("<rpc"), std::string("<rpc message-id=\"1\""), std::string("<rpc message-id=\"1\" \n"), open + "<g", open + "<get", open + "<get "}) {
    MessageCheck check = NetConf::checkMessage(message, NetConf::MessageLimits{}, false);
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(Verdict::kMalformed)) << message;
    EXPECT_EQ(check.why, "a start tag without its end") << message;
  }
}

// The message-id is kept as the client wrote it (its references unresolved), for the replies
// that echo it.
TEST(NcFraming, TheMessageIdIsKeptAsWritten) {
  for (const char* written : {"7", "a&amp;b", "&#x41;&#66;"}) {
    MessageCheck check = NetConf::checkMessage(rpc("<get/>", std::string(" message-id=\"") + written + "\""), NetConf::MessageLimits{}, false);
    EXPECT_EQ(check.messageId, written);
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(Verdict::kPass)) << written << ": " << check.why;
  }
}

// The transport's own replies echo a message-id as a sound attribute value: a reference the
// client wrote stays, a bare '&', '<', '>' or quote is escaped.
TEST(NcFraming, AnEchoedMessageIdIsASoundAttributeValue) {
  struct IdCase {
    std::string written;
    std::string echoed;
  };
  for (IdCase const& c : std::vector<IdCase>{{"7", "7"},
                                             {"a&b", "a&amp;b"},
                                             {"a&amp;b", "a&amp;b"},
                                             {"&#38;x", "&#38;x"},
                                             {"x&;y", "x&amp;;y"},
                                             {"a& b;", "a&amp; b;"},
                                             {"&a_b.c-d:e;", "&a_b.c-d:e;"},
                                             {"&amp;<&#38;\"", "&amp;&lt;&#38;&quot;"},
                                             {"<>", "&lt;&gt;"},
                                             {"\"'", "&quot;&apos;"}}) {
    std::string reply = NetConf::transportErrorReply(c.written, "too-big", "too big", nullptr, nullptr);
    EXPECT_NE(reply.find(" message-id=\"" + c.echoed + "\">"), std::string::npos) << c.written << ": " << reply;
  }
}

// A client hello names its capabilities; one that is only a comment or has none is refused.
TEST(NcFraming, AHelloWithoutCapabilitiesIsRefused) {
  const std::string open = std::string("<hello xmlns=\"") + kBase + "\">";
  const std::string base = "<capability>urn:ietf:params:netconf:base:1.1</capability>";
  expectVerdicts(
      {
          {"a hello", open + "<capabilities>" + base + "</capabilities></hello>", Verdict::kPass},
          {"only a comment", "<!-- hello -->", Verdict::kMalformed},
          {"no capabilities", open + "</hello>", Verdict::kUnexpected},
          {"empty capabilities", open + "<capabilities/></hello>", Verdict::kUnexpected},
          {"a capability outside capabilities", open + base + "</hello>", Verdict::kUnexpected},
          {"a capability in another element of the hello", open + "<other>" + base + "</other></hello>", Verdict::kUnexpected},
      },
      true);
}

// A hello whose elements carry a prefix of the base namespace is the same XML as one without.
TEST(NcFraming, AHelloOfAPrefixPasses) {
  const std::string caps = "capability>urn:ietf:params:netconf:base:1.1</";
  expectVerdicts(
      {
          {"every element of a prefix", std::string("<nc:hello xmlns:nc=\"") + kBase + "\"><nc:capabilities><nc:" + caps +
                                            "nc:capability></nc:capabilities></nc:hello>", Verdict::kPass},
          {"two prefixes of one namespace", std::string("<a:hello xmlns:a=\"") + kBase + "\" xmlns:b=\"" + kBase +
                                                "\"><b:capabilities><a:" + caps + "a:capability></b:capabilities></a:hello>",
           Verdict::kPass},
          {"a prefix below a default namespace", std::string("<hello xmlns=\"") + kBase + "\"><p:capabilities xmlns:p=\"" + kBase +
                                                     "\"><p:" + caps + "p:capability></p:capabilities></hello>",
           Verdict::kPass},
      },
      true);
}

// The kind of refusal and what it names: an unsupported operation names its capability, a
// bad edit operation its element.
TEST(NcFraming, ARefusedOperationOrEditOperationIsNamed) {
  NetConf::MessageLimits limits;
  MessageCheck commit = NetConf::checkMessage(rpc("<commit/>", " message-id=\"9\""), limits, false);
  EXPECT_EQ(commit.messageId, "9");
  EXPECT_NE(commit.why.find(":candidate"), std::string::npos) << commit.why;
  MessageCheck none = NetConf::checkMessage(
      rpc(std::string("<edit-config><target><running/></target><config><x xmlns=\"urn:x\" xmlns:nc=\"") + kBase +
          "\"><timers nc:operation=\"none\"/></x></config></edit-config>"),
      limits, false);
  EXPECT_EQ(none.badElement, "timers");
  EXPECT_NE(none.why.find("\"none\""), std::string::npos) << none.why;
  // Without message-id the missing attribute is what is refused first.
  EXPECT_EQ(static_cast<int>(NetConf::checkMessage(rpc("<commit/>", ""), limits, false).verdict),
            static_cast<int>(Verdict::kMissingMessageId));
}

// A bad edit operation is quoted in the reason by its first 32 bytes at most, cut between
// characters, with the element it stands on.
TEST(NcFraming, ABadEditOperationIsQuotedByItsFirst32Bytes) {
  const std::string ascii(40, 'o');
  const std::string wide = std::string(31, 'o') + "\xc3\xa9" + "zz";  // an e-acute across the 32nd byte
  struct Row {
    std::string operation, quoted;
  } const rows[] = {
      {"none", "none"},
      {ascii, ascii.substr(0, 32)},
      {wide, wide.substr(0, 31)},
  };
  for (Row const& r : rows) {
    MessageCheck check = NetConf::checkMessage(
        rpc(std::string("<edit-config><target><running/></target><config><x xmlns=\"urn:x\" xmlns:nc=\"") + kBase +
            "\"><timers nc:operation=\"" + r.operation + "\"/></x></config></edit-config>"),
        NetConf::MessageLimits{}, false);
    EXPECT_EQ(check.verdict, Verdict::kBadAttribute) << r.operation;
    EXPECT_EQ(check.why, "the operation \"" + r.quoted + "\" of <timers> is no edit operation (merge, replace, create, delete, remove)");
  }
}

// The transport's replies are well-formed XML whatever the text they quote: every '&', '<',
// '>' and quote of the reason and of what error-info names is escaped, so that no text becomes
// markup nor, in base:1.0, an end-of-message mark; operation-not-supported and bad-attribute
// are of type protocol.
TEST(NcFraming, ATransportReplyEscapesEveryText) {
  NetConf::MessageLimits limits;
  for (const char* text : {"a <hello> after the hellos", "an '&' that begins no reference", "']]>' in text",
                           "the encoding \"</error-message>\"", "the encoding \"]]>]]>\""}) {
    std::string reply = NetConf::transportErrorReply("1", "malformed-message", text, "a<b", "c&d");
    // Its own root is no rpc: a well-formed reply is refused as unexpected, not as malformed.
    MessageCheck check = NetConf::checkMessage(reply, limits, false);
    EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(Verdict::kUnexpected)) << reply << ": " << check.why;
    EXPECT_EQ(reply.find("]]>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<bad-attribute>a&lt;b</bad-attribute><bad-element>c&amp;d</bad-element>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<error-type>rpc</error-type>"), std::string::npos) << reply;
  }
  EXPECT_NE(NetConf::transportErrorReply("1", "operation-not-supported", "x").find("<error-type>protocol</error-type>"),
            std::string::npos);
  EXPECT_NE(NetConf::transportErrorReply("1", "bad-attribute", "x", "operation", "timers").find("<error-type>protocol</error-type>"),
            std::string::npos);
  // The reason reaches the client in the error-message.
  std::string reply = NetConf::transportErrorReply("1", "malformed-message", "a <hello> after the hellos");
  EXPECT_NE(reply.find("<error-message xml:lang=\"en\">a &lt;hello&gt; after the hellos</error-message>"), std::string::npos) << reply;
}

// The error-info of a transport reply names what it is given, each of the two alone as well,
// and is left out when it names nothing.
TEST(NcFraming, ATransportReplysErrorInfoNamesWhatItIsGiven) {
  struct Row {
    const char* badAttribute;
    const char* badElement;
    std::string info;
  } const rows[] = {
      {"message-id", "rpc", "<error-info><bad-attribute>message-id</bad-attribute><bad-element>rpc</bad-element></error-info>"},
      {"operation", nullptr, "<error-info><bad-attribute>operation</bad-attribute></error-info>"},
      {nullptr, "timers", "<error-info><bad-element>timers</bad-element></error-info>"},
      {nullptr, nullptr, ""},
  };
  for (Row const& r : rows) {
    std::string reply = NetConf::transportErrorReply("1", "bad-attribute", "x", r.badAttribute, r.badElement);
    EXPECT_EQ(reply, std::string("<rpc-reply xmlns=\"") + kBase + "\" message-id=\"1\"><rpc-error><error-type>protocol</error-type>"
                         "<error-tag>bad-attribute</error-tag><error-severity>error</error-severity><error-message xml:lang=\"en\">x"
                         "</error-message>" + r.info + "</rpc-error></rpc-reply>")
        << (r.badAttribute != nullptr ? r.badAttribute : "-") << " " << (r.badElement != nullptr ? r.badElement : "-");
  }
}

// Cuts fall between UTF-8 characters, and bytes of a character left in pieces are dropped.
TEST(NcFraming, UtfEightIsCutBetweenCharacters) {
  const std::string text = "x\xc3\xa4\xe4\xb8\xad\xf0\x9f\x98\x80";  // x, a-umlaut, a Han character, an emoji
  struct CutCase {
    std::size_t bytes, cut;
  };
  for (CutCase const& c : std::vector<CutCase>{{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {99, 10}}) {
    EXPECT_EQ(NetConf::utf8Cut(text, c.bytes), c.cut) << c.bytes;
  }
  EXPECT_EQ(NetConf::validUtf8(text), text);
  EXPECT_EQ(NetConf::validUtf8("a\xc3\"b\xe4\xb8...\xff\xed\xa0\x80\xc0\xbc"), "a\"b...");
  // The first and last characters of each length are kept; the overlong forms just below them
  // and what lies beyond U+10FFFF are dropped.
  const std::string edges = "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf";
  EXPECT_EQ(NetConf::validUtf8(edges), edges);
  EXPECT_EQ(NetConf::validUtf8("a\xc1\xbf\xe0\x9f\xbf\xf0\x8f\xbf\xbf\xf4\x90\x80\x80z"), "az");
}

// A cut inside the first character of a text leaves nothing of it.
TEST(NcFraming, ACutInsideTheFirstCharacterLeavesNothing) {
  for (std::size_t bytes : {1u, 2u, 3u}) EXPECT_EQ(NetConf::utf8Cut("\xf0\x9f\x98\x80z", bytes), 0u) << bytes;
  EXPECT_EQ(NetConf::utf8Cut("\xf0\x9f\x98\x80z", 4), 4u);
}

// The passes over UTF-8 that mend a text (validUtf8, xmlCarriable, mendLibraryMessage) keep a
// character of each lead byte and the characters beside the surrogates, and drop the first and
// last surrogate.
TEST(NcFraming, TheUtfEightPassesKeepEveryLeadByteAndDropTheSurrogates) {
  const std::string kept = aCharacterOfEachLeadByte() + "\xed\x9f\xbf\xee\x80\x80";  // U+D7FF, U+E000
  std::size_t replaced = 0;
  EXPECT_EQ(NetConf::validUtf8(kept), kept);
  EXPECT_EQ(NetConf::xmlCarriable(kept, replaced), kept);
  EXPECT_EQ(replaced, 0u);
  std::string message = "<x>" + kept + "</x>";
  NetConf::mendLibraryMessage(message);
  EXPECT_EQ(message, "<x>" + kept + "</x>");
  // U+FFFE and U+FFFF are no XML characters: a stored text carries U+FFFD in their place.
  EXPECT_EQ(NetConf::xmlCarriable("a\xef\xbf\xbe" "b\xef\xbf\xbf" "c", replaced), "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c");
  EXPECT_EQ(replaced, 2u);
  for (const char* surrogate : {"\xed\xa0\x80", "\xed\xbf\xbf"}) {  // U+D800, U+DFFF
    EXPECT_EQ(NetConf::validUtf8(std::string("a") + surrogate + "b"), "ab");
    EXPECT_EQ(NetConf::xmlCarriable(std::string("a") + surrogate + "b", replaced), "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "b");
    EXPECT_EQ(replaced, 3u);
  }
}

// The library's messages reach the client as it meant them: a character its cut of a quoted
// value left in pieces is dropped, and TAB, line feed and carriage return in the root's
// attribute values (a message-id it copied) become character references; the rest is kept,
// also past a quote in the text (the references end with the root's start tag).
TEST(NcFraming, ALibraryMessageIsMendedForTheClient) {
  std::string cut = std::string("<rpc-reply xmlns=\"") + kBase +
                    "\" message-id=\"1\"><rpc-error><error-message>Invalid \"x\xc3\xa4\xc3\"</error-message></rpc-error></rpc-reply>";
  NetConf::mendLibraryMessage(cut);
  EXPECT_NE(cut.find("Invalid \"x\xc3\xa4\"</error-message>"), std::string::npos) << cut;
  std::string id = std::string("<rpc-reply xmlns=\"") + kBase +
                   "\" message-id=\"a\tb\nc\rd\" x='\t'><data><y>\t\n</y><z>it's\t\n</z></data></rpc-reply>";
  NetConf::mendLibraryMessage(id);
  EXPECT_EQ(id, std::string("<rpc-reply xmlns=\"") + kBase +
                    "\" message-id=\"a&#9;b&#10;c&#13;d\" x='&#9;'><data><y>\t\n</y><z>it's\t\n</z></data></rpc-reply>");
  std::string hello = "<hello xmlns=\"x\"><capabilities/></hello>";
  NetConf::mendLibraryMessage(hello);
  EXPECT_EQ(hello, "<hello xmlns=\"x\"><capabilities/></hello>");
}

// A character left in pieces is dropped wherever it stands in a library message, its first
// byte as well.
TEST(NcFraming, ALibraryMessagesBrokenCharacterIsDroppedWhereverItStands) {
  const std::string reply = std::string("<rpc-reply xmlns=\"") + kBase + "\" message-id=\"1\"><ok/></rpc-reply>";
  for (std::string const& broken : {"\xc3" + reply, reply.substr(0, 10) + "\xe4\xb8" + reply.substr(10), reply + "\xff"}) {
    std::string message = broken;
    NetConf::mendLibraryMessage(message);
    EXPECT_EQ(message, reply);
  }
}

// What the library reads is what a parser reads: a character reference of any count of
// leading zeros is its character (one past U+10FFFF is refused, however many digits, so none
// wraps round to another character); line ends become line feeds, and a TAB or line end
// written in an attribute value a space. A carriage return the library writes raw goes out as
// a reference; a stored text XML cannot carry is written with U+FFFD.
TEST(NcFraming, ReferencesLineEndsAndAttributeValuesAreReadAsAParserReads) {
  const NetConf::MessageLimits limits;
  for (const char* ok : {"&#0000000065;", "&#x000000000041;", "&#65;", "&#x10FFFD;", "&#0001114109;"}) {
    EXPECT_EQ(NetConf::checkMessage(rpc(std::string("<get>") + ok + "</get>", " message-id=\"1\""), limits, false).verdict,
              Verdict::kPass)
        << ok;
  }
  for (const char* bad : {"&#4294967361;", "&#x100000041;", "&#00000000000000000000001;", "&#1114112;", "&#x110000;", "&#;",
                          "&#x;", "&#12a;"}) {
    MessageCheck check = NetConf::checkMessage(rpc(std::string("<get>") + bad + "</get>", " message-id=\"1\""), limits, false);
    EXPECT_EQ(check.verdict, Verdict::kMalformed) << bad;
  }
  // A reference cut by the message's end is no reference: its digits are not read as a number's.
  MessageCheck cut = NetConf::checkMessage(std::string("<rpc message-id=\"1\" xmlns=\"") + kBase + "\"><get>&#65", limits, false);
  EXPECT_EQ(cut.verdict, Verdict::kMalformed);
  EXPECT_NE(cut.why.find("an '&' that begins no reference"), std::string::npos) << cut.why;
  std::string message = rpc("<get>p\r\nq\rr</get>", " message-id=\"a\tb\r\nc\rd\ne\" x='\r'");
  MessageCheck check = NetConf::checkMessage(message, limits, false);
  ASSERT_EQ(check.verdict, Verdict::kPass) << check.why;
  EXPECT_EQ(check.messageId, "a\tb\r\nc\rd\ne");
  NetConf::readAsParsed(message, check);
  EXPECT_EQ(message, rpc("<get>p\nq\nr</get>", " message-id=\"a b c d e\" x=' '"));
  std::string untouched = rpc("<get>&#13;</get>", " message-id=\"&#9;\"");
  const std::string copy = untouched;
  NetConf::readAsParsed(untouched, NetConf::checkMessage(untouched, limits, false));
  EXPECT_EQ(untouched, copy);

  std::string reply = std::string("<rpc-reply xmlns=\"") + kBase + "\" message-id=\"\r\"><data><x>a\rb\r\n</x></data></rpc-reply>";
  NetConf::mendLibraryMessage(reply);
  EXPECT_EQ(reply, std::string("<rpc-reply xmlns=\"") + kBase + "\" message-id=\"&#13;\"><data><x>a&#13;b&#13;\n</x></data></rpc-reply>");

  std::size_t replaced = 0;
  EXPECT_EQ(NetConf::xmlCarriable("plain \t\n\r \xc3\xa4 \xd0\xb4 \xef\xbf\xbd", replaced), "plain \t\n\r \xc3\xa4 \xd0\xb4 \xef\xbf\xbd");
  EXPECT_EQ(replaced, 0u);
  EXPECT_EQ(NetConf::xmlCarriable(std::string("a\x01" "b\0c\xff\xc3(\xef\xbf\xbe\xed\xa0\x80", 14), replaced),
            "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(replaced, 8u);
}

// Two namespaces are compared as a parser reads them: a character reference is its character
// in UTF-8 (at each edge of each length), a TAB or line end written in the value is a space
// (CR LF one space). Two attributes of one local name in two namespaces that read the same are
// one attribute twice; beside each such pair one that reads apart (the next character up, two
// spaces) passes.
TEST(NcFraming, NamespacesAreComparedAsAParserReadsThem) {
  struct Row {
    std::string written;          // the first namespace
    std::string same, neighbour;  // one that reads the same, one that reads one apart
  } const rows[] = {
      {"&#65;", "A", "B"},
      {"&#x7F;", "\x7f", "\xc2\x80"},
      {"&#x80;", "\xc2\x80", "\xc2\x81"},
      {"&#xFF;", "\xc3\xbf", "\xc4\x80"},
      {"&#x7FE;", "\xdf\xbe", "\xdf\xbf"},
      {"&#x7FF;", "\xdf\xbf", "\xe0\xa0\x80"},
      {"&#x800;", "\xe0\xa0\x80", "\xe0\xa0\x81"},
      {"&#xD7FF;", "\xed\x9f\xbf", "\xee\x80\x80"},
      {"&#xE000;", "\xee\x80\x80", "\xee\x80\x81"},
      {"&#xFFFD;", "\xef\xbf\xbd", "\xf0\x90\x80\x80"},
      {"&#xFFFC;", "\xef\xbf\xbc", "\xef\xbf\xbd"},
      {"&#x10000;", "\xf0\x90\x80\x80", "\xf0\x90\x80\x81"},
      {"&#x1F601;", "\xf0\x9f\x98\x81", "\xf0\x9f\x98\x82"},
      {"&#x10FFFD;", "\xf4\x8f\xbf\xbd", "\xf4\x8f\xbf\xbe"},
      {"&#xabc;", "\xe0\xaa\xbc", "\xe0\xaa\xbd"},
      {"&#xdef;", "\xe0\xb7\xaf", "\xe0\xb7\xb0"},
      {"&#xA0;", "\xc2\xa0", "\xc2\xa1"},
      {"&#1090;", "\xd1\x82", "\xd1\x83"},
      {"a\tb", "a b", "a  b"},
      {"a\nb", "a b", "a  b"},
      {"a\rb", "a b", "a  b"},
      {"a\r\nb", "a b", "a  b"},
      {"a\n\rb", "a  b", "a b"},
      {"a\r\rb", "a  b", "a b"},
  };
  const NetConf::MessageLimits limits;
  for (Row const& r : rows) {
    for (bool same : {true, false}) {
      std::string message = rpc("<get xmlns:a=\"urn:" + r.written + "\" xmlns:b=\"urn:" + (same ? r.same : r.neighbour) +
                                "\" a:x=\"1\" b:x=\"2\"/>");
      MessageCheck check = NetConf::checkMessage(message, limits, false);
      EXPECT_EQ(check.verdict, same ? Verdict::kMalformed : Verdict::kPass) << r.written << (same ? "" : " (one apart)");
      if (same) {
        EXPECT_EQ(check.why, "two attributes of one namespace and local name") << r.written;
      }
    }
  }
}

// A message is read as a parser reads it whatever else it holds: line ends alone (no attribute
// value to mend) become line feeds, and a message with nothing to mend is left as it is.
TEST(NcFraming, LineEndsAloneAreReadAsLineFeeds) {
  struct Row {
    std::string written, read;
  } const rows[] = {
      {rpc("<get>p\r\nq\rr</get>"), rpc("<get>p\nq\nr</get>")},
      {rpc("<get>p\nq</get>"), rpc("<get>p\nq</get>")},
      {rpc("<get/>") + "\r\n", rpc("<get/>") + "\n"},
  };
  for (Row const& r : rows) {
    std::string message = r.written;
    MessageCheck check = NetConf::checkMessage(message, NetConf::MessageLimits{}, false);
    ASSERT_EQ(check.verdict, Verdict::kPass) << check.why;
    NetConf::readAsParsed(message, check);
    EXPECT_EQ(message, r.read);
  }
}

// The root of a library message is its first start tag, past an XML declaration and a comment
// before it: its attribute values are mended there.
TEST(NcFraming, ALibraryMessagesRootIsFoundPastWhatComesBeforeIt) {
  const std::string root = std::string("<rpc-reply xmlns=\"") + kBase + "\" message-id=\"";
  std::string message = "<?xml version=\"1.0\"?>\n<!-- a reply -->" + root + "a\tb\"><ok/></rpc-reply>";
  NetConf::mendLibraryMessage(message);
  EXPECT_EQ(message, "<?xml version=\"1.0\"?>\n<!-- a reply -->" + root + "a&#9;b\"><ok/></rpc-reply>");
}

// The count of characters a stored text had replaced is that text's own, whatever the counter
// held before.
TEST(NcFraming, ACarriableTextCountsItsOwnReplacements) {
  struct Row {
    std::string text, carried;
    std::size_t replaced;
  } const rows[] = {
      {"plain", "plain", 0},
      {"a\x01z", "a\xef\xbf\xbdz", 1},
  };
  for (Row const& r : rows) {
    std::size_t replaced = 7;
    EXPECT_EQ(NetConf::xmlCarriable(r.text, replaced), r.carried);
    EXPECT_EQ(replaced, r.replaced) << r.text;
  }
}

// A get-schema's bare <format> under a prefixed element (as ncclient writes it) has no default
// namespace to resolve against: the library reads it under that element's prefix. Under the
// module's default namespace, or of another value, it is read as written.
TEST(NcFraming, ABareSchemaFormatIsReadUnderItsElementsPrefix) {
  const std::string monitoring = "urn:ietf:params:xml:ns:yang:ietf-netconf-monitoring";
  const std::string prefixed = "<m:get-schema xmlns:m=\"" + monitoring + "\"><m:identifier>x</m:identifier><m:format>";
  const std::string plain = "<get-schema xmlns=\"" + monitoring + "\"><identifier>x</identifier><format>";
  const std::string both = "<get-schema xmlns=\"" + monitoring + "\" xmlns:m=\"" + monitoring + "\"><identifier>x</identifier><m:format>";
  struct Row {
    std::string written, read;
  } const rows[] = {
      {prefixed + "yin</m:format></m:get-schema>", prefixed + "m:yin</m:format></m:get-schema>"},
      {prefixed + "yang</m:format></m:get-schema>", prefixed + "m:yang</m:format></m:get-schema>"},
      {prefixed + "m:yin</m:format></m:get-schema>", prefixed + "m:yin</m:format></m:get-schema>"},
      {plain + "yin</format></get-schema>", plain + "yin</format></get-schema>"},
      {both + "yin</m:format></get-schema>", both + "yin</m:format></get-schema>"},
  };
  for (Row const& r : rows) {
    std::string message = rpc(r.written);
    MessageCheck check = NetConf::checkMessage(message, NetConf::MessageLimits{}, false);
    ASSERT_EQ(check.verdict, Verdict::kPass) << r.written << ": " << check.why;
    NetConf::readAsParsed(message, check);
    EXPECT_EQ(message, rpc(r.read)) << r.written;
  }
}

// A daemon started with its standard input closed gets descriptor 0 for its plain listener: the
// transport's end closes it like any other, so the port is free again. (This program runs no
// other thread that could take descriptor 0 first.)
TEST(NcPlainListener, OnDescriptorZeroIsClosedWithTheTransport) {
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(close(0), 0);
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = nctest::freeLoopbackPort();
  NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
  bool onZero = fcntl(0, F_GETFD) >= 0;
  NetConf::freeTransport(transport);
  bool closed = fcntl(0, F_GETFD) < 0 && errno == EBADF;
  ASSERT_EQ(dup2(saved, 0), 0);
  close(saved);
  ASSERT_NE(transport, nullptr);
  EXPECT_TRUE(onZero) << "the listener did not get descriptor 0";
  EXPECT_TRUE(closed) << "descriptor 0 (the listener) is still open after the transport's end";
  int again = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(settings.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(again, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0) << "port " << settings.port << " still held";
  close(again);
}

// What a base:1.1 client of the stand-in library (below) and of the transport sends first.
const std::string kHello11 = std::string("<hello xmlns=\"") + kBase +
                             "\"><capabilities><capability>urn:ietf:params:netconf:base:1.0</capability>"
                             "<capability>urn:ietf:params:netconf:base:1.1</capability></capabilities></hello>]]>]]>";
// The stand-in library's own hello: base:1.1, session 1.
const std::string kLibraryHello11 = std::string("<hello xmlns=\"") + kBase +
                                    "\"><capabilities><capability>urn:ietf:params:netconf:base:1.1</capability></capabilities>"
                                    "<session-id>1</session-id></hello>]]>]]>";

// Reads the client's hello from `fd`, as the transport hands it on: up to its end-of-message mark.
// False when the transport's end closed before it.
bool readClientHello(int fd) {
  const std::string mark = "]]>]]>";
  std::string hello;
  char byte = 0;
  // A byte at a time: nothing after the hello is taken (none comes before the session anyway).
  while (hello.size() < mark.size() || hello.compare(hello.size() - mark.size(), mark.size(), mark) != 0) {
    if (read(fd, &byte, 1) != 1) return false;
    hello += byte;
  }
  return true;
}

// A stand-in for the library on the transport's end of it, which writes `output` there, reads
// the client's hello and then nothing: the version and the id come from a real library session
// (its hello read from a base:1.1 client of the stand-in's own); the stand-in's end stays open
// until its destruction. Like the library's hello, it gives its session only once the client's
// hello has come: the transport reads on in the session's framing from then on, and a session
// given earlier would have the client's hello itself read in base:1.1's chunks.
class StandInLibrary {
 public:
  explicit StandInLibrary(std::string output) : output_(std::move(output)) {
    ok_ = ly_ctx_new("/usr/share/yuma/modules/ietf", 0, &ctx_) == LY_SUCCESS &&
          ly_ctx_load_module(ctx_, "ietf-netconf", nullptr, nullptr) != nullptr && nc_server_init(ctx_) == 0;
  }
  StandInLibrary(StandInLibrary const&) = delete;
  StandInLibrary& operator=(StandInLibrary const&) = delete;
  // After the transport's end.
  ~StandInLibrary() {
    for (nc_session* session : sessions_) nc_session_free(session, nullptr);
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
    if (ok_) nc_server_destroy();
    ly_ctx_destroy(ctx_);
  }
  bool ok() const { return ok_; }
  NetConf::TransportServer server() {
    NetConf::TransportServer server;
    server.accept = [this](int fd, const char* user) -> nc_session* {
      int pair[2] = {-1, -1};
      nc_session* session = nullptr;
      if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0 &&
          write(pair[1], kHello11.data(), kHello11.size()) == static_cast<ssize_t>(kHello11.size())) {
        (void)nc_accept_inout(pair[0], pair[0], user, &session);
      }
      (void)!write(fd, output_.data(), output_.size());
      if (session != nullptr && !readClientHello(fd)) {
        nc_session_free(session, nullptr);
        session = nullptr;
      }
      std::lock_guard<std::mutex> guard(lock_);
      for (int f : {fd, pair[0], pair[1]}) fds_.push_back(f);
      return session;
    };
    server.admit = [this](nc_session* session) {
      std::lock_guard<std::mutex> guard(lock_);
      sessions_.push_back(session);
    };
    return server;
  }
  std::size_t sessionsAdmitted() {
    std::lock_guard<std::mutex> guard(lock_);
    return sessions_.size();
  }
  // The stand-in's end of the first connection's library socket (-1 before its hello was read),
  // for a test that writes the library's output itself and reads what the transport hands on.
  int libraryEnd() {
    std::lock_guard<std::mutex> guard(lock_);
    return fds_.empty() ? -1 : fds_[0];
  }

 private:
  const std::string output_;
  ly_ctx* ctx_ = nullptr;
  bool ok_ = false;
  std::mutex lock_;
  std::vector<int> fds_;
  std::vector<nc_session*> sessions_;
};

// A client of a plain transport on `port`: it writes `sent`, then reads until the connection's end
// or `most` has passed. What it read; `ended` says whether the end came.
std::string plainClient(int port, std::string const& sent, std::chrono::seconds most, bool& ended) {
  ended = false;
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      write(client, sent.data(), sent.size()) == static_cast<ssize_t>(sent.size())) {
    auto until = std::chrono::steady_clock::now() + most;
    while (!ended && std::chrono::steady_clock::now() < until) {
      pollfd p{client, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(client, buffer, sizeof(buffer));
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      ended = n <= 0;
    }
  }
  close(client);
  return got;
}

// Output of the library that the transport cannot read (a base:1.1 chunk header without its
// '#') ends the connection at once: the client gets the hello, then the connection's end, not a
// session left hanging. The library writes well-framed messages only, so a stand-in writes this
// one.
TEST(NcPlainListener, LibraryOutputTheTransportCannotReadEndsTheConnection) {
  StandInLibrary library(kLibraryHello11 + "\nX3\nabc");
  ASSERT_TRUE(library.ok());
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = nctest::freeLoopbackPort();
  NetConf::Transport* transport = NetConf::openTransport(settings, library.server());
  ASSERT_NE(transport, nullptr);
  NetConf::runTransport(transport);
  bool ended = false;
  std::string got = plainClient(settings.port, kHello11, std::chrono::seconds(30), ended);
  NetConf::freeTransport(transport);
  EXPECT_NE(got.find("<session-id>1</session-id>"), std::string::npos) << got;
  EXPECT_EQ(library.sessionsAdmitted(), 1u) << "the library session was handed to the server";
  EXPECT_TRUE(ended) << "the connection is still open 30 s after output it cannot read";
}

// The entries of a folder of /proc/self (its threads, its descriptors), "." and ".." aside.
int entriesOf(const char* folder) {
  int count = 0;
  if (DIR* dir = opendir(folder)) {
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(dir);
  }
  return count;
}

// What this process's descriptor `fd` names ("" when it is not open).
std::string nameOf(int fd) {
  char target[PATH_MAX];
  ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof(target) - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
}

// Waits up to 30 s for `done`; whether it came.
template <typename Condition>
bool within30s(Condition done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    usleep(10000);
  }
  return true;
}

// The threads this process runs.
int runningThreads() { return entriesOf("/proc/self/task"); }

// The pipes this process holds open (a connection's wake-up pipe among them; the stand-in library
// holds sockets only).
int openPipes() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      char target[64];
      ssize_t n = readlinkat(dirfd(dir), entry->d_name, target, sizeof(target) - 1);
      count += n > 5 && std::string(target, 5) == "pipe:" ? 1 : 0;
    }
    closedir(dir);
  }
  return count;
}

// A daemon started with its standard input closed may have descriptor 0 for its plain listener,
// or accept a client on it: either way the client is served, and descriptor 0 is closed at the
// end of what holds it (the transport, or the client's connection). For a client, descriptor 0 is
// let go once the client's socket is made, before it connects, so that the listener's accept
// takes it. (This program runs no other thread that could take descriptor 0 first.)
TEST(NcPlainListener, OnDescriptorZeroTheListenerOrAClientIsServed) {
  StandInLibrary library(kLibraryHello11);
  ASSERT_TRUE(library.ok());
  for (bool listenerOnZero : {true, false}) {
    const char* const what = listenerOnZero ? "the listener on descriptor 0" : "a client accepted on descriptor 0";
    const int saved = dup(0);
    if (listenerOnZero) close(0);
    NetConf::TransportSettings settings;
    settings.plain = true;
    settings.port = nctest::freeLoopbackPort();
    NetConf::Transport* transport = NetConf::openTransport(settings, library.server());
    NetConf::runTransport(transport);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(settings.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!listenerOnZero) close(0);
    std::string got, during, after;
    if (transport != nullptr && fd > 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        write(fd, kHello11.data(), kHello11.size()) == static_cast<ssize_t>(kHello11.size())) {
      got = readUpTo(fd, "</hello>");
      during = nameOf(0);
    }
    if (fd >= 0) close(fd);
    // A client's descriptor goes with its connection, the listener's with the transport.
    const bool closedByItsEnd = listenerOnZero || within30s([&after] {
                                  after = nameOf(0);
                                  return after.empty();
                                });
    NetConf::freeTransport(transport);
    if (listenerOnZero) after = nameOf(0);
    if (saved >= 0) {
      (void)dup2(saved, 0);
      close(saved);
    }
    ASSERT_NE(transport, nullptr) << what;
    ASSERT_GT(fd, 0) << what;
    EXPECT_EQ(during.compare(0, 7, "socket:"), 0) << what << ": descriptor 0 while the client is served is \"" << during << "\"";
    EXPECT_NE(got.find("<session-id>1</session-id>"), std::string::npos) << what << ": the client was not served: " << got;
    EXPECT_TRUE(closedByItsEnd && after.empty()) << what << ": descriptor 0 still open after its end: " << after;
  }
}

// A plain transport opens again on its port at once after its end, while the connection it
// ended still lingers there (closed by the transport first, it waits out its TIME_WAIT): as the
// agent restarted right after a stop that ended its sessions.
TEST(NcPlainListener, OpensAgainOnItsPortWhileItsEndedConnectionsLinger) {
  StandInLibrary library(kLibraryHello11);
  ASSERT_TRUE(library.ok());
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = nctest::freeLoopbackPort();
  NetConf::Transport* transport = NetConf::openTransport(settings, library.server());
  ASSERT_NE(transport, nullptr);
  NetConf::runTransport(transport);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(settings.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string got;
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
      write(fd, kHello11.data(), kHello11.size()) == static_cast<ssize_t>(kHello11.size())) {
    got = readUpTo(fd, "</hello>");
  }
  NetConf::freeTransport(transport);
  if (fd >= 0) {
    (void)readUpTo(fd);  // the transport's close comes first
    close(fd);
  }
  NetConf::Transport* again = NetConf::openTransport(settings, library.server());
  NetConf::freeTransport(again);
  EXPECT_NE(got.find("<session-id>1</session-id>"), std::string::npos) << got;
  EXPECT_NE(again, nullptr) << "no transport on port " << settings.port << " beside the connection it ended";
}

// A connection the listener cannot take because this program has no descriptor left is said,
// with the system's reason and at most once a while, and the listener pauses between its tries
// rather than spinning on the connection, which stays queued; once descriptors are free again,
// the connection is served.
TEST(NcPlainListener, AnAcceptThatFailsIsSaidAndTheListenerDoesNotSpin) {
  StandInLibrary library(kLibraryHello11);
  ASSERT_TRUE(library.ok());
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = nctest::freeLoopbackPort();
  enbtest::LogCapture log;
  NetConf::Transport* transport = NetConf::openTransport(settings, library.server());
  ASSERT_NE(transport, nullptr);
  NetConf::runTransport(transport);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(settings.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  // The lowest free descriptor becomes the limit: no new descriptor can be made.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest = dup(fd);
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowest);
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  sleep(2);
  getrusage(RUSAGE_SELF, &after);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  std::string got;
  if (connected && write(fd, kHello11.data(), kHello11.size()) == static_cast<ssize_t>(kHello11.size())) {
    got = readUpTo(fd, "</hello>");
  }
  close(fd);
  NetConf::freeTransport(transport);
  auto seconds = [](timeval const& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  const double busy = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
  ASSERT_TRUE(connected);
  EXPECT_EQ(log.count("New netconf session accept failed Too many open files (1 failed since the last report)"), 1)
      << log.text();
  EXPECT_LT(busy, 0.2) << "processor seconds spent in the 2 s without descriptors";
  EXPECT_NE(got.find("<session-id>1</session-id>"), std::string::npos) << "not served once descriptors were free: " << got;
}

// A connection whose thread has ended leaves its room at once to the next client, also before the
// listener sweeps its ended connections away (it does so between its waits, up to 200 ms apart):
// one plain connection allowed, each client that comes right after the previous one's thread
// ended is served. Five in a row, so that a sweep falling between an end and the next client
// does not hide an ended connection counted against the bound.
TEST(NcPlainListener, AConnectionEndedLeavesItsRoomAtOnceToTheNext) {
  StandInLibrary library(kLibraryHello11);
  ASSERT_TRUE(library.ok());
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = nctest::freeLoopbackPort();
  settings.maxConnections = 1;
  NetConf::Transport* transport = NetConf::openTransport(settings, library.server());
  ASSERT_NE(transport, nullptr);
  NetConf::runTransport(transport);
  const int idle = runningThreads(), idlePipes = openPipes();  // this program's and the listener's
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(settings.port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int client = 1; client <= 5; ++client) {
    // Its hello written, the transport's read: until the hello's end, the connection's end or 30 s.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string got;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        write(fd, kHello11.data(), kHello11.size()) == static_cast<ssize_t>(kHello11.size())) {
      got = readUpTo(fd, "</hello>");
    }
    close(fd);
    EXPECT_NE(got.find("<session-id>1</session-id>"), std::string::npos) << "client " << client << " was not served: " << got;
    // Its connection's thread ends once it has seen the close, and the listener lets the
    // connection go (its wake-up pipe with it) at its next sweep.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((runningThreads() > idle || openPipes() > idlePipes) && std::chrono::steady_clock::now() < until) usleep(1000);
    ASSERT_LE(runningThreads(), idle) << "client " << client << "'s connection still runs 30 s after its close";
    ASSERT_LE(openPipes(), idlePipes) << "client " << client << "'s connection still held 30 s after its close";
  }
  NetConf::freeTransport(transport);
}

// A request the library never answers holds its session for the reply wait (2 s here), no
// longer: then the client gets the connection's end, with no reply, and the line says why. The
// stand-in library writes its hello and then nothing; the client writes its hello and the
// request in one write.
TEST(NcPlainListener, ARequestTheLibraryNeverAnswersEndsTheConnectionAfterTheReplyWait) {
  StandInLibrary library(kLibraryHello11);
  ASSERT_TRUE(library.ok());
  enbtest::LogCapture log;
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = nctest::freeLoopbackPort();
  settings.replySeconds = 2;
  NetConf::Transport* transport = NetConf::openTransport(settings, library.server());
  ASSERT_NE(transport, nullptr);
  NetConf::runTransport(transport);
  const std::string request = NetConf::frameMessage(rpc("<get/>"), Deframer::Mode::kChunked);
  bool ended = false;
  auto start = std::chrono::steady_clock::now();
  std::string got = plainClient(settings.port, kHello11 + request, std::chrono::seconds(30), ended);
  auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  NetConf::freeTransport(transport);
  EXPECT_NE(got.find("<session-id>1</session-id>"), std::string::npos) << got;
  EXPECT_EQ(got.find("rpc-reply"), std::string::npos) << got;
  ASSERT_TRUE(ended) << "the connection is still open 30 s after a request the library never answers";
  EXPECT_GE(held.count(), 2000) << "the session was closed before the reply wait was over";
  EXPECT_EQ(log.count("Session 1: no reply from the NETCONF library within 2 s: the session is closed"), 1) << log.text();
}

// A client of the plain listener at `port` whose socket takes 4 KiB at a time, past its hello
// (the transport's read whole) and the stand-in's admission of its session: its socket, and
// the stand-in library's end of the session in `lib` (-1, the test failed, when either did not
// come within 30 s).
int smallReceiverPastItsHello(int port, StandInLibrary& library, int& lib) {
  lib = -1;
  int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int small = 4096;
  (void)setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      write(client, kHello11.data(), kHello11.size()) != static_cast<ssize_t>(kHello11.size())) {
    ADD_FAILURE() << "no connection to the transport";
    return client;
  }
  std::string hello = readUpTo(client, "]]>]]>");
  EXPECT_NE(hello.find("<session-id>1</session-id>"), std::string::npos) << hello;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (library.sessionsAdmitted() < 1 && std::chrono::steady_clock::now() < until) usleep(1000);
  lib = library.libraryEnd();
  return client;
}

// A client that reads none of the replies owed to it once the library's session has ended
// (the idle time-out, a kill) holds its connection for the reply wait (2 s here), no longer:
// before, the connection's thread waited for the client to read for ever. The stand-in
// library writes 16 MiB of replies and ends its session; the client never reads.
TEST(NcPlainListener, RepliesLeftUntakenAfterTheSessionEndedEndTheConnectionAfterTheReplyWait) {
  StandInLibrary library(kLibraryHello11);
  ASSERT_TRUE(library.ok());
  enbtest::LogCapture log;
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = nctest::freeLoopbackPort();
  settings.replySeconds = 2;
  NetConf::Transport* transport = NetConf::openTransport(settings, library.server());
  ASSERT_NE(transport, nullptr);
  NetConf::runTransport(transport);
  int lib = -1;
  const int client = smallReceiverPastItsHello(settings.port, library, lib);
  ASSERT_GE(lib, 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const std::string reply = NetConf::frameMessage(std::string("<rpc-reply xmlns=\"") + kBase + "\" message-id=\"1\"><data>" +
                                                      std::string(1u << 20, 'a') + "</data></rpc-reply>",
                                                  Deframer::Mode::kChunked);
  // The library's replies, then its end: written on a thread of their own, since the
  // transport takes them only as fast as it reads them.
  std::thread writer([lib, &reply] {
    for (int i = 0; i < 16; ++i) {
      if (write(lib, reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) break;
    }
    (void)shutdown(lib, SHUT_RDWR);
  });
  writer.join();
  while (!log.contains("Session 1: connection closed") && std::chrono::steady_clock::now() < until) usleep(10000);
  EXPECT_TRUE(log.contains("Session 1: connection closed")) << "the connection is still held 60 s after its session ended";
  EXPECT_TRUE(log.contains("Session 1: the client took none of the")) << log.text();
  EXPECT_TRUE(log.contains("within 2 s after its session ended: closed")) << log.text();
  close(client);
  NetConf::freeTransport(transport);
}

// A DSA key: read as a key, but refused by the SSH library's server side (no DSA in it).
const char* const kDsaHostKey =
    "-----BEGIN DSA PRIVATE KEY-----\n"
    "MIIBuwIBAAKBgQCPCIfQz8dGFZqwQSiMcNrgJRmeHSCPD4vk18c2GiMcipPfFlNS\n"
    "7VS6n/sgOFrPR14MNRQssI6tvLzeb4u6BEC54KhISps6p4OF2y6dg6CpW88sh1kV\n"
    "2yWnStPGhIkbtgjAwGdgR4BWcuxGVYAGVcudfjPxSqwlvnuwBjXXi4SvMQIVAOyp\n"
    "RG76JwrXydRG7ZfmAnWpmj6xAoGACsFAIvOdmQnnVs2MvF+7DQlUIFRT0a3jUC7k\n"
    "erEfu56EB7MHOUidFGdOJt+R3mQf3X8Gyr/D/JSCtVvmsfrBVtOWS6Ceh2FsM7ro\n"
    "p1PgvS2/T/W3lsqgfvNVmk+TNeg0HKeCXNyOSH/7lkfv+jA+jBIGEQz2YqMRmWCM\n"
    "r1Nmzs4CgYEAiWY/ep1FE3oVeeFpV7r9Cv0Ig11I9+2Y0zi1SM8QKagN9BW532E5\n"
    "PSFvpknEABAi1NP4lOKbbZ6Q2P8VNYrKFP0Z61U8DkOhokV7WrTvjg8rgw7qBNiC\n"
    "pLieNJmEWrv/U3XFHCRYuATzXRAeV4xn9hiSJ+FZUg+F/RnStCsEtvoCFB0czhQ5\n"
    "ySVIplrVWmgLsjmd4pIa\n"
    "-----END DSA PRIVATE KEY-----\n";

// A host key file the SSH library cannot read, or reads but does not serve, opens no transport (the agent does not start
// with no key to offer); a readable one, generated here, does. The port is free after both.
TEST(NcSshListener, AHostKeyThatCannotBeReadOpensNoTransport) {
  char folder[] = "/tmp/nc-host-key-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string unreadable = std::string(folder) + "/not-a-key", generated = std::string(folder) + "/key";
  FILE* f = std::fopen(unreadable.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("-----BEGIN OPENSSH PRIVATE KEY-----\nnot a key\n-----END OPENSSH PRIVATE KEY-----\n", f);
  std::fclose(f);
  std::string dsa = std::string(folder) + "/dsa";
  f = std::fopen(dsa.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(kDsaHostKey, f);
  std::fclose(f);
  // A key that cannot be generated where it is asked for (no folder can be made under /proc).
  std::string ungenerated = "/proc/nc-no-such-folder/key";
  struct KeyCase {
    std::string key;
    bool opens;
  } const cases[] = {{unreadable, false}, {dsa, false}, {ungenerated, false}, {generated, true}};
  for (KeyCase const& c : cases) {
    NetConf::TransportSettings settings;
    settings.address = "127.0.0.1";
    settings.port = nctest::freeLoopbackPort();
    settings.hostKey = c.key;
    enbtest::LogCapture log;
    NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
    EXPECT_EQ(transport != nullptr, c.opens) << c.key;
    NetConf::freeTransport(transport);
    // A key refused is told as read or as not served, with its file.
    int told = log.count("|openSsh|Could not read the host key " + c.key) +
               log.count("|openSsh|The SSH library does not take the host key " + c.key + ": ") +
               log.count("|ensureHostKey|Could not generate the host key " + c.key);
    EXPECT_EQ(told, c.opens ? 0 : 1) << log.text();
    int again = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(settings.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(again, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0) << c.key << ": port " << settings.port << " still held";
    close(again);
  }
  (void)std::remove(unreadable.c_str());
  (void)std::remove(dsa.c_str());
  (void)std::remove(generated.c_str());
  (void)rmdir(folder);
}

// Listens on a free port of `address` with `taken`, as another program holding the port
// would; the port, or 0 when none could be had.
int holdFreePort(int taken, in_addr_t address) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  for (int tries = 0; tries < 20; ++tries) {
    int candidate = nctest::freeLoopbackPort();
    a.sin_port = htons(static_cast<std::uint16_t>(candidate));
    if (bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && listen(taken, 1) == 0) return candidate;
  }
  return 0;
}

// Opens an SSH transport on `address` and `port` (its host key generated in a folder of its own)
// while `taken` holds that port, and ends it again, no descriptor of it left; `taken` is closed
// then, and the key removed. Whether the transport opened.
bool opensBesideATakenPort(const char* address, int port, int taken) {
  char folder[] = "/tmp/nc-host-key-XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    ADD_FAILURE() << "no temporary folder for the host key";
    close(taken);
    return false;
  }
  std::string key = std::string(folder) + "/key";
  NetConf::TransportSettings settings;
  settings.address = address;
  settings.port = port;
  settings.hostKey = key;
  const int before = entriesOf("/proc/self/fd");
  NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
  const bool opened = transport != nullptr;
  NetConf::freeTransport(transport);
  // The sockets it listened on, or tried to, are let go with it, or with the open refused.
  EXPECT_EQ(entriesOf("/proc/self/fd"), before) << "descriptors held after a transport on " << address << " port " << port;
  close(taken);
  (void)std::remove(key.c_str());
  (void)rmdir(folder);
  return opened;
}

// On one address a port taken opens no transport, and the line says where and why.
TEST(NcSshListener, OnOneAddressAPortTakenOpensNoTransportAndSaysWhy) {
  enbtest::LogCapture log;
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  const int port = holdFreePort(taken, INADDR_LOOPBACK);
  ASSERT_NE(port, 0);
  EXPECT_FALSE(opensBesideATakenPort("127.0.0.1", port, taken)) << "a transport on a port taken";
  EXPECT_EQ(log.count("|openSsh|Could not listen on 127.0.0.1 port " + std::to_string(port) + ": "), 1) << log.text();
}

// On "::" the agent listens on an IPv6 socket and an IPv4 one: when the IPv4 port is taken,
// no transport is opened (its IPv4 clients would find nobody), and the IPv6 one is let go.
TEST(NcSshListener, OnAnyAddressAnIPv4PortTakenOpensNoTransport) {
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  const int port = holdFreePort(taken, INADDR_ANY);
  ASSERT_NE(port, 0);
  EXPECT_FALSE(opensBesideATakenPort("::", port, taken)) << "a transport on \"::\" without its IPv4 socket";
  int again = socket(AF_INET6, SOCK_STREAM, 0);
  sockaddr_in6 b{};
  b.sin6_family = AF_INET6;
  b.sin6_addr = in6addr_any;
  b.sin6_port = htons(static_cast<std::uint16_t>(port));
  int one = 1;
  (void)setsockopt(again, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  EXPECT_EQ(bind(again, reinterpret_cast<sockaddr*>(&b), sizeof(b)), 0) << "the IPv6 port " << port << " is still held";
  close(again);
}

// On "::" with the IPv6 port taken no transport is opened either, and no other descriptor is
// taken for its IPv4 socket (descriptor 0, the standard input, stays as it was).
TEST(NcSshListener, OnAnyAddressAnIPv6PortTakenOpensNoTransport) {
  int taken = socket(AF_INET6, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  int one = 1;
  (void)setsockopt(taken, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
  sockaddr_in6 b{};
  b.sin6_family = AF_INET6;
  b.sin6_addr = in6addr_any;
  int port = 0;
  for (int tries = 0; tries < 20 && port == 0; ++tries) {
    int candidate = nctest::freeLoopbackPort();
    b.sin6_port = htons(static_cast<std::uint16_t>(candidate));
    if (bind(taken, reinterpret_cast<sockaddr*>(&b), sizeof(b)) == 0 && listen(taken, 1) == 0) port = candidate;
  }
  ASSERT_NE(port, 0);
  const bool inputOpen = fcntl(0, F_GETFD) != -1;
  EXPECT_FALSE(opensBesideATakenPort("::", port, taken)) << "a transport on \"::\" without its IPv6 socket";
  EXPECT_EQ(fcntl(0, F_GETFD) != -1, inputOpen) << "descriptor 0 closed by the transport";
}

// The descriptors this process holds.
int openDescriptors() { return entriesOf("/proc/self/fd"); }

// The plain listener's port held by another program opens no transport (the agent does not
// start): the line says so, and the socket it tried with is let go.
TEST(NcPlainListener, APortTakenOpensNoTransportAndSaysWhy) {
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  const int port = holdFreePort(taken, INADDR_LOOPBACK);
  ASSERT_NE(port, 0);
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = port;
  enbtest::LogCapture log;
  const int before = openDescriptors();
  NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
  const int after = openDescriptors();
  NetConf::freeTransport(transport);
  close(taken);
  EXPECT_EQ(transport, nullptr) << "a plain transport on port " << port << ", which another socket holds";
  EXPECT_EQ(after, before) << "descriptors held after the refused open";
  EXPECT_EQ(log.count("|openPlain|Could not bind netconf server socket for incoming clients"), 1) << log.text();
}

// A folder of its own for an SSH listener on 127.0.0.1: its host key (generated at the open) and
// the public key of "operator", the one account allowed to log in, for its authorised keys. The
// folder goes, with both keys, at the end.
class OperatorKeyFolder {
 public:
  OperatorKeyFolder() {
    if (mkdtemp(folder_) == nullptr) return;
    hostKey_ = std::string(folder_) + "/key";
    publicKey_ = std::string(folder_) + "/operator.pub";
    ssh_key made = nullptr;
    ready_ = ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &made) == SSH_OK &&
             ssh_pki_export_pubkey_file(made, publicKey_.c_str()) == SSH_OK;
    ssh_key_free(made);
  }
  OperatorKeyFolder(OperatorKeyFolder const&) = delete;
  OperatorKeyFolder& operator=(OperatorKeyFolder const&) = delete;
  ~OperatorKeyFolder() {
    if (hostKey_.empty()) return;
    (void)std::remove(publicKey_.c_str());
    (void)std::remove(hostKey_.c_str());
    (void)rmdir(folder_);
  }
  // The folder and the operator's public key were made.
  bool ready() const { return ready_; }
  std::string folder() const { return folder_; }
  std::string const& publicKey() const { return publicKey_; }
  // A listener on a free port with this host key, "operator" allowed, no authorised key yet.
  NetConf::TransportSettings settings() const {
    NetConf::TransportSettings settings;
    settings.address = "127.0.0.1";
    settings.port = nctest::freeLoopbackPort();
    settings.hostKey = hostKey_;
    settings.users = {"operator"};
    return settings;
  }

 private:
  char folder_[24] = "/tmp/nc-host-key-XXXXXX";
  std::string hostKey_, publicKey_;
  bool ready_ = false;
};

// An authorised key entry of an account not allowed to log in, of a key file that cannot be read,
// or without its account is ignored, each with its warning; the transport opens with the rest.
TEST(NcSshListener, AuthorisedKeyEntriesThatCannotServeAreIgnoredEachWithAWarning) {
  OperatorKeyFolder keys;
  ASSERT_TRUE(keys.ready());
  const std::string& publicKey = keys.publicKey();
  NetConf::TransportSettings settings = keys.settings();
  settings.authorizedKeys = {"operator:" + publicKey, "guest:" + publicKey, "operator:" + keys.folder() + "/missing.pub",
                             publicKey};
  enbtest::LogCapture log;
  NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
  EXPECT_NE(transport, nullptr);
  NetConf::freeTransport(transport);
  EXPECT_EQ(log.count("|openSsh|Ignoring authorized key entry of an account not allowed or unreadable"), 3) << log.text();
}

// The authorised keys read at the transport's open are let go at its end: opened and ended
// again and again, the transport leaves the heap as it was. (A sanitizer's allocator keeps
// freed memory from reuse; its build's leak check sees lost keys instead.)
TEST(NcSshListener, AnEndedTransportLetsItsAuthorisedKeysGo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory from reuse";
#endif
  constexpr std::size_t kAuthorisedKeys = 16;
  constexpr int kOpens = 100;
  constexpr std::size_t kHeapBound = 16384;  // a key lost is 144 bytes here: 230,400 in all
  OperatorKeyFolder keys;
  ASSERT_TRUE(keys.ready());
  NetConf::TransportSettings settings = keys.settings();
  settings.authorizedKeys.assign(kAuthorisedKeys, "operator:" + keys.publicKey());
  auto openAndEnd = [&settings] {
    NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
    EXPECT_NE(transport, nullptr);
    NetConf::freeTransport(transport);
  };
  openAndEnd();  // the host key generated, the libraries' state of their first use made
  const auto before = mallinfo2().uordblks;
  for (int i = 0; i < kOpens; ++i) openAndEnd();
  const auto after = mallinfo2().uordblks;
  EXPECT_LT(after, before + kHeapBound) << "bytes in use after " << kOpens << " opens of a transport with " << kAuthorisedKeys
                                        << " authorised keys: " << after << ", before them: " << before;
}

// A host key is let go once the open is done with it: one the SSH library reads but does not
// serve, with the transport that did not open, and one the open generates (its file removed
// before each open, so that each generates its own), once written. Three hundred such opens leave
// the heap as it was (a DSA key lost is nearly 2 kB here, an Ed25519 one 200 bytes).
TEST(NcSshListener, AHostKeyNotServedOrGeneratedIsLetGo) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory from reuse";
#endif
  constexpr int kOpens = 300;
  constexpr std::size_t kHeapBound = 16384;
  char folder[] = "/tmp/nc-host-key-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dsa = std::string(folder) + "/dsa", generated = std::string(folder) + "/generated";
  FILE* f = std::fopen(dsa.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(kDsaHostKey, f);
  std::fclose(f);
  struct HostKey {
    std::string path;
    bool generated;  // by each open, which opens the transport; else read and refused
  };
  for (HostKey const& k : {HostKey{dsa, false}, HostKey{generated, true}}) {
    NetConf::TransportSettings settings;
    settings.address = "127.0.0.1";
    settings.port = nctest::freeLoopbackPort();
    settings.hostKey = k.path;
    auto open = [&settings, &k] {
      if (k.generated) (void)std::remove(k.path.c_str());
      NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
      EXPECT_EQ(transport != nullptr, k.generated) << k.path;
      NetConf::freeTransport(transport);
    };
    for (int i = 0; i < 3; ++i) open();  // the libraries' state of their first uses made
    const auto before = mallinfo2().uordblks;
    for (int i = 0; i < kOpens; ++i) open();
    const auto after = mallinfo2().uordblks;
    EXPECT_LT(after, before + kHeapBound) << "bytes in use after " << kOpens << " opens with the host key " << k.path << ": "
                                          << after << ", before them: " << before;
  }
  (void)std::remove(dsa.c_str());
  (void)std::remove(generated.c_str());
  (void)rmdir(folder);
}

// A TCP connection from the loopback address `source` to 127.0.0.1 `port`; -1 when none was made.
int connectFrom(const char* source, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{}, remote{};
  local.sin_family = remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || inet_pton(AF_INET, source, &local.sin_addr) != 1 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// On an IPv4-mapped address the transport listens on an IPv6 socket, which takes IPv4 clients
// with IPv4-mapped addresses: each is named by its IPv4 address, as on an IPv4 listener. With
// one connection not logged in allowed an address, a second one from 127.0.0.2 is refused, and
// the line names 127.0.0.2.
TEST(NcSshListener, OnAnIPv4MappedAddressAClientIsNamedByItsIPv4Address) {
  char folder[] = "/tmp/nc-host-key-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string key = std::string(folder) + "/key";
  enbtest::LogCapture log;
  NetConf::TransportSettings settings;
  settings.address = "::ffff:127.0.0.1";
  settings.port = nctest::freeLoopbackPort();
  settings.hostKey = key;
  settings.startups.perSource = 1;
  settings.kexSeconds = 20;  // the first connection, silent, is held meanwhile
  NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
  ASSERT_NE(transport, nullptr) << log.text();
  NetConf::runTransport(transport);
  const std::string refused = "Connection from 127.0.0.2 refused: too many connections from this address";
  int first = connectFrom("127.0.0.2", settings.port);
  int second = connectFrom("127.0.0.2", settings.port);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (log.count(refused) == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int fd : {first, second}) {
    if (fd >= 0) close(fd);
  }
  NetConf::freeTransport(transport);
  (void)std::remove(key.c_str());
  (void)rmdir(folder);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_EQ(log.count(refused), 1) << log.text();
}

// The connections of this process that a listener on `port` accepted, by their clients' ports
// (0 for one whose client has closed: it is named by no peer any more).
std::multiset<int> acceptedOn(int port) {
  std::multiset<int> clients;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return clients;
  while (dirent* e = readdir(d)) {
    sockaddr_in local{}, peer{};
    socklen_t size = sizeof(local), peerSize = sizeof(peer), flagSize = sizeof(int);
    int fd = std::atoi(e->d_name), listening = 1;
    if (e->d_name[0] != '.' && getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 && local.sin_family == AF_INET &&
        ntohs(local.sin_port) == port && getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 && listening == 0) {
      clients.insert(getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 ? ntohs(peer.sin_port) : 0);
    }
  }
  closedir(d);
  return clients;
}

// The local port of the socket `fd`; 0 when it has none.
int localPortOf(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof(a);
  return getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0 ? ntohs(a.sin_port) : 0;
}

// The processor time this process has used, in seconds.
double processorSeconds() {
  timespec t{};
  (void)clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A refused connection is told why, then held until its client closes or 2 s pass (so that what
// its client still writes meanwhile is not answered with a reset), 64 at most, the oldest let go
// first. No connection not logged in is allowed an address here, so every client is refused: a
// hundred, one after the other, each keeping its connection once it has read why, leave 64 held
// at most, the newest ones (every one of them while none has been held its 2 s). Once the clients close, their connections are let go at once, the
// listener not spinning on their ends meanwhile (its processor time while they go is small); one
// still held at the transport's end goes with it.
TEST(NcSshListener, RefusedConnectionsAreHeldSixtyFourAtMostAndLetGoOnceTheirClientsClose) {
  constexpr int kClients = 100;
  constexpr std::size_t kMostHeld = 64;
  constexpr double kSpinBound = 0.3;  // seconds of processor time: a listener spinning takes nearly 2
  const std::string why = "too many connections from this address not logged in";
  char folder[] = "/tmp/nc-host-key-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string hostKey = std::string(folder) + "/key";
  enbtest::LogCapture log;
  NetConf::TransportSettings settings;
  settings.address = "127.0.0.1";
  settings.port = nctest::freeLoopbackPort();
  settings.hostKey = hostKey;
  settings.startups.perSource = 0;
  NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
  ASSERT_NE(transport, nullptr) << log.text();
  NetConf::runTransport(transport);
  std::vector<int> clients, ports;
  std::vector<std::chrono::steady_clock::time_point> began;
  int toldWhy = 0, wrongCounts = 0;
  std::string firstWrong;
  bool newestHeld = true;
  for (int i = 0; i < kClients; ++i) {
    began.push_back(std::chrono::steady_clock::now());
    int fd = connectFrom("127.0.0.1", settings.port);
    if (fd < 0) {
      ADD_FAILURE() << "client " << i << " could not connect";
      break;
    }
    clients.push_back(fd);
    ports.push_back(localPortOf(fd));
    toldWhy += readUpTo(fd).find(why) != std::string::npos ? 1 : 0;
    const std::multiset<int> held = acceptedOn(settings.port);
    // The newest 64 at most; all of them while none of them can have been held its 2 s yet.
    const std::size_t newest = std::min(clients.size(), kMostHeld);
    const bool within2s = std::chrono::steady_clock::now() - began[clients.size() - newest] < std::chrono::seconds(2);
    if ((held.size() > kMostHeld || (within2s && held.size() != newest)) && wrongCounts++ == 0) {
      firstWrong = std::to_string(held.size()) + " held after client " + std::to_string(i) + " was refused";
    }
    // Those held are the newest: none let go after one held.
    bool oneHeld = false;
    for (int port : ports) {
      const bool isHeld = held.count(port) != 0;
      newestHeld = newestHeld && !(oneHeld && !isHeld);
      oneHeld = oneHeld || isHeld;
    }
  }
  const double before = processorSeconds();
  for (int fd : clients) close(fd);
  const bool letGo = within30s([&settings] { return acceptedOn(settings.port).empty(); });
  const double spent = processorSeconds() - before;
  // One still held at the transport's end goes with it.
  int last = connectFrom("127.0.0.1", settings.port);
  const bool lastToldWhy = last >= 0 && readUpTo(last).find(why) != std::string::npos;
  NetConf::freeTransport(transport);
  const std::size_t heldAfterTheEnd = acceptedOn(settings.port).size();
  if (last >= 0) close(last);
  (void)std::remove(hostKey.c_str());
  (void)rmdir(folder);
  EXPECT_EQ(toldWhy, kClients) << log.text();
  EXPECT_EQ(wrongCounts, 0) << "refused connections held more than 64, or fewer than the newest 64 within their 2 s: "
                            << firstWrong;
  EXPECT_TRUE(newestHeld) << "a refused connection was let go before an older one";
  EXPECT_TRUE(letGo) << "refused connections still held 30 s after their clients closed";
  EXPECT_LT(spent, kSpinBound) << "seconds of processor time while the refused connections of closed clients were let go";
  EXPECT_TRUE(lastToldWhy);
  EXPECT_EQ(heldAfterTheEnd, 0u) << "refused connections held after the transport's end";
}

// A login's trace is two memory files, which take the lowest descriptors free: descriptor 0 too
// in a program started with its standard input closed whose descriptor 0 is free at the login
// (mgmtagent started so has its log on 0 for good from its start). The login's end closes them
// whatever their numbers. Here descriptor 0 is let go once the connection is accepted (the
// server's banner came), so the trace, the first thing the connection opens after its key
// exchange, takes it; the client then leaves.
TEST(NcSshListener, ALoginsTraceOnDescriptorZeroIsClosedAtTheLoginsEnd) {
  enbtest::LogCapture log;
  char folder[] = "/tmp/nc-host-key-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string hostKey = std::string(folder) + "/key";
  NetConf::TransportSettings settings;
  settings.address = "127.0.0.1";
  settings.port = nctest::freeLoopbackPort();
  settings.hostKey = hostKey;
  NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
  ASSERT_NE(transport, nullptr);
  NetConf::runTransport(transport);
  int fd = connectFrom("127.0.0.1", settings.port);
  bool accepted = fd >= 0 && within30s([fd] {
    char banner[256];
    ssize_t n = recv(fd, banner, sizeof(banner), MSG_PEEK | MSG_DONTWAIT);
    return n > 0 && std::string(banner, static_cast<std::size_t>(n)).find('\n') != std::string::npos;
  });
  const int saved = dup(0);
  close(0);
  ssh_session client = ssh_new();
  bool exchanged = false, onZero = false, ended = false;
  std::string during;
  if (client != nullptr && accepted) {
    bool noConfig = false;
    (void)ssh_options_set(client, SSH_OPTIONS_HOST, "127.0.0.1");
    (void)ssh_options_set(client, SSH_OPTIONS_PROCESS_CONFIG, &noConfig);
    (void)ssh_options_set(client, SSH_OPTIONS_FD, &fd);
    exchanged = ssh_connect(client) == SSH_OK;
    onZero = exchanged && within30s([&during] {
      during = nameOf(0);
      return during.find("netconf-login-trace") != std::string::npos;
    });
    ssh_disconnect(client);
    close(fd);  // the SSH library leaves a socket it was given open
    fd = -1;
    ended = within30s([&log] {
      return log.count("|handshake|SSH connection ended before its NETCONF session: the client closed the connection") +
                 log.count("|handshake|SSH connection ended before its NETCONF session: the connection failed") ==
             1;
    });
  }
  const std::string after = nameOf(0);
  if (client != nullptr) ssh_free(client);
  if (fd >= 0) close(fd);
  NetConf::freeTransport(transport);
  if (saved >= 0) {
    (void)dup2(saved, 0);
    close(saved);
  }
  (void)std::remove(hostKey.c_str());
  (void)rmdir(folder);
  ASSERT_TRUE(accepted && exchanged) << "no key exchange with the transport";
  EXPECT_TRUE(onZero) << "descriptor 0 during the login is \"" << during << "\", not its trace";
  EXPECT_TRUE(ended) << log.text();
  EXPECT_EQ(after, "") << "descriptor 0 after the login's end";
}

// This process's login trace: the descriptor of the stream through which the SSH library writes
// it (of the trace's three, the one open for writing only; -1 when there is none) and the
// highest of the others, its memory files.
struct TraceDescriptors {
  int stream = -1;
  int highestFile = -1;
};
TraceDescriptors traceDescriptors() {
  TraceDescriptors trace;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return trace;
  while (dirent* e = readdir(d)) {
    int fd = std::atoi(e->d_name);
    if (e->d_name[0] == '.' || nameOf(fd).find("netconf-login-trace") == std::string::npos) continue;
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string field;
    unsigned flags = 0;
    while (info >> field && field != "flags:") {
    }
    if (info >> std::oct >> flags && (flags & O_ACCMODE) == O_WRONLY) {
      trace.stream = fd;
    } else {
      trace.highestFile = std::max(trace.highestFile, fd);
    }
  }
  closedir(d);
  return trace;
}

// The lines of the file open at `fd` that hold `needle`, read from its start through that
// descriptor: counting them opens none.
int linesHolding(int fd, std::string const& needle) {
  std::string text;
  char buffer[4096];
  off_t at = 0;
  ssize_t n = 0;
  while ((n = pread(fd, buffer, sizeof(buffer), at)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  int count = 0;
  for (std::size_t i = text.find(needle); i != std::string::npos; i = text.find(needle, i + needle.size())) ++count;
  return count;
}

// A trace whose turn to its other memory file fails (the descriptor limit reached) is ended at
// once, its memory files let go: the login goes on without it, and what it needs still opens.
// A wrong password is refused and held; meanwhile every descriptor below the trace's stream is
// taken and the limit set at the stream, so the turn right after the refusal fails. The right
// password on the same connection then logs in: its check reads the password file, in a
// descriptor the trace gave back. The trace's descriptors each take the lowest one free when
// opened, so this thread opens none while the login goes on (the log is read through one
// descriptor opened before): the memory files then lie below the stream, under the limit.
TEST(NcSshListener, ATraceWhoseTurnFailsLetsItsFilesGoAndTheLoginGoesOn) {
  enbtest::LogCapture log;
  std::ofstream(log.path(), std::ios::app).flush();
  const int logFd = open(log.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(logFd, 0);
  char folder[] = "/tmp/nc-host-key-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder, hostKey = dir + "/key", passwords = dir + "/passwords";
  struct crypt_data data {};
  const char* hash = crypt_r("nc-pass", "$6$tracesalt$", &data);
  ASSERT_NE(hash, nullptr);
  std::ofstream(passwords) << "operator:" << hash << "\n";
  NetConf::TransportSettings settings;
  settings.address = "127.0.0.1";
  settings.port = nctest::freeLoopbackPort();
  settings.hostKey = hostKey;
  settings.users = {"operator"};
  settings.passwordFile = passwords;
  settings.failureDelay.firstMs = settings.failureDelay.maxMs = 4000;  // the time to take the descriptors
  NetConf::Transport* transport = NetConf::openTransport(settings, NetConf::TransportServer{});
  ASSERT_NE(transport, nullptr) << log.text();
  NetConf::runTransport(transport);
  const std::string command = "/usr/bin/python3 " + enbtest::shellQuoted(SSH_LOGIN_PROBE) + " 127.0.0.1 " +
                              std::to_string(settings.port) + " 127.0.0.1 cutoff operator nc-pass 1 2>&1";
  FILE* probe = popen(command.c_str(), "r");
  ASSERT_NE(probe, nullptr);
  // The trace turns at each round of the login's loop; the loop waits while the refusal is held,
  // so the stream is looked for once the refusal's line has come (one found before might have
  // moved in the check before the line).
  const bool held =
      within30s([logFd] { return linesHolding(logFd, "|onPassword|Invalid username/password combination") == 1; });
  const TraceDescriptors trace = held ? traceDescriptors() : TraceDescriptors{};
  const int stream = trace.stream;
  rlimit normal{};
  (void)getrlimit(RLIMIT_NOFILE, &normal);
  std::vector<int> taken;
  bool lowered = false;
  if (stream >= 0) {
    int fd = -1;
    while ((fd = dup(2)) >= 0 && fd < stream) taken.push_back(fd);
    if (fd >= 0) close(fd);
    rlimit low = normal;
    low.rlim_cur = static_cast<rlim_t>(stream);
    lowered = setrlimit(RLIMIT_NOFILE, &low) == 0;
  }
  // Still the trace's stream with the limit at it: no turn came between (the hold lasted).
  const bool inPlace =
      lowered && trace.highestFile < stream && nameOf(stream).find("netconf-login-trace") != std::string::npos;
  std::string said;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof(buffer), probe)) > 0) said.append(buffer, n);
  pclose(probe);
  const bool turnFailed = nameOf(stream).find("netconf-login-trace") == std::string::npos;
  (void)setrlimit(RLIMIT_NOFILE, &normal);
  for (int fd : taken) close(fd);
  NetConf::freeTransport(transport);
  close(logFd);
  for (const std::string& f : {hostKey, passwords}) (void)std::remove(f.c_str());
  (void)rmdir(folder);
  ASSERT_TRUE(held && lowered) << "no refusal held to take the descriptors in: " << said << log.text();
  ASSERT_TRUE(inPlace) << "the trace's memory files (up to " << trace.highestFile << ") not below its stream (" << stream
                       << "), or the trace turned before every descriptor below the stream was taken: " << said
                       << log.text();
  EXPECT_TRUE(turnFailed) << "the trace's turn did not fail";
  EXPECT_NE(said.find("refused 1\n"), std::string::npos) << said;
  EXPECT_NE(said.find("ok 1\n"), std::string::npos) << "the right password after the trace's end: " << said << log.text();
}

// This process's descriptor of the TCP connection from the loopback client whose own port is
// `clientPort` to the local `serverPort` (the transport's end of it), -1 when there is none.
int serverEndOf(int serverPort, int clientPort) {
  int found = -1;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      int fd = std::atoi(entry->d_name);
      sockaddr_in local{}, peer{};
      socklen_t localSize = sizeof(local), peerSize = sizeof(peer);
      if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 && local.sin_family == AF_INET &&
          getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
          ntohs(local.sin_port) == serverPort && ntohs(peer.sin_port) == clientPort) {
        found = fd;
      }
    }
    closedir(dir);
  }
  return found;
}

// Replies waiting for a client that does not read hold its further requests back only past the
// transport's backlog (8 MiB): with exactly that much waiting, the client's next request is
// still read and handed to the library. The stand-in library writes the replies itself (framed
// base:1.1 messages of a size chosen to the byte); what the transport wrote of them is what the
// client's socket holds and what the transport's socket has not sent yet, so what still waits
// for the client is known exactly once the transport's socket takes no more.
TEST(NcPlainListener, ARequestIsStillHandedOnWithTheWholeBacklogOfRepliesWaitingForItsClient) {
  constexpr long long kBacklog = 8ll << 20;
  StandInLibrary library(kLibraryHello11);
  ASSERT_TRUE(library.ok());
  NetConf::TransportSettings settings;
  settings.plain = true;
  settings.port = nctest::freeLoopbackPort();
  NetConf::Transport* transport = NetConf::openTransport(settings, library.server());
  ASSERT_NE(transport, nullptr);
  NetConf::runTransport(transport);
  // The transport's hello to the client is read whole: nothing else comes before the replies below.
  int lib = -1;
  const int client = smallReceiverPastItsHello(settings.port, library, lib);
  ASSERT_GE(lib, 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  sockaddr_in self{};
  socklen_t selfSize = sizeof(self);
  ASSERT_EQ(getsockname(client, reinterpret_cast<sockaddr*>(&self), &selfSize), 0);
  int serverEnd = serverEndOf(settings.port, ntohs(self.sin_port));
  ASSERT_GE(serverEnd, 0) << "the transport's end of the client's connection";
  // What the transport wrote to the client of the replies so far.
  auto written = [&] {
    int unread = 0, unsent = 0;
    (void)ioctl(client, FIONREAD, &unread);
    (void)ioctl(serverEnd, SIOCOUTQ, &unsent);
    return static_cast<long long>(unread) + unsent;
  };
  // Replies framed as the transport frames them for the client (base:1.1), each `framed` bytes long.
  const std::string head = std::string("<rpc-reply xmlns=\"") + kBase + "\" message-id=\"pad\"><data>", tail = "</data></rpc-reply>";
  auto reply = [&](long long framed) {
    for (long long text = framed - static_cast<long long>(head.size() + tail.size()) - 10; text > 0; --text) {
      std::string message = head + std::string(static_cast<std::size_t>(text), 'a') + tail;
      std::string out = NetConf::frameMessage(message, Deframer::Mode::kChunked);
      if (static_cast<long long>(out.size()) == framed) return out;
    }
    return std::string();
  };
  // Topped up until exactly the backlog waits and the transport's socket takes no more (the
  // written count the same for a second). Should the socket take more later after all, less
  // than the backlog waits, which only makes the request's way easier.
  long long handed = 0, waiting = 0;
  bool exact = false;
  for (int round = 0; round < 20 && !exact && std::chrono::steady_clock::now() < until; ++round) {
    long long last = written();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - since < std::chrono::seconds(1) && std::chrono::steady_clock::now() < until) {
      usleep(20000);
      long long now = written();
      if (now != last) last = now, since = std::chrono::steady_clock::now();
    }
    waiting = handed - last;
    if (waiting == kBacklog) {
      exact = true;
      break;
    }
    std::string out = reply(kBacklog - waiting);
    if (out.empty()) {
      // Too little left to fill for a reply of its own: the client reads some, so that more goes.
      char buffer[65536];
      (void)!read(client, buffer, sizeof(buffer));
      continue;
    }
    for (std::size_t at = 0; at < out.size();) {
      ssize_t n = write(lib, out.data() + at, out.size() - at);
      ASSERT_GT(n, 0);
      at += static_cast<std::size_t>(n);
    }
    handed += static_cast<long long>(out.size());
  }
  ASSERT_TRUE(exact) << waiting << " bytes wait for the client, not " << kBacklog;
  const std::string request = NetConf::frameMessage(rpc("<get/>", " message-id=\"next\""), Deframer::Mode::kChunked);
  ASSERT_EQ(write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string got = readUpTo(lib, "message-id=\"next\"");
  long long left = handed - written();
  close(client);
  NetConf::freeTransport(transport);
  EXPECT_NE(got.find("message-id=\"next\""), std::string::npos)
      << "the request sent with " << kBacklog << " bytes of replies waiting (" << left
      << " at the end) was not handed to the library: " << got;
}

}  // namespace
