#pragma once
// PDCP's neighbours, each one narrow interface that the program (or a test) installs:
//   CellcorePort    posts one message of any length to cellcore (the ring layer splits it)
//   GtpuPort        uplink G-PDU sends and downlink forwarding sends of GTP-U
//   HandoverPort    the handover operations the data paths call (forwarded-data numbering,
//                   holding new downlink data); the default is PDCP's own handover path
//                   (upcore/pdcp/Handover.h); tests may install a recorder
// None may be called without the caller holding what the data path holds (the UE's mutex on
// the uplink task; the main task's own thread otherwise).

#include <cstdint>
#include <vector>

#include "upcore/main/StackSignals.h"
#include "upcore/pdcp/SduKey.h"

namespace upcore {

struct PdcpDrbDbInfo;

class CellcorePort {
 public:
  virtual ~CellcorePort() = default;
  // Posts `length` bytes as signal `sigId`. 0, or -1 when the ring cannot take it.
  virtual int post(std::uint16_t sigId, const std::uint8_t* payload, std::size_t length) = 0;
  // Finds or creates the rings with cellcore; pdcp_main calls it among its shared-memory
  // set-ups, after the buffer-return lists and before the RLC/PDCP queues towards core 2.
  // False when a ring could not be found or made (its line said why): nothing can be answered.
  virtual bool setUpRings() { return true; }
};

class GtpuPort {
 public:
  virtual ~GtpuPort() = default;
  // An uplink DRB SDU of `key.length` bytes (no SN) to the bearer's S1-U tunnel.
  virtual void ulSend(SduKey key, const std::uint8_t* sdu) = 0;
  // A downlink / uplink SDU on the bearer's forwarding tunnel, with its SN when `key.hasSn`.
  virtual void forwardDl(SduKey key, const std::uint8_t* sdu) = 0;
  virtual void forwardUl(SduKey key, const std::uint8_t* sdu) = 0;
  // Whether the bearer (`ue`, `rbId`) has a forwarding tunnel in that direction now: a source's
  // forwarding switch may come before its tunnel's set-up (two controllers send them), and what
  // is forwarded before the tunnel exists is lost. True unless told otherwise (recorders).
  virtual bool hasForwardingTunnel(std::uint16_t ue, std::uint8_t rbId, bool dl) {
    (void)ue;
    (void)rbId;
    (void)dl;
    return true;
  }
};

class HandoverPort {
 public:
  virtual ~HandoverPort() = default;
  virtual void fn_HfnNumberingForwardedULData(PdcpDrbDbInfo& drb) = 0;
  // Parks a new downlink SDU while forwarded data is awaited. 0 / -1.
  virtual int holdNewSdu(PdcpDrbDbInfo& drb, std::uint16_t length, const std::uint8_t* sdu) = 0;
};

// A handover stand-in for tests: records what the data paths asked for and holds SDUs in the
// DRB's held queue.
class RecordingHandover : public HandoverPort {
 public:
  void fn_HfnNumberingForwardedULData(PdcpDrbDbInfo& drb) override;
  int holdNewSdu(PdcpDrbDbInfo& drb, std::uint16_t length, const std::uint8_t* sdu) override;
  std::vector<std::uint8_t> numbered;  // RB ids handed to the numbering
  std::vector<std::uint8_t> heldFor;   // RB ids of held SDUs
};

// Installed neighbours (null: posts are dropped, sends go nowhere; handover: PDCP's own).
void setCellcorePort(CellcorePort* port);
void setGtpuPort(GtpuPort* port);
void setHandoverPort(HandoverPort* port);
CellcorePort* cellcorePort();
GtpuPort* gtpuPort();
HandoverPort& handoverPort();

int postToCellcore(std::uint16_t sigId, const std::uint8_t* payload, std::size_t length);

}  // namespace upcore
