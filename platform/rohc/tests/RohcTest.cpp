// ROHC stand-in: the CRCs against the catalogue check values and a bitwise reference, the
// profile-0 packet formats byte for byte, round trips, and refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/rohc/Rohc.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Reference CRC, bit by bit in the plain (non-reflected) form over bit-reversed input, with
// the result reversed back: the RFC 3095 CRCs are the reflected ones.
unsigned reverseBits(unsigned v, int width) {
  unsigned r = 0;
  for (int i = 0; i < width; ++i) r |= ((v >> i) & 1u) << (width - 1 - i);
  return r;
}
unsigned bitwiseCrc(int width, unsigned polyNormal, unsigned init, const unsigned char* data, std::size_t n) {
  unsigned mask = (1u << width) - 1, crc = reverseBits(init, width);
  for (std::size_t i = 0; i < n; ++i) {
    unsigned byte = reverseBits(data[i], 8);
    for (int b = 7; b >= 0; --b) {
      unsigned in = (byte >> b) & 1u;
      unsigned top = (crc >> (width - 1)) & 1u;
      crc = (crc << 1) & mask;
      if (top ^ in) crc ^= polyNormal;
    }
  }
  return reverseBits(crc, width);
}

struct CrcCase {
  int type, width;
  unsigned polyNormal, init, check;
};
const CrcCase kCrcs[] = {{CRC_TYPE_3, 3, 0x3, CRC_INIT_3, 0x6}, {CRC_TYPE_7, 7, 0x4f, CRC_INIT_7, 0x53},
                         {CRC_TYPE_8, 8, 0x07, CRC_INIT_8, 0xd0}};

TEST(RohcCrc, TablesGiveTheCatalogueCheckValuesAndAgreeWithABitwiseCrc) {
  std::mt19937 rng(7);
  for (const auto& c : kCrcs) {
    unsigned char table[256];
    crc_init_table(table, static_cast<unsigned char>(crc_get_polynom(c.type)));
    const unsigned char nine[] = "123456789";
    EXPECT_EQ(crc_calculate(table, nine, 9, static_cast<unsigned char>(c.init)), c.check) << c.width;
    for (int round = 0; round < 200; ++round) {
      Bytes data(rng() % 64);
      for (auto& b : data) b = static_cast<unsigned char>(rng());
      EXPECT_EQ(crc_calculate(table, data.data(), static_cast<int>(data.size()), static_cast<unsigned char>(c.init)),
                bitwiseCrc(c.width, c.polyNormal, c.init, data.data(), data.size()));
    }
  }
  EXPECT_EQ(crc_get_polynom(5), 0);
}

Bytes ipv4Packet(std::size_t length, unsigned char seed) {
  Bytes p(length);
  p[0] = 0x45;
  p[2] = static_cast<unsigned char>(length >> 8);
  p[3] = static_cast<unsigned char>(length);
  p[8] = 64;
  p[9] = 17;
  for (std::size_t i = 20; i < length; ++i) p[i] = static_cast<unsigned char>(seed + i);
  return p;
}

Bytes compress(rohc_comp* c, Bytes ip) {
  Bytes out(ip.size() + 8);
  int n = rohc_compress(c, ip.data(), static_cast<int>(ip.size()), out.data(), static_cast<int>(out.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

TEST(RohcProfile0, FirstPacketsAreIrWithCrc8ThenNormalPackets) {
  for (bool large : {false, true}) {
    rohc_comp* c = rohc_alloc_compressor(large ? 100 : 15, 0, 0, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(rohc_activate_profile(c, 0), 0);
    EXPECT_EQ(rohc_c_set_large_cid(c, large ? 1 : 0), 0);
    for (unsigned i = 0; i < rohc::kIrRefresh + 1; ++i) {
      Bytes ip = ipv4Packet(60, static_cast<unsigned char>(i));
      Bytes out = compress(c, ip);
      bool ir = i < rohc::kIrPackets || i == rohc::kIrRefresh;
      Bytes head = ir ? (large ? Bytes{0xfc, 0x00, 0x00} : Bytes{0xfc, 0x00}) : Bytes{};
      if (ir) {
        ASSERT_EQ(out.size(), ip.size() + head.size() + 1) << i;
        EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin())) << i;
        EXPECT_EQ(out[head.size()], bitwiseCrc(8, 0x07, 0xff, out.data(), head.size())) << "CRC-8 over the IR header";
        EXPECT_TRUE(std::equal(ip.begin(), ip.end(), out.begin() + static_cast<long>(head.size()) + 1)) << i;
      } else if (large) {
        ASSERT_EQ(out.size(), ip.size() + 1) << i;
        EXPECT_EQ(out[0], 0x45);
        EXPECT_EQ(out[1], 0x00) << "large CID 0 after the first octet";
        EXPECT_TRUE(std::equal(ip.begin() + 1, ip.end(), out.begin() + 2));
      } else {
        EXPECT_EQ(out, ip) << i;
      }
    }
    rohc_free_compressor(c);
  }
}

TEST(RohcProfile0, RoundTripsThroughTheDecompressor) {
  for (bool large : {false, true}) {
    rohc_comp* c = rohc_alloc_compressor(large ? 16 : 15, 0, 0, 0);
    rohc_c_set_large_cid(c, large);
    rohc_decomp* d = rohc_alloc_decompressor(nullptr);
    ASSERT_NE(d, nullptr);
    for (unsigned i = 0; i < 600; ++i) {
      Bytes ip = ipv4Packet(20 + (i * 37) % 1400, static_cast<unsigned char>(i));
      if (i % 5 == 0) {
        ip.assign(40 + i % 100, 0x11);
        ip[0] = 0x60;  // IPv6
      }
      Bytes packet = compress(c, ip);
      Bytes out(2048);
      int n = rohc_decompress_both(d, packet.data(), static_cast<int>(packet.size()), out.data(), 2048, large);
      ASSERT_EQ(n, static_cast<int>(ip.size())) << i;
      out.resize(static_cast<std::size_t>(n));
      EXPECT_EQ(out, ip) << i;
    }
    rohc_free_decompressor(d);
    rohc_free_compressor(c);
  }
}

TEST(RohcProfile0, DecompressorRefusals) {
  rohc_decomp* d = rohc_alloc_decompressor(nullptr);
  Bytes ip = ipv4Packet(40, 1);
  Bytes out(2048);
  auto run = [&](Bytes p, int large = 0) {
    return rohc_decompress_both(d, p.data(), static_cast<int>(p.size()), out.data(), static_cast<int>(out.size()), large);
  };
  EXPECT_EQ(run(ip), 0) << "a Normal packet before any IR has no context";
  Bytes ir = {0xfc, 0x00, 0x00};
  ir[2] = static_cast<unsigned char>(bitwiseCrc(8, 0x07, 0xff, ir.data(), 2));
  ir.insert(ir.end(), ip.begin(), ip.end());
  Bytes badCrc = ir;
  badCrc[2] ^= 1;
  EXPECT_EQ(run(badCrc), 0);
  Bytes profile2 = ir;
  profile2[1] = 0x02;
  EXPECT_EQ(run(profile2), 0);
  Bytes padded = {0xe0, 0xe0, 0xf2, 0x01, 0x02};  // padding, then a 2-byte feedback
  padded.insert(padded.end(), ir.begin(), ir.end());
  EXPECT_EQ(run(padded), 40);
  EXPECT_EQ(run(ip), 40) << "context now established";
  EXPECT_EQ(run(Bytes{0xe0}), 0);
  EXPECT_EQ(run(Bytes{0x45, 0x00}), 0) << "too short for an IP packet";
  Bytes addCid = ip;
  addCid.insert(addCid.begin(), 0xe3);
  EXPECT_EQ(run(addCid), 0) << "CID 3 has no context";
  out.resize(30);
  EXPECT_EQ(run(ip), 0) << "output does not fit";
  rohc_free_decompressor(d);
}

TEST(RohcProfile0, OnlyProfileZeroExists) {
  rohc_comp* c = rohc_alloc_compressor(15, 0, 0, 0);
  for (int p : {1, 2, 3, 4, 6}) EXPECT_EQ(rohc_activate_profile(c, p), -1) << p;
  EXPECT_EQ(rohc_activate_profile(c, 0), 0);
  Bytes ip = ipv4Packet(40, 1);
  EXPECT_FALSE(compress(c, ip).empty()) << "profile 0 compresses whatever else was asked";
  rohc_free_compressor(c);
  EXPECT_EQ(rohc_alloc_compressor(16384, 0, 0, 0), nullptr);
  EXPECT_EQ(rohc_alloc_compressor(5, 1, 0, 0), nullptr);
  rohc_comp* wide = rohc_alloc_compressor(20, 0, 0, 0);
  EXPECT_EQ(rohc_c_set_large_cid(wide, 0), -1) << "small CIDs cannot carry MAX_CID 20";
  rohc_free_compressor(wide);
  EXPECT_EQ(rohc_alloc_decompressor(reinterpret_cast<rohc_comp*>(1)), nullptr);
  Bytes notIp(40, 0x12);
  rohc_comp* c2 = rohc_alloc_compressor(15, 0, 0, 0);
  EXPECT_TRUE(compress(c2, notIp).empty());
  rohc_free_compressor(c2);
}

}  // namespace
