// The three TLVs of the PHY initialisation request: DSP download, RF interface, sector
// configuration. Offsets are the PHY controller's layout; every field is written big-endian.

#include <cinttypes>

#include "application/datastoreApplication/ddGenOrvantaEnbCellConfig.h"
#include "application/datastoreApplication/ddGenOrvantaEnbRemoteManagementConfig.h"
#include "application/stacks/cavium/cavium/phyc/module/PhyCInternal.h"
#include "framework/common/LoggingUtils.h"
#include "platform/octeon/BigEndian.h"

namespace Cavium {
namespace {

constexpr auto kLog = LoggingUtils::LOG_STCK_CMN;

void tlvHeader(unsigned char* tlv, std::uint64_t type, std::uint16_t total) {
  octeon::storeBe64(tlv, type);
  octeon::storeBe64(tlv + 8, total - kTlvHeaderBytes);
}

// The reads log under the name of the fill they serve (`fill`).
bool readRfConfig(const char* fill, std::uint32_t cellId, GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig& rf) {
  if (DatastoreGen::DDOrvantaEnbCellConfigInterface::get().getBase()->getPhyCRfConfig(rf, cellId, nullptr) == 0) {
    return true;
  }
  ENB_LOG_AS(fill, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
             "Error: couldn't get PhyC RF config from database");
  return false;
}

// The eNB state gates the TLVs: a cell whose state cannot be read is not configured.
bool readEnbState(const char* fill, std::uint32_t cellId) {
  static thread_local GBL::_DsOrvantaEnb_EnbState_EnbState state;  // large; read and dropped
  if (DatastoreGen::DDOrvantaEnbRemoteManagementConfigInterface::get().getBase()->getEnbState(state, cellId, nullptr) == 0) {
    return true;
  }
  ENB_LOG_AS(fill, kLog, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "Error: couldn't get eNB state from database");
  return false;
}

// The downlink bandwidth as the PHY controller counts it: 0 = 6 RB ... 5 = 100 RB, all bits
// set for "unknown".
std::uint32_t bandwidthCode(GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig const& rf) {
  return static_cast<std::uint32_t>(rf.downlinkBandwidth) - 1u;
}

// ---- RF interface ----
constexpr std::size_t kSysParam = 16;          // body start
constexpr std::size_t kSecMap = 200;           // secMapCfg[0]
constexpr std::size_t kSecMapBytes = 400;
constexpr std::size_t kAntMap = 16;            // within a secMapCfg
constexpr std::size_t kAntMapBytes = 48;

struct Steps {
  std::uint8_t dl[8];
  std::uint8_t ul[8];
};
constexpr Steps kLinearSteps{{0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};
constexpr Steps kWideSteps{{0, 1, 4, 5, 8, 9, 12, 13}, {0, 1, 2, 3, 8, 9, 10, 11}};

// Front-end steps of the antennas: the wide pattern at 100 RB with 4 or 8 antennas, the
// linear one otherwise (also for the bandwidths without a rule of their own).
const Steps& frontEndSteps(std::uint8_t code, unsigned antennas) {
  return code == 5 && (antennas == 4 || antennas == 8) ? kWideSteps : kLinearSteps;
}

void writeSectorMap(unsigned char* map, unsigned k, unsigned listIndex, std::uint8_t code, std::uint32_t rmacType,
                    GBL::_DsOrvantaEnb_PhyCRfConfig_SectorSpecificValues const& sector) {
  const unsigned antennas = sector.antennaSpecificValuesList.count > 2 ? 2 : sector.antennaSpecificValuesList.count;
  map[0] = static_cast<std::uint8_t>(antennas);
  map[7] = code;
  octeon::storeBe64(map + 8, k);
  const Steps& steps = frontEndSteps(code, antennas);
  const bool laneFromAntenna = rmacType == 0 || rmacType == 2;  // lane-cpri, lane-sdl
  for (unsigned j = 0; j < antennas; ++j) {
    const auto& antenna = sector.antennaSpecificValuesList.entries[j];
    unsigned char* a = map + kAntMap + kAntMapBytes * j;
    a[1] = static_cast<std::uint8_t>(sector.dlfeSectorId + steps.dl[j]);
    a[2] = laneFromAntenna ? antenna.dlLaneId : static_cast<std::uint8_t>(listIndex);
    a[3] = static_cast<std::uint8_t>(sector.ulfeSectorId + steps.ul[j]);
    a[8] = static_cast<std::uint8_t>(listIndex);
    octeon::storeBe64(a + 32, antenna.dlTimeslot);
    octeon::storeBe64(a + 40, antenna.ulTimeslot);
    // Lines of the RF interface fill, which this step serves.
    ENB_LOG_AS("rfifTypeTlvFill", kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
               " pPhyRfifSecInfo->secMapCfg[%d].antMap[%d].dlTimeSlot: %" PRIx64, k, j, octeon::loadBe64(a + 32));
    ENB_LOG_AS("rfifTypeTlvFill", kLog, LoggingUtils::LEVEL_INFO, LoggingUtils::MARK_NONE,
               " pPhyRfifSecInfo->secMapCfg[%d].antMap[%d].ulTimeSlot: %" PRIx64, k, j, octeon::loadBe64(a + 40));
  }
}

// ---- sector configuration ----
constexpr std::size_t kSectorEntry = 24;  // entry 0, from the TLV start
constexpr std::size_t kSectorEntryBytes = 528;

// Region bases, in the order they are computed: {base (0 = A, n = Rn), add}.
struct Region {
  unsigned base;
  std::uint64_t add;
};
constexpr Region kRegions[] = {{0, 131},     {0, 1612363}, {1, 36271},  {3, 1525903}, {4, 41743}, {2, 103679},
                               {6, 46223},  {7, 1533359}, {8, 41103},  {9, 491663},  {10, 491663}};

// An address field {offset, base, add}; a pool adds its count (20) and buffer size after it.
struct AddressField {
  std::size_t offset;
  unsigned base;
  std::uint64_t add;
  std::uint64_t poolBufferBytes;  // 0: a plain address
};
constexpr AddressField kAddressFields[] = {
    {32, 0, 0, 0},          {40, 0, 0, 0},          {48, 1, 16, 0},         {56, 1, 336, 0},
    {64, 1, 480, 0},        {72, 0, 1612044, 0},    {80, 2, 16, 0},         {88, 2, 480, 0},
    {96, 1, 624, 1776},     {120, 3, 16, 76288},    {144, 4, 16, 2080},     {168, 5, 2704, 256},
    {192, 2, 624, 0},       {200, 7, 19152, 38016}, {224, 2, 768, 1024},    {248, 2, 21376, 1024},
    {272, 2, 41984, 1024},  {296, 2, 62592, 2048},  {320, 6, 16, 2304},     {344, 7, 16, 864},
    {368, 7, 17424, 0},     {376, 9, 16, 24576},    {400, 8, 16, 2048},     {424, 10, 16, 24576},
    {448, 11, 16, 1024},    {472, 11, 20624, 1024},
};
constexpr std::uint64_t kPoolCount = 20;

void writeSectorAddresses(unsigned char* entry, std::uint64_t a) {
  std::uint64_t bases[12] = {a};
  for (unsigned r = 0; r < 11; ++r) bases[r + 1] = (bases[kRegions[r].base] + kRegions[r].add) & ~std::uint64_t{15};
  for (const AddressField& f : kAddressFields) {
    octeon::storeBe64(entry + f.offset, bases[f.base] + f.add);
    if (f.poolBufferBytes != 0) {
      octeon::storeBe64(entry + f.offset + 8, kPoolCount);
      octeon::storeBe64(entry + f.offset + 16, f.poolBufferBytes);
    }
  }
}

}  // namespace

std::uint16_t phyCDspDownloadTlvFill() {
  unsigned char* tlv = phyCRequestBuffer() + kInnerTlvsOffset;
  const PhyCDspDownload& dsp = phyCState().dsp;
  tlvHeader(tlv, 1, kDspTlvBytes);
  octeon::storeBe32(tlv + 20, dsp.loadType);
  octeon::storeBe64(tlv + 24, dsp.numDspImages);
  ENB_LOG_INFO(kLog, "dspDownload len: %u, loadtype: %u, numDspImages: %" PRIu64, unsigned{kDspTlvBytes}, dsp.loadType,
               dsp.numDspImages);
  // The body holds three images: a larger count (never read in) copies no more than three.
  const std::uint64_t images = dsp.numDspImages < kMaxDspImages ? dsp.numDspImages : kMaxDspImages;
  for (unsigned i = 0; i < images; ++i) {
    unsigned char* e = tlv + 32 + 48 * i;
    const PhyCDspImage& image = dsp.dspImage[i];
    ENB_LOG_INFO(kLog, "dspDownload : %u", octeon::loadBe32(e + 4));
    octeon::storeBe32(e + 4, image.imageType);
    octeon::storeBe64(e + 8, image.mdabMask);
    octeon::storeBe64(e + 16, image.imemAddr);
    octeon::storeBe64(e + 24, image.dmemAddr);
    octeon::storeBe64(e + 32, image.imemSizeBytes);
    octeon::storeBe64(e + 40, image.dmemSizeBytes);
    ENB_LOG_INFO(kLog, "pPhycDspDownload->dspImage[i].imageType: %u", octeon::loadBe32(e + 4));
    ENB_LOG_INFO(kLog, "pPhycDspDownload->dspImage[i].mdabMask: %" PRIu64, octeon::loadBe64(e + 8));
    ENB_LOG_INFO(kLog, "pPhycDspDownload->dspImage[i].imemAddr: 0x%" PRIx64, octeon::loadBe64(e + 16));
    ENB_LOG_INFO(kLog, "pPhycDspDownload->dspImage[i].dmemAddr: 0x%" PRIx64, octeon::loadBe64(e + 24));
    ENB_LOG_INFO(kLog, "pPhycDspDownload->dspImage[i].imemSizeBytes: %" PRIu64, octeon::loadBe64(e + 32));
    ENB_LOG_INFO(kLog, "pPhycDspDownload->dspImage[i].dmemSizeBytes: %" PRIu64, octeon::loadBe64(e + 40));
  }
  return kDspTlvBytes;
}

std::uint16_t rfifTypeTlvFill(unsigned char* tlv, std::uint32_t cellId) {
  tlvHeader(tlv, 2, kRfifTlvBytes);
  GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig rf{};
  if (!readRfConfig(__func__, cellId, rf)) return 0;
  unsigned char* body = tlv + kSysParam;
  const auto& sectors = rf.sectorSpecificValuesList;
  const unsigned count = sectors.count > kMaxSectors ? kMaxSectors : sectors.count;
  const std::uint32_t rmacType = static_cast<std::uint32_t>(rf.rmacType);
  octeon::storeBe32(body, rmacType);
  ENB_LOG_INFO(kLog, " rfcfg.rmacType: %x", rmacType);
  std::uint8_t active = 0;
  for (unsigned i = 0; i < count; ++i) active = static_cast<std::uint8_t>(active + (sectors.entries[i].rmacEnable ? 1 : 0));
  body[4] = active;
  body[5] = 1;
  body[6] = 1;
  octeon::storeBe64(body + 8, rf.ulRetardValue);
  octeon::storeBe64(body + 16, rf.dlAdvValue);
  octeon::storeBe64(body + 48, rf.rmacLaneRate);
  octeon::storeBe64(body + 56, rf.rmacMappingMode);
  ENB_LOG_INFO(kLog, " pPhyRfifSecInfo->rfifSysParam.ulRetardValue: %" PRIx64, octeon::loadBe64(body + 8));
  ENB_LOG_INFO(kLog, " pPhyRfifSecInfo->rfifSysParam.dlAdvanceValue: %" PRIx64, octeon::loadBe64(body + 16));
  ENB_LOG_INFO(kLog, " pPhyRfifSecInfo->rfifSysParam.rmacMappingMode: %" PRIx64, octeon::loadBe64(body + 56));
  ENB_LOG_INFO(kLog, " pPhyRfifSecInfo->rfifSysParam.rmacLaneRate: %" PRIx64, octeon::loadBe64(body + 48));
  ENB_LOG_INFO(kLog, " pPhyRfifSecInfo->rfifSysParam.gDlSampleWidthUsed: %x", body[71]);
  ENB_LOG_INFO(kLog, " pPhyRfifSecInfo->rfifSysParam.gUlSampleWidthUsed: %x", body[70]);
  if (count < 3) {
    ENB_LOG_ALERT(kLog, "Alert: sector count lower than 3");
  } else {
    for (unsigned i = 0; i < 3; ++i) {
      const auto& s = sectors.entries[i];
      octeon::storeBe64(body + 24 + 8 * i, (std::uint64_t{s.dlOffset} << 32) | s.ulOffset);
    }
  }
  if (!readEnbState(__func__, cellId)) return kRfifTlvBytes;
  const auto code = static_cast<std::uint8_t>(bandwidthCode(rf));
  unsigned k = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (!sectors.entries[i].rmacEnable) continue;
    writeSectorMap(tlv + kSecMap + kSecMapBytes * k, k, i, code, rmacType, sectors.entries[i]);
    ++k;
  }
  return kRfifTlvBytes;
}

std::uint16_t phySectConfigTlvFill(unsigned char* tlv, std::uint32_t cellId) {
  tlvHeader(tlv, 3, kSectorTlvBytes);
  GBL::_DsOrvantaEnb_PhyCRfConfig_RfConfig rf{};
  if (!readRfConfig(__func__, cellId, rf) || !readEnbState(__func__, cellId)) return 0;
  const auto& sectors = rf.sectorSpecificValuesList;
  const unsigned count = sectors.count > kMaxSectors ? kMaxSectors : sectors.count;
  std::uint32_t dlFe = 0, ulFe = 0;
  for (unsigned i = 0; i < count; ++i) {
    dlFe |= std::uint32_t{sectors.entries[i].dlfeSectorId} << (8 * i);
    ulFe |= std::uint32_t{sectors.entries[i].ulfeSectorId} << (8 * i);
  }
  PhyCState& state = phyCState();
  for (unsigned k = 0; k < count; ++k) {
    unsigned char* memory = waitForAddress(state.sectorMemory[k]);
    if (memory == nullptr) {
      ENB_LOG_ERROR(kLog, "Error: sector %u memory not set up, no sector configuration", k);
      return 0;
    }
    unsigned char* entry = tlv + kSectorEntry + kSectorEntryBytes * k;
    octeon::storeBe64(tlv + 16, k + 1);
    octeon::storeBe64(entry, k);
    octeon::storeBe32(entry + 8, bandwidthCode(rf));
    octeon::storeBe32(entry + 20, 1);
    octeon::storeBe32(entry + 24, dlFe);
    octeon::storeBe32(entry + 28, ulFe);
    writeSectorAddresses(entry, phyCAddress(memory));
  }
  return kSectorTlvBytes;
}

}  // namespace Cavium
