// What goes on the wire, decoded by tshark's GTP dissector from the captures the simulated
// SGW and peer eNB record: Echo Response, Error Indication (TEID Data I, GTP-U Peer
// Address), Supported Extension Headers Notification, End Marker on the forwarding tunnel,
// uplink G-PDUs with their inner IPv4 packet, forwarded G-PDUs with the PDCP PDU Number.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "GtpuFixture.h"
#include "sim/gtpu/GtpuPeer.h"
#include "upcore/pdcp/PdcpEntries.h"

namespace gtputest {
namespace {

// tshark's fields of every frame of `pcap`, one line per frame, fields separated by '|'. The
// tests' GTP-U port is not 2152, so tshark is told to decode it as GTP.
std::vector<std::string> decode(const std::string& pcap, const std::string& fields) {
  std::string cmd = "tshark -r '" + pcap + "' -n -d udp.port==" + std::to_string(upcoretest::gtpuTestPort()) +
                    ",gtp -T fields -E separator='|' -E occurrence=l" + fields + " 2>/dev/null";
  std::vector<std::string> lines;
  if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
      std::string l(buf);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      lines.push_back(l);
    }
    ::pclose(p);
  }
  return lines;
}

class GtpTsharkTest : public GtpuFixture {
 protected:
  void SetUp() override {
    if (std::system("tshark --version >/dev/null 2>&1") != 0 || std::system("text2pcap -h >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "tshark or text2pcap is not installed";
    GtpuFixture::SetUp();
  }
  // Handles `n` datagrams, then lets `peer` take what came back.
  void exchange(gtpusim::GtpuPeer& peer, int n, std::size_t expectBack) {
    pump(n);
    gtpusim::Datagram d;
    for (std::size_t i = 0; i < expectBack; ++i) ASSERT_TRUE(peer.receive(d, 10000)) << "answer " << i;
  }
};

TEST_F(GtpTsharkTest, PathAndTunnelMessagesDecodeWithTheirFields) {
  gtpusim::GtpuPeer sgw(upcoretest::testAddress(base_ + 5), upcoretest::gtpuTestPort()),
      peer(upcoretest::testAddress(base_ + 6), upcoretest::gtpuTestPort());
  ASSERT_TRUE(sgw.ok());
  ASSERT_TRUE(peer.ok());
  upcoretest::TunnelItem i;
  i.rab = 5;
  i.rb = 3;
  i.enbTeid = 0x8A000100;  // TEIDs whose every octet is set show a cut one
  i.sgwAddr = sgw.address();
  i.sgwTeid = 0x9B000900;
  i.dlFlag = 1;
  i.dlAddr = peer.address();
  i.dlTeid = 0xC7000070;
  request(upcoretest::gtpSetupReq(1, {i}), upcore::gtp_setup_request_handler);
  upcore::setOwnAddressSource([]() -> std::uint32_t { return 0x0a0b0c0d; });

  sgw.send(enb_, gtpusim::echoRequest(7));
  exchange(sgw, 1, 1);
  sgw.send(enb_, gtpusim::gpdu(0xFEEDDEAD, gtpusim::Bytes(12, 0)));
  exchange(sgw, 1, 1);
  gtpusim::Bytes withExt{0, 0, 0, 0xC0, 1, 0, 9, 0, 0x45, 0};
  gtpusim::Bytes ext = gtpusim::gpdu(0x8A000100, withExt);
  ext[0] = 0x34;
  sgw.send(enb_, ext);
  exchange(sgw, 1, 1);
  sgw.send(enb_, gtpusim::endMarker(0x8A000100));
  exchange(peer, 1, 1);
  // An uplink SDU (an IPv4 packet) and a forwarded downlink SDU with its PDCP SN.
  gtpusim::Bytes ip = gtpusim::ipv4Udp({true, 0x0a000002, 0x08080808, 1000, 53, 0, gtpusim::Bytes(20, 0x61)});
  ASSERT_EQ(upcore::fn_SendPdcp2GtpData(upcore::pdcpDataIndKey(1, 3, static_cast<std::uint16_t>(ip.size())), ip.data()), 0);
  gtpusim::Datagram d;
  ASSERT_TRUE(sgw.receive(d, 10000));
  upcore::gtp_send_dl_fwd_data_handler(upcore::fwdDescriptor(1, 3, true, 0x345, static_cast<std::uint16_t>(ip.size())),
                                       ip.data());
  ASSERT_TRUE(peer.receive(d, 10000));

  std::string dir = root_.path();
  ASSERT_TRUE(sgw.writeCapture(dir + "/sgw.pcap"));
  ASSERT_TRUE(peer.writeCapture(dir + "/peer.pcap"));
  auto s = decode(dir + "/sgw.pcap",
                  " -e gtp.message -e gtp.teid -e gtp.seq_number -e gtp.recovery -e gtp.teid_data -e gtp.gsn_ipv4"
                  " -e gtp.ext_hdr_type -e gtp.length -e ip.dst -e gtp.flags");
  ASSERT_EQ(s.size(), 8u) << ::testing::PrintToString(s);
  EXPECT_EQ(s[1], "0x02|0x00000000|0x0007|0||||6|" + upcoretest::dotted(sgw.address()) + "|0x32");     // Echo Response
  EXPECT_EQ(s[3], "0x1a|0x00000000|||0xfeeddead|10.11.12.13||12|" + upcoretest::dotted(sgw.address()) + "|0x30");  // Error Ind.
  EXPECT_EQ(s[5], "0x1f|0x00000000|0x0000||||192|7|" + upcoretest::dotted(sgw.address()) + "|0x32");  // Ext. Headers Notif.
  // The uplink G-PDU: the SGW's TEID, the length, and the inner packet's destination.
  EXPECT_EQ(s[7], "0xff|0x9b000900||||||" + std::to_string(ip.size()) + "|8.8.8.8|0x30") << s[7];
  auto p = decode(dir + "/peer.pcap", " -e gtp.message -e gtp.teid -e gtp.ext_hdr.pdcp_sn -e gtp.length -e gtp.flags");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], "0xfe|0xc7000070||0|0x30");  // End Marker on the DL forwarding TEID
  EXPECT_EQ(p[1], "0xff|0xc7000070|837|" + std::to_string(ip.size() + 8) + "|0x34");
}

}  // namespace
}  // namespace gtputest
