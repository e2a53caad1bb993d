#pragma once
// ROHC (RFC 3095) stand-in with the 1.x library calls that upcore's PDCP makes.
//
// Profiles: 0x0000 (Uncompressed, RFC 3095 section 5.10) only. Its compressor runs in
// unidirectional mode (no feedback channel): IR packets (type 1111110x, profile octet 0, CRC-8
// over the header up to and including the profile octet) for the first kIrPackets packets of
// a context and again every kIrRefresh packets, Normal packets (the IP packet itself, with the
// large-CID octet after its first octet) in between. Every other profile (0x0001 RTP, 0x0002
// UDP, 0x0003 ESP, 0x0004 IP-only, ...) is refused by rohc_activate_profile with a line on
// standard error; a compressor always has profile 0 and uses it for every packet.
//
// Both sides use CID 0 for the one flow a PDCP bearer carries; the decompressor keeps a context
// per CID up to MAX_CID. Failures return 0 bytes, never a negative count (the PDCP treats 0 as
// failure). Instances are not thread-safe; different instances may be used from different
// threads.

#include <cstdint>

extern "C" {

struct rohc_comp;
struct rohc_decomp;

// Small CIDs are 0..15; large CIDs 0..16383.
enum { ROHC_SMALL_CID_MAX = 15, ROHC_LARGE_CID_MAX = 16383 };
enum { ROHC_PROFILE_UNCOMPRESSED = 0x0000 };

// A compressor for CIDs 0..max_cid (small CIDs until rohc_c_set_large_cid). Jamming,
// adaptation and encapsulation are not supported and must be 0. Null when max_cid is outside
// 0..16383, another argument is not 0, or memory is short.
struct rohc_comp* rohc_alloc_compressor(int max_cid, int jam_use, int adapt_size, int encap_size);
void rohc_free_compressor(struct rohc_comp* comp);

// Activates `profile` (the profile number, e.g. 0 or 2). Returns 0 for profile 0; -1 (and a
// line) for every profile this library does not have, or a null compressor.
int rohc_activate_profile(struct rohc_comp* comp, int profile);

// Large CIDs on (value != 0) or off. Returns 0, or -1 when small CIDs cannot carry MAX_CID.
int rohc_c_set_large_cid(struct rohc_comp* comp, int value);

// Compresses the IP packet ibuf[0..isize) into obuf. Returns the bytes written, or 0 when an
// argument is null or not positive, the packet is not IPv4 or IPv6 or does not fit osize.
int rohc_compress(struct rohc_comp* comp, unsigned char* ibuf, int isize, unsigned char* obuf, int osize);

// A decompressor. `compressor` (the feedback channel) must be null: unidirectional mode.
struct rohc_decomp* rohc_alloc_decompressor(struct rohc_comp* compressor);
void rohc_free_decompressor(struct rohc_decomp* decomp);

// Decompresses one ROHC packet (padding and feedback octets in front are skipped). `large`
// says whether the channel uses large CIDs. Returns the bytes of the IP packet, or 0 for an
// empty or malformed packet, an IR with a wrong CRC or an unknown profile, a packet for a CID
// without context or above MAX_CID, or an output that does not fit osize.
int rohc_decompress_both(struct rohc_decomp* decomp, unsigned char* ibuf, int isize, unsigned char* obuf, int osize,
                         int large);

// The CRCs of RFC 3095 section 5.9.1, computed least significant bit first, as tables.
enum { CRC_TYPE_3 = 3, CRC_TYPE_7 = 7, CRC_TYPE_8 = 8 };
enum { CRC_INIT_3 = 0x7, CRC_INIT_7 = 0x7f, CRC_INIT_8 = 0xff };
// The reflected polynomial of a CRC type: CRC-3 1+x+x^3 (0x6), CRC-7 1+x+x^2+x^3+x^6+x^7 (0x79),
// CRC-8 1+x+x^2+x^8 (0xe0). 0 for another type.
int crc_get_polynom(int type);
// Fills a 256-entry table for `polynom`.
void crc_init_table(unsigned char* table, unsigned char polynom);
// The CRC of `length` bytes from `init` with a table made by crc_init_table.
unsigned char crc_calculate(const unsigned char* table, const unsigned char* data, int length, unsigned char init);

// The tables upcore fills at start-up (its PDCP initialises them; the library reads
// crc_table_8 for IR packets).
extern unsigned char crc_table_3[256];
extern unsigned char crc_table_7[256];
extern unsigned char crc_table_8[256];

}  // extern "C"

namespace rohc {
inline constexpr unsigned kIrPackets = 3;
inline constexpr unsigned kIrRefresh = 256;
}  // namespace rohc
