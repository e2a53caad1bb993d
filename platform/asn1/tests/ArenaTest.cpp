// Storage of the value tree: a decoded message lives in its root's arena, built values on
// the heap. Copies, moves and assignments between the two keep every tree whole whichever
// of them goes first (the sanitizer build sees any slip), and decoding again into the same
// value gives the same tree.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/tests/TestValues.h"

namespace {

using asn1::Pdu;
using Bytes = std::vector<std::uint8_t>;

// A fixture encodes three value files up front, and its tests decode those bytes into values that
// they then copy, move, overwrite or edit. Outcomes are judged mainly from outside the tree, by
// encoding again and comparing bytes or by comparing JSON text taken before the change. Several
// tests end the life of a source, or decode over it, before they look at what was taken from it,
// so borrowed storage would show. The last test needs no message bytes: it runs one table of list
// operations beside std::vector.
const char* const kDedicated = "message.c1.rrcConnectionSetup.criticalExtensions.c1.rrcConnectionSetup-r8."
                               "radioResourceConfigDedicated";

// A failed encode is recorded but does not end the test: the fatal ASSERT macros cannot be used in
// a function that returns a value.
Bytes encodeOk(Pdu pdu, const asn1::Value& v) {
  Bytes out;
  std::string err;
  EXPECT_TRUE(asn1::encodePdu(pdu, v, out, err)) << err;
  return out;
}

// The result goes out through a reference because ASSERT_TRUE needs a void function. A failure
// ends this helper only, and the calling test runs on. The caller picks the target, and so whether
// a used value is decoded into again.
void decodeInto(asn1::Value& out, Pdu pdu, const Bytes& b) {
  std::string err;
  ASSERT_TRUE(asn1::decodePdu(pdu, b.data(), b.size(), out, err)) << err;
}

class Arena : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees bytes changed by another.
  Bytes setup_ = asn1test::encodeFile(Pdu::DL_CCCH_Message, "rrc-connection-setup.json");
  Bytes sib_ = asn1test::encodeFile(Pdu::BCCH_DL_SCH_Message, "sysinfo-sib2-sib3-sib5.json");
  Bytes report_ = asn1test::encodeFile(Pdu::UL_DCCH_Message, "measurement-report.json");
};

TEST_F(Arena, DecodingAgainIntoOneValueGivesTheSameTreeEachTime) {
  asn1::Value v;
  std::string first;
  for (int round = 0; round < 3; ++round) {
    // With three PDUs in turn, each decode after the first meets the tree of a different PDU:
    // setup follows the report of the round before.
    for (const auto& [pdu, bytes] : {std::pair{Pdu::DL_CCCH_Message, setup_}, std::pair{Pdu::BCCH_DL_SCH_Message, sib_},
                                     std::pair{Pdu::UL_DCCH_Message, report_}}) {
      decodeInto(v, pdu, bytes);
      EXPECT_EQ(encodeOk(pdu, v), bytes);
      if (pdu != Pdu::DL_CCCH_Message) continue;
      // Round 0 only sets the reference text; the comparison below tells something from round 1
      // on.
      if (round == 0) first = asn1::toJson(v);
      EXPECT_EQ(asn1::toJson(v), first);
    }
  }
}

TEST_F(Arena, FailedDecodeLeavesTheValueEmptyAndReusable) {
  asn1::Value v;
  decodeInto(v, Pdu::DL_CCCH_Message, setup_);
  // Three bytes are too few for this message, so the decode fails while v still holds a complete
  // earlier one.
  Bytes cut(setup_.begin(), setup_.begin() + 3);
  std::string err;
  EXPECT_FALSE(asn1::decodePdu(Pdu::DL_CCCH_Message, cut.data(), cut.size(), v, err));
  // Neither the old tree nor a half-decoded one may remain after the failure.
  EXPECT_FALSE(v.valid());
  EXPECT_TRUE(v.kids.empty());
  decodeInto(v, Pdu::DL_CCCH_Message, setup_);
  EXPECT_EQ(encodeOk(Pdu::DL_CCCH_Message, v), setup_);
}

TEST_F(Arena, MovedMessageOutlivesItsSourceAndTheSourceStaysUsable) {
  asn1::Value moved;
  {
    asn1::Value source;
    decodeInto(source, Pdu::DL_CCCH_Message, setup_);
    moved = std::move(source);
    // The source must let go of the arena it handed over, or the tree built in it next would share
    // storage with moved.
    EXPECT_FALSE(source.inArena());
    source = asn1::Value::of(asn1::kRrcModule, "DL-CCCH-Message");
    source.path("message.c1.rrcConnectionReject.criticalExtensions.c1.rrcConnectionReject-r8.waitTime").setInt(4);
    EXPECT_FALSE(encodeOk(Pdu::DL_CCCH_Message, source).empty());
  }
  // The source is destroyed by now, so moved has to own all that it reads here.
  EXPECT_EQ(encodeOk(Pdu::DL_CCCH_Message, moved), setup_);
  asn1::DL_CCCH_Message typed(std::move(moved));
  EXPECT_EQ(encodeOk(Pdu::DL_CCCH_Message, typed), setup_);
}

TEST_F(Arena, PartsCopiedOrMovedOutOfAMessageOutliveIt) {
  asn1::Value copied, moved;
  std::string json;
  {
    asn1::Value msg;
    decodeInto(msg, Pdu::DL_CCCH_Message, setup_);
    // This points into the tree of msg and must not be used once msg is decoded into again below.
    asn1::Value* part = msg.findPath(kDedicated);
    ASSERT_NE(part, nullptr);
    // The text is taken first, since the move below takes the contents out of the part.
    json = asn1::toJson(*part);
    copied = *part;
    moved = std::move(*part);
    EXPECT_FALSE(moved.inArena());
    decodeInto(msg, Pdu::BCCH_DL_SCH_Message, sib_);  // the arena is reset under the old tree
  }
  EXPECT_EQ(asn1::toJson(copied), json);
  EXPECT_EQ(asn1::toJson(moved), json);
}

TEST_F(Arena, BuiltValuesPutIntoAMessageAreCopiedIntoIt) {
  asn1::Value msg;
  decodeInto(msg, Pdu::DL_CCCH_Message, setup_);
  asn1::Value& dedicated = msg.path(kDedicated);
  {
    // srb and first die at the end of this block, before the message is encoded, so the list must
    // hold copies of its own. The item with identity 2 is appended, then slot 0 is replaced by one
    // with identity 1, which leaves identities 1 and 2 in that order.
    asn1::Value& list = dedicated["srb-ToAddModList"];
    asn1::Value srb = list.at(0);  // a heap copy
    srb["srb-Identity"].setInt(2);
    list.kids.push_back(srb);
    asn1::Value first = srb;
    first["srb-Identity"].setInt(1);
    list.kids[0] = std::move(first);
  }
  dedicated["mac-MainConfig"]["explicitValue"]["timeAlignmentTimerDedicated"].setEnum("sf500");
  dedicated["physicalConfigDedicated"]["pdsch-ConfigDedicated"]["p-a"].setEnum("dB1");
  Bytes changed = encodeOk(Pdu::DL_CCCH_Message, msg);
  asn1::Value back;
  decodeInto(back, Pdu::DL_CCCH_Message, changed);
  // Fatal on a wrong size, because the next check dereferences the item at index 1.
  ASSERT_EQ(back.path(kDedicated)["srb-ToAddModList"].size(), 2u);
  EXPECT_EQ(back.findPath(std::string(kDedicated) + ".srb-ToAddModList[1].srb-Identity")->asInt(), 2);
  EXPECT_STREQ(back.findPath(std::string(kDedicated) + ".physicalConfigDedicated.pdsch-ConfigDedicated.p-a")->enumName(),
               "dB1");
  EXPECT_EQ(asn1::toJson(back), asn1::toJson(msg));
}

TEST_F(Arena, AValueTakesOverItsOwnPart) {
  asn1::Value built = asn1test::loadValue(Pdu::DL_CCCH_Message, "rrc-connection-setup.json");
  asn1::Value decoded;
  decodeInto(decoded, Pdu::DL_CCCH_Message, setup_);
  // One text serves both values, as setup_ was encoded from the same file that built is loaded
  // from.
  const std::string json = asn1::toJson(*decoded.findPath(kDedicated));
  for (asn1::Value* v : {&built, &decoded}) {
    asn1::Value& inner = v->path("message.c1.rrcConnectionSetup.criticalExtensions.c1.rrcConnectionSetup-r8");
    // The source lies inside the tree that the assignment replaces, so it must be taken out before
    // the old contents are released.
    inner = std::move(inner["radioResourceConfigDedicated"]);
    EXPECT_EQ(asn1::toJson(inner), json);
    asn1::Value& c1 = v->path("message.c1");
    // The path still names the same slot, which now holds the dedicated configuration after the
    // move above. So c1 becomes a copy of that, and once the root has taken over its own
    // "message", the chosen alternative is this same content.
    c1 = c1.path("rrcConnectionSetup.criticalExtensions.c1.rrcConnectionSetup-r8");  // copy of a part
    EXPECT_EQ(asn1::toJson(c1), json);
    *v = std::move(v->path("message"));
    EXPECT_EQ(asn1::toJson(*v->chosen()), json);
  }
}

TEST_F(Arena, DecodingIntoAPartOfAnotherMessageCopiesIntoIt) {
  asn1::Value container;
  decodeInto(container, Pdu::UL_DCCH_Message, report_);
  asn1::Value spare;
  decodeInto(spare, Pdu::DL_CCCH_Message, setup_);
  asn1::Value& slot = spare.path(kDedicated);
  // The target is a node inside spare, not a root, so the decoded tree has to end up in the arena
  // of spare.
  decodeInto(slot, Pdu::UL_DCCH_Message, report_);
  EXPECT_TRUE(slot.inArena());
  EXPECT_EQ(encodeOk(Pdu::UL_DCCH_Message, slot), report_);
}

TEST_F(Arena, MistakesAndBytesSetOnADecodedMessageStayWithIt) {
  asn1::Value msg;
  decodeInto(msg, Pdu::DL_CCCH_Message, setup_);
  asn1::Value& dedicated = msg.path(kDedicated);
  // Asking for an unknown component records the mistake, which can be read from the root although
  // the lookup was made on a nested value. It also makes the later encode fail with that text.
  dedicated["no-such-component"];
  EXPECT_NE(msg.error().find("no-such-component"), std::string::npos);
  std::string err;
  Bytes out;
  EXPECT_FALSE(asn1::encodePdu(Pdu::DL_CCCH_Message, msg, out, err));
  EXPECT_NE(err.find("no-such-component"), std::string::npos);
  asn1::Value copy = msg;
  EXPECT_EQ(copy.error(), msg.error());
  // A new decode clears the mistake in msg, while the copy keeps its own text.
  decodeInto(msg, Pdu::DL_CCCH_Message, setup_);
  EXPECT_EQ(msg.error(), "");
  EXPECT_NE(copy.error().find("no-such-component"), std::string::npos);
}

// Appending one of a list's own items, as one would to a std::vector, while the list moves to
// a bigger block (the block the item was in goes with the move): on the heap and in an arena,
// copied and moved.
TEST_F(Arena, AListTakesOneOfItsOwnItemsWhileItGrows) {
  asn1::Value built = asn1test::loadValue(Pdu::DL_CCCH_Message, "rrc-connection-setup.json");
  asn1::Value decoded;
  decodeInto(decoded, Pdu::DL_CCCH_Message, setup_);
  for (asn1::Value* v : {&built, &decoded}) {
    asn1::Value& list = v->path(std::string(kDedicated) + ".srb-ToAddModList");
    const std::string item = asn1::toJson(list.at(0));
    while (list.kids.size() < list.kids.capacity()) list.kids.push_back(list.kids.back());
    // The list is full here, so it must get a bigger block while the argument still refers to an
    // item in the old one.
    list.kids.push_back(list.kids.back());  // grows, copied
    while (list.kids.size() < list.kids.capacity()) list.kids.push_back(list.kids.back());
    list.kids.emplace_back(std::move(list.kids.front()));  // grows, moved (copied out of an arena)
    // At least one item at the start and two growing appends make three. The loop starts at 1
    // because item 0 was moved from and its content is not checked.
    ASSERT_GE(list.kids.size(), 3u);
    for (std::size_t i = 1; i < list.kids.size(); ++i) EXPECT_EQ(asn1::toJson(list.at(i)), item) << i;
  }
}

}  // namespace

// A list keeps its count and capacity in its block: every operation, on a list on the heap
// and on one in an arena, leaves the same items as std::vector does, and the list stays
// where it was (an emptied list keeps its place, a copied one goes to the heap).
TEST(ArenaList, OperationsMatchAVectorOnTheHeapAndInAnArena) {
  using List = asn1::Seq<asn1::ByteSeq>;
  using Ref = std::vector<Bytes>;
  struct Op {
    const char* what;
    void (*onList)(List&);
    void (*onRef)(Ref&);
  };
  // The operations run in order on one list, and each relies on the size left by the one before:
  // 5, 6, 4, 4, 3, 4, 9, 3, 0, 1, 2. A new entry must fit its place, as the erase and insert
  // positions are not checked.
  const Op ops[] = {
      {"push 5 items", [](List& l) { for (std::uint8_t i = 0; i < 5; ++i) l.push_back(asn1::ByteSeq{i, i}); },
       [](Ref& r) { for (std::uint8_t i = 0; i < 5; ++i) r.push_back(Bytes{i, i}); }},
      {"insert at 1", [](List& l) { l.insert(l.begin() + 1, asn1::ByteSeq{9}); },
       [](Ref& r) { r.insert(r.begin() + 1, Bytes{9}); }},
      {"erase [2, 4)", [](List& l) { l.erase(l.begin() + 2, l.begin() + 4); },
       [](Ref& r) { r.erase(r.begin() + 2, r.begin() + 4); }},
      {"erase nothing", [](List& l) { l.erase(l.begin() + 1, l.begin() + 1); }, [](Ref&) {}},
      {"pop", [](List& l) { l.pop_back(); }, [](Ref& r) { r.pop_back(); }},
      {"append a copy of the first item", [](List& l) { l.push_back(l.front()); },
       [](Ref& r) { r.push_back(Bytes(r.front())); }},
      {"resize up to 9", [](List& l) { l.resize(9); }, [](Ref& r) { r.resize(9); }},
      {"resize down to 3", [](List& l) { l.resize(3); }, [](Ref& r) { r.resize(3); }},
      {"clear", [](List& l) { l.clear(); }, [](Ref& r) { r.clear(); }},
      {"push after clear", [](List& l) { l.push_back(asn1::ByteSeq{7, 7, 7}); }, [](Ref& r) { r.push_back(Bytes{7, 7, 7}); }},
      {"assign 2", [](List& l) { l = {asn1::ByteSeq{1}, asn1::ByteSeq{}}; }, [](Ref& r) { r = {Bytes{1}, Bytes{}}; }},
  };
  asn1::Value message;
  // This must come before the loop, whose header reads the arena from message.
  message.resetAsMessageRoot();
  for (asn1::Arena* arena : {static_cast<asn1::Arena*>(nullptr), message.kids.arena()}) {
    SCOPED_TRACE(arena ? "in an arena" : "on the heap");
    List list = List::boundTo(arena);
    Ref ref;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.arena(), arena);
    for (const Op& op : ops) {
      SCOPED_TRACE(op.what);
      op.onList(list);
      op.onRef(ref);
      EXPECT_EQ(list.arena(), arena);
      EXPECT_GE(list.capacity(), list.size());
      // Fatal, because the loop below indexes the list by the size of the reference.
      ASSERT_EQ(list.size(), ref.size());
      for (std::size_t i = 0; i < ref.size(); ++i) {
        EXPECT_EQ(list[i], ref[i]) << "item " << i;
        // Items are built without an arena in the table, so they must be brought into that of the
        // list when stored.
        EXPECT_EQ(list[i].arena(), arena) << "item " << i;
      }
      List copy(list);
      EXPECT_EQ(copy.arena(), nullptr);
      EXPECT_EQ(copy.size(), ref.size());
    }
    List taken = List::boundTo(arena);
    taken = std::move(list);
    EXPECT_EQ(taken.size(), ref.size());
    // The list moved from is empty but stays bound to its arena.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.arena(), arena);
  }
}
