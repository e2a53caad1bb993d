#include "platform/rohc/Rohc.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

unsigned char crc_table_3[256];
unsigned char crc_table_7[256];
unsigned char crc_table_8[256];

namespace {

constexpr unsigned char kIrType = 0xfc;       // 1111110 + reserved 0
constexpr unsigned char kPadding = 0xe0;
constexpr unsigned char kAddCidMask = 0xf0;   // 1110 cccc
constexpr unsigned char kAddCidType = 0xe0;
constexpr unsigned char kFeedbackMask = 0xf8; // 11110 ccc
constexpr unsigned char kFeedbackType = 0xf0;

// CRC-8 of RFC 3095 computed here, independent of whether the program filled crc_table_8.
const unsigned char* crc8Table() {
  static unsigned char table[256];
  static bool ready = [] {
    crc_init_table(table, static_cast<unsigned char>(crc_get_polynom(CRC_TYPE_8)));
    return true;
  }();
  (void)ready;
  return table;
}

bool isIpPacket(const unsigned char* p, int n) {
  if (n < 1) return false;
  unsigned version = p[0] >> 4;
  return (version == 4 && n >= 20) || (version == 6 && n >= 40);
}

// Writes CID `cid` in self-describing variable length; returns the bytes (1 or 2).
int putSdvl(unsigned char* out, unsigned cid) {
  if (cid < 128) {
    out[0] = static_cast<unsigned char>(cid);
    return 1;
  }
  out[0] = static_cast<unsigned char>(0x80 | (cid >> 8));
  out[1] = static_cast<unsigned char>(cid);
  return 2;
}

// Reads an SDVL CID of at most 2 bytes; returns the bytes used, 0 when malformed/short.
int getSdvl(const unsigned char* in, int n, unsigned& cid) {
  if (n < 1) return 0;
  if ((in[0] & 0x80) == 0) {
    cid = in[0];
    return 1;
  }
  if ((in[0] & 0xc0) == 0x80 && n >= 2) {
    cid = ((in[0] & 0x3fu) << 8) | in[1];
    return 2;
  }
  return 0;
}

}  // namespace

struct rohc_comp {
  int maxCid = 0;
  bool largeCid = false;
  unsigned long packets = 0;  // of the one context (CID 0)
};

struct rohc_decomp {
  std::vector<bool> context = std::vector<bool>(ROHC_LARGE_CID_MAX + 1, false);
};

extern "C" {

int crc_get_polynom(int type) {
  switch (type) {
    case CRC_TYPE_3: return 0x6;
    case CRC_TYPE_7: return 0x79;
    case CRC_TYPE_8: return 0xe0;
    default: return 0;
  }
}

void crc_init_table(unsigned char* table, unsigned char polynom) {
  for (unsigned i = 0; i < 256; ++i) {
    unsigned char crc = static_cast<unsigned char>(i);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<unsigned char>((crc >> 1) ^ polynom) : static_cast<unsigned char>(crc >> 1);
    table[i] = crc;
  }
}

unsigned char crc_calculate(const unsigned char* table, const unsigned char* data, int length, unsigned char init) {
  unsigned char crc = init;
  for (int i = 0; i < length; ++i) crc = table[data[i] ^ crc];
  return crc;
}

struct rohc_comp* rohc_alloc_compressor(int max_cid, int jam_use, int adapt_size, int encap_size) {
  if (max_cid < 0 || max_cid > ROHC_LARGE_CID_MAX || jam_use != 0 || adapt_size != 0 || encap_size != 0) return nullptr;
  auto* comp = new (std::nothrow) rohc_comp;
  if (comp != nullptr) comp->maxCid = max_cid;
  return comp;
}

void rohc_free_compressor(struct rohc_comp* comp) { delete comp; }

int rohc_activate_profile(struct rohc_comp* comp, int profile) {
  if (comp == nullptr) return -1;
  if (profile == ROHC_PROFILE_UNCOMPRESSED) return 0;
  std::fprintf(stderr, "ROHC profile 0x%04x is not available (only 0x0000 Uncompressed is): not activated\n",
               static_cast<unsigned>(profile));
  return -1;
}

int rohc_c_set_large_cid(struct rohc_comp* comp, int value) {
  if (comp == nullptr) return -1;
  if (value == 0 && comp->maxCid > ROHC_SMALL_CID_MAX) return -1;
  comp->largeCid = value != 0;
  return 0;
}

int rohc_compress(struct rohc_comp* comp, unsigned char* ibuf, int isize, unsigned char* obuf, int osize) {
  if (comp == nullptr || ibuf == nullptr || obuf == nullptr || isize <= 0 || osize <= 0) return 0;
  if (!isIpPacket(ibuf, isize)) return 0;
  bool ir = comp->packets < rohc::kIrPackets || comp->packets % rohc::kIrRefresh == 0;
  int cidBytes = comp->largeCid ? 1 : 0;  // CID 0: no Add-CID octet with small CIDs
  if (ir) {
    int total = 3 + cidBytes + isize;
    if (total > osize) return 0;
    int at = 0;
    obuf[at++] = kIrType;
    if (comp->largeCid) at += putSdvl(obuf + at, 0);
    obuf[at++] = ROHC_PROFILE_UNCOMPRESSED;
    obuf[at] = crc_calculate(crc8Table(), obuf, at, CRC_INIT_8);
    ++at;
    std::memcpy(obuf + at, ibuf, static_cast<std::size_t>(isize));
    ++comp->packets;
    return total;
  }
  int total = isize + cidBytes;
  if (total > osize) return 0;
  obuf[0] = ibuf[0];
  int at = 1;
  if (comp->largeCid) at += putSdvl(obuf + at, 0);
  std::memcpy(obuf + at, ibuf + 1, static_cast<std::size_t>(isize - 1));
  ++comp->packets;
  return total;
}

struct rohc_decomp* rohc_alloc_decompressor(struct rohc_comp* compressor) {
  if (compressor != nullptr) return nullptr;  // bidirectional modes are not supported
  return new (std::nothrow) rohc_decomp;
}

void rohc_free_decompressor(struct rohc_decomp* decomp) { delete decomp; }

int rohc_decompress_both(struct rohc_decomp* decomp, unsigned char* ibuf, int isize, unsigned char* obuf, int osize,
                         int large) {
  if (decomp == nullptr || ibuf == nullptr || obuf == nullptr || isize <= 0 || osize <= 0) return 0;
  int at = 0;
  // Padding, then feedback (type 11110, its size in the low 3 bits or in the next octet).
  while (at < isize && ibuf[at] == kPadding) ++at;
  while (at < isize && (ibuf[at] & kFeedbackMask) == kFeedbackType) {
    int size = ibuf[at] & 0x07;
    int head = 1;
    if (size == 0) {
      if (at + 1 >= isize) return 0;
      size = ibuf[at + 1];
      head = 2;
    }
    at += head + size;
  }
  if (at >= isize) return 0;
  int packetStart = at;
  unsigned cid = 0;
  if (!large && (ibuf[at] & kAddCidMask) == kAddCidType) {
    cid = ibuf[at] & 0x0f;
    ++at;
    if (at >= isize) return 0;
  }
  unsigned char first = ibuf[at++];
  if (large) {
    int used = getSdvl(ibuf + at, isize - at, cid);
    if (used == 0) return 0;
    at += used;
  }
  if (first == kIrType) {
    if (at + 2 > isize || ibuf[at] != ROHC_PROFILE_UNCOMPRESSED) return 0;
    unsigned char crc = crc_calculate(crc8Table(), ibuf + packetStart, at + 1 - packetStart, CRC_INIT_8);
    if (crc != ibuf[at + 1]) return 0;
    at += 2;
    int n = isize - at;
    if (!isIpPacket(ibuf + at, n) || n > osize) return 0;
    std::memcpy(obuf, ibuf + at, static_cast<std::size_t>(n));
    decomp->context[cid] = true;
    return n;
  }
  // Normal packet: the IP packet's first octet, (large-CID octets), the rest of the packet.
  if ((first >> 4) != 4 && (first >> 4) != 6) return 0;
  if (!decomp->context[cid]) return 0;
  int n = 1 + (isize - at);
  if (n > osize) return 0;
  obuf[0] = first;
  std::memcpy(obuf + 1, ibuf + at, static_cast<std::size_t>(isize - at));
  if (!isIpPacket(obuf, n)) return 0;
  return n;
}

}  // extern "C"
