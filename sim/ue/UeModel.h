#pragma once
// The scripted UEs: each sends its RRCConnectionRequest (message 3) when started, checks
// every downlink CCCH and DCCH message addressed to it against what it expects, and
// answers as a UE does (setup complete, reconfiguration complete, re-establishment
// complete). Many UEs at once; they are told apart by their temporary C-RNTI on CCCH and by
// the UE index (from their setup) on DCCH.
//
//   simue::UeModel model(uplink);                      // uplink: how the UE's messages leave
//   model.add({0x4601, simue::Identity::random(0x0102030405), "mo-Signalling", nas});
//   model.start(0x4601);                               // message 3 goes out (0x7001)
//   model.downlink(0x300f, payload, n);                // what the layer-2 peer took from cellcore
//   model.state(0x4601) == simue::UeState::Connected
//
// Thread-safe: one lock around the UEs; the uplink is called outside nothing else.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/asn1/generated/RrcReadViews.h"
#include "sim/pdcp/SrbPdcp.h"
#include "sim/ue/UplinkMessages.h"

namespace simue {

// How the UEs' messages leave: UL-CCCH as MAC transparent-mode data (0x7001) with the
// temporary C-RNTI, UL-DCCH as the UE's PDCP PDU on its SRB (the user-plane role unprotects it
// into a PDCP data indication, 0x4000) with the UE index.
struct Uplink {
  std::function<bool(std::uint16_t crnti, const Bytes& ulCcch)> ccch;
  std::function<bool(std::uint16_t ueIdx, std::uint8_t srb, const Bytes& pdcpPdu)> dcch;
};

struct Identity {
  bool stmsi = false;
  std::uint64_t randomValue = 0;  // 40 bits
  std::uint8_t mmec = 0;
  std::uint32_t mTmsi = 0;
  static Identity random(std::uint64_t value) { return {false, value, 0, 0}; }
  static Identity sTmsi(std::uint8_t mmec, std::uint32_t mTmsi) { return {true, 0, mmec, mTmsi}; }
};

struct UeScript {
  std::uint16_t crnti = 0;
  Identity identity;
  std::string cause = "mo-Signalling";
  Bytes nas;  // the NAS message of the setup complete
  Bytes kenb;  // 32 bytes: the KeNB the core network agreed with the UE (none: the UE fails security)
  Bytes eutraCapability;  // its UE-EUTRA-Capability (empty: category 4, bands 3 and 7)
  // A handover command (a reconfiguration with mobility control) makes the UE leave this cell
  // without answering here: it answers at the target (handIn). Off: it answers here, as the
  // tests of the command's delivery alone want.
  bool leavesOnHandover = false;
};

enum class UeState { Idle, Requested, Connected, Rejected, Released, Reestablished, Failed, HandedOver };
const char* stateName(UeState s);

struct UeStatus {
  UeState state = UeState::Idle;
  int ueIdx = -1;                  // from the setup's header
  Bytes msg3;                      // what it sent
  std::vector<std::string> seen;   // the downlink messages it took, by name
  std::string failure;             // why it is Failed
  std::string security;            // "" before a security mode command; "eea2/eia2", or "failed: <why>"
  std::vector<Bytes> dlNas;        // the NAS messages of the DLInformationTransfers taken
  unsigned pdcpErrors = 0;         // downlink PDUs whose MAC-I did not verify (dropped)
  std::vector<Bytes> handovers;    // the reconfigurations with mobility control taken (DL-DCCH)
};

class UeModel {
 public:
  explicit UeModel(Uplink uplink) : uplink_(std::move(uplink)) {}
  // Adds (or replaces) a UE; false when its request cannot be encoded.
  bool add(const UeScript& script);
  // Sends the UE's connection request; false for an unknown UE or a refused uplink.
  bool start(std::uint16_t crnti);
  // Takes the UE to have sent its request (it waits for the answer) without sending it.
  bool expect(std::uint16_t crnti);
  // A re-establishment request of a connected UE (cause "otherFailure"), from `newCrnti`, in
  // its cell (`physCellId`, `downlinkEarfcn`). A UE whose security runs takes the
  // RRCConnectionReestablishment as TS 36.331 5.3.7.5 says: KeNB* of that cell from its KeNB
  // (TS 33.401 A.5; the message's next-hop chaining count must be the current one, 0), K_RRCint
  // and K_RRCenc for the algorithms of its security mode command, its SRB PDCP re-established
  // with them (COUNT 0, ciphered and protected at once), and the complete sent so; KeNB* is
  // its KeNB from then on (the tests derive K_UPenc from it). False for an unknown UE, a C-RNTI
  // in use, a refused uplink, or a secured UE without the cell's EARFCN.
  bool reestablish(std::uint16_t crnti, std::uint16_t newCrnti, int physCellId, std::uint32_t downlinkEarfcn = 0);
  // Gives the UE its KeNB (32 bytes) for the security mode command; false for an unknown UE.
  bool setKey(std::uint16_t crnti, const Bytes& kenb);
  // An ULInformationTransfer with `nas` from a connected UE on SRB `srb`; false for an unknown
  // or unconnected UE or a refused uplink.
  bool sendNas(std::uint16_t crnti, std::uint8_t srb, const Bytes& nas);
  // The UE leaves this cell on its next handover command (see UeScript::leavesOnHandover).
  bool setLeavesOnHandover(std::uint16_t crnti, bool on);
  // A UE handed in to this cell (TS 36.331 5.3.5.4): `reconfiguration` is the DL-DCCH
  // RRCConnectionReconfiguration with mobility control it took at its source cell, `kenb` its
  // KeNB there, `downlinkEarfcn` this cell's carrier (when the command names none). The UE
  // checks that the command's new UE identity is `crnti`, takes the random access of this
  // cell (recorded as "rach"), derives KeNB* for the target cell (TS 33.401 A.5: no key
  // change, the same next-hop chaining count) and its RRC keys for the command's algorithms,
  // restarts its SRB PDCP with them and sends RRCConnectionReconfigurationComplete on SRB1 as
  // UE `ueIdx` of this cell. False with `why` when any step fails (nothing is sent).
  bool handIn(std::uint16_t crnti, int ueIdx, std::uint32_t downlinkEarfcn, const Bytes& kenb, const Bytes& reconfiguration,
              std::string& why);
  // Gives the UE the UE-EUTRA-Capability it answers a capability enquiry with.
  bool setCapability(std::uint16_t crnti, const Bytes& eutraCapability);
  // A MeasurementReport of a connected UE on SRB1; false for an unknown or unconnected UE or a
  // refused uplink.
  bool sendMeasurementReport(std::uint16_t crnti, int measId, int rsrp, int rsrq, const std::vector<Neighbour>& neighbours);
  // A message cellcore sent to the layer-2 peer (0x300f), or a PDCP PDU the user-plane role
  // made of a PDCP data request (0x3014 {UE index, SRB, length, PDCP PDU}); the others are
  // ignored. Returns false when it was meant for a UE but broke its script.
  bool downlink(std::uint16_t sigId, const std::uint8_t* payload, std::size_t length);
  UeStatus status(std::uint16_t crnti) const;
  // Counts of UEs by state.
  std::map<UeState, unsigned> census() const;
  // Downlink messages for no known UE or breaking a script.
  unsigned errors() const;

 private:
  struct Ue {
    UeScript script;
    UeStatus status;
    std::shared_ptr<simpdcp::SrbPdcp> pdcp = std::make_shared<simpdcp::SrbPdcp>(simpdcp::Side::Ue);
    // The algorithm words security runs with (its security mode command's or hand-in's); -1: none.
    int cipherWord = -1;
    int integrityWord = -1;
    // The cell of its last re-establishment request.
    std::uint16_t reestPci = 0;
    std::uint32_t reestEarfcn = 0;
    bool secured() const { return cipherWord >= 0 && integrityWord >= 0 && pdcp->active(); }
  };
  // The answer to an RRCConnectionReestablishment of `ue` (see reestablish).
  bool onReestablishment(Ue& ue, const asn1::rrc::read::RRCConnectionReestablishment& message);
  // Encodes `message`, protects it on `srb` and sends it (under the lock: PDUs leave in COUNT order).
  bool sendDcch(Ue& ue, std::uint8_t srb, const asn1::UL_DCCH_Message& message);
  bool onCcch(const std::uint8_t* payload, std::size_t length);
  bool onDcch(const std::uint8_t* payload, std::size_t length);
  bool fail(Ue& ue, const std::string& why);
  Ue* byUeIdx(int ueIdx);
  // Gives `ue` the index; the UE that held it before no longer takes its downlink.
  void takeIndex(Ue& ue, int ueIdx);

  Uplink uplink_;
  mutable std::mutex mutex_;
  std::map<std::uint16_t, Ue> ues_;  // by C-RNTI of the script
  std::map<int, std::uint16_t> indexHolders_;  // UE index -> C-RNTI of the UE given it last
  unsigned errors_ = 0;
};

}  // namespace simue
