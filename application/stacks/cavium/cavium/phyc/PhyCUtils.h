#pragma once
// The PHY controller of platform type 4 (Q500): the firmware outside this system that loads
// the DSPs and configures the PHY. cellcore hands it, through named shared-memory blocks:
//
//   "enbphycshm"         128 KiB: request area (0..64 KiB, cellcore -> PHY controller) and
//                        response area (64..128 KiB, PHY controller -> cellcore)
//   "sector1memory"..4   100 MiB each, zeroed, then the PHY controller's own
//   "dsp-imem-dmem-shm"  4 MiB: the DSP images' instruction and data memory words
//
//   // the stack manager (type 4 only):
//   Cavium::PhyCUtilsInterface::get().getBase()->procDspReading("/dsp");   // before the link
//   Cavium::PhyCUtilsInterface::get().getBase()->sendPhyInitReq();         // after it
//   // the link's main task: configShmem() once, then handlePhyInitRsp() every 10 ms until
//   // it returns non-zero (Cavium::installPhyController() makes the link ask this module).
//
// The PHY initialisation request (0x7900) is a 128-byte header, an outer TLV (type 1) and
// three inner TLVs: DSP download (1, 160 B), RF interface (2, 1,784 B), sector configuration
// (3, 12,680 B): 14,816 bytes in all. Every field is big-endian. Addresses handed to the
// PHY controller are physical addresses with bit 63 set. The two presence words (offsets 0
// and 8) are written last, behind a write barrier, so the PHY controller never sees a
// request that is still being written.
//
// Every wait is bounded (PhyCTiming): a block or a sector memory that never appears fails
// the operation instead of holding its thread for ever.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "application/stacks/cavium/cavium/stacklink/LinkPeers.h"
#include "framework/common/GblBase.h"

namespace Cavium {

class PhyCUtilsBase : public GBL::Base {
 public:
  // Obtains the four sector memories (zeroed) and "enbphycshm" and publishes their addresses.
  // RESULT_FAILURE when a sector memory or the message block cannot be obtained.
  virtual GBL::CmnResult configShmem() = 0;
  // Reads "<dspPath>/dsp_load_config.txt" and the image files into "dsp-imem-dmem-shm".
  // RESULT_FAILURE (logged, the reading stops) for a missing block or file, no image, more
  // than 3 images, a line that is not "key hex-value" or a word, words beyond the block.
  virtual GBL::CmnResult procDspReading(const char* dspPath) = 0;
  // Builds the request and writes it into the request area (waiting, bounded, until
  // configShmem has published it). RESULT_FAILURE without a default cell or request area.
  virtual GBL::CmnResult sendPhyInitReq() = 0;
  // RESULT_SUCCESS when no response waits, when the waiting message is no response, or when
  // a good response (CRC result 2) was handled and the status request sent; RESULT_FAILURE
  // when a handled response failed. A handled response's presence words are cleared.
  virtual GBL::CmnResult handlePhyInitRsp() = 0;
};
class PhyCUtilsProd : public PhyCUtilsBase {
 public:
  GBL::CmnResult configShmem() override;
  GBL::CmnResult procDspReading(const char* dspPath) override;
  GBL::CmnResult sendPhyInitReq() override;
  GBL::CmnResult handlePhyInitRsp() override;
};
class PhyCUtilsInterface final : public GBL::Facade<PhyCUtilsInterface, PhyCUtilsBase, PhyCUtilsProd> {
 public:
  using Facade::Facade;
  // The four operations of the current implementation, in its order.
  virtual GBL::CmnResult configShmem() { return getBase()->configShmem(); }
  virtual GBL::CmnResult procDspReading(const char* dspPath) { return getBase()->procDspReading(dspPath); }
  virtual GBL::CmnResult sendPhyInitReq() { return getBase()->sendPhyInitReq(); }
  virtual GBL::CmnResult handlePhyInitRsp() { return getBase()->handlePhyInitRsp(); }
};

// The link's PHY-controller neighbour on platform type 4: this module.
class PhyCLinkAdapter : public LinkPhyControllerBase {
 public:
  GBL::CmnResult configShmem() override { return PhyCUtilsInterface::get().getBase()->configShmem(); }
  GBL::CmnResult handlePhyInitRsp() override { return PhyCUtilsInterface::get().getBase()->handlePhyInitRsp(); }
};
// Makes the link's PHY-controller facade use this module (once, at start-up).
void installPhyController();

// ---- shared memory layout ----
inline constexpr const char* kPhyCBlockName = "enbphycshm";
inline constexpr std::uint64_t kPhyCBlockBytes = 0x20000;
inline constexpr std::uint64_t kPhyCAreaBytes = 0x10000;
inline constexpr std::uint64_t kSectorMemoryBytes = 0x6400000;
inline constexpr const char* kDspBlockName = "dsp-imem-dmem-shm";
inline constexpr std::uint64_t kDspBlockBytes = 0x400000;
inline constexpr unsigned kMaxSectors = 4;
inline constexpr unsigned kMaxDspImages = 3;

// Message layout.
inline constexpr std::size_t kHeaderBytes = 128;
inline constexpr std::size_t kTlvHeaderBytes = 16;
inline constexpr std::size_t kInnerTlvsOffset = kHeaderBytes + kTlvHeaderBytes;  // 144
inline constexpr std::size_t kRequestBufferBytes = 16384;
inline constexpr std::uint16_t kDspTlvBytes = 176;
inline constexpr std::uint16_t kRfifTlvBytes = 1800;
inline constexpr std::uint16_t kSectorTlvBytes = 12696;
inline constexpr std::uint64_t kCrcGood = 2;
inline constexpr std::uint16_t kSigPhyInitReq = 0x7900;
inline constexpr std::uint16_t kSigPhyInitRsp = 0x7901;

// Bounds of the waits (tests shorten them).
struct PhyCTiming {
  std::uint32_t pollMicroseconds = 10000;   // one poll of a published address
  std::uint32_t maxPolls = 3000;            // 30 s at 10 ms
  std::uint32_t sectorRetryMicroseconds = 10000000;
  std::uint32_t sectorAttempts = 6;         // one minute at 10 s
};
void setPhyCTiming(PhyCTiming const& timing);

// The DSP image record (process-private; copied big-endian into the DSP download TLV).
struct PhyCDspImage {
  std::uint32_t imageType;
  std::uint64_t mdabMask;
  std::uint64_t imemAddr;
  std::uint64_t dmemAddr;
  std::uint64_t imemSizeBytes;
  std::uint64_t dmemSizeBytes;
};
struct PhyCDspDownload {
  std::uint32_t loadType;
  std::uint64_t numDspImages;
  PhyCDspImage dspImage[kMaxDspImages];
};
PhyCDspDownload const& phyCDspRecord();

// ---- steps, exposed for tests ----
// The zeroed memory of sector 0..3, or null (logged).
unsigned char* allocateSectorMemory(std::uint32_t sectorIndex);
// The published address of a sector memory / the request area (null until configShmem).
unsigned char* phyCSectorMemory(unsigned sectorIndex);
unsigned char* phyCRequestArea();
// The TLV fills: bytes written including the header, 0 on failure.
std::uint16_t phyCDspDownloadTlvFill();  // at offset 144 of the request buffer
std::uint16_t rfifTypeTlvFill(unsigned char* tlv, std::uint32_t cellId);
std::uint16_t phySectConfigTlvFill(unsigned char* tlv, std::uint32_t cellId);
// The module's request buffer (kRequestBufferBytes).
unsigned char* phyCRequestBuffer();
// Forgets every published address and the DSP record (tests, a fresh arena).
void phyCForget();

}  // namespace Cavium
