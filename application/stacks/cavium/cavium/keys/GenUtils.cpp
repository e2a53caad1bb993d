/*
 * Packs bit strings, passes DSP and radio requests to registered function pointers, and turns an
 * eNB key into the handover key of a target cell. The key update runs in one direction: the cell
 * interface gives a cell id, then that cell's PCI and EARFCN, from which S is built and digested
 * over the old key. Each stage returns early on failure, before the key is written. The two
 * function pointers are the only state the file keeps, and they start out null.
 */
#include "application/stacks/cavium/cavium/keys/GenUtils.h"

#include <atomic>
#include <cstdio>

#include "application/stacks/cavium/cavium/keys/Kdf.h"
#include "framework/common/LoggingUtils.h"

namespace Cavium {
namespace {

constexpr auto kLogId = LoggingUtils::LOG_STCK_CMN;
constexpr std::uint8_t kFcEnbKeyStar = 0x13;
// The derivation's lines are lines of the operation it serves.
constexpr const char* kServedOperation = "updateEnbKey";

// Atomic so that registration and use may happen on different threads; null means nothing is
// registered and the operation reports failure.
std::atomic<DspDownloader> gDspDownloader{nullptr};
std::atomic<RadioConfigurator> gRadioConfigurator{nullptr};

}  // namespace

void registerDspDownloader(DspDownloader downloader) { gDspDownloader.store(downloader); }
void registerRadioConfigurator(RadioConfigurator configurator) { gRadioConfigurator.store(configurator); }

// Shifts the value so that its lowest bitCount bits end at the top of the field, then stores the
// bytes high to low. Value 0x1f with width 1 and 5 bits gives 0x1f << 3 = 0xf8. Higher bits of the
// value fall off in the shift or the byte casts. A null destination or a bad count leaves the
// destination untouched.
void GenUtilsProd::packBitString(std::uint32_t value, std::uint32_t width, std::uint32_t bitCount,
                                 std::uint8_t* destination) {
  if (destination == nullptr || bitCount == 0 || bitCount > 8 * width) return;
  switch (width) {
    case 4: {
      std::uint32_t w = bitCount == 32 ? value : value << (32 - bitCount);
      for (int i = 0; i < 4; ++i) destination[i] = static_cast<std::uint8_t>(w >> (24 - 8 * i));
      break;
    }
    case 2: {
      std::uint32_t w = (value & 0xffff) << (16 - bitCount);
      destination[0] = static_cast<std::uint8_t>(w >> 8);
      destination[1] = static_cast<std::uint8_t>(w);
      break;
    }
    case 1:
      destination[0] = static_cast<std::uint8_t>((value & 0xff) << (8 - bitCount));
      break;
    default:
      break;
  }
}

std::uint32_t GenUtilsProd::downloadDsp(std::uint32_t first, std::uint32_t second, char const* text,
                                        std::uint32_t last) {
  // Loaded once, so the null check and the call see the same pointer even if another thread
  // registers in between.
  DspDownloader downloader = gDspDownloader.load();
  if (downloader == nullptr) {
    ENB_LOG_ERROR(kLogId, "downloadDsp: no DSP image loader is linked");
    return 1;
  }
  return downloader(first, second, text, last);
}

GBL::CmnResult GenUtilsProd::configureRadio() {
  RadioConfigurator configurator = gRadioConfigurator.load();
  if (configurator == nullptr) {
    ENB_LOG_ERROR(kLogId, "configureRadio: no radio configuration module is linked");
    return GBL::RESULT_FAILURE;
  }
  return configurator();
}

GBL::CmnResult GenUtilsProd::updateEnbKey(std::uint8_t* key) {
  if (key == nullptr) {
    ENB_LOG_ERROR(kLogId, "updateEnbKey: no key given");
    return GBL::RESULT_FAILURE;
  }
  EnbKeyCellBase* cells = EnbKeyCellInterface::get().getBase();
  std::uint32_t cellId = 0;
  // The null check must come first; cellId is used further down only after a successful read.
  if (cells == nullptr || cells->getDefaultCellId(cellId) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLogId, "Failed to get default cellId");
    return GBL::RESULT_FAILURE;
  }
  std::uint16_t pci = 0;
  std::uint32_t earfcn = 0;
  if (cells->getCellTarget(cellId, pci, earfcn) != GBL::RESULT_SUCCESS) {
    ENB_LOG_ERROR(kLogId, "getDsApplicationCellConfigInterface().getCellParameters failed");
    return GBL::RESULT_FAILURE;
  }
  return deriveEnbKeyStar(key, pci, earfcn);
}

std::size_t enbKeyStarInput(std::uint16_t physicalCellId, std::uint32_t downlinkEarfcn, std::uint8_t s[10]) {
  if (physicalCellId > kMaxPhysicalCellId || downlinkEarfcn > kMaxEarfcn) return 0;
  std::uint8_t pci[2] = {static_cast<std::uint8_t>(physicalCellId >> 8), static_cast<std::uint8_t>(physicalCellId)};
  std::uint8_t earfcn[3] = {static_cast<std::uint8_t>(downlinkEarfcn >> 16),
                            static_cast<std::uint8_t>(downlinkEarfcn >> 8), static_cast<std::uint8_t>(downlinkEarfcn)};
  // EARFCN 3100 is 00 0C 1C, so earfcn + 1 skips the zero byte and two bytes go in; 66436 is 01 03
  // 84 and needs all three. S is then 1 + 4 + 4 = 9 or 1 + 4 + 5 = 10 bytes, which just fits s.
  bool extended = downlinkEarfcn > 0xffff;
  KdfParam const params[] = {{pci, 2},
                             {extended ? earfcn : earfcn + 1, static_cast<std::uint16_t>(extended ? 3 : 2)}};
  return kdfBuildInput(kFcEnbKeyStar, params, 2, s, 10);
}

GBL::CmnResult deriveEnbKeyStar(std::uint8_t key[kEnbKeyBytes], std::uint16_t physicalCellId,
                                std::uint32_t downlinkEarfcn) {
  std::uint8_t s[10];
  std::size_t length = enbKeyStarInput(physicalCellId, downlinkEarfcn, s);
  if (length == 0) {
    ENB_LOG_AS(kServedOperation, kLogId, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE,
               "eNB key not derived: physical cell id %u (0..%u) or downlink EARFCN %u (0..%u) out of range",
               physicalCellId, kMaxPhysicalCellId, downlinkEarfcn, kMaxEarfcn);
    return GBL::RESULT_FAILURE;
  }
  // S holds only public cell parameters; the key and the output are never logged.
  char text[80] = "stringS:";
  // The prefix is 8 characters and each byte adds 5, so ten bytes end at 58 and leave room for the
  // terminator.
  std::size_t at = 8;
  for (std::size_t i = 0; i < length; ++i)
    at += static_cast<std::size_t>(std::snprintf(text + at, sizeof text - at, " 0x%02X", s[i]));
  ENB_LOG_AS(kServedOperation, kLogId, LoggingUtils::LEVEL_WARNING, LoggingUtils::MARK_NONE, "%s", text);
  // key is both input and output here; this works because kdfDigest writes its output only after
  // the HMAC has finished.
  if (kdfDigest(key, s, length, key) != GBL::RESULT_SUCCESS) {
    ENB_LOG_AS(kServedOperation, kLogId, LoggingUtils::LEVEL_ERROR, LoggingUtils::MARK_NONE, "HMAC failed");
    return GBL::RESULT_FAILURE;
  }
  return GBL::RESULT_SUCCESS;
}

GBL::CmnResult EnbKeyCellProd::getDefaultCellId(std::uint32_t&) {
  ENB_LOG_ERROR(kLogId, "eNB key: the cell configuration is not connected");
  return GBL::RESULT_FAILURE;
}

GBL::CmnResult EnbKeyCellProd::getCellTarget(std::uint32_t, std::uint16_t&, std::uint32_t&) {
  ENB_LOG_ERROR(kLogId, "eNB key: the cell configuration is not connected");
  return GBL::RESULT_FAILURE;
}

}  // namespace Cavium
