// What mgmtagent serves and takes, as a management station meets it over SSH: every reply
// read by lxml (a raw NETCONF session over paramiko, and ncclient), the datastore a real
// redis-server written behind the agent's back as another program would. A stored text XML
// cannot carry, list keys as long as the models allow, a configuration read back written back
// in one edit, carriage returns, message-ids and character references read as a parser reads.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NcTestHarness.h"
#include "application/remoteManagement/netconf/NcEditors.h"
#include "framework/distributeddata/DataDistribution.h"
#include "tests/support/TestSupport.h"

namespace {

using nctest::client;
using nctest::editStep;
using nctest::enb;
using nctest::getStep;
using nctest::internal;
using nctest::objectExists;
using nctest::ok;
using nctest::redisCommand;
using nctest::snapshot;
using nctest::steps;
using nctest::stored;

auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
auto* const kAgent = nctest::addAgentEnvironment();

constexpr const char* kBase = R"(xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\")";
constexpr const char* kEnbNs = "http://www.orvanta.com/ns/yang/orvanta-enb";
constexpr const char* kInternalNs = "http://www.orvanta.com/ns/yang/orvanta-enb-internal";

// The text of the JSON string that begins at `at` (after its opening quote), unescaped
// (\uXXXX as UTF-8, surrogate pairs included).
std::string jsonString(std::string const& out, std::size_t at) {
  std::string text;
  auto put = [&text](std::uint32_t c) {
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = at; i < out.size() && out[i] != '"'; ++i) {
    if (out[i] != '\\' || i + 1 >= out.size()) {
      text += out[i];
      continue;
    }
    char e = out[++i];
    if (e == 'u' && i + 4 < out.size()) {
      std::uint32_t c = static_cast<std::uint32_t>(std::stoul(out.substr(i + 1, 4), nullptr, 16));
      i += 4;
      if (c >= 0xD800 && c < 0xDC00 && out.compare(i + 1, 2, "\\u") == 0) {
        std::uint32_t low = static_cast<std::uint32_t>(std::stoul(out.substr(i + 3, 4), nullptr, 16));
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 6;
      }
      put(c);
    } else {
      text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
    }
  }
  return text;
}

// Every value of the JSON string field `name` in the client's output, in order.
std::vector<std::string> jsonFields(std::string const& out, std::string const& name) {
  std::vector<std::string> values;
  const std::string key = "\"" + name + "\": \"";
  for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + 1)) {
    values.push_back(jsonString(out, at + key.size()));
  }
  return values;
}

// The replies of a raw session of `requests` requests, the hello first, once lxml read each reply
// as one well-formed document; none (and the test failed) when it did not, or some are missing.
std::vector<std::string> wellFormedReplies(std::string const& out, std::size_t requests) {
  const std::vector<std::string> wellformed = jsonFields(out, "wellformed");
  EXPECT_EQ(wellformed.size(), requests) << out.substr(0, 2000);
  for (std::string const& w : wellformed) EXPECT_EQ(w, "") << out.substr(0, 2000);
  std::vector<std::string> replies = jsonFields(out, "xml");
  if (wellformed.size() != requests || replies.size() != requests + 1) return {};
  return replies;
}

// `text` as the inside of a JSON string.
std::string jsonEscaped(std::string const& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return out;
}

// One raw base:1.0 session of the messages (each an <rpc> body, JSON-escaped); its results
// (the hello first).
std::string rawSession(std::vector<std::string> const& messages) {
  std::string list;
  for (std::string const& m : messages) list += std::string(list.empty() ? "" : ",") + "\"" + m + "\"";
  return client(R"([{"op":"raw-session","messages":[)" + list + "]}]");
}

std::string rpc(const char* id, std::string const& body) {
  return std::string(R"(<rpc message-id=\")") + id + R"(\" )" + kBase + ">" + body + "</rpc>";
}
std::string rawEdit(const char* id, std::string const& body) {
  return rpc(id, "<edit-config><target><running/></target><config>" + body + "</config></edit-config>");
}
std::string rawEnb(std::string const& body) { return std::string(R"(<enb xmlns=\")") + kEnbNs + R"(\">)" + body + "</enb>"; }

// The datastore's entity key of the object at `path` (as the agent's instance keeps it).
std::string entityOf(std::string const& path) { return redisCommand({"HGET", std::string(nctest::kInstance) + "::" + path, path}); }

// A stored text that XML 1.0 cannot carry (a control character, bytes that are no UTF-8),
// (U+FFFE and U+FFFF, valid UTF-8, among them),
// written by another program, never makes a reply unreadable: the filtered get, the whole
// <get/> and <get-config> are each one XML document lxml reads, the leaf served with U+FFFD
// for each such character and the rest of the reply as stored; the log names the leaf.
TEST(MgmtAgentContent, AStoredTextXmlCannotCarryIsServedWithReplacementCharacters) {
  ASSERT_TRUE(ok(client(steps({editStep(enb("<enb-name>cellone</enb-name><hardware><user-description>ab</user-description>"
                                            "<model-name>m1</model-name></hardware>"))}))));
  const std::string enbKey = entityOf("/enb"), hardwareKey = entityOf("/enb/hardware");
  ASSERT_FALSE(enbKey.empty());
  ASSERT_FALSE(hardwareKey.empty());
  ASSERT_EQ(redisCommand({"HSET", enbKey, "enb-name", std::string("cell\x01one")}), "");
  ASSERT_EQ(redisCommand({"HSET", hardwareKey, "user-description", std::string("a\xff\xc3(b\x1b")}), "");
  ASSERT_EQ(redisCommand({"HSET", hardwareKey, "model-name", std::string("m\xEF\xBF\xBE" "1\xEF\xBF\xBF")}), "");
  const std::size_t logAt = nctest::agentLog().size();
  const std::string out = rawSession(
      {rpc("1", "<get><filter type=\\\"subtree\\\">" + rawEnb("<enb-name/>") + "</filter></get>"), rpc("2", "<get/>"),
       rpc("3", "<get-config><source><running/></source></get-config>")});
  const std::vector<std::string> replies = wellFormedReplies(out, 3);
  ASSERT_FALSE(replies.empty());
  for (std::size_t i = 1; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(replies[i].find("<enb-name>cell\xEF\xBF\xBDone</enb-name>"), std::string::npos) << replies[i].substr(0, 2000);
    if (i == 1) continue;
    EXPECT_NE(replies[i].find("<user-description>a\xEF\xBF\xBD\xEF\xBF\xBD(b\xEF\xBF\xBD</user-description>"), std::string::npos)
        << replies[i].substr(0, 4000);
    EXPECT_NE(replies[i].find("<model-name>m\xEF\xBF\xBD" "1\xEF\xBF\xBD</model-name>"), std::string::npos)
        << replies[i].substr(0, 4000);
  }
  const std::string log = nctest::agentLog().substr(logAt);
  EXPECT_NE(log.find("enb-name with 1 stored character(s) XML cannot carry as U+FFFD"), std::string::npos) << log.substr(0, 3000);
  EXPECT_NE(log.find("user-description with 3 stored character(s) XML cannot carry as U+FFFD"), std::string::npos)
      << log.substr(0, 3000);
  EXPECT_NE(log.find("model-name with 2 stored character(s) XML cannot carry as U+FFFD"), std::string::npos)
      << log.substr(0, 3000);
  EXPECT_EQ(log.find("cell\x01one"), std::string::npos);
  ASSERT_EQ(redisCommand({"HSET", enbKey, "enb-name", "cellone"}), "");
}

// A list key XML cannot carry, written by another program (the entry's path in every place
// the datastore keeps it, and its key field), is served with U+FFFD in every reply, each one
// XML lxml reads; the key read names another entry (its delete is data-missing, its merge or
// create refused: it would be a second entry served as the first), and the stored entry goes
// with a replace of its list, which may write the key read.
TEST(MgmtAgentContent, AListKeyXmlCannotCarryIsServedWithReplacementCharactersAndGoesWithItsList) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list><acs><url>http://k-1</url></acs></acs-list>"))}))));
  const std::string list = std::string(nctest::kInstance) + "::/enb-internal/acs-list/acs";
  const std::string was = "/enb-internal/acs-list/acs[url='http://k-1']", odd = "/enb-internal/acs-list/acs[url='k\x01']";
  const std::string entity = redisCommand({"HGET", list, was});
  ASSERT_FALSE(entity.empty());
  const std::string children = redisCommand({"KEYS", std::string(nctest::kInstance) + "::acs-list##*::CHILDLIST"});
  ASSERT_FALSE(children.empty());
  const std::string childList = children.substr(0, children.find('\n'));
  for (auto const& command : std::vector<std::vector<std::string>>{
           {"HDEL", list, was}, {"HSET", list, odd, entity}, {"LREM", list + "::LIST", "0", entity + "@XPATH=" + was},
           {"RPUSH", list + "::LIST", entity + "@XPATH=" + odd}, {"LREM", childList, "0", was}, {"RPUSH", childList, odd},
           {"HSET", entity, "url", "k\x01"}}) {
    (void)redisCommand(command);
  }
  const std::string acsList = std::string(R"(<enb-internal xmlns=\")") + kInternalNs + R"(\"><acs-list/></enb-internal>)";
  const std::string out = rawSession({rpc("1", "<get><filter type=\\\"subtree\\\">" + acsList + "</filter></get>"),
                                      rpc("2", "<get-config><source><running/></source></get-config>")});
  const std::vector<std::string> replies = wellFormedReplies(out, 2);
  ASSERT_FALSE(replies.empty());
  for (std::size_t i = 1; i < replies.size(); ++i) {
    EXPECT_NE(replies[i].find("<acs><url>k\xEF\xBF\xBD</url></acs>"), std::string::npos) << replies[i].substr(0, 2000);
  }
  // A merge or create of the key as served would store a second entry, served as one with the
  // first: refused, naming the key, and nothing written.
  const auto before = snapshot();
  const std::string twins = client(steps(
      {editStep(internal("<acs-list><acs><url>k\xEF\xBF\xBD</url></acs></acs-list>")),
       editStep(internal("<acs-list><acs nc:operation=\\\"create\\\"><url>k\xEF\xBF\xBD</url></acs></acs-list>"))}));
  const std::string served = "/enb-internal/acs-list/acs[url='k\xEF\xBF\xBD']";
  const std::string refusal = "a stored entry whose key holds characters XML cannot carry is served as " + served +
                              ": it cannot be written beside it (remove or replace its list to rewrite it)";
  EXPECT_EQ(jsonFields(twins, "error"), std::vector<std::string>(2, refusal)) << twins;
  EXPECT_EQ(jsonFields(twins, "tag"), std::vector<std::string>(2, "operation-failed")) << twins;
  EXPECT_EQ(jsonFields(twins, "path"),
            std::vector<std::string>(2, "/orvanta-enb-internal:enb-internal/acs-list/acs[url='k\xEF\xBF\xBD']"))
      << twins;
  EXPECT_TRUE(snapshot() == before);
  std::string edits = client(steps({editStep(internal("<acs-list><acs nc:operation=\\\"delete\\\"><url>k\xEF\xBF\xBD</url></acs>"
                                                      "</acs-list>")),
                                    editStep(internal("<acs-list nc:operation=\\\"replace\\\"><acs><url>k\xEF\xBF\xBD</url></acs>"
                                                      "</acs-list>"))}));
  // The list written back as read (a replace) takes the stored entry: the key read is stored.
  EXPECT_EQ(jsonFields(edits, "tag"), (std::vector<std::string>{"data-missing"})) << edits;
  EXPECT_NE(edits.find("<ok/>"), std::string::npos) << edits;
  EXPECT_EQ(redisCommand({"HGETALL", entity}), "") << "the stored entry goes with its list";
  EXPECT_EQ(redisCommand({"HKEYS", list}), served + "\n");
  EXPECT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"replace\\\"><acs><url>http://k-2</url></acs>"
                                                 "</acs-list>"))}))));
  EXPECT_EQ(redisCommand({"HKEYS", list}), "/enb-internal/acs-list/acs[url='http://k-2']\n");
  EXPECT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
}

// A filter naming a list entry by a key that holds a quote selects nothing (the datastore keeps
// no such key: an edit of one is refused): the reply is data without the entry, not an error,
// and a filter beside it is served.
TEST(MgmtAgentContent, AFilterKeyHoldingAQuoteSelectsNothing) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list><acs><url>http://q-1</url></acs></acs-list>"))}))));
  const auto acs = [](const std::string& url) {
    return std::string(R"(<enb-internal xmlns=\")") + kInternalNs + R"(\"><acs-list><acs><url>)" + url +
           "</url></acs></acs-list></enb-internal>";
  };
  const std::string out = rawSession({rpc("1", "<get><filter type=\\\"subtree\\\">" + acs("a&apos;b") + "</filter></get>"),
                                      rpc("2", "<get><filter type=\\\"subtree\\\">" + acs("http://q-1") + "</filter></get>")});
  const std::vector<std::string> replies = wellFormedReplies(out, 2);
  ASSERT_EQ(replies.size(), 3u) << out.substr(0, 3000);
  EXPECT_EQ(replies[1].find("rpc-error"), std::string::npos) << replies[1];
  EXPECT_NE(replies[1].find("data"), std::string::npos) << replies[1];
  EXPECT_EQ(replies[1].find("<acs>"), std::string::npos) << replies[1];
  EXPECT_NE(replies[2].find("<url>http://q-1</url>"), std::string::npos) << replies[2];
  EXPECT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
}

// A record another program left unreadable as fields (a value holding a NUL byte, a text
// over the datastore's 51,200 bytes, another Redis type under its key) costs only its own
// leaves: get, get-config and a filter naming it are each one XML document of data (the
// root's own record among them, whose failure cost the whole answer), the other records
// served as stored, its children too; the log names the record.
TEST(MgmtAgentContent, ARecordTheDatastoreCannotReadCostsOnlyItsOwnLeaves) {
  ASSERT_TRUE(ok(client(steps({editStep(enb("<enb-name>cellone</enb-name><hardware><user-description>ab</user-description>"
                                            "<model-name>m1</model-name></hardware>")),
                               editStep(internal("<platform><number-of-sectors>3</number-of-sectors></platform>"))}))));
  struct Spoil {
    const char* path;
    const char* named;                                // the record's path as the log names it
    std::vector<std::vector<std::string>> commands;  // {KEY} stands for the record's key
    const char* gone;                                 // a leaf of the record, no longer served
    std::string filter;                               // a filter naming the record
    const char* kept;                                 // a leaf of another record, still served
  };
  const std::string platform = std::string(R"(<enb-internal xmlns=\")") + kInternalNs + R"(\"><platform/></enb-internal>)";
  const Spoil spoils[] = {
      {"/enb", "/orvanta-enb:enb", {{"HSET", "{KEY}", "enb-name", std::string("cell\0one", 8)}}, "<enb-name>", rawEnb("<enb-name/>"),
       "<model-name>m1</model-name>"},
      {"/enb/hardware", "/orvanta-enb:enb/hardware", {{"HSET", "{KEY}", "user-description", std::string(51201, 'x')}}, "<model-name>", rawEnb("<hardware/>"),
       "<enb-name>cellone</enb-name>"},
      {"/enb-internal/platform", "/orvanta-enb-internal:enb-internal/platform", {{"DEL", "{KEY}"}, {"RPUSH", "{KEY}", "number-of-sectors", "3"}}, "<number-of-sectors>", platform,
       "<model-name>m1</model-name>"},
  };
  for (Spoil const& spoil : spoils) {
    SCOPED_TRACE(spoil.path);
    const std::string key = entityOf(spoil.path);
    ASSERT_FALSE(key.empty());
    const std::string kept = redisCommand({"DUMP", key});
    for (auto command : spoil.commands) {
      for (std::string& word : command) word = word == "{KEY}" ? key : word;
      (void)redisCommand(command);
    }
    const std::size_t logAt = nctest::agentLog().size();
    const std::string out = rawSession({rpc("1", "<get/>"), rpc("2", "<get-config><source><running/></source></get-config>"),
                                        rpc("3", "<get-config><source><running/></source><filter type=\\\"subtree\\\">" +
                                                     spoil.filter + "</filter></get-config>")});
    const std::vector<std::string> replies = wellFormedReplies(out, 3);
    ASSERT_FALSE(replies.empty());
    for (std::size_t i = 1; i < replies.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(replies[i].find("<rpc-error>"), std::string::npos) << replies[i].substr(0, 2000);
      EXPECT_NE(replies[i].find("<data"), std::string::npos) << replies[i].substr(0, 2000);
      EXPECT_EQ(replies[i].find(spoil.gone), std::string::npos) << replies[i].substr(0, 2000);
      if (i != 3) {
        EXPECT_NE(replies[i].find(spoil.kept), std::string::npos) << replies[i].substr(0, 2000);
      }
    }
    const std::string log = nctest::agentLog().substr(logAt);
    EXPECT_NE(log.find(std::string("Skipping the stored record of ") + spoil.named +
                       ": the datastore cannot read its fields"),
              std::string::npos)
        << log.substr(0, 3000);
    (void)redisCommand({"RESTORE", key, "0", kept, "REPLACE"});
  }
  EXPECT_EQ(stored("/enb", "enb-name"), "cellone");
  EXPECT_EQ(stored("/enb/hardware", "model-name"), "m1");
  EXPECT_EQ(stored("/enb-internal/platform", "number-of-sectors"), "3");
}

// A structural key another program damaged (a record's child list or a path map of another
// Redis type, or gone) costs no whole answer and hides nothing silently: a child list that
// cannot be read or is gone leaves the children found by their paths (as an edit finds them),
// served with a warning naming the record; a path map that cannot be read leaves out the
// subtree it finds, named, and the rest is served.
TEST(MgmtAgentContent, ADamagedStructureIsServedAroundAndNamed) {
  ASSERT_TRUE(ok(client(steps({editStep(enb("<enb-name>cellone</enb-name><cu-cell-list><cell><local-cell-id>56</local-cell-id>"
                                            "<tracking-area-code>7</tracking-area-code></cell></cu-cell-list>")),
                               editStep(internal("<platform><number-of-sectors>3</number-of-sectors></platform>"))}))));
  const std::string enbChildren = entityOf("/enb") + "::CHILDLIST";
  const std::string cellPaths = std::string(nctest::kInstance) + "::/enb/cu-cell-list/cell";
  const std::string internalPaths = std::string(nctest::kInstance) + "::/enb-internal";
  struct Damage {
    const char* name;
    std::string key;                          // the structural key damaged
    std::vector<std::string> command;         // what another program did to it
    bool cellServed;                          // cell 56 still served
    bool internalServed;                      // /enb-internal still served
    std::string line;                         // the warning naming what is damaged
  };
  const Damage damages[] = {
      {"the root's child list of another type", enbChildren, {"SET", enbChildren, "x"}, true, true,
       " stored children of /orvanta-enb:enb found by their paths: the datastore cannot read its child list"},
      {"the root's child list gone", enbChildren, {"DEL", enbChildren}, true, true,
       " stored children of /orvanta-enb:enb found by their paths: the datastore holds no entry of them in its "
       "child list"},
      {"the cells' path map of another type", cellPaths, {"SET", cellPaths, "x"}, false, true,
       "Skipping the stored subtree of /orvanta-enb:enb/cu-cell-list/cell[local-cell-id='56']: the datastore cannot "
       "read its path map (WRONGTYPE"},
      {"the internal root's path map of another type", internalPaths, {"SET", internalPaths, "x"}, true, false,
       "Skipping the stored subtree of /orvanta-enb-internal:enb-internal: the datastore cannot read its path map "
       "(WRONGTYPE"},
  };
  for (Damage const& damage : damages) {
    SCOPED_TRACE(damage.name);
    const std::string kept = redisCommand({"DUMP", damage.key});
    ASSERT_FALSE(kept.empty());
    ASSERT_EQ(redisCommand({"DEL", damage.key}), "");
    if (damage.command[0] != "DEL") (void)redisCommand(damage.command);
    const std::size_t logAt = nctest::agentLog().size();
    const std::string out =
        rawSession({rpc("1", "<get/>"), rpc("2", "<get-config><source><running/></source></get-config>")});
    const std::vector<std::string> replies = wellFormedReplies(out, 2);
    ASSERT_FALSE(replies.empty());
    for (std::size_t i = 1; i < replies.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(replies[i].find("<rpc-error>"), std::string::npos) << replies[i].substr(0, 2000);
      EXPECT_NE(replies[i].find("<enb-name>cellone</enb-name>"), std::string::npos) << replies[i].substr(0, 2000);
      EXPECT_EQ(replies[i].find("<tracking-area-code>7</tracking-area-code>") != std::string::npos, damage.cellServed)
          << replies[i].substr(0, 2000);
      EXPECT_EQ(replies[i].find("<number-of-sectors>3</number-of-sectors>") != std::string::npos, damage.internalServed)
          << replies[i].substr(0, 2000);
    }
    const std::string log = nctest::agentLog().substr(logAt);
    EXPECT_NE(log.find(damage.line), std::string::npos) << log.substr(0, 3000);
    (void)redisCommand({"RESTORE", damage.key, "0", kept, "REPLACE"});
  }
  EXPECT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>56"
                                            "</local-cell-id></cell></cu-cell-list>"))}))));
}

// How many times `part` occurs in `text`.
std::size_t occurrences(std::string const& text, std::string const& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A subtree whose path map another program overwrote with another Redis type is left out
// whole, nothing below it read (a spoiled record below would be named) or served, with one
// warning however often it is read; the rest of the answer is served.
TEST(MgmtAgentContent, ASubtreeWhosePathMapIsOfAnotherTypeIsLeftOutWithOneWarning) {
  ASSERT_TRUE(ok(client(steps({editStep(enb("<enb-name>cellone</enb-name><cu-cell-list><cell><local-cell-id>57</local-cell-id>"
                                            "<tracking-area-code>7</tracking-area-code><cell-access><max-ues-served>31"
                                            "</max-ues-served></cell-access></cell></cu-cell-list>"))}))));
  const std::string cellPaths = std::string(nctest::kInstance) + "::/enb/cu-cell-list/cell";
  const std::string kept = redisCommand({"DUMP", cellPaths});
  ASSERT_FALSE(kept.empty());
  // The record below, spoiled too: a read of it would be named in the log.
  const std::string access = redisCommand({"HGET", std::string(nctest::kInstance) + "::/enb/cu-cell-list/cell/cell-access",
                                            "/enb/cu-cell-list/cell[local-cell-id='57']/cell-access"});
  ASSERT_FALSE(access.empty());
  const std::string accessKept = redisCommand({"DUMP", access});
  ASSERT_EQ(redisCommand({"DEL", access}), "");
  (void)redisCommand({"RPUSH", access, "max-ues-served", "31"});
  ASSERT_EQ(redisCommand({"DEL", cellPaths}), "");
  (void)redisCommand({"SET", cellPaths, "x"});
  const std::size_t logAt = nctest::agentLog().size();
  const std::string out = rawSession({rpc("1", "<get/>"), rpc("2", "<get-config><source><running/></source></get-config>"),
                                      rpc("3", "<get/>")});
  const std::vector<std::string> replies = wellFormedReplies(out, 3);
  ASSERT_FALSE(replies.empty());
  for (std::size_t i = 1; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(replies[i].find("<enb-name>cellone</enb-name>"), std::string::npos) << replies[i].substr(0, 2000);
    EXPECT_EQ(replies[i].find("<tracking-area-code>7<"), std::string::npos) << replies[i].substr(0, 2000);
    EXPECT_EQ(replies[i].find("<max-ues-served>31<"), std::string::npos) << replies[i].substr(0, 2000);
  }
  const std::string log = nctest::agentLog().substr(logAt);
  EXPECT_EQ(occurrences(log, "Skipping the stored subtree of /orvanta-enb:enb/cu-cell-list/cell[local-cell-id='57']"), 1u)
      << log.substr(0, 3000);
  EXPECT_EQ(log.find("cell-access"), std::string::npos) << "nothing below the subtree is read\n" << log.substr(0, 3000);
  (void)redisCommand({"RESTORE", cellPaths, "0", kept, "REPLACE"});
  (void)redisCommand({"RESTORE", access, "0", accessKept, "REPLACE"});
  EXPECT_TRUE(ok(client(steps({editStep(enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>57"
                                            "</local-cell-id></cell></cu-cell-list>"))}))));
}

// A record whose child list cannot be read, whose child container holds a container of its
// own, is served with every grandchild leaf once (the children found by their paths, theirs
// through their own child lists).
TEST(MgmtAgentContent, ARecordWhoseChildListIsUnreadableServesEachGrandchildOnce) {
  ASSERT_TRUE(ok(client(steps({editStep(enb("<bearer-configs><srb1><priority>3</priority><rlc-config><rlc-mode>am</rlc-mode>"
                                            "<am><t-poll-retransmit>45</t-poll-retransmit></am></rlc-config></srb1>"
                                            "</bearer-configs>"))}))));
  const std::string children = entityOf("/enb/bearer-configs/srb1") + "::CHILDLIST";
  const std::string kept = redisCommand({"DUMP", children});
  ASSERT_FALSE(kept.empty());
  ASSERT_EQ(redisCommand({"DEL", children}), "");
  (void)redisCommand({"SET", children, "x"});
  const std::string filter = rawEnb("<bearer-configs><srb1/></bearer-configs>");
  const std::string out = rawSession({rpc("1", "<get><filter type=\\\"subtree\\\">" + filter + "</filter></get>"), rpc("2", "<get/>")});
  const std::vector<std::string> replies = wellFormedReplies(out, 2);
  ASSERT_FALSE(replies.empty());
  for (std::size_t i = 1; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string srb1 = replies[i].substr(replies[i].find("<srb1>"), replies[i].find("</srb1>") - replies[i].find("<srb1>"));
    EXPECT_EQ(occurrences(srb1, "<priority>3</priority>"), 1u) << srb1;
    EXPECT_EQ(occurrences(srb1, "<rlc-mode>am</rlc-mode>"), 1u) << srb1;
    EXPECT_EQ(occurrences(srb1, "<t-poll-retransmit>45</t-poll-retransmit>"), 1u) << srb1;
  }
  (void)redisCommand({"RESTORE", children, "0", kept, "REPLACE"});
}

// The mask of a secret sent into a record whose fields cannot be read is refused naming the
// record: what the mask keeps is not known there. Nothing is written.
TEST(MgmtAgentContent, TheMaskOfASecretIntoAnUnreadableRecordIsRefused) {
  ASSERT_TRUE(ok(client(steps({editStep(enb("<performance-management-3gpp><user-name>op</user-name><max-files>3</max-files>"
                                            "</performance-management-3gpp>"))}))));
  const std::string key = entityOf("/enb/performance-management-3gpp");
  ASSERT_FALSE(key.empty());
  ASSERT_EQ(redisCommand({"HSET", key, "upload-url", std::string("a\0b", 3)}), "");
  const auto before = snapshot();
  const std::string out = client(steps({editStep(enb("<performance-management-3gpp><user-name>********</user-name>"
                                                     "</performance-management-3gpp>"))}));
  EXPECT_EQ(jsonFields(out, "error"), (std::vector<std::string>{"cannot read /enb/performance-management-3gpp"})) << out;
  EXPECT_EQ(jsonFields(out, "path"), (std::vector<std::string>{"/orvanta-enb:enb/performance-management-3gpp"})) << out;
  EXPECT_TRUE(snapshot() == before);
  (void)redisCommand({"HDEL", key, "upload-url"});
}

// Beside a stored entry whose key holds bytes XML cannot carry (served with U+FFFD), an entry
// whose key is literally that served text, stored too, is edited as any stored entry: its
// merge and its delete are carried out, the other entry kept.
TEST(MgmtAgentContent, AnEntryKeyedByAnotherEntrysServedTextCanBeEdited) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
  const std::string served = "/enb-internal/acs-list/acs[url='t\xEF\xBF\xBD']";
  const std::string odd = "/enb-internal/acs-list/acs[url='t\x01']";
  auto& dd = DistributedData::DataDistributionInterface::get();
  DistributedData::DDconnection* conn = dd.openConnection();
  char ns[37] = "nctest";
  for (auto const& entry : {std::make_pair(odd, std::string("t\x01")), std::make_pair(served, std::string("t\xEF\xBF\xBD"))}) {
    GBL::KeyValueSet fields(1);
    ASSERT_EQ(fields.bindString("url", entry.second.c_str()), GBL::RESULT_SUCCESS);
    ASSERT_EQ(dd.storeObject(*conn, ns, entry.first.c_str(), fields), GBL::RESULT_SUCCESS);
  }
  (void)dd.releaseConnection(conn);
  const std::string out = client(steps({editStep(internal("<acs-list><acs><url>t\xEF\xBF\xBD</url></acs></acs-list>")),
                                        editStep(internal("<acs-list><acs nc:operation=\\\"delete\\\"><url>t\xEF\xBF\xBD</url>"
                                                          "</acs></acs-list>"))}));
  EXPECT_EQ(occurrences(out, "<ok/>"), 2u) << out;
  EXPECT_FALSE(objectExists(served.c_str())) << out;
  EXPECT_EQ(stored(odd.c_str(), "url"), "t\x01") << out;
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
}

// An edit that must read such a record (a replace of it, or of the root holding it; of
// another Redis type, any edit of it) is refused naming it in error-path, and writes nothing;
// one that need not (a merge of its leaves, its delete) is carried out. A NUL byte and a
// text over 51,200 bytes are read alike, by gets and edits.
TEST(MgmtAgentContent, AnEditThatMustReadAnUnreadableRecordNamesIt) {
  const std::string hardware = "<hardware><user-description>ab</user-description><model-name>m1</model-name></hardware>";
  struct Damage {
    const char* name;
    std::string text;  // stored as the record's user-description
  };
  const Damage damages[] = {{"a NUL byte", std::string("a\0b", 3)}, {"a text over 51,200 bytes", std::string(51201, 'x')}};
  for (Damage const& damage : damages) {
    SCOPED_TRACE(damage.name);
    ASSERT_TRUE(ok(client(steps({editStep(enb("<enb-name>cellone</enb-name>" + hardware))}))));
    std::string key = entityOf("/enb/hardware");
    ASSERT_FALSE(key.empty());
    ASSERT_EQ(redisCommand({"HSET", key, "user-description", damage.text}), "");
    const auto before = snapshot();
    const std::string out =
        client(steps({editStep(enb("<hardware nc:operation=\\\"replace\\\"><model-name>m2</model-name></hardware>")),
                      editStep(enb("<enb-name>celltwo</enb-name>"), "replace")}));
    EXPECT_EQ(jsonFields(out, "error"), (std::vector<std::string>{"cannot read /enb/hardware", "cannot read /enb/hardware"})) << out;
    EXPECT_EQ(jsonFields(out, "path"), (std::vector<std::string>{"/orvanta-enb:enb/hardware", "/orvanta-enb:enb/hardware"})) << out;
    EXPECT_EQ(jsonFields(out, "tag"), (std::vector<std::string>{"operation-failed", "operation-failed"})) << out;
    EXPECT_TRUE(snapshot() == before);
    // The get leaves the record's leaves out; a merge of one of them stores it beside the
    // damaged text, and a delete takes the record whole.
    const std::string got = client(R"([{"op":"get-config"}])");
    EXPECT_EQ(got.find("<model-name>"), std::string::npos) << got.substr(0, 2000);
    EXPECT_NE(got.find("<enb-name>cellone</enb-name>"), std::string::npos) << got.substr(0, 2000);
    const std::string merged = client(steps({editStep(enb("<hardware><model-name>m2</model-name></hardware>"))}));
    EXPECT_TRUE(ok(merged)) << merged;
    EXPECT_EQ(redisCommand({"HGET", key, "model-name"}), "m2");
    EXPECT_EQ(redisCommand({"HGET", key, "user-description"}), damage.text);
    const std::string deleted = client(steps({editStep(enb("<hardware nc:operation=\\\"delete\\\"/>"))}));
    EXPECT_TRUE(ok(deleted)) << deleted;
    EXPECT_FALSE(objectExists("/enb/hardware"));
  }
  ASSERT_TRUE(ok(client(steps({editStep(enb(hardware))}))));
  const std::string key = entityOf("/enb/hardware");
  ASSERT_FALSE(key.empty());
  // Another Redis type under the record: every edit of it is refused, naming it.
  ASSERT_EQ(redisCommand({"DEL", key}), "");
  (void)redisCommand({"RPUSH", key, "model-name", "m1"});
  const auto spoiled = snapshot();
  const std::string typed = client(steps({editStep(enb("<hardware><model-name>m2</model-name></hardware>")),
                                          editStep(enb("<hardware nc:operation=\\\"delete\\\"/>"))}));
  EXPECT_EQ(jsonFields(typed, "path"), (std::vector<std::string>{"/orvanta-enb:enb/hardware", "/orvanta-enb:enb/hardware"}))
      << typed;
  EXPECT_EQ(jsonFields(typed, "tag"), (std::vector<std::string>{"operation-failed", "operation-failed"})) << typed;
  EXPECT_TRUE(snapshot() == spoiled);
  (void)redisCommand({"DEL", key});
  ASSERT_EQ(redisCommand({"HSET", key, "user-description", "ab", "model-name", "m1"}), "");
}

// No edit stores a character XML cannot carry: a control character written raw or as a
// reference (decimal, hexadecimal, one that wraps round 32 bits to U+0001 or 'A') is refused
// before the library reads it, the stored value unchanged.
TEST(MgmtAgentContent, NoEditStoresACharacterXmlCannotCarry) {
  ASSERT_TRUE(ok(client(steps({editStep(enb("<enb-name>kept</enb-name>"))}))));
  const char* const values[] = {"a&#1;b", "a&#x1;b", "a\\u0001b", "a&#4294967297;b", "a&#x100000041;b", "a&#x1b;b",
                                "a&#00000000000000000000001;b", "a&#xFFFE;b"};
  std::vector<std::string> messages;
  for (const char* v : values) messages.push_back(rawEdit("9", rawEnb(std::string("<enb-name>") + v + "</enb-name>")));
  const std::string out = rawSession(messages);
  const std::vector<std::string> replies = wellFormedReplies(out, std::size(values));
  ASSERT_FALSE(replies.empty());
  for (std::size_t i = 1; i < replies.size(); ++i) {
    EXPECT_NE(replies[i].find("<rpc-error>"), std::string::npos) << values[i - 1] << "\n" << replies[i];
  }
  EXPECT_EQ(stored("/enb", "enb-name"), "kept");
}

// Every url the cell's records can read (at most 64 bytes: they read it into 65) is created,
// served by get and get-config and deleted; a longer one is refused before anything is
// stored: 65 characters by the model, 33 characters of 2 bytes (66 bytes) with a text naming
// the records' bound and the entry's path.
TEST(MgmtAgentContent, EveryAcsUrlTheRecordsReadIsServedAndDeletedALongerOneIsRefused) {
  auto url = [](std::size_t length) {
    std::string u = "http://a/" + std::to_string(length) + "/";
    return u + std::string(length - u.size(), 'p');
  };
  const std::vector<std::size_t> lengths = {12, 63, 64};
  std::string entries, deletes;
  for (std::size_t n : lengths) {
    entries += "<acs><url>" + url(n) + "</url></acs>";
    deletes += "<acs nc:operation=\\\"delete\\\"><url>" + url(n) + "</url></acs>";
  }
  std::string out = client(steps({editStep(internal("<acs-list>" + entries + "</acs-list>")),
                                  getStep(internal("<acs-list/>"), true), getStep(internal("<acs-list/>"))}));
  ASSERT_TRUE(ok(out)) << out.substr(0, 2000);
  const std::vector<std::string> inner = jsonFields(out, "inner");
  ASSERT_EQ(inner.size(), 2u) << out.substr(0, 2000);
  for (std::size_t n : lengths) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(objectExists(("/enb-internal/acs-list/acs[url='" + url(n) + "']").c_str()));
    EXPECT_NE(inner[0].find("<url>" + url(n) + "</url>"), std::string::npos) << inner[0].substr(0, 2000);
    EXPECT_NE(inner[1].find("<url>" + url(n) + "</url>"), std::string::npos) << inner[1].substr(0, 2000);
  }
  out = client(steps({editStep(internal("<acs-list>" + deletes + "</acs-list>")), getStep(internal("<acs-list/>"), true)}));
  EXPECT_TRUE(ok(out)) << out.substr(0, 2000);
  for (std::size_t n : lengths) EXPECT_FALSE(objectExists(("/enb-internal/acs-list/acs[url='" + url(n) + "']").c_str())) << n;
  EXPECT_EQ(out.find("http://a/"), std::string::npos) << out.substr(0, 2000);

  const auto before = snapshot();
  out = client(steps({editStep(internal("<acs-list><acs><url>" + url(65) + "</url></acs></acs-list>"))}));
  EXPECT_NE(out.find("\"tag\": \"invalid-value\", \"path\": \"/orvanta-enb-internal:enb-internal/acs-list/acs/url\""),
            std::string::npos) << out;
  std::string twoByte;
  for (int i = 0; i < 33; ++i) twoByte += "&#233;";
  out = client(steps({editStep(internal("<acs-list><acs><url>" + twoByte + "</url></acs></acs-list>"))}));
  std::vector<std::string> errors = jsonFields(out, "error");
  ASSERT_EQ(errors.size(), 1u) << out;
  std::string stored, shown;  // the url in UTF-8, and as the client prints it
  for (int i = 0; i < 33; ++i) stored += "\xC3\xA9", shown += "\\u00e9";
  const std::string entry = "/orvanta-enb-internal:enb-internal/acs-list/acs[url='";
  EXPECT_EQ(errors[0], "the cell cannot read " + entry + stored +
                           "']/url: its records hold at most 64 bytes of text (UTF-8), 66 bytes given")
      << out;
  EXPECT_NE(out.find("\"tag\": \"invalid-value\", \"path\": \"" + entry + shown + "']/url\""), std::string::npos) << out;
  EXPECT_TRUE(snapshot() == before);

  // The bounds are in bytes: a key of 4-byte characters meets them with fewer characters
  // than the model's 64. The datastore's path step is the first bound (mme-set[mme-set-id='...'],
  // 255 bytes), then the field the records read it into (65 bytes).
  auto chars = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "\xF0\x9F\x93\xA1";
    return text;
  };
  auto mmeSet = [](std::string const& id, std::string const& mme, const char* op = "") {
    return enb(std::string("<mme-set-list><mme-set") + op + "><mme-set-id>" + id + "</mme-set-id>" +
               (mme.empty() ? "" : "<mme-list><mme><mme-id>" + mme + "</mme-id></mme></mme-list>") + "</mme-set></mme-set-list>");
  };
  out = client(steps({editStep(mmeSet(chars(64), "")), editStep(mmeSet(chars(58), "")), editStep(mmeSet(chars(16), chars(17)))}));
  errors = jsonFields(out, "error");
  ASSERT_EQ(errors.size(), 3u) << out;
  EXPECT_EQ(errors[0], "the key mme-set-id of /orvanta-enb:enb/mme-set-list/mme-set holds at most 233 bytes in UTF-8 (the "
                       "datastore keeps an entry under mme-set[mme-set-id='...'], at most 255 bytes): 256 given");
  EXPECT_EQ(errors[1].find("the cell cannot read /orvanta-enb:enb/mme-set-list/mme-set[mme-set-id='"), 0u) << errors[1];
  EXPECT_NE(errors[1].find("']/mme-set-id: its records hold at most 64 bytes of text (UTF-8), 232 bytes given"),
            std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("']/mme-list/mme[mme-id='"), std::string::npos) << errors[2];
  EXPECT_NE(errors[2].find("']/mme-id: its records hold at most 64 bytes of text (UTF-8), 68 bytes given"), std::string::npos)
      << errors[2];
  EXPECT_TRUE(snapshot() == before);
  // At the field's bound (16 characters of 4 bytes): created, served and deleted.
  out = client(steps({editStep(mmeSet(chars(16), chars(16))), getStep(enb("<mme-set-list/>"), true),
                      editStep(mmeSet(chars(16), "", " nc:operation=\\\"delete\\\""))}));
  EXPECT_EQ(out.find("\"ok\": false"), std::string::npos) << out;
  const std::vector<std::string> served = jsonFields(out, "inner");
  ASSERT_EQ(served.size(), 1u) << out;
  std::string asLxmlWrites;  // lxml writes the characters back as references
  for (int i = 0; i < 16; ++i) asLxmlWrites += "&#128225;";
  EXPECT_NE(served[0].find("<mme-id>" + asLxmlWrites + "</mme-id>"), std::string::npos) << served[0];
  EXPECT_FALSE(objectExists(("/enb/mme-set-list/mme-set[mme-set-id='" + chars(16) + "']").c_str()));
}

// A configuration the agent serves is written back in one edit: 10 acs entries (the list's
// bound), stored by two edits, read with get-config and sent back as one replace of the list,
// are taken whole;
// so is the whole configuration (both roots) read with get-config and sent back as a replace,
// its secrets (served as the mask) kept.
TEST(MgmtAgentContent, AListOfManyEntriesReadBackIsWrittenBackInOneEdit) {
  std::string first, second;
  for (int i = 0; i < 10; ++i) (i < 5 ? first : second) += "<acs><url>http://many-" + std::to_string(i) + "</url></acs>";
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list>" + first + "</acs-list>"))}))));
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list>" + second + "</acs-list>"))}))));
  std::string out = client(steps({getStep(internal("<acs-list/>"), true)}));
  const std::vector<std::string> inner = jsonFields(out, "inner");
  ASSERT_EQ(inner.size(), 1u) << out.substr(0, 2000);
  std::string backup = inner[0];
  const std::size_t list = backup.find("<acs-list>");
  ASSERT_NE(list, std::string::npos) << backup.substr(0, 2000);
  backup.replace(list, 10, "<acs-list xmlns:nc=\"urn:ietf:params:xml:ns:netconf:base:1.0\" nc:operation=\"replace\">");
  std::size_t entries = 0;
  for (std::size_t at = backup.find("<url>http://many-"); at != std::string::npos; at = backup.find("<url>http://many-", at + 1)) {
    ++entries;
  }
  ASSERT_EQ(entries, 10u);
  const std::string restore = R"([{"op":"edit-config","config":"<config xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\">)" +
                              jsonEscaped(backup) + R"(</config>"}])";
  out = client(restore);
  EXPECT_TRUE(ok(out)) << out.substr(0, 2000);
  for (int i : {0, 4, 5, 9}) {
    EXPECT_TRUE(objectExists(("/enb-internal/acs-list/acs[url='http://many-" + std::to_string(i) + "']").c_str())) << i;
  }
  // Other entries at the bound replace them in one edit; one more is refused, nothing stored.
  std::string more;
  for (int i = 0; i < 10; ++i) more += "<acs><url>http://more-" + std::to_string(i) + "</url></acs>";
  out = client(steps({editStep(internal("<acs-list nc:operation=\\\"replace\\\">" + more + "</acs-list>"))}));
  EXPECT_TRUE(ok(out)) << out.substr(0, 2000);
  EXPECT_TRUE(objectExists("/enb-internal/acs-list/acs[url='http://more-9']"));
  EXPECT_FALSE(objectExists("/enb-internal/acs-list/acs[url='http://many-0']"));
  out = client(steps({editStep(internal("<acs-list nc:operation=\\\"replace\\\">" + more +
                                        "<acs><url>http://more-10</url></acs></acs-list>"))}));
  EXPECT_NE(out.find("too many elements: /enb-internal/acs-list/acs holds at most 10 entries, the edit would leave 11"),
            std::string::npos) << out.substr(0, 2000);
  EXPECT_FALSE(objectExists("/enb-internal/acs-list/acs[url='http://more-10']"));
  // Room for one more below: the configuration read next holds 9 entries.
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list><acs nc:operation=\\\"delete\\\"><url>http://more-9</url></acs>"
                                                 "</acs-list>"))}))));
  // The whole configuration (both roots) read with get-config and written back as one replace
  // restores it.
  ASSERT_TRUE(ok(client(steps({editStep(enb("<enb-name>before</enb-name><performance-management-3gpp><password>pw-1"
                                            "</password></performance-management-3gpp>"))}))));
  out = client(R"([{"op":"get-config"}])");
  const std::vector<std::string> whole = jsonFields(out, "inner");
  ASSERT_EQ(whole.size(), 1u) << out.substr(0, 2000);
  ASSERT_NE(whole[0].find("<enb-internal"), std::string::npos);
  ASSERT_NE(whole[0].find("<enb-name>before</enb-name>"), std::string::npos);
  ASSERT_NE(whole[0].find("<password>********</password>"), std::string::npos) << "the secret is served as its mask";
  ASSERT_TRUE(ok(client(steps({editStep(enb("<enb-name>after</enb-name>")),
                               editStep(internal("<acs-list><acs><url>http://after</url></acs></acs-list>"))}))));
  out = client(R"([{"op":"edit-config","default-operation":"replace","config":"<config xmlns=\"urn:ietf:params:xml:ns:netconf:base:1.0\">)" +
               jsonEscaped(whole[0]) + R"(</config>"}, {"op":"get-config"}])");
  EXPECT_TRUE(ok(out)) << out.substr(0, 2000);
  EXPECT_EQ(stored("/enb", "enb-name"), "before");
  EXPECT_EQ(stored("/enb/performance-management-3gpp", "password"), "pw-1");
  EXPECT_FALSE(objectExists("/enb-internal/acs-list/acs[url='http://after']"));
  const std::vector<std::string> restored = jsonFields(out, "inner");
  ASSERT_EQ(restored.size(), 1u) << out.substr(0, 2000);
  EXPECT_TRUE(restored[0] == whole[0]) << restored[0].substr(0, 2000) << "\n" << whole[0].substr(0, 2000);
  out = client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}));
  EXPECT_TRUE(ok(out)) << out.substr(0, 2000);
}

// Read as a parser reads: a carriage return written as "&#13;" is stored and served so that
// lxml reads a carriage return again (a get-config -> edit-config round trip keeps the value);
// line ends written raw are line feeds; a message-id holding a literal TAB or line end comes
// back as lxml read it from the request (spaces); a character reference with leading zeros
// is the character it names.
TEST(MgmtAgentContent, CarriageReturnsMessageIdsAndReferencesAreReadAsAParserReads) {
  const std::string out = rawSession(
      {rawEdit("1", rawEnb("<enb-name>x&#13;y</enb-name><hardware><user-description>p\\r\\nq\\rr</user-description>"
                           "</hardware>")),
       rawEdit("2", rawEnb("<hardware><model-name>&#0000000065;&#x000000000042;&#00067;</model-name></hardware>")),
       rpc("a\\tb\\nc\\r\\nd\\re", "<get-config><source><running/></source><filter type=\\\"subtree\\\">" +
                                    rawEnb("<enb-name/>") + "</filter></get-config>"),
       rpc("&#9;t&#13;", "<get-config><source><running/></source><filter type=\\\"subtree\\\">" + rawEnb("<enb-name/>") +
                             "</filter></get-config>")});
  const std::vector<std::string> replies = wellFormedReplies(out, 4);
  ASSERT_FALSE(replies.empty());
  EXPECT_TRUE(ok(replies[1])) << replies[1];
  EXPECT_TRUE(ok(replies[2])) << replies[2];
  // The message-id of each reply as lxml reads it.
  const std::vector<std::string> ids = jsonFields(out, "message-id");
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "a b c d e", "\tt\r"})) << out;
  EXPECT_EQ(stored("/enb", "enb-name"), "x\ry");
  EXPECT_EQ(stored("/enb/hardware", "user-description"), "p\nq\nr");
  EXPECT_EQ(stored("/enb/hardware", "model-name"), "ABC");
  // ncclient reads the reply with lxml, which writes the carriage return it read back as a
  // reference.
  const std::string read = client(steps({getStep(enb("<enb-name/>"), true)}));
  const std::vector<std::string> inner = jsonFields(read, "inner");
  ASSERT_EQ(inner.size(), 1u) << read;
  EXPECT_NE(inner[0].find("<enb-name>x&#13;y</enb-name>"), std::string::npos) << inner[0];
  // Written back as read, the value stays.
  const std::string again = client(steps({editStep(enb("<enb-name>x&#13;y</enb-name>"))}));
  EXPECT_TRUE(ok(again)) << again;
  EXPECT_EQ(stored("/enb", "enb-name"), "x\ry");
}

// A record whose fields cannot be read is read by an edit that merges one of its leaves, which
// need not know them; a secret's mask or a leaf's own create in another record of that edit asks
// only what that other record holds: the edit is carried out whole.
TEST(MgmtAgentContent, AnUnreadableRecordMergedBesideAMaskOrACreateElsewhereIsWritten) {
  struct Row {
    const char* name;
    std::string elsewhere;  // the other record's part of the edit
    const char* leaf;       // what it leaves stored there
    const char* value;
  };
  const Row rows[] = {
      {"a secret's mask", "<password>********</password>", "password", "pw-kept"},
      {"a leaf's own create", "<max-files nc:operation=\\\"create\\\">4</max-files>", "max-files", "4"},
  };
  for (Row const& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(ok(client(steps({editStep(enb("<performance-management-3gpp nc:operation=\\\"replace\\\"><password>pw-kept"
                                              "</password></performance-management-3gpp><hardware><user-description>ab"
                                              "</user-description><model-name>m1</model-name></hardware>"))}))));
    const std::string key = entityOf("/enb/hardware");
    ASSERT_FALSE(key.empty());
    ASSERT_EQ(redisCommand({"HSET", key, "user-description", std::string("a\0b", 3)}), "");
    const std::string out = client(steps({editStep(enb("<hardware><model-name>m2</model-name></hardware>"
                                                       "<performance-management-3gpp>" + row.elsewhere +
                                                       "</performance-management-3gpp>"))}));
    EXPECT_TRUE(ok(out)) << out;
    EXPECT_EQ(redisCommand({"HGET", key, "model-name"}), "m2") << out;
    EXPECT_EQ(stored("/enb/performance-management-3gpp", row.leaf), row.value) << out;
    ASSERT_TRUE(ok(client(steps({editStep(enb("<hardware nc:operation=\\\"delete\\\"/>"))}))));
  }
}

// A stored list key holding characters XML 1.0 cannot carry (U+000B, U+000C), written by
// another program, is quoted in a refusal's message and error-path as U+FFFD: the reply is
// one document lxml reads (before, the raw character made it no XML at all).
TEST(MgmtAgentContent, ARefusalQuotingAStoredKeyXmlCannotCarryIsXml) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
  for (const char* control : {"\x0b", "\x0c"}) {
    SCOPED_TRACE(static_cast<int>(control[0]));
    const std::string url = std::string("k") + control;
    const std::string path = "/enb-internal/acs-list/acs[url='" + url + "']";
    auto& dd = DistributedData::DataDistributionInterface::get();
    DistributedData::DDconnection* conn = dd.openConnection();
    char ns[37] = "nctest";
    GBL::KeyValueSet fields(1);
    ASSERT_EQ(fields.bindString("url", url.c_str()), GBL::RESULT_SUCCESS);
    ASSERT_EQ(dd.storeObject(*conn, ns, path.c_str(), fields), GBL::RESULT_SUCCESS);
    (void)dd.releaseConnection(conn);
    // A NUL byte makes the record one a replace must read and cannot: the refusal names it.
    const std::string entity = redisCommand({"HGET", "nctest::/enb-internal/acs-list/acs", path});
    ASSERT_FALSE(entity.empty()) << path;
    ASSERT_EQ(redisCommand({"HSET", entity, "url", std::string("k\0", 2)}), "");
    const std::string out = rawSession({rawEdit("1", std::string(R"(<enb-internal xmlns=\")") + kInternalNs +
                                                         R"(\"><acs-list xmlns:nc=\"urn:ietf:params:xml:ns:netconf:base:1.0\" )"
                                                         R"(nc:operation=\"replace\"/></enb-internal>)")});
    const std::vector<std::string> replies = wellFormedReplies(out, 1);
    ASSERT_EQ(replies.size(), 2u) << out;
    EXPECT_NE(replies[1].find("<error-path>/orvanta-enb-internal:enb-internal/acs-list/acs[url='k\xEF\xBF\xBD']</error-path>"),
              std::string::npos) << replies[1];
    EXPECT_NE(replies[1].find("cannot read /enb-internal/acs-list/acs[url='k\xEF\xBF\xBD']"), std::string::npos) << replies[1];
    EXPECT_EQ(replies[1].find(control), std::string::npos) << replies[1];
    ASSERT_TRUE(ok(client(steps({editStep(internal("<acs-list nc:operation=\\\"remove\\\"/>"))}))));
  }
}

// An edit that would leave a list over its model's bound is refused as a max-elements
// violation is in YANG 1.1 (section 15.2 of its definition): operation-failed, error-app-tag
// too-many-elements, error-path the list itself (not one of its entries); nothing stored.
TEST(MgmtAgentContent, AListOverItsBoundIsRefusedTooManyElementsNamingTheList) {
  NetConf::INetConfEditor const* editor =
      NetConf::getEditorForXPath("/enb-internal/radio/phy-c/sector-specific-values[id='1']");
  ASSERT_NE(editor, nullptr);
  const std::uint32_t bound = editor->spec().maxEntries;
  ASSERT_GT(bound, 0u);
  ASSERT_LT(bound, 255u);
  ASSERT_TRUE(ok(client(steps({editStep(internal("<radio nc:operation=\\\"remove\\\"/>"))}))));
  std::string entries;
  for (std::uint32_t id = 0; id <= bound; ++id) {
    entries += "<sector-specific-values><id>" + std::to_string(id) + "</id></sector-specific-values>";
  }
  const auto before = snapshot();
  const std::string out = rawSession({rawEdit("1", std::string(R"(<enb-internal xmlns=\")") + kInternalNs +
                                                       R"(\"><radio><phy-c>)" + entries + "</phy-c></radio></enb-internal>")});
  const std::vector<std::string> replies = wellFormedReplies(out, 1);
  ASSERT_EQ(replies.size(), 2u) << out;
  EXPECT_NE(replies[1].find("<error-tag>operation-failed</error-tag>"), std::string::npos) << replies[1];
  EXPECT_NE(replies[1].find("<error-app-tag>too-many-elements</error-app-tag>"), std::string::npos) << replies[1];
  EXPECT_NE(replies[1].find("<error-path>/orvanta-enb-internal:enb-internal/radio/phy-c/sector-specific-values</error-path>"),
            std::string::npos) << replies[1];
  EXPECT_TRUE(snapshot() == before);
}

// Two <config> parameters in one edit-config are refused bad-element naming config (which
// of them is meant is not for the agent to guess; before, the second was neither applied nor
// checked), and an operation attribute on <config> itself, which names no node of the
// configuration, is refused bad-attribute (operation, on config): nothing is stored.
TEST(MgmtAgentContent, TwoConfigsOrAnOperationOnConfigItselfAreRefused) {
  ASSERT_TRUE(ok(client(steps({editStep(internal("<timers nc:operation=\\\"remove\\\"/>"))}))));
  const std::string timers = std::string(R"(<enb-internal xmlns=\")") + kInternalNs +
                             R"(\"><timers><guard-timeout-con>1</guard-timeout-con></timers></enb-internal>)";
  const auto before = snapshot();
  const std::string out = rawSession(
      {rpc("1", "<edit-config><target><running/></target><config>" + timers + "</config><config>" + timers +
                    "</config></edit-config>"),
       rpc("2", R"(<edit-config><target><running/></target><config xmlns:nc=\"urn:ietf:params:xml:ns:netconf:base:1.0\" )"
                R"(nc:operation=\"replace\">)" + timers + "</config></edit-config>")});
  const std::vector<std::string> replies = wellFormedReplies(out, 2);
  ASSERT_EQ(replies.size(), 3u) << out;
  EXPECT_NE(replies[1].find("<error-tag>bad-element</error-tag>"), std::string::npos) << replies[1];
  EXPECT_NE(replies[1].find("<bad-element>config</bad-element>"), std::string::npos) << replies[1];
  EXPECT_NE(replies[2].find("<error-tag>bad-attribute</error-tag>"), std::string::npos) << replies[2];
  EXPECT_NE(replies[2].find("<bad-attribute>operation</bad-attribute>"), std::string::npos) << replies[2];
  EXPECT_NE(replies[2].find("<bad-element>config</bad-element>"), std::string::npos) << replies[2];
  EXPECT_TRUE(snapshot() == before);
}

// Every spelling of a number its type does not take is refused invalid-value with the leaf's
// path, nothing stored: a hexadecimal one ("0x08") too, which the library's own parse of the
// request refuses (before, operation-failed with no error-path).
TEST(MgmtAgentContent, EveryBadSpellingOfANumberIsInvalidValueAtItsLeaf) {
  const auto before = snapshot();
  for (const char* spelling : {"0x08", "0X8", "0x0", "x8", "08h", "1e3", "8.0", "+-8", "0b1", "#8", "8 8", "0x"}) {
    SCOPED_TRACE(spelling);
    const std::string out =
        client(steps({editStep(internal(std::string("<timers><guard-timeout-con>") + spelling + "</guard-timeout-con></timers>"))}));
    EXPECT_EQ(jsonFields(out, "tag"), std::vector<std::string>{"invalid-value"}) << out;
    EXPECT_EQ(jsonFields(out, "path"), std::vector<std::string>{"/orvanta-enb-internal:enb-internal/timers/guard-timeout-con"})
        << out;
  }
  EXPECT_TRUE(snapshot() == before);
}

}  // namespace
