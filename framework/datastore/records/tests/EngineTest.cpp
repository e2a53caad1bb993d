// The record engine on a small synthetic record: number ranges, text bounds, numbers
// committed only with their whole container, presence of optional and fixed groups,
// nested lists under their parent's stored path, second pass, and write -> read.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/LogCapture.h"
#include "tests/support/RefusingMemory.h"
#include "framework/datastore/enums/DsEnums.h"
#include "framework/datastore/records/DsRecordCache.h"
#include "framework/datastore/records/DsRecordEngine.h"
#include "framework/distributeddata/BatchOps.h"
#include "framework/distributeddata/RedisClient.h"
#include "framework/distributeddata/tests/DatastoreTestSupport.h"

namespace {

using namespace DsRecords;
using GBL::RESULT_FAILURE;
using GBL::RESULT_SUCCESS;

static auto* const kServers = enbtest::addServersEnvironment(enbtest::kWithRedis);

struct Sub {
  bool flag;
  char name[8];
};
struct Elem {
  char key[8];
  std::int8_t small;
};
struct Rec {
  std::int8_t s8;
  std::uint64_t u64;
  std::int64_t i64;
  char text[5];
  bool b;
  Sub sub;
  bool subPresent;
  Sub fixed;
  bool fixedPresent;
  std::uint16_t count;
  Elem elems[2];
};

const FieldDesc kSubFields[] = {DS_BOOL(Sub, flag, "flag", nullptr), DS_TEXT(Sub, name, "name", "none")};
const NodeDesc kSub = node("/t/top/sub").absentAllowed().presence(offsetof(Rec, subPresent)).at(offsetof(Rec, sub)).with(kSubFields);
const FieldDesc kFixedFields[] = {DS_FIXED_BOOL(Sub, flag, "true"), DS_FIXED_TEXT(Sub, name, "fix")};
const NodeDesc kFixed = node(nullptr).presence(offsetof(Rec, fixedPresent)).at(offsetof(Rec, fixed)).with(kFixedFields);
const FieldDesc kElemFields[] = {DS_TEXT(Elem, key, "key", nullptr), DS_INT(Elem, small, "small", "-1")};
const NodeDesc kElems = node("%s/elem").underParent().absentAllowed().at(offsetof(Rec, elems))
                            .list(2, offsetof(Rec, count), sizeof(Elem), "key").with(kElemFields);
const NodeDesc* const kChildren[] = {&kSub, &kFixed, &kElems};
const FieldDesc kTopFields[] = {
    DS_INT(Rec, s8, "s8", "0"),     DS_UINT(Rec, u64, "u64", "0"), DS_INT(Rec, i64, "i64", "0"),
    DS_TEXT(Rec, text, "text", ""), DS_BOOL(Rec, b, "b", "false"),
};
const NodeDesc kTop = node("/t/top[id='%s']").textKey("id").with(kTopFields).nested(kChildren).twice();
const NodeDesc* const kNodes[] = {&kTop};
const RecordDesc kRecord = record<Rec>("readRec", "writeRec", kNodes);

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    raw_ = std::make_unique<ddtest::RawRedis>(enbtest::sharedRedis().port());
    raw_->flush();
    client_ = std::make_unique<ddtest::ClientAt>("127.0.0.1", enbtest::sharedRedis().port());
    conn_ = dd().openConnection();
  }
  void TearDown() override { (void)dd().releaseConnection(conn_); }
  static DistributedData::DataDistributionInterface& dd() { return DistributedData::DataDistributionInterface::get(); }
  void seed(const std::string& path, std::map<std::string, std::string> leaves) {
    GBL::KeyValueSet set(1);
    for (const auto& l : leaves) (void)set.bindString(l.first.c_str(), l.second.c_str());
    static const char ns[37] = "test";
    ASSERT_EQ(dd().storeObject(*conn_, ns, path.c_str(), set), RESULT_SUCCESS) << path;
  }
  GBL::CmnResult read(Rec& r) { return readRecord(kRecord, &r, RecordKey{0, "k"}, nullptr); }

  enbtest::LogCapture log_;
  std::unique_ptr<ddtest::RawRedis> raw_;
  std::unique_ptr<ddtest::ClientAt> client_;
  DistributedData::DDconnection* conn_ = nullptr;
};

TEST_F(Engine, NumbersMustBeWholeAndFitTheirField) {
  struct Case {
    const char* leaf;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"s8", "-128", true},  {"s8", "127", true},   {"s8", "128", false},  {"s8", "-129", false},
      {"s8", "7x", false},   {"s8", "", false},     {"u64", "18446744073709551615", true},
      {"u64", "18446744073709551616", false},       {"u64", "-1", false},  {"i64", "-9223372036854775808", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.leaf) + "=" + c.text);
    raw_->flush();
    seed("/t/top[id='k']", {{c.leaf, c.text}});
    Rec r{};
    EXPECT_EQ(read(r), c.ok ? RESULT_SUCCESS : RESULT_FAILURE);
  }
}

// A stored value holding a NUL byte is refused with a line, never read up to the NUL.
TEST_F(Engine, ALeafHoldingANulByteFailsTheRead) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> leaves[] = {
      {"s8", "12\0" "999"s}, {"text", "ab\0cd"s}, {"b", "true\0junk"s}, {"s8\0x"s, "1"}};
  for (const auto& leaf : leaves) {
    SCOPED_TRACE(leaf.first + "=" + leaf.second);
    raw_->flush();
    seed("/t/top[id='k']", {{"s8", "1"}});
    const std::string entity = raw_->hgetall("test::/t/top").at("/t/top[id='k']");
    raw_->run({"HSET", entity, leaf.first, leaf.second});
    Rec r{};
    EXPECT_EQ(read(r), RESULT_FAILURE);
    EXPECT_EQ(r.s8, 0);
    EXPECT_TRUE(log_.contains("Datastore reply for " + entity + " holds a NUL byte: read refused")) << log_.text();
  }
}

TEST_F(Engine, TextsFitOrFailAndNumbersCommitOnlyWithTheirContainer) {
  seed("/t/top[id='k']", {{"s8", "5"}, {"text", "abcd"}});
  Rec r{};
  ASSERT_EQ(read(r), RESULT_SUCCESS);
  EXPECT_EQ(r.s8, 5);
  EXPECT_STREQ(r.text, "abcd");
  seed("/t/top[id='k']", {{"text", "abcde"}});  // 5 characters into 5 bytes
  EXPECT_EQ(read(r), RESULT_FAILURE);
  EXPECT_EQ(r.s8, 0);  // read before the failing leaf, never committed
  EXPECT_STREQ(r.text, "abcd");  // the text cut to its member, as far as it fits
}

TEST_F(Engine, OptionalAndFixedGroupsCarryTheirPresence) {
  seed("/t/top[id='k']", {{"b", "True"}});
  Rec r{};
  ASSERT_EQ(read(r), RESULT_SUCCESS);
  EXPECT_TRUE(r.b);
  EXPECT_FALSE(r.subPresent);  // absent: "flag" has no default
  EXPECT_TRUE(r.fixedPresent);
  EXPECT_TRUE(r.fixed.flag);
  EXPECT_STREQ(r.fixed.name, "fix");
  seed("/t/top/sub", {{"flag", "false"}});
  ASSERT_EQ(read(r), RESULT_SUCCESS);
  EXPECT_TRUE(r.subPresent);
  EXPECT_STREQ(r.sub.name, "none");
}

TEST_F(Engine, NestedListsFollowTheParentsStoredPathAndTheSecondPassAddsNothing) {
  seed("/t/top[id='k']", {{"b", "false"}});
  seed("/t/top[id='k']/elem[key='a']", {{"key", "a"}, {"small", "-3"}});
  seed("/t/top[id='k']/elem[key='b']", {{"key", "b"}});
  seed("/t/top[id='k']/elem[key='c']", {{"key", "c"}});
  seed("/t/top[id='other']/elem[key='z']", {{"key", "z"}});
  Rec r{};
  ASSERT_EQ(read(r), RESULT_SUCCESS);
  ASSERT_EQ(r.count, 2);  // capacity
  EXPECT_STREQ(r.elems[0].key, "a");
  EXPECT_EQ(r.elems[0].small, -3);
  EXPECT_STREQ(r.elems[1].key, "b");
  EXPECT_EQ(r.elems[1].small, -1);  // default
}

// The children of a container read twice are read again after the fill, whether the record
// reads its containers one by one or looks every one of them up first: an absent nested
// container reports its missing entity once per pass, a present one is read both times.
TEST_F(Engine, TheSecondPassReadsTheChildrenAgainInEitherReadOrder) {
  static const RecordDesc kLookedUpFirst = kRecord.lookupFirst();
  const struct {
    const char* what;
    const RecordDesc& desc;
  } orders[] = {{"one container at a time", kRecord}, {"every container looked up first", kLookedUpFirst}};
  const std::string missing = "FAILED to read  from datastore";
  for (const auto& o : orders) {
    SCOPED_TRACE(o.what);
    raw_->flush();
    seed("/t/top[id='k']", {{"s8", "4"}});
    Rec r{};
    log_.clear();
    ASSERT_EQ(readRecord(o.desc, &r, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS) << log_.text();
    EXPECT_EQ(r.s8, 4);
    EXPECT_FALSE(r.subPresent);
    EXPECT_EQ(log_.count(missing), 2) << log_.text();
    seed("/t/top/sub", {{"flag", "true"}});
    log_.clear();
    ASSERT_EQ(readRecord(o.desc, &r, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS) << log_.text();
    EXPECT_TRUE(r.subPresent);
    EXPECT_TRUE(r.sub.flag);
    EXPECT_EQ(log_.count(missing), 0) << log_.text();
  }
}

TEST_F(Engine, WhatIsWrittenReadsBack) {
  Rec in{};
  in.s8 = -128;
  in.u64 = 18446744073709551615u;
  in.i64 = -5;
  std::strcpy(in.text, "wxyz");
  in.sub.flag = true;
  std::strcpy(in.sub.name, "named");
  in.subPresent = true;
  in.fixed.flag = true;
  std::strcpy(in.fixed.name, "fix");
  in.fixedPresent = true;
  in.count = 1;
  std::strcpy(in.elems[0].key, "e");
  in.elems[0].small = 127;
  ASSERT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);
  Rec out;
  std::memset(&out, 0x55, sizeof out);
  ASSERT_EQ(read(out), RESULT_SUCCESS);
  EXPECT_EQ(std::memcmp(&in, &out, sizeof in), 0);
  EXPECT_EQ(schemaPaths(kRecord), (std::vector<std::string>{"/t/top", "/t/top/sub", "/t/top/elem"}));
}

// Every key with its type and contents, to prove that a failed write changed nothing.
std::map<std::string, std::string> snapshot(ddtest::RawRedis& raw) {
  std::map<std::string, std::string> out;
  for (const auto& k : raw.keys()) {
    std::string content = raw.type(k) + ":";
    if (raw.type(k) == "string") content += raw.get(k);
    for (const auto& p : raw.hgetall(k)) content += p.first + "=" + p.second + ";";
    for (const auto& item : raw.lrange(k)) content += item + ";";
    out[k] = content;
  }
  return out;
}

Rec fullRecord() {
  Rec in{};
  std::strcpy(in.text, "t");
  std::strcpy(in.sub.name, "named");
  in.subPresent = true;
  in.count = 2;
  std::strcpy(in.elems[0].key, "e");
  std::strcpy(in.elems[1].key, "f");
  return in;
}

// Containers that exist without any leaf: the required one fails the read, the optional
// one with a presence flag reads as absent.
TEST_F(Engine, AContainerStoredWithoutLeaves) {
  static const char ns[37] = "test";
  GBL::KeyValueSet refs(1);
  ASSERT_EQ(dd().createObjectNX(*conn_, ns, "/t/top[id='k']", refs), RESULT_SUCCESS);
  Rec r{};
  EXPECT_EQ(read(r), RESULT_FAILURE);
  raw_->flush();
  seed("/t/top[id='k']", {{"s8", "3"}});
  ASSERT_EQ(dd().createObjectNX(*conn_, ns, "/t/top/sub", refs), RESULT_SUCCESS);
  r.subPresent = true;
  EXPECT_EQ(read(r), RESULT_SUCCESS);
  EXPECT_EQ(r.s8, 3);
  EXPECT_FALSE(r.subPresent);
}

// A path is at most 255 characters: one that would be longer, or a list key that is
// empty, makes the whole write fail before anything is stored (never a cut path).
TEST_F(Engine, PathsAtTheLimitAreWrittenAndBeyondItNothingIs) {
  const std::string list = "/t/top[id='']/elem";                  // plus the record key
  const std::string elem = "/t/top[id='']/elem[key='e']";          // plus the record key
  struct Case {
    std::size_t keyLength;
    std::uint16_t count;
    const char* elemKey;
    bool written;
  } cases[] = {
      {255 - list.size(), 0, "e", true},  {256 - list.size(), 0, "e", false},
      {255 - elem.size(), 1, "e", true},  {256 - elem.size(), 1, "e", false},
      {1, 1, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.keyLength) + " " + std::to_string(c.count) + " '" + c.elemKey + "'");
    raw_->flush();
    const std::string key(c.keyLength, 'k');
    Rec in = fullRecord();
    in.subPresent = false;
    in.count = c.count;
    std::strcpy(in.elems[0].key, c.elemKey);
    log_.clear();
    EXPECT_EQ(writeRecord(kRecord, &in, RecordKey{0, key.c_str()}, nullptr), c.written ? RESULT_SUCCESS : RESULT_FAILURE);
    if (!c.written) {
      EXPECT_TRUE(raw_->keys().empty());
      EXPECT_TRUE(log_.contains("FAILED to write instanceId for /t/top/elem")) << log_.text();
      continue;
    }
    Rec out{};
    ASSERT_EQ(readRecord(kRecord, &out, RecordKey{0, key.c_str()}, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(out.count, c.count);
    EXPECT_STREQ(out.text, "t");
  }
}

TEST_F(Engine, AWriteThatFailsHalfWayLeavesNothingWritten) {
  log_.enable(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING);
  // Over an existing record and from nothing: a key of another type in the way of the
  // second container (or of the last list element) fails the write before its first store.
  struct Case {
    const char* inTheWay;
    const char* failing;
  };
  const Case cases[] = {{"test::/t/top/sub", "/t/top/sub"}, {"test::/t/top/elem", "/t/top/elem"}};
  for (const bool existing : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.inTheWay) + (existing ? " over a record" : ""));
      raw_->flush();
      if (existing) seed("/t/top[id='k']", {{"text", "old"}});
      raw_->run({"SET", c.inTheWay, "x"});
      const auto before = snapshot(*raw_);
      log_.clear();
      const Rec in = fullRecord();
      EXPECT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_FAILURE);
      EXPECT_EQ(snapshot(*raw_), before);
      EXPECT_EQ(log_.count("Could not verify existence for writable path " + std::string(c.failing) + " from datastore"), 1);
      EXPECT_EQ(log_.count("Failed to store"), 1);
    }
  }
}

TEST_F(Engine, AReadTakesOneRoundTripPerLevelOfNestedLists) {
  const Rec in = fullRecord();
  ASSERT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);
  Rec out{};
  ASSERT_EQ(read(out), RESULT_SUCCESS);  // loads the script
  const auto before = DistributedData::RedisClientImplementation::roundTrips();
  ASSERT_EQ(read(out), RESULT_SUCCESS);
  // The container, its optional sub-container and its list in one batch.
  EXPECT_EQ(DistributedData::RedisClientImplementation::roundTrips() - before, 1u);
  EXPECT_EQ(out.count, 2);
  EXPECT_STREQ(out.elems[1].key, "f");
  EXPECT_STREQ(out.sub.name, "named");

  // Containers below list elements: their paths come from the first batch, so a second.
  static const FieldDesc kDetailFields[] = {DS_TEXT(Elem, key, "label", "none")};
  static const NodeDesc kDetail = node("%s/detail").underParent().optional().with(kDetailFields);
  static const NodeDesc* const kElemChildren[] = {&kDetail};
  static const NodeDesc kNestedElems = kElems.nested(kElemChildren);
  static const NodeDesc* const kTopChildren[] = {&kNestedElems};
  static const NodeDesc kNestedTop = kTop.nested(kTopChildren);
  static const NodeDesc* const kNestedNodes[] = {&kNestedTop};
  static const RecordDesc kNested = record<Rec>("readNested", "writeNested", kNestedNodes);
  seed("/t/top[id='k']/elem[key='f']/detail", {{"label", "nine"}});
  Rec nested{};
  ASSERT_EQ(readRecord(kNested, &nested, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);
  const auto second = DistributedData::RedisClientImplementation::roundTrips();
  ASSERT_EQ(readRecord(kNested, &nested, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(DistributedData::RedisClientImplementation::roundTrips() - second, 2u);
  EXPECT_STREQ(nested.elems[0].key, "none");  // no detail: default
  EXPECT_STREQ(nested.elems[1].key, "nine");
}

// A list read with more elements stored than its capacity stops at the capacity: the elements
// beyond it are not filled, nor are the containers below them read (Redis finds no more keys
// with a container below the third element than without one).
TEST_F(Engine, AListReadWithMoreElementsThanItsCapacityReadsNothingBelowTheExtraOnes) {
  static const FieldDesc kDetailFields[] = {DS_TEXT(Elem, key, "label", "none")};
  static const NodeDesc kDetail = node("%s/detail").underParent().optional().with(kDetailFields);
  static const NodeDesc* const kElemChildren[] = {&kDetail};
  static const NodeDesc kNestedElems = kElems.nested(kElemChildren);
  static const NodeDesc* const kTopChildren[] = {&kNestedElems};
  static const NodeDesc kNestedTop = kTop.nested(kTopChildren);
  static const NodeDesc* const kNestedNodes[] = {&kNestedTop};
  static const RecordDesc kNested = record<Rec>("readNested", "writeNested", kNestedNodes);
  auto keysFound = [this] {
    const auto info = raw_->run({"INFO", "stats"});
    const std::string text = info && info->str != nullptr ? info->str : "";
    const auto at = text.find("keyspace_hits:");
    return at == std::string::npos ? -1L : std::strtol(text.c_str() + at + 14, nullptr, 10);
  };
  auto foundByARead = [&](Rec& r) {
    EXPECT_EQ(readRecord(kNested, &r, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);  // the script loaded
    const long before = keysFound();
    EXPECT_EQ(readRecord(kNested, &r, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);
    return keysFound() - before;
  };
  seed("/t/top[id='k']", {{"b", "false"}});
  for (const char* key : {"a", "b", "c"}) {
    seed(std::string("/t/top[id='k']/elem[key='") + key + "']", {{"key", key}});
    if (key[0] != 'c') seed(std::string("/t/top[id='k']/elem[key='") + key + "']/detail", {{"label", key}});
  }
  ASSERT_TRUE(DistributedData::batchSupported());
  Rec without{};
  const long found = foundByARead(without);
  ASSERT_EQ(without.count, 2);
  seed("/t/top[id='k']/elem[key='c']/detail", {{"label", "c"}});
  Rec with{};
  EXPECT_EQ(foundByARead(with), found) << "the third element's detail was read";
  ASSERT_EQ(with.count, 2);
  EXPECT_STREQ(with.elems[0].key, "a");
  EXPECT_STREQ(with.elems[1].key, "b");
}

// ---- lists with a one-byte count, emptied by a failing element, extras reported; one
// leaf read into two members ----

struct Small {
  Elem elems[1];
  std::uint8_t count;
  std::uint8_t extra;
  std::int32_t copyA;
  std::int32_t copyB;
};
const NodeDesc kSmallList = node("/t/small/elem")
                                .absentAllowed()
                                .at(offsetof(Small, elems))
                                .list(1, offsetof(Small, count), sizeof(Elem), "key")
                                .countBytes(1)
                                .emptiedOnElementFailure()
                                .extrasCountedAt(offsetof(Small, extra))
                                .with(kElemFields)
                                .named("getSmall", "fillSmall", "updateSmall", "storeSmall");
const FieldDesc kCopies[] = {
    DS_INT(Small, copyA, "copy", nullptr),
    DS_FIELD(Small, copyB, "copy", ::DsRecords::FieldKind::Signed, nullptr, nullptr, true),
};
const NodeDesc kCopiesNode = node("/t/small").with(kCopies).named("getCopies", "fillCopies", "updateCopies", "storeCopies");
const NodeDesc* const kSmallNodes[] = {&kCopiesNode, &kSmallList};
const RecordDesc kSmall = record<Small>("readSmall", "writeSmall", kSmallNodes);

TEST_F(Engine, OneByteListCountsExtrasAndAFailingElement) {
  seed("/t/small", {{"copy", "-3"}});
  seed("/t/small/elem[key='a']", {{"key", "a"}, {"small", "1"}});
  seed("/t/small/elem[key='b']", {{"key", "b"}, {"small", "2"}});
  seed("/t/small/elem[key='c']", {{"key", "c"}, {"small", "3"}});
  Small s{};
  log_.clear();
  ASSERT_EQ(readRecord(kSmall, &s, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.extra, 2);
  EXPECT_STREQ(s.elems[0].key, "a");
  EXPECT_EQ(s.copyA, -3);
  EXPECT_EQ(s.copyB, -3);  // the same leaf in both members
  EXPECT_NE(log_.text().find("fillSmall|List /t/small/elem holds 3 elements, 1 are read"), std::string::npos)
      << log_.text();
  // A first element that cannot be read leaves the list empty and the read successful.
  seed("/t/small/elem[key='a']", {{"small", "300"}});
  ASSERT_EQ(readRecord(kSmall, &s, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(s.count, 0);
  // A count above the capacity is refused on write, whichever bits of its byte are set.
  for (std::uint8_t count : {2, 128, 255}) {
    s.count = count;
    EXPECT_EQ(writeRecord(kSmall, &s, RecordKey{}, nullptr), RESULT_FAILURE) << int{count};
  }
}

TEST_F(Engine, TwoMembersOfOneLeafMustAgreeToBeWritten) {
  Small s{};
  s.copyA = 4;
  s.copyB = 5;
  log_.clear();
  EXPECT_EQ(writeRecord(kSmall, &s, RecordKey{}, nullptr), RESULT_FAILURE);
  EXPECT_NE(log_.text().find("updateCopies|copy is given twice with different values (4, 5)"), std::string::npos)
      << log_.text();
  EXPECT_TRUE(raw_->keys().empty());  // nothing written
  s.copyB = 4;
  ASSERT_EQ(writeRecord(kSmall, &s, RecordKey{}, nullptr), RESULT_SUCCESS);
  Small back{};
  ASSERT_EQ(readRecord(kSmall, &back, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(back.copyA, 4);
  EXPECT_EQ(back.copyB, 4);
}

// A text-keyed container whose key is one of its leaves: the writer refuses a record that
// names another entry than the key (it would store one entry under another's name).
struct Named {
  char id[8];
  std::uint8_t value;
};
const FieldDesc kNamedFields[] = {DS_TEXT(Named, id, "id", nullptr), DS_UINT(Named, value, "value", nullptr)};
const NodeDesc kNamed = node("/t/named[id='%s']").textKey("id", "id").with(kNamedFields).named("getNamed", "fillNamed",
                                                                                                "updateNamed", "storeNamed");
const NodeDesc* const kNamedNodes[] = {&kNamed};
const RecordDesc kNamedRecord = record<Named>("readNamed", "writeNamed", kNamedNodes);
TEST_F(Engine, AKeyedContainerMustHoldItsOwnKey) {
  Named n{"b", 7};
  log_.clear();
  EXPECT_EQ(writeRecord(kNamedRecord, &n, RecordKey{0, "a"}, nullptr), RESULT_FAILURE);
  EXPECT_NE(log_.text().find("updateNamed|id b does not match the key a of /t/named"), std::string::npos) << log_.text();
  EXPECT_TRUE(raw_->keys().empty());  // nothing written
  ASSERT_EQ(writeRecord(kNamedRecord, &n, RecordKey{0, "b"}, nullptr), RESULT_SUCCESS);
  Named back{};
  ASSERT_EQ(readRecord(kNamedRecord, &back, RecordKey{0, "b"}, nullptr), RESULT_SUCCESS);
  EXPECT_STREQ(back.id, "b");
  EXPECT_EQ(back.value, 7);
}

// Every width and sign of a number member over its whole range: what is stored reads back
// to the member whole (each byte of it), the text stored is the decimal value, and one beyond
// either end of the range is refused. Fixed values of each kind are read as their text says
// (a fixed number in decimal, a fixed boolean "true" or "false").
struct Widths {
  std::uint8_t u8;
  std::uint16_t u16;
  std::uint32_t u32;
  std::int16_t s16;
  std::int32_t s32;
  std::uint16_t fixed16;
  bool fixedTrue;
  bool fixedFalse;
};
const FieldDesc kWidthFields[] = {
    DS_UINT(Widths, u8, "u8", "0"),   DS_UINT(Widths, u16, "u16", "0"), DS_UINT(Widths, u32, "u32", "0"),
    DS_INT(Widths, s16, "s16", "0"),  DS_INT(Widths, s32, "s32", "0"),  DS_FIXED_UINT(Widths, fixed16, "4660"),
    DS_FIXED_BOOL(Widths, fixedTrue, "true"), DS_FIXED_BOOL(Widths, fixedFalse, "false"),
};
const NodeDesc kWidthsNode = node("/t/widths").with(kWidthFields).named("getWidths", "fillWidths", "updateWidths", "storeWidths");
const NodeDesc* const kWidthsNodes[] = {&kWidthsNode};
const RecordDesc kWidths = record<Widths>("readWidths", "writeWidths", kWidthsNodes);

TEST_F(Engine, EveryWidthAndSignTakesItsWholeRange) {
  const Widths ends[] = {
      {255, 65535, 4294967295u, 32767, 2147483647, 0, false, false},
      {0, 0, 0, -32768, -2147483647 - 1, 0, false, false},
      {0xA5, 0xBEEF, 0xDEADBEEF, -2, -65536, 0, false, false},
  };
  for (const Widths& in : ends) {
    SCOPED_TRACE(std::to_string(in.u16) + " " + std::to_string(in.s16));
    raw_->flush();
    ASSERT_EQ(writeRecord(kWidths, &in, RecordKey{}, nullptr), RESULT_SUCCESS);
    const std::string entity = raw_->hgetall("test::/t/widths").at("/t/widths");
    const auto stored = raw_->hgetall(entity);
    EXPECT_EQ(stored.at("u8"), std::to_string(in.u8));
    EXPECT_EQ(stored.at("u16"), std::to_string(in.u16));
    EXPECT_EQ(stored.at("u32"), std::to_string(in.u32));
    EXPECT_EQ(stored.at("s16"), std::to_string(in.s16));
    EXPECT_EQ(stored.at("s32"), std::to_string(in.s32));
    Widths out;
    std::memset(&out, 0x55, sizeof out);
    ASSERT_EQ(readRecord(kWidths, &out, RecordKey{}, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(out.u8, in.u8);
    EXPECT_EQ(out.u16, in.u16);
    EXPECT_EQ(out.u32, in.u32);
    EXPECT_EQ(out.s16, in.s16);
    EXPECT_EQ(out.s32, in.s32);
    EXPECT_EQ(out.fixed16, 4660);
    EXPECT_TRUE(out.fixedTrue);
    EXPECT_FALSE(out.fixedFalse);
  }
  const std::pair<const char*, const char*> beyond[] = {{"u8", "256"},      {"u16", "65536"},  {"u32", "4294967296"},
                                                        {"s16", "32768"},   {"s16", "-32769"}, {"s32", "2147483648"},
                                                        {"s32", "-2147483649"}};
  for (const auto& b : beyond) {
    SCOPED_TRACE(std::string(b.first) + "=" + b.second);
    raw_->flush();
    seed("/t/widths", {{b.first, b.second}});
    Widths out{};
    EXPECT_EQ(readRecord(kWidths, &out, RecordKey{}, nullptr), RESULT_FAILURE);
  }
}

// A text key holding either quote would name another element: neither a read nor a write
// takes it, nor a write of a list element keyed so, and nothing is stored.
TEST_F(Engine, AKeyHoldingAQuoteIsRefusedBothWays) {
  for (const char* key : {"a'b", "a\"b"}) {
    SCOPED_TRACE(key);
    raw_->flush();
    Rec in = fullRecord();
    EXPECT_EQ(writeRecord(kRecord, &in, RecordKey{0, key}, nullptr), RESULT_FAILURE);
    EXPECT_TRUE(raw_->keys().empty());
    Rec out{};
    EXPECT_EQ(readRecord(kRecord, &out, RecordKey{0, key}, nullptr), RESULT_FAILURE);
    in.count = 1;
    std::strcpy(in.elems[0].key, key);  // a list element's key
    EXPECT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_FAILURE);
    EXPECT_TRUE(raw_->keys().empty());
  }
}

// A fixed text fills its member with room for the terminating NUL, or fails the read with its line.
struct FixedName {
  char name[4];
};
TEST_F(Engine, AFixedTextFitsItsMemberWithItsNul) {
  const std::pair<const char*, bool> cases[] = {{"abc", true}, {"abcd", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const FieldDesc fields[] = {DS_FIXED_TEXT(FixedName, name, c.first)};
    const NodeDesc group = node(nullptr).with(fields);
    const NodeDesc* const nodes[] = {&group};
    const RecordDesc desc = record<FixedName>("readName", "writeName", nodes);
    FixedName r{};
    EXPECT_EQ(readRecord(desc, &r, RecordKey{}, nullptr), c.second ? RESULT_SUCCESS : RESULT_FAILURE);
    if (c.second) {
      EXPECT_STREQ(r.name, c.first);
    } else {
      EXPECT_NE(log_.text().find("FAILED to write <abcd> fixed value into string"), std::string::npos) << log_.text();
    }
  }
}

// The count of elements beyond a list's capacity is one byte: 256 extras are counted as 255.
TEST_F(Engine, ExtrasBeyondAByteAreCountedAs255) {
  seed("/t/small", {{"copy", "1"}});
  for (int i = 0; i < 257; ++i) {
    const std::string key = "e" + std::to_string(i);
    seed("/t/small/elem[key='" + key + "']", {{"key", key}, {"small", "1"}});
  }
  Small s{};
  ASSERT_EQ(readRecord(kSmall, &s, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(s.extra, 255);
}

// Fixed enumeration literals: converted on every read, never written; a literal the
// enumeration lacks fails the group with its own line.
struct Direction {
  GBL::DsOrvantaEnbInternal_rlc_direction_e direction;
};
struct FixedEnumRec {
  Direction group;
  bool groupPresent;
};
TEST_F(Engine, FixedEnumerationLiteralsAreConvertedAndNeverWritten) {
  struct Case {
    const char* literal;
    bool present;
  };
  const Case cases[] = {{"both", true}, {"uplink", true}, {"sideways", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    const FieldDesc fields[] = {DS_FIXED_ENUM(Direction, direction, c.literal)};
    const NodeDesc group = node("/t/dir").optional().presence(offsetof(FixedEnumRec, groupPresent)).with(fields);
    const NodeDesc* const nodes[] = {&group};
    const RecordDesc desc = record<FixedEnumRec>("readDir", "writeDir", nodes);
    FixedEnumRec r{};
    ASSERT_EQ(readRecord(desc, &r, RecordKey{}, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(r.groupPresent, c.present);
    if (c.present) {
      std::uint32_t want = 0;
      ASSERT_TRUE(DatastoreGen::dsEnumFind(*fields[0].enumTable, c.literal, want));
      EXPECT_EQ(static_cast<std::uint32_t>(r.group.direction), want);
    } else {
      EXPECT_NE(log_.text().find("FAILED to convert <sideways> fixed value into a valid enum value"), std::string::npos);
    }
    // A group of fixed values alone writes nothing (the engine refuses an empty store).
    (void)writeRecord(desc, &r, RecordKey{}, nullptr);
    GBL::KeyValueSet got(1);
    static const char ns[37] = "test";
    EXPECT_NE(dd().getObject(*conn_, ns, "/t/dir", got), RESULT_SUCCESS);
  }
}

// ---- a list key taken from the stored path, a list of three emptied by its third element,
// a list whose key leaf is none of its fields, schema paths each once ----

struct Three {
  Elem elems[3];
  std::uint8_t count;
};
const NodeDesc kThreeList = node("/t/three/elem")
                                .absentAllowed()
                                .at(offsetof(Three, elems))
                                .list(3, offsetof(Three, count), sizeof(Elem), "key")
                                .countBytes(1)
                                .emptiedOnElementFailure()
                                .with(kElemFields)
                                .named("getThree", "fillThree", "updateThree", "storeThree");
const NodeDesc* const kThreeNodes[] = {&kThreeList};
const RecordDesc kThree = record<Three>("readThree", "writeThree", kThreeNodes);

TEST_F(Engine, ListElementsReadTheirKeyFromThePathAndFailTheListWhole) {
  seed("/t/three/elem[key='a']", {{"small", "1"}});  // stored without its key leaf
  seed("/t/three/elem[key='b']", {{"key", "b"}, {"small", "2"}});
  Three t{};
  ASSERT_EQ(readRecord(kThree, &t, RecordKey{}, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(t.count, 2);
  EXPECT_STREQ(t.elems[0].key, "a");
  EXPECT_EQ(t.elems[0].small, 1);
  EXPECT_STREQ(t.elems[1].key, "b");
  // The third element cannot be read: the list reads as empty, the read succeeds.
  seed("/t/three/elem[key='c']", {{"key", "c"}, {"small", "300"}});
  std::memset(&t, 0x55, sizeof t);
  ASSERT_EQ(readRecord(kThree, &t, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(t.count, 0);
}

// A record read whole or not at all is read into zeros of its own, then handed over: its list
// counts from 0 like any other; a read that fails leaves the caller's record as it was.
TEST_F(Engine, ARecordReadWholeOrNotAtAllCountsItsListFromZero) {
  static const RecordDesc kWhole = [] {
    RecordDesc d = kThree;
    d.untouchedOnFailure = true;
    return d;
  }();
  seed("/t/three/elem[key='a']", {{"key", "a"}, {"small", "1"}});
  seed("/t/three/elem[key='b']", {{"key", "b"}, {"small", "2"}});
  Three t;
  std::memset(&t, 0x55, sizeof t);
  ASSERT_EQ(readRecord(kWhole, &t, RecordKey{}, nullptr), RESULT_SUCCESS);
  ASSERT_EQ(t.count, 2);
  EXPECT_STREQ(t.elems[1].key, "b");
  EXPECT_EQ(t.elems[2].small, 0);  // the element not read is zeros
  static const RecordDesc kWholeRec = [] {
    RecordDesc d = kRecord;
    d.untouchedOnFailure = true;
    return d;
  }();
  seed("/t/top[id='k']", {{"s8", "5"}, {"text", "abcde"}});  // a text too long for its member
  Rec r;
  std::memset(&r, 0x55, sizeof r);
  EXPECT_EQ(readRecord(kWholeRec, &r, RecordKey{0, "k"}, nullptr), RESULT_FAILURE);
  EXPECT_EQ(r.s8, 0x55);
  EXPECT_EQ(r.text[0], 0x55);
}

// An element whose entity cannot be read (a leaf holding a NUL byte) empties its list with the
// line that names the entity.
TEST_F(Engine, AnElementWhoseEntityCannotBeReadEmptiesItsListWithItsLine) {
  using namespace std::string_literals;
  seed("/t/three/elem[key='a']", {{"key", "a"}, {"small", "1"}});
  seed("/t/three/elem[key='b']", {{"key", "b"}, {"small", "2"}});
  const std::string entity = raw_->hgetall("test::/t/three/elem").at("/t/three/elem[key='b']");
  raw_->run({"HSET", entity, "small", "2\0"s "9"});
  log_.clear();
  Three t{};
  std::memset(&t, 0x55, sizeof t);
  ASSERT_EQ(readRecord(kThree, &t, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(t.count, 0);
  EXPECT_TRUE(log_.contains("fillThree|FAILED to read " + entity + " from datastore")) << log_.text();
}

// The key an element stored without its key leaf takes from its path, quoted either way,
// and an empty key read as empty (not as a missing key, which empties the list).
TEST_F(Engine, AnElementWithoutItsKeyLeafTakesTheQuotedKeyOfItsPath) {
  const std::pair<const char*, const char*> cases[] = {
      {"/t/three/elem[key='a']", "a"},
      {"/t/three/elem[key=\"b\"]", "b"},
      {"/t/three/elem[key='ab']", "ab"},
      {"/t/three/elem[key='']", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    raw_->flush();
    seed(c.first, {{"small", "1"}});
    Three t{};
    std::memset(&t, 0x55, sizeof t);
    ASSERT_EQ(readRecord(kThree, &t, RecordKey{}, nullptr), RESULT_SUCCESS);
    ASSERT_EQ(t.count, 1);
    EXPECT_STREQ(t.elems[0].key, c.second);
    EXPECT_EQ(t.elems[0].small, 1);
  }
}

// A key in its path without quotes, or whose quote is never closed (a path the datastore's
// client refuses to store, written by hand), is none the element can take: the element has no
// key, and the list is emptied (never the text between two equal characters, nor the rest of
// the path, taken for a key).
TEST_F(Engine, AnElementWhosePathHoldsItsKeyUnquotedTakesNoKeyFromIt) {
  for (const char* path : {"/t/three/elem[key=xax]", "/t/three/elem[key='xa]", "/t/three/elem[key=\"xa]"}) {
    SCOPED_TRACE(path);
    raw_->flush();
    seed("/t/three/elem[key='xa']", {{"small", "1"}});
    // The path's three places: the paths of the list, its order, the parent's children.
    const std::string paths = "test::/t/three/elem", order = paths + "::LIST", children = "test::three##2::CHILDLIST";
    const std::string entity = raw_->hgetall(paths).at("/t/three/elem[key='xa']");
    ASSERT_EQ(raw_->run({"DEL", paths, order, children})->integer, 3);
    ASSERT_EQ(raw_->run({"HSET", paths, path, entity})->integer, 1);
    ASSERT_EQ(raw_->run({"RPUSH", order, entity + "@XPATH=" + path})->integer, 1);
    ASSERT_EQ(raw_->run({"RPUSH", children, path})->integer, 1);
    Three t{};
    std::memset(&t, 0x55, sizeof t);
    ASSERT_EQ(readRecord(kThree, &t, RecordKey{}, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(t.count, 0);
  }
}

TEST_F(Engine, AListWhoseKeyIsNoneOfItsLeavesIsNotWritten) {
  static const NodeDesc kUnkeyed = node("/t/unkeyed/elem")
                                       .absentAllowed()
                                       .at(offsetof(Three, elems))
                                       .list(3, offsetof(Three, count), sizeof(Elem), "name")
                                       .countBytes(1)
                                       .with(kElemFields)
                                       .named("getUnkeyed", "fillUnkeyed", "updateUnkeyed", "storeUnkeyed");
  static const NodeDesc* const kUnkeyedNodes[] = {&kUnkeyed};
  static const RecordDesc kUnkeyedRecord = record<Three>("readUnkeyed", "writeUnkeyed", kUnkeyedNodes);
  Three t{};
  t.count = 1;
  std::strcpy(t.elems[0].key, "a");
  log_.clear();
  EXPECT_EQ(writeRecord(kUnkeyedRecord, &t, RecordKey{}, nullptr), RESULT_FAILURE);
  EXPECT_NE(log_.text().find("FAILED to write instanceId for"), std::string::npos) << log_.text();
  EXPECT_TRUE(raw_->keys().empty());
}

// The line of a list under its parent names the parent's schema path and the list's own step.
TEST_F(Engine, AListUnderItsParentThatCannotBeWrittenNamesItsWholePath) {
  static const NodeDesc kUnkeyedUnder = node("%s/unkeyed")
                                            .underParent()
                                            .absentAllowed()
                                            .at(offsetof(Rec, elems))
                                            .list(2, offsetof(Rec, count), sizeof(Elem), "name")
                                            .with(kElemFields)
                                            .named("getUnkeyed", "fillUnkeyed", "updateUnkeyed", "storeUnkeyed");
  static const NodeDesc* const kUnkeyedChildren[] = {&kUnkeyedUnder};
  static const NodeDesc kParent = kTop.nested(kUnkeyedChildren);
  static const NodeDesc* const kParentNodes[] = {&kParent};
  static const RecordDesc kParentRecord = record<Rec>("readUnkeyedUnder", "writeUnkeyedUnder", kParentNodes);
  Rec r{};
  r.count = 1;
  std::strcpy(r.elems[0].key, "a");
  log_.clear();
  EXPECT_EQ(writeRecord(kParentRecord, &r, RecordKey{0, "k"}, nullptr), RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("FAILED to write instanceId for /t/top/unkeyed\n")) << log_.text();
}

// A child read with its parent's own steps comes in the parent's one batch.
TEST_F(Engine, AChildReadWithItsParentComesInTheParentsBatch) {
  static const NodeDesc kSubWithParent = node("%s/sub")
                                             .underParent()
                                             .withParent()
                                             .absentAllowed()
                                             .presence(offsetof(Rec, subPresent))
                                             .at(offsetof(Rec, sub))
                                             .with(kSubFields);
  static const NodeDesc* const kWithParentChildren[] = {&kSubWithParent};
  static const NodeDesc kParent = kTop.nested(kWithParentChildren);
  static const NodeDesc* const kParentNodes[] = {&kParent};
  static const RecordDesc kParentRecord = record<Rec>("readParent", "writeParent", kParentNodes);
  seed("/t/top[id='k']", {{"text", "t"}});
  seed("/t/top[id='k']/sub", {{"name", "named"}, {"flag", "true"}});
  Rec out{};
  ASSERT_EQ(readRecord(kParentRecord, &out, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS) << log_.text();  // loads the script
  const auto before = DistributedData::RedisClientImplementation::roundTrips();
  ASSERT_EQ(readRecord(kParentRecord, &out, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(DistributedData::RedisClientImplementation::roundTrips() - before, 1u);
  EXPECT_STREQ(out.sub.name, "named");
  EXPECT_TRUE(out.sub.flag);
}

// A child read with its parent whose leaves lie between the parent's own: the fill takes the
// leaves of both in record order, so the first leaf that cannot be read is the first in the
// record (the child's text here), and no leaf after it is read.
struct Mixed {
  std::int8_t first;
  Sub sub;
  std::int8_t last;
};
TEST_F(Engine, AChildReadWithItsParentIsFilledInRecordOrder) {
  static const FieldDesc kMixedSubFields[] = {DS_BOOL(Sub, flag, "flag", nullptr), DS_TEXT(Sub, name, "name", "none")};
  static const NodeDesc kMixedSub =
      node("%s/sub").underParent().withParent().at(offsetof(Mixed, sub)).with(kMixedSubFields).named("getSub", "fillSub", "updateSub", "storeSub");
  static const NodeDesc* const kMixedChildren[] = {&kMixedSub};
  static const FieldDesc kMixedFields[] = {DS_INT(Mixed, first, "first", nullptr), DS_INT(Mixed, last, "last", nullptr)};
  static const NodeDesc kMixedTop = node("/t/mixed").with(kMixedFields).nested(kMixedChildren).named("getMixed", "fillMixed", "updateMixed", "storeMixed");
  static const NodeDesc* const kMixedNodes[] = {&kMixedTop};
  static const RecordDesc kMixedRecord = record<Mixed>("readMixed", "writeMixed", kMixedNodes);
  seed("/t/mixed", {{"first", "1"}, {"last", "2"}});
  seed("/t/mixed/sub", {{"flag", "true"}, {"name", "named"}});
  Mixed m{};
  ASSERT_EQ(readRecord(kMixedRecord, &m, RecordKey{}, nullptr), RESULT_SUCCESS) << log_.text();
  EXPECT_EQ(m.first, 1);
  EXPECT_TRUE(m.sub.flag);
  EXPECT_STREQ(m.sub.name, "named");
  EXPECT_EQ(m.last, 2);
  // Both the child's text (over its 7 characters) and the parent's last number (over 127) are
  // bad: the text comes first in the record, so its line is the one written.
  seed("/t/mixed", {{"first", "1"}, {"last", "300"}});
  seed("/t/mixed/sub", {{"flag", "true"}, {"name", "much too long"}});
  log_.clear();
  EXPECT_EQ(readRecord(kMixedRecord, &m, RecordKey{}, nullptr), RESULT_FAILURE);
  EXPECT_TRUE(log_.contains("fillSub|FAILED to get name from keyset")) << log_.text();
  EXPECT_FALSE(log_.contains("FAILED to get last")) << log_.text();
}

// An element stored under another key name holds no key of this list: nothing is taken
// for its key from the text of its path (here "'" stands where "[keyleaf=" would end).
TEST_F(Engine, AnElementUnderAnotherKeyNameTakesNoKeyFromItsPath) {
  static const FieldDesc kLongKeyFields[] = {DS_TEXT(Elem, key, "keyleaf", nullptr), DS_INT(Elem, small, "small", "-1")};
  static const NodeDesc kShort = node("/t/ab")
                                     .absentAllowed()
                                     .at(offsetof(Three, elems))
                                     .list(3, offsetof(Three, count), sizeof(Elem), "keyleaf")
                                     .countBytes(1)
                                     .emptiedOnElementFailure()
                                     .with(kLongKeyFields)
                                     .named("getShort", "fillShort", "updateShort", "storeShort");
  static const NodeDesc* const kShortNodes[] = {&kShort};
  static const RecordDesc kShortRecord = record<Three>("readShort", "writeShort", kShortNodes);
  seed("/t/ab[n='x']", {{"small", "1"}});
  Three t{};
  std::memset(&t, 0x55, sizeof t);
  ASSERT_EQ(readRecord(kShortRecord, &t, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_EQ(t.count, 0);  // the element without its key failed; the list is emptied
}

// ---- keys and fields of an enumeration, instance names at their buffer's size, text members
// full, stores without batches ----

// Three literals; the text after the last one is no literal of the table.
const char* const kColourLiterals[] = {"red", "green", "blue", "beyond"};
const DatastoreGen::DsEnumTable kColours{"DsTest_colour", kColourLiterals, 3, __FILE__, __LINE__};

// An enumeration key names its entry by its literal, the table's last literal as any other;
// a value at the table's count or below 0 names none of them: the entry is the unsupported
// value's, both ways, never the text that follows the table's literals. The read warns of
// such a key once, with the converter's line; the write does not.
TEST_F(Engine, AnEnumerationKeyNamesItsLiteralOrTheUnsupportedValue) {
  log_.enable(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING);
  const std::pair<std::int32_t, std::string> cases[] = {
      {0, "red"}, {2, "blue"}, {3, "unsupported enum value"}, {-1, "unsupported enum value"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    const bool outside = c.first < 0 || c.first >= 3;
    raw_->flush();
    log_.clear();
    Rec in = fullRecord();
    in.subPresent = false;
    in.count = 0;
    RecordKey key;
    key.enumTable = &kColours;
    key.enumValue = c.first;
    ASSERT_EQ(writeRecord(kRecord, &in, key, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(log_.count("Unmatched enum value detected"), 0) << log_.text();
    const auto entries = raw_->hgetall("test::/t/top");
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.count("/t/top[id='" + c.second + "']"), 1u);
    Rec out{};
    ASSERT_EQ(readRecord(kRecord, &out, key, nullptr), RESULT_SUCCESS);
    EXPECT_STREQ(out.text, "t");
    EXPECT_EQ(log_.count("Unmatched enum value detected"), outside ? 1 : 0) << log_.text();
  }
}

// An enumeration leaf is one of its table's literals exactly, or the read fails with its
// line; a value the table lacks (its count, or below 0) is never written.
struct Coloured {
  std::int32_t colour;
  std::int32_t shade;
};
const FieldDesc kColouredFields[] = {
    DS_FIELD(Coloured, colour, "colour", ::DsRecords::FieldKind::Enum, &kColours, nullptr, false),
    DS_FIELD(Coloured, shade, "shade", ::DsRecords::FieldKind::Enum, &kColours, "green", false),
};
const NodeDesc kColouredNode =
    node("/t/coloured").with(kColouredFields).named("getColoured", "fillColoured", "updateColoured", "storeColoured");
const NodeDesc* const kColouredNodes[] = {&kColouredNode};
const RecordDesc kColouredRecord = record<Coloured>("readColoured", "writeColoured", kColouredNodes);

TEST_F(Engine, AnEnumerationLeafIsOneOfItsLiteralsExactly) {
  const std::string longest(511, 'x'), tooLong(512, 'x');  // the literal buffer holds 511 and the NUL
  const std::string convert = " from distributed datastore into a valid enum value";
  struct Case {
    const char* stored;  // nullptr: no leaf
    std::int32_t value;  // -1: the read fails with `line`
    std::string line;
  } cases[] = {{"red", 0, ""},
               {"blue", 2, ""},
               {"beyond", -1, "FAILED to convert beyond" + convert},
               {"", -1, "FAILED to convert " + convert},
               {"Blue", -1, "FAILED to convert Blue" + convert},
               {"blue ", -1, "FAILED to convert blue " + convert},
               {"2", -1, "FAILED to convert 2" + convert},
               {longest.c_str(), -1, "FAILED to convert " + longest + convert},
               {tooLong.c_str(), -1, "FAILED to get colour from keyset"},
               {nullptr, -1, "FAILED to get colour from keyset"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored != nullptr ? std::string(c.stored).substr(0, 8) : "(absent)");
    raw_->flush();
    if (c.stored != nullptr)
      seed("/t/coloured", {{"colour", c.stored}});
    else
      seed("/t/coloured", {{"other", "1"}});
    log_.clear();
    Coloured r{};
    std::memset(&r, 0x55, sizeof r);
    ASSERT_EQ(readRecord(kColouredRecord, &r, RecordKey{}, nullptr), c.value >= 0 ? RESULT_SUCCESS : RESULT_FAILURE);
    if (c.value >= 0) {
      EXPECT_EQ(r.colour, c.value);
      EXPECT_EQ(r.shade, 1);  // its default
    } else {
      EXPECT_TRUE(log_.contains("fillColoured|" + c.line)) << log_.text().substr(0, 2000);
    }
  }
  for (const std::int32_t value : {2, 3, -1}) {
    SCOPED_TRACE(value);
    raw_->flush();
    log_.clear();
    const Coloured in{value, 0};
    EXPECT_EQ(writeRecord(kColouredRecord, &in, RecordKey{}, nullptr), value == 2 ? RESULT_SUCCESS : RESULT_FAILURE);
    if (value != 2) {
      EXPECT_TRUE(raw_->keys().empty());
      EXPECT_TRUE(log_.contains("updateColoured|FAILED to convert enum to string")) << log_.text();
      continue;
    }
    Coloured back{};
    ASSERT_EQ(readRecord(kColouredRecord, &back, RecordKey{}, nullptr), RESULT_SUCCESS);
    EXPECT_EQ(back.colour, 2);
    EXPECT_EQ(back.shade, 0);
  }
  // A literal that cannot be kept (no memory for its copy) fails the write with its line.
  raw_->flush();
  log_.clear();
  {
    enbtest::RefusingMemory memory(sizeof "green");
    GBL::ScopedOverride scarce(SysMemory::MemoryInterface::get(), memory);
    const Coloured in{1, 0};
    EXPECT_EQ(writeRecord(kColouredRecord, &in, RecordKey{}, nullptr), RESULT_FAILURE);
  }
  EXPECT_TRUE(raw_->keys().empty());
  EXPECT_TRUE(log_.contains("updateColoured|FAILED to bind string colour for distributed datastore")) << log_.text();
}

// A presence flag may be the parent's first byte: an optional sub-container flagged at offset
// 0 reads as absent (flag 0, the read successful) or present, and is written only when flagged.
struct FlagFirst {
  bool present;
  Sub sub;
};
const NodeDesc kFlagFirstSub =
    node("/t/first/sub").absentAllowed().presence(offsetof(FlagFirst, present)).at(offsetof(FlagFirst, sub)).with(kSubFields);
const NodeDesc* const kFlagFirstNodes[] = {&kFlagFirstSub};
const RecordDesc kFlagFirst = record<FlagFirst>("readFirst", "writeFirst", kFlagFirstNodes);

TEST_F(Engine, APresenceFlagAtTheRecordsFirstByte) {
  static_assert(offsetof(FlagFirst, present) == 0, "the flag is the first byte");
  FlagFirst f;
  std::memset(&f, 0x01, sizeof f);
  ASSERT_EQ(readRecord(kFlagFirst, &f, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_FALSE(f.present);
  FlagFirst in{};
  std::strcpy(in.sub.name, "first");
  ASSERT_EQ(writeRecord(kFlagFirst, &in, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(raw_->keys().empty());  // not flagged: not written
  in.present = true;
  ASSERT_EQ(writeRecord(kFlagFirst, &in, RecordKey{}, nullptr), RESULT_SUCCESS);
  FlagFirst out{};
  ASSERT_EQ(readRecord(kFlagFirst, &out, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_TRUE(out.present);
  EXPECT_STREQ(out.sub.name, "first");
}

// An instance name is at most 36 characters: with one of 36 a record is written and read; one
// of 37 is refused before anything is read or written.
TEST_F(Engine, AnInstanceNameOfItsBuffersSizeIsRefused) {
  const std::string longest(36, 'i'), tooLong(37, 'i');
  Rec in = fullRecord();
  in.subPresent = false;
  in.count = 0;
  ASSERT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, longest.c_str()), RESULT_SUCCESS);
  Rec out{};
  ASSERT_EQ(readRecord(kRecord, &out, RecordKey{0, "k"}, longest.c_str()), RESULT_SUCCESS);
  EXPECT_STREQ(out.text, "t");
  const auto before = snapshot(*raw_);
  log_.clear();
  EXPECT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, tooLong.c_str()), RESULT_FAILURE);
  EXPECT_EQ(snapshot(*raw_), before);
  std::memset(&out, 0x55, sizeof out);
  EXPECT_EQ(readRecord(kRecord, &out, RecordKey{0, "k"}, tooLong.c_str()), RESULT_FAILURE);
  EXPECT_EQ(out.s8, 0x55);  // untouched: the instance could not be had
  EXPECT_TRUE(log_.contains("writeRec|Could not get instanceId from bootstrap")) << log_.text();
  EXPECT_TRUE(log_.contains("readRec|Could not get instanceId from bootstrap")) << log_.text();
}

// A text member holds its text and a NUL: one whose every byte is a character is refused by
// the writer, nothing stored; one character fewer is written and reads back.
TEST_F(Engine, ATextMemberWithoutRoomForItsNulIsNotWritten) {
  Rec in = fullRecord();
  in.subPresent = false;
  in.count = 0;
  std::memcpy(in.text, "abcde", sizeof in.text);
  log_.clear();
  EXPECT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_FAILURE);
  EXPECT_TRUE(raw_->keys().empty());
  EXPECT_TRUE(log_.contains("FAILED to char* text for distributed datastore")) << log_.text();
  std::strcpy(in.text, "abcd");
  ASSERT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);
  Rec out{};
  ASSERT_EQ(read(out), RESULT_SUCCESS);
  EXPECT_STREQ(out.text, "abcd");
}

// A datastore client that passes every call on to the Redis client without being one: it
// runs no batches, so records are read by the walk alone and stored container by container.
class ObjectByObjectClient : public DistributedData::DDImplementationBase {
  using DDconnection = DistributedData::DDconnection;
  using Namespace = DistributedData::Namespace;

 public:
#define ENGINETEST_PASS_ON(result, name, params, args, refused, check) \
  result name params override { return DistributedData::RedisClientImplementation::get().name args; }
  ENB_DD_OPERATIONS_A(ENGINETEST_PASS_ON)
  ENB_DD_OPERATIONS_B(ENGINETEST_PASS_ON)
#undef ENGINETEST_PASS_ON
};

// Without batches the first container that cannot be stored ends the write, its store's
// lines naming it (those before it stay written); what is written so reads back whole.
TEST_F(Engine, WithoutBatchesTheContainerThatCannotBeStoredIsNamed) {
  log_.enable(LoggingUtils::LOG_FRM_STORE, LoggingUtils::LEVEL_WARNING);
  static auto* const oneByOne = new ObjectByObjectClient;
  GBL::ScopedOverride use(DistributedData::DDImplementationInterface::get(), *oneByOne);
  ASSERT_FALSE(DistributedData::batchSupported());
  raw_->run({"SET", "test::/t/top/sub", "x"});
  log_.clear();
  const Rec in = fullRecord();
  EXPECT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_FAILURE);
  EXPECT_EQ(log_.count("Could not verify existence for writable path /t/top/sub from datastore"), 1) << log_.text();
  EXPECT_EQ(log_.count("Failed to store sub into datastore"), 1) << log_.text();
  EXPECT_EQ(raw_->hgetall(raw_->hgetall("test::/t/top").at("/t/top[id='k']"))["text"], "t");  // the container before it
  raw_->run({"DEL", "test::/t/top/sub"});
  log_.clear();
  ASSERT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS) << log_.text();
  Rec out;
  std::memset(&out, 0x55, sizeof out);
  ASSERT_EQ(read(out), RESULT_SUCCESS) << log_.text();
  EXPECT_STREQ(out.sub.name, "named");
  EXPECT_EQ(out.count, 2);
  EXPECT_STREQ(out.elems[1].key, "f");
}

TEST(EngineSchema, EverySchemaPathIsListedOnce) {
  static const NodeDesc* const kRepeated[] = {&kTop, &kThreeList, &kTop, &kThreeList};
  static const RecordDesc kRepeatedRecord = record<Rec>("readRepeated", "writeRepeated", kRepeated);
  EXPECT_EQ(schemaPaths(kRepeatedRecord),
            (std::vector<std::string>{"/t/top", "/t/top/sub", "/t/top/elem", "/t/three/elem"}));
}


// The stored leaves at a schema path are every stored field of the nodes stored there, the
// first of each node's fields as much as the others; a fixed group and a path no node is stored
// at have none.
TEST(EngineSchema, TheLeavesAtAPathAreEveryStoredFieldOfItsNodes) {
  const std::pair<const char*, std::vector<std::string>> paths[] = {
      {"/t/top", {"s8", "u64", "i64", "text", "b"}},
      {"/t/top/sub", {"flag", "name"}},
      {"/t/top/elem", {"key", "small"}},
      {"", {}},
      {"/t/nowhere", {}},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.first);
    std::vector<const FieldDesc*> leaves;
    leavesAt(kRecord, p.first, leaves);
    std::vector<std::string> names;
    for (const FieldDesc* f : leaves) names.push_back(f->leaf);
    EXPECT_EQ(names, p.second);
  }
  // Enumerations are stored leaves too; fixed members are none.
  for (const auto& [desc, path, names] : {std::make_tuple(&kColouredRecord, "/t/coloured", std::vector<std::string>{"colour", "shade"}),
                                          std::make_tuple(&kWidths, "/t/widths", std::vector<std::string>{"u8", "u16", "u32", "s16", "s32"})}) {
    SCOPED_TRACE(path);
    std::vector<const FieldDesc*> leaves;
    leavesAt(*desc, path, leaves);
    std::vector<std::string> found;
    for (const FieldDesc* f : leaves) found.push_back(f->leaf);
    EXPECT_EQ(found, names);
  }
}

// A datastore client without batches that passes every call on, and once the watched entity has
// been read, changes one of its leaves as a second writer would: each pass of the walk then reads
// what is stored at its time.
class WriterAfterFirstRead : public DistributedData::DDImplementationBase {
  using DDconnection = DistributedData::DDconnection;
  using Namespace = DistributedData::Namespace;

 public:
  WriterAfterFirstRead(ddtest::RawRedis& raw, std::string entity, std::string leaf, std::string value)
      : raw_(raw), entity_(std::move(entity)), leaf_(std::move(leaf)), value_(std::move(value)) {}
  GBL::CmnResult getStruct(DDconnection& conn, const char* key, GBL::KeyValueSet& fields) override {
    const GBL::CmnResult r = real().getStruct(conn, key, fields);
    if (key != nullptr && entity_ == key && ++reads_ == 1) raw_.run({"HSET", entity_, leaf_, value_});
    return r;
  }
#define ENGINETEST_PASS_ON(result, name, params, args, refused, check) \
  result name params override { return real().name args; }
  ENGINETEST_PASS_ON(bool, exists, (DDconnection & conn, const char* key), (conn, key), false, false)
  ENGINETEST_PASS_ON(GBL::CmnResult, setString, (const char* key, const char* value, unsigned int expirySeconds),
                     (key, value, expirySeconds), 0, 0)
  ENGINETEST_PASS_ON(GBL::CmnResult, getString, (const char* key, char* out, unsigned long outSize),
                     (key, out, outSize), 0, 0)
  ENGINETEST_PASS_ON(GBL::CmnResult, setStruct,
                     (DDconnection & conn, const char* key, const GBL::KeyValueSet& fields, unsigned int expirySeconds),
                     (conn, key, fields, expirySeconds), 0, 0)
  ENGINETEST_PASS_ON(GBL::CmnResult, getField,
                     (DDconnection & conn, const char* key, const char* field, GBL::KeyValueSet& out),
                     (conn, key, field, out), 0, 0)
  ENB_DD_OPERATIONS_B(ENGINETEST_PASS_ON)
#undef ENGINETEST_PASS_ON
  int reads() const { return reads_; }

 private:
  static DistributedData::RedisClientImplementation& real() { return DistributedData::RedisClientImplementation::get(); }
  ddtest::RawRedis& raw_;
  const std::string entity_, leaf_, value_;
  int reads_ = 0;
};

// A container read twice whose optional child is changed between the passes so that it can no
// longer be filled: the child is left absent, not present with the values of the first pass.
TEST_F(Engine, AnOptionalChildThatCannotBeFilledOnTheSecondPassIsAbsent) {
  seed("/t/top[id='k']", {{"s8", "4"}});
  seed("/t/top/sub", {{"flag", "true"}, {"name", "first"}});
  const std::string entity = raw_->hgetall("test::/t/top/sub").at("/t/top/sub");
  WriterAfterFirstRead writer(*raw_, entity, "flag", "maybe");
  GBL::ScopedOverride use(DistributedData::DDImplementationInterface::get(), writer);
  ASSERT_FALSE(DistributedData::batchSupported());
  Rec r{};
  ASSERT_EQ(read(r), RESULT_SUCCESS) << log_.text();
  EXPECT_EQ(writer.reads(), 2);  // once per pass
  EXPECT_EQ(r.s8, 4);
  EXPECT_FALSE(r.subPresent);
}


// A text fits a field's stored form exactly when the field's reader takes it: each leaf of the
// top container (a signed byte, 64-bit numbers of both signs, a five-byte text, a boolean) and an
// enumeration leaf, stored with each text alone, is read or refused as storedFormFits says; each
// field takes some of the texts and refuses others.
TEST_F(Engine, AStoredFormFitsWhenItsReaderTakesIt) {
  const char* const texts[] = {"0", "7", "127", "128", "-128", "-129", "18446744073709551615", "18446744073709551616",
                               "9223372036854775807", "9223372036854775808", "-1", "1.5", "", "abcd", "abcde",
                               "true", "false", "TRUE", "red", "blue", "beyond"};
  struct Field {
    const FieldDesc& desc;
    const char* path;
    const RecordDesc& record;
  } const fields[] = {{kTopFields[0], "/t/top[id='k']", kRecord}, {kTopFields[1], "/t/top[id='k']", kRecord},
                      {kTopFields[2], "/t/top[id='k']", kRecord}, {kTopFields[3], "/t/top[id='k']", kRecord},
                      {kTopFields[4], "/t/top[id='k']", kRecord}, {kColouredFields[0], "/t/coloured", kColouredRecord}};
  for (const Field& f : fields) {
    int taken = 0, refused = 0;
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(f.desc.leaf) + " = '" + text + "'");
      raw_->flush();
      seed(f.path, {{f.desc.leaf, text}});
      Rec rec{};
      Coloured coloured{};
      void* into = &f.record == &kRecord ? static_cast<void*>(&rec) : static_cast<void*>(&coloured);
      const bool read = readRecord(f.record, into, RecordKey{0, "k"}, nullptr) == RESULT_SUCCESS;
      EXPECT_EQ(storedFormFits(f.desc, text), read);
      ++(read ? taken : refused);
    }
    EXPECT_GT(taken, 0) << f.desc.leaf;
    EXPECT_GT(refused, 0) << f.desc.leaf;
  }
}


// A read or write refused for its instance name gives its datastore connection back: ten of
// them leave Redis with the clients it had after a read that went through.
TEST_F(Engine, ARefusedInstanceNameLeavesNoDatastoreConnectionOpen) {
  const std::string tooLong(37, 'i');
  auto clients = [this] {
    const auto info = raw_->run({"INFO", "clients"});
    const std::string text = info && info->str != nullptr ? info->str : "";
    const auto at = text.find("connected_clients:");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 18);
  };
  Rec in = fullRecord();
  in.subPresent = false;
  in.count = 0;
  ASSERT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);
  Rec out{};
  ASSERT_EQ(readRecord(kRecord, &out, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS);
  const int before = clients();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(readRecord(kRecord, &out, RecordKey{0, "k"}, tooLong.c_str()), RESULT_FAILURE);
    EXPECT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, tooLong.c_str()), RESULT_FAILURE);
  }
  EXPECT_EQ(clients(), before);
}


// An optional container whose own entry is gone (its path map deleted by another writer) while
// its child is still stored: a record that looks every container up first reads the child
// under the container's path, as the record read node by node does, the container's leaves
// at their defaults.
struct Opt {
  std::int8_t a;
  Sub inner;
  bool innerPresent;
};
const FieldDesc kOptFields[] = {DS_INT(Opt, a, "a", "5")};
const NodeDesc kOptInner =
    node("%s/inner").underParent().absentAllowed().presence(offsetof(Opt, innerPresent)).at(offsetof(Opt, inner)).with(kSubFields);
const NodeDesc* const kOptChildren[] = {&kOptInner};
const NodeDesc kOptTop = node("/t/opt").optional().with(kOptFields).nested(kOptChildren);
const NodeDesc* const kOptNodes[] = {&kOptTop};
const RecordDesc kOptRecord = record<Opt>("readOpt", "writeOpt", kOptNodes);
const RecordDesc kOptLookedUpFirst = kOptRecord.lookupFirst();
TEST_F(Engine, AChildWhoseContainersEntryIsGoneIsReadUnderItsPathInEitherReadOrder) {
  seed("/t/opt/inner", {{"flag", "true"}, {"name", "in"}});
  raw_->run({"DEL", "test::/t/opt"});
  for (const RecordDesc* desc : {&kOptRecord, &kOptLookedUpFirst}) {
    SCOPED_TRACE(desc->lookupAllFirst ? "looked up first" : "node by node");
    Opt o{};
    ASSERT_EQ(readRecord(*desc, &o, RecordKey{}, nullptr), RESULT_SUCCESS) << log_.text();
    EXPECT_EQ(o.a, 5);
    EXPECT_TRUE(o.innerPresent);
    EXPECT_STREQ(o.inner.name, "in");
  }
}


// A cache of the records at one path that counts how often its copies are dropped.
class DropCounter : public RecordCacheBase {
 public:
  explicit DropCounter(const char* path) : RecordCacheBase("engineTest", "dropCounter", "getDropCounted", {path}) {}
  int drops = 0;

 private:
  void dropAll() override { ++drops; }
};

// A write drops the copies of the caches that read what it writes, and of no other cache, with
// a backend that runs batches and with one that stores container by container alike.
TEST_F(Engine, AWriteDropsTheCopiesOfWhatItWritesWithOrWithoutBatches) {
  static auto* const oneByOne = new ObjectByObjectClient;
  for (const bool batches : {true, false}) {
    SCOPED_TRACE(batches ? "with batches" : "container by container");
    raw_->flush();
    std::unique_ptr<GBL::ScopedOverride> use;
    if (!batches) use = std::make_unique<GBL::ScopedOverride>(DistributedData::DDImplementationInterface::get(), *oneByOne);
    ASSERT_EQ(DistributedData::batchSupported(), batches);
    DropCounter sub("/t/top/sub"), elsewhere("/t/elsewhere");
    const Rec in = fullRecord();
    ASSERT_EQ(writeRecord(kRecord, &in, RecordKey{0, "k"}, nullptr), RESULT_SUCCESS) << log_.text();
    EXPECT_GE(sub.drops, 1);
    EXPECT_EQ(elsewhere.drops, 0);
  }
}

// The schema form of a path: prefixes and key predicates cut (a predicate's quoted text may
// hold brackets and slashes); no path has the empty form.
// No record to read into or write from is refused before the datastore is asked anything.
TEST_F(Engine, NoRecordIsRefusedBothWays) {
  seed("/t/top[id='k']", {{"b", "true"}});
  const auto before = raw_->keys();
  EXPECT_EQ(readRecord(kRecord, nullptr, RecordKey{0, "k"}, nullptr), RESULT_FAILURE);
  EXPECT_EQ(writeRecord(kRecord, nullptr, RecordKey{0, "k"}, nullptr), RESULT_FAILURE);
  EXPECT_EQ(raw_->keys(), before);
}

// A fixed member that shares its leaf with a written one is no copy to agree with: the write
// stores the written member's value whatever the fixed one holds.
struct FlagAndFixed {
  bool flag;
  bool fixedFlag;
};
TEST_F(Engine, AFixedMemberOfAWrittenLeafIsNoCopyToAgreeWith) {
  static const FieldDesc fields[] = {
      DS_BOOL(FlagAndFixed, flag, "flag", "false"),
      DS_FIELD(FlagAndFixed, fixedFlag, "flag", ::DsRecords::FieldKind::FixedBool, nullptr, "true", true)};
  static const NodeDesc flagNode = node("/t/flag").with(fields);
  static const NodeDesc* const nodes[] = {&flagNode};
  static const RecordDesc desc = record<FlagAndFixed>("readFlag", "writeFlag", nodes);
  const FlagAndFixed in{false, true};
  ASSERT_EQ(writeRecord(desc, &in, RecordKey{}, nullptr), RESULT_SUCCESS);
  FlagAndFixed out{true, false};
  ASSERT_EQ(readRecord(desc, &out, RecordKey{}, nullptr), RESULT_SUCCESS);
  EXPECT_FALSE(out.flag);
  EXPECT_TRUE(out.fixedFlag);
}

// Paths concern each other element-wise, either way round; the root concerns every path.
TEST(EngineSchema, PathsOverlapWhenOneContainsTheOtherElementWise) {
  const struct {
    const char* a;
    const char* b;
    bool overlap;
  } cases[] = {{"/enb", "/enb/gnss", true}, {"/enb/gnss", "/enb", true},   {"/enb", "/enb", true},
               {"/enb/gn", "/enb/gnss", false}, {"/enb/gnss", "/enb/gn", false}, {"/", "/enb/gnss", true},
               {"/enb", "/", true},             {"/a", "/b", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    EXPECT_EQ(pathsOverlap(c.a, c.b), c.overlap);
  }
}

TEST(EngineSchema, ASchemaPathCutsPrefixesAndKeys) {
  const std::pair<const char*, std::string> cases[] = {
      {"/x:enb/x:cu-cell-list/cell[local-cell-id='1']/rf", "/enb/cu-cell-list/cell/rf"},
      {"/enb/acs-list/acs[url=\"http://a/[1]\"]/x", "/enb/acs-list/acs/x"},
      {"/t/top", "/t/top"},
      {"", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first != nullptr ? c.first : "(null)");
    EXPECT_EQ(schemaPathOf(c.first), c.second);
  }
}

}  // namespace
