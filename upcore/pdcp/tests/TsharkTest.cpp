// What upcore puts into its downlink queues, taken out by core 2 in a separate process
// (l2phy_core2, following the addresses stored in shared memory) and decoded by tshark's
// PDCP-LTE dissector with the UE's keys: SRB PDUs deciphered and their MAC-I verified, DRB
// PDUs deciphered across an HFN wrap, a status report dissected. Uplink RLC PDUs of the test
// generator are checked by tshark's RLC-LTE dissector, ROHC profile-0 packets by its ROHC
// dissector.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/l2phy/core2/LteFrames.h"
#include "tests/support/Shell.h"
#include "upcore/pdcp/tests/PdcpFixture.h"

namespace {

using namespace pdcptest;
using namespace upcore;
using upcoretest::BearerConf;
using upcoretest::Security;

using upcoretest::hex;

// One packet as tshark reports it. A string stays empty when the packet has no such field, so a
// field tshark did not dissect fails the comparison with its expected value.
struct Frame {
  std::string data, mac, fms, bitmap, rohcProfile, rohcCrc;
  bool malformed = false;
};

// Takes the text between the quotes of the line's first `name="..."`, or an empty string if there
// is none. The key ends in `="`, so asking for `show` skips `showname="FMS: 100"` and finds
// `show="100"`.
std::string attr(const std::string& l, const char* name) {
  std::string key = std::string(name) + "=\"";
  auto at = l.find(key);
  if (at == std::string::npos) return {};
  at += key.size();
  return l.substr(at, l.find('"', at) - at);
}

// Runs tshark over `pcap` and returns one entry per frame with the fields the tests read.
std::vector<Frame> dissect(const std::string& dir, const std::string& pcap, const std::string& options) {
  // tshark looks for its settings in the `wireshark` directory below XDG_CONFIG_HOME, which is
  // where writeKeys puts the key table. `options` goes in unquoted because it holds several
  // arguments with quoting of their own.
  std::string cmd = "XDG_CONFIG_HOME='" + dir + "' tshark -r '" + pcap + "' -n --enable-heuristic pdcp_lte_udp" +
                    " --enable-heuristic rlc_lte_udp " + options + " -T pdml 2>/dev/null";
  std::vector<Frame> frames;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return frames;
  // The fields are searched line by line, so a whole output line has to fit: the longest SDU,
  // 1,400 bytes, takes 2,800 hex digits in its value alone.
  char line[16384];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string l(line);
    if (l.find("<packet>") != std::string::npos) frames.emplace_back();
    // Lines ahead of the first packet belong to none, and back() needs an entry to return.
    if (frames.empty()) continue;
    Frame& f = frames.back();
    // The closing quote is part of the search, so a field whose name merely begins with `name`
    // does not match.
    auto field = [&](const char* name) { return l.find(std::string("name=\"") + name + "\"") != std::string::npos; };
    if (field("pdcp-lte.signalling-data") || field("pdcp-lte.user-data")) f.data = attr(l, "value");
    if (field("pdcp-lte.mac")) f.mac = attr(l, "showname");
    if (field("pdcp-lte.fms")) f.fms = attr(l, "show");
    // Each bitmap octet is a field of its own, hence appended where the other fields are assigned.
    if (field("pdcp-lte.bitmap.byte")) f.bitmap += attr(l, "value");
    if (field("rohc.profile")) f.rohcProfile = attr(l, "show");
    if (field("rohc.crc")) f.rohcCrc = attr(l, "showname");
    if (field("_ws.malformed")) f.malformed = true;
  }
  // The exit status is not looked at: a run that fails shows as a wrong number of frames, which
  // the callers assert before they index.
  pclose(pipe);
  return frames;
}

class TsharkTest : public PdcpFixture {
 protected:
  void SetUp() override {
    // The skip returns before anything is created. TearDown still runs after it, with dir_ empty,
    // and so removes nothing.
    if (std::system("tshark --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not installed";
    PdcpFixture::SetUp();
    char tmpl[] = "/tmp/upcore-tshark-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/wireshark'").c_str()), 0);
  }
  void TearDown() override {
    PdcpFixture::TearDown();
    // UPCORE_KEEP_TSHARK set to any value, even an empty one, keeps the captures and the key table
    // for a look by hand.
    if (!dir_.empty() && std::getenv("UPCORE_KEEP_TSHARK") == nullptr) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Writes the key table with a single row: UE, RRC ciphering key, user-plane ciphering key, RRC
  // integrity key. A second call replaces the row. The stream is a temporary, closed at the end of
  // the statement, so the file is complete before tshark starts.
  void writeKeys(std::uint16_t u, const Security& s) {
    std::ofstream(dir_ + "/wireshark/pdcp_lte_ue_keys")
        << "\"" << u << "\",\"" << hex(s.kRrcEnc) << "\",\"" << hex(s.kUpEnc) << "\",\"" << hex(s.kRrcInt) << "\"\n";
  }
  // Core 2 in its own process drains one queue into a capture file; returns the PDU count.
  int drainInAnotherProcess(std::uint16_t u, std::uint32_t offset, bool srb, int snBits, std::uint8_t rb,
                            const std::string& pcap) {
    std::string cmd = enbtest::shellQuoted(L2PHY_CORE2_PATH) + " drain " + std::to_string(u) + " " + std::to_string(offset) + " " +
                      (srb ? "1 " : "2 ") + std::to_string(snBits) + " " + std::to_string(rb) + " '" + pcap + "'";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return -1;
    // -1 stands for every failure: no process, no number printed, or a non-zero exit. It can't
    // equal an expected count. pclose also waits for the process to end, so the capture is read
    // only after its writer has gone.
    int count = -1;
    if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
    return pclose(pipe) == 0 ? count : -1;
  }
  std::string dir_;
};

TEST_F(TsharkTest, DownlinkSrbAndDrbPdusDecipherAndVerifyInTshark) {
  // Algorithm 2 for both ciphering and integrity has to agree with the EEA2 and EIA2 defaults in
  // the tshark preferences below.
  Security s = upcoretest::protectedSecurity(2, 0x21, 0x42, 0x63);
  BearerConf d;  // AM, 12-bit SNs: carries the status report
  d.rbId = 3;
  d.qci = 8;
  BearerConf um;  // UM, 7-bit SNs: its HFN wraps after 128 PDUs
  um.rbId = 4;
  um.rlcMode = 1;
  um.snSizeCode = 0;
  um.qci = 2;
  um.rlcParam = 1;
  setUpUe(7, {d, um}, s);
  writeKeys(7, s);
  std::vector<Bytes> srbSdus, drbSdus;
  for (int i = 0; i < 3; ++i) {
    srbSdus.push_back(upcoretest::sdu(8 + 50 * static_cast<std::size_t>(i), static_cast<std::uint8_t>(i)));
    auto req = upcoretest::dataReq(7, 1, srbSdus.back());
    fn_pdcpDataReqProc(req.data(), req.size());
  }
  // PDUs 0 to 127 use up the 7-bit SNs of HFN 0; 128 to 139 are SNs 0 to 11 of HFN 1. The
  // 1,400-byte SDU, number 130, is SN 2 after the wrap.
  for (int i = 0; i < 140; ++i) {
    drbSdus.push_back(upcoretest::sdu(i == 130 ? 1400 : 40, static_cast<std::uint8_t>(0x50 + i)));
    gtp_send_dl_data_to_pdcp(pdcpDataIndKey(7, 4, static_cast<std::uint16_t>(drbSdus.back().size())), drbSdus.back().data());
  }
  EXPECT_EQ(drb(7, 4).sn.TX_HFN, 1u);
  std::uint8_t x = 1;
  auto& b = drb(7, 3);
  // With SN 99 submitted last, the report's FMS is 100. The bitmap starts at 101: bit 0 for 101 is
  // clear, bit 1 for 102 is set, giving 0100 0000, the 0x40 expected below.
  b.Last_Submitted_PDCP_RX_SN = 99;
  b.lastSubmittedHfn = 0;
  fn_StoreRlcRxQue(b, 1, &x, 102, 0);
  fn_StatusReportSend(b);  // FMS 100, bitmap: 101 missing, 102 received

  ASSERT_EQ(drainInAnotherProcess(7, kDlSrbOffset[0], true, 5, 1, dir_ + "/srb.pcap"), 3);
  ASSERT_EQ(drainInAnotherProcess(7, kQciTable[8].dlOffset[0], false, 12, 3, dir_ + "/am.pcap"), 1);
  ASSERT_EQ(drainInAnotherProcess(7, kQciTable[2].dlOffset[0], false, 7, 4, dir_ + "/drb.pcap"), 140);
  // RRC and IP decoding are off so that the deciphered payload stays a plain byte field that can
  // be compared with the SDU.
  const std::string prefs =
      "-o pdcp-lte.check_sequence_numbers:Only-PDCP-frames -o pdcp-lte.show_signalling_plane_as_rrc:FALSE"
      " -o pdcp-lte.show_user_plane_as_ip:FALSE -o pdcp-lte.decipher_signalling:TRUE"
      " -o pdcp-lte.decipher_userplane:TRUE -o pdcp-lte.verify_integrity:TRUE"
      " -o 'pdcp-lte.default_ciphering_algorithm:EEA2 (AES)' -o 'pdcp-lte.default_integrity_algorithm:EIA2 (AES)'";
  auto srb = dissect(dir_, dir_ + "/srb.pcap", prefs);
  ASSERT_EQ(srb.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(srb[i].data, hex(srbSdus[i])) << i;
    EXPECT_NE(srb[i].mac.find("Matches calculated result"), std::string::npos) << srb[i].mac;
  }
  auto drbFrames = dissect(dir_, dir_ + "/drb.pcap", prefs);
  ASSERT_EQ(drbFrames.size(), 140u);
  // From PDU 128 on the bytes agree only if tshark deciphers with HFN 1, as upcore ciphered.
  for (std::size_t i = 0; i < 140; ++i) EXPECT_EQ(drbFrames[i].data, hex(drbSdus[i])) << "PDU " << i;
  auto report = dissect(dir_, dir_ + "/am.pcap", prefs);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].fms, "100");
  EXPECT_EQ(report[0].bitmap, "40");
  // Core 2's process returned every buffer through the return ring.
  EXPECT_EQ(fn_ReleaseTxSduBufferpool(), 144u);
  // The 144 buffers are 3 SRB PDUs, 1 status report and 140 DRB PDUs; with them back the pool is
  // at its full count again.
  EXPECT_EQ(poolFreeCount(rlc_sdu_pool), poolCounts().rlcSdu);
}

TEST_F(TsharkTest, GeneratorRlcPdusAreWhatTsharkReads) {
  using upcoretest::makeRlcPdu;
  using upcoretest::RlcFormat;
  struct Case {
    RlcFormat format;
    std::uint16_t sn;
    std::uint8_t fi;
    std::vector<std::size_t> segments;
  } cases[] = {{RlcFormat::kAm, 513, 0, {100}},          {RlcFormat::kAm, 7, 1, {10, 20, 30}},
               {RlcFormat::kAm, 1023, 3, {5, 6, 7, 8}},  {RlcFormat::kUm10, 700, 2, {40, 1}},
               {RlcFormat::kUm5, 31, 1, {3, 4, 5, 6, 7}}};
  std::vector<l2phy::Frame> packets;
  for (const auto& c : cases) {
    std::vector<Bytes> segs;
    for (std::size_t n : c.segments) segs.push_back(upcoretest::sdu(n, 1));
    auto pdu = makeRlcPdu(c.format, c.sn, c.fi, segs);
    l2phy::RlcFrameInfo info;
    info.am = c.format == RlcFormat::kAm;
    info.snBits = c.format == RlcFormat::kUm5 ? 5 : 10;
    info.ueId = 3;
    info.channelId = 4;
    packets.push_back(l2phy::ipUdp(l2phy::rlcLteFrame(info, pdu.bytes)));
  }
  ASSERT_TRUE(l2phy::writePcap(dir_ + "/rlc.pcap", packets));
  // PDCP decoding is off because the segments are filler, not PDCP PDUs. Each packet gives one row
  // of tab-separated columns, repeated values joined by commas.
  std::string cmd = "XDG_CONFIG_HOME='" + dir_ + "' tshark -r '" + dir_ +
                    "/rlc.pcap' -n --enable-heuristic rlc_lte_udp -o rlc-lte.call_pdcp_for_srb:FALSE"
                    " -o rlc-lte.call_pdcp_for_drb:off -T fields -E occurrence=a -E aggregator=, -e rlc-lte.am.fixed.sn"
                    " -e rlc-lte.um.sn -e rlc-lte.am.fi -e rlc-lte.um.fi -e rlc-lte.extension.li -e _ws.malformed 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char line[4096];
  std::vector<std::string> rows;
  while (fgets(line, sizeof line, pipe) != nullptr) rows.emplace_back(line);
  pclose(pipe);
  ASSERT_EQ(rows.size(), 5u);
  // A length indicator is present for every segment but the last, which runs to the end of the
  // PDU: segments 10, 20, 30 read as "10,20", and a single segment leaves the column empty. The
  // last column, empty too, means not malformed.
  const char* expected[] = {"513\t\t0x00\t\t\t\n", "7\t\t0x01\t\t10,20\t\n", "1023\t\t0x03\t\t5,6,7\t\n",
                            "\t700\t\t0x02\t40\t\n", "\t31\t\t0x01\t3,4,5,6\t\n"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(rows[i], expected[i]) << i;
}

TEST_F(TsharkTest, RohcProfileZeroPacketsDecodeInTshark) {
  BearerConf d;
  d.headerCompression = 1;
  d.maxCid = 15;
  setUpUe(5, {d});
  // A 48-byte IPv4 packet: a 20-byte header (0x45 is version 4, five words) and 28 zero bytes,
  // with the total length in byte 3.
  Bytes ip(48, 0);
  ip[0] = 0x45;
  ip[3] = 48;
  ip[8] = 64;
  ip[9] = 253;  // experimental: no inner header to decode
  ip[12] = ip[16] = 10;
  ip[15] = 1;
  ip[19] = 2;
  for (int i = 0; i < 5; ++i) gtp_send_dl_data_to_pdcp(pdcpDataIndKey(5, 1, 48), ip.data());
  auto pdus = core2_.drainDl(drb(5, 1).dlQueue);
  ASSERT_EQ(pdus.size(), 5u);
  std::vector<l2phy::Frame> packets;
  for (const auto& p : pdus) {
    l2phy::PdcpFrameInfo info;
    info.signalling = false;
    info.snBits = 12;
    info.ueId = 5;
    info.channelId = 1;
    info.rohc = true;
    packets.push_back(l2phy::ipUdp(l2phy::pdcpLteFrame(info, p.bytes)));
  }
  ASSERT_TRUE(l2phy::writePcap(dir_ + "/rohc.pcap", packets));
  auto frames = dissect(dir_, dir_ + "/rohc.pcap", "-o pdcp-lte.dissect_rohc:TRUE -o pdcp-lte.show_user_plane_as_ip:TRUE");
  ASSERT_EQ(frames.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_FALSE(frames[i].malformed) << i;
    // Only the leading IR packets carry the profile and CRC octets; the later ones just have to
    // decode without being malformed.
    if (i < rohc::kIrPackets) {
      EXPECT_EQ(frames[i].rohcProfile, "0") << "IR packet " << i;
      // Byte 4 is the CRC: two bytes of PDCP header, the IR type octet and the profile octet come
      // before it.
      EXPECT_EQ(frames[i].rohcCrc, "CRC: 0x" + hex(Bytes{pdus[i].bytes[4]}) + " (" + std::to_string(pdus[i].bytes[4]) + ")");
    }
  }
}

}  // namespace
