// The FAPI filter: configuration, the message-kind flags and the downlink rule with its
// system-information allowance.

#include <gtest/gtest.h>

#include "application/stacks/cavium/fapi/module/tdd/FapiFilter.h"
#include "application/stacks/cavium/fapi/tests/FapiTestSupport.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace Cavium;
using namespace fapitest;

// Value-initialisation leaves every message flag off, the ports at zero and the address empty, so
// each test turns on only the flags it is about.
GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig config() {
  GBL::_DsOrvantaEnbInternal_LoggingConfig_WiresharkLoggingConfig r{};
  r.fapiLoggingEnabled = true;
  return r;
}

// A DL_CONFIG.request (at the start of `m`) with these PDUs and SFN/SF word.
Bytes dlConfig(const std::vector<DlPdu>& pdus, std::uint16_t sfnSf = 0) {
  // The message is built at offset 100 and the copy starts there, so byte 0 is the message id. The
  // copy runs on to the end of the block, which makes its size larger than the message itself.
  MirrorBlock b(1024);
  b.message(0x80, 100, sfnSf, dlConfigBody(pdus));
  return Bytes(b.bytes.begin() + 100, b.bytes.end());
}
// The smallest message: the id, a length of 2 in bytes 2 and 3, and the two-byte SFN/SF word that
// this length counts.
Bytes header(std::uint8_t id) { return {id, 0, 0, 2, 0, 0}; }

TEST(FapiFilter, EachKindFollowsItsFlag) {
  struct Row {
    std::uint8_t id;
    bool GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::*flag;
  } rows[] = {{0x81, &GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::uplink},
              {0x83, &GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::hiDci0Req},
              {0x85, &GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::harqInd},
              {0x86, &GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::crcInd},
              {0x87, &GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::uplink},
              {0x88, &GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::rachInd},
              {0x8A, &GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::rxSrInd},
              {0x8B, &GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::rxCqiInd},
              {0xA0, &GBL::_DsOrvantaEnbInternal_LoggingConfig_FapiLoggingConfig::vsSrsInd}};
  for (const Row& r : rows) {
    // A fresh record for each row keeps the flag set for one kind from letting a later kind
    // through.
    auto c = config();
    FapiFilter off(&c);
    EXPECT_FALSE(off.transmitFapi(header(r.id).data(), 6)) << std::hex << int(r.id);
    c.fapiLoggingConfig.*r.flag = true;
    // A second filter is built once the flag is set, so the row does not depend on whether an
    // existing filter notices a change to its record.
    FapiFilter on(&c);
    EXPECT_TRUE(on.transmitFapi(header(r.id).data(), 6)) << std::hex << int(r.id);
  }
}

TEST(FapiFilter, OtherIdsAreNeverCaptured) {
  auto c = config();
  Settings all;
  all.allMessages();
  c.fapiLoggingConfig = all.record.fapiLoggingConfig;
  FapiFilter f(&c);
  // These ids lie in the gaps and just outside the edges of the handled ones, such as 0x82 between
  // 0x81 and 0x83, or 0x9F and 0xA1 around 0xA0.
  for (int id : {0x00, 0x7F, 0x82, 0x89, 0x8C, 0x9F, 0xA1, 0xFF}) {
    EXPECT_FALSE(f.transmitFapi(header(static_cast<std::uint8_t>(id)).data(), 6)) << id;
  }
}

TEST(FapiFilter, DownlinkOffRefusesDlConfigAndTxAndCountsNothing) {
  auto c = config();
  // System information is on to show that it opens nothing by itself while the downlink flag is
  // off.
  c.fapiLoggingConfig.systemInformation = true;
  FapiFilter f(&c);
  EXPECT_FALSE(f.transmitFapi(dlConfig({{3, 0, 100}}).data(), 100));
  EXPECT_FALSE(f.transmitFapi(header(0x84).data(), 6));
  EXPECT_EQ(f.siOnlyCount, 0u);
}

TEST(FapiFilter, TxFollowsTheLastDlConfigOffered) {
  auto c = config();
  c.fapiLoggingConfig.downlink = true;
  FapiFilter f(&c);
  // The same six bytes are refused here and accepted two lines later; only the DL_CONFIG.request
  // offered in between differs.
  EXPECT_FALSE(f.transmitFapi(header(0x84).data(), 6));  // none offered yet
  EXPECT_TRUE(f.transmitFapi(dlConfig({{3, 0, 100}}).data(), 200));
  EXPECT_TRUE(f.transmitFapi(header(0x84).data(), 6));
}

// The allowance of DL_CONFIG.requests without UE data is the first 64 after start, for the
// life of the process: a wrap of the SFN does not renew it.
TEST(FapiFilter, SystemInformationOnlyPassesSixtyFourTimesAfterStart) {
  auto c = config();
  c.fapiLoggingConfig.downlink = true;
  FapiFilter f(&c);
  // No PDU here belongs to a UE: RNTI 65535 is system information, 65534 is paging, and the type 1
  // PDU has no RNTI.
  const Bytes siOnly = dlConfig({{3, 0, 65535}, {1, 1, 0}, {4, 2, 65534}}, 0x0100);
  for (int i = 0; i < 64; ++i) EXPECT_TRUE(f.transmitFapi(siOnly.data(), siOnly.size())) << i;
  EXPECT_FALSE(f.transmitFapi(siOnly.data(), siOnly.size()));  // the 65th
  EXPECT_FALSE(f.transmitFapi(header(0x84).data(), 6));         // and its TX.request
  // One PDU for a UE, RNTI 70, is enough to pass the whole message although it also carries system
  // information.
  const Bytes ueData = dlConfig({{3, 0, 65535}, {3, 1, 70}}, 0x0101);
  EXPECT_TRUE(f.transmitFapi(ueData.data(), ueData.size()));  // UE data still passes
  // Neither the refused 65th request nor the one with UE data moved the count.
  EXPECT_EQ(f.siOnlyCount, 64u);
  const Bytes afterWrap = dlConfig({{3, 0, 65535}}, 0x0000);  // the SFN wrapped
  EXPECT_FALSE(f.transmitFapi(afterWrap.data(), afterWrap.size()));
  // The UE data request had let its TX.request through, so this shows that the later refusal
  // replaces that decision.
  EXPECT_FALSE(f.transmitFapi(header(0x84).data(), 6));
  EXPECT_EQ(f.siOnlyCount, 64u);
}

TEST(FapiFilter, SystemInformationOnPassesEveryDlConfig) {
  auto c = config();
  c.fapiLoggingConfig.downlink = c.fapiLoggingConfig.systemInformation = true;
  FapiFilter f(&c);
  // 100 rounds go well past the allowance of 64, and the count stays at zero because it is not
  // used in this mode.
  const Bytes siOnly = dlConfig({{1, 0, 0}});
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(f.transmitFapi(siOnly.data(), siOnly.size()));
  EXPECT_EQ(f.siOnlyCount, 0u);
}

TEST(FapiFilter, PduWalkStaysInsideTheMessage) {
  auto c = config();
  c.fapiLoggingConfig.downlink = true;
  FapiFilter f(&c);
  Bytes m = dlConfig({{3, 0, 65535}});
  // The PDU count sits at offset 10 and the first PDU at 15, after the 4-byte header and 11 fixed
  // bytes; its size is the PDU's second byte.
  m[10] = 0xFF, m[11] = 0xFF;  // 65535 PDUs announced
  // A size of 0 would not advance a walk that steps by it, so the message tests both the end of
  // the data and a step that goes nowhere.
  m[15 + 1] = 0;               // and a PDU of size 0
  EXPECT_TRUE(f.transmitFapi(m.data(), m.size()));  // counted as one without UE data
  EXPECT_EQ(f.siOnlyCount, 1u);
}

TEST(FapiFilter, AddressIsCutTo63Characters) {
  auto c = config();
  std::memset(c.traceIpAddress, '1', 64);
  // The source string is 64 characters long, one more than the filter keeps before its terminator.
  c.traceIpAddress[64] = '\0';
  FapiFilter f(&c);
  EXPECT_EQ(std::strlen(f.traceIpAddress), 63u);
}

TEST(FapiFilter, UnreadableConfigurationDisablesEverything) {
  enbtest::LogCapture log;
  log.enable(LoggingUtils::LOG_STCK_SM, LoggingUtils::LEVEL_ERROR);
  Settings s;
  s.readable = false;
  GBL::ScopedOverride o(DatastoreGen::DDOrvantaEnbInternalWiresharkInterface::get(), s);
  // The reload must follow the override, and the log capture must already be on, because the
  // settings are read and the error logged while the filter is built.
  FapiFilter::reloadForTest();
  const FapiFilter* f = FapiFilter::instance();
  EXPECT_FALSE(f->enabled);
  EXPECT_EQ(f->fapiLoggingPort + f->macLoggingPort, 0);
  EXPECT_FALSE(f->downlink || f->uplink || f->crcInd || f->systemInformation);
  // a line of the filter's construction
  EXPECT_TRUE(log.contains("|FapiFilter|Can't retrieve Wireshark logging configuration")) << log.text();
}

}  // namespace
