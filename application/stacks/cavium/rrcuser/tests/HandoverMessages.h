/*
 * Builds the two handover set-up requests as serialized bytes, ready to be handed to whatever
 * decodes them. Both functions take the announced bearer count apart from the number of entries
 * written, so a caller can make a list that agrees with itself or one that promises more or fewer
 * than it holds. The PDCP request takes its bearers by parsing the lower layers' request back, so
 * for the same UE and number of entries the two describe identical bearers. Nothing is kept
 * between calls.
 */
#pragma once
// The controllers' handover set-up requests as they cross the broker, for the unit and the
// end-to-end tests: `count` announced, `entries` carried (bearers 5.., QCI 9, TEID 0x1005..).

#include <string>

#include "rrcuserLocal.pb.h"

namespace rrcusertest {

// RRCUSER_LOCAL_RLC_MAC_PHY_HO_SETUP_REQ for UE `ue` (capability category 4, no measurement).
inline std::string hoSetupMessage(unsigned ue, unsigned count, unsigned entries) {
  StackRrcUserPB::StackRrcUser_rlcMacPhyHoSetupReq m;
  m.set_channelid(7);
  m.set_ueidx(ue);
  // Written as given and not derived from the loop below: `count` 3 with `entries` 2 announces
  // three bearers and carries two.
  m.mutable_drblist()->set_numconfigs(count);
  for (unsigned i = 0; i < entries; ++i) {
    auto* c = m.mutable_drblist()->add_config();
    // Identities step together with i: the second entry (i = 1) is bearer 6 with TEID 0x1006 on
    // logical channel 4.
    c->set_bearerid(5 + i);
    c->set_sgwteid(0x1005 + i);
    c->set_logicalchidentity(3 + i);
    c->mutable_qciinfo()->set_mbr(0);
    auto* q = c->mutable_qciinfo()->mutable_qciinfo();
    q->set_qci(9);
    q->set_maximumbitrateul(0);
    q->set_maximumbitratedl(0);
    q->set_guaranteedbitrateul(0);
    q->set_guaranteedbitratedl(0);
    auto* erb = c->mutable_rrcerbcfg();
    // The _MIN constants that protobuf generates are the lowest value each enum declares, so every
    // layer gets a declared value.
    erb->set_erbconfig(NETWORKBUFFER::DsApplicationErbQciConfigType_e_MIN);
    erb->set_erbpdcpcfglocal(NETWORKBUFFER::DsApplicationErbPdcpCfgType_e_MIN);
    erb->set_erbpdcpcfgremote(NETWORKBUFFER::DsApplicationErbPdcpCfgType_e_MIN);
    erb->set_erbrlccfgul(NETWORKBUFFER::DsApplicationErbRlcCfgType_e_MIN);
    erb->set_erbrlccfgdl(NETWORKBUFFER::DsApplicationErbRlcCfgType_e_MIN);
    erb->set_erblccfglocal(NETWORKBUFFER::DsApplicationErbLcCfgType_e_MIN);
    erb->set_erblccfgremote(NETWORKBUFFER::DsApplicationErbLcCfgType_e_MIN);
    erb->set_erbegtpcfglocal(NETWORKBUFFER::DsApplicationErbEgtpCfgType_e_MIN);
    erb->set_erbegtpcfgremote(NETWORKBUFFER::DsApplicationErbEgtpCfgType_e_MIN);
  }
  auto* cap = m.mutable_ueradcapinfo();
  cap->set_uecategory(4);
  cap->set_halfduplex(false);
  cap->set_sfhopping(false);
  cap->set_resalloctype1(false);
  cap->set_type2sb1(false);
  cap->set_ttibundling(false);
  auto* dyn = m.mutable_dynamiccellcfg();
  auto* dim = dyn->mutable_dimconfig();
  // A list of member pointers deduces one type, so only setters with the same signature can join
  // it. Each listed field becomes 1.
  for (auto set : {&StackRrcUserPB::RrcDimConfig::set_srpucchresourceindex, &StackRrcUserPB::RrcDimConfig::set_srconfigindex,
                   &StackRrcUserPB::RrcDimConfig::set_cqipucchresourceindex, &StackRrcUserPB::RrcDimConfig::set_cqipmiconfigindex,
                   &StackRrcUserPB::RrcDimConfig::set_srsconfigindex, &StackRrcUserPB::RrcDimConfig::set_transmissioncomb,
                   &StackRrcUserPB::RrcDimConfig::set_cyclicshift}) {
    (dim->*set)(1);
  }
  auto* aperiodic = dyn->mutable_cqireporttype()->mutable_aperiodicreportinfo();
  aperiodic->set_active(true);
  aperiodic->set_maxtimebetweenreport(40);
  aperiodic->set_reportmodeaperiodic(StackRrcUserPB::rrcReportModeAperiodic_rm30);
  dyn->mutable_measinfolist()->set_nummeasinfo(0);
  m.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_none);
  m.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
  return m.SerializeAsString();
}

// RRCUSER_LOCAL_PDCP_HO_SETUP_REQ for UE `ue` (128-EEA2 and 128-EIA2, a KeNB of `keyBytes`
// bytes 00 01 ..; bearer i forwards downlink only when even, uplink always).
inline std::string pdcpHoSetupMessage(unsigned ue, unsigned count, unsigned entries, std::size_t keyBytes) {
  StackRrcUserPB::StackRrcUser_pdcpHoSetupReq m;
  m.set_channelid(7);
  m.set_crnti(0x4601);
  m.set_ueidx(ue);
  m.mutable_drblist()->set_numconfigs(count);
  StackRrcUserPB::StackRrcUser_rlcMacPhyHoSetupReq bearers;
  // `entries` is passed for both arguments, so this inner list is consistent; the caller's `count`
  // goes only into the outer message above.
  bearers.ParseFromString(hoSetupMessage(ue, entries, entries));
  for (unsigned i = 0; i < entries; ++i) {
    const auto& from = bearers.drblist().config(static_cast<int>(i));
    auto* c = m.mutable_drblist()->add_config();
    c->set_bearerid(from.bearerid());
    c->set_sgwteid(from.sgwteid());
    c->set_logicalchidentity(from.logicalchidentity());
    *c->mutable_qciinfo() = from.qciinfo();
    *c->mutable_rrcerbcfg() = from.rrcerbcfg();
    // Parity is that of the index and not of the bearer identity: bearer 5 (i = 0) forwards
    // downlink, bearer 6 (i = 1) does not.
    c->set_dlforwarding(i % 2 == 0);
    c->set_ulforwarding(true);
  }
  auto* sec = m.mutable_securityinfo();
  sec->set_encryptionalgo(StackRrcUserPB::ueEncryptionAlgorithm_128EEA2);
  sec->set_integrityprotectalgo(StackRrcUserPB::ueIntegrityProtectionAlgorithm_128EIA2);
  std::string key(keyBytes, '\0');
  // A keyBytes of 0 leaves the key empty, and any other length is sent as it is, so a wrong key
  // size can be built.
  for (std::size_t i = 0; i < keyBytes; ++i) key[i] = static_cast<char>(i);
  sec->set_securitykey(key);
  m.mutable_rrcuecfg()->set_ueconfig(StackRrcUserPB::ueConfig_none);
  m.mutable_rrcuecfg()->set_uedef2(StackRrcUserPB::ueDef2_none);
  return m.SerializeAsString();
}

}  // namespace rrcusertest
