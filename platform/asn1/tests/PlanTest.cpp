// The per-type plans (platform/asn1/Plan.h) take the common values of a message by a short
// path and leave everything else to the generic walk of the descriptor rows. Both must give
// the same bits, the same values and the same error texts: every example message, every
// single-bit change and every cut of them, random values of every PDU type, and values
// spoiled in the ways a caller can spoil them go through both, and the examples also against
// their published bytes.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/asn1/Pdus.h"
#include "platform/asn1/Per.h"
#include "platform/asn1/Text.h"
#include "platform/asn1/tests/TestValues.h"

namespace {

using asn1::Pdu;
using Bytes = std::vector<std::uint8_t>;

using Example = asn1test::Golden;

// What one way of decoding gave: the outcome, the error text, the value as JSON and
// re-encoded.
struct Decoded {
  bool ok = false;
  std::string err;
  std::string json;
  std::string again;
  bool operator==(const Decoded& o) const { return ok == o.ok && err == o.err && json == o.json && again == o.again; }
};

struct Encoded {
  bool ok = false;
  std::string err;
  std::string hex;
  bool operator==(const Encoded& o) const { return ok == o.ok && err == o.err && hex == o.hex; }
};

// Runs f with the plans on or off on this thread.
template <class F>
auto withPlans(bool on, F f) {
  asn1::setPlansEnabled(on);
  auto r = f();
  asn1::setPlansEnabled(true);
  return r;
}

Encoded encodeWith(bool plans, Pdu pdu, const asn1::Value& v) {
  return withPlans(plans, [&] {
    Encoded e;
    Bytes out;
    e.ok = asn1::encodePdu(pdu, v, out, e.err);
    e.hex = asn1::toHex(out);
    return e;
  });
}

Decoded decodeWith(bool plans, Pdu pdu, const Bytes& in) {
  return withPlans(plans, [&] {
    Decoded d;
    asn1::Value v;
    d.ok = asn1::decodePdu(pdu, in.data(), in.size(), v, d.err);
    if (!d.ok) return d;
    d.json = asn1::toJson(v, 0);
    Bytes out;
    std::string err;
    d.again = asn1::encodePdu(pdu, v, out, err) ? asn1::toHex(out) : "encode failed: " + err;
    return d;
  });
}

// Both ways; fails the test (with the input) when they differ. Returns the planned one.
Decoded decodeBothWays(Pdu pdu, const Bytes& in) {
  Decoded planned = decodeWith(true, pdu, in), generic = decodeWith(false, pdu, in);
  EXPECT_EQ(planned.ok, generic.ok) << asn1::toHex(in) << "\n" << planned.err << "\n" << generic.err;
  EXPECT_EQ(planned.err, generic.err) << asn1::toHex(in);
  EXPECT_EQ(planned.json, generic.json) << asn1::toHex(in);
  EXPECT_EQ(planned.again, generic.again) << asn1::toHex(in);
  return planned;
}

TEST(Plans, ExamplesDecodeAndEncodeAlikeInBothWaysAndGiveTheirBytes) {
  for (const Example& e : asn1test::goldens()) {
    SCOPED_TRACE(e.file);
    Decoded d = decodeBothWays(e.pdu, e.bytes);
    ASSERT_TRUE(d.ok) << d.err;
    EXPECT_EQ(d.again, asn1::toHex(e.bytes));
    asn1::Value v = asn1test::loadValue(e.pdu, e.file);
    Encoded planned = encodeWith(true, e.pdu, v), generic = encodeWith(false, e.pdu, v);
    EXPECT_TRUE(planned == generic) << planned.err << " / " << generic.err;
    EXPECT_EQ(planned.hex, asn1::toHex(e.bytes));
  }
}

// Every single-bit change and every cut of every example: the same value or the same error.
// (A changed bit in a presence map, a choice index, a list length or a leaf's extension bit
// sends the planned path back to the generic one at each place it can.)
TEST(Plans, EveryFlippedBitAndEveryCutGivesTheSameResultBothWays) {
  std::size_t inputs = 0, failures = 0;
  for (const Example& e : asn1test::goldens()) {
    SCOPED_TRACE(e.file);
    const std::size_t bits = std::min<std::size_t>(e.bytes.size() * 8, 2048);  // the large ones: their start
    for (std::size_t bit = 0; bit < bits; ++bit) {
      Bytes in = e.bytes;
      in[bit / 8] ^= static_cast<std::uint8_t>(0x80u >> (bit % 8));
      failures += decodeBothWays(e.pdu, in).ok ? 0 : 1;
      ++inputs;
    }
    for (std::size_t n = 1; n < e.bytes.size() && n < 256; ++n) {
      failures += decodeBothWays(e.pdu, Bytes(e.bytes.begin(), e.bytes.begin() + static_cast<long>(n))).ok ? 0 : 1;
      ++inputs;
    }
    if (HasFailure()) return;
  }
  // both kinds of result were compared
  EXPECT_GT(failures, inputs / 20);
  EXPECT_LT(failures, inputs);
}

TEST(Plans, RandomValuesOfEveryPduEncodeAndDecodeAlikeBothWays) {
  std::mt19937 rng(1517);
  for (std::size_t p = 0; p < asn1::kPduCount; ++p) {
    const auto pdu = static_cast<Pdu>(p);
    const asn1::PduInfo& info = asn1::pduInfo(pdu);
    SCOPED_TRACE(info.name);
    for (int n = 0; n < 150; ++n) {
      asn1::Value v = asn1test::randomValue(*info.module, asn1::pduType(pdu), rng);
      Encoded planned = encodeWith(true, pdu, v), generic = encodeWith(false, pdu, v);
      ASSERT_TRUE(planned == generic) << planned.err << " / " << generic.err << "\n" << asn1::toJson(v);
      ASSERT_TRUE(planned.ok) << planned.err;
      Bytes bytes;
      ASSERT_TRUE(asn1::parseHex(planned.hex, bytes));
      Decoded d = decodeBothWays(pdu, bytes);
      ASSERT_TRUE(d.ok) << d.err;
      ASSERT_EQ(d.again, planned.hex);
    }
  }
}

// Every node of a tree, depth first.
void forEachNode(asn1::Value& v, const std::function<void(asn1::Value&)>& f) {
  f(v);
  for (asn1::Value& k : v.kids) forEachNode(k, f);
}

// Numbers at and beyond the edges of each leaf's range, list items added and removed,
// components dropped and alternatives beyond the known ones, one change at a time: the
// encoder writes the same bits or refuses with the same text both ways.
TEST(Plans, SpoiledValuesAreEncodedOrRefusedAlikeBothWays) {
  std::mt19937 rng(77);
  std::size_t refused = 0, changes = 0;
  for (const Example& e : asn1test::goldens()) {
    SCOPED_TRACE(e.file);
    asn1::Value base = asn1test::loadValue(e.pdu, e.file);
    std::size_t nodes = 0;
    forEachNode(base, [&](asn1::Value&) { ++nodes; });
    for (std::size_t target = 0; target < nodes && target < 400; ++target) {
      for (int how = 0; how < 6; ++how) {
        asn1::Value v = base;
        std::size_t i = 0;
        forEachNode(v, [&](asn1::Value& node) {
          if (i++ != target) return;
          switch (how) {
            case 0: node.num = -1 - static_cast<int>(rng() % 3); break;
            case 1: node.num += 1 + static_cast<int>(rng() % 1024); break;
            case 2: node.num = static_cast<std::int64_t>(rng()) << (rng() % 32); break;
            case 3:
              if (!node.kids.empty()) node.kids.pop_back();
              break;
            case 4:
              if (!node.kids.empty()) node.kids.push_back(node.kids.back());
              break;
            default:
              if (node.kids.size() > 1) std::swap(node.kids[0], node.kids[1]);
              break;
          }
        });
        Encoded planned = encodeWith(true, e.pdu, v), generic = encodeWith(false, e.pdu, v);
        ASSERT_TRUE(planned == generic) << "node " << target << " change " << how << ": " << planned.err << " / "
                                        << generic.err;
        refused += planned.ok ? 0 : 1;
        ++changes;
      }
    }
  }
  EXPECT_GT(refused, changes / 10);
  EXPECT_LT(refused, changes);
}

TEST(Plans, RefusalsNameThePlaceAsTheGenericWalkDoes) {
  asn1::Value v = asn1test::loadValue(Pdu::DL_CCCH_Message, "rrc-connection-setup.json");
  const std::string dedicated = "message.c1.rrcConnectionSetup.criticalExtensions.c1.rrcConnectionSetup-r8."
                                "radioResourceConfigDedicated";
  v.path(dedicated + ".srb-ToAddModList[0].srb-Identity").num = 3;
  Encoded e = encodeWith(true, Pdu::DL_CCCH_Message, v);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.err, "DL-CCCH-Message." + dedicated + ".srb-ToAddModList[0].srb-Identity: value 3 outside 1..2");
}

}  // namespace
