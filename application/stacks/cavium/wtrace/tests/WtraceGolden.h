#pragma once
// Message bodies and the trace datagrams they must give, built from the record layouts by
// hand (positions and byte ranges as the trace's reference states them), shared by the
// engine tests and the tshark test.

#include <cstdint>
#include <string>
#include <vector>

namespace wtracetest {

using Bytes = std::vector<std::uint8_t>;

// n bytes whose values follow their positions from `first` (wrapping at 256).
inline Bytes counting(std::size_t n, std::uint8_t first = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}
// Bytes [from, to] of `src` (inclusive).
inline Bytes slice(const Bytes& src, std::size_t from, std::size_t to) {
  return Bytes(src.begin() + static_cast<long>(from), src.begin() + static_cast<long>(to) + 1);
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
inline Bytes be16(std::uint16_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }

struct DatagramCase {
  std::string name;
  unsigned sigId;
  unsigned platform;
  Bytes body;
  Bytes expected;  // the whole datagram; empty: no datagram
};

// A GTP setup request of the first layout with two elements: the header's bytes 8 to 15
// written twice, then the two 4-byte elements.
inline DatagramCase gtpSetupFirstLayout() {
  Bytes head = counting(16);
  head[2] = 2;
  Bytes items = counting(8, 0x40);
  return {"GtpSetupReqFirstLayout", 0x301c, 1, cat({head, items}),
          cat({be16(1), be16(0x301c), head, slice(head, 8, 15), items})};
}

// The same signal on the second layout (platform code unknown): identifier 0x1000, the
// 3-byte header and 37-byte elements.
inline DatagramCase gtpSetupSecondLayout() {
  Bytes body = cat({Bytes{0, 7, 1}, counting(37, 0x10)});
  return {"GtpSetupReqSecondLayout", 0x301c, 0xFFFF, body, cat({be16(0xFFFF), be16(0x1000), body})};
}

// A PDCP reconfiguration with one element and two releases: keys zeroed, the rest as it lies.
inline DatagramCase pdcpReconf() {
  Bytes req = counting(69, 0x80);
  req[68] = 1;
  Bytes element = counting(31, 0x20);
  Bytes tail = {0x05, 2};
  Bytes rels = {0xA1, 0xA2, 0xB1, 0xB2};
  Bytes traced = req;
  std::fill(traced.begin() + 7, traced.begin() + 23, 0);
  std::fill(traced.begin() + 28, traced.begin() + 60, 0);
  return {"PdcpReconfReqKeysZeroed", 0x3017, 2, cat({req, element, tail, rels}),
          cat({be16(2), be16(0x3017), traced, element, tail, rels})};
}

// A cell setup with two SI messages and two system information updates (3 and 0 data bytes).
inline DatagramCase cellSetup() {
  Bytes head = counting(22);             // header 7 + scheduler part 1 15
  Bytes si = counting(6, 0x30);
  si[5] = 2;
  Bytes siMessages = counting(8, 0x50);
  Bytes part2 = counting(113, 0x60);     // byte 108 not traced
  Bytes gap1 = {0xEE};
  Bytes phy = counting(146, 0x01);       // bytes 58, 59, 70-73 not traced; a zero before the last
  Bytes gap4 = {0xEE, 0xEE, 0xEE, 0xEE};
  Bytes pcchBcch = counting(12, 0xC0);
  Bytes updates = {2, 0, 3, 0xD1, 0xD2, 0xD3, 0, 0};
  Bytes body = cat({head, si, siMessages, part2, gap1, phy, gap4, pcchBcch, updates});
  Bytes tracedPart2 = cat({slice(part2, 0, 107), slice(part2, 109, 112)});
  Bytes tracedPhy = cat({slice(phy, 0, 57), slice(phy, 60, 69), slice(phy, 74, 144), Bytes{0}, slice(phy, 145, 145)});
  return {"RrcCellSetupReq", 0x3000, 3, body,
          cat({be16(3), be16(0x3000), head, si, siMessages, tracedPart2, tracedPhy, pcchBcch, updates})};
}

// A UE release without an RLC part: the scheduler and PHY releases from body byte 15.
inline DatagramCase ueReleaseWithoutRlc() {
  Bytes head = counting(15);
  head[5] = head[6] = 0;
  head[7] = 0, head[8] = 14;
  head[9] = 0, head[10] = 3;
  head[11] = 0, head[12] = 2;
  Bytes rest = counting(19, 0x90);
  return {"RlcMacPhyReleaseReqNoRlc", 0x300a, 2, cat({head, rest}), cat({be16(2), be16(0x300a), head, rest})};
}

// A UE reconfiguration whose part lengths are all 0: the 19-byte header only, trailing
// bytes not traced.
inline DatagramCase ueReconfEmpty() {
  Bytes head = counting(19);
  for (int i = 5; i <= 16; ++i) head[static_cast<std::size_t>(i)] = 0;
  return {"RlcMacPhyReconfReqEmpty", 0x3008, 2, cat({head, Bytes{1, 2, 3}}), cat({be16(2), be16(0x3008), head})};
}

// Downlink CCCH data to the firmware: header and data bytes as they lie.
inline DatagramCase macTmDataReq() {
  Bytes body = counting(14, 0x01);
  body[12] = 0, body[13] = 4;
  Bytes data = {0x60, 0x12, 0x98, 0x0b};
  return {"MacTmDataReq", 0x300f, 2, cat({body, data}), cat({be16(2), be16(0x300f), body, data})};
}

inline DatagramCase statusReq() { return {"StatusReq", 0x2001, 2, {}, cat({be16(2), be16(0x2001)})}; }

// Signals whose records are all written as they lie: a header record, and when `countAt` is
// not negative, two elements counted by the header's byte `countAt`. Their datagram is the
// platform code, the trace identifier and the body unchanged.
struct StoredSignal {
  const char* name;
  unsigned sigId;
  unsigned platform;
  std::uint16_t traceId;
  std::size_t header;
  int countAt;
  std::size_t element;
};
inline std::vector<DatagramCase> storedDatagrams() {
  const StoredSignal rows[] = {
      {"StatusCnf", 0x2002, 2, 0x2002, 2, -1, 0},
      {"RrcCellSetupCnf", 0x3001, 2, 0x3001, 5, -1, 0},
      {"RrcCellDeletionReq", 0x3004, 2, 0x3004, 1, -1, 0},
      {"RrcCellDeletionCnf", 0x3005, 2, 0x3005, 5, -1, 0},
      {"RlcMacPhySetupCnf", 0x3007, 2, 0x3007, 14, -1, 0},
      {"RlcMacPhyReconfCnf", 0x3009, 2, 0x3009, 14, -1, 0},
      {"RlcMacPhyReleaseCnf", 0x300b, 2, 0x300b, 12, -1, 0},
      {"RlcMacReEstablishmentReq", 0x300c, 2, 0x300c, 8, -1, 0},
      {"PagingDataReq", 0x3010, 2, 0x3010, 14, -1, 0},
      {"PdcpSetupReq", 0x3015, 2, 0x3015, 6 + 12, -1, 0},
      {"PdcpSetupCnf", 0x3016, 2, 0x3016, 27, -1, 0},
      {"PdcpReconfCnf", 0x3018, 2, 0x3018, 27, -1, 0},
      {"PdcpReleaseReq", 0x3019, 2, 0x3019, 2, -1, 0},
      {"PdcpReleaseCnf", 0x301a, 2, 0x301a, 2, -1, 0},
      {"PdcpReEstablishmentReq", 0x301b, 2, 0x301b, 2, -1, 0},
      {"GtpSetupCnf", 0x301d, 0, 0x301d, 4, 2, 6},
      {"GtpSetupCnf_71xx", 0x301d, 2, 0x1001, 3, 2, 3},
      {"GtpReconfReq", 0x301e, 2, 0x301e, 3, 2, 13},
      {"GtpReconfCnf", 0x301f, 2, 0x301f, 4, 2, 6},
      {"GtpReleaseReq_71xx", 0x3020, 3, 0x1002, 3, 2, 10},
      {"GtpReleaseCnf", 0x3021, 1, 0x3021, 4, 2, 6},
      {"GtpReleaseCnf_71xx", 0x3021, 2, 0x1003, 3, 2, 3},
      {"RrcCellStateInd", 0x3023, 2, 0x3023, 2, -1, 0},
      {"MacDedRachAllocate", 0x3025, 2, 0x3025, 9, -1, 0},
      {"RlcReEstablishment", 0x3026, 2, 0x3026, 2, -1, 0},
      {"PdcpHoSetupCnf", 0x3028, 2, 0x3028, 27, -1, 0},
      {"PdcpDataFwdSNEnquiry", 0x3029, 2, 0x3029, 3, 2, 2},
      {"PdcpDataFwdSNResponse", 0x302a, 2, 0x302a, 3, 2, 526},
      {"PdcpDataFwdInd", 0x302b, 2, 0x302b, 12, 3, 11},
      {"PdcpDataFwdSNInd", 0x302c, 2, 0x302c, 3, 2, 528},
      {"PdcpFwdResumeInd", 0x302d, 2, 0x302d, 2, -1, 0},
      {"GtpDataFwdConfigReq", 0x302e, 2, 0x302e, 4, 3, 20},
      {"GtpDataFwdConfigCnf", 0x302f, 0, 0x302f, 4, 2, 6},
      {"GtpDataFwdConfigCnf_71xx", 0x302f, 2, 0x1004, 3, 2, 3},
      {"RlcMacPhyHOSetupCnf", 0x3031, 2, 0x3031, 14, -1, 0},
      {"MacResetReq", 0x3032, 2, 0x3032, 5, -1, 0},
      {"RrcMacPrepareHoRequest", 0x3036, 2, 0x3036, 5, -1, 0},
      {"RlcMacReEstablishmentCnf", 0x3058, 2, 0x3058, 14, -1, 0},
      {"DspDeadInd", 0x305a, 2, 0x305a, 0, -1, 0},
      {"MacSRInd", 0x306d, 2, 0x306d, 2, -1, 0},
      {"PdcpStatusErrorInd", 0x4001, 2, 0x4001, 5, -1, 0},
      {"GtpErrorInd", 0x4002, 2, 0x4002, 8, -1, 0},
      {"GtpPathFailureInd", 0x5000, 2, 0x5000, 8, -1, 0},
      {"RLFailureInd", 0x7000, 2, 0x7000, 7, -1, 0},
      {"RlcStatusInd", 0x7002, 2, 0x7002, 7, -1, 0},
      {"DrvInitCompleteInd", 0x7014, 2, 0x7014, 0, -1, 0},
      {"RlRestoreInd", 0x7015, 2, 0x7015, 7, -1, 0},
      {"MacLongDrxExpireInd", 0x7017, 2, 0x7017, 5, -1, 0},
      {"SnifferRequest", 0x7020, 2, 0x7020, 12, -1, 0},
      {"SnifferResponse", 0x7021, 2, 0x7021, 148, -1, 0},
      {"PhyInitRsp", 0x7901, 2, 0x7901, 16 + 24, -1, 0},
  };
  std::vector<DatagramCase> cases;
  for (const StoredSignal& r : rows) {
    Bytes body = counting(r.header, 0x11);
    if (r.sigId == 0x3010) body[12] = body[13] = 0;  // paging without data
    if (r.countAt >= 0) {
      body[static_cast<std::size_t>(r.countAt)] = 2;
      Bytes items = counting(2 * r.element, 0x80);
      body.insert(body.end(), items.begin(), items.end());
    }
    cases.push_back({r.name, r.sigId, r.platform, body, cat({be16(static_cast<std::uint16_t>(r.platform)), be16(r.traceId), body})});
  }
  return cases;
}

inline std::vector<DatagramCase> goldenDatagrams() {
  return {statusReq(), gtpSetupFirstLayout(), gtpSetupSecondLayout(), pdcpReconf(), cellSetup(),
          ueReleaseWithoutRlc(), ueReconfEmpty(), macTmDataReq()};
}

}  // namespace wtracetest
