// The transport's message checks alone: what a NETCONF client writes passes, and every
// message the library cannot take is refused with its verdict, without any connection.

#include <string>

#include <gtest/gtest.h>

#include "application/remoteManagement/netconf/module/NcFraming.h"

namespace {

using NetConf::MessageCheck;
using Verdict = MessageCheck::Verdict;

constexpr const char* kBase = "urn:ietf:params:xml:ns:netconf:base:1.0";

std::string rpc(std::string const& body, std::string const& attributes = " message-id=\"1\"") {
  return "<rpc" + attributes + " xmlns=\"" + kBase + "\">" + body + "</rpc>";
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

TEST(NcFraming, WhatClientsWritePasses) {
  std::string ns = std::string(" xmlns:nc=\"") + kBase + "\"";
  expectVerdicts(
      {
          {"a plain rpc", rpc("<get/>"), Verdict::kPass},
          {"ncclient's form", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><nc:rpc" + ns + " message-id=\"urn:uuid:5\"><nc:get/></nc:rpc>", Verdict::kPass},
          {"white space and a line feed before the declaration", "\n  <?xml version='1.0'?>\n" + rpc("<get/>") + "\n", Verdict::kPass},
          {"references and CDATA", rpc("<edit-config><config><x xmlns=\"urn:x\">a&lt;&#x41;&#66;<![CDATA[<b>]]></x></config></edit-config>"), Verdict::kPass},
          {"a comment and an instruction inside", rpc("<!-- c --><?pi data?><get/>"), Verdict::kPass},
          {"UTF-8 text", rpc("<get><filter><x xmlns=\"urn:x\">\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</x></filter></get>"), Verdict::kPass},
          {"xml:lang and a prefixed attribute", rpc("<get xml:lang=\"en\"><f xmlns:p=\"urn:p\" p:a=\"1\"/></get>"), Verdict::kPass},
          {"a default namespace undeclared below", rpc("<get><x xmlns=\"\"/></get>"), Verdict::kPass},
          {"an rpc without message-id", rpc("<get/>", ""), Verdict::kMissingMessageId},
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
          {"an overlong UTF-8 form", rpc("<get>\xc0\xbc</get>"), Verdict::kMalformed},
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
          {"an encoding other than UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + rpc("<get/>"), Verdict::kMalformed},
          {"an undeclared prefix", "<nc:rpc message-id=\"1\"><nc:get/></nc:rpc>", Verdict::kMalformed},
          {"an attribute given twice", rpc("<get a=\"1\" a=\"2\"/>"), Verdict::kMalformed},
          {"'<' in an attribute", rpc("<get a=\"<\"/>"), Verdict::kMalformed},
          {"']]>' in text", rpc("<get>]]></get>"), Verdict::kMalformed},
          {"'--' in a comment", rpc("<!-- a -- b --><get/>"), Verdict::kMalformed},
          {"a comment without its end", rpc("<get/>") + "<!--", Verdict::kMalformed},
          {"a name that is no identifier", rpc("<1get/>"), Verdict::kMalformed},
          {"a UTF-8 byte order mark", "\xef\xbb\xbf" + rpc("<get/>"), Verdict::kMalformed},
          {"a second hello", std::string("<hello xmlns=\"") + kBase + "\"/>", Verdict::kUnexpected},
          {"a root other than rpc", std::string("<get xmlns=\"") + kBase + "\"/>", Verdict::kUnexpected},
          {"an rpc of another namespace", "<rpc message-id=\"1\" xmlns=\"urn:x\"><get/></rpc>", Verdict::kUnexpected},
          {"an rpc without namespace", "<rpc message-id=\"1\"><get/></rpc>", Verdict::kUnexpected},
          {"text in the rpc", rpc("text"), Verdict::kUnexpected},
          {"CDATA in the rpc", rpc("<![CDATA[x]]><get/>"), Verdict::kUnexpected},
          {"65 comments", rpc(comments + "<get/>"), Verdict::kTooBig},
          {"a comment of more than 16 KiB", rpc("<!--" + std::string(16400, 'c') + "--><get/>"), Verdict::kTooBig},
          {"more than 1 MiB of CDATA", rpc("<get>" + cdata + "</get>"), Verdict::kTooBig},
          {"65 elements deep", rpc(deep), Verdict::kTooBig},
      },
      false);
  expectVerdicts({{"an rpc in place of the hello", rpc("<get/>"), Verdict::kUnexpected},
                  {"a hello that is only a comment", "<!-- hello -->", Verdict::kMalformed}},
                 true);
}

// A message cut short by the size limit still names the id of its reply.
TEST(NcFraming, TheMessageIdOfAMessageCutShortIsRead) {
  MessageCheck check = NetConf::checkMessage(rpc("<get>").substr(0, 60), NetConf::MessageLimits{}, false);
  EXPECT_EQ(check.messageId, "1");
  EXPECT_EQ(static_cast<int>(check.verdict), static_cast<int>(Verdict::kMalformed));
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
      },
      true);
}

}  // namespace
