#pragma once
// The general stack utilities: the bit-string packer of the ASN.1 fillers, the eNB key update
// of a handover target (KeNB*), and the entries to the DSP download and the radio
// configuration, which their own modules plug in here.
//
// All operations log under STCK_CMN. No key byte is ever logged.

#include <cstddef>
#include <cstdint>

#include "framework/common/GblBase.h"

namespace Cavium {

inline constexpr std::size_t kEnbKeyBytes = 32;
// The highest EARFCN there is (TS 36.101 numbers channels 0..262143).
inline constexpr std::uint32_t kMaxEarfcn = 262143;
// The highest physical cell identity.
inline constexpr std::uint16_t kMaxPhysicalCellId = 503;

// Slots: packBitString, downloadDsp, updateEnbKey, configureRadio after the destructors. Two
// further operations of two arguments that nothing calls (each would only answer 1) are left
// out, so configureRadio stands right after updateEnbKey here and in the facade (its slot 5):
// every caller and implementation is built with this header, and nothing outside the build
// reaches these operations by slot.
class GenUtilsBase : public GBL::Base {
 public:
  // Writes the low `bitCount` bits of `value`, most significant first, left-aligned into
  // `width` bytes at `destination`; the bits below are zero. Width 1, 2 or 4 with bitCount in
  // 1..8*width; any other width writes nothing. Cannot fail.
  virtual void packBitString(std::uint32_t value, std::uint32_t width, std::uint32_t bitCount,
                             std::uint8_t* destination) = 0;
  // Hands its arguments to the DSP image loader and returns its result (0 = images handed
  // over). Returns 1 when no loader is linked.
  virtual std::uint32_t downloadDsp(std::uint32_t first, std::uint32_t second, char const* text,
                                    std::uint32_t last) = 0;
  // Replaces the 32-byte key in place by KeNB* for the eNB's default cell (its physical cell
  // identity and downlink EARFCN). RESULT_SUCCESS, or RESULT_FAILURE with the key unchanged
  // when the cell cannot be read, its parameters are out of range, or the HMAC fails.
  virtual GBL::CmnResult updateEnbKey(std::uint8_t* key) = 0;
  // Configures the radio from the datastore. RESULT_FAILURE when no radio module is linked.
  virtual GBL::CmnResult configureRadio() = 0;
};

class GenUtilsProd : public GenUtilsBase {
 public:
  void packBitString(std::uint32_t value, std::uint32_t width, std::uint32_t bitCount,
                     std::uint8_t* destination) override;
  std::uint32_t downloadDsp(std::uint32_t first, std::uint32_t second, char const* text, std::uint32_t last) override;
  GBL::CmnResult updateEnbKey(std::uint8_t* key) override;
  GBL::CmnResult configureRadio() override;
};

class GenUtilsInterface final : public GBL::Facade<GenUtilsInterface, GenUtilsBase, GenUtilsProd> {
 public:
  using Facade::Facade;
  // Forwarders to the current implementation; failure (1) when there is none.
  virtual std::uint32_t downloadDsp(std::uint32_t first, std::uint32_t second, char const* text, std::uint32_t last) {
    GenUtilsBase* base = getBase();
    return base ? base->downloadDsp(first, second, text, last) : 1u;
  }
  virtual GBL::CmnResult updateEnbKey(std::uint8_t* key) {
    GenUtilsBase* base = getBase();
    return base ? base->updateEnbKey(key) : GBL::RESULT_FAILURE;
  }
  virtual GBL::CmnResult configureRadio() {
    GenUtilsBase* base = getBase();
    return base ? base->configureRadio() : GBL::RESULT_FAILURE;
  }
};

// Entries plugged in by the DSP loader and the radio configuration modules at start-up.
using DspDownloader = std::uint32_t (*)(std::uint32_t first, std::uint32_t second, char const* text,
                                        std::uint32_t last);
using RadioConfigurator = GBL::CmnResult (*)();
void registerDspDownloader(DspDownloader downloader);
void registerRadioConfigurator(RadioConfigurator configurator);

// Where updateEnbKey reads the default cell. The datastore side replaces the production
// implementation (facade setCurrent) once it is linked; until then both reads fail.
class EnbKeyCellBase : public GBL::Base {
 public:
  // The first available cell identity of the S1 configuration: RESULT_SUCCESS, or
  // RESULT_FAILURE when there is none.
  virtual GBL::CmnResult getDefaultCellId(std::uint32_t& cellId) = 0;
  // The cell's `physical-cell-id` and `downlink-earfcn`: RESULT_SUCCESS, or RESULT_FAILURE
  // when the cell parameters cannot be read.
  virtual GBL::CmnResult getCellTarget(std::uint32_t cellId, std::uint16_t& physicalCellId,
                                       std::uint32_t& downlinkEarfcn) = 0;
};

class EnbKeyCellProd : public EnbKeyCellBase {
 public:
  GBL::CmnResult getDefaultCellId(std::uint32_t& cellId) override;
  GBL::CmnResult getCellTarget(std::uint32_t cellId, std::uint16_t& physicalCellId,
                               std::uint32_t& downlinkEarfcn) override;
};

class EnbKeyCellInterface final : public GBL::Facade<EnbKeyCellInterface, EnbKeyCellBase, EnbKeyCellProd> {
 public:
  using Facade::Facade;
};

// The KeNB* input S for a target cell: FC 0x13, PCI (2 bytes), 0x00 0x02, then the downlink
// EARFCN in 2 bytes with length 0x00 0x02 when it is at most 65535, or in 3 bytes with length
// 0x00 0x03 when it lies in 65536..262143 (the extended EARFCN range). Writes S to s[0..9] and
// returns its length (9 or 10); returns 0 and writes nothing for a PCI above 503 or an EARFCN
// above 262143.
std::size_t enbKeyStarInput(std::uint16_t physicalCellId, std::uint32_t downlinkEarfcn, std::uint8_t s[10]);

// KeNB* = HMAC-SHA-256(key, S) for the target cell, in place. RESULT_SUCCESS, or
// RESULT_FAILURE with the key unchanged when the cell parameters are out of range (logged) or
// the HMAC fails.
GBL::CmnResult deriveEnbKeyStar(std::uint8_t key[kEnbKeyBytes], std::uint16_t physicalCellId,
                                std::uint32_t downlinkEarfcn);

}  // namespace Cavium
