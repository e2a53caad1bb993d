// The bytes of the capture files tshark reads: file and record headers as the pcap format
// lays them out, and an IPv4 header a receiver accepts (checksum over the header is 0xffff).

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/capture/LteCapture.h"

namespace {

using LteCapture::Frame;

TEST(PcapHeaders, FileHeaderIsLittleEndianVersion24WithTheLinkType) {
  struct Case {
    std::uint32_t linkType;
    // Both link types fit in one byte, so the other three bytes of the field are 0.
    std::uint8_t lowByte;
  } cases[] = {{LteCapture::kLinkTypeRawIp, 101}, {LteCapture::kLinkTypeExportedPdu, 252}};
  for (auto const& c : cases) {
    Frame expected = {0xd4, 0xc3, 0xb2, 0xa1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0, 0, c.lowByte, 0, 0, 0};
    EXPECT_EQ(LteCapture::pcapFileHeader(c.linkType), expected) << c.linkType;
  }
}

TEST(PcapHeaders, RecordHeaderCarriesTimeAndTheLengthTwice) {
  // 1700000000 is 0x6553f100 and 300 is 0x012c, both stored low byte first.
  Frame expected = {0x00, 0xf1, 0x53, 0x65, 3, 0, 0, 0, 0x2c, 1, 0, 0, 0x2c, 1, 0, 0};
  EXPECT_EQ(LteCapture::pcapRecordHeader(1700000000, 3, 300), expected);
}

TEST(IpUdp, WrapsThePayloadWithLengthsAndAValidHeaderChecksum) {
  // 300 bytes push both length fields past 255, so swapped bytes would show: 328 is 0x0148 and 308
  // is 0x0134.
  const Frame payload(300, 0x5a);
  const Frame packet = LteCapture::ipUdp(payload);
  // Stops here on a wrong size, since the checks below index fixed offsets.
  ASSERT_EQ(packet.size(), 28u + payload.size());
  auto be16 = [&](std::size_t at) { return (std::uint32_t{packet[at]} << 8) | packet[at + 1]; };
  EXPECT_EQ(packet[0], 0x45);
  EXPECT_EQ(be16(2), 328u);   // total length
  EXPECT_EQ(packet[9], 17);   // UDP
  EXPECT_EQ(be16(20), 5000u);
  EXPECT_EQ(be16(22), 9999u);
  EXPECT_EQ(be16(24), 308u);  // UDP length
  // The sum takes in the stored checksum, so a correct header folds to all ones: 0x845c + 0x7ba3 =
  // 0xffff.
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < 20; i += 2) sum += be16(i);
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  EXPECT_EQ(sum, 0xffffu);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), packet.begin() + 28));
}

TEST(WritePcap, WritesTheHeaderThenEachPacketAfterItsRecordHeader) {
  // mkdtemp overwrites the six X's in place, so this must be a writable array, not a pointer to a
  // literal.
  char dir[] = "/tmp/capture_testXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/two.pcap";
  const Frame first = {1, 2, 3}, second = {4};
  ASSERT_TRUE(LteCapture::writePcap(path, {first, second}));
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators copy raw bytes; formatted reads would skip whitespace values such as
  // 0x0a.
  const Frame bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Frame expected = LteCapture::pcapFileHeader(LteCapture::kLinkTypeRawIp);
  for (auto const& part : {LteCapture::pcapRecordHeader(1700000000, 0, 3), first,
                           LteCapture::pcapRecordHeader(1700000000, 1, 1), second}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(bytes, expected);
  // rmdir removes only an empty directory, so the file goes first.
  std::remove(path.c_str());
  rmdir(dir);
}

TEST(WritePcap, ReportsAFileItCannotCreate) {
  EXPECT_FALSE(LteCapture::writePcap("/nonexistent-folder/x.pcap", {}));
}

}  // namespace
