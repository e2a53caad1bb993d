#pragma once
// Shared by the relay's tests: a recording stand-in for the ring senders, a recording data
// session control, request builders, and a fixture with the datastore fixtures loaded, the
// eNB's address fixed through LEFTIP and a clean tunnel table.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "application/dataSessionControl/DscPsRelay.h"
#include "application/datastoreApplication/tests/RecordsTestSupport.h"
#include "application/stacks/cavium/cavium/stacklink/ShmMgr.h"
#include "application/stacks/cavium/uplaneuser/UplaneUser.h"
#include "tests/fixtures/datastore/DsFixture.h"
#include "tests/support/TestSupport.h"

namespace relaytest {

using Bytes = std::vector<std::uint8_t>;

// The ring senders of the three GTP requests, recorded; `full` refuses them as a full ring.
class RecordingShm : public Cavium::ShmMgrProd {
 public:
  struct Sent {
    unsigned signal;
    Bytes record;
  };
  GBL::CmnResult sendGtpSetupReq(GBL::ChannelId_e from, unsigned short len, void* rec) override {
    return record(0x301c, from, len, rec);
  }
  GBL::CmnResult sendGtpReleaseReq(GBL::ChannelId_e from, unsigned short len, void* rec) override {
    return record(0x3020, from, len, rec);
  }
  GBL::CmnResult sendGtpDataFwdConfigReq(GBL::ChannelId_e from, unsigned short len, void* rec) override {
    return record(0x302e, from, len, rec);
  }
  std::vector<Sent> sent;
  bool full = false;
  GBL::ChannelId_e lastFrom = GBL::ChannelId_invalid;

 private:
  GBL::CmnResult record(unsigned signal, GBL::ChannelId_e from, unsigned short len, void* rec) {
    if (full) return GBL::RESULT_FAILURE;
    lastFrom = from;
    auto* p = static_cast<std::uint8_t*>(rec);
    sent.push_back({signal, Bytes(p, p + len)});
    return GBL::RESULT_SUCCESS;
  }
};

// The completions, one text each: "<kind> ue=<n> result=<r>" and for the setups the
// bearers " [<id>:<enbTeId hex>]...".
class RecordingDsc : public DataSessionControl::DscPsRelayBase {
 public:
  GBL::CmnResult sendTunnelSetupComplete(GBL::ChannelId_e from, GBL::StackPsRelay_tunnelSetupCmpl const& r) override {
    std::string t = head("setup", from, r.ueIdx, r.result);
    for (unsigned i = 0; i < r.s1apResponseList.numConfigs; ++i) {
      t += item(r.s1apResponseList.config[i].bearerId, r.s1apResponseList.config[i].gtpTeId);
    }
    return add(t);
  }
  GBL::CmnResult sendTunnelHoSetupComplete(GBL::ChannelId_e from, GBL::StackPsRelay_tunnelHoSetupCmpl const& r) override {
    std::string t = head("hoSetup", from, r.ueIdx, r.result);
    for (unsigned i = 0; i < r.responseList.numBearers; ++i) {
      auto const& b = r.responseList.bearer[i];
      t += item(b.bearerId, b.enbTeId) + "/" + hex(b.enbDlFwdTeId) + "/" + hex(b.enbUlFwdTeId);
    }
    return add(t);
  }
  GBL::CmnResult sendTunnelDataFwdSetupComplete(GBL::ChannelId_e f, GBL::StackPsRelay_tunnelDataFwdSetupCmpl const& r) override {
    return add(head("fwdSetup", f, r.ueIdx, r.result));
  }
  GBL::CmnResult sendTunnelDataFwdReleaseComplete(GBL::ChannelId_e f,
                                                  GBL::StackPsRelay_tunnelDataFwdReleaseCmpl const& r) override {
    return add(head("fwdRelease", f, r.ueIdx, r.result));
  }
  GBL::CmnResult sendTunnelReleaseComplete(GBL::ChannelId_e f, GBL::StackPsRelay_tunnelReleaseCmpl const& r) override {
    return add(head("tunnelRelease", f, r.ueIdx, r.result));
  }
  GBL::CmnResult sendUeReleaseComplete(GBL::ChannelId_e f, GBL::StackPsRelay_ueReleaseCmpl const& r) override {
    return add(head("ueRelease", f, r.ueIdx, r.result));
  }
  GBL::CmnResult sendUeInactivityIndication(GBL::ChannelId_e, GBL::UeInactivityInd const&) override {
    return GBL::RESULT_SUCCESS;
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> hold(lock_);
    auto out = std::move(done_);
    done_.clear();
    return out;
  }
  bool failPublish = false;

 private:
  static std::string hex(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
  }
  static std::string item(unsigned id, std::uint32_t teid) { return " [" + std::to_string(id) + ":" + hex(teid) + "]"; }
  static std::string head(const char* kind, GBL::ChannelId_e from, unsigned ue, GBL::CmnResult result) {
    std::string t = std::string(kind) + " ue=" + std::to_string(ue) + " result=" + std::to_string(result);
    if (from != GBL::ChannelId_stackUplane) t += " from=" + std::to_string(from);
    return t;
  }
  GBL::CmnResult add(std::string text) {
    if (failPublish) return GBL::RESULT_FAILURE;
    std::lock_guard<std::mutex> hold(lock_);
    done_.push_back(std::move(text));
    return GBL::RESULT_SUCCESS;
  }
  std::mutex lock_;
  std::vector<std::string> done_;
};

inline GBL::IpAddressH ipv4(std::uint32_t address) {
  GBL::IpAddressH a{};
  a.type = GBL::IpAddrType_IPv4;
  a.in4Addr = address;
  return a;
}

// A tunnel setup of (bearer id, remote TEID) pairs at 10.0.0.1, drbAm.
inline GBL::StackPsRelay_tunnelSetupReq setupOf(std::uint8_t ue, std::vector<std::pair<std::uint8_t, std::uint32_t>> bearers,
                                                bool first = false) {
  GBL::StackPsRelay_tunnelSetupReq r{};
  r.ueIdx = ue;
  r.crnti = static_cast<std::uint16_t>(100 + ue);
  r.first = first ? 1 : 0;
  for (auto const& b : bearers) {
    GBL::TunnelSetupConfig& c = r.tunnelList.config[r.tunnelList.numConfigs++];
    c.bearerId = b.first;
    c.remoteIpAddr = ipv4(0x0A000001);
    c.remoteTeId = b.second;
    c.qci = 9;
    c.rrcErbCfg.erbEgtpCfgLocal = GBL::DsApplicationErbEgtpCfgType_drbAm;
  }
  return r;
}

// A tunnel release of the listed bearers, naming the C-RNTI setupOf names for `ue`.
inline GBL::StackPsRelay_tunnelReleaseReq releaseOf(std::uint8_t ue, std::vector<std::uint8_t> ids) {
  GBL::StackPsRelay_tunnelReleaseReq r{};
  r.ueIdx = ue;
  r.crnti = static_cast<std::uint16_t>(100 + ue);
  for (auto id : ids) r.tunnelList.bearerId[r.tunnelList.numBearers++] = id;
  return r;
}

// The fixtures in namespace "test", the eNB at 192.168.1.10, the ring senders and the data
// session control recorded, the 71xx layout, an empty table, no answer owed and no EGTP
// configuration kept.
class RelayFixture : public rectest::RecordsTest {
 protected:
  static void SetUpTestSuite() { setenv("LEFTIP", "192.168.1.10", 1); }
  void SetUp() override {
    RecordsTest::SetUp();
    std::string error;
    ASSERT_TRUE(dsfixture::loadDefaultCells("test", &error)) << error;
    std::string ue = dsfixture::defaultCellsFile();
    ue.replace(ue.rfind("default-cells.conf"), std::string::npos, "ue-config.conf");
    ASSERT_TRUE(dsfixture::loadFile(ue.c_str(), "test", &error)) << error;
    StackUplaneUser::psRelaySetLayout(StackUplaneUser::GtpLayout::k71xx);
    clearTable();
    StackUplaneUser::caviumPsRelayUserPlaneBack(false);  // no entry kept aside, no answer owed
    shm.sent.clear();  // what a test before kept aside was released on the way
    (void)dsc.take();
    StackUplaneUser::psRelayForgetEgtp();
  }
  static void clearTable() {
    std::lock_guard<std::mutex> hold(StackUplaneUser::psRelayTableLock());
    for (auto& ue : StackUplaneUser::psRelayUeTable) ue = StackUplaneUser::PsRelayUeEntry{};
  }
  static StackUplaneUser::PsRelayUeEntry& ue(unsigned i) { return StackUplaneUser::psRelayUeTable[i]; }

  RecordingShm shm;
  RecordingDsc dsc;
  GBL::ScopedOverride useShm{Cavium::ShmMgrInterface::get(), static_cast<Cavium::ShmMgrBase&>(shm)};
  GBL::ScopedOverride useDsc{DataSessionControl::DscPsRelayInterface::get(), dsc};
};

}  // namespace relaytest
