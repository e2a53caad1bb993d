#include "sim/l2phy/FapiMirror.h"

#include <atomic>
#include <cstring>

#include "platform/octeon/Cvmx.h"

namespace L2Phy {
namespace {

using octeon::storeBe16;
using octeon::storeBe32;
using octeon::storeBe64;

constexpr std::uint16_t kSiRnti = 65535;
constexpr std::uint16_t kPRnti = 65534;
constexpr std::size_t kRxUlschOffset = 6000;
constexpr std::size_t kDlPduBytes = 16;  // size of every DL_CONFIG PDU written here

// The SFN/SF word of a message while it is rewritten: subframe 15 names no TTI.
constexpr std::uint16_t kBeingWritten = 0xFFFF;

// cellcore reads the blocks while the next TTI is written into them. A message is rewritten
// as a sequence lock whose version is its SFN/SF word: first the word says "being written",
// then the body (and the PDU data it names), then the word of the new TTI. A reader that sees
// the same TTI's word before and after reading has read one TTI whole; no field passes
// through a value neither TTI holds (no descriptor is cleared first, counts follow what they
// count), so not even a torn read meets a zero data address.
void beginMessage(unsigned char* msg) {
  storeBe16(msg + 4, kBeingWritten);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}
void endMessage(unsigned char* msg, std::uint16_t sfnSf) {
  std::atomic_thread_fence(std::memory_order_release);
  storeBe16(msg + 4, sfnSf);
}

// A block's directory: the entries are written before the count that covers them, so a
// reader never meets a count of 0 or an entry being written within the count.
class Directory {
 public:
  explicit Directory(unsigned char* block) : block_(block) {}
  void add(std::uint8_t id, std::uint16_t offset) {
    unsigned char* e = block_ + 2 + 5 * added_;
    if (e[0] != id || octeon::loadBe16(e + 3) != offset || added_ >= block_[1]) {
      // A changed entry beyond the count goes in before the count grows; one within it
      // only when the set of messages changes (the indications come and go).
      e[0] = id;
      e[1] = e[2] = 0;
      storeBe16(e + 3, offset);
    }
    ++added_;
  }
  // Publishes the entries added.
  void commit() {
    std::atomic_thread_fence(std::memory_order_release);
    block_[0] = 0;
    block_[1] = added_;
  }

 private:
  unsigned char* block_;
  std::uint8_t added_ = 0;
};

// Writes a FAPI header (the SFN/SF word says "being written" until endMessage); returns the
// body's first byte after SFN/SF.
unsigned char* header(unsigned char* msg, std::uint8_t id, std::uint16_t bodyLength) {
  beginMessage(msg);
  msg[0] = id;
  msg[1] = 0;
  storeBe16(msg + 2, bodyLength);
  return msg + 6;
}

// A message with only its SFN/SF and `extra` zero bytes of body.
void plainMessage(unsigned char* block, Directory& dir, std::uint8_t id, std::uint16_t offset, std::uint16_t sfnSf,
                  std::uint16_t extra) {
  unsigned char* m = block + offset;
  header(m, id, static_cast<std::uint16_t>(2 + extra));
  std::memset(m + 6, 0, extra);
  endMessage(m, sfnSf);
  dir.add(id, offset);
}

// MAC PDU bytes for an RNTI: valid contents for Wireshark's MAC-LTE and RRC dissectors.
void macPdu(unsigned char* p, std::uint16_t len, std::uint16_t rnti, std::uint16_t sfn, bool bch) {
  std::memset(p, 0, len);
  if (bch) {  // MIB: 20 MHz, normal PHICH, SFN's high 8 bits, spare
    p[0] = static_cast<unsigned char>(0xA0 | ((sfn >> 2) >> 6));
    p[1] = static_cast<unsigned char>(((sfn >> 2) & 0x3F) << 2);
    return;
  }
  if (rnti == kSiRnti) {  // BCCH-DL-SCH message of the message class extension
    p[0] = 0x80;
    return;
  }
  if (rnti == kPRnti) return;  // PCCH paging without records: all zero
  // One subheader (LCID 3, last) and its SDU to the end of the PDU.
  p[0] = 0x03;
  for (std::uint16_t i = 1; i < len; ++i) p[i] = static_cast<unsigned char>(rnti + i);
}

}  // namespace

FapiMirror::FapiMirror(unsigned char* request, unsigned char* indication, unsigned char* pduData)
    : request_(request), indication_(indication), pduData_(pduData) {}

void FapiMirror::write(const FapiTtiPlan& plan) {
  writeRequests(plan);
  writeIndications(plan);
}

void FapiMirror::writeRequests(const FapiTtiPlan& plan) {
  const std::uint16_t word = sfnSf(plan);
  Directory dir(request_);
  // DL_CONFIG.request at 512: PDUs of 16 bytes from byte 15 {type, size, length, index, rnti}
  struct Pdu {
    std::uint8_t type;
    std::uint16_t rnti;
    std::uint16_t bytes;
  };
  std::vector<Pdu> pdus;
  if (plan.bch) pdus.push_back({1, 0, 3});
  if (plan.systemInformation) pdus.push_back({3, kSiRnti, 1});
  if (plan.paging) pdus.push_back({4, kPRnti, 1});
  for (std::uint16_t rnti : plan.dlUes) pdus.push_back({3, rnti, plan.dlBytes});
  unsigned char* dl = request_ + 512;
  const std::uint16_t dlBody = static_cast<std::uint16_t>(11 + kDlPduBytes * pdus.size());
  unsigned char* b = header(dl, 0x80, dlBody);
  std::memset(b, 0, 4);  // the fields before the PDU count
  for (std::size_t i = 0; i < pdus.size(); ++i) {
    unsigned char p[kDlPduBytes] = {};
    p[0] = pdus[i].type;
    p[1] = kDlPduBytes;
    storeBe16(p + 2, pdus[i].bytes);
    storeBe16(p + 4, static_cast<std::uint16_t>(i));
    if (pdus[i].type != 1) storeBe16(p + 6, pdus[i].rnti);
    std::memcpy(dl + 15 + kDlPduBytes * i, p, sizeof p);
  }
  std::memset(dl + 12, 0, 3);
  storeBe16(dl + 10, static_cast<std::uint16_t>(pdus.size()));
  endMessage(dl, word);
  dir.add(0x80, 512);
  plainMessage(request_, dir, 0x81, 1536, word, 20);  // UL_CONFIG.request
  plainMessage(request_, dir, 0x83, 3636, word, 10);  // HI_DCI0.request
  // TX.request at 4148: descriptors of 20 bytes {length, index, 6 bytes, data length, address}
  unsigned char* tx = request_ + 4148;
  header(tx, 0x84, static_cast<std::uint16_t>(4 + 20 * pdus.size()));
  std::size_t dataAt = 0;
  for (std::size_t i = 0; i < pdus.size(); ++i) {
    macPdu(pduData_ + dataAt, pdus[i].bytes, pdus[i].rnti, plan.sfn, pdus[i].type == 1);
    unsigned char d[20] = {};
    storeBe16(d, pdus[i].bytes);
    storeBe16(d + 2, static_cast<std::uint16_t>(i));
    storeBe16(d + 10, pdus[i].bytes);
    storeBe64(d + 12, cvmx_ptr_to_phys(pduData_ + dataAt));
    std::memcpy(tx + 8 + 20 * i, d, sizeof d);
    dataAt += pdus[i].bytes;
  }
  storeBe16(tx + 6, static_cast<std::uint16_t>(pdus.size()));
  endMessage(tx, word);
  dir.add(0x84, 4148);
  dir.commit();
}

void FapiMirror::writeIndications(const FapiTtiPlan& plan) {
  const std::uint16_t word = sfnSf(plan);
  Directory dir(indication_);
  if (plan.indications) {
    plainMessage(indication_, dir, 0x86, 896, word, 12);   // CRC
    plainMessage(indication_, dir, 0x85, 1152, word, 12);  // HARQ
    plainMessage(indication_, dir, 0x8A, 1600, word, 8);   // RX_SR
    plainMessage(indication_, dir, 0x8B, 1856, word, 16);  // RX_CQI
    plainMessage(indication_, dir, 0x88, 3000, word, 8);   // RACH
    plainMessage(indication_, dir, 0xA0, 4608, word, 40);  // vendor-specific SRS
  }
  // RX_ULSCH.indication: descriptors of 15 bytes {handle, rnti, length, data offset, 3
  // bytes}, the data after the descriptors (offsets from each descriptor's start)
  unsigned char* ul = indication_ + kRxUlschOffset;
  const std::size_t n = plan.ulUes.size();
  header(ul, 0x87, static_cast<std::uint16_t>(4 + 15 * n));
  std::size_t dataAt = 8 + 15 * n;
  for (std::size_t i = 0; i < n; ++i) {
    macPdu(ul + dataAt, plan.ulBytes, plan.ulUes[i], plan.sfn, false);
    unsigned char d[15] = {};
    storeBe32(d, static_cast<std::uint32_t>(i));
    storeBe16(d + 4, plan.ulUes[i]);
    storeBe16(d + 6, plan.ulBytes);
    storeBe32(d + 8, static_cast<std::uint32_t>(dataAt - (8 + 15 * i)));
    std::memcpy(ul + 8 + 15 * i, d, sizeof d);
    dataAt += plan.ulBytes;
  }
  storeBe16(ul + 6, static_cast<std::uint16_t>(n));
  endMessage(ul, word);
  dir.add(0x87, static_cast<std::uint16_t>(kRxUlschOffset));
  dir.commit();
}

FapiTtiPlan FapiMirror::fullLoad(std::uint32_t tti, std::uint16_t bytes) {
  FapiTtiPlan p;
  p.sfn = static_cast<std::uint16_t>((tti / 10) % 1024);
  p.subframe = static_cast<std::uint8_t>(tti % 10);
  p.bch = p.subframe == 0;
  p.systemInformation = p.subframe == 5 && p.sfn % 2 == 0;
  p.paging = p.subframe == 9;
  for (std::uint16_t ue = 0; ue < 10; ++ue) {
    p.dlUes.push_back(static_cast<std::uint16_t>(100 + ue));
    p.ulUes.push_back(static_cast<std::uint16_t>(100 + ue));
  }
  p.dlBytes = p.ulBytes = bytes;
  return p;
}

}  // namespace L2Phy
