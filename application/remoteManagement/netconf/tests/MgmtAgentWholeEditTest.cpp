// The whole effect of an edit-config as a management station meets it, end to end with
// python3-ncclient: the whole datastore after an accepted edit against the one a plain merge
// of the expected content gives, and a refused edit's whole rpc-error with the datastore as
// it was.

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "NcTestHarness.h"
#include "tests/support/TestSupport.h"

namespace {

using nctest::client;
using nctest::editStep;
using nctest::enb;
using nctest::internal;
using nctest::ok;
using nctest::redisCommand;
using nctest::snapshot;
using nctest::steps;

// Namespace-scope variables in one source file are initialised from top to bottom before main
// runs, so the call for the servers is made ahead of the call for the agent. Swapping the two
// definitions would swap that order.
auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis | enbtest::kWithNats);
auto* const kAgent = nctest::addAgentEnvironment();

// The datastore put back as `dumps` (DUMP payloads by key) holds it: other keys deleted.
std::map<std::string, std::string> dumpAll() {
  // Every key goes into the map, the entity counter with them, so a later restore also winds the
  // numbering of generated names back to where it stood.
  std::map<std::string, std::string> out;
  std::string keys = redisCommand({"KEYS", "*"});
  // The reply is read as one key per line, each ended by a newline: "a\nb\n" gives "a" from 0 to
  // 1, then "b" from 2 to 3. An empty reply gives no keys, text after the last newline would be
  // dropped, and a key holding a newline would be cut in two.
  for (std::size_t at = 0, end; (end = keys.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string key = keys.substr(at, end - at);
    // DUMP gives Redis's own binary form of the value. It is kept byte for byte in a std::string,
    // which may hold zero bytes, and is only ever handed back to RESTORE.
    out[key] = redisCommand({"DUMP", key});
  }
  return out;
}
void restoreAll(std::map<std::string, std::string> const& dumps) {
  // The keys are listed afresh here, because those to delete are the ones that came after the dump
  // was taken and so are not in it.
  std::string keys = redisCommand({"KEYS", "*"});
  for (std::size_t at = 0, end; (end = keys.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string key = keys.substr(at, end - at);
    // A key in the dump is left alone at this step, since the loop below overwrites it. The reply
    // to DEL is dropped on purpose: the later comparison of the stores shows what counts.
    if (dumps.count(key) == 0) (void)redisCommand({"DEL", key});
  }
  // REPLACE is needed because most dumped keys may still exist, and Redis refuses a RESTORE onto
  // an existing key without it. The "0" means no expiry. A failed key is reported by name and the
  // loop goes on, so one bad key does not keep the others from being put back.
  for (auto const& d : dumps) EXPECT_EQ(redisCommand({"RESTORE", d.first, "0", d.second, "REPLACE"}), "OK") << d.first;
}

// The datastore with each object's generated entity name ("cell##3", which depends on how
// many objects were ever made) replaced by the object's path, and the entity counter left
// out: what an edit leaves, whatever came before it.
std::map<std::string, std::string> stored() {
  // The snapshot is read once and used for both passes, so the names collected in the first pass
  // belong to the same state as the text rewritten in the second.
  const std::map<std::string, std::string> raw = snapshot();
  std::vector<std::pair<std::string, std::string>> entities;  // entity, its path
  for (auto const& kv : raw) {
    // Keys with "##" belong to the generated objects themselves and are skipped here. The hashes
    // that remain are read as tables from an object's path to its entity name. The compare also
    // copes with values shorter than five characters, which just do not match.
    if (kv.first.find("##") != std::string::npos || kv.second.compare(0, 5, "hash:") != 0) continue;
    std::vector<std::string> lines;
    // Reading starts at 5, just past "hash:", and the lines then alternate between field and
    // value.
    for (std::size_t at = 5, end; (end = kv.second.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(kv.second.substr(at, end - at));
    }
    // The field is the path and the value is the entity, so "hash:/a\ncell##3\n" gives the pair
    // "cell##3" and "{/a}". The braces mark where a path was put in. The test on i + 1 leaves out
    // a last field that has no value.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) entities.emplace_back(lines[i + 1], "{" + lines[i] + "}");
  }
  // The longest first, so that cell##3 is never replaced inside cell##31.
  std::sort(entities.begin(), entities.end(),
            [](auto const& a, auto const& b) { return a.first.size() > b.first.size(); });
  // The text is taken by value, so the raw snapshot stays as it was read. The entities are
  // captured by reference and must be complete and sorted before the first call: with "cell##3"
  // tried first, "cell##31" would turn into the path of object 3 followed by a stray "1".
  auto rename = [&](std::string text) {
    for (auto const& e : entities) {
      // The search begins again at the start of the text after each replacement, so several
      // mentions of one entity are all rewritten. This comes to an end because a path put in does
      // not itself contain the entity name being sought.
      for (std::size_t at; (at = text.find(e.first)) != std::string::npos;) text.replace(at, e.first.size(), e.second);
    }
    return text;
  };
  // A hash's fields in name order: Redis keeps the order they were first written in.
  auto sortedHash = [](std::string const& text) {
    // Values of other kinds go through unchanged, so the order of their content still counts in a
    // comparison.
    if (text.compare(0, 5, "hash:") != 0) return text;
    std::vector<std::string> lines, pairs;
    for (std::size_t at = 5, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(text.substr(at, end - at));
    }
    // A field and its value are joined into one string before sorting, so that a value moves with
    // its field. Sorting the single lines would mix the two.
    for (std::size_t i = 0; i + 1 < lines.size(); i += 2) pairs.push_back(lines[i] + "\n" + lines[i + 1] + "\n");
    std::sort(pairs.begin(), pairs.end());
    std::string out = "hash:";
    for (std::string const& p : pairs) out += p;
    return out;
  };
  std::map<std::string, std::string> out;
  for (auto const& kv : raw) {
    // Renaming comes before sorting, because a field may hold a generated name and its place in
    // the order would then depend on the number in it. Keys are renamed as well as values, since
    // an object's own key carries its entity name.
    if (kv.first != "__ENTITIES") out[rename(kv.first)] = sortedHash(rename(kv.second));
  }
  return out;
}

// With an empty op no attribute is written and the entry falls under the edit's default operation.
// The quotes around the operation carry a backslash in the text itself, because the body is placed
// inside a JSON string of the step.
std::string cellBody(const char* id, std::string const& children, const char* op = "") {
  std::string attr = *op ? std::string(" nc:operation=\\\"") + op + "\\\"" : "";
  // The key leaf is written ahead of the children, as YANG's XML encoding asks of list keys. With
  // no children the entry holds its key alone, which is all that a remove or delete needs.
  return enb("<cu-cell-list><cell" + attr + "><local-cell-id>" + id + "</local-cell-id>" + children + "</cell></cu-cell-list>");
}
// Each pair is a plmn-id, then its mme-set. The entries are written in the order given, and an
// empty vector gives an empty container, not an empty string.
std::string plmns(std::vector<std::pair<const char*, const char*>> const& entries) {
  std::string out = "<served-plmn-list>";
  for (auto const& e : entries) {
    out += std::string("<served-plmn><plmn-id>") + e.first + "</plmn-id><mme-set>" + e.second + "</mme-set></served-plmn>";
  }
  return out + "</served-plmn-list>";
}
// The value 32 differs from the 16 that the case changing only a child writes, so a merge that did
// nothing there would show.
const std::string kAccess32 = "<cell-access><max-ues-served>32</max-ues-served></cell-access>";
const std::string kTac7 = "<tracking-area-code>7</tracking-area-code>";
// `n` entries of the ACS list.
std::string acsEntries(int n) {
  std::string out;
  // The index makes each url, which is the list's key, different: n of 3 gives acs-0, acs-1 and
  // acs-2. The caller adds the enclosing acs-list, and n of 0 gives an empty string.
  for (int i = 0; i < n; ++i) out += "<acs><url>http://acs-" + std::to_string(i) + "</url></acs>";
  return out;
}
// The radio's sector values: each sector with its antennas, each antenna's lane `lane`.
std::string sectors(std::vector<std::pair<int, std::vector<int>>> const& entries, const char* lane, const char* op = "") {
  // The operation sits on phy-c, above both lists, so a replace covers the sectors and their
  // antennas together. The entries below carry no operation of their own.
  std::string attr = *op ? std::string(" nc:operation=\\\"") + op + "\\\"" : "";
  std::string body = "<radio><phy-c" + attr + ">";
  for (auto const& s : entries) {
    body += "<sector-specific-values><id>" + std::to_string(s.first) + "</id>";
    // For entries {{0, {1}}} and lane "2" this writes sector 0 with the single antenna 1 on lane
    // 2. As a replace over sectors 0 and 1, that must drop antenna 0 of sector 0 and the whole of
    // sector 1.
    for (int a : s.second) {
      body += "<antenna-specific-values><id>" + std::to_string(a) + "</id><dl-lane-id>" + lane +
              "</dl-lane-id></antenna-specific-values>";
    }
    body += "</sector-specific-values>";
  }
  return internal(body + "</phy-c></radio>");
}

// Each edit's whole effect: the whole datastore after it against the datastore a plain merge
// of the expected content gives from the same start (each case starts from the same
// datastore), and a refused edit's whole rpc-error (message, error-tag, error-path) with
// the datastore exactly as it was.
TEST(MgmtAgentEdit, AnEditLeavesTheWholeDatastoreAsItsOperationsSay) {
  // Cell 59 with tracking area code 5 is part of the common start. The cases that edit 59 without
  // a setup count on it being stored, and on it having neither a cell-access nor a cbrs container.
  ASSERT_TRUE(ok(client(steps({editStep(cellBody("59", "<tracking-area-code>5</tracking-area-code>"))}))));
  // Taken only after cell 59 is accepted, so each restore brings that cell back too.
  const auto base = dumpAll();
  // The path stops inside the open quote of the key. Each expected error closes it, as in cellPath
  // + "59']/cbrs".
  const std::string cellPath = "/orvanta-enb:enb/cu-cell-list/cell[local-cell-id='";
  // A url the records cannot read: 65 characters (the model's bound is 64), or 33 characters
  // of 2 bytes (66 bytes: the records read 64), as the client shows them.
  const std::string acsKeyTooLong =
      "{\"ok\": false, \"error\": \"Unsatisfied length - string \\\"" + std::string(32, 'u') + "...\\\" length is not "
      "allowed.\", \"tag\": \"invalid-value\", \"path\": \"/orvanta-enb-internal:enb-internal/acs-list/acs/url\"}";
  std::string twoByteUrl, twoByteShown;
  for (int i = 0; i < 33; ++i) twoByteUrl += "&#233;", twoByteShown += "\\u00e9";
  const std::string twoByteEntry = "/orvanta-enb-internal:enb-internal/acs-list/acs[url='" + twoByteShown + "']/url";
  // The entry's path stands both in the message and in the path member. The 66 is 33 characters of
  // 2 bytes: few enough for the model's bound on characters, yet too many for the records, so this
  // case reaches a different check from the url of 65 characters.
  const std::string acsKeyTooManyBytes = "{\"ok\": false, \"error\": \"the cell cannot read " + twoByteEntry +
                                         ": its records hold at most 64 bytes of text (UTF-8), 66 bytes given\", "
                                         "\"tag\": \"invalid-value\", \"path\": \"" + twoByteEntry + "\"}";
  // The table fills this struct by position, so a new member belongs at the end with a default, as
  // errorOption has, or each row must be changed. The text of edits and errors is compared or sent
  // as it stands, including its backslashes.
  struct Case {
    const char* what;
    // Each setup is sent as an edit of its own with the default operation left out, and must be
    // accepted.
    std::vector<std::string> setups;    // edits before, from the common start
    std::string edit;
    // Left empty, a node without an operation is merged, as NETCONF defines. Under "none" only
    // nodes with their own operation are written: a plain 6 for cell 59 leaves its 5, while a
    // replace on the leaf itself makes it 6. Under "replace" an edit naming only cell 76 takes
    // cell 59 away.
    const char* defaultOp;
    std::string error;                  // the whole rpc-error; "" when the edit is accepted
    // These are applied to the common start without the setups, so they must also spell out
    // whatever a setup stored and the edit kept. An empty list on an accepted edit means that the
    // common start itself is expected. For a refused edit the list is not read.
    std::vector<std::string> expected;  // merges that give the expected datastore (accepted edits)
    const char* errorOption = "";       // none given when ""
  } cases[] = {
      {"two list entries in one merge", {},
       enb("<cu-cell-list><cell><local-cell-id>60</local-cell-id><tracking-area-code>1</tracking-area-code>" + kAccess32 +
           "</cell><cell><local-cell-id>61</local-cell-id><tracking-area-code>2</tracking-area-code></cell></cu-cell-list>"),
       "", "",
       {cellBody("60", "<tracking-area-code>1</tracking-area-code>" + kAccess32),
        cellBody("61", "<tracking-area-code>2</tracking-area-code>")}},
      {"a remove of an entry with list entries two levels below",
       {cellBody("62", "<tracking-area-code>7</tracking-area-code>" + kAccess32 + plmns({{"00101", "a"}, {"00102", "b"}}))},
       cellBody("62", "", "remove"), "", "", {}},
      {"a delete of a stored entry", {cellBody("67", "<tracking-area-code>7</tracking-area-code>" + kAccess32)},
       cellBody("67", "", "delete"), "", "", {}},
      {"a replace dropping a leaf keeps the children it names",
       {cellBody("63", "<tracking-area-code>7</tracking-area-code>" + kAccess32 + plmns({{"00101", "a"}, {"00102", "b"}}))},
       cellBody("63", kAccess32 + plmns({{"00101", "a"}}), "replace"), "", "",
       {cellBody("63", kAccess32 + plmns({{"00101", "a"}}))}},
      {"a merge changing a child only", {cellBody("64", "<tracking-area-code>7</tracking-area-code>" + kAccess32)},
       cellBody("64", "<tracking-area-code>7</tracking-area-code><cell-access><max-ues-served>16</max-ues-served></cell-access>"),
       "", "",
       {cellBody("64", "<tracking-area-code>7</tracking-area-code><cell-access><max-ues-served>16</max-ues-served></cell-access>")}},
      {"a merge changing nothing", {cellBody("65", "<tracking-area-code>7</tracking-area-code>")},
       cellBody("65", "<tracking-area-code>7</tracking-area-code>"), "", "",
       {cellBody("65", "<tracking-area-code>7</tracking-area-code>")}},
      {"a merge adding a leaf to a stored child", {cellBody("66", kAccess32)},
       cellBody("66", "<cell-access><cell-barred>not-barred</cell-barred></cell-access>"), "", "",
       {cellBody("66", "<cell-access><max-ues-served>32</max-ues-served><cell-barred>not-barred</cell-barred></cell-access>")}},
      {"the mask of a secret under default-operation none in a container not stored",
       {}, cellBody("59", "<cbrs><sas-url>********</sas-url></cbrs>"), "none",
       "{\"ok\": false, \"error\": \"data missing: /enb/cu-cell-list/cell[local-cell-id='59']/cbrs\", \"tag\": "
       "\"data-missing\", \"path\": \"" + cellPath + "59']/cbrs\"}", {}},
      {"a create of a stored entry", {cellBody("68", "<tracking-area-code>7</tracking-area-code>")},
       cellBody("68", "<tracking-area-code>8</tracking-area-code>", "create"), "",
       "{\"ok\": false, \"error\": \"data exists: /enb/cu-cell-list/cell[local-cell-id='68']\", \"tag\": \"data-exists\", "
       "\"path\": \"" + cellPath + "68']\"}", {}},
      {"a delete of an absent entry", {}, cellBody("69", "", "delete"), "",
       "{\"ok\": false, \"error\": \"data missing: /enb/cu-cell-list/cell[local-cell-id='69']\", \"tag\": \"data-missing\", "
       "\"path\": \"" + cellPath + "69']\"}", {}},
      {"a leaf's own create of a stored leaf", {cellBody("70", "<tracking-area-code>7</tracking-area-code>")},
       cellBody("70", "<tracking-area-code nc:operation=\\\"create\\\">8</tracking-area-code>"), "",
       "{\"ok\": false, \"error\": \"data exists: /enb/cu-cell-list/cell[local-cell-id='70']/tracking-area-code\", "
       "\"tag\": \"data-exists\", \"path\": \"" + cellPath + "70']/tracking-area-code\"}", {}},
      {"a delete of a stored container", {cellBody("72", kTac7 + kAccess32)},
       cellBody("72", "<cell-access nc:operation=\\\"delete\\\"/>"), "", "", {cellBody("72", kTac7)}},
      {"a replace of an absent entry creates it", {}, cellBody("73", kTac7 + kAccess32, "replace"), "", "",
       {cellBody("73", kTac7 + kAccess32)}},
      {"a create of an absent entry with a child", {}, cellBody("74", kTac7 + kAccess32, "create"), "", "",
       {cellBody("74", kTac7 + kAccess32)}},
      {"a remove of an absent entry", {}, cellBody("75", "", "remove"), "", "", {}},
      {"default-operation replace takes what the root does not name", {},
       cellBody("76", "<tracking-area-code>6</tracking-area-code>"), "replace", "",
       {enb("<cu-cell-list><cell nc:operation=\\\"remove\\\"><local-cell-id>59</local-cell-id></cell></cu-cell-list>"),
        cellBody("76", "<tracking-area-code>6</tracking-area-code>")}},
      {"default-operation none without an operation writes nothing", {},
       cellBody("59", "<tracking-area-code>6</tracking-area-code>"), "none", "", {}},
      {"default-operation none with data below a level not stored", {},
       cellBody("59", "<tracking-area-code>6</tracking-area-code>" + kAccess32), "none",
       "{\"ok\": false, \"error\": \"data missing: /enb/cu-cell-list/cell[local-cell-id='59']/cell-access\", \"tag\": "
       "\"data-missing\", \"path\": \"" + cellPath + "59']/cell-access\"}", {}},
      {"a leaf's own replace under default-operation none", {},
       cellBody("59", "<tracking-area-code nc:operation=\\\"replace\\\">6</tracking-area-code>"), "none", "",
       {cellBody("59", "<tracking-area-code>6</tracking-area-code>")}},
      {"a leaf's own create of an absent leaf in a new container", {cellBody("77", kTac7)},
       cellBody("77", "<cell-access><max-ues-served nc:operation=\\\"create\\\">8</max-ues-served></cell-access>"), "", "",
       {cellBody("77", kTac7 + "<cell-access><max-ues-served>8</max-ues-served></cell-access>")}},
      // The merged child is read as an operation's object before the replace's subtree reaches it.
      {"a replace whose child merges takes the stored entries below that child",
       {cellBody("82", kTac7 + plmns({{"00101", "a"}, {"00102", "b"}}))},
       enb("<cu-cell-list><cell nc:operation=\\\"replace\\\"><local-cell-id>82</local-cell-id>" + kTac7 + "<served-plmn-list "
           "nc:operation=\\\"merge\\\"><served-plmn><plmn-id>00103</plmn-id><mme-set>c</mme-set></served-plmn>"
           "</served-plmn-list></cell></cu-cell-list>"),
       "", "", {cellBody("82", kTac7 + plmns({{"00103", "c"}}))}},
      // Both lists at their bounds: 4 sectors of 2 antennas each, what the sectors' records read.
      {"a merge changing a leaf of each of many stored entries",
       {sectors({{0, {0, 1}}, {1, {0, 1}}, {2, {0, 1}}, {3, {0, 1}}}, "1")},
       sectors({{0, {0, 1}}, {1, {0, 1}}, {2, {0, 1}}, {3, {0, 1}}}, "2"), "", "",
       {sectors({{0, {0, 1}}, {1, {0, 1}}, {2, {0, 1}}, {3, {0, 1}}}, "2")}},
      {"a replace of the deepest lists' top takes the entries it does not name",
       {sectors({{0, {0, 1}}, {1, {0}}}, "1")}, sectors({{0, {1}}}, "2", "replace"), "", "", {sectors({{0, {1}}}, "2")}},
      {"a remove of an entry whose key holds '/', '[', ']' and a double quote",
       {internal("<acs-list><acs><url>http://h/a]b[\\\"c</url></acs><acs><url>http://h/a</url></acs></acs-list>")},
       internal("<acs-list><acs nc:operation=\\\"remove\\\"><url>http://h/a]b[\\\"c</url></acs></acs-list>"), "", "",
       {internal("<acs-list><acs><url>http://h/a</url></acs></acs-list>")}},
      // The records read a url into 65 bytes: a url of 64.
      {"an entry whose key is its longest", {}, internal("<acs-list><acs><url>" + std::string(64, 'u') + "</url></acs></acs-list>"),
       "", "", {internal("<acs-list><acs><url>" + std::string(64, 'u') + "</url></acs></acs-list>")}},
      // The list at its bound (10, what the records read) in one edit.
      {"a list of many entries in one edit", {}, internal("<acs-list>" + acsEntries(10) + "</acs-list>"), "", "",
       {internal("<acs-list>" + acsEntries(10) + "</acs-list>")}},
      {"a leaf value of the most characters", {},
       internal("<ric-controller-config><orchestrator-url>" + std::string(255, 'o') + "</orchestrator-url></ric-controller-config>"),
       "", "", {internal("<ric-controller-config><orchestrator-url>" + std::string(255, 'o') + "</orchestrator-url></ric-controller-config>")}},
      {"a leaf value one character past the most", {},
       internal("<ric-controller-config><orchestrator-url>" + std::string(256, 'o') + "</orchestrator-url></ric-controller-config>"),
       "", "{\"ok\": false, \"error\": \"Unsatisfied length - string \\\"...\\\" length is not allowed.\", \"tag\": "
       "\"invalid-value\", \"path\": \"/orvanta-enb-internal:enb-internal/ric-controller-config/orchestrator-url\"}", {}},
      {"a create of a stored container", {cellBody("78", kAccess32)},
       cellBody("78", "<cell-access nc:operation=\\\"create\\\"><max-ues-served>5</max-ues-served></cell-access>"), "",
       "{\"ok\": false, \"error\": \"data exists: /enb/cu-cell-list/cell[local-cell-id='78']/cell-access\", \"tag\": "
       "\"data-exists\", \"path\": \"" + cellPath + "78']/cell-access\"}", {}},
      {"a delete of an absent container of a stored entry", {cellBody("79", kTac7)},
       cellBody("79", "<cell-access nc:operation=\\\"delete\\\"/>"), "",
       "{\"ok\": false, \"error\": \"data missing: /enb/cu-cell-list/cell[local-cell-id='79']/cell-access\", \"tag\": "
       "\"data-missing\", \"path\": \"" + cellPath + "79']/cell-access\"}", {}},
      {"a create of a stored entry after a new entry in the same edit", {cellBody("80", kTac7)},
       enb("<cu-cell-list><cell><local-cell-id>81</local-cell-id>" + kTac7 + "</cell><cell nc:operation=\\\"create\\\">"
           "<local-cell-id>80</local-cell-id></cell></cu-cell-list>"), "",
       "{\"ok\": false, \"error\": \"data exists: /enb/cu-cell-list/cell[local-cell-id='80']\", \"tag\": \"data-exists\", "
       "\"path\": \"" + cellPath + "80']\"}", {}},
      {"an entry whose key is one past its longest", {},
       internal("<acs-list><acs><url>" + std::string(65, 'u') + "</url></acs></acs-list>"), "",
       acsKeyTooLong, {}},
      {"an entry whose key is one past its longest in bytes", {},
       internal("<acs-list><acs><url>" + twoByteUrl + "</url></acs></acs-list>"), "", acsKeyTooManyBytes, {}},
      {"a remove of an entry whose key is empty", {internal("<acs-list><acs><url></url></acs></acs-list>")},
       internal("<acs-list><acs nc:operation=\\\"remove\\\"><url></url></acs></acs-list>"), "", "", {internal("<acs-list/>")}},
      // The error-option is not read: every edit is checked whole and refused at its first error.
      {"a refused create after a new entry under continue-on-error", {cellBody("83", kTac7)},
       enb("<cu-cell-list><cell><local-cell-id>84</local-cell-id>" + kTac7 + "</cell><cell nc:operation=\\\"create\\\">"
           "<local-cell-id>83</local-cell-id></cell></cu-cell-list>"), "",
       "{\"ok\": false, \"error\": \"data exists: /enb/cu-cell-list/cell[local-cell-id='83']\", \"tag\": \"data-exists\", "
       "\"path\": \"" + cellPath + "83']\"}", {}, "continue-on-error"},
      {"an empty config", {}, "", "", "", {}},
      {"an edit under stop-on-error", {}, cellBody("85", kTac7), "", "", {cellBody("85", kTac7)}, "stop-on-error"},
      {"an operation attribute of none", {}, cellBody("59", kTac7, "none"), "",
       "{\"ok\": false, \"error\": \"the operation \\\"none\\\" of <cell> is no edit operation (merge, replace, create, "
       "delete, remove)\", \"tag\": \"bad-attribute\", \"path\": \"\"}", {}},
      {"a state leaf", {}, cellBody("71", "<cbrs><enabled>true</enabled><send-installation-param>true"
                                          "</send-installation-param></cbrs>"), "",
       "{\"ok\": false, \"error\": \"Unexpected data state node \\\"send-installation-param\\\" found.\", "
       "\"tag\": \"invalid-value\", \"path\": \"" + cellPath + "71']/cbrs/send-installation-param\"}", {}},
  };
  for (const Case& c : cases) {
    // The trace names the case in each failure reported during this pass of the loop, including
    // those from the restore and the setups.
    SCOPED_TRACE(c.what);
    // Restoring at the start as well as later keeps one case from leaning on another: a refused
    // case leaves its setups stored and goes straight on to the next.
    restoreAll(base);
    // ASSERT_TRUE returns from the whole test, so a setup that is refused also ends the cases
    // after it.
    for (std::string const& setup : c.setups) ASSERT_TRUE(ok(client(steps({editStep(setup)}))));
    // Read after the setups, so a refused edit is measured against the state it actually met, not
    // against the common start.
    const auto before = stored();
    std::string step = editStep(c.edit, c.defaultOp);
    // The option is put in just before the step's last character, so that "{...}" becomes
    // "{...,"error-option":"stop-on-error"}". This relies on editStep ending its text with the
    // closing brace, with no space or newline after it, and on a member standing before the comma.
    if (*c.errorOption != '\0') step.insert(step.size() - 1, std::string(R"(,"error-option":")") + c.errorOption + "\"");
    std::string out = client(steps({step}));
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    // This must be read before the restore further down, which wipes out what the edit left.
    const auto after = stored();
    if (!c.error.empty()) {
      // The client is given one step, so its output is a list of one result, hence the brackets.
      // The match is on the full text: a change in wording, in member order or in spacing fails
      // the case.
      EXPECT_EQ(out, "[" + c.error + "]");
      EXPECT_EQ(after, before) << out;
      continue;
    }
    // The check does not stop the case, so a wrongly refused edit also shows below how the store
    // differs from the expected one.
    EXPECT_TRUE(ok(out)) << out;
    // The expected store is built from the common start and not on top of the edit's result.
    // Otherwise an entry the edit failed to remove would be present on both sides and go unseen.
    restoreAll(base);
    // The merges run in order, each as its own edit. The case for default-operation replace uses
    // this: the first step removes cell 59 by an operation on the entry, and the second adds cell
    // 76.
    for (std::string const& merge : c.expected) ASSERT_TRUE(ok(client(steps({editStep(merge)}))));
    // The two runs may number their objects differently, since setups can create objects that the
    // expected merges never do, as with the dropped plmn 00102 of cell 63. That is why stored() is
    // compared here and not the raw snapshot.
    EXPECT_EQ(after, stored()) << out;
  }
  // Clears what the last case left. Cell 59 stays stored, as it is part of the common start.
  restoreAll(base);
}

}  // namespace
