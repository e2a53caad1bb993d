#include "upcore/rlc/Reassembly.h"

#include <cstring>

#include "upcore/main/Log.h"
#include "upcore/main/SharedBlocks.h"
#include "upcore/main/Stats.h"
#include "upcore/rlc/RlcUpper.h"

namespace upcore {

namespace {

enum class Kind { kAmSrb, kAmDrb, kUm };

// What differs between the kinds of bearer.
struct Traits {
  Kind kind;
  unsigned fixedHeader;  // 2, or 1 for 5-bit UM
  unsigned dataAt;       // SDU data offset in the element
  unsigned limit;        // largest SDU
  RlcStatWord sent, notSent;
  const char* name;      // "SRB" / "DRB"
};

Traits traitsOf(const RlcBearer& b) {
  if (b.srb) return {Kind::kAmSrb, 2, 12, kSrbSduLimit, kRlcAmSduToPdcp, kRlcAmSduNotSent, "SRB"};
  if (b.mode == 0) return {Kind::kAmDrb, 2, 12, kDrbSduLimit, kRlcAmSduToPdcp, kRlcAmSduNotSent, "DRB"};
  return {Kind::kUm, b.snBits == 5 ? 1u : 2u, 19, kDrbSduLimit, kRlcUmSduToPdcp, kRlcUmSduNotSent, "DRB"};
}

// Header fields of the PDU at the start of the data.
struct Header {
  bool data = true;       // D/C (AM)
  bool resegmented = false;
  unsigned fi = 0;
  bool e = false;
  std::uint16_t sn = 0;
};

Header parseHeader(const Traits& t, const unsigned char* p) {
  Header h;
  if (t.fixedHeader == 1) {
    h.fi = p[0] >> 6;
    h.e = (p[0] >> 5) & 1;
    h.sn = p[0] & 0x1f;
    return h;
  }
  h.data = (p[0] >> 7) & 1;
  h.resegmented = (p[0] >> 6) & 1;
  h.fi = (p[0] >> 3) & 3;
  h.e = (p[0] >> 2) & 1;
  h.sn = static_cast<std::uint16_t>(((p[0] & 3u) << 8) | p[1]);
  if (t.kind == Kind::kUm) {
    h.data = true;  // a UMD header has neither D/C nor RF
    h.resegmented = false;
  }
  return h;
}

// Element of the bearer's kind: length fields, complete flag, segment count, data.
struct Element {
  explicit Element(const Traits& traits) : t(traits) {}
  const Traits& t;
  unsigned char bytes[kSrbElementBytes];  // only the header is cleared: the data is written before it is read

  std::uint16_t length() const { return loadBe16(bytes + 10); }
  bool complete() const { return bytes[5] == 1; }
  unsigned char* data() { return bytes + t.dataAt; }
  void clearHeader() { std::memset(bytes, 0, t.dataAt); }
  void close(std::uint16_t len, bool isComplete) {
    if (t.kind == Kind::kUm) {
      storeBe16(bytes + 0, len);
      storeBe16(bytes + 17, len);
    } else {
      storeBe16(bytes + 2, len);
    }
    storeBe16(bytes + 10, len);
    bytes[5] = isComplete ? 1 : 0;
  }
  std::uint32_t storedBytes() const { return t.dataAt + length(); }
};

// The reassembly state of one PDU procedure.
struct Rsm {
  std::uint16_t sdu_l = 0;
  const unsigned char* src = nullptr;
};

RateLimit gMalformedLines{10};
RateLimit gMissedStartLines{10};
RateLimit gPduLines{10};

// Appends `n` bytes to the SDU in the element. False (nothing appended) when the SDU would
// exceed the bearer's limit.
bool rsm_NonTrProc(const Traits& t, Rsm& r, Element& e, std::uint16_t n) {
  if (std::uint32_t{r.sdu_l} + n > t.limit) return false;
  std::memcpy(e.data() + r.sdu_l, r.src, n);
  r.sdu_l = static_cast<std::uint16_t>(r.sdu_l + n);
  r.src += n;
  return true;
}

// An AM SDU to PDCP: a DRB's only below 2,051 bytes, an SRB's whatever its length.
void fn_RLCAMDataInd(const RlcBearer& b, std::uint16_t len, const unsigned char* sdu, bool drb) {
  RlcUpper* upper = rlcUpper();
  if (!drb) {
    if (upper != nullptr) upper->amSrbDataInd(b.ueIndex, b.rbId, len, sdu);
    return;
  }
  if (len >= 2051) {
    printLimited(gPduLines, "Higher UL AM packet Size of %d \n", len);
  } else if (upper != nullptr) {
    upper->amDrbDataInd(b.ueIndex, b.rbId, len, sdu);
  }
}

// A UM SDU to PDCP, only below 2,051 bytes.
void fn_RLCUMDataInd(const RlcBearer& b, std::uint16_t len, const unsigned char* sdu) {
  RlcUpper* upper = rlcUpper();
  if (len >= 2051) {
    printLimited(gPduLines, "Higher UL UM packet Size of %d \n", len);
  } else if (upper != nullptr) {
    upper->umDataInd(b.ueIndex, b.rbId, len, sdu);
  }
}

void handOver(const Traits& t, const RlcBearer& b, std::uint16_t len, const unsigned char* sdu) {
  if (t.kind == Kind::kUm) {
    fn_RLCUMDataInd(b, len, sdu);
  } else {
    fn_RLCAMDataInd(b, len, sdu, t.kind == Kind::kAmDrb);
  }
}

// Where in the data-field walk an SDU was completed: at one of its length indicators, or as
// the data field's last segment.
enum class WalkStep { kAtLi, kLast };

// The level-2 line of an SDU whose start was lost: SRBs say so for SDUs ended by a length
// indicator, UM DRBs for both steps, AM DRBs only count them.
void notSentLine(const Traits& t, const RlcBearer& b, std::uint16_t len, WalkStep step) {
  if (t.kind == Kind::kAmSrb && step == WalkStep::kAtLi) {
    print("[RLC_RM]No Send:ULSDU size (%d)\n", len);
  } else if (t.kind == Kind::kUm) {
    print(step == WalkStep::kAtLi ? "[RLC_RM](%d)(%d)2No Send:ULSDU size (%d)\n"
                                  : "[RLC_RM](%d)(%d)3No Send:ULSDU size (%d)\n",
          b.ueIndex, b.rbId, len);
  }
}

// A complete SDU: handed to PDCP when its start was seen in this bearer, else counted.
void completeSdu(const Traits& t, RlcBearer& b, Rsm& r, Element& e, WalkStep step) {
  e.close(r.sdu_l, true);
  if (b.UmDtIndCnt != 0) {
    rlcCount(t.sent);
    handOver(t, b, r.sdu_l, e.data());
  } else {
    rlcCount(t.notSent);
    if (pdcpLevel2()) notSentLine(t, b, r.sdu_l, step);
  }
  b.UmDtIndCnt = static_cast<std::uint16_t>(b.UmDtIndCnt + 1);
  e.clearHeader();
  r.sdu_l = 0;
}

// Stores the partial SDU of a PDU without length indicators. Returns 2, or -10 when the
// hold queue refused it (the partial is lost).
int holdWholeDataField(const Traits& t, RlcBearer& b, Rsm& r, Element& e) {
  e.close(r.sdu_l, false);
  int put = fn_penRLCSDU(&b.sdu_tq, e.bytes, e.storedBytes());
  if (put != 1) {
    print(t.kind == Kind::kAmSrb ? "[RLC_RM]SRB (%d)(%d)fn_penRLCSDU Error result(%d)\n"
                                 : "[RLC_RM](%d)(%d)fn_penRLCSDU Error result(%d)\n",
          b.ueIndex, b.rbId, put);
    return -10;
  }
  return 2;
}

// Stores the partial SDU that ends a walked data field. Returns 2; on a refused put the
// partial is lost and a UM walk answers -8.
int holdLastSegment(const Traits& t, RlcBearer& b, Rsm& r, Element& e) {
  e.close(r.sdu_l, false);
  int put = fn_penRLCSDU(&b.sdu_tq, e.bytes, e.storedBytes());
  if (put == 1) return 2;
  const char* line = t.kind == Kind::kAmSrb  ? "[RLC_RM]SRB (%d)(%d)fn_penRLCSDU-fn_rsmAMSrb_LI15 Error result(%d)\n"
                     : t.kind == Kind::kAmDrb ? "[RLC_RM]DRB (%d)(%d)fn_penRLCSDU-fn_rsmAMDrb_LI15 Error result(%d)\n"
                                              : "[RLC_RM]DRB (%d)(%d)fn_penRLCSDU-fn_rsmUM_LI15 Error result(%d)\n";
  print(line, b.ueIndex, b.rbId, put);
  return t.kind == Kind::kUm ? -8 : 2;
}

// Walks the data field with the LI table: one SDU per LI, then the rest.
int walk(const Traits& t, RlcBearer& b, const LiTable& table, Rsm& r, Element& e, std::uint16_t dataLen) {
  std::uint32_t sum = 0;
  for (unsigned i = 0; i < table.count; ++i) {
    if (!rsm_NonTrProc(t, r, e, table.li[i])) {
      e.clearHeader();
      r.sdu_l = 0;
      return -10;
    }
    sum += table.li[i];
    completeSdu(t, b, r, e, WalkStep::kAtLi);
  }
  if (dataLen <= sum) return 3;
  auto remaining = static_cast<std::uint16_t>(dataLen - sum);
  if (table.lastContinues) {
    if (!rsm_NonTrProc(t, r, e, remaining)) {
      e.clearHeader();
      r.sdu_l = 0;
      return -10;
    }
    return holdLastSegment(t, b, r, e);
  }
  if (!rsm_NonTrProc(t, r, e, remaining)) {
    e.clearHeader();
    r.sdu_l = 0;
    return -10;
  }
  completeSdu(t, b, r, e, WalkStep::kLast);
  return 3;
}

// Every LI at least 1 and their sum inside the data field with one byte left for the last SDU.
bool lisFit(const LiTable& table, std::uint16_t dataLen) {
  std::uint32_t sum = 0;
  for (unsigned i = 0; i < table.count; ++i) {
    if (table.li[i] == 0) return false;
    sum += table.li[i];
  }
  return sum < dataLen;
}

// A lone segment that continues, with its SDU's start lost, is dropped. AM bearers say so at
// level 2; UM bearers always, under the limit (the UE's PDUs decide how often).
void missedStartLine(const Traits& t, const RlcBearer& b, const Header& h) {
  if (t.kind != Kind::kUm) {
    if (pdcpLevel2()) print("[RLC_RM](%d)(%d)Debug remained Missed  PDU UmDtIndCnt = %d)\n", b.ueIndex, b.rbId, 0);
  } else if (t.fixedHeader == 2) {
    printLimited(gMissedStartLines, "[RLC_RM](%d)(%d)Error UmDtIndCnt = %d FI %d ext %d)\n", b.ueIndex, b.rbId, 0, h.fi,
                 h.e ? 1 : 0);
  } else {
    printLimited(gMissedStartLines, "[RLC_RM](%d)(%d)Error UmDtIndCnt = %d)\n", b.ueIndex, b.rbId, 0);
  }
}

int dropMalformed(const RlcBearer& b, const char* why) {
  rlcCount(b.mode == 1 && !b.srb ? kRlcUmSduNotSent : kRlcAmSduNotSent);
  printLimited(gMalformedLines, "[RLC_RM](%d)(%d) PDU dropped: %s\n", b.ueIndex, b.rbId, why);
  return -4;
}

int processPdu(RlcBearer& b, const UlWorkBuffer& work) {
  const Traits t = traitsOf(b);
  Element e(t);
  std::memset(e.bytes, 0, t.dataAt);
  int g = fn_genRLCSDU(&b.sdu_tq, e.bytes);

  std::uint16_t pduLen = work.pduLen(), hdrLen = work.hdrLen();
  if (pduLen < t.fixedHeader || hdrLen < t.fixedHeader || hdrLen > pduLen || pduLen > ulq::kMaxPduBytes) {
    return dropMalformed(b, "header outside the PDU");
  }
  Header h = parseHeader(t, work.pdu());
  if (!h.data) {
    printLimited(gPduLines,
                 t.kind == Kind::kAmSrb ? "[RLC_RM] SRB (%d)(%d) AMD D/C: %d - (0: Ctrl, 1: Data)\n"
                                        : "[RLC_RM] DRB (%d)(%d) AMD D/C: %d - (0: Ctrl, 1: Data)\n",
                 b.ueIndex, b.rbId, 0);
    return -1;
  }
  // Only a DRB refuses AMD PDU segments; an SRB's RF bit is not looked at and its PDU is
  // reassembled as any other.
  if (h.resegmented && t.kind == Kind::kAmDrb) {
    printLimited(gPduLines, "[RLC_RM] DRB (%d)(%d) AMD Reseg : %d - (0: AMDPDU   1: AMDseg)\n", b.ueIndex, b.rbId, 1);
    return -1;
  }

  Rsm r;
  bool resumed = false;
  if (h.sn == b.VR_R) {
    if (g == 1 && !e.complete()) {
      r.sdu_l = e.length();
      resumed = true;
    } else if (!(g == 1 || g == -2)) {
      return -4;
    }
  } else {
    if (pdcpLevel2()) {
      print("[RLC_RM] %s (%d)(%d)  isConsecutiveSN = NO ", t.name, b.ueIndex, b.rbId);
      print("[RLC_RM]u16Rsm_VR_R = (%d)  pam_hdr->u16seq_no (%d)  \n", b.VR_R, h.sn);
    }
    if (t.kind == Kind::kUm && !h.e && h.fi != 0) {
      rlcCount(kRlcUmSduNotSent);
      return 0;
    }
  }
  if (!resumed) e.clearHeader();
  b.VR_R = static_cast<std::uint16_t>((h.sn + 1) % (t.fixedHeader == 1 ? 32 : 1024));
  b.UmDtIndCnt = (resumed || (h.fi & 2) == 0) ? 1 : 0;
  if (b.UmDtIndCnt == 0 && t.kind == Kind::kAmDrb) {
    printLimited(gMissedStartLines, "[RLC_RM] DRB AM (%d)(%d)  u16frame_info(%d) & 0x02 != 0 AND rsmi.sdu_l == 0)\n", b.ueIndex,
                 b.rbId, h.fi);
  }

  auto dataLen = static_cast<std::uint16_t>(pduLen - hdrLen);
  r.src = work.pdu() + hdrLen;
  LiTable table;
  table.pduLen = pduLen;
  int result = 0;
  if (h.e) {
    if (fn_getPUsz_LI15(t.fixedHeader, table, work) != 0) return dropMalformed(b, "LI chain outside the header");
    if (!lisFit(table, dataLen)) return dropMalformed(b, "length indicators outside the data field");
    table.lastContinues = (h.fi & 1) != 0;
    result = walk(t, b, table, r, e, dataLen);
  } else if ((h.fi & 1) != 0) {
    if (b.UmDtIndCnt == 0) {
      missedStartLine(t, b, h);
      return 0;
    }
    if (!rsm_NonTrProc(t, r, e, dataLen)) return dropMalformed(b, "SDU longer than the bearer allows");
    if (t.kind == Kind::kUm) {
      e.bytes[2] = static_cast<unsigned char>(e.bytes[2] + 1);
      if (t.fixedHeader == 2) rlcCount(kRlcUmHeldSegment);
    }
    return holdWholeDataField(t, b, r, e) < 0 ? -4 : 2;
  } else {
    table.count = 0;
    table.lastContinues = false;
    result = walk(t, b, table, r, e, dataLen);
  }
  if (result < 0) {
    if (t.kind == Kind::kAmDrb && pdcpLevel2()) {
      print("[RLC_RM](%d)(%d) fn_rsmAMDrb_LI15 error (%d)  \n", b.ueIndex, b.rbId, result);
    }
    return -4;
  }
  return result;
}

}  // namespace

int fn_getPUsz_LI15(unsigned fixedHeader, LiTable& table, const UlWorkBuffer& work) {
  for (auto& li : table.li) li = 2047;
  table.count = 0;
  unsigned extBytes = work.hdrLen() > fixedHeader ? work.hdrLen() - fixedHeader : 0;
  table.extensionBytes = static_cast<std::uint8_t>(extBytes > 255 ? 255 : extBytes);
  unsigned fit = extBytes * 8 / 12;
  if (fit > Max_LI_NO) {
    print("[RLC_RM] PDU have more Lis(%d) than Max_LI_NO(%d)\n", fit, Max_LI_NO);
    return -1;
  }
  if (fit == 0) return -1;  // E = 1 with no room for an LI
  const unsigned char* p = work.pdu() + fixedHeader;
  const unsigned char* end = p + extBytes;
  for (unsigned n = 0; n < fit; ++n) {
    bool odd = (n % 2) == 0;  // 1st, 3rd, ... pair
    if (p + 2 > end) return -1;
    bool e;
    std::uint16_t li;
    if (odd) {
      e = (p[0] >> 7) & 1;
      li = static_cast<std::uint16_t>(((p[0] & 0x7fu) << 4) | (p[1] >> 4));
      p += 1;
    } else {
      e = (p[0] >> 3) & 1;
      li = static_cast<std::uint16_t>(((p[0] & 0x07u) << 8) | p[1]);
      p += 2;
    }
    table.li[table.count++] = li;
    if (!e) return 0;
  }
  return -1;  // the last pair that fits still says more follow
}

int fn_penRLCSDU(SduHoldQueue* q, const unsigned char* element, std::uint32_t bytes) {
  if (q == nullptr) return -1;
  ++q->pentrycnt;
  if (q->_ment == 0 || q->_base == nullptr || q->_inpo >= q->_ment || q->_outp >= q->_ment) {
    q->_inpo = q->_outp = 0;
    return -3;
  }
  if ((q->_inpo + 1) % q->_ment == q->_outp) {
    ++q->quefulcnt;
    return -2;
  }
  std::memcpy(q->_base + std::size_t{q->_esiz} * q->_inpo, element, bytes < q->_esiz ? bytes : q->_esiz);
  q->_inpo = (q->_inpo + 1) % q->_ment;
  return 1;
}

int fn_genRLCSDU(SduHoldQueue* q, unsigned char* element) {
  if (q == nullptr) return -1;
  ++q->gentrycnt;
  if (q->_inpo == q->_outp) {
    ++q->queemtcnt;
    return -2;
  }
  if (q->_base == nullptr || q->_ment == 0 || q->_inpo >= q->_ment || q->_outp >= q->_ment) {
    q->_inpo = q->_outp = 0;
    return -3;
  }
  const unsigned char* from = q->_base + std::size_t{q->_esiz} * q->_outp;
  std::memcpy(element, from, q->_esiz);
  q->_outp = (q->_outp + 1) % q->_ment;
  return 1;
}

int fn_AmSrbPdu_Rsm(RlcBearer& b, const UlWorkBuffer& w) { return processPdu(b, w); }
int fn_AmDrbPdu_Rsm(RlcBearer& b, const UlWorkBuffer& w) { return processPdu(b, w); }
int fn_UmDrbPdu_Rsm(RlcBearer& b, const UlWorkBuffer& w) { return processPdu(b, w); }

}  // namespace upcore
